/*
 * Builds a recording from bytes taken as they are, and gets those bytes from a descriptor or a
 * Source. Failed reads become a RecordingError that names the input.
 */
#include "scan/input/raw.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace ferrite::input {

Recording raw(std::vector<std::uint8_t> bytes) {
  Recording recording;
  // Taken before the move below, which empties `bytes`.
  recording.frames = bytes.size();
  recording.channels = Channels(std::move(bytes));
  return recording;
}

TemporaryFile spool(int fd, const std::string& name, std::uint64_t& size) {
  TemporaryFile file;
  std::vector<std::uint8_t> chunk(1 << 16);
  size = 0;
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got == 0) return file;
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      throw RecordingError("can't read " + name + ": " + std::strerror(errno));
    }
    // `size` is both the offset of the next write and, at the end, the total length.
    file.write(size, chunk.data(), static_cast<std::size_t>(got));
    size += static_cast<std::uint64_t>(got);
  }
}

std::vector<std::uint8_t> read_whole(const Source& source, std::uint64_t size,
                                     const std::string& name) {
  // Checked before the cast, which could otherwise cut `size` down where size_t is narrower.
  if (size > std::vector<std::uint8_t>{}.max_size()) throw std::bad_alloc();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Drops the zeroed tail if fewer bytes were read than `size`.
  bytes.resize(source.read(0, bytes.data(), bytes.size()));
  if (source.error()) {
    throw RecordingError("can't read " + name + ": " + std::strerror(source.error()));
  }
  return bytes;
}

}  // namespace ferrite::input
