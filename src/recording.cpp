/*
 * Loads a recording as a single channel of raw bytes, unconverted, from a path or from bytes in
 * memory; failures to open, read or hold the file become a RecordingError with one line for the
 * user.
 */
#include "recording.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace ferrite {

Recording read_recording(std::span<const std::uint8_t> file, const std::string&) {
  Recording r;
  r.channels.emplace_back(file.begin(), file.end());
  r.frames = file.size();
  return r;
}

Recording read_recording(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) throw RecordingError("can't open " + path + ": " + std::strerror(errno));
  struct stat info;
  // On POSIX systems fopen can open a directory for reading, and only the first read would fail.
  if (fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(in);
    throw RecordingError("can't open " + path + ": it is a directory");
  }
  Recording r;
  try {
    auto& samples = r.channels.emplace_back();
    std::uint8_t chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
      samples.insert(samples.end(), chunk, chunk + n);
    }
    r.frames = samples.size();
  } catch (const std::bad_alloc&) {
    std::fclose(in);
    throw RecordingError(path + " is too large for the memory there is");
  }
  // fread returns 0 both at the end and on an error; only the stream can tell which, so it is
  // asked before it is closed.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw RecordingError("can't read " + path + ": " + std::strerror(errno));
  return r;
}

}  // namespace ferrite
