// Runs longer than the 32-bit range: a sparse file of 2^31 + 100 bytes reads as zeros.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "process.hpp"

namespace ferrite::test {
namespace {

TEST(LongRun, OneRunOfEitherLevelGivesTenCells) {
  const TempDir dir;
  const std::string pcm = dir / "zeros.pcm", image = dir / "tape.cas";
  write_file(pcm, {});
  ASSERT_EQ(truncate(pcm.c_str(), (off_t{1} << 31) + 100), 0);

  // Below the default border every sample is of level 1: a start cell, eight 1 data cells
  // (the byte 0) and the start of a frame the input never finishes.
  const Outcome low = run({FERRITE_BINARY, pcm, image});
  EXPECT_EQ(low.status, 0);
  EXPECT_EQ(low.out, banner);
  EXPECT_EQ(read_file(image), Bytes{0});

  // With border 0 every sample is of level 0: ten idle 0-cells, a gap before any byte.
  const Outcome high = run({FERRITE_BINARY, pcm, image, "0"});
  EXPECT_EQ(high.status, 0);
  EXPECT_EQ(high.out, banner + "0\n");
  EXPECT_EQ(read_file(image), Bytes{});
}

}  // namespace
}  // namespace ferrite::test
