/*
 * Turns a finished scan into what a person reads on the terminal: the table of settings tried, the
 * chosen setting, the records with their doubts, commands to repeat the decode, and the verdict.
 * print_scan drives the other printers in that order from one Scan and one ReportContext, and
 * stops early when no setting was chosen. The helpers that read the chosen signal's choice rely on
 * that early stop. Records and channels are counted from 0 inside and from 1 in print. The path
 * helpers at the end shape the names that the commands suggest.
 */
#include "scan/show/report.hpp"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <vector>

#include "scan/input/first_look.hpp"
#include "scan/show/paragraph.hpp"
#include "scan/show/verdict_line.hpp"

namespace ferrite {

namespace {

// Equal ends collapse to one number: 7 and 7 give "7", 3 and 7 give "3-7".
std::string range(std::uint64_t low, std::uint64_t high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// Neighbouring borders shown as one row, and the spread of each count over them.
struct Row {
  // Both ends are inclusive. A new row starts with low and high equal to the counts of its one
  // border.
  int from, to;
  Counts low, high;

  // Each count widens on its own, so low and high need not match the counts of a single border:
  // adding 5 bytes with 2 gaps to a row of 9 bytes with 1 gap gives 5-9 and 1-2.
  void add(const Counts& c) {
    const auto widen = [](std::uint64_t& lo, std::uint64_t& hi, std::uint64_t v) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    };
    widen(low.report.bytes, high.report.bytes, c.report.bytes);
    widen(low.report.gaps, high.report.gaps, c.report.gaps);
    widen(low.report.accepted, high.report.accepted, c.report.accepted);
    widen(low.report.rejected, high.report.rejected, c.report.rejected);
    widen(low.records.accepted, high.records.accepted, c.records.accepted);
    widen(low.records.rejected, high.records.rejected, c.records.rejected);
  }
};

// Every border, or: each stretch of neighbouring borders whose records do as well as the best
// of this polarity and that count alike, and between them the other borders taken together. A
// polarity that accepts no record at any border is one row: its borders differ only in noise.
std::vector<Row> rows_of(const Sweep& sweep, Polarity polarity, bool full) {
  // The search starts from a real border's tally rather than an empty one, so best is always a
  // tally that some border reached.
  Tally best = sweep.at(polarity, first_border).records;
  for (int b = first_border; b <= last_border; ++b) {
    if (better(sweep.at(polarity, b).records, best)) best = sweep.at(polarity, b).records;
  }
  // Only the records are compared here, not ferrite's own report. When nothing is accepted no
  // border is top, so without full they all fall into one row.
  const auto top = [&](const Counts& c) { return best.accepted > 0 && c.records == best; };
  std::vector<Row> rows;
  for (int b = first_border; b <= last_border; ++b) {
    const Counts& c = sweep.at(polarity, b);
    if (!full && !rows.empty()) {
      Row& last = rows.back();
      const Counts& before = sweep.at(polarity, last.to);
      // A top border joins the row only when all its counts equal those of the border before it;
      // another border joins whenever the one before was not top either. With 8 accepted as the
      // best, neighbours accepting 3, 8, 8, 8 and 5 give three rows, provided the 8s are alike in
      // every count.
      if (top(c) ? c == before : !top(before)) {
        last.to = b;
        last.add(c);
        continue;
      }
    }
    rows.push_back(Row{b, b, c, c});
  }
  return rows;
}

bool accepts_any(const Sweep& sweep) {
  for (const auto& by_border : sweep.counts) {
    // Goes through the counts of both polarities, but only from first_border to last_border; other
    // slots of the array are not looked at.
    for (int b = first_border; b <= last_border; ++b) {
      if (by_border[static_cast<std::size_t>(b)].records.accepted > 0) return true;
    }
  }
  return false;
}

// The cells of one row of the table, as printed.
using Cells = std::vector<std::string>;

// The order of the cells has to match the heading row in print_table, which also aligns the first
// three as words and the rest as numbers.
Cells cells_of(std::size_t channel, const char* samples, const char* polarity, const Row& row) {
  const std::string borders = row.from == row.to
                                  ? std::to_string(row.from)
                                  : std::to_string(row.from) + "-" + std::to_string(row.to);
  return {std::to_string(channel + 1),
          samples,
          polarity,
          borders,
          range(row.low.report.bytes, row.high.report.bytes),
          range(row.low.report.gaps, row.high.report.gaps),
          range(row.low.report.accepted, row.high.report.accepted),
          range(row.low.report.rejected, row.high.report.rejected),
          range(row.low.records.accepted, row.high.records.accepted),
          range(row.low.records.rejected, row.high.records.rejected)};
}

}  // namespace

// Works in two passes: all rows are collected as text first, because the column widths are known
// only once the last cell is made, and then they are printed. Unless full is set, neighbouring
// borders are merged and a silent channel shrinks to one row.
void print_table(std::FILE* out, const Scan& scan, bool full) {
  std::vector<Cells> rows{
      {"ch", "samples", "polarity", "border", "bytes", "gaps", "acc", "rej", "acc", "rej"}};
  // The signals of one channel must stand next to each other, since a group ends at the first
  // signal of another channel.
  for (std::size_t at = 0; at < scan.signals.size();) {
    // A channel that accepts no record in either preparation or polarity is one row: noise, or
    // a channel left empty.
    const std::size_t channel = scan.signals[at].channel;
    // A channel left out gets no row in the table; it is named in a sentence below it.
    if (std::ranges::count(scan.left_out, channel) > 0) {
      ++at;
      continue;
    }
    std::size_t end = at;
    bool any = false;
    while (end < scan.signals.size() && scan.signals[end].channel == channel) {
      any = any || accepts_any(scan.signals[end].sweep);
      ++end;
    }
    if (!full && !any) {
      // The row starts from one real cell so that the low counts are not stuck at zero. The loops
      // below add that cell once more, which changes nothing.
      Row all{first_border, last_border, scan.signals[at].sweep.at(as_recorded, first_border),
              scan.signals[at].sweep.at(as_recorded, first_border)};
      for (std::size_t i = at; i < end; ++i) {
        for (const Polarity polarity : {as_recorded, inverted}) {
          for (int b = first_border; b <= last_border; ++b)
            all.add(scan.signals[i].sweep.at(polarity, b));
        }
      }
      rows.push_back(cells_of(channel, "both", "both", all));
      at = end;
      continue;
    }
    for (; at < end; ++at) {
      const Signal& signal = scan.signals[at];
      for (const Polarity polarity : {as_recorded, inverted}) {
        for (const Row& row : rows_of(signal.sweep, polarity, full)) {
          rows.push_back(
              cells_of(channel, signal.preparation == Preparation::restored ? "restored" : "plain",
                       polarity == inverted ? "inverted" : "recorded", row));
        }
      }
    }
  }
  // Each column as wide as its widest cell: the counts of a long tape are long numbers.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const Cells& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  // Two spaces between the columns, one where the counts of a long or noisy tape need the room.
  std::size_t total = 0;
  for (const std::size_t w : widths) total += w + 2;
  // The sum counts two spaces after the last column as well, hence the - 2. Ten columns with 62
  // characters of cells total 82, so the line is exactly 80 wide and keeps two spaces; with 63 the
  // gap drops to one.
  const std::size_t gap = total - 2 > screen_columns ? 1 : 2;
  // The width of some columns with the gap after each, which puts the two group titles right above
  // columns 4 and 8.
  const auto span = [&](std::size_t from, std::size_t to) {
    std::size_t w = 0;
    for (std::size_t i = from; i < to; ++i) w += widths[i] + gap;
    return w;
  };
  std::fprintf(out, "%*s%-*s%s\n", static_cast<int>(span(0, 4)), "", static_cast<int>(span(4, 8)),
               "ferrite reports", "records found");
  for (const Cells& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The words left-aligned, the numbers right-aligned.
      const std::string pad(widths[i] - row[i].size(), ' ');
      line += i < 3 ? row[i] + pad : pad + row[i];
      if (i + 1 < row.size()) line.append(gap, ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  std::fprintf(out, "acc, rej: accepted, rejected\n");
  for (const std::size_t channel : scan.left_out) {
    std::string line = input::left_out_text(channel);
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    print_wrapped(out, line + ".");
  }
  if (full) return;
  // Each decode of a border as recorded decodes it inverted too.
  std::size_t decoded = 0;
  for (const Signal& signal : scan.signals) {
    // The flags in decoded stand for borders, so each one set counts for two settings, one per
    // polarity.
    decoded += 2 * static_cast<std::size_t>(std::ranges::count(signal.sweep.decoded, true));
  }
  // Takes off two signals for each channel left out, as a channel has a plain and a restored one.
  // With 4 signals and one channel left out, 2 are swept, which makes 4 settings for every border.
  const std::size_t swept = scan.signals.size() - 2 * scan.left_out.size();
  const std::size_t settings = 2 * swept * (last_border - first_border + 1);
  if (decoded < settings) {
    print_wrapped(out, "Decoded one by one: " + std::to_string(decoded) + " of these " +
                           std::to_string(settings) +
                           " settings; every other gives the same cells as one of them.");
  }
}

namespace {

std::string duration(std::uint64_t frames, double rate) {
  return clock_time(static_cast<double>(frames) / rate);
}

// Names only the first and last of a longer group, so the indices must be consecutive and in
// order: 1, 2, 3 and 4 give "2 to 5". The group must not be empty.
std::string record_list(const std::vector<std::size_t>& group) {
  if (group.size() == 2) {
    return std::to_string(group[0] + 1) + " and " + std::to_string(group[1] + 1);
  }
  return std::to_string(group.front() + 1) + " to " + std::to_string(group.back() + 1);
}

// "record 3", "records 1 and 4", "records 2, 5 and 7", counting from 1.
std::string numbered(const std::vector<std::size_t>& which) {
  std::string list;
  for (std::size_t i = 0; i < which.size(); ++i) {
    if (i > 0) list += i + 1 == which.size() ? " and " : ", ";
    list += std::to_string(which[i] + 1);
  }
  return (which.size() > 1 ? "records " : "record ") + list;
}

std::string speed_text(double speed, bool corrected) {
  const double percent = 100 * (speed - 1);
  // Below 0.05 the figure would print as 0.0 %, so it counts as nominal. A speed of 1.012 prints
  // as 1.2 % fast, 0.97 as 3.0 % slow.
  if (std::abs(percent) < 0.05) return "tape at its nominal speed";
  char text[64];
  std::snprintf(text, sizeof text, "tape speed %.1f %% %s%s", std::abs(percent),
                percent > 0 ? "fast" : "slow", corrected ? ", corrected" : "");
  return text;
}

// For --verbose: how the records were read, beyond the setting.
void print_evidence(std::FILE* out, const Scan& scan) {
  // Needs a signal that holds a choice; print_scan calls this only after it has found scan.chosen
  // set.
  const Choice& choice = *scan.signal().choice;
  print_wrapped(out, choice.from == choice.to
                         ? "No other border finds the same records."
                         : "Border " + std::to_string(choice.border) +
                               " is the middle of borders " + std::to_string(choice.from) + " to " +
                               std::to_string(choice.to) + ", which find the same records.");
  if (!scan.merged.empty()) {
    std::string runs;
    for (const auto& group : scan.merged) runs += (runs.empty() ? "" : ", ") + record_list(group);
    const std::string which = scan.merged.size() > 1
                                  ? "each of these runs of records as one (" + runs + ")"
                                  : "records " + runs + " as one";
    print_wrapped(out, "ferrite's gap lines will show " + which +
                           ": a record that ends in a byte of 0x80 or more leaves ferrite no gap "
                           "to see after it. The tape image holds them apart, as the map shows.");
  }
  if (!scan.read_elsewhere.empty()) {
    std::string taken;
    for (std::size_t k = 0; k < scan.read_elsewhere.size(); ++k) {
      // The entry is an index into the evidence, which is why the printed number adds 1.
      const std::size_t i = scan.read_elsewhere[k];
      const RecordEvidence& e = scan.evidence[i];
      taken += (k == 0                                ? ""
                : k + 1 == scan.read_elsewhere.size() ? " and "
                                                      : ", ") +
               ("record " + std::to_string(i + 1) + " from ") +
               (e.preparation == Preparation::restored
                    ? std::string("the restored samples")
                    : "border " + std::to_string(e.border) + " of the samples as they are");
    }
    print_wrapped(out, "The image takes " + taken + ", where " +
                           (scan.read_elsewhere.size() > 1 ? "each is" : "it is") +
                           " read best; ferrite on the prepared samples gives other bytes there.");
  }
  if (!scan.disputed_by_polarity.empty()) {
    std::string which = numbered(scan.disputed_by_polarity);
    // The list opens with "record" or "records" in lower case, and here it starts a sentence.
    which[0] = 'R';
    print_wrapped(out, which + ": the signal " +
                           (scan.rival->polarity == inverted ? "inverted" : "as recorded") +
                           ", at border " + std::to_string(scan.rival->border) +
                           ", gives as many records, as long, with other bytes there, and nothing "
                           "in this recording tells which polarity is the tape's; the image holds "
                           "the signal " +
                           (choice.polarity == inverted ? "inverted" : "as recorded") + ".");
  }
}

// A row under a record's own, indented past its number.
constexpr std::size_t doubt_indent = 8;

}  // namespace

std::string records_of(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

// The channel is named only when there are more than two signals, that is more than one channel.
// The speed is called corrected only for the restored samples, since the samples as they are keep
// the tape's own speed. The chosen signal must hold a choice.
std::string setting_text(const Scan& scan) {
  const Signal& signal = scan.signal();
  const bool restored = signal.preparation == Preparation::restored;
  return std::string("on the signal ") +
         (signal.choice->polarity == inverted ? "inverted" : "as recorded") +
         (scan.signals.size() > 2 ? ", channel " + std::to_string(signal.channel + 1) : "") +
         (restored ? ", the restored samples (" : ", the samples as they are (") +
         speed_text(scan.speed(), restored && signal.restored.corrected) + ")";
}

std::string what_was_read(const ReportContext& context) {
  if (context.audio) return context.format + ", " + duration(context.frames, context.rate);
  return "raw 8-bit samples at 44100 Hz, " + duration(context.frames, context.rate);
}

// The cases are tried from the most specific to the most general, and the first that explains the
// record wins. Only an uncertain record can collect several lines; accepted, verified and other
// remaining statuses give none. The argument seconds is the length of the whole recording.
std::vector<std::string> doubts_of(const Scan& scan, std::size_t record, double seconds) {
  const MapEntry& entry = scan.map[record];
  if (entry.status == RecordStatus::echo) {
    return {
        "repeats the record after it at a fraction of its level: print-through, left out "
        "of the image"};
  }
  // A record that runs to within a byte's time of the end was cut there.
  constexpr double byte_seconds = 10.0 / cells_per_second;
  // This test has to come before the general one for rejected records, which would otherwise blame
  // lost data or noise for a record that was simply cut off.
  if (entry.status == RecordStatus::rejected && entry.end + byte_seconds >= seconds) {
    return {"the recording ends inside it, after " + std::to_string(entry.bytes) + " bytes"};
  }
  if (entry.status == RecordStatus::rejected) {
    return {std::to_string(entry.bytes) +
            " bytes, a length no record of a tape has: part of it is lost, or noise added"};
  }
  if (entry.status != RecordStatus::uncertain) return {};
  std::vector<std::string> lines;
  if (std::ranges::find(scan.disputed_by_polarity, record) != scan.disputed_by_polarity.end()) {
    lines.push_back("read with the signal the other way up, it gives other bytes just as well");
  }
  if (!entry.doubts.empty()) {
    // The bytes in doubt, stretch by stretch, where they lie in the image and in the recording:
    // a few of them, the map holds them all.
    constexpr std::size_t named_stretches = 3;
    // Sums the bytes of the records before this one to find where it starts in the image. Echoes
    // are skipped because the image does not hold them: after a record of 1280 bytes and an echo
    // of 1280, the next starts at 1280, not 2560.
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < record; ++i) {
      if (scan.map[i].status != RecordStatus::echo) first += scan.map[i].bytes;
    }
    std::uint64_t bytes = 0;
    for (const Doubt& d : entry.doubts) bytes += d.count;
    lines.push_back(std::to_string(bytes) + " of its " + std::to_string(entry.bytes) +
                    " bytes not read firmly:");
    // The two leading spaces are a signal to print_records, which turns them into a deeper indent.
    for (std::size_t k = 0; k < entry.doubts.size() && k < named_stretches; ++k) {
      lines.push_back("  " + doubt_text(entry.doubts[k], first));
    }
    if (entry.doubts.size() > named_stretches) {
      lines.push_back("  and " + std::to_string(entry.doubts.size() - named_stretches) +
                      " more stretches (--map lists them all)");
    }
  }
  // The reasons below are fallbacks, given only when neither the polarity nor a stretch of bytes
  // explains the doubt.
  if (!lines.empty()) return lines;
  const Judgement& judgement = scan.evidence[record].judgement;
  if (!judgement.rivals.empty()) {
    // Adds 1 for the reading that was kept: two rivals make three readings.
    return {std::to_string(judgement.rivals.size() + 1) +
            " readings of it fit about as well, each with other bytes"};
  }
  return {
      "no setting reads it firmly: somewhere in it the signal lies on the edge "
      "between two readings"};
}

// The doubts run parallel to the map, so there must be one list for every record, empty where
// there is nothing to say.
void print_records(std::FILE* out, const std::vector<MapEntry>& map,
                   const std::vector<std::vector<std::string>>& doubts) {
  std::fprintf(out, "record       start         end     bytes  status\n");
  for (std::size_t i = 0; i < map.size(); ++i) {
    const MapEntry& e = map[i];
    std::fprintf(out, "%6zu  %10s  %10s  %8" PRIu64 "  %s\n", i + 1, clock_time(e.start).c_str(),
                 clock_time(e.end).c_str(), e.bytes, status_name(e.status));
    for (const std::string& doubt : doubts[i]) {
      // A line that begins with spaces goes under the one before.
      print_wrapped(out, doubt, doubt_indent + doubt.find_first_not_of(' '), true);
    }
  }
}

void print_scan(std::FILE* out, const Scan& scan, const ReportContext& context) {
  print_wrapped(out, context.path + ": " + what_was_read(context), 2);
  if (context.verbose) {
    if (context.audio) std::fprintf(out, "Each channel brought to 44100 Hz, 8-bit.\n");
    std::fprintf(out, "\n");
    print_table(out, scan, context.table);
  }
  // Everything after this block reads the chosen signal, so the return must stay ahead of it. The
  // table above needs no choice and is printed either way.
  if (!scan.chosen) {
    std::fprintf(out, "\n");
    print_wrapped(
        out, std::string("No border finds a single record, as recorded or inverted: this "
                         "does not look like a P2000 tape") +
                 (context.audio ? "" : " recorded as raw unsigned 8-bit mono samples at 44100 Hz") +
                 ". No image written.");
    return;
  }
  if (context.verbose) std::fprintf(out, "\n");
  print_wrapped(out, "Best setting: border " + std::to_string(scan.signal().choice->border) + ", " +
                         setting_text(scan) + ".");
  if (context.verbose) print_evidence(out, scan);
  std::fprintf(out, "\n");
  std::vector<std::vector<std::string>> doubts;
  // The length of the recording lets doubts_of tell a record cut off by the end from one that is
  // damaged.
  const double seconds = static_cast<double>(context.frames) / context.rate;
  for (std::size_t i = 0; i < scan.map.size(); ++i) doubts.push_back(doubts_of(scan, i, seconds));
  print_records(out, scan.map, doubts);
  std::fprintf(out, "\n");
  if (context.verbose) {
    print_commands(out, scan, context);
    std::fprintf(out, "\n");
  }
  // The values are given by position and must follow the order of the fields in VerdictLine. The
  // statuses are added from the map just below.
  VerdictLine verdict{
      {}, false,          context.path, context.image, context.svg, scan.decode.image.size(),
      {}, context.written};
  for (const MapEntry& e : scan.map) verdict.statuses.push_back(e.status);
  print_verdict_line(out, verdict);
}

// Prints the commands that repeat the decode by hand: one that makes a prepared input where the
// file can't be used as it stands, then ferrite itself with the chosen border. A raw recording
// read as it is and not inverted needs only the second.
void print_commands(std::FILE* out, const Scan& scan, const ReportContext& context) {
  const Choice& choice = *scan.signal().choice;
  const bool restored = scan.signal().preparation == Preparation::restored;
  // The files the commands write go in the current directory, named after the recording: the
  // recording's own may be one the user cannot or should not write. None of them is a file that
  // is there already.
  const auto [stem, extension] = split_extension(base_name(context.path));
  std::string input = context.path;
  // Samples already written with a name of their own are used directly, so no command to make them
  // is printed.
  if (!context.pcm.empty()) {
    input = context.pcm;
  } else if (context.audio || restored) {
    // The suffix keeps the new name apart from the recording's: tape.wav gives tape.pcm, a raw
    // tape.pcm gives tape-restored.pcm, and audio that is itself named tape.pcm gives
    // tape-prepared.pcm.
    input = unused_name(restored && !context.audio ? stem + "-restored.pcm"
                        : extension == ".pcm"      ? stem + "-prepared.pcm"
                                                   : stem + ".pcm");
    print_command(
        out, "ferrite-scan " + ferrite::quoted(context.path) + " --pcm " + ferrite::quoted(input));
  } else if (choice.polarity == inverted) {
    input = unused_name(stem + "-inverted" + (extension.empty() ? ".pcm" : extension));
    // Raw samples have no header, so sox must be told the format, and it is told twice, for the
    // input and for the output.
    const std::string raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
    print_wrapped(out,
                  "The inverted signal decodes better; invert the recording first (each sample s "
                  "becomes 255 - s):");
    // In sox a sample s stands for (s - 128) / 128. Negating it and shifting by -1/128, which is
    // -0.0078125, gives (127 - s) / 128, stored as 255 - s: 200 becomes 55. Without the shift it
    // would be 256 - s, one too high. The option -D turns dither off, which could alter samples.
    print_command(out, "sox -D " + raw + " " + ferrite::quoted(context.path) + " " + raw + " " +
                           ferrite::quoted(input) + " vol -1 dcshift -0.0078125");
  }
  // An image name the user gave is repeated as it is, even if the file exists; only an invented
  // name is moved out of the way.
  const std::string image =
      context.image.empty() ? unused_name(image_name(context.path)) : context.image;
  print_command(out, "ferrite " + ferrite::quoted(input) + " " + ferrite::quoted(image) + " " +
                         std::to_string(choice.border));
}

// A path without a slash comes back whole, and one that ends in a slash gives an empty name.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the directory, so the image lands in the current one. tape.wav gives tape.cas, but
// tape.cas gives tape-image.cas, so that the recording's own name is not suggested for the output.
std::string image_name(const std::string& recording) {
  const std::string name = base_name(recording);
  const auto [stem, extension] = split_extension(name);
  return stem + (stem + ".cas" == name ? "-image.cas" : ".cas");
}

std::string unused_name(const std::string& path) {
  // A name that can't be looked at is suggested all the same: the command then says why.
  std::error_code error;
  // With an error code passed in, exists returns false on failure instead of throwing, and the
  // path is then returned unchanged.
  if (!std::filesystem::exists(path, error)) return path;
  const auto [stem, extension] = split_extension(path);
  // Counting starts at 2, as the plain name is the first: tape.cas, then tape-2.cas, then
  // tape-3.cas. Nothing is created, so the name is free only as of this look.
  for (int n = 2;; ++n) {
    const std::string other = stem + "-" + std::to_string(n) + extension;
    if (!std::filesystem::exists(other, error)) return other;
  }
}

std::string quoted(const std::string& path) {
  // An empty path is not plain: unquoted, it would vanish from the command and shift the arguments
  // after it.
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./+-,:@%") == std::string::npos;
  if (plain) return path;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the name closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The stem keeps the directory and the extension keeps its dot, so the two joined give the path
// back. "a.b/tape.wav" splits into "a.b/tape" and ".wav", while "a.b/tape" and ".tape" have no
// extension.
std::pair<std::string, std::string> split_extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file rather than starting an extension.
  if (dot == std::string::npos || dot == (slash == std::string::npos ? 0 : slash + 1) ||
      (slash != std::string::npos && dot < slash)) {
    return {path, ""};
  }
  return {path.substr(0, dot), path.substr(dot)};
}

}  // namespace ferrite
