#include "scan/sweep/border_pass.hpp"

#include <algorithm>
#include <cstring>

namespace ferrite {

namespace {

// Walks both polarities over the pairs of runs kept of those between positions[0],
// positions[1], ..., the first of them a 0-run as recorded. As recorded, pair i is runs 2i and
// 2i + 1; inverted, runs 2i - 1 and 2i, run -1 being empty. Positions are relative to sample
// `base`.
[[gnu::noinline]] void walk_runs(const std::int32_t* positions, const KeptPairs& kept,
                                 std::size_t count, std::uint64_t base, Walk& recorded,
                                 Walk& inverted) {
  const WalkTables& t = walk_tables;
  std::size_t row = recorded.row, inverted_row = inverted.row;
  // Where each walk keeps the byte in progress.
  std::uint8_t* out = recorded.kept.data() + recorded.held;
  std::uint8_t* inverted_out = inverted.kept.data() + inverted.held;
  std::uint32_t byte = *out, inverted_byte = *inverted_out;
  // The last 1-run, which the inverted walk pairs with the next 0-run, and where it ends.
  std::size_t last_ones = 0;
  std::int32_t last_end = positions[0];
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t lengths = kept.lengths[k];
    const std::size_t zeros = lengths & kept_length_mask, ones = lengths >> 16;
    const PairStep& step = t.steps[row + t.zero_symbol[zeros] + t.one_symbol[ones]];
    const PairStep& inverted_step =
        t.steps[inverted_row + t.zero_symbol[last_ones] + t.one_symbol[zeros]];
    const std::int32_t inverted_end = last_end;
    const std::int32_t* const at = positions + 2 * std::size_t{kept.pairs[k]};
    last_ones = ones;
    last_end = at[2];
    row = step.next;
    inverted_row = inverted_step.next;
    // Each walk adds the 0-run's bits to the byte in progress, keeps it with zeros after it,
    // and moves on past the bytes the pair completes: the next starts from 0, and the second
    // byte of a pair is always 0. The byte stays in a register too, as reading it back from
    // where it was just kept would wait for the store on every pair.
    const unsigned completed = step.flags & Step::bytes_mask;
    const unsigned inverted_completed = inverted_step.flags & Step::bytes_mask;
    byte |= step.bits;
    inverted_byte |= inverted_step.bits;
    std::memcpy(out, &byte, sizeof byte);
    std::memcpy(inverted_out, &inverted_byte, sizeof inverted_byte);
    out += completed;
    inverted_out += inverted_completed;
    byte = completed != 0 ? 0 : byte;
    inverted_byte = inverted_completed != 0 ? 0 : inverted_byte;
    if ((step.flags | inverted_step.flags) & (Step::gap | PairStep::silence)) [[unlikely]] {
      recorded.held = static_cast<std::size_t>(out - recorded.kept.data());
      inverted.held = static_cast<std::size_t>(inverted_out - inverted.kept.data());
      recorded.events(step, completed, base + static_cast<std::uint64_t>(at[1]));
      inverted.events(inverted_step, inverted_completed,
                      base + static_cast<std::uint64_t>(inverted_end));
      out = recorded.kept.data() + recorded.held;
      inverted_out = inverted.kept.data() + inverted.held;
    }
  }
  recorded.row = row;
  recorded.held = static_cast<std::size_t>(out - recorded.kept.data());
  recorded.fold();
  inverted.row = inverted_row;
  inverted.held = static_cast<std::size_t>(inverted_out - inverted.kept.data());
  inverted.fold();
}

// Takes a block's runs, as RunBlock hands them over, in both walks. Empty runs after the last
// close both walks' last pairs: as recorded, an odd last 0-run goes with an empty 1-run;
// inverted, an even last 1-run (as recorded) with an empty 0-run. The next block starts with
// the run in progress and, inverted, an empty run before it.
auto walks_of(std::array<Walk, 2>& walks, std::uint64_t taken, PairKeeper keep, KeptPairs& kept) {
  return [&walks, taken, keep, &kept](const std::int32_t* bounds, std::size_t complete) {
    const std::size_t count = keep(bounds, complete / 2 + 1, kept);
    walk_runs(bounds, kept, count, taken, walks[as_recorded], walks[inverted]);
  };
}

}  // namespace

Counts Walk::counts() const {
  Counts counts{score, tally};
  counts.report.bytes = bytes();
  counts.records.accepted += accepted_record(bytes() - last);
  counts.records.rejected += !accepted(bytes() - last);
  return counts;
}

void Walk::finish(std::uint64_t end) {
  if (accepted_record(bytes() - last)) {
    fingerprints.push_back({begin, end, bytes() - last, hash_on(hash, {kept.data(), held})});
  }
}

std::vector<std::array<std::vector<Fingerprint>, 2>> BorderPass::take_fingerprints() {
  std::vector<std::array<std::vector<Fingerprint>, 2>> all;
  for (Border& border : borders) {
    // A sweep keeps them until the records are weighed: with no room to grow.
    for (Walk& walk : border.walks) walk.fingerprints.shrink_to_fit();
    all.push_back({std::move(border.walks[as_recorded].fingerprints),
                   std::move(border.walks[inverted].fingerprints)});
  }
  return all;
}

BorderPass::BorderPass(std::span<const int> borders) {
  for (const int border : borders) this->borders.push_back(Border{Runs{border}});
}

BorderPass& BorderPass::with(EdgeFinder finder) {
  for (Border& border : borders) border.runs.find_edges = finder;
  return *this;
}

void BorderPass::take(std::span<const std::uint8_t> samples) {
  for (std::size_t at = 0; at < samples.size(); at += block_samples) {
    const std::size_t n = std::min(block_samples, samples.size() - at);
    for (Border& border : borders) {
      block.take(border.runs, samples.data() + at, n, taken,
                 walks_of(border.walks, taken, keep, kept));
    }
    taken += n;
  }
}

std::vector<std::array<Counts, 2>> BorderPass::finish() {
  std::vector<std::array<Counts, 2>> counts;
  for (Border& border : borders) {
    block.finish(border.runs, taken, walks_of(border.walks, taken, keep, kept));
    for (Walk& walk : border.walks) walk.finish(taken);
    counts.push_back({border.walks[as_recorded].counts(), border.walks[inverted].counts()});
  }
  return counts;
}

}  // namespace ferrite
