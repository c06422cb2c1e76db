// How the frames of an audio file become prepared samples: the period of the rate conversion,
// the stretches the file is prepared in side by side, and the blocks it is read in.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>

namespace ferrite::input {

struct Layout {
  unsigned channels;
  int rate;
  // 44100 / rate in lowest terms: every `down` frames of the file give `up` prepared samples.
  std::uint64_t up, down;
  // Frames of the file, and the stretches they are prepared in.
  std::uint64_t frames, stretch;
  // Frames read before a stretch so that the resampler has settled where it starts. Stretches and
  // margins are whole multiples of `down`, so that each begins on a prepared sample.
  std::uint64_t margin;
  // Frames in one read.
  std::size_t block;
  bool floats;

  bool resampled() const { return up != down; }
  // The prepared samples of the first `n` frames, as libsoxr counts them: n * up / down to the
  // nearest (a half may go either way, but only at the end of the file).
  std::uint64_t prepared(std::uint64_t n) const {
    using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((Wide{2} * n * up + down) / (Wide{2} * down));
  }
  std::uint64_t stretches() const { return (frames + stretch - 1) / stretch; }
};

// The layout of a file described by `info`, of `frames` frames, in stretches of about `stretch`.
Layout plan(const SF_INFO& info, std::uint64_t frames, std::uint64_t stretch);

}  // namespace ferrite::input
