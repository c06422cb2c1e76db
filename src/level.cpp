#include "level.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferrite {

namespace {

// Sets bit i of `below` where samples[i] < border, for the words covering n samples.
void classify(const unsigned char* samples, std::size_t n, int border, std::uint64_t* below) {
  const std::size_t words = (n + 63) / 64;
  // Outside 1..255 every sample falls on the same side, and the threshold no longer fits
  // in a byte for the vector compare.
  if (border <= 0 || border > 255) {
    std::fill(below, below + words, border > 255 ? ~std::uint64_t{0} : 0);
    return;
  }
#if defined(__SSE2__)
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(border));
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i s =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 64 * w + 16 * k));
      // No unsigned less-than on bytes: s >= border exactly where max(s, border) == s.
      const __m128i at_or_above = _mm_cmpeq_epi8(_mm_max_epu8(s, threshold), s);
      const auto mask = static_cast<std::uint16_t>(~_mm_movemask_epi8(at_or_above));
      bits |= std::uint64_t{mask} << (16 * k);
    }
    below[w] = bits;
  }
#else
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      bits |= std::uint64_t{samples[64 * w + static_cast<std::size_t>(i)] < border} << i;
    }
    below[w] = bits;
  }
#endif
}

}  // namespace

bool LevelReader::fill() {
  chunklen = std::fread(buffer, 1, chunk_size, infile);
  bufcount = chunklen;
  if (chunklen == 0) return false;
  classify(buffer, chunklen, border, below);
  return true;
}

}  // namespace ferrite
