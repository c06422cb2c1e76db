#include "scan/show/report.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <vector>

#include "scan/show/verdict_line.hpp"

namespace ferrite {

namespace {

std::string range(std::uint64_t low, std::uint64_t high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// Neighbouring borders shown as one row, and the spread of each count over them.
struct Row {
  int from, to;
  Counts low, high;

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
  Tally best = sweep.at(polarity, first_border).records;
  for (int b = first_border; b <= last_border; ++b) {
    if (better(sweep.at(polarity, b).records, best)) best = sweep.at(polarity, b).records;
  }
  const auto top = [&](const Counts& c) { return best.accepted > 0 && c.records == best; };
  std::vector<Row> rows;
  for (int b = first_border; b <= last_border; ++b) {
    const Counts& c = sweep.at(polarity, b);
    if (!full && !rows.empty()) {
      Row& last = rows.back();
      const Counts& before = sweep.at(polarity, last.to);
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
    for (int b = first_border; b <= last_border; ++b) {
      if (by_border[static_cast<std::size_t>(b)].records.accepted > 0) return true;
    }
  }
  return false;
}

void print_row(std::FILE* out, std::size_t channel, const char* samples, const char* polarity,
               const Row& row) {
  const std::string borders = row.from == row.to
                                  ? std::to_string(row.from)
                                  : std::to_string(row.from) + "-" + std::to_string(row.to);
  std::fprintf(out, "%-7zu  %-8s  %-8s  %6s  %9s  %7s  %8s  %8s  %8s  %8s\n", channel + 1, samples,
               polarity, borders.c_str(),
               range(row.low.report.bytes, row.high.report.bytes).c_str(),
               range(row.low.report.gaps, row.high.report.gaps).c_str(),
               range(row.low.report.accepted, row.high.report.accepted).c_str(),
               range(row.low.report.rejected, row.high.report.rejected).c_str(),
               range(row.low.records.accepted, row.high.records.accepted).c_str(),
               range(row.low.records.rejected, row.high.records.rejected).c_str());
}

}  // namespace

void print_table(std::FILE* out, const Scan& scan, bool full) {
  std::fprintf(
      out,
      "                                             ferrite reports               records found\n"
      "channel  samples   polarity  border      bytes     gaps  accepted  rejected  accepted  "
      "rejected\n");
  for (std::size_t at = 0; at < scan.signals.size();) {
    // A channel that accepts no record in either preparation or polarity is one row: noise, or
    // a channel left empty.
    const std::size_t channel = scan.signals[at].channel;
    std::size_t end = at;
    bool any = false;
    while (end < scan.signals.size() && scan.signals[end].channel == channel) {
      any = any || accepts_any(scan.signals[end].sweep);
      ++end;
    }
    if (!full && !any) {
      Row all{first_border, last_border, scan.signals[at].sweep.at(as_recorded, first_border),
              scan.signals[at].sweep.at(as_recorded, first_border)};
      for (std::size_t i = at; i < end; ++i) {
        for (const Polarity polarity : {as_recorded, inverted}) {
          for (int b = first_border; b <= last_border; ++b)
            all.add(scan.signals[i].sweep.at(polarity, b));
        }
      }
      print_row(out, channel, "both", "both", all);
      at = end;
      continue;
    }
    for (; at < end; ++at) {
      const Signal& signal = scan.signals[at];
      for (const Polarity polarity : {as_recorded, inverted}) {
        for (const Row& row : rows_of(signal.sweep, polarity, full)) {
          print_row(out, channel,
                    signal.preparation == Preparation::restored ? "restored" : "plain",
                    polarity == inverted ? "inverted" : "recorded", row);
        }
      }
    }
  }
  if (full) return;
  // Each decode of a border as recorded decodes it inverted too.
  std::size_t decoded = 0;
  for (const Signal& signal : scan.signals) {
    decoded += 2 * static_cast<std::size_t>(std::ranges::count(signal.sweep.decoded, true));
  }
  const std::size_t settings = 2 * scan.signals.size() * (last_border - first_border + 1);
  if (decoded < settings) {
    std::fprintf(out,
                 "Decoded one by one: %zu of these %zu settings; every other gives the same "
                 "cells as one of them.\n",
                 decoded, settings);
  }
}

namespace {

std::string duration(std::uint64_t frames, double rate) {
  return clock_time(static_cast<double>(frames) / rate);
}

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
  if (std::abs(percent) < 0.05) return "tape at its nominal speed";
  char text[64];
  std::snprintf(text, sizeof text, "tape speed %.1f %% %s%s", std::abs(percent),
                percent > 0 ? "fast" : "slow", corrected ? ", corrected" : "");
  return text;
}

// For each uncertain record, where its doubt lies; for each echo, what it repeats; then what
// to do about the doubtful records.
void print_doubts(std::FILE* out, const Scan& scan) {
  // At most this many stretches of a record are named; the map holds them all.
  constexpr std::size_t named_stretches = 3;
  std::size_t doubtful = 0;
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < scan.map.size(); ++i) {
    const MapEntry& e = scan.map[i];
    if (e.status == RecordStatus::echo) {
      std::fprintf(out,
                   "Echo: record %zu, at %s, repeats the record after it at a fraction of its "
                   "level: print-through, left out of the image.\n",
                   i + 1, clock_time(e.start).c_str());
    }
    if (e.status == RecordStatus::uncertain && !e.doubts.empty()) {
      ++doubtful;
      std::uint64_t bytes = 0;
      for (const Doubt& d : e.doubts) bytes += d.count;
      std::string where;
      for (std::size_t k = 0; k < e.doubts.size() && k < named_stretches; ++k) {
        where += (k == 0 ? "" : "; ") + doubt_text(e.doubts[k], first);
      }
      if (e.doubts.size() > named_stretches) {
        where += "; and " + std::to_string(e.doubts.size() - named_stretches) + " more stretches";
      }
      std::fprintf(out,
                   "Uncertain: record %zu, %" PRIu64 " of its %" PRIu64 " bytes not backed: %s.\n",
                   i + 1, bytes, e.bytes, where.c_str());
    }
    first += e.bytes;
  }
  if (doubtful > 0) {
    std::fprintf(out, "Record the tape again and give ferrite-scan both takes to settle %s.\n",
                 doubtful > 1 ? "them" : "it");
  }
}

}  // namespace

std::string records_of(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

std::string setting_text(const Scan& scan) {
  const Signal& signal = scan.signal();
  const bool restored = signal.preparation == Preparation::restored;
  return std::string("on the signal ") +
         (signal.choice->polarity == inverted ? "inverted" : "as recorded") +
         (scan.signals.size() > 2 ? ", channel " + std::to_string(signal.channel + 1) : "") +
         (restored ? ", the restored samples (" : ", the samples as they are (") +
         speed_text(scan.speed(), restored && signal.restored.corrected) + ")";
}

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
  if (!scan.chosen) {
    std::fprintf(out,
                 "No border accepts a single record, as recorded or inverted: this does not look "
                 "like a P2000 tape%s.\n",
                 context.audio ? "" : " recorded as raw unsigned 8-bit mono samples at 44100 Hz");
    return;
  }
  const Choice& choice = *scan.signal().choice;
  std::fprintf(out,
               "Best border: %d, %s: %s accepted, %" PRIu64
               " rejected; borders %d to %d do as "
               "well.\n",
               choice.border, setting_text(scan).c_str(),
               records_of(choice.records.accepted).c_str(), choice.records.rejected, choice.from,
               choice.to);
  if (!scan.merged.empty()) {
    std::string runs;
    for (const auto& group : scan.merged) runs += (runs.empty() ? "" : ", ") + record_list(group);
    const std::string which = scan.merged.size() > 1
                                  ? "each of these runs of records as one (" + runs + ")"
                                  : "records " + runs + " as one";
    std::fprintf(out,
                 "ferrite's gap lines will show %s: a record that ends in a byte of 0x80 or more "
                 "leaves ferrite no gap to see after it. The tape image holds them apart, as the "
                 "map shows.\n",
                 which.c_str());
  }
  print_doubts(out, scan);
  if (!scan.read_elsewhere.empty()) {
    std::string taken;
    for (std::size_t k = 0; k < scan.read_elsewhere.size(); ++k) {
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
    std::fprintf(out,
                 "The image takes %s, where %s read best; ferrite on the prepared samples "
                 "gives other bytes there.\n",
                 taken.c_str(), scan.read_elsewhere.size() > 1 ? "each is" : "it is");
  }
  if (!scan.disputed_by_polarity.empty()) {
    std::fprintf(out,
                 "Of these, %s: the signal %s, at border %d, gives as many records, as long, "
                 "with other bytes there, and nothing in this recording tells which polarity is "
                 "the tape's; the image holds the signal %s.\n",
                 numbered(scan.disputed_by_polarity).c_str(),
                 scan.rival->polarity == inverted ? "inverted" : "as recorded", scan.rival->border,
                 choice.polarity == inverted ? "inverted" : "as recorded");
  }
  std::fprintf(out, "\n");
  print_map(out, scan.map);
  std::fprintf(out, "\n");
  print_commands(out, scan, context);
  VerdictLine verdict{
      {}, false, context.path, context.image, context.svg, scan.decode.image.size()};
  for (const MapEntry& e : scan.map) {
    if (e.status != RecordStatus::echo) verdict.statuses.push_back(e.status);
  }
  print_verdict_line(out, verdict);
}

void print_commands(std::FILE* out, const Scan& scan, const ReportContext& context) {
  const Choice& choice = *scan.signal().choice;
  const bool restored = scan.signal().preparation == Preparation::restored;
  // The files the commands write go in the current directory, named after the recording: the
  // recording's own may be one the user cannot or should not write.
  const auto [stem, extension] = split_extension(base_name(context.path));
  std::string input = context.path;
  if (!context.pcm.empty()) {
    input = context.pcm;
  } else if (context.audio || restored) {
    input = restored && !context.audio ? stem + "-restored.pcm"
            : extension == ".pcm"      ? stem + "-prepared.pcm"
                                       : stem + ".pcm";
    std::fprintf(out, "ferrite-scan %s --pcm %s\n", quoted(context.path).c_str(),
                 quoted(input).c_str());
  } else if (choice.polarity == inverted) {
    input = stem + "-inverted" + (extension.empty() ? ".pcm" : extension);
    constexpr const char* raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
    std::fprintf(out,
                 "The inverted signal decodes better; invert the recording first (each sample s "
                 "becomes 255 - s): sox -D %s %s %s %s vol -1 dcshift -0.0078125\n",
                 raw, quoted(context.path).c_str(), raw, quoted(input).c_str());
  }
  const std::string image = context.image.empty() ? image_name(context.path) : context.image;
  std::fprintf(out, "ferrite %s %s %d\n", quoted(input).c_str(), quoted(image).c_str(),
               choice.border);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string image_name(const std::string& recording) {
  const std::string name = base_name(recording);
  const auto [stem, extension] = split_extension(name);
  return stem + (stem + ".cas" == name ? "-image.cas" : ".cas");
}

std::string quoted(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./+-,:@%") == std::string::npos;
  if (plain) return path;
  std::string out = "'";
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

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
