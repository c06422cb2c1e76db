// The tape image writer of the stages: the image in writes of block_size bytes, as the
// converter makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ferrite/core.hpp"

namespace ferrite::test {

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

}  // namespace ferrite::test
