// The writer of the restored signal: the two levels between the edges, each edge put at its
// place in the restored samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/restore/edge_list.hpp"
#include "scan/restore/restore.hpp"

namespace ferrite::input {

// A run is written in pieces of this many samples, the last reaching into the run after it,
// which overwrites it: the compiler stores a piece at once, where a call for each run's own
// length costs more than the writing.
inline constexpr std::size_t piece = 32;

// Writes the two levels between the edges at `edges`, the first rising when `first_rising`,
// each edge at its place in the restored samples: `length` of them, into `samples`, which
// holds a piece more.
void render(const EdgeList& edges, bool first_rising, const std::vector<Restored::Knot>& knots,
            std::size_t length, std::vector<std::uint8_t>& samples);

}  // namespace ferrite::input
