#include "scan/sweep/sweep.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "scan/parallel.hpp"
#include "scan/sweep/border_pass.hpp"
#include "scan/sweep/same_cells.hpp"

namespace ferrite {

namespace {

// Groups of borders to a worker, and samples taken between reports of progress.
constexpr std::size_t groups_per_worker = 2;
constexpr std::size_t piece_samples = std::size_t{1} << 20;

// Of the borders that give runs of their own, every this many is decoded first.
constexpr std::size_t coarse_stride = 8;

// A border's fingerprints, as the sweep keeps them: none where it finds no record.
Fingerprints shared(std::vector<Fingerprint>&& list) {
  if (list.empty()) return nullptr;
  return std::make_shared<const std::vector<Fingerprint>>(std::move(list));
}

// Where a polarity keeps the runs of border b as recorded: at its own border for them.
std::size_t slot(Polarity polarity, int b) {
  return static_cast<std::size_t>(Setting::at_recorded(polarity, b).border);
}

// The sweep of one recording as it goes: the borders, as recorded, whose runs differ from their
// neighbour's, and the progress over them.
class Sweeping {
 public:
  Sweeping(std::span<const std::uint8_t> samples, const Progress& progress, std::size_t cores,
           Sweep& result)
      : samples(samples), progress(progress), cores(cores), result(result) {
    // Borders b - 1 and b tell apart only the samples of value b - 1: where there are none, b
    // decodes as b - 1 does.
    for (int b = first_border; b <= last_border; ++b) {
      if (needed({as_recorded, b}) || needed(Setting::at_recorded(inverted, b))) jobs.push_back(b);
    }
  }

  std::size_t size() const { return jobs.size(); }

  // Decodes jobs[i] for every i of `which`.
  void decode(const std::vector<std::size_t>& which);

  // Whether every border between jobs[low] and jobs[high] gives the same cells.
  bool alike(std::size_t low, std::size_t high) const {
    return same_cells(samples, jobs[low], jobs[high]);
  }

  // Gives every border between jobs[low] and jobs[high], both decoded and alike, their counts
  // and fingerprints; false, with none given, where the two decodes differ after all.
  bool infer(std::size_t low, std::size_t high);

  // Takes the borders left out of `jobs` from the border below, and reports the sweep done.
  void finish();

  void report(std::size_t more) {
    settled += more;
    progress(settled, jobs.size());
  }

 private:
  // The fingerprints of border b as recorded, read in `polarity`.
  std::span<const Fingerprint> found(Polarity polarity, int b) const {
    return result.found(polarity, Setting::at_recorded(polarity, b).border);
  }

  bool needed(Setting setting) const {
    const int value = setting.border - 1;
    return setting.border == first_border ||
           result.histogram[static_cast<std::size_t>(value_in(setting.polarity, value))] != 0;
  }

  std::span<const std::uint8_t> samples;
  const Progress& progress;
  std::size_t cores;
  Sweep& result;
  std::vector<int> jobs;
  // Borders decoded or inferred so far.
  std::size_t settled = 0;
};

void Sweeping::decode(const std::vector<std::size_t>& which) {
  if (which.empty()) return;
  // Each worker takes a group of borders at a time through one pass over the samples, so that
  // the samples come from memory once per group rather than once per border. Groups take
  // borders from all over the range, which cost the more the closer they lie to the signal's
  // levels, and there are several to a worker, so that all finish at about the same time.
  const std::size_t workers = std::min(workers_for(cores), std::max<std::size_t>(which.size(), 1));
  const std::size_t groups = std::min(which.size(), workers * groups_per_worker);
  // Decodes done, in samples: one for each sample that one border has taken.
  std::atomic<std::uint64_t> taken{0};
  in_parallel(
      groups, workers,
      [&](std::size_t, std::size_t g) {
        std::vector<int> borders;
        for (std::size_t i = g; i < which.size(); i += groups) borders.push_back(jobs[which[i]]);
        BorderPass pass{borders};
        for (std::size_t at = 0; at < samples.size(); at += piece_samples) {
          const std::size_t n = std::min(piece_samples, samples.size() - at);
          pass.take(samples.subspan(at, n));
          taken += n * borders.size();
        }
        const auto counts = pass.finish();
        auto fingerprints = pass.take_fingerprints();
        for (std::size_t i = 0; i < borders.size(); ++i) {
          const auto recorded = static_cast<std::size_t>(borders[i]);
          const std::size_t flipped = slot(inverted, borders[i]);
          result.counts[as_recorded][recorded] = counts[i][as_recorded];
          result.counts[inverted][flipped] = counts[i][inverted];
          result.fingerprints[as_recorded][recorded] =
              shared(std::move(fingerprints[i][as_recorded]));
          result.fingerprints[inverted][flipped] = shared(std::move(fingerprints[i][inverted]));
          result.decoded[recorded] = true;
        }
      },
      [&] {
        progress(settled + (samples.empty() ? 0 : static_cast<std::size_t>(taken / samples.size())),
                 jobs.size());
      });
  report(which.size());
}

bool Sweeping::infer(std::size_t low, std::size_t high) {
  const int from = jobs[low], to = jobs[high];
  const auto same = [&](Polarity polarity) {
    const auto a = found(polarity, from);
    const auto b = found(polarity, to);
    if (result.counts[polarity][slot(polarity, from)] !=
            result.counts[polarity][slot(polarity, to)] ||
        a.size() != b.size()) {
      return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].length != b[k].length || a[k].hash != b[k].hash) return false;
    }
    return true;
  };
  if (!same(as_recorded) || !same(inverted)) return false;
  for (std::size_t m = low + 1; m < high; ++m) {
    const int b = jobs[m];
    for (const Polarity polarity : {as_recorded, inverted}) {
      const auto below = found(polarity, from);
      const auto above = found(polarity, to);
      // A record found as recorded ends where the samples fall below the border; inverted,
      // where they rise to it.
      const bool falling = polarity == as_recorded;
      std::vector<Fingerprint> here(below.begin(), below.end());
      for (std::size_t k = 0; k < here.size(); ++k) {
        here[k].begin = edge_at(samples, below[k].begin, above[k].begin, b, falling);
        here[k].end = edge_at(samples, below[k].end, above[k].end, b, falling);
      }
      result.counts[polarity][slot(polarity, b)] = result.counts[polarity][slot(polarity, from)];
      // The border before, as this polarity reads them, was decoded or inferred just before.
      const Fingerprints& before = result.fingerprints[polarity][slot(polarity, jobs[m - 1])];
      result.fingerprints[polarity][slot(polarity, b)] =
          before && std::ranges::equal(*before, here) ? before : shared(std::move(here));
    }
  }
  return true;
}

void Sweeping::finish() {
  progress(jobs.size(), jobs.size());
  for (const Polarity polarity : {as_recorded, inverted}) {
    auto& counts = result.counts[polarity];
    auto& fingerprints = result.fingerprints[polarity];
    for (int b = first_border + 1; b <= last_border; ++b) {
      if (needed({polarity, b})) continue;
      counts[static_cast<std::size_t>(b)] = counts[static_cast<std::size_t>(b - 1)];
      fingerprints[static_cast<std::size_t>(b)] = fingerprints[static_cast<std::size_t>(b - 1)];
    }
  }
}

}  // namespace

Sweep sweep(std::span<const std::uint8_t> samples, const Progress& progress, std::size_t cores,
            Borders borders) {
  Sweep result;
  for (const std::uint8_t s : samples) ++result.histogram[s];
  Sweeping sweeping{samples, progress, cores, result};
  const std::size_t n = sweeping.size();

  // A few borders spread over the range, and between two of them either nothing, where every
  // border gives the same cells, or the border in the middle, and so on between it and each.
  std::vector<std::size_t> decoded;
  for (std::size_t i = 0; i < n; ++i) {
    if (borders == Borders::every || i % coarse_stride == 0 || i + 1 == n) decoded.push_back(i);
  }
  std::vector<std::pair<std::size_t, std::size_t>> open, alike;
  for (std::size_t k = 0; k + 1 < decoded.size(); ++k) {
    if (decoded[k + 1] > decoded[k] + 1) open.emplace_back(decoded[k], decoded[k + 1]);
  }
  const std::size_t workers = workers_for(cores);
  while (!open.empty()) {
    std::vector<char> same(open.size());
    in_parallel(open.size(), workers, [&](std::size_t, std::size_t i) {
      same[i] = sweeping.alike(open[i].first, open[i].second);
    });
    std::vector<std::pair<std::size_t, std::size_t>> parted;
    for (std::size_t i = 0; i < open.size(); ++i) {
      const auto [low, high] = open[i];
      if (same[i]) {
        alike.push_back(open[i]);
        continue;
      }
      const std::size_t middle = (low + high) / 2;
      decoded.push_back(middle);
      if (middle > low + 1) parted.emplace_back(low, middle);
      if (high > middle + 1) parted.emplace_back(middle, high);
    }
    open = std::move(parted);
  }
  std::ranges::sort(decoded);
  sweeping.decode(decoded);
  std::vector<std::size_t> between;
  for (const auto& [low, high] : alike) {
    if (sweeping.infer(low, high)) {
      sweeping.report(high - low - 1);
    } else {
      for (std::size_t i = low + 1; i < high; ++i) between.push_back(i);
    }
  }
  sweeping.decode(between);
  sweeping.finish();
  return result;
}

}  // namespace ferrite
