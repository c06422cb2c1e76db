/*
 * Encodes waves as audio files through libsndfile, either into memory or to a path. Both ways
 * describe the format from the list of channels, open a handle and pass it unchecked to one shared
 * function, which throws if the opening failed, interleaves the channels and closes the file. For
 * the way into memory, a table of callbacks stands in for the file system, with the growing buffer
 * as its user pointer.
 */
#include "audio_file.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ferrite::test {

namespace {

// A file in memory that grows as libsndfile writes it.
struct Buffer {
  Bytes bytes;
  sf_count_t at = 0;
};

Buffer& buffer(void* user) {
  return *static_cast<Buffer*>(user);
}

// The entries are positional: length, seek, read, write, tell. libsndfile goes back to the header
// after the samples, so seeking and overwriting must work even though files are only written.
SF_VIRTUAL_IO buffer_io{
    [](void* user) { return static_cast<sf_count_t>(buffer(user).bytes.size()); },
    [](sf_count_t offset, int whence, void* user) {
      Buffer& b = buffer(user);
      const sf_count_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? b.at
                                                   : static_cast<sf_count_t>(b.bytes.size());
      return b.at = std::max<sf_count_t>(0, base + offset);
    },
    [](void* to, sf_count_t n, void* user) {
      Buffer& b = buffer(user);
      const auto size = static_cast<sf_count_t>(b.bytes.size());
      // Past the end the difference is negative and the clamp makes it 0. With 100 bytes, position
      // 90 and n = 20, it gives 10.
      const sf_count_t got = std::clamp<sf_count_t>(size - b.at, 0, n);
      std::memcpy(to, b.bytes.data() + b.at, static_cast<std::size_t>(got));
      b.at += got;
      return got;
    },
    [](const void* from, sf_count_t n, void* user) {
      Buffer& b = buffer(user);
      const auto end = static_cast<std::size_t>(b.at + n);
      // Grows only when the write passes the end, so rewriting the header keeps the samples behind
      // it.
      if (end > b.bytes.size()) b.bytes.resize(end);
      std::memcpy(b.bytes.data() + b.at, from, static_cast<std::size_t>(n));
      b.at += n;
      return n;
    },
    [](void* user) { return buffer(user).at; }};

void write(SNDFILE* file, const std::vector<Wave>& channels) {
  // With no handle to ask, sf_strerror(nullptr) gives the reason the last opening failed.
  if (!file) throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::size_t frames = 0;
  for (const Wave& w : channels) frames = std::max(frames, w.samples.size());
  constexpr std::size_t block = 4096;
  std::vector<float> interleaved;
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    // Zeroed for each block, so a channel that has ended is silent instead of repeating the
    // previous block.
    interleaved.assign(n * channels.size(), 0.0f);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const std::vector<float>& s = channels[c].samples;
      for (std::size_t i = 0; i < n && at + i < s.size(); ++i) {
        interleaved[i * channels.size() + c] = s[at + i];
      }
    }
    if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n)) {
      throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(file));
    }
  }
  // Closing completes the header, so the bytes may be taken only after this.
  sf_close(file);
}

SF_INFO info_of(const std::vector<Wave>& channels, int format) {
  SF_INFO info{};
  // at(0) throws on an empty list of channels.
  info.samplerate = static_cast<int>(channels.at(0).rate);
  info.channels = static_cast<int>(channels.size());
  info.format = format;
  return info;
}

}  // namespace

Bytes audio_file(const std::vector<Wave>& channels, int format) {
  SF_INFO info = info_of(channels, format);
  Buffer out;
  write(sf_open_virtual(&buffer_io, SFM_WRITE, &info, &out), channels);
  return std::move(out.bytes);
}

void write_audio_file(const std::string& path, const std::vector<Wave>& channels, int format) {
  SF_INFO info = info_of(channels, format);
  write(sf_open(path.c_str(), SFM_WRITE, &info), channels);
}

Bytes cut_short(Bytes file, std::size_t size) {
  // The min keeps a size beyond the end from padding the file with zeros.
  file.resize(std::min(size, file.size()));
  return file;
}

}  // namespace ferrite::test
