#include "scan/sweep/border_pass.hpp"

#include <algorithm>
#include <cstring>

namespace ferrite {

namespace {

// Neither machine takes a cell from a run shorter than this, so a pair of two such runs changes
// nothing in either polarity: as recorded it leaves the state as it is; inverted, the 1-run
// before it goes with the 0-run after it. Noise near a level of the signal is mostly such runs.
constexpr std::uint32_t no_cell = shortest_run(1);

// Keeps the pairs of runs between positions[0], positions[1], ..., `pairs` of them, but for
// those of two runs without a cell, and returns how many it kept. The last is always kept,
// as the inverted walk leaves only its last run to the next block.
std::size_t keep_pairs(const std::int32_t* positions, std::size_t pairs, KeptPairs& kept) {
  std::size_t n = 0;
  std::int32_t from = positions[0];
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::int32_t middle = positions[2 * i + 1], to = positions[2 * i + 2];
    const auto zeros = static_cast<std::uint32_t>(middle - from);
    const auto ones = static_cast<std::uint32_t>(to - middle);
    kept[n] = kept_pair(zeros, ones, i);
    n += static_cast<std::size_t>(zeros >= no_cell || ones >= no_cell || i + 1 == pairs);
    from = to;
  }
  return n;
}

// Walks both polarities over the pairs of runs kept of those between positions[0],
// positions[1], ..., the first of them a 0-run as recorded. As recorded, pair i is runs 2i and
// 2i + 1; inverted, runs 2i - 1 and 2i, run -1 being empty. Positions are relative to sample
// `base`.
[[gnu::noinline]] void walk_runs(const std::int32_t* positions, const std::uint64_t* pairs,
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
  const std::uint64_t* const end = pairs + count;
  for (; pairs != end; ++pairs) {
    const std::size_t zeros = *pairs & kept_length_mask, ones = *pairs >> 16 & kept_length_mask;
    const PairStep& step = t.steps[row + t.zero_symbol[zeros] + t.one_symbol[ones]];
    const PairStep& inverted_step =
        t.steps[inverted_row + t.zero_symbol[last_ones] + t.one_symbol[zeros]];
    const std::int32_t inverted_end = last_end;
    const std::int32_t* const at = positions + 2 * (*pairs >> 32);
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
auto walks_of(std::array<Walk, 2>& walks, std::uint64_t taken, KeptPairs& kept) {
  return [&walks, taken, &kept](const std::int32_t* bounds, std::size_t complete) {
    const std::size_t count = keep_pairs(bounds, complete / 2 + 1, kept);
    walk_runs(bounds, kept.data(), count, taken, walks[as_recorded], walks[inverted]);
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
      block.take(border.runs, samples.data() + at, n, taken, walks_of(border.walks, taken, kept));
    }
    taken += n;
  }
}

std::vector<std::array<Counts, 2>> BorderPass::finish() {
  std::vector<std::array<Counts, 2>> counts;
  for (Border& border : borders) {
    block.finish(border.runs, taken, walks_of(border.walks, taken, kept));
    for (Walk& walk : border.walks) walk.finish(taken);
    counts.push_back({border.walks[as_recorded].counts(), border.walks[inverted].counts()});
  }
  return counts;
}

}  // namespace ferrite
