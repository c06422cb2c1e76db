// Throughput of reading a record again from its fingerprint's span: with its runs, margins and
// edges, as the weighing reads a reading whose margins count, and by its bytes alone, as it
// reads the many others of a narrow plateau.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "scan/sweep/border_pass.hpp"
#include "scan/sweep/margin.hpp"
#include "tapes.hpp"

namespace {

using ferrite::test::Bytes;

// Eight records of 1280 bytes, as noisy as bench/scan/scan.sh's tape, and the fingerprints of
// their records at the middle border.
struct Tape {
  Bytes samples = ferrite::bench::tape_of(8, 1.01, 60);
  std::vector<ferrite::Fingerprint> fingerprints;

  Tape() {
    const std::array<int, 1> borders{128};
    ferrite::BorderPass pass{borders};
    pass.take(samples);
    pass.finish();
    fingerprints = pass.take_fingerprints()[0][ferrite::as_recorded];
  }
};

const Tape& tape() {
  static const Tape t;
  return t;
}

template <class Read>
void reread(benchmark::State& state, Read read) {
  const Tape& t = tape();
  std::int64_t samples = 0;
  for (const ferrite::Fingerprint& f : t.fingerprints) {
    samples += static_cast<std::int64_t>(f.end - f.begin);
  }
  for (auto _ : state) {
    for (const ferrite::Fingerprint& f : t.fingerprints) {
      benchmark::DoNotOptimize(read(t.samples, f));
    }
  }
  state.SetBytesProcessed(state.iterations() * samples);
}

void BM_ReadRecord(benchmark::State& state) {
  reread(state, [](const Bytes& samples, const ferrite::Fingerprint& f) {
    return ferrite::read_record(samples, 128, ferrite::as_recorded, f);
  });
}
BENCHMARK(BM_ReadRecord);

void BM_ReadBytes(benchmark::State& state) {
  reread(state, [](const Bytes& samples, const ferrite::Fingerprint& f) {
    return ferrite::read_bytes(samples, 128, ferrite::as_recorded, f);
  });
}
BENCHMARK(BM_ReadBytes);

}  // namespace
