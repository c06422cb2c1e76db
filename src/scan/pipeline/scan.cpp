#include "scan/pipeline/scan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scan/input/first_look.hpp"
#include "scan/parallel.hpp"
#include "scan/sweep/echo.hpp"
#include "scan/sweep/signal_faults.hpp"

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

// The fixed cell table rounds a run of max_run_cells cells to another count once the tape runs
// this far off its speed; beyond it the samples as they are cannot read a record right.
constexpr double plain_speed_tolerance = 0.5 / max_run_cells;

bool plain_reads_right(const Signal& restored) {
  return std::abs(restored.restored.speed - 1) <= plain_speed_tolerance;
}

// Puts each record's bytes as its readings give them into the image in place of the chosen
// decode's own, where they stand, or where the decode's own are of a length no tape holds;
// gives the records whose bytes that changes. A doubtful record keeps the decode's own bytes,
// which ferrite gives, and an echo none.
std::vector<std::size_t> hold_best_readings(Decode& decode,
                                            const std::vector<RecordEvidence>& evidence,
                                            const std::vector<MapEntry>& map) {
  std::vector<std::uint8_t> image;
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < decode.records.size(); ++i) {
    Record& r = decode.records[i];
    const auto own = std::span(decode.image).subspan(r.offset, r.length);
    const bool best = map[i].status == RecordStatus::accepted ||
                      (map[i].status == RecordStatus::uncertain && !accepted_record(own.size()));
    std::span<const std::uint8_t> bytes = best ? std::span(evidence[i].bytes) : own;
    if (map[i].status == RecordStatus::echo) bytes = {};
    if (!std::ranges::equal(bytes, own)) changed.push_back(i);
    r.offset = image.size();
    r.length = bytes.size();
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  decode.image = std::move(image);
  return changed;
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

Scan scan(Recording&& recording, const Progress& progress, std::size_t cores, Borders borders) {
  Scan result;
  // Each channel is taken from where the reader left it as its turn comes; only an audio file
  // has more than one, and those lie on disk to be read again.
  input::Channels store = std::move(recording.channels);
  const std::size_t channels = store.size();
  // The table of every border sweeps every channel.
  const std::vector<bool> leave_out = borders == Borders::every ? std::vector<bool>(channels, false)
                                                                : input::left_out(store, cores);
  for (std::size_t c = 0; c < channels; ++c) {
    result.signals.push_back(Signal{c, Preparation::plain, {}, {}, {}, {}, {}});
    result.signals.push_back(Signal{c, Preparation::restored, {}, {}, {}, {}, {}});
  }

  // Each signal's sweep is a share of the whole progress.
  const std::size_t count = result.signals.size();
  const auto swept = [&](std::size_t i) {
    Signal& signal = result.signals[i];
    signal.sweep = sweep(
        signal.samples,
        [&](std::size_t done, std::size_t total) { progress(i * total + done, count * total); },
        cores, borders);
    signal.choice = choose(signal.sweep);
  };
  std::vector<Decode> decodes(count);
  std::vector<std::optional<std::pair<Choice, Decode>>> rivals(count);
  std::vector<std::optional<Choice>> candidates(count);
  std::vector<Envelope> envelopes(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    if (leave_out[c]) {
      result.left_out.push_back(c);
      continue;
    }
    const std::size_t i = 2 * c;
    Signal &plain = result.signals[i], &restored = result.signals[i + 1];
    plain.samples = store.take(c);
    // Restoring a channel takes about one core for a fraction of what its sweep takes on all
    // of them: it runs beside the sweep of the samples as they are, and so does the envelope.
    Parallel restoring{2, 2, [&](std::size_t, std::size_t job) {
                         if (job == 0) {
                           restored.restored = restore(plain.samples, cores);
                         } else {
                           envelopes[c] = envelope_of(plain.samples);
                         }
                       }};
    swept(i);
    restoring.wait();
    restored.samples = std::move(restored.restored.samples);
    swept(i + 1);

    // Both signals decoded at their choice at once: a decode takes one core.
    in_parallel(2, 2, [&](std::size_t, std::size_t k) {
      Signal& s = result.signals[i + k];
      if (!s.choice) return;
      decodes[i + k] = decode_records(s.samples, s.choice->border, s.choice->polarity);
      rivals[i + k] = settle_polarity(s, decodes[i + k]);
    });

    // Of the two preparations: the samples as they are where they decode to the same bytes as
    // the restored ones, for that is the simplest to reproduce; else the one whose records do
    // better, and the restored one where they do as well.
    std::size_t pick = plain.choice ? i : i + 1;
    if (plain.choice && restored.choice &&
        (!plain_reads_right(restored) ||
         (decodes[i].image != decodes[i + 1].image &&
          !better(plain.choice->records, restored.choice->records)))) {
      pick = i + 1;
    }
    candidates[pick] = result.signals[pick].choice;

    // Only the channel that does best so far keeps its samples, for the weighing of its
    // records and the samples ferrite is to read: while other channels are scanned, its
    // restored ones packed on disk and its samples as they are left where the reader put them.
    const std::optional<std::size_t> best = choose_signal(candidates);
    for (std::size_t k = 0; k <= i + 1; ++k) {
      Signal& s = result.signals[k];
      if (best && k / 2 == *best / 2) {
        if (s.samples.empty() || c + 1 == channels) continue;
        if (s.preparation == Preparation::restored) s.packed = pack_levels(s.samples);
      } else {
        s.packed = {};
      }
      std::vector<std::uint8_t>().swap(s.samples);
    }
  }
  if (const std::optional<std::size_t> best = choose_signal(candidates);
      best && result.signals[*best | 1].samples.empty()) {
    Signal& restored = result.signals[*best | 1];
    restored.samples = unpack_levels(restored.packed);
    restored.packed = {};
    result.signals[*best & ~std::size_t{1}].samples = store.load(*best / 2);
  }
  result.chosen = choose_signal(candidates);
  if (channels > 0) result.envelope = std::move(envelopes[result.chosen.value_or(0) / 2]);
  if (!result.chosen) return result;

  const std::size_t at = *result.chosen;
  const Signal& chosen = result.signals[at];
  result.decode = std::move(decodes[at]);
  result.merged = merged_in_report(result.decode);
  const Polarity polarity = chosen.choice->polarity;
  const std::size_t plain_at = at & ~std::size_t{1};
  const Signal& plain = result.signals[plain_at];
  // Each record's span in the samples as they are, where one look finds both the damage shown
  // and the faults that the evidence holds against the bytes read there.
  std::vector<Span> spans;
  for (const Record& r : result.decode.records) {
    spans.push_back({static_cast<std::uint64_t>(chosen.seconds(static_cast<double>(r.start)) *
                                                samples_per_second),
                     static_cast<std::uint64_t>(chosen.seconds(static_cast<double>(r.end)) *
                                                samples_per_second)});
  }
  const auto [low, high] = tape_levels(plain.sweep.histogram);
  const std::vector<RecordDamage> damage = find_damage(plain.samples, spans, low, high, cores);
  result.evidence = weigh(chosen, result.decode, plain, result.signals[plain_at + 1], polarity,
                          plain_reads_right(result.signals[plain_at + 1]), damage, cores);
  const std::vector<Read> reads = reads_of(chosen, result.decode);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const RecordEvidence& e = result.evidence[i];
    RecordStatus status = RecordStatus::rejected;
    if (!e.readings.empty() && !e.bytes.empty()) {
      status = e.stands() ? RecordStatus::accepted : RecordStatus::uncertain;
    }
    result.map.push_back(
        MapEntry{reads[i].start, reads[i].end,
                 status == RecordStatus::rejected ? reads[i].bytes.size() : e.bytes.size(), status,
                 status == RecordStatus::uncertain ? e.doubts : std::vector<Doubt>{},
                 status == RecordStatus::rejected ? std::vector<Part>{} : e.parts});
  }
  if (rivals[at]) {
    result.rival = rivals[at]->first;
    result.disputed_by_polarity = disputed(reads, reads_of(chosen, rivals[at]->second));
  }
  for (const std::size_t i : result.disputed_by_polarity) {
    if (result.map[i].status != RecordStatus::accepted) continue;
    result.map[i].status = RecordStatus::uncertain;
    result.map[i].doubts = {{0, result.map[i].bytes, result.map[i].start}};
  }
  // Print-through: a faint copy of a record a turn of the reel before it.
  std::vector<EchoCandidate> candidates_of_echo;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const RecordEvidence& e = result.evidence[i];
    candidates_of_echo.push_back({reads[i].start,
                                  e.bytes.empty() ? reads[i].bytes : std::span(e.bytes),
                                  level_of(plain.samples, spans[i].start, spans[i].end)});
  }
  const std::vector<bool> echoes = find_echoes(candidates_of_echo);
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    if (!echoes[i]) continue;
    result.map[i].status = RecordStatus::echo;
    result.map[i].bytes = 0;
    result.map[i].doubts.clear();
    result.map[i].parts.clear();
  }
  result.read_elsewhere = hold_best_readings(result.decode, result.evidence, result.map);
  result.damage = shown_damage(damage);
  return result;
}

}  // namespace ferrite
