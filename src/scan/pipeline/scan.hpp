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
#include "scan/sweep/readings.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/scan_record.hpp"
#include "scan/sweep/signal.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite {

struct Scan {
  std::vector<Channel> channels;
  // The signal chosen, when any accepts a record.
  std::optional<SignalAt> chosen;
  // The records of the chosen signal decoded at its choice, each with all that is known of it.
  std::vector<ScanRecord> records;
  // The other polarity's best setting, where it reads the records just as well.
  std::optional<Choice> rival;
  // The level along the recording of the chosen channel (the first where none is chosen), and
  // the damage inside its records, in its samples as they are.
  Envelope envelope;
  std::vector<Damage> damage;

  const Channel& channel() const { return channels[chosen->channel]; }
  const Signal& signal() const { return channel().signal(chosen->preparation); }
  // The tape speed measured on the chosen channel.
  double speed() const;
  // The tape image the records give.
  std::vector<std::uint8_t> image() const { return image_of(records); }
};

// Takes the channels of `recording` (which is left without them). The sweeps run on `cores`
// threads (0: as many as the machine has) and decode `borders`: either way the scan is the same.
Scan scan(Recording&& recording, const Progress& progress, std::size_t cores = 0,
          Borders borders = Borders::as_needed);

}  // namespace ferrite
