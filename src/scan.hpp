// Border advisor: decodes a recording with every border, for the signal as recorded and for the
// signal inverted, through the converter's own stages, and picks the border that decodes best.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ferrite {

// Borders below 1 or above 255 put every sample on one side; these are all that can differ.
inline constexpr int first_border = 1;
inline constexpr int last_border = 255;

enum Polarity { as_recorded = 0, inverted = 1 };

// What the converter reports when it decodes a recording with one border.
struct Score {
  // Bytes in the tape image.
  std::uint64_t bytes = 0;
  // Gap reports.
  std::uint64_t gaps = 0;
  // Reports of a record of an accepted length other than 0.
  std::uint64_t accepted = 0;
  // Reports with an error.
  std::uint64_t rejected = 0;

  bool operator==(const Score&) const = default;
};

Score score(std::span<const std::uint8_t> samples, int border);

struct Sweep {
  // Samples of each value.
  std::array<std::uint64_t, 256> histogram{};
  // By polarity, then by border (first_border to last_border; 0 unused).
  std::array<std::array<Score, 256>, 2> scores{};
};

// Scores every border for both polarities, on all cores. `progress` hears, on the calling
// thread, how many of how many decodes are done.
Sweep sweep(std::span<const std::uint8_t> samples,
            const std::function<void(std::size_t done, std::size_t total)>& progress);

struct Choice {
  Polarity polarity;
  int border;
  // The stretch of neighbouring borders with the same score that border is the middle of.
  int from;
  int to;
};

// The most records accepted, then the fewest rejected, then the middle of the widest stretch
// of neighbouring borders with that same score; the inverted signal only when it scores
// strictly better. None when no border accepts a single record.
std::optional<Choice> choose(const Sweep& sweep);

// Records accepted and rejected against the border for both polarities, the histogram of the
// sample values beneath on the same axis, and the chosen border marked.
void write_svg(std::FILE* out, const std::string& title, const Sweep& sweep,
               const std::optional<Choice>& choice);

}  // namespace ferrite
