// Coverage-guided fuzzing of the whole decoding pipeline in memory. The input's first two
// bytes give border, the rest is the recording; the real stages must give the report and the
// image that the plain per-sample rendering gives, to the byte.
#include <cstdint>
#include <span>

#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // -299 to 299: every edge of the comparison, and room on either side of it.
  const int border = static_cast<std::int16_t>(data[0] | data[1] << 8) % 300;
  const std::span<const std::uint8_t> samples{data + 2, size - 2};
  if (ferrite::test::convert(samples, border) !=
      ferrite::test::reference_convert(samples, border)) {
    __builtin_trap();
  }
  return 0;
}
