// A temporary file for what a long recording would otherwise hold in memory: without a name
// from the moment it is made, so that no exit, not even on a signal, leaves it behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferrite::input {

class TemporaryFile {
 public:
  // In TMPDIR as the user sets it, else /var/tmp, which lies on a disk where /tmp may be held in
  // memory, else /tmp. Throws std::runtime_error, with the reason, where none can be made.
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Takes room for `bytes` at once, so that a disk too small says so before it is written.
  void reserve(std::uint64_t bytes);
  // All of `n` bytes at `at`, or a std::runtime_error.
  void write(std::uint64_t at, const void* from, std::size_t n) const;
  void read(std::uint64_t at, void* to, std::size_t n) const;

  // For reading from any thread at any offset, as a Source does.
  int descriptor() const { return fd; }

 private:
  int fd = -1;
  std::string dir;
};

}  // namespace ferrite::input
