// Whether two borders, and so every border between them, give a recording the same runs cell
// for cell: then they decode alike, and only the borders whose runs differ need decodes of
// their own.
//
// With the border one higher the samples of the border's value change level and nothing else.
// So between borders `low` and `high` a sample changes level only where its value lies between
// them, and the levels at any border between are pinned at both borders' where these agree.
// Where each edge at `low` meets one at `high`, and the samples from one to the other run one
// way (falling where the samples go below the border, rising where they go above it), every
// border between has that one edge there too and no other: the same runs, each of its two
// ends moving one way as the border rises. A run's length then lies between its lengths at the
// two borders, so a run that counts as the same cells at both (as ferrite counts them and as
// the record finder counts them) does so at every border between. Both polarities read those
// same runs, each with the other level.
#pragma once

#include <cstdint>
#include <span>

namespace ferrite {

// Whether every border from `low` to `high` gives `samples` the same runs of the same cells;
// it gives up at the first edge that shows otherwise.
bool same_cells(std::span<const std::uint8_t> samples, int low, int high);

// Where, with `border` between `low` and `high` (which give the same cells), lies the edge
// that lies at `at_low` and `at_high` with those: the first sample from the earlier of the two
// on that is below `border`, where the samples fall below it (`falling`), else at or above it.
std::uint64_t edge_at(std::span<const std::uint8_t> samples, std::uint64_t at_low,
                      std::uint64_t at_high, int border, bool falling);

}  // namespace ferrite
