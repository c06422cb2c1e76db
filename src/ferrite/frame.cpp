/*
 * Writes out the buffered bytes in one call and empties the buffer.
 */
#include "ferrite/frame.hpp"

namespace ferrite {

void TapeWriter::flush() {
  if (bufcount == 0) return;
  std::fwrite(buffer, 1, bufcount, outfile);
  bufcount = 0;
}

}  // namespace ferrite
