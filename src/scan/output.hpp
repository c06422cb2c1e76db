// The files ferrite-scan writes, so that none harms what it replaces. A regular file (or a
// name that is new) appears whole or not at all: it is written beside its name and renamed
// into place once complete, so that an interrupted or failed run never leaves a shorter file
// that looks complete. A symbolic link is followed and the file it leads to replaced the same
// way, the link kept. A named pipe, a character device or standard output ("-", or a name for
// the file it goes to) can't be replaced, only written: in place, in order. Every write is
// checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

struct stat;

namespace ferrite {

// One line for the user.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The name that stands for standard output wherever a file is to be written.
inline constexpr const char* standard_output = "-";

class OutputFile {
 public:
  // Makes the file beside `path`, or opens `path` where it is written in place (a named pipe
  // waits here for its reader); throws OutputError when neither can be done, and for a
  // directory, a block device or a symbolic link that leads nowhere.
  explicit OutputFile(std::string path);
  // Removes the file beside unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return file; }
  // As the user named it.
  const std::string& path() const { return target; }
  bool is_standard_output() const { return way == Way::standard_output; }

  // Throws OutputError when the bytes could not all be written.
  void write(std::span<const std::uint8_t> bytes);
  // Writes out and closes the file (syncs it, when beside); throws OutputError when any write
  // failed.
  void finish();
  // Puts the finished file in place under its name; throws OutputError when it can't.
  void commit();

 private:
  enum class Way { beside_and_renamed, in_place, standard_output };

  void open_in_place(const struct stat& looked_at);
  // Makes the file beside, with the permissions of the one it replaces where there is one.
  void open_beside(const struct stat* replaced);
  [[noreturn]] void fail(const std::string& why) const;

  std::string target;
  // Where the finished file goes: `target`, or the file its links lead to.
  std::string place;
  std::string beside;
  std::FILE* file = nullptr;
  int slot = -1;
  Way way = Way::beside_and_renamed;
};

// From here on, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the files beside before the program
// ends as those signals end it.
void remove_unfinished_files_on_signals();

// True when both names ("-" for standard output) stand for one existing file, through links
// too.
bool same_file(const std::string& a, const std::string& b);

// Writes out and closes standard output. Returns what went wrong in one line, or "" when all
// of it was written; also "" when its reader is gone, as a closed pipe ends a program quietly.
std::string close_standard_output();

}  // namespace ferrite
