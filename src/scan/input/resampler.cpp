/*
 * Opens the libsoxr stream and sets up the buffers that process() reuses from call to call;
 * libsoxr writes each channel through a pointer in `outs` into that channel's own vector.
 */
#include "scan/input/resampler.hpp"

#include "ferrite/level.hpp"
#include "scan/input/recording.hpp"

namespace ferrite::input {

Resampler::Resampler(const Layout& layout, std::size_t channels, const std::string& name)
    : ins(channels), out(channels), outs(channels) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, SOXR_LINEAR_PHASE);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr = soxr_create(layout.rate, samples_per_second, static_cast<unsigned>(channels), &error, &io,
                     &quality, &runtime);
  // A constructor that throws runs no destructor, so the handle is released here.
  if (error) {
    soxr_delete(soxr);
    throw RecordingError("can't read " + name + ": can't resample " + std::to_string(layout.rate) +
                         " Hz to 44100 Hz: " + error);
  }
  // Output that does not fit comes out in further pieces, as process() loops.
  capacity = static_cast<std::size_t>(layout.block * layout.up / layout.down) + 64;
  for (std::size_t c = 0; c < out.size(); ++c) {
    out[c].resize(capacity);
    outs[c] = out[c].data();
  }
}

}  // namespace ferrite::input
