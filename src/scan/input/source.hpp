// The bytes of a recording's file, as both its readers take them: libsndfile's virtual I/O and
// the raw samples.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrite::input {

// The bytes of a file, read at any offset from any thread: a span in memory or an open file.
class Source {
 public:
  explicit Source(std::span<const std::uint8_t> bytes) : bytes(bytes), length(bytes.size()) {}
  Source(int fd, std::uint64_t length) : fd(fd), length(length) {}

  std::uint64_t size() const { return length; }

  // Short only at the end of the file, or where reading fails: then error() tells why.
  std::size_t read(std::uint64_t at, void* to, std::size_t n) const;

  int error() const { return failure.load(); }

 private:
  std::span<const std::uint8_t> bytes;
  int fd = -1;
  std::uint64_t length;
  mutable std::atomic<int> failure{0};
};

}  // namespace ferrite::input
