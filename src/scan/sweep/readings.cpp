#include "scan/sweep/readings.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/margin.hpp"

namespace ferrite {

namespace {

// A reading as it is gathered: its fingerprint, and the borders of the samples as they are
// that give it.
struct Gathered {
  Reading reading;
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

// How far apart the two levels of the tape signal lie in `signal`'s samples: between the
// samples that a fiftieth of them lie below and above.
double level_distance(const Signal& signal) {
  const auto& histogram = signal.sweep.histogram;
  std::uint64_t total = 0;
  for (const std::uint64_t n : histogram) total += n;
  const std::uint64_t tail = total / 50;
  int low = 0, high = 255;
  for (std::uint64_t below = 0;
       low < 255 && (below += histogram[static_cast<std::size_t>(low)]) <= tail;)
    ++low;
  for (std::uint64_t above = 0;
       high > 0 && (above += histogram[static_cast<std::size_t>(high)]) <= tail;)
    --high;
  return high - low;
}

// A reading in the wrong polarity, or one that lost its start edge, finds each record's first
// start cell a run late, after a cell of the signal's other level: in the recording itself the
// cell before it then lies far from the ten before that, where for the tape's own it is the
// end of the gap, like them.
constexpr double late_start_share = 0.25;

}  // namespace

std::vector<RecordEvidence> weigh(const Signal& chosen, const Decode& decode, const Signal& plain,
                                  const Signal& restored, Polarity polarity, bool plain_counts) {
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
      for (const Fingerprint& f :
           signal.sweep.fingerprints[polarity][static_cast<std::size_t>(b)]) {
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

  const double late_step = late_start_share * level_distance(plain);
  // Whether a record read from `signal`, its first start cell at `start`, begins where the gap
  // before it ends in the recording.
  const auto starts_at_gap = [&](const Signal& signal, std::uint64_t start) {
    const double at = signal.seconds(static_cast<double>(start)) * samples_per_second;
    const auto step = lead_in_step(plain.samples, at);
    return !step || *step <= late_step;
  };
  std::vector<RecordEvidence> evidence(n);
  for (std::size_t i = 0; i < n; ++i) {
    RecordEvidence& e = evidence[i];
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::pair<Preparation, int>> where;
    for (auto& entry : gathered[i]) {
      Gathered& g = entry.second;
      Reading& r = g.reading;
      std::tie(r.from, r.to) = widest(g.borders);
      // The reading again, where its margin counts: at the middle of a plateau wide enough to
      // have borders inside it, and anywhere in the restored samples, which read alike at
      // every border.
      std::vector<std::uint8_t> read;
      std::pair<Preparation, int> setting{Preparation::plain, (r.from + r.to) / 2};
      const auto measure = [&](const Signal& signal, int border, bool counts) {
        // The span of this reading of this record at this border: a tape may hold the same
        // bytes in two records.
        for (const Fingerprint& f :
             signal.sweep.fingerprints[polarity][static_cast<std::size_t>(border)]) {
          if (f.length != r.length || f.hash != r.hash ||
              signal.seconds(static_cast<double>(f.begin)) > middles[i] ||
              signal.seconds(static_cast<double>(f.end)) <= middles[i]) {
            continue;
          }
          const auto again = read_record(signal.samples, border, polarity, f.begin, f.end);
          if (!again || hash_of(again->bytes) != f.hash || again->bytes.size() != f.length) return;
          // A record that begins a run late is backed by nothing, however firm its runs.
          const double margin = starts_at_gap(signal, again->start) ? again->margin : 0;
          if (counts) r.margin = std::max(r.margin, margin);
          if (read.empty()) {
            read = std::move(again->bytes);
            setting = {signal.preparation, border};
          }
          return;
        }
      };
      if (r.restored) {
        measure(restored, restored.choice ? restored.choice->border : 128, true);
      }
      if (r.width() > 0) measure(plain, (r.from + r.to) / 2, r.width() >= measured_plateau);
      e.readings.push_back(r);
      bytes.push_back(std::move(read));
      where.push_back(setting);
    }
    if (e.readings.empty()) continue;
    e.judgement = judge(e.readings);
    e.bytes = std::move(bytes[e.judgement.best]);
    std::tie(e.preparation, e.border) = where[e.judgement.best];
  }
  return evidence;
}

}  // namespace ferrite
