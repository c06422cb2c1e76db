#include "scan/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ferrite {

namespace {

// The files beside, for the signal handler: it may only read what is already in place, so
// each slot holds a path that stays put until the slot is cleared.
constexpr int slots = 16;
std::array<std::atomic<const char*>, slots> unfinished{};

// Takes the first free slot; the exchange is atomic, so two threads can't get the same one.
// Returns -1 when all are taken: the signal handler then doesn't know the path, and removing the
// file is left to the OutputFile.
int claim(const char* path) {
  for (int i = 0; i < slots; ++i) {
    const char* empty = nullptr;
    if (unfinished[static_cast<std::size_t>(i)].compare_exchange_strong(empty, path)) return i;
  }
  return -1;
}

void release(int slot) {
  if (slot >= 0) unfinished[static_cast<std::size_t>(slot)] = nullptr;
}

extern "C" void remove_and_end(int signal) {
  for (auto& path : unfinished) {
    if (const char* p = path.load()) unlink(p);
  }
  // Raised again under the default action, so that the process ends by the signal itself.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// umask can only be read by setting it, so it is put straight back; 022 gives 0644.
mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string error_text() {
  return std::strerror(errno);
}

// What the last failed call gave; a stream whose error is left from an earlier write may fail
// without one.
std::string stream_error_text(int error) {
  return error ? std::strerror(error) : "a write failed";
}

bool written_in_place(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode);
}

// Why a file of this kind can't be written at all, or "" when it can.
std::string refusal(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISBLK(mode)) return "it is a block device, which ferrite-scan won't write";
  if (S_ISREG(mode) || written_in_place(mode)) return "";
  return "it is neither a file, a named pipe nor a character device";
}

// The file that `path`, a symbolic link, leads to, through every link on the way.
std::string followed(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real{realpath(path.c_str(), nullptr),
                                                         &std::free};
  if (!real) return "";
  return real.get();
}

bool same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stat_of(const std::string& path, struct stat& info) {
  return path == standard_output ? fstat(STDOUT_FILENO, &info) == 0
                                 : stat(path.c_str(), &info) == 0;
}

}  // namespace

OutputFile::OutputFile(std::string path) : target(std::move(path)), place(target) {
  if (target.empty()) throw OutputError("an output file needs a name");
  struct stat info;
  const bool exists = target == standard_output || lstat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) fail(error_text());
  const bool link = exists && target != standard_output && S_ISLNK(info.st_mode);
  // As cp does, no new file is made where a link points at none: the link may be stale.
  if (link && stat(target.c_str(), &info) != 0) {
    if (errno != ENOENT) fail(error_text());
    std::vector<char> to(PATH_MAX + 1, '\0');
    const ssize_t n = readlink(target.c_str(), to.data(), PATH_MAX);
    fail("it is a symbolic link to " + std::string(to.data(), n > 0 ? std::size_t(n) : 0) +
         ", which does not exist");
  }
  // Named or not (/dev/stdout, or the file it was sent to): results go elsewhere then, and
  // the file the shell opened for it stays the one written.
  struct stat out;
  if (target == standard_output || (fstat(STDOUT_FILENO, &out) == 0 && exists && same(out, info))) {
    way = Way::standard_output;
    file = stdout;
    return;
  }
  if (exists) {
    if (const std::string why = refusal(info.st_mode); !why.empty()) fail(why);
  }
  if (exists && written_in_place(info.st_mode)) {
    open_in_place(info);
    return;
  }
  if (link) {
    place = followed(target);
    if (place.empty()) fail(error_text());
  }
  open_beside(exists ? &info : nullptr);
}

void OutputFile::open_in_place(const struct stat& looked_at) {
  way = Way::in_place;
  // By its name, as the kernel follows it: a link such as /dev/stderr may lead to a pipe,
  // which has no path of its own.
  const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail(error_text());
  // What was looked at is what was opened, not something put in its place meanwhile.
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !same(opened, looked_at)) {
    close(fd);
    fail("it changed while it was opened");
  }
  if (!(file = fdopen(fd, "wb"))) {
    const std::string why = error_text();
    close(fd);
    fail(why);
  }
}

void OutputFile::open_beside(const struct stat* replaced) {
  const std::size_t slash = place.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : place.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? place : place.substr(slash + 1);
  std::vector<char> pattern;
  const std::string text = dir + "." + name + ".ferrite-XXXXXX";
  pattern.assign(text.begin(), text.end());
  pattern.push_back('\0');
  const int fd = mkstemp(pattern.data());
  if (fd < 0) fail(error_text());
  beside = pattern.data();
  slot = claim(beside.c_str());
  // mkstemp makes the file private; the finished one gets the permissions of the file it
  // replaces, or else what a new file would have.
  static const mode_t new_mode = creation_mode();
  const mode_t mode = replaced ? replaced->st_mode & 0777 : new_mode;
  if (fchmod(fd, mode) != 0 || !(file = fdopen(fd, "wb"))) {
    const std::string why = error_text();
    close(fd);
    unlink(beside.c_str());
    release(slot);
    beside.clear();
    fail(why);
  }
}

OutputFile::~OutputFile() {
  if (file && way != Way::standard_output) std::fclose(file);
  if (!beside.empty()) unlink(beside.c_str());
  release(slot);
}

void OutputFile::fail(const std::string& why) const {
  throw OutputError("can't write " + (way == Way::standard_output ? "standard output" : target) +
                    ": " + why);
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) fail(error_text());
}

void OutputFile::finish() {
  // A pipe or a device has nothing to sync; what stays in its buffers is out of reach.
  errno = 0;
  const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0 ||
                      (way == Way::beside_and_renamed && fsync(fileno(file)) != 0);
  const std::string why = stream_error_text(errno);
  if (way == Way::standard_output) {
    // Closed at the end of the run, after the results.
    if (failed) fail(why);
    return;
  }
  const bool close_failed = std::fclose(file) != 0;
  file = nullptr;
  if (failed || close_failed) fail(failed ? why : error_text());
}

void OutputFile::commit() {
  if (way != Way::beside_and_renamed) return;
  if (std::rename(beside.c_str(), place.c_str()) != 0) fail(error_text());
  release(slot);
  slot = -1;
  beside.clear();
}

void remove_unfinished_files_on_signals() {
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, remove_and_end);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat_of(a, sa) && stat_of(b, sb) && same(sa, sb);
}

std::string close_standard_output() {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int error = errno;
  const bool close_failed = std::fclose(stdout) != 0;
  const int why = failed ? error : errno;
  if ((!failed && !close_failed) || why == EPIPE) return "";
  return "can't write standard output: " + stream_error_text(why);
}

}  // namespace ferrite
