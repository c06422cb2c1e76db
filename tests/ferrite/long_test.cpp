// Runs longer than the 32-bit range: a sparse file of 2^31 + 100 bytes reads as zeros.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

TEST(LongRun, ARecordAfterItDecodesAsAfterAnyOtherRun) {
  const TempDir dir;
  const std::string pcm = dir / "zeros.pcm", image = dir / "tape.cas";
  Bytes record = random_bytes(256, 9);
  record.back() = 1;
  const Bytes recording = synthesize({record});
  write_file(pcm, {});
  ASSERT_EQ(truncate(pcm.c_str(), (off_t{1} << 31) + 100), 0);
  {
    std::FILE* file = std::fopen(pcm.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(recording.data(), 1, recording.size(), file);
    std::fclose(file);
  }

  // The long 1-run gives the byte 0 and a start cell; the leader before the record finishes
  // that frame with eight 0 data cells, the byte 255, and leaves two idle 0-cells, too few for
  // a gap. The gap after the record then measures all three.
  const Outcome o = run({FERRITE_BINARY, pcm, image});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, banner + "258 Error in block 0 - 258 bytes\n");
  Bytes expected{0, 255};
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(read_file(image), expected);
}

}  // namespace
}  // namespace ferrite::test
