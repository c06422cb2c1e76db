// Where the recording itself fails a record, however cleanly a decode rounds its runs there:
// the signal holding still between the two levels (digital silence, a sound card's glitch),
// falling far below its own level around it (a dropout of the tape), or swamped by a burst of
// noise. The cells there are
// whatever the border makes of the silence, and the frames after it may fall out of step.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ferrite {

struct SignalFault {
  // Samples of the recording, [begin, end).
  std::uint64_t begin, end;
};

// Digital silence: this many samples of one value (give or take one step) between the tape's
// levels, broken into at a level or left towards the level it broke in from; a long run that
// droops towards the centre may rest there as still, but slides into it.
inline constexpr std::uint64_t still_samples = 37;
// A still stretch at a level is a clipped run: only one this far from both levels is silence,
// as a share of the distance between them.
inline constexpr double still_off_level = 0.25;
// The level is measured as the spread of the samples over windows of this many samples, which
// holds two runs of the longest a record has, and a window is a dropout where its spread falls
// below this share of the spread around it.
inline constexpr std::uint64_t level_window = 441;
inline constexpr double dropout_share = 0.3;
// The spread around a window: the median over this many windows either side of it.
inline constexpr std::size_t level_neighbours = 50;
// A burst of noise: in a window of this many samples (1.5 ms), the signal turns this many times
// by steps of at least this share of the distance between the levels. Edges turn once each, and
// ring; a click turns twice.
inline constexpr std::uint64_t burst_window = 66;
inline constexpr int burst_turns = 8;
inline constexpr double burst_step = 0.25;

// The two levels of the tape signal in a histogram of its samples: the values that a fiftieth of
// the samples lie below and above.
std::pair<int, int> tape_levels(const std::array<std::uint64_t, 256>& histogram);

// The level of samples[begin, end): the median over its windows of their deviation from their
// mean (a root mean square, which noise peaks move little); 0 where it holds none.
double level_of(std::span<const std::uint8_t> samples, std::uint64_t begin, std::uint64_t end);

// The faults of samples[begin, end), a span of a record, whose two levels lie near `low` and
// `high`, in order.
std::vector<SignalFault> find_signal_faults(std::span<const std::uint8_t> samples,
                                            std::uint64_t begin, std::uint64_t end, int low,
                                            int high);

}  // namespace ferrite
