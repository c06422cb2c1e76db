// Coverage-guided fuzzing of the whole decoding pipeline in memory. The input's first two
// bytes give border, the rest is the recording; the converter, with each of its edge finders,
// and the stages must give the report and the image that the plain per-sample rendering gives,
// to the byte.
#include <cstdint>
#include <span>

#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // -299 to 299: every edge of the comparison, and room on either side of it.
  const int border = static_cast<std::int16_t>(data[0] | data[1] << 8) % 300;
  const std::span<const std::uint8_t> samples{data + 2, size - 2};
  const ferrite::test::Conversion expected = ferrite::test::reference_convert(samples, border);
  if (ferrite::test::convert_by_stages(samples, border) != expected) __builtin_trap();
  // Reads of the converter's own size and, by turns, small ones of a size that follows the
  // input's, so that runs cross reads and blocks at every offset.
  const std::size_t small = 1 + samples.size() % 257;
  bool own = true;
  for (const ferrite::EdgeFinder finder : ferrite::edge_finders(border)) {
    if (ferrite::test::convert(samples, border, own ? ferrite::read_size : small, finder) !=
        expected) {
      __builtin_trap();
    }
    own = !own;
  }
  return 0;
}
