// The merge of takes of a 30-minute tape: 340 records of 1280 bytes, each take with damage of
// its own, as `ferrite-scan` hands them over after decoding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scan/takes/merge.hpp"
#include "synth.hpp"

namespace {

using ferrite::Take;
using ferrite::test::Bytes;

constexpr std::size_t tape_records = 340;
constexpr std::size_t record_bytes = 1280;
constexpr double record_seconds = 5.3;

const std::vector<Bytes>& tape() {
  static const std::vector<Bytes> records = [] {
    std::vector<Bytes> r;
    for (std::uint32_t k = 0; k < tape_records; ++k) {
      r.push_back(ferrite::test::random_bytes(record_bytes, k + 1));
    }
    return r;
  }();
  return records;
}

// A take that starts a few records late, with one record in `wrong` read with a wrong byte and
// one in `split` split by a dropout; with `wrong` at 1 every record has its wrong byte, so that
// no record is equal to another take's and the alignment has no anchors.
Take take(std::uint32_t seed, std::size_t wrong, std::size_t split) {
  std::mt19937 random{seed};
  Take t{"take", {}};
  const std::size_t late = random() % 4;
  for (std::size_t k = late; k < tape_records; ++k) {
    const double start = 2.0 + record_seconds * static_cast<double>(k);
    Bytes bytes = tape()[k];
    if (random() % wrong == 0) bytes[random() % record_bytes] ^= 0x40;
    if (random() % split == 0) {
      const std::size_t at = 100 + random() % 1000;
      t.records.push_back({Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)),
                           start, start + 2});
      t.records.push_back({Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12), bytes.end()),
                           start + 2, start + 5});
    } else {
      t.records.push_back({std::move(bytes), start, start + 5});
    }
  }
  return t;
}

Take other_tape() {
  Take t{"other", {}};
  for (std::uint32_t k = 0; k < tape_records; ++k) {
    t.records.push_back({ferrite::test::random_bytes(record_bytes, 100000 + k), record_seconds * k,
                         record_seconds * k + 5});
  }
  return t;
}

void run(benchmark::State& state, const std::vector<Take>& takes) {
  std::size_t bytes = 0;
  for (const Take& t : takes) {
    for (const auto& r : t.records) bytes += r.bytes.size();
  }
  for (auto _ : state) benchmark::DoNotOptimize(ferrite::merge_takes(takes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Takes with a wrong byte in one record in 20 and a split in one in 50.
void BM_Merge(benchmark::State& state) {
  std::vector<Take> takes;
  for (std::int64_t t = 0; t < state.range(0); ++t) {
    takes.push_back(take(static_cast<std::uint32_t>(t + 1), 20, 50));
  }
  run(state, takes);
}
BENCHMARK(BM_Merge)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

// Every record of the second take has a wrong byte.
void BM_MergeNoAnchors(benchmark::State& state) {
  run(state, {take(1, 20, 50), take(2, 1, 50)});
}
BENCHMARK(BM_MergeNoAnchors)->Unit(benchmark::kMillisecond);

// Two takes of a noisy recording: clicks in every gap decode as a few records of a byte or two.
void BM_MergeClicks(benchmark::State& state) {
  std::vector<Take> takes{take(1, 20, 50), take(2, 20, 50)};
  std::mt19937 random{7};
  for (Take& t : takes) {
    std::vector<ferrite::TakeRecord> records;
    for (auto& r : t.records) {
      const double start = r.end;
      records.push_back(std::move(r));
      for (int click = 0; click < state.range(0); ++click) {
        records.push_back(
            {ferrite::test::random_bytes(1 + random() % 2, static_cast<std::uint32_t>(random())),
             start + 0.01 * click, start + 0.01 * click + 0.005});
      }
    }
    t.records = std::move(records);
  }
  run(state, takes);
}
BENCHMARK(BM_MergeClicks)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

// Four takes and a take of another tape, which is compared with each of them and left out.
void BM_MergeOtherTape(benchmark::State& state) {
  run(state, {take(1, 20, 50), take(2, 20, 50), take(3, 20, 50), take(4, 20, 50), other_tape()});
}
BENCHMARK(BM_MergeOtherTape)->Unit(benchmark::kMillisecond);

}  // namespace
