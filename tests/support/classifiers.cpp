/*
 * Wraps the per-word comparison kernels as functions of one signature and lists those that can run
 * on this machine. Each wrapper steps through the samples 64 at a time, one result word for each
 * step.
 */
#include "classifiers.hpp"

#include "ferrite/classify.hpp"

namespace ferrite::test {

namespace {

void classify_plain(const unsigned char* samples, std::size_t words, int border,
                    std::uint64_t* below) {
  for (std::size_t w = 0; w < words; ++w) below[w] = below_plain(samples + 64 * w, border);
}

#if defined(__x86_64__)
void classify_sse2(const unsigned char* samples, std::size_t words, int border,
                   std::uint64_t* below) {
  // The cast keeps the bit pattern, so a border of 200 is still the byte 200 in each lane.
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(border));
  for (std::size_t w = 0; w < words; ++w) below[w] = below_sse2(samples + 64 * w, threshold);
}

FERRITE_AVX2 void classify_avx2(const unsigned char* samples, std::size_t words, int border,
                                std::uint64_t* below) {
  const __m256i threshold = _mm256_set1_epi8(static_cast<char>(border));
  for (std::size_t w = 0; w < words; ++w) below[w] = below_avx2(samples + 64 * w, threshold);
}
#endif

}  // namespace

std::span<const Classifier> classifiers() {
#if defined(__x86_64__)
  static constexpr Classifier with_avx2[] = {classify_avx2, classify_sse2, classify_plain};
  static constexpr Classifier without_avx2[] = {classify_sse2, classify_plain};
  // Asked at run time, since the build may run on a processor without AVX2. The arrays are static
  // so that the returned span stays valid.
  if (has_avx2()) return with_avx2;
  return without_avx2;
#else
  static constexpr Classifier plain[] = {classify_plain};
  return plain;
#endif
}

}  // namespace ferrite::test
