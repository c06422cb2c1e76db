// Damage inside the records of a recording, found from its samples alone: where the signal
// drops out or falls silent, where noise bursts through it, and clicks. Each is measured against
// the record's own signal, so that a recording that is faint, noisy or off its speed all along
// shows no damage for it, only what stands out from the rest of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// The damage inside each of `records` (in order, within `samples`), in order; the records on
// `cores` threads (0: as many as the machine has), the same damage on any number.
std::vector<Damage> find_damage(std::span<const std::uint8_t> samples,
                                std::span<const Span> records, std::size_t cores = 0);

// "dropout", "noise", "click"
const char* damage_name(DamageKind kind);

}  // namespace ferrite
