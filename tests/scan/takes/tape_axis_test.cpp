// The time axis of the tape: a take's times go onto it through the records both share, forwards
// only, and as they are where nothing ties them.
#include "scan/takes/tape_axis.hpp"

#include <gtest/gtest.h>

namespace ferrite {
namespace {

TEST(TapeAxis, MapsATakesTimesThroughTheRecordsItShares) {
  TapeAxis none;
  EXPECT_DOUBLE_EQ(none(3.5), 3.5);

  // A take that started 1.5 s early and runs 2 % slow between its records.
  TapeAxis late;
  late.add(2.0, 0.5);
  late.add(12.2, 10.5);
  // A knot that would turn the map back is left out.
  late.add(11.0, 12.0);
  late.add(13.0, 10.0);
  const struct {
    double take, tape;
  } cases[] = {
      {2.0, 0.5},
      {12.2, 10.5},
      {7.1, 5.5},
      // Beyond the knots, a second of the take is a second of the tape.
      {0.0, -1.5},
      {14.2, 12.5},
  };
  for (const auto& c : cases) EXPECT_NEAR(late(c.take), c.tape, 1e-9) << c.take;
}

}  // namespace
}  // namespace ferrite
