// The scan of one recording: every channel swept, the best setting chosen, and the recording
// decoded at it into its records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "choose.hpp"
#include "map.hpp"
#include "recording.hpp"
#include "records.hpp"
#include "sweep.hpp"

namespace ferrite {

// One signal ferrite could be given: a channel of the recording, prepared for it.
struct Signal {
  // From 0.
  std::size_t channel = 0;
  // Unsigned 8-bit at 44100 Hz, as ferrite reads them.
  std::vector<std::uint8_t> samples;
  Sweep sweep;
  std::optional<Choice> choice;

  // Seconds into the recording of a sample of `samples`.
  double seconds(double sample) const { return sample / samples_per_second; }
};

struct Scan {
  std::vector<Signal> signals;
  // The signal chosen, when any accepts a record.
  std::optional<std::size_t> chosen;
  // The chosen signal decoded at its choice, and its map.
  Decode decode;
  std::vector<MapEntry> map;
  // The records that ferrite's own report runs together (see merged_in_report).
  std::vector<std::vector<std::size_t>> merged;
  // Where the records of the map marked uncertain come from: a decode just as good, of the
  // other polarity, that gives them other bytes.
  std::optional<Choice> rival;

  const Signal& signal() const { return signals[*chosen]; }
};

// Takes the channels of `recording` (which is left without them).
Scan scan(Recording&& recording, const Progress& progress);

}  // namespace ferrite
