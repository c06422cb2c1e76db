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

  std::vector<RecordEvidence> evidence(n);
  for (std::size_t i = 0; i < n; ++i) {
    RecordEvidence& e = evidence[i];
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::pair<Preparation, int>> where;
    for (auto& [key, g] : gathered[i]) {
      Reading& r = g.reading;
      std::tie(r.from, r.to) = widest(g.borders);
      // The reading again, where its margin counts: at the middle of a plateau wide enough to
      // have borders inside it, and anywhere in the restored samples, which read alike at
      // every border.
      std::vector<std::uint8_t> read;
      std::pair<Preparation, int> setting{Preparation::plain, (r.from + r.to) / 2};
      const auto measure = [&](const Signal& signal, int border, bool counts) {
        // The span of this reading at this border.
        for (const Fingerprint& f :
             signal.sweep.fingerprints[polarity][static_cast<std::size_t>(border)]) {
          if (f.length != key.first || f.hash != key.second) continue;
          const auto again = read_record(signal.samples, border, polarity, f.begin, f.end);
          if (!again || hash_of(again->bytes) != f.hash || again->bytes.size() != f.length) return;
          if (counts) r.margin = std::max(r.margin, again->margin);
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
