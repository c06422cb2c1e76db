// A record's status from all its readings. The tape format carries no checksum, so a record of
// a plausible length can still hold wrong bytes; what backs a reading is how it was read:
//  - a plateau: neighbouring borders of the samples as they are that give the same bytes. Near
//    a level of the signal the reading changes from border to border; well between the levels
//    it holds.
//  - a margin: how far each run of the record lies from the rounding point between two counts
//    of cells, measured inside a plateau or on the restored samples, which hold two clean
//    levels and give one reading at every border.
// A reading is firm when its margin is, and wide when its plateau is and its margin is not
// nothing. The best is the firmest,
// then the widest; it stands as accepted only when it is backed one way or the other and no
// other reading of the record is backed nearly as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ferrite {

// A run this far inside its count of cells, at every run of a record, reads the same through
// far more noise and drift than a tape gives: the wrong readings of worn recordings lie within
// 0.03 of a rounding point, the right ones of their restored samples 0.35 and more inside.
inline constexpr double firm_margin = 0.2;
// A firm reading whose margin is within this of the best one's is backed nearly as well.
inline constexpr double rival_margin = 0.1;
// Borders in a plateau that backs a reading without a firm margin, and the share of the widest
// that another plateau must reach to be nearly as wide. A plateau backs it only where its runs
// still lie off the rounding points: clicks and a tape off its speed make readings that hold
// over a hundred borders, each with a run whose count rests on a flicker of noise or a few
// hundredths of a cell.
inline constexpr int wide_plateau = 32;
inline constexpr double plateau_margin = 0.05;
inline constexpr int rival_plateau_share = 2;
// A plateau at least this wide has borders inside it, away from where the reading changes, and
// its margin is measured at its middle; in a narrower one every border lies at its edge.
inline constexpr int measured_plateau = 5;

// One reading of a record, weighed: bytes of an accepted length, by their fingerprint, and what
// backs them.
struct WeighedReading {
  std::uint64_t length = 0, hash = 0;
  // The widest stretch of neighbouring borders of the samples as they are that give it; none
  // when `to` is below `from`.
  int from = 1, to = 0;
  // Whether the restored samples give it.
  bool restored = false;
  // The best margin measured, in cells; negative when none was.
  double margin = -1;

  int width() const { return to - from + 1; }
  bool firm() const { return margin >= firm_margin; }
  bool wide() const { return width() >= wide_plateau && margin >= plateau_margin; }
  bool backed() const { return firm() || wide(); }
};

// Whether `a` is backed better than `b`: a firm margin before any plateau, then the firmer, then
// the wider plateau, then the restored samples.
bool backed_better(const WeighedReading& a, const WeighedReading& b);

struct Judgement {
  // The reading the image holds.
  std::size_t best = 0;
  // Whether it stands: it is backed, and no other is backed nearly as well.
  bool stands = false;
  // The other readings backed nearly as well as the best.
  std::vector<std::size_t> rivals;
};

// Of the readings of one record (at least one, each with other bytes).
Judgement judge(std::span<const WeighedReading> readings);

}  // namespace ferrite
