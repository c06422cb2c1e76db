// What ferrite-scan prints about the scan of one recording: the border table, the best
// setting, the record map and the commands that reproduce the image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "scan/show/record_map.hpp"
#include "scan/sweep/scan.hpp"

namespace ferrite {

// Every border of every signal and polarity, or (not `full`) the stretches of neighbouring
// borders whose records do as well as the best of their polarity, each as one row, and the
// borders between them taken together, each count as the range it spans.
void print_table(std::FILE* out, const Scan& scan, bool full);

// What the report says of the recording and of what was asked.
struct ReportContext {
  std::string path;
  bool audio = false;
  std::string format;
  double rate = samples_per_second;
  std::uint64_t frames = 0;
  // As asked for on the command line; empty when not.
  std::string pcm, image, svg;
  bool table = false;
};

// "1 record", "2 records".
std::string records_of(std::uint64_t n);

// How the chosen signal is given to ferrite: "on the signal as recorded, the samples as they are
// (tape speed 1.0 % fast)", with the channel where there are several.
std::string setting_text(const Scan& scan);

// The header, the table, the best setting with the map, the commands, and the verdict line:
// everything but the table when nothing was chosen, which a line then says.
void print_scan(std::FILE* out, const Scan& scan, const ReportContext& context);

// The commands that reproduce the image: ferrite-scan with --pcm or sox where ferrite is not to
// read the recording itself, then ferrite.
void print_commands(std::FILE* out, const Scan& scan, const ReportContext& context);

// The name of a file at the end of its path.
std::string base_name(const std::string& path);

// The image to suggest for a recording: in the current directory, named after it (tape.wav gives
// tape.cas).
std::string image_name(const std::string& recording);

// A path as the shell takes it back: as it stands when it holds nothing the shell would read as
// more than a name, else in single quotes.
std::string quoted(const std::string& path);

// The path split before its extension, if it has one: tape.wav gives tape and .wav.
std::pair<std::string, std::string> split_extension(const std::string& path);

}  // namespace ferrite
