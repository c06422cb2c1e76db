#include "scan/sweep/border_pass.hpp"

#include <algorithm>

namespace ferrite {

namespace {

// Walks both polarities over the runs between positions[0], positions[1], ..., the first of
// them a 0-run as recorded, `pairs` pairs of them. As recorded, pair i is runs 2i and 2i + 1;
// inverted, runs 2i - 1 and 2i, run -1 being empty.
[[gnu::noinline]] void walk_runs(const std::int32_t* positions, std::size_t pairs, Walk& recorded,
                                 Walk& inverted) {
  const WalkTables& t = walk_tables;
  std::size_t row = recorded.row, record_row = recorded.record_row;
  std::size_t inverted_row = inverted.row, inverted_record_row = inverted.record_row;
  std::uint64_t bytes = recorded.bytes, inverted_bytes = inverted.bytes;
  // The last 1-run, which the inverted walk pairs with the next 0-run.
  std::size_t held = 0;
  const std::int32_t* const end = positions + 2 * pairs;
  for (; positions != end; positions += 2) {
    const std::int32_t middle = positions[1];
    // Differences of 32 bits, which come widened for free.
    const std::size_t zeros = static_cast<std::uint32_t>(middle - positions[0]);
    const std::size_t ones = static_cast<std::uint32_t>(positions[2] - middle);
    const Step& step = t.ferrite_steps[row + t.zero_symbol[zeros] + t.one_symbol[ones]];
    const Step& record =
        t.record_steps[record_row + t.counted_zero_symbol[zeros] + t.one_symbol[ones]];
    const Step& inverted_step =
        t.ferrite_steps[inverted_row + t.zero_symbol[held] + t.one_symbol[zeros]];
    const Step& inverted_record =
        t.record_steps[inverted_record_row + t.counted_zero_symbol[held] + t.one_symbol[zeros]];
    held = ones;
    row = step.next;
    record_row = record.next;
    inverted_row = inverted_step.next;
    inverted_record_row = inverted_record.next;
    if ((step.flags | record.flags | inverted_step.flags | inverted_record.flags) & Step::gap)
        [[unlikely]] {
      recorded.events(step, record, bytes);
      inverted.events(inverted_step, inverted_record, inverted_bytes);
    }
    // Both machines of a walk decode the same frames.
    bytes += step.flags & Step::bytes_mask;
    inverted_bytes += inverted_step.flags & Step::bytes_mask;
  }
  recorded.row = row;
  recorded.record_row = record_row;
  recorded.bytes = bytes;
  inverted.row = inverted_row;
  inverted.record_row = inverted_record_row;
  inverted.bytes = inverted_bytes;
}

// Takes a block's runs, as RunBlock hands them over, in both walks. Empty runs after the last
// close both walks' last pairs: as recorded, an odd last 0-run goes with an empty 1-run;
// inverted, an even last 1-run (as recorded) with an empty 0-run. The next block starts with
// the run in progress and, inverted, an empty run before it.
auto walks_of(std::array<Walk, 2>& walks) {
  return [&walks](const std::int32_t* bounds, std::size_t complete) {
    walk_runs(bounds, complete / 2 + 1, walks[as_recorded], walks[inverted]);
  };
}

}  // namespace

Counts Walk::counts() const {
  Counts counts{score, tally};
  counts.report.bytes = bytes;
  counts.records.accepted += accepted_record(bytes - last);
  counts.records.rejected += !accepted(bytes - last);
  return counts;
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
      block.take(border.runs, samples.data() + at, n, taken, walks_of(border.walks));
    }
    taken += n;
  }
}

std::vector<std::array<Counts, 2>> BorderPass::finish() {
  std::vector<std::array<Counts, 2>> counts;
  for (Border& border : borders) {
    block.finish(border.runs, taken, walks_of(border.walks));
    counts.push_back({border.walks[as_recorded].counts(), border.walks[inverted].counts()});
  }
  return counts;
}

}  // namespace ferrite
