// Coverage-guided fuzzing of what the picture keeps of a recording's samples. For any samples and
// any records over them and any levels: the envelope has a block for every Envelope::block
// samples, its low level never above its high; every stretch of damage shown lies inside the
// record it was found in, not empty, in order of its start; and so does every fault of a
// record's signal, each after the one before.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/sweep/damage.hpp"
#include "scan/sweep/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes cut the rest into up to three records, one reaching past its end.
  const std::span<const std::uint8_t> samples{data + 4, size - 4};
  const std::uint64_t n = samples.size();
  const auto at = [&](std::size_t i) { return n == 0 ? 0 : data[i] * n / 255; };
  const std::vector<ferrite::Span> records{
      {0, at(0)}, {at(0), at(1)}, {std::max(at(1), at(2)), n + data[3]}};

  const ferrite::Envelope envelope = ferrite::envelope_of(samples);
  if (envelope.levels.size() != (n + ferrite::Envelope::block - 1) / ferrite::Envelope::block) {
    __builtin_trap();
  }
  for (const auto& level : envelope.levels) {
    if (level.low > level.high) __builtin_trap();
  }

  // One thread: the damage is the same on any number, and threads would slow every run. The
  // levels come from the first two bytes, in any order.
  const auto found = ferrite::find_damage(samples, records, data[0], data[1], 1);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::uint64_t end = std::min(records[r].end, n);
    std::uint64_t after = records[r].start;
    for (const ferrite::SignalFault& f : found[r].faults) {
      if (f.begin >= f.end || f.begin < after || f.end > end) __builtin_trap();
      after = f.end;
    }
  }
  const std::vector<ferrite::Damage> damage = ferrite::shown_damage(found);
  for (std::size_t i = 0; i < damage.size(); ++i) {
    const ferrite::Damage& d = damage[i];
    if (d.start >= d.end || d.end > n) __builtin_trap();
    if (i > 0 && damage[i - 1].start > d.start) __builtin_trap();
    bool inside = false;
    for (const ferrite::Span& r : records)
      inside = inside || (r.start <= d.start && d.end <= r.end);
    if (!inside) __builtin_trap();
  }
  return 0;
}
