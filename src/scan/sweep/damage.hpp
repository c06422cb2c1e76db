// Damage inside the records of a recording, found from its samples alone, in one look at each
// record for both that use it: the damage shown (where the signal drops out or falls silent,
// where noise bursts through it, and clicks), each measured against the record's own signal,
// so that a recording that is faint, noisy or off its speed all along shows no damage for it,
// only what stands out from the rest of the record; and the faults of the signal that put the
// bytes read there in doubt (signal_faults.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/sweep/signal_faults.hpp"

namespace ferrite {

enum class DamageKind {
  // The swing between the two levels falls far below the record's own: the tape lifted off the
  // head or lost its coating, or the sound card gave silence.
  dropout,
  // Far more turns of the signal than its cells make: a burst of noise.
  noise,
  // A sample or two far off both of their neighbours, which lie close together.
  click,
};

struct Damage {
  DamageKind kind;
  // The first sample of the stretch and the sample after it, in the samples searched.
  std::uint64_t start, end;
};

// A record's span in the samples: its first sample and the sample after it.
struct Span {
  std::uint64_t start, end;
};

// What the one look at a record finds.
struct RecordDamage {
  // The damage shown, in order.
  std::vector<Damage> shown;
  // The faults of its signal, in order.
  std::vector<SignalFault> faults;
};

// The damage inside each of `records` (in order, within `samples`), whose tape signal has its
// two levels near `low` and `high`; the records on `cores` threads (0: as many as the machine
// has), the same damage on any number.
std::vector<RecordDamage> find_damage(std::span<const std::uint8_t> samples,
                                      std::span<const Span> records, int low, int high,
                                      std::size_t cores = 0);

// The damage shown of every record, in order of its start.
std::vector<Damage> shown_damage(std::span<const RecordDamage> records);

// "dropout", "noise", "click"
const char* damage_name(DamageKind kind);

}  // namespace ferrite
