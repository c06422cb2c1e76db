// Coverage-guided fuzzing of the recording reader on files held in memory. Whatever the bytes,
// it must give them back untouched as one raw channel, or audio channels all as long as the
// file's frames at 44100 Hz, or refuse them with a RecordingError. The first look at its
// channels never leaves them all out.
#include <algorithm>
#include <cstdint>
#include <span>

#include "scan/input/first_look.hpp"
#include "scan/input/recording.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file{data, size};
  try {
    const ferrite::Recording r = ferrite::read_recording(file, "fuzz");
    if (!r.audio) {
      if (r.channels.size() != 1 || !std::ranges::equal(r.channels.load(0), file)) __builtin_trap();
      return 0;
    }
    // The frames at 44100 Hz to the nearest (a half either way), as the resampler counts them.
    using Wide = __int128;
    const auto rate = static_cast<Wide>(r.rate);
    if (r.channels.size() == 0) __builtin_trap();
    for (const auto& channel : r.channels.all()) {
      const Wide off = 2 * static_cast<Wide>(channel.size()) * rate -
                       2 * static_cast<Wide>(r.frames) * ferrite::samples_per_second;
      if (off > rate || off < -rate || channel.size() != r.channels.length()) __builtin_trap();
    }
    if (std::ranges::count(ferrite::input::left_out(r.channels, 1), true) ==
        static_cast<std::ptrdiff_t>(r.channels.size())) {
      __builtin_trap();
    }
  } catch (const ferrite::RecordingError&) {
  }
  return 0;
}
