// Files that appear whole or not at all: each is written beside its name and renamed into
// place once complete, so that an interrupted or failed run never leaves a shorter file that
// looks complete.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace ferrite {

// One line for the user.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Creates the file beside `path`; throws OutputError when that can't be done.
  explicit OutputFile(std::string path);
  // Removes the file beside unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return file; }
  const std::string& path() const { return target; }

  // Writes out, syncs and closes the file beside; throws OutputError when any write failed.
  void finish();
  // Puts the finished file in place under its name; throws OutputError when it can't.
  void commit();

 private:
  std::string target;
  std::string beside;
  std::FILE* file = nullptr;
  int slot = -1;
};

// From here on, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the files beside before the program
// ends as those signals end it.
void remove_unfinished_files_on_signals();

// True when both paths name one existing file, through links too.
bool same_file(const std::string& a, const std::string& b);

}  // namespace ferrite
