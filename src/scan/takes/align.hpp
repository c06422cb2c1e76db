// The alignment of a take against the tape as merged so far: its records are matched to the
// slots in order, anchored by records equal to a record that each side holds once, and between
// anchors by the matches worth most.
#pragma once

#include <cstddef>
#include <vector>

#include "scan/takes/likeness.hpp"
#include "scan/takes/merge.hpp"
#include "scan/takes/slot.hpp"

namespace ferrite::merging {

// The slots with the records of take `t` added: those that match a slot in it, the rest among
// the slots where their times put them. `items` holds the records of every take; `merged` the
// takes in the slots, in the order they were merged.
std::vector<Slot> align(std::vector<Slot> slots, const std::vector<std::vector<Item>>& items,
                        const std::vector<std::size_t>& merged, const Take& take, std::size_t t);

}  // namespace ferrite::merging
