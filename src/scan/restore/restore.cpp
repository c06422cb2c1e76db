/*
 * Turns one channel into a two-level signal, and packs such a signal into bits on disk and back.
 * restore() passes the slope of each block through the finder to the picker, measures the cell
 * length from the edges kept, builds the time map if the speed is off, and then renders. Two slope
 * buffers alternate: the calling thread reads one while other threads fill the next. The knots
 * that place the edges also let source_position() map back.
 */
#include "scan/restore/restore.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "scan/parallel.hpp"
#include "scan/restore/cell_length.hpp"
#include "scan/restore/edge_finder.hpp"
#include "scan/restore/edge_picker.hpp"
#include "scan/restore/render.hpp"
#include "scan/restore/tape_signal.hpp"

namespace ferrite {

namespace {

using input::CellLength;
using input::Edge;
using input::edge_heights;
using input::EdgePicker;
using input::piece;
using input::render;
using input::Slope;
using input::SlopeEdgeFinder;

// Blocks whose slope one worker works out at a time.
constexpr std::size_t stretch_blocks = 32;

// Samples packed and unpacked at a time: a whole number of bytes of bits.
constexpr std::size_t pack_block = std::size_t{1} << 20;

}  // namespace

double Restored::source_position(double restored_position) const {
  if (knots.empty()) return restored_position;
  // The first and last knots are left out of the search, so that a knot is found on both sides of
  // any position; one beyond the ends extends the outer segment.
  const auto after = std::upper_bound(knots.begin() + 1, knots.end() - 1, restored_position,
                                      [](double r, const Knot& knot) { return r < knot.restored; });
  const Knot &from = after[-1], &to = *after;
  return from.source + (restored_position - from.restored) * (to.source - from.source) /
                           (to.restored - from.restored);
}

PackedLevels pack_levels(std::span<const std::uint8_t> samples) {
  PackedLevels packed{input::TemporaryFile(), samples.size()};
  std::vector<std::uint8_t> bits;
  for (std::size_t from = 0; from < samples.size(); from += pack_block) {
    const std::span<const std::uint8_t> block =
        samples.subspan(from, std::min(pack_block, samples.size() - from));
    bits.assign((block.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < block.size(); ++i) {
      // The lowest bit comes first: sample 10 goes to bit 2 of byte 1. Any value but restored_high
      // is packed as low.
      bits[i / 8] |= static_cast<std::uint8_t>((block[i] == restored_high) << (i % 8));
    }
    // `from` is a multiple of pack_block, itself a multiple of 8, so each block starts on a whole
    // byte.
    packed.bits->write(from / 8, bits.data(), bits.size());
  }
  return packed;
}

std::vector<std::uint8_t> unpack_levels(const PackedLevels& packed) {
  std::vector<std::uint8_t> samples(packed.length);
  std::vector<std::uint8_t> bits;
  for (std::size_t from = 0; from < samples.size(); from += pack_block) {
    const std::size_t n = std::min(pack_block, samples.size() - from);
    bits.resize((n + 7) / 8);
    packed.bits->read(from / 8, bits.data(), bits.size());
    for (std::size_t i = 0; i < n; ++i) {
      samples[from + i] = (bits[i / 8] >> (i % 8)) & 1 ? restored_high : restored_low;
    }
  }
  return samples;
}

Restored restore(std::span<const std::uint8_t> samples, std::size_t cores) {
  Restored out;
  SlopeEdgeFinder finder{edge_heights(samples)};
  EdgePicker edges;
  // The slope of a block rests on its samples alone, while the edges found follow the level
  // along the tape: the other cores work out the slope of the next blocks while this thread
  // finds the edges in the last ones.
  const std::size_t workers = workers_for(cores);
  const std::size_t blocks = (samples.size() + block_samples - 1) / block_samples;
  const std::size_t batch = workers * stretch_blocks;
  std::array<std::vector<std::int16_t>, 2> slopes;
  const auto work_out = [&](std::size_t from, std::vector<std::int16_t>& slope) {
    const std::size_t n = std::min(batch, blocks - from);
    // Resized on the calling thread before the job is handed out, so that the buffer does not move
    // while the stretches write to it, each to its own part.
    slope.resize(n * block_samples);
    return [&slope, &samples, from, n](std::size_t, std::size_t stretch) {
      Slope of{samples};
      for (std::size_t b = stretch * stretch_blocks;
           b < std::min(n, (stretch + 1) * stretch_blocks); ++b) {
        const std::span<const std::int16_t> block = of.step((from + b) * block_samples);
        std::copy(block.begin(), block.end(),
                  slope.begin() + static_cast<std::ptrdiff_t>(b * block_samples));
      }
    };
  };
  const auto stretches = [&](std::size_t from) {
    return (std::min(batch, blocks - from) + stretch_blocks - 1) / stretch_blocks;
  };
  // The first batch has no earlier one to overlap with, so it is worked out in full before the
  // loop.
  if (blocks > 0) in_parallel(stretches(0), workers, work_out(0, slopes[0]));
  for (std::size_t from = 0, at = 0; from < blocks; from += batch, at ^= 1) {
    const std::size_t next = from + batch;
    // The calling thread finds the edges meanwhile: the next batch goes to the other threads.
    Parallel ahead{next < blocks ? stretches(next) : 0, workers - 1,
                   next < blocks ? work_out(next, slopes[at ^ 1]) : Parallel::Job{}};
    for (std::size_t b = from; b < std::min(blocks, next); ++b) {
      const std::size_t first = b * block_samples;
      // The last block may be shorter than its slot in the buffer; only the slope of real samples
      // goes to the finder.
      const std::size_t n = std::min(block_samples, samples.size() - first);
      finder.step(first,
                  std::span<const std::int16_t>(slopes[at]).subspan((b - from) * block_samples, n),
                  [&](const Edge& edge) { edges.step(edge); });
    }
    // The buffers swap roles after this: the one being filled must be complete before the next
    // round reads it.
    ahead.wait();
  }
  edges.finish();
  // The edges stay while the samples are written, but no room for the slope.
  slopes = {};

  CellLength cell_length{edges.at, samples.size()};
  std::size_t length = samples.size();
  if (const std::optional<double> overall = cell_length.overall()) {
    out.speed = samples_per_cell / *overall;
    const std::vector<double> cell = cell_length.by_block(*overall);
    for (const double c : cell) out.speeds.push_back(static_cast<float>(samples_per_cell / c));
    if (cell_length.off_speed(cell)) {
      out.corrected = true;
      out.knots.push_back({0, 0});
      for (std::size_t b = 0; b < cell.size(); ++b) {
        const double source =
            static_cast<double>(std::min((b + 1) * block_samples, samples.size()));
        const Restored::Knot& last = out.knots.back();
        // Each block is stretched by the nominal cell over the measured one: with a cell of 17.5
        // samples, 4096 source samples take 4096 * 18.375 / 17.5 = 4300.8 restored ones.
        out.knots.push_back(
            {last.restored + (source - last.source) * samples_per_cell / cell[b], source});
      }
      length = static_cast<std::size_t>(std::round(out.knots.back().restored));
    }
  }
  // render() writes whole pieces that may run past `length`; the surplus is cut off again below.
  out.samples.resize(length + piece);
  render(edges.at, edges.first_rising, out.knots, length, out.samples);
  out.samples.resize(length);
  return out;
}

}  // namespace ferrite
