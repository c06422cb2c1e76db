// The page of a scan that a person opens in a browser: one self-contained HTML file holding the
// JSON document of the scan, with what only the page needs beside it (the statuses' names and
// colours, the level along the tape, each record's bytes, and the samples around each doubtful
// byte), and the page's own script and style, which draw it all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/show/json.hpp"
#include "scan/show/svg.hpp"
#include "scan/sweep/margin.hpp"

namespace ferrite {

// Past this many doubtful bytes the page holds the waveforms of the first ones of each record
// and says how many more there are, so that it stays light.
inline constexpr std::size_t most_waveforms = 1000;

// Cells of the tape shown either side of a doubtful byte's own.
inline constexpr double waveform_margin_cells = 3;
// At the start of each record: cells of its leader, and its first bytes, so that a person sees
// what a clean stretch of the tape looks like beside a doubtful one.
inline constexpr double leader_cells = 8;
inline constexpr std::uint64_t start_bytes = 2;

// The samples around one byte of a record (a doubtful one, or the first), of one signal.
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
  // The runs as the record read again at `border` has them: where each run that gives cells
  // begins, in the snippet's samples (the first at 0 where it began before), and the value of
  // its cells. Empty where the record was not read again there.
  struct Run {
    double start = 0;
    int level = 0;
  };
  std::vector<Run> runs;
  // The byte shaded as that reading gives it; -1 where it gives none.
  int value = -1;
  // Of a record of a take that holds a record of the tape only in pieces, which the merge
  // leaves out of its vote.
  bool piece = false;
};

// The record `record` of the scan's map read again on `signal` (a preparation of the chosen
// channel) at the border drawn over its strips, from the middle of the gap before it to the
// middle of the gap after; none where that signal has no border or reads no record there.
std::optional<RecordReading> reread(const Scan& scan, const Signal& signal, std::size_t record);

// The chosen channel's record `record` read again on its samples as they are and restored:
// either may be missing.
struct Rereads {
  std::optional<RecordReading> plain, restored;
};
Rereads rereads_of(const Scan& scan, std::size_t record);

// The snippets of byte `byte` of a record, which its stretch of doubt puts `seconds` into the
// recording, of the scan's chosen channel, as it is and, when kept, restored; each
// placed on the byte's start cell as its reading in `rereads` finds it, with its runs. Empty
// when the scan chose no signal.
std::vector<Snippet> snippets_at(const Scan& scan, const Rereads& rereads, std::uint64_t byte,
                                 double seconds);

// The snippets of the start of record `record`: its leader and first bytes.
std::vector<Snippet> start_snippets(const Scan& scan, const Rereads& rereads, std::size_t record);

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
  // What each reading of the record's length gives at the byte.
  std::vector<RecordEvidence::Other> others;
};

// The waveforms of the doubtful bytes of the scan that `waveform_shares` chooses, record by
// record, in order, and how many doubtful bytes are left without one; and the start of each
// record of the map.
struct Waveforms {
  std::vector<Waveform> shown;
  std::uint64_t left = 0;
  std::vector<Waveform> starts;
};
Waveforms waveforms_of(const Scan& scan);

// The samples of the records of a take whose length the format does not allow, such as the
// pieces of a record a dropout split, kept whole: which of their bytes the page shows is known
// only once the takes are merged, and a take's samples go as soon as it is scanned. Up to
// this many samples of a take are kept.
inline constexpr std::uint64_t most_piece_samples = 8'000'000;
struct KeptRecord {
  // Of the scan's map.
  std::size_t record = 0;
  // Of each preparation: the record and the cells around it, the record read again there, and
  // the number of the signal's samples.
  struct Kept {
    Snippet whole;
    std::optional<RecordReading> reading;
    double size = 0;
  };
  std::vector<Kept> kept;
};
std::vector<KeptRecord> kept_pieces(const Scan& scan);

// The snippets of a kept record around the byte that lies `seconds` into the recording, each
// marked as a piece.
std::vector<Snippet> piece_snippets(const Scan& scan, const KeptRecord& kept, double seconds);

// A waveform's strips, each with the take it is of (from 1; null for one recording).
Json waveform_json(const Waveform& waveform, std::size_t take);

// The page's data for the scan of the recording at `path`, `seconds` long.
Json scan_page_json(const std::string& path, const Scan& scan, double seconds);

// The whole page: the document in a script element of JSON, `page` (the data only the page
// needs) beside it, the style and the script.
void write_report_page(std::FILE* out, const std::string& title, const Json& document,
                       const Json& page);

}  // namespace ferrite
