/*
 * Hands the buffered bytes to the stream in one write, then empties the buffer.
 */
#include "tape_writer.hpp"

namespace ferrite::test {

void TapeWriter::flush() {
  if (bufcount == 0) return;
  std::fwrite(buffer, 1, bufcount, outfile);
  bufcount = 0;
}

}  // namespace ferrite::test
