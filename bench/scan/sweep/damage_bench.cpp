// Throughput of what the picture keeps of a recording beside its scan: the envelope of every
// sample, and the damage finder over every record.
#include <benchmark/benchmark.h>

#include <array>

#include <vector>

#include "scan/sweep/damage.hpp"
#include "scan/sweep/envelope.hpp"
#include "tapes.hpp"

namespace {

using ferrite::test::Bytes;

// Eight records of 1280 bytes, as noisy as bench/scan/scan.sh's tape, about 2 MB, the whole of
// it searched as records.
const Bytes& recording() {
  static const Bytes samples = ferrite::bench::tape_of(8, 1.01, 60);
  return samples;
}

void BM_Envelope(benchmark::State& state) {
  const Bytes& samples = recording();
  for (auto _ : state) benchmark::DoNotOptimize(ferrite::envelope_of(samples));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_Envelope);

void BM_FindDamage(benchmark::State& state) {
  const Bytes& samples = recording();
  const std::vector<ferrite::Span> records{{0, samples.size()}};
  std::array<std::uint64_t, 256> histogram{};
  for (const std::uint8_t s : samples) ++histogram[s];
  const auto [low, high] = ferrite::tape_levels(histogram);
  for (auto _ : state) benchmark::DoNotOptimize(ferrite::find_damage(samples, records, low, high));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_FindDamage);

}  // namespace
