/*
 * Turns the command line into an Options and holds the text for --help. parse_options() goes
 * through the arguments once, trying each as a recording, then as a flag, then against a table of
 * options that take a file name. Rules on how many recordings go with which option wait until the
 * end, when all arguments are known. Misuse throws a UsageError.
 */
#include "scan/options.hpp"

#include <string_view>

namespace ferrite {

const char* const help_text =
    "Finds the setting at which ferrite decodes a recording of a P2000 tape best,\n"
    "and maps its records. A recording is any audio file libsndfile reads (WAV,\n"
    "FLAC, AIFF, MP3, Ogg Vorbis, Opus, ...), or raw unsigned 8-bit mono samples at\n"
    "44100 Hz as ferrite reads them. Several recordings are takes of one tape,\n"
    "merged into one image record by record.\n"
    "\n"
    "  -o IMAGE      write the tape image (without it none is written)\n"
    "  --pcm FILE    write the samples ferrite is to read (one recording only)\n"
    "  --map FILE    write the record map as CSV\n"
    "  --svg FILE    draw the scan as an SVG picture\n"
    "  --json FILE   write the whole result as JSON (-: alone on standard output)\n"
    "  --report FILE write the scan as one HTML page to open in a browser\n"
    "  --verbose     show how each border reads it, the evidence behind each record,\n"
    "                and the ferrite commands that give the same image\n"
    "  --table       as --verbose, with every border in the table\n"
    "  --help        show this and end\n"
    "  --version     show the version and end\n"
    "  --            the arguments after it are recordings\n"
    "\n"
    "The last paragraph, the verdict, counts the records by status and says whether\n"
    "and where the image was written. Status 0: every record accepted or verified;\n"
    "3: a record uncertain, rejected or in conflict, or a take of another tape\n"
    "left out; either way the image is written when -o asks for it. 1: bad\n"
    "input, such as a recording that does not exist, is empty or is a tape image\n"
    "(the image meant for -o); 2: no setting finds a single record.\n";

Options parse_options(int argc, const char* const* argv) {
  Options o;
  bool options_done = false;
  // Pairs an option with the Options field it fills, so that one loop serves the whole table.
  struct Valued {
    std::string_view name;
    std::string Options::*field;
  };
  static constexpr Valued valued[] = {{"-o", &Options::image},    {"--pcm", &Options::pcm},
                                      {"--map", &Options::map},   {"--svg", &Options::svg},
                                      {"--json", &Options::json}, {"--report", &Options::report}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument or a lone "-" is too short for an option and counts as a recording. After
    // "--", even "-o" is one.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.recordings.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--table") {
      // The wider table is part of the verbose output, so it turns that on too.
      o.table = o.verbose = true;
      continue;
    }
    if (arg == "--verbose" || arg == "-v") {
      o.verbose = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    bool known = false;
    for (const Valued& v : valued) {
      std::string value;
      if (arg == v.name) {
        if (i + 1 == argc) throw UsageError(std::string(v.name) + " needs a file name");
        // The next argument is taken whatever it starts with, so "--json -" works. Advancing `i`
        // keeps the value from being parsed again as an argument.
        value = argv[++i];
      } else if (v.name.starts_with("--") && arg.starts_with(std::string(v.name) + "=")) {
        // Only the first "=" separates: "--map=a=b" gives "a=b". This form is for long names;
        // "-o=x" ends as an unknown option.
        value = arg.substr(v.name.size() + 1);
      } else {
        continue;
      }
      // An empty field means "not asked for", so an empty value, as in "--map=", can't be stored.
      // The next test relies on the same rule to notice a repeat.
      if (value.empty()) throw UsageError(std::string(v.name) + " needs a file name");
      if (!(o.*v.field).empty()) throw UsageError(std::string(v.name) + " is given twice");
      o.*v.field = value;
      known = true;
      break;
    }
    if (!known) throw UsageError("unknown option " + std::string(arg));
  }
  // Help and version need no recording, so they skip the checks below; a malformed option has
  // already thrown by now.
  if (o.help || o.version) return o;
  if (o.recordings.empty()) throw UsageError("no recording given");
  if (o.recordings.size() > 1) {
    if (!o.pcm.empty()) throw UsageError("--pcm takes one recording, not several takes");
    if (o.table) throw UsageError("--table takes one recording, not several takes");
  }
  return o;
}

}  // namespace ferrite
