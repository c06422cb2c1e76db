/*
 * Serves an audio file's bytes to libsndfile through callbacks on a Cursor, so that each AudioFile
 * keeps a place of its own in the Source it reads. Opening hands libsndfile the address of that
 * cursor; from then on `frame` records where reading stands, which lets a seek to the same spot be
 * skipped. The other functions interpret what libsndfile reports: a description for people,
 * whether the samples are floats, how the number of frames is known, and whether the log shows a
 * length that was cut down.
 */
#include "scan/input/audio_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ferrite::input {

namespace {

// --- libsndfile's virtual I/O ---

Cursor& cursor(void* user) {
  return *static_cast<Cursor*>(user);
}

sf_count_t cursor_length(void* user) {
  return static_cast<sf_count_t>(cursor(user).source->size());
}

sf_count_t cursor_seek(sf_count_t offset, int whence, void* user) {
  Cursor& c = cursor(user);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? c.at
                                               : static_cast<sf_count_t>(c.source->size());
  sf_count_t to;
  // With 100 bytes, SEEK_END and -30 give 70. A sum that overflows or falls below 0 returns -1 and
  // leaves the place as it was.
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
  return c.at = to;
}

sf_count_t cursor_read(void* to, sf_count_t n, void* user) {
  Cursor& c = cursor(user);
  if (n <= 0) return 0;
  const std::size_t got =
      c.source->read(static_cast<std::uint64_t>(c.at), to, static_cast<std::size_t>(n));
  // Moves by what was delivered, not by what was asked, so a short read leaves the place just
  // after its last byte.
  c.at += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}

// Fills the write entry of the table; files are opened with SFM_READ only.
sf_count_t cursor_write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t cursor_tell(void* user) {
  return cursor(user).at;
}

SF_VIRTUAL_IO cursor_io{cursor_length, cursor_seek, cursor_read, cursor_write, cursor_tell};

std::string name_of(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) {
    return "unknown";
  }
  // "WAV (Microsoft)" is a WAV.
  const std::string_view name = info.name;
  // Without " (" in the name, find gives npos and substr keeps the whole of it.
  return std::string(name.substr(0, name.find(" (")));
}

}  // namespace

// --- The file's frames ---

AudioFile::AudioFile(const Source& source) : place{&source} {
  open();
}

AudioFile::~AudioFile() {
  if (file) sf_close(file);
}

// Also starts a reader over for seek, so the byte place and the frame both go back to 0 first. It
// closes nothing: a file already open has to be closed by the caller.
void AudioFile::open() {
  place.at = 0;
  frame = 0;
  file = sf_open_virtual(&cursor_io, SFM_READ, &header, &place);
}

bool AudioFile::seek(std::uint64_t to) {
  // Where reading is, nothing need be sought: libsndfile cannot seek at all in some encodings
  // (G.721 ADPCM), which are read straight through from their start.
  if (to == frame) return true;
  if (sf_seek(file, static_cast<sf_count_t>(to), SEEK_SET) == static_cast<sf_count_t>(to)) {
    frame = to;
    return true;
  }
  // Their start is where a reader opened anew stands.
  if (to != 0) return false;
  // If opening anew fails, `file` is null: the result is false and the reader tests as empty.
  sf_close(file);
  open();
  return file != nullptr;
}

std::size_t AudioFile::read(float* to, std::size_t frames, bool floats) {
  const auto got =
      static_cast<std::size_t>(sf_readf_float(file, to, static_cast<sf_count_t>(frames)));
  frame += got;
  if (floats) {
    constexpr float float_limit = 1e30f;
    // Samples are interleaved, so 3 frames of 2 channels are 6 floats; what lies past the frames
    // read is left alone.
    for (float* s = to; s != to + got * static_cast<std::size_t>(header.channels); ++s) {
      *s = std::isfinite(*s) ? std::clamp(*s, -float_limit, float_limit) : 0;
    }
  }
  return got;
}

// --- What the file is ---

std::string describe(const AudioFile& file) {
  const SF_INFO& info = file.info();
  const int major = info.format & SF_FORMAT_TYPEMASK, minor = info.format & SF_FORMAT_SUBMASK;
  const std::string container = major == SF_FORMAT_WAVEX ? "WAV (extensible)" : name_of(major);
  std::string samples;
  switch (minor) {
    case SF_FORMAT_PCM_S8:
      samples = "8-bit PCM";
      break;
    case SF_FORMAT_PCM_U8:
      samples = "unsigned 8-bit PCM";
      break;
    case SF_FORMAT_PCM_16:
      samples = "16-bit PCM";
      break;
    case SF_FORMAT_PCM_24:
      samples = "24-bit PCM";
      break;
    case SF_FORMAT_PCM_32:
      samples = "32-bit PCM";
      break;
    case SF_FORMAT_FLOAT:
      samples = "32-bit float";
      break;
    case SF_FORMAT_DOUBLE:
      samples = "64-bit float";
      break;
    default:
      samples = name_of(minor);
  }
  return container + ", " + samples + ", " + std::to_string(info.samplerate) + " Hz, " +
         std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
}

bool float_samples(int format) {
  const int minor = format & SF_FORMAT_SUBMASK;
  return minor == SF_FORMAT_FLOAT || minor == SF_FORMAT_DOUBLE;
}

Count count_of(const SF_INFO& info) {
  // FLAC is settled before the encodings: its samples carry PCM subformats too, and would
  // otherwise pass for counted.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    return info.frames > 0 && info.frames != SF_COUNT_MAX ? Count::claimed : Count::none;
  }
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return Count::counted;
    default:
      return Count::none;
  }
}

bool claims_more_than_it_holds(SNDFILE* file) {
  // One byte less is offered than the array has, so a zero always ends the text and the loop over
  // its lines.
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log - 1);
  for (const char* line = log; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    // A copy of the one line keeps the searches below from running on into the next.
    const std::string text(line, end);
    line = *end ? end + 1 : end;
    if (text.find("truncated") != std::string::npos ||
        text.find("> file length") != std::string::npos) {
      return true;
    }
    const std::size_t should = text.find("(should be ");
    const std::size_t colon = text.find(" : ");
    if (should == std::string::npos || colon == std::string::npos || colon > should) continue;
    char* after = nullptr;
    // In "data : 192000 (should be 99956)" the colon match is at 4 and the claim at 4 + 3 = 7; the
    // bracket is at 14 and the real length at 14 + 11 = 25. 192000 > 99956, so the file claims
    // more than it holds.
    const char* claim_text = text.c_str() + colon + 3;
    const unsigned long long claim = std::strtoull(claim_text, &after, 10);
    // strtoull leaves `after` at the start when it finds no number; without this check such text
    // would count as 0.
    if (after == claim_text) continue;
    const char* real_text = text.c_str() + should + 11;
    const unsigned long long real = std::strtoull(real_text, &after, 10);
    if (after == real_text) continue;
    if (claim > real && claim != 0xFFFFFFFF && claim != 0x7FFFFFFF) return true;
  }
  return false;
}

}  // namespace ferrite::input
