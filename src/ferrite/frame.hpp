// Frame decoder: the output end of the decoder.
//
// On tape a byte is a frame of nine cells: a start cell of value 1, then eight data cells,
// least significant bit first, each carrying the inverse of its value. There is no stop cell.
#pragma once

#include <algorithm>

namespace ferrite {

inline constexpr int data_cells = 8;
inline constexpr int frame_cells = 1 + data_cells;
// What a run of cells did to the frames, counted in cells of the run.
struct RunFrames {
  // Cells of the frame in progress before the run, its start cell included: 0 while idle.
  int before;
  // The run's cells that the frames took: every 1-cell, and the 0-cells that a frame in
  // progress takes as data up to its last data cell. The others, always the last of the run,
  // are idle 0-cells.
  int taken;
  // The frames the run completed, 0 to 2, and its cells up to the last cell of the last of
  // them (0 when it completed none).
  int bytes, end;
  // The run's cells before the last start cell in it, or -1 when it holds none.
  int start;
};

// Assembles frames from the cells, in signal order, and hands each byte to the writer, which
// it holds by value or, given a reference type, by reference.
template <class Writer>
struct FrameDecoder {
  constexpr explicit FrameDecoder(Writer writer) : writer(static_cast<Writer>(writer)) {}

  constexpr void putbit(int cell) {
    if (!busy) {
      // A 1-cell while idle is a start cell; an idle 0-cell is nothing to the frame.
      busy = cell != 0;
      return;
    }
    if (cell == 0) a |= 1 << bits;
    if (++bits == data_cells) {
      writer.putbyte(a);
      busy = bits = a = 0;
    }
  }

  // n cells of one value, exactly as n calls of putbit: a run hands over its cells at once.
  constexpr RunFrames putbits(int cell, int n) {
    // Cells of the frame so far, the start cell included: 0 while idle, so that one sum
    // follows the frame from either state.
    RunFrames run{busy + bits, 0, 0, 0, -1};
    // Every 1-cell is a start or data cell; a frame in progress takes 0-cells as data up to
    // its last data cell, and a 0-cell while idle is nothing to the frame.
    run.taken = cell != 0 ? n : busy ? std::min(n, data_cells - bits) : 0;
    if (cell == 0) a |= ((1 << run.taken) - 1) << bits;
    int position = run.before + run.taken;
    if (position >= frame_cells) {
      writer.putbyte(a);
      a = 0;
      position -= frame_cells;
      ++run.bytes;
      // Ten 1-cells can finish one frame and the whole of the next.
      if (position >= frame_cells) {
        writer.putbyte(0);
        position -= frame_cells;
        ++run.bytes;
      }
      run.end = run.taken - position;
    }
    if (cell != 0) {
      // The last frame a 1-run reaches, still in progress or just completed, starts this many
      // cells before the run's end: in the run, unless it began before it.
      const int last = n - (position > 0 ? position : frame_cells);
      if (last >= 0) run.start = last;
    }
    busy = position > 0;
    bits = position - busy;
    return run;
  }

  Writer writer;
  // 1 from a start cell until the last data cell of its frame.
  int busy = 0;
  // Data cells taken into the current frame.
  int bits = 0;
  // The byte being assembled.
  int a = 0;
};

template <class Writer>
FrameDecoder(Writer&) -> FrameDecoder<Writer&>;

}  // namespace ferrite
