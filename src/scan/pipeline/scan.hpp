// The scan of one recording: every channel, as it is and restored, swept; the best setting
// chosen; and the recording decoded at it into its records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scan/input/recording.hpp"
#include "scan/sweep/choose.hpp"
#include "scan/sweep/damage.hpp"
#include "scan/sweep/envelope.hpp"
#include "scan/sweep/map.hpp"
#include "scan/sweep/readings.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/signal.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite {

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
  // For each record of the map, its readings and what backs them.
  std::vector<RecordEvidence> evidence;
  // The records whose best reading the chosen decode does not give: the image holds those bytes,
  // read at another border or from the other preparation, in place of the decode's.
  std::vector<std::size_t> read_elsewhere;
  // The records of the map marked uncertain because the other polarity reads them with other
  // bytes, just as well, and nothing tells which is the tape's.
  std::vector<std::size_t> disputed_by_polarity;
  std::optional<Choice> rival;
  // The channels (from 0) that a first look left out, holding no tape beside one that does:
  // their signals stand in `signals` unswept.
  std::vector<std::size_t> left_out;
  // The level along the recording of the chosen channel (the first where none is chosen), and
  // the damage inside its records, in its samples as they are.
  Envelope envelope;
  std::vector<Damage> damage;

  const Signal& signal() const { return signals[*chosen]; }
  // The tape speed measured on the chosen channel.
  double speed() const;
};

// Takes the channels of `recording` (which is left without them). The sweeps run on `cores`
// threads (0: as many as the machine has) and decode `borders`: either way the scan is the same.
Scan scan(Recording&& recording, const Progress& progress, std::size_t cores = 0,
          Borders borders = Borders::as_needed);

}  // namespace ferrite
