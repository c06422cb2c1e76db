// The rate conversion of an audio file's channels to 44100 Hz, through libsoxr.
#pragma once

#include <soxr.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/input/layout.hpp"

namespace ferrite::input {

// libsoxr's streaming resampler from the file's rate to 44100 Hz, of some of the file's channels,
// each apart.
//
// Low quality: 16-bit precision is far past the 8 bits it is quantised to, and its pass band
// reaches well past the 6 kHz that the tape holds. Linear phase: every frequency is delayed
// alike and libsoxr takes that delay out, so a cell edge stays where it was.
class Resampler {
 public:
  // `name` stands in the message when libsoxr cannot convert the rate.
  Resampler(const Layout& layout, std::size_t channels, const std::string& name);
  ~Resampler() { soxr_delete(soxr); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  void restart() { soxr_clear(soxr); }
  std::size_t channels() const { return ins.size(); }

  // Resamples `frames` samples of each channel, or with none the rest that the resampler holds,
  // and hands each piece of output to sink(channels, samples).
  template <class Sink>
  void process(const float* const* in, std::size_t frames, Sink&& sink) {
    if (in) std::copy(in, in + ins.size(), ins.begin());
    do {
      std::size_t used = 0, made = 0;
      if (soxr_process(soxr, in ? ins.data() : nullptr, frames, in ? &used : nullptr, outs.data(),
                       capacity, &made)) {
        throw std::runtime_error("resampling failed");
      }
      if (made) sink(outs.data(), made);
      if (!in) {
        if (!made) return;
      } else {
        if (!used && !made) throw std::runtime_error("the resampler takes nothing");
        for (const float*& channel : ins) channel += used;
        frames -= used;
      }
    } while (!in || frames);
  }

 private:
  std::vector<const float*> ins;
  std::vector<std::vector<float>> out;
  std::vector<float*> outs;
  soxr_t soxr = nullptr;
  std::size_t capacity = 0;
};

}  // namespace ferrite::input
