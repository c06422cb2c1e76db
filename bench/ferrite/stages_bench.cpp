// Throughput of the converter and of the stages on a synthesized recording held in memory, about
// 4 MB of signal: far more than a branch predictor can learn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "classifiers.hpp"
#include "ferrite/core.hpp"
#include "reference.hpp"
#include "stages.hpp"
#include "synth.hpp"
#include "tape_writer.hpp"
#include "tapes.hpp"

namespace {

using ferrite::test::Bytes;

// The samples are built on the first call and shared by every benchmark here. Each one fetches
// them before its timed loop, so synthesis is never part of a measurement.
const Bytes& recording() {
  static const Bytes samples = ferrite::bench::tape_of(16, 1.01, 20);
  return samples;
}

// Takes each gap report and drops it, so that the timings hold no cost of printing or storing
// reports.
struct Discard {
  void operator()(const ferrite::Gap&) {}
};

// What ferrite runs.
void BM_Convert(benchmark::State& state) {
  const Bytes& samples = recording();
  std::FILE* sink = std::fopen("/dev/null", "wb");
  Discard report;
  for (auto _ : state) {
    // A run reads its stream to the end, so each iteration opens a new one. The cast only
    // satisfies fmemopen's signature: mode "rb" does not write to the shared samples.
    std::FILE* infile = fmemopen(const_cast<std::uint8_t*>(samples.data()), samples.size(), "rb");
    auto converter = std::make_unique<ferrite::Converter<Discard>>(infile, ferrite::default_border,
                                                                   sink, report);
    converter->run();
    benchmark::DoNotOptimize(converter->totalcount());
    std::fclose(infile);
  }
  std::fclose(sink);
  // The rate counts input samples, one byte each, not the decoded bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_Convert);

// The stages, which the sweep runs.
void BM_DecodeByStages(benchmark::State& state) {
  const Bytes& samples = recording();
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    // The reader takes the samples straight from memory, so unlike BM_Convert no stream is opened
    // or closed within the timing.
    ferrite::LevelReader reader{samples, ferrite::default_border};
    ferrite::test::TapeWriter writer{sink};
    Discard report;
    ferrite::test::decode(reader, writer, report);
    benchmark::DoNotOptimize(writer.totalcount);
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
  const ferrite::test::Classifier classify =
      ferrite::test::classifiers()[static_cast<std::size_t>(state.range(0))];
  // One 64-bit word for every 64 samples of a chunk, overwritten by the next chunk.
  std::uint64_t below[ferrite::chunk_size / 64];
  for (auto _ : state) {
    // Only whole chunks are classified: the bound keeps the call from reading past the samples,
    // and a shorter tail is left out.
    for (std::size_t at = 0; at + ferrite::chunk_size <= samples.size();
         at += ferrite::chunk_size) {
      classify(samples.data() + at, ferrite::chunk_size / 64, ferrite::default_border, below);
      benchmark::DoNotOptimize(below);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
// DenseRange includes both ends, hence the - 1: three classifiers would give the arguments 0, 1
// and 2, each an index into the list.
BENCHMARK(BM_Classify)->DenseRange(0, static_cast<int>(ferrite::test::classifiers().size()) - 1);

void BM_FindEdges(benchmark::State& state) {
  const Bytes& samples = recording();
  const ferrite::EdgeFinder find =
      ferrite::edge_finders(ferrite::default_border)[static_cast<std::size_t>(state.range(0))];
  // Room for an edge at every sample of a block and the slack besides, allocated once, outside the
  // timing.
  std::vector<std::int32_t> edges(ferrite::block_samples + ferrite::edge_slack);
  for (auto _ : state) {
    // Set back for each pass, so that every iteration starts alike, but not between the blocks of
    // one pass.
    int level = 0;
    for (std::size_t at = 0; at + ferrite::block_samples <= samples.size();
         at += ferrite::block_samples) {
      benchmark::DoNotOptimize(find(samples.data() + at, ferrite::block_samples,
                                    ferrite::default_border, level, edges.data()));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
// The list is asked for with the same border as in the body, so that each index registered here is
// valid there.
BENCHMARK(BM_FindEdges)
    ->DenseRange(0, static_cast<int>(ferrite::edge_finders(ferrite::default_border).size()) - 1);

}  // namespace

BENCHMARK_MAIN();
