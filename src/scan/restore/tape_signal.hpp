// What the restoring knows of the tape signal, and measures each of its steps against: the
// nominal cell, the longest run inside a record, the speeds a tape may run at, how long a gap
// lasts, and the blocks the recording is taken in.
#pragma once

#include <cstddef>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"
#include "ferrite/run_block.hpp"

namespace ferrite::input {

// The longest run inside a record: a byte of 0x00 holds its start cell and eight 1-cells, one
// of 0xff eight 0-cells and the idle 0-cell before the next start cell.
inline constexpr int longest_run_cells = frame_cells;
// The speeds, against the nominal, that the tape may run at.
inline constexpr double slowest_speed = 0.9, fastest_speed = 1.1;

// No edge for this long is a gap (the leader, or the 0-cells between records): longer than any
// run inside a record, even on a tape 10 % slow (9 cells of 20.4 samples).
inline constexpr double quiet = 12 * samples_per_cell;

// The restoring takes the recording in the converter's blocks, of block_samples
// (ferrite/run_block.hpp), and measures the speed over blocks of that length too.
using ferrite::block_samples;

}  // namespace ferrite::input
