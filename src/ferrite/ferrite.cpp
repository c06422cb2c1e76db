// ferrite: converts a recording of a P2000 cassette, raw unsigned 8-bit samples at 44100 Hz,
// into a tape image.
//
// ferrite <pcm file> <tape image> [border]
//
// Every message goes to standard output. Status 0: converted; 1: usage, a file that cannot be
// opened, or a recording that could not be read to its end; 255: the tape image could not be
// written in full.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "ferrite/core.hpp"
#include "ferrite/version.hpp"

namespace {

// Leading blanks, a sign and the digits up to the first other character; 0 without digits,
// and values beyond the int range held at its limits.
int parse_border(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A directory opens for reading on Linux yet every read fails, which would pass for an empty
// recording; it is refused like any file that cannot be opened.
std::FILE* open_recording(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  struct stat info;
  if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Opening the tape image truncates it, so it must not be the recording under another name.
bool is_same_file(std::FILE* recording, const char* path) {
  struct stat in, out;
  return fstat(fileno(recording), &in) == 0 && stat(path, &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  std::fputs("ferrite " FERRITE_VERSION
             ": PCM to P2000 tape image converter\n"
             "Copyright (C) 2026 the ferrite authors; free to use, copy and change.\n",
             stdout);
  if (argc <= 2) {
    std::fputs("Usage: ferrite <pcm file> <tape image> [border]\n", stdout);
    return 1;
  }
  const char* pcm_path = argv[1];
  const char* image_path = argv[2];
  std::FILE* infile = open_recording(pcm_path);
  if (!infile) {
    std::printf("Can't open %s\n", pcm_path);
    return 1;
  }
  if (is_same_file(infile, image_path)) {
    std::printf("Can't open %s\n", image_path);
    return 1;
  }
  std::FILE* outfile = std::fopen(image_path, "wb");
  if (!outfile) {
    std::printf("Can't open %s\n", image_path);
    return 1;
  }
  // The converter reads in large blocks: unbuffered, the stream reads straight into them.
  std::setvbuf(infile, nullptr, _IONBF, 0);
  const int border = argc > 3 ? parse_border(argv[3]) : ferrite::default_border;

  ferrite::GapPrinter report{stdout};
  ferrite::Converter converter{infile, border, outfile, report};
  converter.run();

  const bool read_failed = std::ferror(infile) != 0;
  std::fclose(infile);
  // A failed write in mid-image sets the error flag even when the close then succeeds.
  const bool write_failed = std::ferror(outfile) != 0;
  const bool close_failed = std::fclose(outfile) != 0;
  if (read_failed) {
    std::printf("Can't read %s\n", pcm_path);
    return 1;
  }
  return write_failed || close_failed ? -1 : 0;
}
