#include "scan/sweep/settle_polarity.hpp"

namespace ferrite {

std::optional<std::pair<Choice, Decode>> settle_polarity(Signal& signal, Decode& decode) {
  const auto other = rival(signal.sweep, *signal.choice);
  if (!other) return std::nullopt;
  Decode theirs = decode_records(signal.samples, other->border, other->polarity);
  const auto mine_step = lead_in_step(signal.samples, decode);
  const auto their_step = lead_in_step(signal.samples, theirs);
  // The step before each record's first start cell is near none in the tape's own polarity:
  // one under half the other's tells the two apart.
  const bool told =
      mine_step && their_step && (2 * *mine_step < *their_step || 2 * *their_step < *mine_step);
  if (!told) return std::pair{*other, std::move(theirs)};
  if (*their_step < *mine_step) {
    signal.choice = other;
    std::swap(decode, theirs);
  }
  return std::nullopt;
}

}  // namespace ferrite
