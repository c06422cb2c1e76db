#include "scan/sweep/kept_pairs.hpp"

#include <bit>

#include "ferrite/classify.hpp"

namespace ferrite {

namespace {

// Keeps pairs from the `from`th on after the `n` kept before it.
std::size_t keep_pairs_from(const std::int32_t* positions, std::size_t from, std::size_t pairs,
                            KeptPairs& kept, std::size_t n) {
  for (std::size_t i = from; i < pairs; ++i) {
    const auto zeros = static_cast<std::uint32_t>(positions[2 * i + 1] - positions[2 * i]);
    const auto ones = static_cast<std::uint32_t>(positions[2 * i + 2] - positions[2 * i + 1]);
    kept.lengths[n] = zeros | ones << 16;
    kept.pairs[n] = static_cast<std::uint32_t>(i);
    n += static_cast<std::size_t>(zeros >= no_cell || ones >= no_cell || i + 1 == pairs);
  }
  return n;
}

std::size_t keep_pairs_plain(const std::int32_t* positions, std::size_t pairs, KeptPairs& kept) {
  return keep_pairs_from(positions, 0, pairs, kept, 0);
}

#if defined(__x86_64__)
// Eight pairs at a time: the lengths of their sixteen runs, packed two to a word, and those of
// the pairs kept moved to the front of the vector.
FERRITE_AVX2 std::size_t keep_pairs_avx2(const std::int32_t* positions, std::size_t pairs,
                                         KeptPairs& kept) {
  const __m256i no = _mm256_set1_epi16(static_cast<short>(no_cell));
  const __m256i eight = _mm256_set1_epi32(8);
  __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  std::size_t n = 0, i = 0;
  // The last pair, always kept, is left to the pairs one at a time.
  for (; i + 8 < pairs; i += 8) {
    const auto* p = reinterpret_cast<const __m256i*>(positions + 2 * i);
    const auto* p_1 = reinterpret_cast<const __m256i*>(positions + 2 * i + 1);
    const __m256i low = _mm256_sub_epi32(_mm256_loadu_si256(p_1), _mm256_loadu_si256(p));
    const __m256i high = _mm256_sub_epi32(_mm256_loadu_si256(p_1 + 1), _mm256_loadu_si256(p + 1));
    // Packing works within each half of the vector: the middle quarters change places.
    const __m256i lengths = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xd8);
    const __m256i both_short =
        _mm256_cmpeq_epi32(_mm256_cmpgt_epi16(no, lengths), _mm256_set1_epi32(-1));
    const auto keep =
        static_cast<std::uint8_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(both_short)));
    const __m256i to_front =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(set_bits_of_byte[keep])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept.lengths.data() + n),
                        _mm256_permutevar8x32_epi32(lengths, to_front));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept.pairs.data() + n),
                        _mm256_permutevar8x32_epi32(index, to_front));
    n += static_cast<std::size_t>(std::popcount(keep));
    index = _mm256_add_epi32(index, eight);
  }
  return keep_pairs_from(positions, i, pairs, kept, n);
}
#endif

}  // namespace

std::span<const PairKeeper> pair_keepers() {
#if defined(__x86_64__)
  static constexpr PairKeeper with_avx2[] = {keep_pairs_avx2, keep_pairs_plain};
  if (has_avx2()) return with_avx2;
#endif
  static constexpr PairKeeper plain[] = {keep_pairs_plain};
  return plain;
}

}  // namespace ferrite
