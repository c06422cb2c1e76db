#include "scan/sweep/sweep.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "scan/parallel.hpp"
#include "scan/sweep/border_pass.hpp"

namespace ferrite {

namespace {

// Groups of borders to a worker, and samples taken between reports of progress.
constexpr std::size_t groups_per_worker = 2;
constexpr std::size_t piece_samples = std::size_t{1} << 20;

}  // namespace

Sweep sweep(std::span<const std::uint8_t> samples, const Progress& progress, std::size_t cores) {
  Sweep result;
  for (const std::uint8_t s : samples) ++result.histogram[s];

  // Borders b - 1 and b tell apart only the samples of value b - 1: where there are none, b
  // decodes as b - 1 does and needs no decode of its own.
  const auto count_of = [&](int polarity, int value) {
    return result.histogram[static_cast<std::size_t>(polarity ? 255 - value : value)];
  };
  const auto needed = [&](int polarity, int b) {
    return b == first_border || count_of(polarity, b - 1) != 0;
  };
  std::vector<int> jobs;
  for (int b = first_border; b <= last_border; ++b) {
    if (needed(as_recorded, b) || needed(inverted, 256 - b)) jobs.push_back(b);
  }

  // Each worker takes a group of borders at a time through one pass over the samples, so that
  // the samples come from memory once per group rather than once per border. Groups take
  // borders from all over the range, which cost the more the closer they lie to the signal's
  // levels, and there are several to a worker, so that all finish at about the same time.
  const std::size_t workers = std::clamp<std::size_t>(
      cores != 0 ? cores : std::thread::hardware_concurrency(), 1, jobs.size());
  const std::size_t groups = std::min(jobs.size(), workers * groups_per_worker);
  // Decodes done, in samples: one for each sample that one border has taken.
  std::atomic<std::uint64_t> taken{0};
  in_parallel(
      groups, workers,
      [&](std::size_t, std::size_t g) {
        std::vector<int> borders;
        for (std::size_t i = g; i < jobs.size(); i += groups) borders.push_back(jobs[i]);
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
          const auto flipped = static_cast<std::size_t>(256 - borders[i]);
          result.counts[as_recorded][recorded] = counts[i][as_recorded];
          result.counts[inverted][flipped] = counts[i][inverted];
          result.fingerprints[as_recorded][recorded] = std::move(fingerprints[i][as_recorded]);
          result.fingerprints[inverted][flipped] = std::move(fingerprints[i][inverted]);
        }
      },
      [&] {
        progress(samples.empty() ? 0 : static_cast<std::size_t>(taken / samples.size()),
                 jobs.size());
      });
  progress(jobs.size(), jobs.size());
  for (int polarity : {as_recorded, inverted}) {
    auto& counts = result.counts[static_cast<std::size_t>(polarity)];
    auto& fingerprints = result.fingerprints[static_cast<std::size_t>(polarity)];
    for (int b = first_border + 1; b <= last_border; ++b) {
      if (needed(polarity, b)) continue;
      counts[static_cast<std::size_t>(b)] = counts[static_cast<std::size_t>(b - 1)];
      fingerprints[static_cast<std::size_t>(b)] = fingerprints[static_cast<std::size_t>(b - 1)];
    }
  }
  return result;
}

}  // namespace ferrite
