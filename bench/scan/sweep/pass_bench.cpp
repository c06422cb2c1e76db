// Throughput of the sweep's pass over a recording in memory, and of the walk that decodes a
// recording into its records with every run, each beside the same through the converter's
// stages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <vector>

#include "count.hpp"
#include "record_stages.hpp"
#include "scan/sweep/border_pass.hpp"
#include "scan/sweep/records.hpp"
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

// One decode of the recording into its image and records, as the scan decodes its choice, on
// the pair machine; with every run kept, as a record read again is.
void BM_DecodeRecords(benchmark::State& state) {
  const Bytes& samples = noisy_recording();
  for (auto _ : state) {
    if (state.range(0) != 0) {
      ferrite::RunLog log;
      benchmark::DoNotOptimize(ferrite::decode_records(samples, 128, ferrite::as_recorded, log));
    } else {
      benchmark::DoNotOptimize(ferrite::decode_records(samples, 128, ferrite::as_recorded));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_DecodeRecords)->Arg(0)->Arg(1);

// The image and the silences of the same decode through the stages and the record timing.
void BM_DecodeRecordsByStages(benchmark::State& state) {
  struct Listener {
    void putbyte(int byte) {
      if (byte >= 0) image.push_back(static_cast<std::uint8_t>(byte)), ++totalcount;
    }
    void operator()(const ferrite::Gap&) {}
    void run(const ferrite::DecodedRun&) {}
    void silence(std::uint64_t total) { silences.push_back(total); }
    std::vector<std::uint8_t> image;
    std::uint64_t totalcount = 0;
    std::vector<std::uint64_t> silences;
  };
  const Bytes& samples = noisy_recording();
  for (auto _ : state) {
    Listener listener;
    auto timing = ferrite::test::record_pipeline(listener, listener, listener);
    ferrite::test::measure(samples, 128, ferrite::as_recorded, timing);
    benchmark::DoNotOptimize(listener.image);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_DecodeRecordsByStages);

}  // namespace
