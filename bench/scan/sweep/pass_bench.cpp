// Throughput of the sweep's pass over a recording in memory, beside the same counts through
// the converter's stages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <vector>

#include "count.hpp"
#include "scan/sweep/border_pass.hpp"
#include "tapes.hpp"

namespace {

using ferrite::test::Bytes;

// As noisy as bench/scan/scan.sh's recording, so that nearly every border decodes noise of its own,
// about 2 MB.
const Bytes& noisy_recording() {
  static const Bytes samples = ferrite::bench::tape_of(8, 1.01, 60);
  return samples;
}

// Borders across the whole range, the signal's levels among them.
const std::vector<int> swept_borders = [] {
  std::vector<int> borders;
  for (int b = 8; b < 256; b += 16) borders.push_back(b);
  return borders;
}();

// The sweep's pass on one thread, state.range(0) borders to a pass; each border counts as
// recorded and inverted.
void BM_SweepPass(benchmark::State& state) {
  const Bytes& samples = noisy_recording();
  const auto group = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t at = 0; at < swept_borders.size(); at += group) {
      const std::span<const int> borders =
          std::span{swept_borders}.subspan(at, std::min(group, swept_borders.size() - at));
      ferrite::BorderPass pass{borders};
      pass.take(samples);
      benchmark::DoNotOptimize(pass.finish());
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(samples.size() * swept_borders.size()));
}
BENCHMARK(BM_SweepPass)->Arg(1)->Arg(4)->Arg(16);

// The same counts through the stages, one decode for each border and polarity: the reference
// that the pass is held to.
void BM_CountByStages(benchmark::State& state) {
  const Bytes& samples = noisy_recording();
  for (auto _ : state) {
    for (const int b : swept_borders) {
      benchmark::DoNotOptimize(ferrite::test::count(samples, b, ferrite::as_recorded));
      benchmark::DoNotOptimize(ferrite::test::count(samples, 256 - b, ferrite::inverted));
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(samples.size() * swept_borders.size()));
}
BENCHMARK(BM_CountByStages);

}  // namespace
