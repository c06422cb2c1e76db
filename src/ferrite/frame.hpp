// Frame decoder and tape image writer: the output end of the decoder.
//
// On tape a byte is a frame of nine cells: a start cell of value 1, then eight data cells,
// least significant bit first, each carrying the inverse of its value. There is no stop cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ferrite {

inline constexpr int data_cells = 8;
inline constexpr int frame_cells = 1 + data_cells;
// Bytes collected before each write of the tape image.
inline constexpr std::size_t block_size = 1024;

// Collects decoded bytes and writes them to the tape image a block at a time; the image holds
// exactly the bytes handed over, in order, and nothing else.
struct TapeWriter {
  explicit TapeWriter(std::FILE* outfile) : outfile(outfile) {}

  // A byte 0 to 255 is appended to the image; any negative value writes out what the buffer
  // holds. Write results are left to the caller to find in the stream's error state.
  void putbyte(int byte) {
    if (byte < 0) {
      flush();
      return;
    }
    ++totalcount;
    buffer[bufcount++] = static_cast<unsigned char>(byte);
    if (bufcount == block_size) flush();
  }

  void flush();

  std::FILE* outfile;
  unsigned char buffer[block_size] = {};
  std::size_t bufcount = 0;
  // Bytes handed over so far, those still in the buffer included.
  std::uint64_t totalcount = 0;
};

// Assembles frames from the cells, in signal order, and hands each byte to the writer, which
// it holds by value or, given a reference type, by reference.
template <class Writer>
struct FrameDecoder {
  explicit FrameDecoder(Writer writer) : writer(static_cast<Writer>(writer)) {}

  void putbit(int cell) {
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
  // Returns how many of them were idle 0-cells, which are always the last of the run.
  int putbits(int cell, int n) {
    // Every 1-cell is a start or data cell; a frame in progress takes 0-cells as data up to
    // its last data cell, and a 0-cell while idle is nothing to the frame.
    const int taken = cell != 0 ? n : busy ? std::min(n, data_cells - bits) : 0;
    if (cell == 0) a |= ((1 << taken) - 1) << bits;
    // Cells of the frame so far, the start cell included: 0 while idle, so that one sum
    // follows the frame from either state.
    int position = busy + bits + taken;
    if (position >= frame_cells) {
      writer.putbyte(a);
      a = 0;
      position -= frame_cells;
      // Ten 1-cells can finish one frame and the whole of the next.
      if (position >= frame_cells) {
        writer.putbyte(0);
        position -= frame_cells;
      }
    }
    busy = position > 0;
    bits = position - busy;
    return n - taken;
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
