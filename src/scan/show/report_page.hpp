// The page of a scan that a person opens in a browser: one self-contained HTML file holding the
// JSON document of the scan, with what only the page needs beside it (the statuses' names and
// colours, the level along the tape, each record's bytes, and the samples around each doubtful
// byte), and the page's own script and style, which draw it all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/show/json.hpp"
#include "scan/show/svg.hpp"

namespace ferrite {

// Past this many doubtful bytes the page holds the waveforms of the first ones of each record
// and says how many more there are, so that it stays light.
inline constexpr std::size_t most_waveforms = 1000;

// Cells of the tape shown either side of a doubtful byte's own.
inline constexpr double waveform_margin_cells = 3;

// The samples around one doubtful byte, of one signal.
struct Snippet {
  // "plain" or "restored".
  std::string preparation;
  // The sample (at 44100 Hz) of the recording's time where the snippet starts, and where the
  // byte lies in it.
  std::uint64_t first = 0;
  double byte_from = 0, byte_to = 0;
  // The border the signal is read at; -1 where none was chosen for it.
  int border = -1;
  double cell = 0;
  std::vector<std::uint8_t> samples;
};

// The snippets of the byte that begins at `seconds` into the recording, of the scan's chosen
// channel, as it is and, when kept, restored. Empty when the scan chose no signal.
std::vector<Snippet> snippets_at(const Scan& scan, double seconds);

// The seconds into the recording where the doubtful byte `k` of a stretch begins.
double byte_seconds_of(const Scan& scan, const Doubt& doubt, std::uint64_t k);

Json snippet_json(const Snippet& snippet);

// The strips of records along the tape, as the pictures draw them.
Json strip_json(const Strip& strip);

// Each status's name and colour, from the one place both come from.
Json statuses_json();

// The level along the tape as a hex string, two bytes (low, high) per block.
Json envelope_json(const Envelope& envelope);

std::string hex_of(std::span<const std::uint8_t> bytes);

// Which doubtful bytes get a waveform: for each record (by its doubt stretches), the first
// ones, taken in turns across the records until `most_waveforms` are chosen. Returns, per
// record, how many of its doubtful bytes are shown.
std::vector<std::uint64_t> waveform_shares(const std::vector<std::vector<Doubt>>& doubts);

// The waveform around one doubtful byte of a record of the scan's map.
struct Waveform {
  // The record of the map, from 0, and the byte in it.
  std::size_t record = 0;
  std::uint64_t byte = 0;
  double seconds = 0;
  std::vector<Snippet> strips;
};

// The waveforms of the doubtful bytes of the scan that `waveform_shares` chooses, record by
// record, in order, and how many doubtful bytes are left without one.
struct Waveforms {
  std::vector<Waveform> shown;
  std::uint64_t left = 0;
};
Waveforms waveforms_of(const Scan& scan);

// A waveform's strips, each with the take it is of (from 1; null for one recording).
Json waveform_json(const Waveform& waveform, std::size_t take);

// The page's data for the scan of the recording at `path`, `seconds` long.
Json scan_page_json(const std::string& path, const Scan& scan, double seconds);

// The whole page: the document in a script element of JSON, `page` (the data only the page
// needs) beside it, the style and the script.
void write_report_page(std::FILE* out, const std::string& title, const Json& document,
                       const Json& page);

}  // namespace ferrite
