// The scan of one recording: every channel, as it is and restored, swept; the best setting
// chosen; and the recording decoded at it into its records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scan/input/recording.hpp"
#include "scan/input/restore.hpp"
#include "scan/sweep/choose.hpp"
#include "scan/sweep/map.hpp"
#include "scan/sweep/records.hpp"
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

  // Seconds into the recording of a sample of `samples`.
  double seconds(double sample) const {
    const double at =
        preparation == Preparation::restored ? restored.source_position(sample) : sample;
    return at / samples_per_second;
  }
};

struct Scan {
  // For each channel its samples as they are, then restored.
  std::vector<Signal> signals;
  // The signal chosen, when any accepts a record.
  std::optional<std::size_t> chosen;
  // The chosen signal decoded at its choice, and its map.
  Decode decode;
  std::vector<MapEntry> map;
  // The records that ferrite's own report runs together (see merged_in_report).
  std::vector<std::vector<std::size_t>> merged;
  // The records of the map marked uncertain, and why: the other preparation of the channel
  // reads them with other bytes, or the other polarity does, just as well, and nothing tells
  // which is the tape's.
  std::vector<std::size_t> disputed_by_preparation, disputed_by_polarity;
  std::optional<Choice> rival;

  const Signal& signal() const { return signals[*chosen]; }
  // The tape speed measured on the chosen channel.
  double speed() const;
};

// Takes the channels of `recording` (which is left without them). The sweeps run on `cores`
// threads (0: as many as the machine has).
Scan scan(Recording&& recording, const Progress& progress, std::size_t cores = 0);

}  // namespace ferrite
