/*
 * Finds the edges in the samples, estimates the cell length from them and renders a new signal,
 * with its time axis stretched or squeezed where the recording is off speed. Knots, pairs of
 * restored and source positions, hold that time map: restore() builds it and hands it to render(),
 * and source_position() leads back through it.
 */
#include "scan/input/restore.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "scan/input/cell_length.hpp"
#include "scan/input/edge_finder.hpp"
#include "scan/input/edge_picker.hpp"
#include "scan/input/render.hpp"
#include "scan/input/tape_signal.hpp"

namespace ferrite {

namespace {

using input::block_length;
using input::CellLength;
using input::Edge;
using input::edge_heights;
using input::EdgePicker;
using input::for_each_block;
using input::piece;
using input::render;
using input::SlopeEdgeFinder;

}  // namespace

double Restored::source_position(double restored_position) const {
  if (knots.empty()) return restored_position;
  // Leaving out the first and last knot gives `after` a neighbour before it. With knots {0,0},
  // {110,100}, {210,200}, position 160 gives 100 + 50 * 100 / 100 = 150.
  const auto after = std::upper_bound(knots.begin() + 1, knots.end() - 1, restored_position,
                                      [](double r, const Knot& knot) { return r < knot.restored; });
  const Knot &from = after[-1], &to = *after;
  return from.source + (restored_position - from.restored) * (to.source - from.source) /
                           (to.restored - from.restored);
}

Restored restore(std::span<const std::uint8_t> samples) {
  Restored out;
  SlopeEdgeFinder finder{edge_heights(samples)};
  EdgePicker edges;
  for_each_block(samples, [&](std::size_t first, std::span<const std::int16_t> slope) {
    finder.step(first, slope, [&](const Edge& edge) { edges.step(edge); });
  });
  edges.finish();

  CellLength cell_length{edges.at, samples.size()};
  std::size_t length = samples.size();
  if (const std::optional<double> overall = cell_length.overall()) {
    // Above 1 when cells are shorter than nominal; set even when no correction follows.
    out.speed = samples_per_cell / *overall;
    const std::vector<double> cell = cell_length.by_block(*overall);
    if (cell_length.off_speed(cell)) {
      out.corrected = true;
      out.knots.push_back({0, 0});
      for (std::size_t b = 0; b < cell.size(); ++b) {
        // The last block may be short, so its end is held to the end of the samples.
        const double source = static_cast<double>(std::min((b + 1) * block_length, samples.size()));
        const Restored::Knot& last = out.knots.back();
        out.knots.push_back(
            {last.restored + (source - last.source) * samples_per_cell / cell[b], source});
      }
      length = static_cast<std::size_t>(std::round(out.knots.back().restored));
    }
  }
  out.samples.resize(length + piece);
  render(edges.at, edges.first_rising, out.knots, length, out.samples);
  out.samples.resize(length);
  return out;
}

}  // namespace ferrite
