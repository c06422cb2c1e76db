// Coverage-guided fuzzing of the recording reader on files held in memory. Whatever the bytes,
// it must give them back untouched as one raw channel, or audio channels all as long as the
// file's frames at 44100 Hz, or refuse them with a RecordingError. Its first look at the
// channels never leaves them all out, and it holds every channel it does not leave out.
#include <algorithm>
#include <cstdint>
#include <span>

#include "scan/input/recording.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file{data, size};
  try {
    const ferrite::Recording r =
        ferrite::read_recording(file, "fuzz", ferrite::Prepare::after_a_look);
    if (!r.audio) {
      if (r.channels.size() != 1 || !std::ranges::equal(r.channels.load(0), file)) __builtin_trap();
      return 0;
    }
    // The frames at 44100 Hz to the nearest (a half either way), as the resampler counts them.
    using Wide = __int128;
    const auto rate = static_cast<Wide>(r.rate);
    if (r.channels.size() == 0 || r.left_out.size() != r.channels.size()) __builtin_trap();
    if (std::ranges::count(r.left_out, true) == static_cast<std::ptrdiff_t>(r.left_out.size())) {
      __builtin_trap();
    }
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
      if (r.channels.holds(c) == r.left_out[c]) __builtin_trap();
    }
    for (const auto& channel : r.channels.all()) {
      const Wide off = 2 * static_cast<Wide>(channel.size()) * rate -
                       2 * static_cast<Wide>(r.frames) * ferrite::samples_per_second;
      if (off > rate || off < -rate || channel.size() != r.channels.length()) __builtin_trap();
    }
  } catch (const ferrite::RecordingError&) {
  }
  return 0;
}
