// Cost of the restored preparation: restoring itself per sample, and, on a recording like
// bench/scan/scan.sh's, against the sweep that ferrite-scan makes of the samples as they are, since
// the restored samples are swept beside them; and the other way to put the speed right,
// resampling with libsoxr, for scale.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <vector>

#include "scan/pipeline/scan.hpp"
#include "scan/restore/restore.hpp"
#include "synth.hpp"
#include "tapes.hpp"

namespace {

using ferrite::test::Bytes;

// Records of 1280 bytes as bench/scan/scan.sh makes them: 1 % fast, a sample of jitter, and enough
// noise that every border needs a decode of its own. 64 records are about 14 million samples.
const Bytes& recording() {
  static const Bytes samples = ferrite::bench::tape_of(64, 1.01, 60);
  return samples;
}

// The same 4 % fast, so that restoring puts the speed right.
const Bytes& fast_recording() {
  static const Bytes samples = ferrite::bench::tape_of(16, 1.04, 20);
  return samples;
}

void per_sample(benchmark::State& state, std::size_t samples) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

void BM_Restore(benchmark::State& state) {
  const Bytes& samples = state.range(0) ? fast_recording() : recording();
  for (auto _ : state) benchmark::DoNotOptimize(ferrite::restore(samples));
  per_sample(state, samples.size());
}
BENCHMARK(BM_Restore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SweepPlain(benchmark::State& state) {
  const Bytes& samples = recording();
  for (auto _ : state) benchmark::DoNotOptimize(ferrite::sweep(samples, [](auto, auto) {}));
  per_sample(state, samples.size());
}
BENCHMARK(BM_SweepPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SweepRestored(benchmark::State& state) {
  const ferrite::Restored restored = ferrite::restore(recording());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ferrite::sweep(restored.samples, [](auto, auto) {}));
  }
  per_sample(state, recording().size());
}
BENCHMARK(BM_SweepRestored)->Unit(benchmark::kMillisecond)->UseRealTime();

// The restored samples resampled by the measured speed at one fixed ratio, as libsoxr would
// put them right in place of placing each edge at its time.
void BM_ResampleWithSoxr(benchmark::State& state) {
  const Bytes& samples = fast_recording();
  const ferrite::Restored restored = ferrite::restore(samples);
  std::vector<float> in(restored.samples.begin(), restored.samples.end());
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * 1.05));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  for (auto _ : state) {
    std::size_t done = 0;
    soxr_oneshot(1, restored.speed, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
                 &io, nullptr, nullptr);
    benchmark::DoNotOptimize(done);
  }
  per_sample(state, samples.size());
}
BENCHMARK(BM_ResampleWithSoxr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
