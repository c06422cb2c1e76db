// What the scan of one recording gives: every channel, as it is and restored, with its sweep;
// the signal chosen; and the records it decodes to, each with all that is known of it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scan/sweep/choose.hpp"
#include "scan/sweep/damage.hpp"
#include "scan/sweep/envelope.hpp"
#include "scan/sweep/scan_record.hpp"
#include "scan/sweep/signal.hpp"

namespace ferrite {

struct Scan {
  std::vector<Channel> channels;
  // The signal chosen, when any accepts a record.
  std::optional<SignalAt> chosen;
  // The records of the chosen signal decoded at its choice, each with all that is known of it.
  std::vector<ScanRecord> records;
  // The other polarity's best setting, where it reads the records just as well.
  std::optional<Choice> rival;
  // The channels (from 0) that a first look left out, holding no tape beside one that does:
  // they stand in `channels` unswept.
  std::vector<std::size_t> left_out;
  // The level along the recording of the chosen channel (the first where none is chosen), and
  // the damage inside its records, in its samples as they are.
  Envelope envelope;
  std::vector<Damage> damage;

  const Channel& channel() const { return channels[chosen->channel]; }
  const Signal& signal() const { return channel().signal(chosen->preparation); }
  // The tape speed measured on the chosen channel.
  double speed() const { return channel().restored.restored.speed; }
  // The tape image the records give.
  std::vector<std::uint8_t> image() const { return image_of(records); }
};

}  // namespace ferrite
