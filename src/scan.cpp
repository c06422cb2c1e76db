#include "scan.hpp"

#include <algorithm>
#include <utility>

namespace ferrite {

namespace {

// Marks uncertain each accepted record of `map` that a record of `other`, decoded from the
// same samples, overlaps with other bytes while accepting it as well.
void mark_disputed(std::vector<MapEntry>& map, const Decode& decode, const Decode& other) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map[i].status != RecordStatus::accepted) continue;
    const Record& mine = decode.records[i];
    while (j < other.records.size() && other.records[j].end <= mine.start) ++j;
    for (std::size_t k = j; k < other.records.size() && other.records[k].start < mine.end; ++k) {
      const Record& theirs = other.records[k];
      const auto bytes = [](const Decode& d, const Record& r) {
        return std::span(d.image).subspan(r.offset, r.length);
      };
      if (theirs.is_accepted() && !std::ranges::equal(bytes(decode, mine), bytes(other, theirs))) {
        map[i].status = RecordStatus::uncertain;
      }
    }
  }
}

std::vector<MapEntry> map_of(const Signal& signal, const Decode& decode) {
  std::vector<MapEntry> map;
  for (const Record& r : decode.records) {
    map.push_back(MapEntry{signal.seconds(static_cast<double>(r.start)),
                           signal.seconds(static_cast<double>(r.end)), r.length,
                           r.is_accepted() ? RecordStatus::accepted : RecordStatus::rejected});
  }
  return map;
}

}  // namespace

Scan scan(Recording&& recording, const Progress& progress) {
  Scan result;
  const std::size_t count = recording.channels.size();
  for (std::size_t c = 0; c < count; ++c) {
    Signal& signal = result.signals.emplace_back();
    signal.channel = c;
    signal.samples = std::move(recording.channels[c]);
  }
  recording.channels.clear();

  // Each signal's sweep is a share of the whole progress.
  for (std::size_t i = 0; i < result.signals.size(); ++i) {
    Signal& signal = result.signals[i];
    signal.sweep = sweep(signal.samples, [&](std::size_t done, std::size_t total) {
      progress(i * total + done, result.signals.size() * total);
    });
    signal.choice = choose(signal.sweep);
  }

  std::vector<std::optional<Choice>> choices;
  for (const Signal& s : result.signals) choices.push_back(s.choice);
  result.chosen = choose_signal(choices);
  if (!result.chosen) return result;

  Signal& chosen = result.signals[*result.chosen];
  result.decode = decode_records(chosen.samples, chosen.choice->border, chosen.choice->polarity);
  if (const auto other = rival(chosen.sweep, *chosen.choice)) {
    // Both polarities find the same records: the one whose records begin where the signal
    // leaves the silence is the tape's; where that does not tell them apart either, the
    // records they read differently are in doubt.
    Decode theirs = decode_records(chosen.samples, other->border, other->polarity);
    const auto mine_step = lead_in_step(chosen.samples, result.decode);
    const auto their_step = lead_in_step(chosen.samples, theirs);
    const bool told =
        mine_step && their_step && (2 * *mine_step < *their_step || 2 * *their_step < *mine_step);
    if (told && *their_step < *mine_step) {
      chosen.choice = other;
      std::swap(result.decode, theirs);
    } else if (!told) {
      result.rival = other;
    }
    result.map = map_of(chosen, result.decode);
    if (result.rival) mark_disputed(result.map, result.decode, theirs);
  } else {
    result.map = map_of(chosen, result.decode);
  }
  result.merged = merged_in_report(result.decode);
  return result;
}

}  // namespace ferrite
