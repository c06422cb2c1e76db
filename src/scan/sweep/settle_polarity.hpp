// The polarity a signal is read in, settled by its samples where its sweep cannot tell: both
// polarities find the same records.
#pragma once

#include <optional>
#include <utility>

#include "scan/sweep/choose.hpp"
#include "scan/sweep/records.hpp"
#include "scan/sweep/signal.hpp"

namespace ferrite {

// Where the other polarity's best setting finds the same records as the signal's choice, the
// one whose records begin where the signal leaves the silence is the tape's: the signal's choice
// and `decode` (its decode at that choice) become the other's where that one is. Returns the
// other polarity's choice and decode where the samples do not tell them apart either.
std::optional<std::pair<Choice, Decode>> settle_polarity(Signal& signal, Decode& decode);

}  // namespace ferrite
