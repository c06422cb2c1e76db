/*
 * Turns each chunk of the recording into a bitmap that tells which samples lie below the border.
 * LevelReader::fill reads the chunk and hands it to `classify`, picked once at start-up as the
 * first classifier the CPU can run. For borders in 1..255 the classifiers all give the same words;
 * fill settles other borders itself.
 */
#include "level.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ferrite {

namespace {

void classify_plain(const unsigned char* samples, std::size_t words, int border,
                    std::uint64_t* below) {
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 64; ++i) bits |= std::uint64_t{samples[64 * w + i] < border} << i;
    below[w] = bits;
  }
}

#if defined(__x86_64__)
// There is no unsigned less-than on bytes: s >= border exactly where max(s, border) == s.

void classify_sse2(const unsigned char* samples, std::size_t words, int border,
                   std::uint64_t* below) {
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(border));
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t at_or_above = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i s =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 64 * w + 16 * k));
      // With border 64, a sample of 63 has maximum 64, which differs from it, and gives 0; a
      // sample of 64 gives 1.
      const auto mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(s, threshold), s));
      at_or_above |= std::uint64_t{static_cast<std::uint16_t>(mask)} << (16 * k);
    }
    below[w] = ~at_or_above;
  }
}

// The attribute allows AVX2 in this function alone, so it must run only where the CPU check in
// classifiers() succeeds.
__attribute__((target("avx2"))) void classify_avx2(const unsigned char* samples, std::size_t words,
                                                   int border, std::uint64_t* below) {
  const __m256i threshold = _mm256_set1_epi8(static_cast<char>(border));
  for (std::size_t w = 0; w < words; ++w) {
    const auto* p = reinterpret_cast<const __m256i*>(samples + 64 * w);
    const __m256i low = _mm256_loadu_si256(p);
    const __m256i high = _mm256_loadu_si256(p + 1);
    // movemask returns an int: widened with bit 31 set, it would fill the upper half with ones,
    // hence the unsigned cast.
    const auto low_mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(low, threshold), low)));
    const auto high_mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(high, threshold), high)));
    below[w] = ~(std::uint64_t{high_mask} << 32 | low_mask);
  }
}
#endif

const Classifier classify = classifiers().front();

}  // namespace

std::span<const Classifier> classifiers() {
#if defined(__x86_64__)
  static constexpr Classifier with_avx2[] = {classify_avx2, classify_sse2, classify_plain};
  static constexpr Classifier without_avx2[] = {classify_sse2, classify_plain};
  if (__builtin_cpu_supports("avx2")) return with_avx2;
  return without_avx2;
#else
  static constexpr Classifier plain[] = {classify_plain};
  return plain;
#endif
}

bool LevelReader::fill() {
  offset += chunklen;
  chunklen = std::fread(buffer, 1, chunk_size, infile);
  bufcount = chunklen;
  if (chunklen == 0) return false;
  // Rounded up, so a chunk of 100 bytes takes 2 words. Bits 100 to 127 then come from old buffer
  // contents, which does no harm as getrun stops at bufcount. The buffer is a whole number of
  // words long.
  const std::size_t words = (chunklen + 63) / 64;
  // Outside 1..255 every sample falls on the same side, and the threshold would not fit in
  // the byte that the classifiers compare with.
  if (border <= 0 || border > 255) {
    std::fill(below, below + words, border > 255 ? ~std::uint64_t{0} : 0);
  } else {
    classify(buffer, words, border, below);
  }
  return true;
}

}  // namespace ferrite
