// Cost of the restored preparation per sample, against one decode of the same recording (one
// border of the sweep) and against resampling with libsoxr, the other way to put the speed
// right.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cstdio>
#include <vector>

#include "ferrite.hpp"
#include "restore.hpp"
#include "synth.hpp"

namespace {

using ferrite::test::Bytes;

// Sixteen records of 1280 bytes, 4 % fast, with jitter and noise: about 3.5 million samples.
const Bytes& recording() {
  static const Bytes samples = [] {
    ferrite::test::Tape tape;
    tape.speed = 1.04;
    tape.jitter = 1;
    tape.noise = 20;
    std::vector<Bytes> records;
    for (std::uint32_t i = 0; i < 16; ++i) records.push_back(ferrite::test::random_bytes(1280, i));
    return ferrite::test::synthesize(records, tape);
  }();
  return samples;
}

void per_sample(benchmark::State& state, std::size_t samples) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

void BM_Restore(benchmark::State& state) {
  const Bytes& samples = recording();
  for (auto _ : state) benchmark::DoNotOptimize(ferrite::restore(samples));
  per_sample(state, samples.size());
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

struct Discard {
  void operator()(const ferrite::Gap&) {}
};

void BM_DecodeOneBorder(benchmark::State& state) {
  const Bytes& samples = recording();
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::FILE* infile = fmemopen(const_cast<std::uint8_t*>(samples.data()), samples.size(), "rb");
    ferrite::LevelReader reader{infile, 128};
    ferrite::TapeWriter writer{sink};
    Discard report;
    ferrite::decode(reader, writer, report);
    benchmark::DoNotOptimize(writer.totalcount);
    std::fclose(infile);
  }
  std::fclose(sink);
  per_sample(state, samples.size());
}
BENCHMARK(BM_DecodeOneBorder)->Unit(benchmark::kMillisecond);

// The restored samples resampled by the measured speed at one fixed ratio, as libsoxr would
// put them right in place of placing each edge at its time.
void BM_ResampleWithSoxr(benchmark::State& state) {
  const Bytes& samples = recording();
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
