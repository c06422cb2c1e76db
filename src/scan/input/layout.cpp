#include "scan/input/layout.hpp"

#include <algorithm>
#include <numeric>

#include "ferrite/level.hpp"
#include "scan/input/audio_file.hpp"

namespace ferrite::input {

namespace {

// A read holds at most this many samples, whatever the number of channels.
constexpr std::size_t block_samples = 1 << 16;
// The resampler settles in far less than this (a few tens of samples): the margin costs nothing
// and leaves the joins between stretches where a single pass would put them.
constexpr double settling_seconds = 0.1;

}  // namespace

Layout plan(const SF_INFO& info, std::uint64_t frames, std::uint64_t stretch) {
  const auto rate = static_cast<std::uint64_t>(info.samplerate);
  const std::uint64_t common = std::gcd(rate, std::uint64_t{samples_per_second});
  Layout layout{};
  layout.channels = static_cast<unsigned>(info.channels);
  layout.rate = info.samplerate;
  layout.up = samples_per_second / common;
  layout.down = rate / common;
  layout.frames = frames;
  const auto whole = [&](std::uint64_t n) {
    return std::max<std::uint64_t>(1, (n + layout.down - 1) / layout.down) * layout.down;
  };
  layout.stretch = whole(std::min(stretch, std::uint64_t{1} << 62));
  layout.margin = layout.resampled()
                      ? whole(static_cast<std::uint64_t>(settling_seconds * info.samplerate))
                      : 0;
  layout.block = std::max<std::size_t>(1, block_samples / layout.channels);
  layout.floats = float_samples(info.format);
  return layout;
}

}  // namespace ferrite::input
