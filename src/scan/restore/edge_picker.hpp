// The parting of the edges found into records: which edges a record holds, where it starts and
// ends, and which are the hiss and the clicks.
#pragma once

#include <limits>
#include <optional>
#include <vector>

#include "scan/restore/edge_finder.hpp"
#include "scan/restore/edge_list.hpp"
#include "scan/restore/tape_signal.hpp"

namespace ferrite::input {

// Keeps the edges of the records and makes them alternate in direction, as those of a signal of
// two levels do. The tape writes its leader and its gaps as 0-cells, a steady level that a
// coupling capacitor or a weak low end lets decay towards the centre, at its own rate: a gap
// holds the 0-cell level, decays part of the way, or reaches the centre, and in none of these
// does it make an edge. Inside a record every edge is a step between a 0-cell and a 1-cell, and
// edges follow one another within a run of nine cells: records part where the edges that stand
// above the hiss lie farther apart than that. Most are full steps, the step out of the gap into
// the start cell too, which a high-pass passes whole whatever the gap decayed to. Only a loud
// tape, where the signal decayed to the centre (in a gap, or in a long run through a weak low
// end), steps beyond the full scale of the sound card: that step clips, and it and the first few
// after it stand lower than the full edges, though well above the hiss. So a record runs from
// the first edge before its first full edge to its last full edge, and the gap keeps the level
// of the 0-cells on both sides. Edges with a single full edge among them are a crackle, and with
// none the hiss or a click. Every record after a gap steps into its start cell the same way:
// once one has shown which, a first edge that goes the other way shows the tape resuming inside
// a record after a dropout, not a new record. Of two edges of one direction in a row within a
// record, a full one beats a lower one (a click or the hiss), and of two full ones (one edge
// heard twice) the higher stays; of two lower ones the second stays.
class EdgePicker {
 public:
  // Takes the next edge found.
  void step(const Edge& edge);

  // Ends the record in progress. Its first edge steps into the 1-cells, so that an even number
  // of edges brings it back to the 0-cells of the gap; where an edge was lost inside it, it
  // steps back a cell after its last, so that the gap after it still reads as 0-cells.
  void finish();

  // Positions of the edges, in order, the first rising when first_rising, then alternating.
  EdgeList at;
  bool first_rising = false;

 private:
  // Edges farther apart than this belong to two records: longer than nine cells on a tape
  // 10 % slow, with their jitter. The shortest gap, ten idle 0-cells after a last 1-cell, may
  // lie within it on a tape that is not slow: records it does not part are taken as one, every
  // edge between them a real one.
  static constexpr double record_gap = (longest_run_cells + 1.5) * samples_per_cell;
  // No run inside a record is longer than this, with the speed 10 % slow: a first edge sooner
  // than this after the recording begins may end a run that it began inside.
  static constexpr double longest_run =
      (longest_run_cells + 0.5) * samples_per_cell / slowest_speed;

  // Takes `edge` into the record.
  void take(const Edge& edge);

  // The lower edges since the last full edge, or since the gap before the first.
  std::vector<Edge> between;
  // The first full edge after a gap, until a second shows it is no crackle, and the lower edges
  // before it.
  std::optional<Edge> pending;
  std::vector<Edge> opening;
  // Whether a record is in progress, and where the last edge above the hiss lies.
  bool recording = false;
  double last_at = -std::numeric_limits<double>::infinity();
  // The edge taken last, and how many the record in progress has taken.
  Edge last{};
  int edges_in_record = 0;
  // Whether the record in progress began after a gap, with a step into its start cell: one the
  // recording begins inside shows no gap before its first full edge, and so not which way its
  // cells lie.
  bool after_gap = true;
  // Which way the steps into the start cells go, once a record after a gap has shown it.
  std::optional<bool> start_rising;
};

}  // namespace ferrite::input
