/*
 * Writes an output under a temporary name and renames it into place. The constructor creates the
 * temporary file, finish() flushes and closes it, commit() renames it, in that order; the
 * destructor removes what was not committed. A fixed table of atomic pointers to the temporary
 * paths lets the signal handler unlink them without taking a lock.
 */
#include "scan/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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

}  // namespace

OutputFile::OutputFile(std::string path) : target(std::move(path)) {
  if (target.empty()) throw OutputError("an output file needs a name");
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw OutputError("can't write " + target + ": it is a directory");
  }
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::vector<char> pattern;
  // "out/a.img" gives "out/.a.img.ferrite-XXXXXX": in the same directory, since rename can't cross
  // file systems.
  const std::string text = dir + "." + name + ".ferrite-XXXXXX";
  pattern.assign(text.begin(), text.end());
  pattern.push_back('\0');
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw OutputError("can't write " + target + ": " + error_text());
  beside = pattern.data();
  slot = claim(beside.c_str());
  // mkstemp makes the file private; the finished one gets what a new file would have.
  static const mode_t mode = creation_mode();
  if (fchmod(fd, mode) != 0 || !(file = fdopen(fd, "wb"))) {
    // Taken first, as close and unlink may change errno.
    const std::string why = error_text();
    close(fd);
    unlink(beside.c_str());
    release(slot);
    throw OutputError("can't write " + target + ": " + why);
  }
}

OutputFile::~OutputFile() {
  if (file) std::fclose(file);
  if (!beside.empty()) unlink(beside.c_str());
  release(slot);
}

void OutputFile::finish() {
  const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0 || fsync(fileno(file)) != 0;
  const std::string why = error_text();
  const bool close_failed = std::fclose(file) != 0;
  file = nullptr;
  if (failed || close_failed) {
    throw OutputError("can't write " + target + ": " + (failed ? why : error_text()));
  }
}

void OutputFile::commit() {
  if (std::rename(beside.c_str(), target.c_str()) != 0) {
    throw OutputError("can't write " + target + ": " + error_text());
  }
  // The slot points at the text of beside, so it is cleared before that text is.
  release(slot);
  slot = -1;
  beside.clear();
}

void remove_unfinished_files_on_signals() {
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, remove_and_end);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace ferrite
