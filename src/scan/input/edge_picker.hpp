// The parting of the edges found into records: which edges a record holds, where it starts and
// ends, and which are the hiss, the clicks and the steps into and out of silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "scan/input/edge_finder.hpp"
#include "scan/input/tape_signal.hpp"

namespace ferrite::input {

// Keeps the edges of the records and makes them alternate in direction, as those of a signal of
// two levels do. Inside a record every edge is a full step between a 0-cell and a 1-cell, and
// full edges follow one another within a run of nine cells. Between records lie a silence at
// the centre, the half steps into and out of it (both towards the 1-cells) and the hiss, and
// the full edges on either side lie at least eleven cells apart: records part where full edges
// lie farther apart than that. A record runs from its start edge, the step out of silence into
// its start cell, found in the samples before its first full edge, to its last full edge, and
// the silence after it keeps the level of the 0-cells. Between the full edges of a record a
// lower edge counts when it stands above the hiss. A half step at either end that the hiss
// makes as high as a full edge is told from one by its direction, once the records have shown
// the tape's polarity, and before that by how far the samples step across it. Of two edges of
// one direction in a row within a record, a full one beats a lower one (a click or the hiss),
// and of two full ones (one edge heard twice) the higher stays; two lower ones are the steps
// into and out of a silence too short to part records, and the second stays. A record of a
// single edge is a crackle.
class EdgePicker {
 public:
  // The edges are those of `samples`.
  explicit EdgePicker(std::span<const std::uint8_t> samples) : samples(samples) {}

  // Takes the next edge found.
  void step(const Edge& edge);

  // Ends the record in progress. A step into silence that the hiss made as high as a full edge
  // is no edge of it.
  void finish();

  // Positions of the edges, in order, the first rising when first_rising, then alternating.
  std::vector<double> at;
  bool first_rising = false;

 private:
  // The start cell and the 1-cells after it are at most this long, with the speed 10 % slow.
  static constexpr double longest_ones =
      (longest_run_cells + 0.5) * samples_per_cell / slowest_speed;
  // Full edges farther apart than this belong to two records: longer than nine cells on a tape
  // 10 % slow, with their jitter, and shorter than the eleven cells around a silence of nine
  // on one up to 4 % fast (around a silence of ten, up to 10 % fast).
  static constexpr double record_gap = (longest_run_cells + 1.5) * samples_per_cell;
  // The slope of an edge reaches this far to either side of its middle.
  static constexpr std::ptrdiff_t blur = 3;
  // How far a start edge must stand out of the hiss against the step that stands out most
  // before a first full edge: the hiss in a short start cell stands out less than half as far.
  static constexpr double stand_share = 0.6;
  // A half step rises half as far as a full edge, measured alike; a full edge after a cell
  // drooping through a weak low end, at least 0.7 as far.
  static constexpr double half_share = 0.65;
  // The polarity is known once this many more records have shown one than the other.
  static constexpr int known_polarity = 2;

  // The start edge of a record whose first full edge is `full`: where the samples shortly
  // before it step from the level of the silence to that of the start cell, the other way. A
  // position is weighed by the difference between the mean of the cell after it (up to the full
  // edge) and of the cell before it, which hears that half step through more hiss than the
  // slope does, and by how far that stands out of the hiss, which grows with the samples the
  // means take. The start edge is the latest position where the difference reaches a quarter
  // of the full edge and stands out nearly as far as the step that stands out most, moved to
  // where it stands out most within a cell before: later than the step into the silence
  // before, which goes the same way.
  std::optional<double> start_of(const Edge& full);

  // The sample at `i` through the same median as the slope.
  int cleaned(std::ptrdiff_t i) const;

  // The first full edge of a record and its start edge, until the record's second full edge
  // (`next`, none when there is none) shows which they are. A step out of silence that the
  // hiss made as high as a full edge is the start edge itself.
  void open(const Edge* next);

  // Whether `edge`, next to the full edge `full` in a record, is a step into or out of
  // silence. Such steps go towards the 1-cells of the tape, and no full edge at either end of a
  // record does: once the records have shown the tape's polarity (their last full edges step
  // into 0-cells), that decides. Before, the height does: a half step rises half as far as a
  // full edge, from the mean before it to the mean after, each away from the slope of the edge
  // and within a cell.
  bool step_of_silence(const Edge& edge, const Edge& full) const;

  double rise_of(const Edge& edge) const;

  // Takes `edge` into the record.
  void take(const Edge& edge);

  std::span<const std::uint8_t> samples;
  // The edges since the last full edge.
  std::vector<Edge> between;
  // The cleaned samples before a first full edge, summed.
  std::vector<std::int64_t> sums;
  double last_full = -std::numeric_limits<double>::infinity();
  // Whether the record in progress has taken an edge yet.
  bool opened = false;
  // The edge taken last, and the one before it.
  Edge last{}, before_last{};
  // The full edges taken into the record in progress: how many, and the last two.
  int fulls = 0;
  Edge latest_full{}, earlier_full{};
  struct Opening {
    Edge full;
    std::optional<double> start;
  };
  std::optional<Opening> opening;
  // Records whose last full edge rises, less those where it falls.
  int zeros_rising = 0;
};

}  // namespace ferrite::input
