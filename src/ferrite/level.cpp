#include "ferrite/level.hpp"

#include <bit>

#include "ferrite/classify.hpp"

namespace ferrite {

namespace {

// Positions written unconditionally at a time. Runs of tape signal are at least ten samples
// long where they count, so a word rarely holds more edges than this, and the branch for
// more is rarely taken; noise, whose edges come thick, takes this many at a time too, but
// for the AVX2 finder, which writes its edges a byte of the word at a time.
constexpr int edges_per_write = 4;
static_assert(edges_per_write <= edge_slack);

// The lowest bit set in a word, or garbage when there is none. The top bit makes the word
// never 0, so that the compiler cannot turn the case of no edge left into a branch.
struct Lowest {
  std::int32_t operator()(std::uint64_t edges) const {
    return std::countr_zero(edges | std::uint64_t{1} << 63);
  }
};

// Appends base + i for every bit i set in `edges`.
template <class Lowest = Lowest>
struct PutEdges {
  [[gnu::always_inline]] void operator()(std::uint64_t edges, std::int32_t base,
                                         std::int32_t*& out) const {
    std::int32_t* const end = out + std::popcount(edges);
    do {
      for (int k = 0; k < edges_per_write; ++k) {
        out[k] = base + lowest(edges);
        edges &= edges - 1;
      }
      out += edges_per_write;
    } while (out < end);
    out = end;
  }
  Lowest lowest;
};

// The edge finder around `below`, which classifies the 64 samples from a pointer, and `put`,
// which appends the edges of a word; the samples after the last whole word are classified one
// by one.
template <class Below, class Put = PutEdges<>>
[[gnu::always_inline]] inline std::size_t find_edges(const unsigned char* samples, std::size_t n,
                                                     int border, int& level, std::int32_t* edges,
                                                     Below below, Put put = {}) {
  std::int32_t* out = edges;
  auto before = static_cast<std::uint64_t>(level);
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64) {
    const std::uint64_t levels = below(samples + at);
    put(levels ^ (levels << 1 | before), static_cast<std::int32_t>(at), out);
    before = levels >> 63;
  }
  if (at < n) {
    std::uint64_t levels = 0;
    for (std::size_t i = at; i < n; ++i) levels |= std::uint64_t{samples[i] < border} << (i - at);
    const std::size_t tail = n - at;
    put((levels ^ (levels << 1 | before)) & ~(~std::uint64_t{0} << tail),
        static_cast<std::int32_t>(at), out);
    before = levels >> (tail - 1) & 1;
  }
  level = static_cast<int>(before);
  return static_cast<std::size_t>(out - edges);
}

std::size_t find_edges_plain(const unsigned char* samples, std::size_t n, int border, int& level,
                             std::int32_t* edges) {
  return find_edges(samples, n, border, level, edges,
                    [border](const unsigned char* s) { return below_plain(s, border); });
}

// Outside 1..255 every sample falls on the same side: at most one edge, at the first sample.
std::size_t find_edges_constant(const unsigned char*, std::size_t n, int border, int& level,
                                std::int32_t* edges) {
  const int all = border > 255 ? 1 : 0;
  if (n == 0 || level == all) return 0;
  level = all;
  edges[0] = 0;
  return 1;
}

#if defined(__x86_64__)
std::size_t find_edges_sse2(const unsigned char* samples, std::size_t n, int border, int& level,
                            std::int32_t* edges) {
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(border));
  return find_edges(samples, n, border, level, edges,
                    [threshold](const unsigned char* s) { return below_sse2(s, threshold); });
}

// Most machines without AVX2 still count bits in one instruction.
__attribute__((target("popcnt"))) std::size_t find_edges_sse2_popcnt(const unsigned char* samples,
                                                                     std::size_t n, int border,
                                                                     int& level,
                                                                     std::int32_t* edges) {
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(border));
  return find_edges(samples, n, border, level, edges,
                    [threshold](const unsigned char* s) { return below_sse2(s, threshold); });
}

// Appends the edges of a word: a few one at a time, as the tape signal gives them; more a byte
// of the word at a time, eight positions written whatever its edges, as noise gives them. One
// at a time, each edge waits for the one before it to be cleared from the word.
struct PutEdgesAvx2 {
  FERRITE_AVX2 void operator()(std::uint64_t edges, std::int32_t base, std::int32_t*& out) const {
    if (std::popcount(edges) <= edges_per_write) {
      PutEdges<decltype(tzcnt)>{tzcnt}(edges, base, out);
      return;
    }
    const __m256i at = _mm256_set1_epi32(base);
    for (int k = 0; k < 8; ++k) {
      const auto byte = static_cast<std::uint8_t>(edges >> (8 * k));
      const __m128i offsets =
          _mm_add_epi8(_mm_cvtsi64_si128(static_cast<long long>(set_bits_of_byte[byte])),
                       _mm_set1_epi8(static_cast<char>(8 * k)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          _mm256_add_epi32(_mm256_cvtepu8_epi32(offsets), at));
      out += std::popcount(byte);
    }
  }
  // tzcnt gives 64 for a word of 0, a value like any other to the compiler.
  static constexpr auto tzcnt = [](std::uint64_t edges) FERRITE_AVX2 {
    return static_cast<std::int32_t>(_tzcnt_u64(edges));
  };
};
static_assert(edge_slack >= 8, "room for a byte's eight positions past the last edge");

FERRITE_AVX2 std::size_t find_edges_avx2(const unsigned char* samples, std::size_t n, int border,
                                         int& level, std::int32_t* edges) {
  const __m256i threshold = _mm256_set1_epi8(static_cast<char>(border));
  return find_edges(
      samples, n, border, level, edges,
      [threshold](const unsigned char* s) FERRITE_AVX2 { return below_avx2(s, threshold); },
      PutEdgesAvx2{});
}

#endif

}  // namespace

std::span<const EdgeFinder> edge_finders(int border) {
  static constexpr EdgeFinder constant[] = {find_edges_constant, find_edges_plain};
  if (border <= 0 || border > 255) return constant;
#if defined(__x86_64__)
  static constexpr EdgeFinder with_avx2[] = {find_edges_avx2, find_edges_sse2_popcnt,
                                             find_edges_sse2, find_edges_plain};
  static constexpr EdgeFinder with_popcnt[] = {find_edges_sse2_popcnt, find_edges_sse2,
                                               find_edges_plain};
  static constexpr EdgeFinder without_popcnt[] = {find_edges_sse2, find_edges_plain};
  if (has_avx2()) return with_avx2;
  if (__builtin_cpu_supports("popcnt")) return with_popcnt;
  return without_popcnt;
#else
  static constexpr EdgeFinder plain[] = {find_edges_plain};
  return plain;
#endif
}

}  // namespace ferrite
