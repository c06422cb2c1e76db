/*
 * Makes a file that lives only as long as its descriptor, and reads and writes it by offset. The
 * object owns the descriptor, and -1 marks one that owns nothing. Failures become exceptions that
 * name the folder, which is why `dir` is kept.
 */
#include "scan/input/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ferrite::input {

namespace {

std::runtime_error failure(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

namespace {

// Made without a name where the file system can, else named and unlinked at once; -1 with errno
// set where neither can be.
int nameless_in(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/ferrite-scan-XXXXXX";
  // mkostemp fills in the X's in place, so `name` then holds the real name for unlink.
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) unlink(name.c_str());
  return named;
}

}  // namespace

TemporaryFile::TemporaryFile() {
  // A folder the user names is the only one tried.
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (tmpdir && *tmpdir) {
    dir = tmpdir;
    fd = nameless_in(dir);
  } else {
    for (const char* folder : {"/var/tmp", "/tmp"}) {
      dir = folder;
      // `dir` stays at the folder that worked or, if neither did, at the last one tried, which the
      // message then names.
      if ((fd = nameless_in(dir)) >= 0) break;
    }
  }
  if (fd < 0) throw failure("can't make a temporary file in " + dir, errno);
}

TemporaryFile::~TemporaryFile() {
  if (fd >= 0) close(fd);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), dir(std::move(other.dir)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its number as if
  // open.
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    dir = std::move(other.dir);
  }
  return *this;
}

void TemporaryFile::reserve(std::uint64_t bytes) {
  // posix_fallocate rejects a length of zero, so there is nothing to ask for.
  if (bytes == 0) return;
  // posix_fallocate gives its error rather than setting errno.
  if (const int error = posix_fallocate(fd, 0, static_cast<off_t>(bytes))) {
    throw failure("no room for " + std::to_string(bytes >> 20) + " MiB in " + dir, error);
  }
}

void TemporaryFile::write(std::uint64_t at, const void* from, std::size_t n) const {
  // pwrite may take only part: if 4 of 10 bytes at 100 are written, the next call puts 6 bytes at
  // 104.
  for (std::size_t done = 0; done < n;) {
    const ssize_t put =
        pwrite(fd, static_cast<const char*>(from) + done, n - done, static_cast<off_t>(at + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw failure("can't write to a temporary file in " + dir, errno);
    done += static_cast<std::size_t>(put);
  }
}

void TemporaryFile::read(std::uint64_t at, void* to, std::size_t n) const {
  for (std::size_t done = 0; done < n;) {
    const ssize_t got =
        pread(fd, static_cast<char*>(to) + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw failure("can't read back a temporary file in " + dir, errno);
    // End of file sets no errno, and without this throw the loop would never end.
    if (got == 0) throw std::runtime_error("a temporary file in " + dir + " was cut short");
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace ferrite::input
