// Runs a program as a user would and collects what it shows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ferrite/version.hpp"
#include "synth.hpp"

namespace ferrite::test {

// The two lines ferrite prints first on every run.
inline const std::string banner =
    "ferrite " FERRITE_VERSION
    ": PCM to P2000 tape image converter\n"
    "Copyright (C) 2026 the ferrite authors; free to use, copy and change.\n";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs args[0] with the arguments that follow, standard input read from the file `input`.
Outcome run(const std::vector<std::string>& args, const std::string& input = "/dev/null");

// The same with standard input a pipe that these bytes are written into.
Outcome run_piped(const std::vector<std::string>& args, const Bytes& input);

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

void write_file(const std::string& path, const Bytes& bytes);
// The lines of a program's output, without their ends.
std::vector<std::string> lines_of(const std::string& text);

// A record map's row: the bytes it holds of the image, its status and where its doubt lies.
struct MapRow {
  std::size_t bytes;
  std::string status, doubt;
};
// The files in `folder`, in order of their names: the takes a folder of them holds.
std::vector<std::string> files_in(const std::string& folder);

// The rows of a map written with --map (of one recording, or of takes), in order.
std::vector<MapRow> map_rows(const Bytes& csv, bool takes = false);
Bytes read_file(const std::string& path);

// Each paragraph of `out` (lines up to a blank one) as one line, its lines joined by a space as
// they were before they were fitted to the screen.
std::string unwrapped(const std::string& out);
// The last paragraph of ferrite-scan's output, its verdict, as one line.
std::string verdict_of(const std::string& out);

}  // namespace ferrite::test
