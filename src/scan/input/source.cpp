/*
 * Reads a recording's bytes from memory or, when fd is not negative, from an open file.
 */
#include "scan/input/source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ferrite::input {

std::size_t Source::read(std::uint64_t at, void* to, std::size_t n) const {
  if (at >= length) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length - at));
  if (fd < 0) {
    std::memcpy(to, bytes.data() + at, n);
    return n;
  }
  std::size_t done = 0;
  // pread may deliver less than asked, hence the loop.
  while (done < n) {
    const ssize_t got =
        pread(fd, static_cast<char*>(to) + done, n - done, static_cast<off_t>(at + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      // The file ended before length: a short read without an error.
      break;
    } else if (errno != EINTR) {
      failure.store(errno);
      break;
    }
  }
  return done;
}

}  // namespace ferrite::input
