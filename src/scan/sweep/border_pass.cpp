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

}  // namespace

Counts Walk::counts() const {
  Counts counts{score, tally};
  counts.report.bytes = bytes;
  counts.records.accepted += accepted_record(bytes - last);
  counts.records.rejected += !accepted(bytes - last);
  return counts;
}

BorderPass::BorderPass(std::span<const int> borders) {
  for (const int border : borders) {
    this->borders.push_back(Border{border, edge_finders(border).front()});
  }
}

BorderPass& BorderPass::with(EdgeFinder finder) {
  for (Border& border : borders) border.find_edges = finder;
  return *this;
}

void BorderPass::take(std::span<const std::uint8_t> samples) {
  for (std::size_t at = 0; at < samples.size(); at += block_samples) {
    const std::size_t n = std::min(block_samples, samples.size() - at);
    for (Border& border : borders) take_block(border, samples.data() + at, n);
    taken += n;
  }
}

std::vector<std::array<Counts, 2>> BorderPass::finish() {
  std::vector<std::array<Counts, 2>> counts;
  for (Border& border : borders) {
    // The run in progress at the end of the recording ends here, as though at an edge.
    positions[2] = 0;
    walk(border, 1);
    counts.push_back({border.walks[as_recorded].counts(), border.walks[inverted].counts()});
  }
  return counts;
}

void BorderPass::take_block(Border& border, const std::uint8_t* block, std::size_t n) {
  int last = border.level;
  const std::size_t edges = border.find_edges(block, n, border.border, last, positions + 2);
  walk(border, edges);
  if (edges > 0) border.start = taken + static_cast<std::uint64_t>(positions[1 + edges]);
  border.level = last;
}

// Takes the runs that the `edges` edges at positions[2] on end, the first of them the run in
// progress; positions are relative to the block at `taken`.
void BorderPass::walk(Border& border, std::size_t edges) {
  // The run in progress started here; a length past long_counted_run means the same as any
  // other.
  const std::uint64_t back = std::min<std::uint64_t>(taken - border.start, long_counted_run);
  positions[0] = positions[1] = -static_cast<std::int32_t>(back);
  // Runs start with a 0-run: before a 1-run in progress, an empty one.
  const std::int32_t* runs = positions + 1 - border.level;
  const std::size_t complete = edges + static_cast<std::size_t>(border.level);
  // Empty runs after the last close both walks' last pairs: as recorded, an odd last 0-run
  // goes with an empty 1-run; inverted, an even last 1-run (as recorded) with an empty 0-run.
  // The next block starts with the run in progress and, inverted, an empty run before it.
  positions[2 + edges] = positions[3 + edges] = positions[1 + edges];
  walk_runs(runs, complete / 2 + 1, border.walks[as_recorded], border.walks[inverted]);
}

}  // namespace ferrite
