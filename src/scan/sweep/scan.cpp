#include "scan/sweep/scan.hpp"

#include <algorithm>
#include <utility>

#include "scan/parallel.hpp"

namespace ferrite {

namespace {

// A record as the recording has it: its time and bytes, whichever signal it was decoded from.
struct Read {
  double start, end;
  bool accepted;
  std::span<const std::uint8_t> bytes;
};

std::vector<Read> reads_of(const Signal& signal, const Decode& decode) {
  std::vector<Read> reads;
  for (const Record& r : decode.records) {
    reads.push_back({signal.seconds(static_cast<double>(r.start)),
                     signal.seconds(static_cast<double>(r.end)), r.is_accepted(),
                     std::span(decode.image).subspan(r.offset, r.length)});
  }
  return reads;
}

// The accepted records of `mine` that a record of `theirs` overlaps in time, accepting it as
// well, with other bytes.
std::vector<std::size_t> disputed(const std::vector<Read>& mine, const std::vector<Read>& theirs) {
  std::vector<std::size_t> found;
  std::size_t j = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (!mine[i].accepted) continue;
    while (j < theirs.size() && theirs[j].end <= mine[i].start) ++j;
    for (std::size_t k = j; k < theirs.size() && theirs[k].start < mine[i].end; ++k) {
      if (theirs[k].accepted && !std::ranges::equal(mine[i].bytes, theirs[k].bytes)) {
        found.push_back(i);
        break;
      }
    }
  }
  return found;
}

// Both polarities find the same records: the one whose records begin where the signal leaves
// the silence is the tape's. Returns the other polarity's choice and decode where that does not
// tell them apart either.
std::optional<std::pair<Choice, Decode>> settle_polarity(Signal& signal, Decode& decode) {
  const auto other = rival(signal.sweep, *signal.choice);
  if (!other) return std::nullopt;
  Decode theirs = decode_records(signal.samples, other->border, other->polarity);
  const auto mine_step = lead_in_step(signal.samples, decode);
  const auto their_step = lead_in_step(signal.samples, theirs);
  const bool told =
      mine_step && their_step && (2 * *mine_step < *their_step || 2 * *their_step < *mine_step);
  if (!told) return std::pair{*other, std::move(theirs)};
  if (*their_step < *mine_step) {
    signal.choice = other;
    std::swap(decode, theirs);
  }
  return std::nullopt;
}

}  // namespace

double Scan::speed() const {
  for (const Signal& s : signals) {
    if (s.channel == signal().channel && s.preparation == Preparation::restored) {
      return s.restored.speed;
    }
  }
  return 1;
}

Scan scan(Recording&& recording, const Progress& progress, std::size_t cores) {
  Scan result;
  const std::size_t channels = recording.channels.size();
  for (std::size_t c = 0; c < channels; ++c) {
    result.signals.push_back(
        Signal{c, Preparation::plain, std::move(recording.channels[c]), {}, {}, {}});
    result.signals.push_back(Signal{c, Preparation::restored, {}, {}, {}, {}});
  }
  recording.channels.clear();

  // Restoring a channel takes one core for a fraction of what its sweep takes on all of them:
  // the channels are restored beside the sweeps of their samples as they are.
  std::vector<Restored> restorations(channels);
  Parallel restoring{channels, channels, [&](std::size_t, std::size_t c) {
                       restorations[c] = restore(result.signals[2 * c].samples);
                     }};
  // Each signal's sweep is a share of the whole progress.
  const std::size_t count = result.signals.size();
  const auto swept = [&](std::size_t i) {
    Signal& signal = result.signals[i];
    signal.sweep = sweep(
        signal.samples,
        [&](std::size_t done, std::size_t total) { progress(i * total + done, count * total); },
        cores);
    signal.choice = choose(signal.sweep);
  };
  for (std::size_t c = 0; c < channels; ++c) swept(2 * c);
  restoring.wait();
  for (std::size_t c = 0; c < channels; ++c) {
    Signal& restored = result.signals[2 * c + 1];
    restored.restored = std::move(restorations[c]);
    restored.samples = std::move(restored.restored.samples);
    swept(2 * c + 1);
  }

  // Each signal decoded at its choice, all at once: a decode takes one core.
  std::vector<Decode> decodes(count);
  std::vector<std::optional<std::pair<Choice, Decode>>> rivals(count);
  in_parallel(count, count, [&](std::size_t, std::size_t i) {
    Signal& s = result.signals[i];
    if (!s.choice) return;
    decodes[i] = decode_records(s.samples, s.choice->border, s.choice->polarity);
    rivals[i] = settle_polarity(s, decodes[i]);
  });

  // Of each channel's two preparations: the samples as they are where they decode to the same
  // bytes as the restored ones, for that is the simplest to reproduce; else the one whose
  // records do better, and the restored one where they do as well.
  std::vector<std::optional<Choice>> candidates(count);
  for (std::size_t i = 0; i < count; i += 2) {
    const Signal &plain = result.signals[i], &restored = result.signals[i + 1];
    std::size_t pick = plain.choice ? i : i + 1;
    if (plain.choice && restored.choice && decodes[i].image != decodes[i + 1].image &&
        !better(plain.choice->records, restored.choice->records)) {
      pick = i + 1;
    }
    candidates[pick] = result.signals[pick].choice;
  }
  result.chosen = choose_signal(candidates);
  if (!result.chosen) return result;

  const std::size_t at = *result.chosen;
  const Signal& chosen = result.signals[at];
  result.decode = std::move(decodes[at]);
  const std::vector<Read> reads = reads_of(chosen, result.decode);
  for (const Read& r : reads) {
    result.map.push_back(MapEntry{r.start, r.end, r.bytes.size(),
                                  r.accepted ? RecordStatus::accepted : RecordStatus::rejected});
  }
  const std::size_t sibling = at ^ 1;
  if (result.signals[sibling].choice) {
    result.disputed_by_preparation =
        disputed(reads, reads_of(result.signals[sibling], decodes[sibling]));
  }
  if (rivals[at]) {
    result.rival = rivals[at]->first;
    result.disputed_by_polarity = disputed(reads, reads_of(chosen, rivals[at]->second));
  }
  for (const auto* list : {&result.disputed_by_preparation, &result.disputed_by_polarity}) {
    for (const std::size_t i : *list) result.map[i].status = RecordStatus::uncertain;
  }
  result.merged = merged_in_report(result.decode);
  return result;
}

}  // namespace ferrite
