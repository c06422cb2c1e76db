#include "scan/pipeline/scan.hpp"

#include <malloc.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "scan/parallel.hpp"
#include "scan/sweep/echo.hpp"
#include "scan/sweep/readings.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/settle_polarity.hpp"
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

// The fixed cell table rounds a run of max_run_cells cells to another count once the tape runs
// this far off its speed; beyond it the samples as they are cannot read a record right.
constexpr double plain_speed_tolerance = 0.5 / max_run_cells;

bool plain_reads_right(const Signal& restored) {
  return std::abs(restored.restored.speed - 1) <= plain_speed_tolerance;
}

}  // namespace

Scan scan(Recording&& recording, const Progress& progress, std::size_t cores, Borders borders) {
  Scan result;
  // Each channel is taken from where the reader left it as its turn comes; only an audio file
  // has more than one, and those lie on disk to be read again.
  input::Channels store = std::move(recording.channels);
  const std::size_t channels = store.size();
  // The reader's first look left out the channels that plainly hold no tape (the table of every
  // border reads every channel).
  std::vector<bool> leave_out = std::move(recording.left_out);
  leave_out.resize(channels, false);
  // The last channel swept: while no other is swept after it, its samples need not go.
  std::size_t last_swept = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    if (!leave_out[c]) last_swept = c;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    result.channels.push_back({Signal{c, Preparation::plain, {}, {}, {}, {}, {}},
                               Signal{c, Preparation::restored, {}, {}, {}, {}, {}}});
  }

  // Each signal swept is a share of the whole progress: the channel's samples as they are,
  // then restored.
  const auto swept_channels = static_cast<std::size_t>(std::ranges::count(leave_out, false));
  const std::size_t signals = 2 * swept_channels;
  std::size_t swept_before = 0;
  const auto swept = [&](Signal& signal) {
    const std::size_t nth = swept_before++;
    signal.sweep = sweep(
        signal.samples,
        [&](std::size_t done, std::size_t total) { progress(nth * total + done, signals * total); },
        cores, borders);
    signal.choice = choose(signal.sweep);
  };
  // Each signal decoded at its choice, and at the other polarity's where that reads as well.
  struct Decoded {
    Decode decode;
    std::optional<std::pair<Choice, Decode>> rival;
  };
  std::vector<std::array<Decoded, 2>> decodes(channels);
  const auto decoded = [&](std::size_t c, Preparation p) -> Decoded& {
    return decodes[c][p == Preparation::restored ? 1 : 0];
  };
  // For each channel, its preparation that reads it best and that one's choice.
  std::vector<Preparation> picks(channels, Preparation::plain);
  std::vector<std::optional<Choice>> candidates(channels);
  std::vector<Envelope> envelopes(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    if (leave_out[c]) {
      result.left_out.push_back(c);
      continue;
    }
    Channel& channel = result.channels[c];
    Signal &plain = channel.plain, &restored = channel.restored;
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
    swept(plain);
    restoring.wait();
    restored.samples = std::move(restored.restored.samples);
    swept(restored);

    // Both signals decoded at their choice at once: a decode takes one core.
    in_parallel(2, 2, [&](std::size_t, std::size_t k) {
      Signal& s = k == 0 ? plain : restored;
      if (!s.choice) return;
      Decoded& d = decoded(c, s.preparation);
      d.decode = decode_records(s.samples, s.choice->border, s.choice->polarity);
      d.rival = settle_polarity(s, d.decode);
    });

    // Of the two preparations: the samples as they are where they decode to the same bytes as
    // the restored ones, for that is the simplest to reproduce; else the one whose records do
    // better, and the restored one where they do as well.
    Preparation& pick = picks[c];
    pick = plain.choice ? Preparation::plain : Preparation::restored;
    if (plain.choice && restored.choice &&
        (!plain_reads_right(restored) ||
         (decoded(c, Preparation::plain).decode.image !=
              decoded(c, Preparation::restored).decode.image &&
          !better(plain.choice->records, restored.choice->records)))) {
      pick = Preparation::restored;
    }
    candidates[c] = channel.signal(pick).choice;

    // Only the channel that does best so far keeps its samples, for the weighing of its
    // records and the samples ferrite is to read: while other channels are scanned, its
    // restored ones packed on disk and its samples as they are left where the reader put them.
    const std::optional<std::size_t> best = choose_signal(candidates);
    for (std::size_t k = 0; k <= c; ++k) {
      for (Signal* s : {&result.channels[k].plain, &result.channels[k].restored}) {
        if (best && k == *best) {
          if (s->samples.empty() || c == last_swept) continue;
          if (s->preparation == Preparation::restored) s->packed = pack_levels(s->samples);
        } else {
          s->packed = {};
        }
        std::vector<std::uint8_t>().swap(s->samples);
      }
      // Of the decodes, only those of the signal whose records are weighed stay.
      for (const Preparation p : {Preparation::plain, Preparation::restored}) {
        if (!best || k != *best || p != picks[k]) decoded(k, p) = {};
      }
    }
  }
  const std::optional<std::size_t> best = choose_signal(candidates);
  if (best && result.channels[*best].restored.samples.empty()) {
    Channel& channel = result.channels[*best];
    channel.restored.samples = unpack_levels(channel.restored.packed);
    channel.restored.packed = {};
    channel.plain.samples = store.load(*best);
  }
  if (channels > 0) result.envelope = std::move(envelopes[best.value_or(0)]);
  if (!best) return result;
  result.chosen = SignalAt{*best, picks[*best]};

  const Channel& channel = result.channel();
  const Signal& chosen = result.signal();
  Decoded& at = decoded(*best, chosen.preparation);
  const Decode decode = std::move(at.decode);
  const Polarity polarity = chosen.choice->polarity;
  const Signal& plain = channel.plain;
  // Each record's span in the samples as they are, where one look finds both the damage shown
  // and the faults that the evidence holds against the bytes read there.
  std::vector<Span> spans;
  for (const Record& r : decode.records) {
    spans.push_back({static_cast<std::uint64_t>(chosen.seconds(static_cast<double>(r.start)) *
                                                samples_per_second),
                     static_cast<std::uint64_t>(chosen.seconds(static_cast<double>(r.end)) *
                                                samples_per_second)});
  }
  const auto [low, high] = tape_levels(plain.sweep.histogram);
  const std::vector<RecordDamage> damage = find_damage(plain.samples, spans, low, high, cores);
  std::vector<RecordEvidence> evidence = weigh(chosen, decode, plain, channel.restored, polarity,
                                               plain_reads_right(channel.restored), damage, cores);
  // The weighing is the last to read the fingerprints, which grow with the recording.
  for (Channel& c : result.channels) {
    for (Signal* s : {&c.plain, &c.restored}) s->sweep.fingerprints = {};
  }
  // What the weighing's workers let go, each from memory of its own, goes back to the system:
  // the records and the outputs are put together on this thread, which would not use it.
  malloc_trim(0);
  const std::vector<Read> reads = reads_of(chosen, decode);
  std::vector<ScanRecord>& records = result.records;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    ScanRecord r;
    r.start = reads[i].start;
    r.end = reads[i].end;
    r.decoded.assign(reads[i].bytes.begin(), reads[i].bytes.end());
    r.evidence = std::move(evidence[i]);
    records.push_back(std::move(r));
  }
  for (const auto& run : merged_in_report(decode)) {
    for (std::size_t k = 0; k + 1 < run.size(); ++k) records[run[k]].joined_with_next = true;
  }
  if (at.rival) {
    result.rival = at.rival->first;
    for (const std::size_t i : disputed(reads, reads_of(chosen, at.rival->second))) {
      records[i].disputed_by_polarity = true;
    }
  }
  // Print-through: a faint copy of a record a turn of the reel before it.
  std::vector<EchoCandidate> candidates_of_echo;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const RecordEvidence& e = records[i].evidence;
    candidates_of_echo.push_back({reads[i].start,
                                  e.bytes.empty() ? reads[i].bytes : std::span(e.bytes),
                                  level_of(plain.samples, spans[i].start, spans[i].end)});
  }
  const std::vector<bool> echoes = find_echoes(candidates_of_echo);
  for (std::size_t i = 0; i < echoes.size(); ++i) records[i].print_through = echoes[i];
  judge_records(records, {chosen.channel, chosen.preparation, *chosen.choice});
  result.damage = shown_damage(damage);
  return result;
}

}  // namespace ferrite
