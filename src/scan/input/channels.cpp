#include "scan/input/channels.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace ferrite::input {

namespace {

// Where the file goes: TMPDIR as the user sets it, else /var/tmp, which lies on a disk where
// /tmp may be held in memory.
std::string folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/var/tmp";
}

std::runtime_error failure(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

// A file without a name in `dir`: made so where the file system can, else named and unlinked
// at once.
int nameless_file(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/ferrite-scan-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw failure("can't make a temporary file in " + dir, errno);
  unlink(name.c_str());
  return fd;
}

}  // namespace

Channels::Channels(std::vector<std::uint8_t> raw) : count(1), samples(raw.size()) {
  held.push_back(std::move(raw));
}

Channels Channels::on_disk(std::size_t count, std::uint64_t capacity) {
  const std::string dir = folder();
  Channels channels;
  channels.fd = nameless_file(dir);
  channels.count = count;
  channels.capacity = channels.samples = capacity;
  const std::uint64_t bytes = count * capacity;
  if (bytes > 0) {
    if (const int error = posix_fallocate(channels.fd, 0, static_cast<off_t>(bytes))) {
      throw failure("no room for its " + std::to_string(bytes >> 20) + " MiB of samples in " + dir,
                    error);
    }
  }
  return channels;
}

Channels::~Channels() {
  if (fd >= 0) close(fd);
}

Channels::Channels(Channels&& other) noexcept
    : held(std::move(other.held)),
      fd(std::exchange(other.fd, -1)),
      count(std::exchange(other.count, 0)),
      capacity(std::exchange(other.capacity, 0)),
      samples(std::exchange(other.samples, 0)) {}

Channels& Channels::operator=(Channels&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    held = std::move(other.held);
    fd = std::exchange(other.fd, -1);
    count = std::exchange(other.count, 0);
    capacity = std::exchange(other.capacity, 0);
    samples = std::exchange(other.samples, 0);
  }
  return *this;
}

void Channels::write(std::size_t channel, std::uint64_t at, std::span<const std::uint8_t> part) {
  const std::uint64_t start = channel * capacity + at;
  for (std::size_t done = 0; done < part.size();) {
    const ssize_t put =
        pwrite(fd, part.data() + done, part.size() - done, static_cast<off_t>(start + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw failure("can't write its samples to a temporary file", errno);
    done += static_cast<std::size_t>(put);
  }
}

void Channels::cut(std::uint64_t length) {
  samples = length;
  for (std::vector<std::uint8_t>& channel : held) channel.resize(length);
}

std::vector<std::uint8_t> Channels::load(std::size_t channel) const {
  if (fd < 0) return held[channel];
  std::vector<std::uint8_t> out(static_cast<std::size_t>(samples));
  const std::uint64_t start = channel * capacity;
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got =
        pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw failure("can't read its samples back from a temporary file", errno);
    if (got == 0) throw std::runtime_error("its temporary file was cut short");
    done += static_cast<std::size_t>(got);
  }
  return out;
}

std::vector<std::uint8_t> Channels::take(std::size_t channel) {
  if (fd < 0) return std::move(held[channel]);
  return load(channel);
}

std::vector<std::vector<std::uint8_t>> Channels::all() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t c = 0; c < count; ++c) out.push_back(load(c));
  return out;
}

}  // namespace ferrite::input
