// What ferrite-scan prints about the scan of one recording: what was read, the best setting, a
// row for each record with where its doubt lies, what to do next and the verdict; with
// --verbose also the border table, the evidence and the commands that reproduce the image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/verdict_line.hpp"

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
  bool verbose = false, table = false;
  // The files written besides the image, each named in a line of its own.
  std::vector<WrittenFile> written;
};

// "WAV, 16-bit PCM, 44100 Hz, 1 channel, 0:12.594"; "raw 8-bit samples at 44100 Hz, 0:05.278".
std::string what_was_read(const ReportContext& context);

// Where the doubt about a record lies, in lines for the person who reads the rows; none for a
// record that is backed. `seconds`: the length of the recording.
std::vector<std::string> doubts_of(const Scan& scan, std::size_t record, double seconds);

// A row for each record of the map, its doubts (as doubts_of gives them) in lines under it.
void print_records(std::FILE* out, const std::vector<MapEntry>& map,
                   const std::vector<std::vector<std::string>>& doubts);

// "1 record", "2 records".
std::string records_of(std::uint64_t n);

// How the chosen signal is given to ferrite: "on the signal as recorded, the samples as they are
// (tape speed 1.0 % fast)", with the channel where there are several.
std::string setting_text(const Scan& scan);

// What was read, the best setting, the records, what to do next and the verdict, fitted to the
// screen; when nothing was chosen a line says so in their place. With `verbose` the table, the
// evidence and the commands too.
void print_scan(std::FILE* out, const Scan& scan, const ReportContext& context);

// The commands that reproduce the image: ferrite-scan with --pcm or sox where ferrite is not to
// read the recording itself, then ferrite.
void print_commands(std::FILE* out, const Scan& scan, const ReportContext& context);

// The name of a file at the end of its path.
std::string base_name(const std::string& path);

// The image to suggest for a recording: in the current directory, named after it (tape.wav gives
// tape.cas).
std::string image_name(const std::string& recording);

// `path`, or where a file of that name is there already the first of path-2, path-3, ... (before
// its extension) that names none: a suggested command never overwrites a file.
std::string unused_name(const std::string& path);

// A path as the shell takes it back: as it stands when it holds nothing the shell would read as
// more than a name, else in single quotes.
std::string quoted(const std::string& path);

// The path split before its extension, if it has one: tape.wav gives tape and .wav.
std::pair<std::string, std::string> split_extension(const std::string& path);

}  // namespace ferrite
