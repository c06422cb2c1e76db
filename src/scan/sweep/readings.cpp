#include "scan/sweep/readings.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "scan/parallel.hpp"
#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/margin.hpp"
#include "scan/sweep/signal_faults.hpp"

namespace ferrite {

namespace {

// A reading as it is gathered: its fingerprint, and the borders of the samples as they are
// that give it.
struct Gathered {
  WeighedReading reading;
  std::vector<int> borders;
};

using Key = std::pair<std::uint64_t, std::uint64_t>;

// The widest stretch of neighbouring borders among `borders`, which are in order.
std::pair<int, int> widest(const std::vector<int>& borders) {
  std::pair<int, int> best{1, 0};
  for (std::size_t i = 0; i < borders.size();) {
    std::size_t j = i;
    while (j + 1 < borders.size() && borders[j + 1] == borders[j] + 1) ++j;
    if (borders[j] - borders[i] > best.second - best.first) best = {borders[i], borders[j]};
    i = j + 1;
  }
  return best;
}

// A reading in the wrong polarity, or one that lost its start edge, finds each record's first
// start cell a run late, after a cell of the signal's other level: in the recording itself the
// cell before it then lies far from the ten before that, where for the tape's own it is the
// end of the gap, like them.
constexpr double late_start_share = 0.25;

// A fault of the signal puts every byte from the frame before it to a few frames after it in
// doubt: the frames after a lost or gained cell fall back in step only at a start cell.
constexpr double fault_reach_before = frame_cells * samples_per_cell;
constexpr double fault_reach_after = 3 * frame_cells * samples_per_cell;

// The bytes before a byte whose runs back it too: a cell lost or gained there puts its frame out
// of step.
constexpr std::size_t in_step_bytes = 2;

// An edge of the restored samples is found in the recording where the samples as they are step
// the same way across it: the mean of this many samples after it lies this share of the
// distance between the levels beyond the mean of as many before it. A restoration that put an
// edge where noise made a slope, or a cell away from where the recording has it, reads firmly
// on its own samples; this holds it to the recording.
constexpr std::size_t edge_samples = 7;
constexpr double edge_step_share = 0.4;

// How one value of one byte is backed.
struct ByteBacking {
  double margin = -1;
  int plateau = 0;
  bool restored = false;

  bool firm() const { return margin >= firm_margin; }
  bool wide() const { return plateau >= wide_plateau && margin >= plateau_margin; }
  bool backed() const { return firm() || wide(); }
  bool better_than(const ByteBacking& o) const {
    if (firm() != o.firm()) return firm();
    if (!o.restored && rival_plateau_share * o.plateau < plateau) return true;
    if (!restored && rival_plateau_share * plateau < o.plateau) return false;
    if (firm() && margin != o.margin) return margin > o.margin;
    if (plateau != o.plateau) return plateau > o.plateau;
    if (restored != o.restored) return restored;
    return margin > o.margin;
  }
  // A value of the samples as they are backed by far fewer borders than the best one's is a
  // border's accident, however firmly its runs round: a pulse the codec smeared that only some
  // borders see.
  bool nearly_as_well_as(const ByteBacking& best) const {
    if (!restored && rival_plateau_share * plateau < best.plateau) return false;
    return wide() || (firm() && margin >= best.margin - rival_margin);
  }
};

// The bytes of a reading of `signal` in `polarity`, of `length` bytes and with `edges`, whose
// edges are not all found in the recording as it is.
std::vector<bool> edges_astray(std::span<const RecordReading::Edge> edges, std::size_t length,
                               const Signal& signal, const Signal& plain, double distance,
                               Polarity polarity) {
  std::vector<bool> astray(length, false);
  const auto& p = plain.samples;
  const auto mean = [&](std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < from + edge_samples; ++i) sum += p[i];
    return sum / edge_samples;
  };
  for (const RecordReading::Edge& edge : edges) {
    // A run of 1-cells is of the samples below the border, or at or above it when inverted.
    const double rise = (edge.level == 0) != (polarity == inverted) ? 1 : -1;
    const auto at = static_cast<std::size_t>(
        signal.seconds(static_cast<double>(edge.sample)) * samples_per_second + 0.5);
    if (at < edge_samples || at + edge_samples > p.size()) continue;
    if (rise * (mean(at) - mean(at - edge_samples)) < edge_step_share * distance) {
      astray[edge.byte] = true;
      if (edge.byte > 0) astray[edge.byte - 1] = true;
    }
  }
  return astray;
}

// One reading read again, kept as far as the weighing uses it: a record has a reading for
// every value its bytes take at some border, each held until the record is weighed, and the
// edges a reading finds are many to each byte.
struct ReadAgain {
  ReadAgain() = default;
  // Bytes alone, of `signal`: its margins do not count.
  ReadAgain(std::vector<std::uint8_t>&& bytes, const Signal& signal)
      : bytes(std::move(bytes)), signal(&signal) {}
  // Of `reading`, of `signal`, in `polarity`: `plain` and `distance`, the samples as they are
  // and the distance between their levels, hold its edges to the recording.
  ReadAgain(RecordReading&& reading, const Signal& signal, bool margins_count, const Signal& plain,
            double distance, Polarity polarity)
      : bytes(std::move(reading.bytes)),
        byte_margins(std::move(reading.byte_margins)),
        start(reading.start),
        byte_ends(std::move(reading.byte_ends)),
        signal(&signal),
        margins_count(margins_count) {
    // Only a margin that counts is held to the recording's edges.
    if (margins_count) {
      astray = edges_astray(reading.edges, bytes.size(), signal, plain, distance, polarity);
    }
  }

  std::vector<std::uint8_t> bytes;
  std::vector<float> byte_margins;
  // The first sample of its first start cell, and the sample after each byte.
  std::uint64_t start = 0;
  std::vector<std::uint64_t> byte_ends;
  // Of each byte, whether an edge of it is not found in the recording as it is; empty where
  // its margins do not count.
  std::vector<bool> astray;
  const Signal* signal = nullptr;
  // Whether its margins count: read on the restored samples or at the middle of a plateau.
  bool margins_count = false;
};

// Puts together the bytes of a record from its readings of one length, at each byte the value
// backed best, and whether that value stands there. Gives, for each reading, whether it backs
// its own value at each byte.
std::vector<std::vector<bool>> mend(RecordEvidence& e, const std::vector<ReadAgain>& peers,
                                    const std::vector<const std::vector<int>*>& borders,
                                    const std::vector<std::string>& names,
                                    const std::vector<SignalFault>& faults) {
  const std::size_t length = e.bytes.size();
  e.backed.assign(length, false);
  // The borders of the samples as they are in stretches, each given by one reading or by none
  // (-1): at every byte each stretch gives one value, which spares going over every border.
  struct Stretch {
    std::ptrdiff_t reading;
    int borders;
  };
  std::array<std::ptrdiff_t, last_border + 1> reading_at{};
  reading_at.fill(-1);
  for (std::size_t k = 0; k < peers.size(); ++k) {
    for (const int border : *borders[k]) {
      reading_at[static_cast<std::size_t>(border)] = static_cast<std::ptrdiff_t>(k);
    }
  }
  std::vector<Stretch> stretches;
  for (int border = first_border; border <= last_border; ++border) {
    const std::ptrdiff_t k = reading_at[static_cast<std::size_t>(border)];
    if (stretches.empty() || stretches.back().reading != k) stretches.push_back({k, 0});
    ++stretches.back().borders;
  }
  std::vector<std::uint8_t> mended(length);
  // The reading each byte is taken from: the best, where it gives the value chosen.
  std::vector<std::size_t> taken(length, 0);
  std::vector<ByteBacking> backing(peers.size());
  std::vector<std::vector<bool>> backs(peers.size(), std::vector<bool>(length));
  for (std::size_t b = 0; b < length; ++b) {
    // The widest stretch of borders of the samples as they are that give each value here.
    const auto value_of = [&](const Stretch& stretch) {
      return stretch.reading < 0 ? -1 : peers[static_cast<std::size_t>(stretch.reading)].bytes[b];
    };
    std::array<int, 256> plateau{};
    for (std::size_t s = 0; s < stretches.size();) {
      const int v = value_of(stretches[s]);
      int width = 0;
      for (; s < stretches.size() && value_of(stretches[s]) == v; ++s) {
        width += stretches[s].borders;
      }
      if (v >= 0) {
        int& p = plateau[static_cast<std::size_t>(v)];
        p = std::max(p, width);
      }
    }
    std::size_t best = 0;
    for (std::size_t k = 0; k < peers.size(); ++k) {
      const ReadAgain& r = peers[k];
      // A wrong cell a byte or two before puts the frames out of step, however firm the runs
      // of this byte: its margin is the least of theirs too.
      double margin = -1;
      if (r.margins_count && !r.astray[b]) {
        margin = r.byte_margins[b];
        for (std::size_t j = b > in_step_bytes ? b - in_step_bytes : 0; j < b; ++j) {
          margin = std::min<double>(margin, r.byte_margins[j]);
        }
      }
      backing[k] = {margin, plateau[r.bytes[b]], r.signal->preparation == Preparation::restored};
      backs[k][b] = backing[k].backed();
      if (backing[k].better_than(backing[best])) best = k;
    }
    const std::uint8_t value = peers[best].bytes[b];
    bool rival = false;
    for (std::size_t k = 0; k < peers.size(); ++k) {
      if (peers[k].bytes[b] != value && backing[k].nearly_as_well_as(backing[best])) {
        rival = true;
      }
    }
    e.backed[b] = backing[best].backed() && !rival;
    // Only a value that stands is taken from another reading: where none does, the best
    // reading's own is as likely as any.
    mended[b] = e.backed[b] ? value : peers[0].bytes[b];
    if (mended[b] != peers[0].bytes[b]) taken[b] = best;
  }
  // The signal's own faults, on the times of the reading that gave the most bytes. A byte is
  // in reach of one where a fault whose reach begins before the byte ends reaches on past its
  // start: by where their reach begins, the faults with the farthest that any of them up to
  // each reaches, a record of many faults costs a search at each byte.
  struct Reach {
    double back, on;
  };
  std::vector<Reach> reach;
  for (const SignalFault& f : faults) {
    reach.push_back({static_cast<double>(f.begin) - fault_reach_before,
                     static_cast<double>(f.end) + fault_reach_after});
  }
  std::ranges::sort(reach, {}, &Reach::back);
  for (std::size_t k = 1; k < reach.size(); ++k) {
    reach[k].on = std::max(reach[k].on, reach[k - 1].on);
  }
  const ReadAgain& first = peers[0];
  for (std::size_t b = 0; b < length; ++b) {
    const double begin =
        b == 0 ? static_cast<double>(first.start) : static_cast<double>(first.byte_ends[b - 1]);
    const double end = static_cast<double>(first.byte_ends[b]);
    const double from = first.signal->seconds(begin) * samples_per_second;
    const double to = first.signal->seconds(end) * samples_per_second;
    const auto before =
        std::ranges::partition_point(reach, [&](const Reach& r) { return r.back < to; });
    if (before != reach.begin() && before[-1].on > from) e.backed[b] = false;
  }
  e.parts = parts_of(length, [&](std::uint64_t b) { return names[taken[b]]; });
  e.bytes = std::move(mended);
  for (std::size_t b = 0; b < length;) {
    if (e.backed[b]) {
      ++b;
      continue;
    }
    std::size_t to = b;
    while (to < length && !e.backed[to]) ++to;
    const double at =
        b == 0 ? static_cast<double>(first.start) : static_cast<double>(first.byte_ends[b - 1]);
    e.doubts.push_back({b, to - b, first.signal->seconds(at)});
    b = to;
  }
  return backs;
}

// What each of `peers`, the readings `indices` of the record, gives at each byte in doubt.
void note_others(RecordEvidence& e, const std::vector<ReadAgain>& peers,
                 const std::vector<std::size_t>& indices,
                 const std::vector<std::vector<bool>>& backs) {
  std::uint64_t doubtful = 0;
  for (const Doubt& d : e.doubts) doubtful += d.count;
  e.others.reserve(static_cast<std::size_t>(doubtful) * peers.size());
  for (const Doubt& d : e.doubts) {
    for (std::uint64_t b = d.offset; b < d.offset + d.count; ++b) {
      for (std::size_t k = 0; k < peers.size(); ++k) {
        e.others.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint16_t>(indices[k]),
                            peers[k].bytes[b], backs[k][b]});
      }
    }
  }
}

}  // namespace

std::vector<RecordEvidence> weigh(const Signal& chosen, const Decode& decode, const Signal& plain,
                                  const Signal& restored, Polarity polarity, bool plain_counts,
                                  std::span<const RecordDamage> damage, std::size_t cores) {
  const std::size_t n = decode.records.size();
  // Each record of the map by the middle of its span, in seconds.
  std::vector<double> middles;
  for (const Record& r : decode.records) {
    middles.push_back(
        chosen.seconds((static_cast<double>(r.start) + static_cast<double>(r.end)) / 2));
  }
  std::vector<std::map<Key, Gathered>> gathered(n);
  const auto gather = [&](const Signal& signal) {
    const bool is_restored = signal.preparation == Preparation::restored;
    for (int b = first_border; b <= last_border; ++b) {
      for (const Fingerprint& f : signal.sweep.found(polarity, b)) {
        const double begin = signal.seconds(static_cast<double>(f.begin));
        const double end = signal.seconds(static_cast<double>(f.end));
        const auto first = std::lower_bound(middles.begin(), middles.end(), begin);
        // A reading that spans two records of the map reads neither.
        if (first == middles.end() || *first >= end ||
            (first + 1 != middles.end() && first[1] < end)) {
          continue;
        }
        Gathered& g =
            gathered[static_cast<std::size_t>(first - middles.begin())][{f.length, f.hash}];
        g.reading.length = f.length;
        g.reading.hash = f.hash;
        if (is_restored) {
          g.reading.restored = true;
        } else {
          g.borders.push_back(b);
        }
      }
    }
  };
  if (plain_counts) gather(plain);
  gather(restored);

  // Not a structured binding: clang 14 cannot capture one in the lambdas below.
  const std::pair<int, int> level_pair = tape_levels(plain.sweep.histogram);
  const int low = level_pair.first, high = level_pair.second;
  const double late_step = late_start_share * (high - low);
  // Whether a record read from `signal`, its first start cell at `start`, begins where the gap
  // before it ends in the recording.
  const auto starts_at_gap = [&](const Signal& signal, std::uint64_t start) {
    const double at = signal.seconds(static_cast<double>(start)) * samples_per_second;
    const auto step = lead_in_step(plain.samples, at);
    return !step || *step <= late_step;
  };
  std::vector<RecordEvidence> evidence(n);
  // Each record is weighed on its own, on all the cores.
  const std::size_t workers = workers_for(cores);
  in_parallel(n, workers, [&](std::size_t, std::size_t i) {
    RecordEvidence& e = evidence[i];
    std::vector<ReadAgain> again_of;
    std::vector<std::pair<Preparation, int>> where;
    std::vector<const std::vector<int>*> borders_of;
    // The readings whose record the span their fingerprint gives does not hold.
    std::vector<bool> lost;
    // The record's readings are let go once it is weighed.
    std::map<Key, Gathered> readings = std::move(gathered[i]);
    // Reads reading `k` again from `signal` at `border`, where its margin counts, or its bytes
    // alone, where nothing else of it is weighed.
    const auto measure = [&](std::size_t k, const Signal& signal, int border, bool counts,
                             bool bytes_only) {
      WeighedReading& r = e.readings[k];
      ReadAgain& read = again_of[k];
      // The span of this reading of this record at this border: a tape may hold the same
      // bytes in two records.
      for (const Fingerprint& f : signal.sweep.found(polarity, border)) {
        if (f.length != r.length || f.hash != r.hash ||
            signal.seconds(static_cast<double>(f.begin)) > middles[i] ||
            signal.seconds(static_cast<double>(f.end)) <= middles[i]) {
          continue;
        }
        if (bytes_only) {
          auto bytes = read_bytes(signal.samples, border, polarity, f);
          if (!bytes) {
            lost[k] = true;
            return;
          }
          if (read.bytes.empty()) {
            read = ReadAgain(std::move(*bytes), signal);
            where[k] = {signal.preparation, border};
          }
          return;
        }
        auto again = read_record(signal.samples, border, polarity, f);
        if (!again) {
          lost[k] = true;
          return;
        }
        // A record that begins a run late is backed by nothing, however firm its runs.
        if (!starts_at_gap(signal, again->start)) {
          again->margin = 0;
          std::ranges::fill(again->byte_margins, 0.0f);
        }
        if (counts) r.margin = std::max(r.margin, again->margin);
        if (read.bytes.empty()) {
          read = ReadAgain(std::move(*again), signal, counts, plain, high - low, polarity);
          where[k] = {signal.preparation, border};
        }
        return;
      }
    };
    // The readings read again only once the best is known: their margins do not count, so
    // they take no part in the judgement, and only those of the best one's length are weighed.
    std::vector<std::size_t> later;
    for (auto& entry : readings) {
      Gathered& g = entry.second;
      const std::size_t k = e.readings.size();
      e.readings.push_back(g.reading);
      WeighedReading& r = e.readings.back();
      std::tie(r.from, r.to) = widest(g.borders);
      again_of.emplace_back();
      where.emplace_back(Preparation::plain, (r.from + r.to) / 2);
      borders_of.push_back(&g.borders);
      lost.push_back(false);
      // The reading again, where its margin counts: at the middle of a plateau wide enough to
      // have borders inside it, and anywhere in the restored samples, which read alike at
      // every border.
      if (!r.restored && r.width() < measured_plateau) {
        later.push_back(k);
        continue;
      }
      if (r.restored) {
        measure(k, restored, restored.choice ? restored.choice->border : 128, true, false);
      }
      if (r.width() > 0) {
        measure(k, plain, (r.from + r.to) / 2, r.width() >= measured_plateau, false);
      }
    }
    if (e.readings.empty()) return;
    e.judgement = judge(e.readings);
    const std::size_t best = e.judgement.best;
    // Of the rest, the best is weighed by its times too, the others of its length by their
    // bytes.
    for (const std::size_t k : later) {
      const WeighedReading& r = e.readings[k];
      if (r.length == e.readings[best].length) {
        measure(k, plain, (r.from + r.to) / 2, false, k != best);
      }
    }
    if (again_of[best].bytes.empty()) return;
    std::tie(e.preparation, e.border) = where[best];
    // The readings of the best one's length, the best first.
    std::vector<ReadAgain> peers;
    std::vector<const std::vector<int>*> peer_borders;
    std::vector<std::string> names;
    std::vector<std::size_t> indices;
    bool other_length_rival = false;
    for (const std::size_t k : e.judgement.rivals) {
      other_length_rival |= e.readings[k].length != e.readings[best].length;
    }
    // A reading of the best one's length that was sought and not found again cannot be weighed
    // byte by byte: its bytes may differ anywhere, so none of the record's stands on the others.
    bool unweighed = false;
    for (std::size_t k = 0; k < e.readings.size(); ++k) {
      unweighed |= lost[k] && e.readings[k].length == e.readings[best].length &&
                   again_of[k].bytes.size() != e.readings[best].length;
    }
    for (std::size_t k = 0; k < e.readings.size(); ++k) {
      const std::size_t at = k == 0 ? best : k == best ? 0 : k;
      if (e.readings[at].length != e.readings[best].length ||
          again_of[at].bytes.size() != e.readings[best].length) {
        continue;
      }
      peers.push_back(std::move(again_of[at]));
      peer_borders.push_back(borders_of[at]);
      indices.push_back(at);
      names.push_back(where[at].first == Preparation::restored
                          ? std::string("restored")
                          : "border " + std::to_string(where[at].second));
    }
    e.bytes = peers.front().bytes;
    const Record& record = decode.records[i];
    const auto backs = mend(e, peers, peer_borders, names, damage[i].faults);
    if (other_length_rival || unweighed) {
      e.backed.assign(e.bytes.size(), false);
      e.doubts = {{0, e.bytes.size(), chosen.seconds(static_cast<double>(record.start))}};
    }
    note_others(e, peers, indices, backs);
    e.judgement.stands = e.doubts.empty();
  });
  return evidence;
}

}  // namespace ferrite
