// Throughput of the converter and of the stages on a synthesized recording held in memory, about
// 4 MB of signal: far more than a branch predictor can learn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "border_pass.hpp"
#include "core.hpp"
#include "ferrite.hpp"
#include "reference.hpp"
#include "synth.hpp"
#include "tapes.hpp"

namespace {

using ferrite::test::Bytes;

const Bytes& recording() {
  static const Bytes samples = ferrite::bench::tape_of(16, 1.01, 20);
  return samples;
}

struct Discard {
  void operator()(const ferrite::Gap&) {}
};

// What ferrite runs.
void BM_Convert(benchmark::State& state) {
  const Bytes& samples = recording();
  std::FILE* sink = std::fopen("/dev/null", "wb");
  Discard report;
  for (auto _ : state) {
    std::FILE* infile = fmemopen(const_cast<std::uint8_t*>(samples.data()), samples.size(), "rb");
    auto converter = std::make_unique<ferrite::Converter<Discard>>(infile, ferrite::default_border,
                                                                   sink, report);
    converter->run();
    benchmark::DoNotOptimize(converter->totalcount());
    std::fclose(infile);
  }
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_Convert);

// The stages, which the sweep runs.
void BM_DecodeByStages(benchmark::State& state) {
  const Bytes& samples = recording();
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::FILE* infile = fmemopen(const_cast<std::uint8_t*>(samples.data()), samples.size(), "rb");
    ferrite::LevelReader reader{infile, ferrite::default_border};
    ferrite::TapeWriter writer{sink};
    Discard report;
    ferrite::decode(reader, writer, report);
    benchmark::DoNotOptimize(writer.totalcount);
    std::fclose(infile);
  }
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_DecodeByStages);

// The plain per-sample rendering, for scale.
void BM_DecodeSampleBySample(benchmark::State& state) {
  const Bytes& samples = recording();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ferrite::test::reference_convert(samples, ferrite::default_border));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_DecodeSampleBySample);

void BM_Classify(benchmark::State& state) {
  const Bytes& samples = recording();
  const ferrite::Classifier classify =
      ferrite::classifiers()[static_cast<std::size_t>(state.range(0))];
  std::uint64_t below[ferrite::chunk_size / 64];
  for (auto _ : state) {
    for (std::size_t at = 0; at + ferrite::chunk_size <= samples.size();
         at += ferrite::chunk_size) {
      classify(samples.data() + at, ferrite::chunk_size / 64, ferrite::default_border, below);
      benchmark::DoNotOptimize(below);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_Classify)->DenseRange(0, static_cast<int>(ferrite::classifiers().size()) - 1);

void BM_FindEdges(benchmark::State& state) {
  const Bytes& samples = recording();
  const ferrite::EdgeFinder find =
      ferrite::edge_finders(ferrite::default_border)[static_cast<std::size_t>(state.range(0))];
  std::vector<std::int32_t> edges(ferrite::block_samples + ferrite::edge_slack);
  for (auto _ : state) {
    int level = 0;
    for (std::size_t at = 0; at + ferrite::block_samples <= samples.size();
         at += ferrite::block_samples) {
      benchmark::DoNotOptimize(find(samples.data() + at, ferrite::block_samples,
                                    ferrite::default_border, level, edges.data()));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_FindEdges)
    ->DenseRange(0, static_cast<int>(ferrite::edge_finders(ferrite::default_border).size()) - 1);

// As noisy as bench/scan.sh's recording, so that nearly every border decodes noise of its own,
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
      benchmark::DoNotOptimize(ferrite::count(samples, b, ferrite::as_recorded));
      benchmark::DoNotOptimize(ferrite::count(samples, 256 - b, ferrite::inverted));
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(samples.size() * swept_borders.size()));
}
BENCHMARK(BM_CountByStages);

}  // namespace

BENCHMARK_MAIN();
