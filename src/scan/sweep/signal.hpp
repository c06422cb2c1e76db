// A signal ferrite could be given: a channel of the recording, as it is or restored, with its
// sweep.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scan/restore/restore.hpp"
#include "scan/sweep/choose.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite {

// The two ways a channel is given to ferrite: its samples as they are (for a raw recording, the
// file itself), or the tape signal rebuilt from its edges.
enum class Preparation { plain, restored };

// One signal ferrite could be given: a channel of the recording, prepared for it.
struct Signal {
  // From 0.
  std::size_t channel = 0;
  Preparation preparation = Preparation::plain;
  // Unsigned 8-bit at 44100 Hz, as ferrite reads them.
  std::vector<std::uint8_t> samples;
  // For the restored samples, the tape speed and the time map (its own samples moved out).
  Restored restored;
  Sweep sweep;
  std::optional<Choice> choice;
  // The restored samples while they wait to be read again, in place of `samples`.
  PackedLevels packed;

  // Seconds into the recording of a sample of `samples`.
  double seconds(double sample) const {
    const double at =
        preparation == Preparation::restored ? restored.source_position(sample) : sample;
    return at / samples_per_second;
  }
};

}  // namespace ferrite
