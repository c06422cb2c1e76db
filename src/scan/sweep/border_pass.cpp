#include "scan/sweep/border_pass.hpp"

#include <algorithm>
#include <cstring>

namespace ferrite {

namespace {

// Walks both polarities over the runs between positions[0], positions[1], ..., the first of
// them a 0-run as recorded, `pairs` pairs of them. As recorded, pair i is runs 2i and 2i + 1;
// inverted, runs 2i - 1 and 2i, run -1 being empty. Positions are relative to sample `base`.
[[gnu::noinline]] void walk_runs(const std::int32_t* positions, std::size_t pairs,
                                 std::uint64_t base, Walk& recorded, Walk& inverted) {
  const WalkTables& t = walk_tables;
  std::size_t row = recorded.row, inverted_row = inverted.row;
  // Where each walk keeps the byte in progress.
  std::uint8_t* out = recorded.kept.data() + recorded.held;
  std::uint8_t* inverted_out = inverted.kept.data() + inverted.held;
  // The last 1-run, which the inverted walk pairs with the next 0-run.
  std::size_t last_ones = 0;
  const std::int32_t* const end = positions + 2 * pairs;
  for (; positions != end; positions += 2) {
    const std::int32_t middle = positions[1];
    // Differences of 32 bits, which come widened for free.
    const std::size_t zeros = static_cast<std::uint32_t>(middle - positions[0]);
    const std::size_t ones = static_cast<std::uint32_t>(positions[2] - middle);
    const PairStep& step = t.steps[row + t.zero_symbol[zeros] + t.one_symbol[ones]];
    const PairStep& inverted_step =
        t.steps[inverted_row + t.zero_symbol[last_ones] + t.one_symbol[zeros]];
    last_ones = ones;
    row = step.next;
    inverted_row = inverted_step.next;
    // Each walk adds the 0-run's bits to the byte in progress, where it keeps it, with zeros
    // after it, and moves on past the bytes the pair completes: the next starts from 0, and the
    // second byte of a pair is always 0.
    const unsigned completed = step.flags & Step::bytes_mask;
    const unsigned inverted_completed = inverted_step.flags & Step::bytes_mask;
    const std::uint32_t word = *out | std::uint32_t{step.bits};
    const std::uint32_t inverted_word = *inverted_out | std::uint32_t{inverted_step.bits};
    std::memcpy(out, &word, sizeof word);
    std::memcpy(inverted_out, &inverted_word, sizeof inverted_word);
    out += completed;
    inverted_out += inverted_completed;
    if ((step.flags | inverted_step.flags) & (Step::gap | PairStep::silence)) [[unlikely]] {
      recorded.held = static_cast<std::size_t>(out - recorded.kept.data());
      inverted.held = static_cast<std::size_t>(inverted_out - inverted.kept.data());
      recorded.events(step, completed, base + static_cast<std::uint64_t>(positions[1]));
      inverted.events(inverted_step, inverted_completed,
                      base + static_cast<std::uint64_t>(positions[0]));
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
auto walks_of(std::array<Walk, 2>& walks, std::uint64_t taken) {
  return [&walks, taken](const std::int32_t* bounds, std::size_t complete) {
    walk_runs(bounds, complete / 2 + 1, taken, walks[as_recorded], walks[inverted]);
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
      block.take(border.runs, samples.data() + at, n, taken, walks_of(border.walks, taken));
    }
    taken += n;
  }
}

std::vector<std::array<Counts, 2>> BorderPass::finish() {
  std::vector<std::array<Counts, 2>> counts;
  for (Border& border : borders) {
    block.finish(border.runs, taken, walks_of(border.walks, taken));
    for (Walk& walk : border.walks) walk.finish(taken);
    counts.push_back({border.walks[as_recorded].counts(), border.walks[inverted].counts()});
  }
  return counts;
}

}  // namespace ferrite
