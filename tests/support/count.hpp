// What the sweep counts for one border and polarity, found by one decode through the
// converter's stages and the record timing: the reference that the sweep's pass is held to.
#pragma once

#include <cstdint>
#include <span>

#include "scan/sweep/polarity.hpp"
#include "scan/sweep/sweep.hpp"

namespace ferrite::test {

// One decode, with `border` on `polarity`.
Counts count(std::span<const std::uint8_t> samples, int border, Polarity polarity);

}  // namespace ferrite::test
