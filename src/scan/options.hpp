// ferrite-scan's command line.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ferrite {

inline constexpr const char* usage_line =
    "usage: ferrite-scan <recording> [<recording> ...] [-o IMAGE] [--pcm FILE] [--map FILE] "
    "[--svg FILE] [--json FILE] [--report FILE] [--verbose] [--table] | --help | --version";

// What ferrite-scan --help prints.
extern const char* const help_text;

struct Options {
  std::vector<std::string> recordings;
  // Empty when not asked for.
  std::string image, pcm, map, svg, json, report;
  // --verbose: the border table, how the records were read, and the ferrite commands.
  bool verbose = false;
  // --table: every border in the table (and the rest of --verbose with it).
  bool table = false;
  bool help = false;
  bool version = false;
};

// One line for the user.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options parse_options(int argc, const char* const* argv);

}  // namespace ferrite
