// The levels of 64 samples at once, as the bits of a word: bit i is set where samples[i] lies
// below border, for border from 1 to 255. One kernel for each instruction set the edge finders
// are built for.
#pragma once

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ferrite {

inline std::uint64_t below_plain(const unsigned char* samples, int border) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= std::uint64_t{samples[i] < border} << i;
  return bits;
}

#if defined(__x86_64__)
// There is no unsigned less-than on bytes: s >= border exactly where max(s, border) == s.

inline std::uint64_t below_sse2(const unsigned char* samples, __m128i threshold) {
  std::uint64_t at_or_above = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * k));
    const auto mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(s, threshold), s));
    at_or_above |= std::uint64_t{static_cast<std::uint16_t>(mask)} << (16 * k);
  }
  return ~at_or_above;
}

#define FERRITE_AVX2 __attribute__((target("avx2,bmi,popcnt")))

FERRITE_AVX2 inline std::uint64_t below_avx2(const unsigned char* samples, __m256i threshold) {
  const auto* p = reinterpret_cast<const __m256i*>(samples);
  const __m256i low = _mm256_loadu_si256(p);
  const __m256i high = _mm256_loadu_si256(p + 1);
  const auto low_mask = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(low, threshold), low)));
  const auto high_mask = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(high, threshold), high)));
  return ~(std::uint64_t{high_mask} << 32 | low_mask);
}

// The set bits of each byte value, one to a byte, lowest first: where a kernel that writes a
// byte's worth of entries at once puts each of those it keeps.
inline constexpr auto set_bits_of_byte = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    int k = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (byte >> bit & 1) table[byte] |= std::uint64_t{bit} << (8 * k++);
    }
  }
  return table;
}();

// Whether the machine runs the kernels built with FERRITE_AVX2.
inline bool has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}
#endif

}  // namespace ferrite
