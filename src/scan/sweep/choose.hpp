// Choosing the setting: the border and polarity, and the channel, at which a recording decodes
// best, judged by the records found by their silence.
#pragma once

#include <optional>
#include <span>

#include "scan/sweep/sweep.hpp"

namespace ferrite {

// A setting, and what tells it from the others.
struct Choice : Setting {
  // The stretch of neighbouring borders with the same records that border is the middle of.
  int from;
  int to;
  // The records it finds.
  Tally records;
};

// More records of an accepted length, then fewer of another.
bool better(const Tally& a, const Tally& b);

// The most records accepted, then the fewest rejected, then the middle of the widest stretch of
// neighbouring borders with those same counts; the inverted signal only when it does strictly
// better, by its records or, where they tie, by the records ferrite's report accepts. Where no
// border accepts a single record, the widest stretch of borders (of a backing plateau's width at
// least) that find the same records, a block of bytes or more each, with the same bytes: the
// frames of a tape cut short or damaged in every record. None where there is no such stretch.
std::optional<Choice> choose(const Sweep& sweep);

// The best setting of the other polarity, when it finds records just as many and as long as
// `choice` does, and ferrite's report accepts as many there: a decode just as good, which the
// tape's bytes may be.
std::optional<Choice> rival(const Sweep& sweep, const Choice& choice);

// Of several signals, each with its choice: the one whose records do best, then the one with
// the widest stretch, then the first. None when none has a choice.
std::optional<std::size_t> choose_signal(std::span<const std::optional<Choice>> choices);

}  // namespace ferrite
