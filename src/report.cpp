/*
 * Prints the outcome of a scan as text: the table of counts for each channel, polarity and border,
 * the chosen border with its caveats, the record map, and the commands to run next. For the table,
 * rows_of folds neighbouring borders into rows and range prints the spread of each count. Without
 * a chosen border the report ends after the table. Channels and records are counted from 0 in the
 * data and from 1 in the text.
 */
#include "report.hpp"

#include <algorithm>
#include <cinttypes>
#include <vector>

namespace ferrite {

namespace {

std::string range(std::uint64_t low, std::uint64_t high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// Neighbouring borders shown as one row, and the spread of each count over them.
struct Row {
  int from, to;
  Counts low, high;

  // Widens the spread only; the caller moves `to`. A row starts with low and high both equal to
  // its first border's counts, so the minimum and maximum need no special first case.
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

bool nothing_accepted(const Counts& c) {
  return c.report.accepted == 0 && c.records.accepted == 0;
}

// Goes through the borders in order and extends the last row while the counts stay equal, or while
// neither border accepts anything. Where nothing is accepted the other counts may still vary,
// which is why a row keeps a spread. With `full`, each border gets its own row.
std::vector<Row> rows_of(const Sweep& sweep, Polarity polarity, bool full) {
  std::vector<Row> rows;
  for (int b = first_border; b <= last_border; ++b) {
    const Counts& c = sweep.at(polarity, b);
    if (!full && !rows.empty()) {
      Row& last = rows.back();
      // The row's last border can stand for the whole row: a border that joins either has the same
      // counts or, like it, accepts nothing.
      const Counts& before = sweep.at(polarity, last.to);
      if (c == before || (nothing_accepted(c) && nothing_accepted(before))) {
        last.to = b;
        last.add(c);
        continue;
      }
    }
    rows.push_back(Row{b, b, c, c});
  }
  return rows;
}

}  // namespace

void print_table(std::FILE* out, const Scan& scan, bool full) {
  std::fprintf(out,
               "                                   ferrite reports               records found\n"
               "channel  polarity  border      bytes     gaps  accepted  rejected  accepted  "
               "rejected\n");
  for (const Signal& signal : scan.signals) {
    for (const Polarity polarity : {as_recorded, inverted}) {
      for (const Row& row : rows_of(signal.sweep, polarity, full)) {
        const std::string borders = row.from == row.to
                                        ? std::to_string(row.from)
                                        : std::to_string(row.from) + "-" + std::to_string(row.to);
        // The strings that range returns live until the whole fprintf call is done, so their
        // c_str() pointers stay valid while it prints.
        std::fprintf(out, "%-7zu  %-8s  %6s  %9s  %7s  %8s  %8s  %8s  %8s\n", signal.channel + 1,
                     polarity == inverted ? "inverted" : "recorded", borders.c_str(),
                     range(row.low.report.bytes, row.high.report.bytes).c_str(),
                     range(row.low.report.gaps, row.high.report.gaps).c_str(),
                     range(row.low.report.accepted, row.high.report.accepted).c_str(),
                     range(row.low.report.rejected, row.high.report.rejected).c_str(),
                     range(row.low.records.accepted, row.high.records.accepted).c_str(),
                     range(row.low.records.rejected, row.high.records.rejected).c_str());
      }
    }
  }
}

namespace {

std::string duration(std::uint64_t frames, double rate) {
  return clock_time(static_cast<double>(frames) / rate);
}

// Names a group by its first and last record, so it must not be empty and reads correctly only for
// consecutive records: {2, 3} gives "3 and 4", {2, 3, 4} gives "3 to 5".
std::string record_list(const std::vector<std::size_t>& group) {
  if (group.size() == 2) {
    return std::to_string(group[0] + 1) + " and " + std::to_string(group[1] + 1);
  }
  return std::to_string(group.front() + 1) + " to " + std::to_string(group.back() + 1);
}

}  // namespace

void print_scan(std::FILE* out, const Scan& scan, const ReportContext& context) {
  if (context.audio) {
    std::fprintf(out, "%s: %s, %s; each channel brought to 44100 Hz, 8-bit\n\n",
                 context.path.c_str(), context.format.c_str(),
                 duration(context.frames, context.rate).c_str());
  } else {
    std::fprintf(out, "%s: raw PCM, %" PRIu64 " samples, %s at 44100 Hz\n\n", context.path.c_str(),
                 context.frames, duration(context.frames, context.rate).c_str());
  }
  print_table(out, scan, context.table);
  std::fprintf(out, "\n");
  // signal() and its choice are used only past this point, since they need a chosen border.
  if (!scan.chosen) {
    std::fprintf(out,
                 "No border accepts a single record, as recorded or inverted: this does not look "
                 "like a P2000 tape%s.\n",
                 context.audio ? "" : " recorded as raw unsigned 8-bit mono samples at 44100 Hz");
    return;
  }
  const Signal& signal = scan.signal();
  const Choice& choice = *signal.choice;
  const std::string channel =
      scan.signals.size() > 1 ? " of channel " + std::to_string(signal.channel + 1) : "";
  std::fprintf(out,
               "Best border: %d, on the signal %s%s: %" PRIu64 " records accepted, %" PRIu64
               " rejected; borders %d to %d do as well.\n",
               choice.border, choice.polarity == inverted ? "inverted" : "as recorded",
               channel.c_str(), choice.records.accepted, choice.records.rejected, choice.from,
               choice.to);
  if (!scan.merged.empty()) {
    std::string groups;
    for (std::size_t i = 0; i < scan.merged.size(); ++i) {
      if (i > 0) groups += i + 1 == scan.merged.size() ? " and " : ", ";
      groups += record_list(scan.merged[i]);
    }
    std::fprintf(out,
                 "ferrite's own report runs records %s together: a record whose last byte has "
                 "bit 7 set shows no gap after it. The image is not affected.\n",
                 groups.c_str());
  }
  std::vector<std::size_t> uncertain;
  for (std::size_t i = 0; i < scan.map.size(); ++i) {
    if (scan.map[i].status == RecordStatus::uncertain) uncertain.push_back(i);
  }
  if (!uncertain.empty()) {
    std::string which;
    for (std::size_t i = 0; i < uncertain.size(); ++i) {
      // The last item is joined with "and", those before it with commas: indices 0, 3 and 5 give
      // "1, 4 and 6".
      if (i > 0) which += i + 1 == uncertain.size() ? " and " : ", ";
      which += std::to_string(uncertain[i] + 1);
    }
    // `rival` is dereferenced here, so a map with an uncertain entry must come with a rival.
    std::fprintf(out,
                 "Uncertain: record%s %s. The signal %s, at border %d, gives as many records, as "
                 "long, with other bytes there, and nothing in this recording tells which "
                 "polarity is the tape's; the image holds the signal %s.\n",
                 uncertain.size() > 1 ? "s" : "", which.c_str(),
                 scan.rival->polarity == inverted ? "inverted" : "as recorded", scan.rival->border,
                 choice.polarity == inverted ? "inverted" : "as recorded");
  }
  std::fprintf(out, "\n");
  print_map(out, scan.map);
  std::fprintf(out, "\n");
  if (!context.image.empty()) {
    std::fprintf(out, "Tape image written to %s: %zu bytes.\n", context.image.c_str(),
                 scan.decode.image.size());
  }

  // `input` becomes the file that the closing ferrite command reads: the PCM file if one is named,
  // else the name proposed for a converted or inverted copy, else the recording itself.
  std::string input = context.path;
  if (!context.pcm.empty()) {
    input = context.pcm;
  } else if (context.audio) {
    const auto [stem, extension] = split_extension(context.path);
    // An audio file that already ends in .pcm gets another name, or the proposed command would
    // write over its own input.
    input = extension == ".pcm" ? stem + "-prepared.pcm" : stem + ".pcm";
    std::fprintf(out, "ferrite-scan %s --pcm %s\n", quoted(context.path).c_str(),
                 quoted(input).c_str());
  } else if (choice.polarity == inverted) {
    const auto [stem, extension] = split_extension(context.path);
    input = stem + "-inverted" + (extension.empty() ? ".pcm" : extension);
    constexpr const char* raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
    // To sox a byte s is (s - 128) / 128. Negated and lowered by 1/128 it is (127 - s) / 128, the
    // byte 255 - s: 100 becomes 155. -D turns off dither, which would add noise to the samples.
    // The raw format is given twice, as neither file has a header to tell it.
    std::fprintf(out,
                 "The inverted signal decodes better; invert the recording first (each sample s "
                 "becomes 255 - s): sox -D %s %s %s %s vol -1 dcshift -0.0078125\n",
                 raw, quoted(context.path).c_str(), raw, quoted(input).c_str());
  }
  std::fprintf(out, "ferrite %s <tape image> %d\n", quoted(input).c_str(), choice.border);
}

// Makes a path one word for a POSIX shell. Within single quotes only the quote itself is special,
// so each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// An empty path becomes '', which keeps its place as an argument.
std::string quoted(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./+-,:@%") == std::string::npos;
  if (plain) return path;
  std::string out = "'";
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The dot stays with the extension, so the two parts joined give the path again: "a/tape.old.wav"
// splits into "a/tape.old" and ".wav". A dot in a directory name does not count, so "a.b/tape" has
// no extension.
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
