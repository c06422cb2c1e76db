// The stages' tape image writer, which writes the image as the converter does.
#include "tape_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "write_log.hpp"

namespace ferrite::test {
namespace {

// A block must go out with the byte that fills it, and the rest only on a negative byte: 3000
// bytes log two writes of 1024 at once and 952 at the flush.
TEST(TapeWriter, WritesEachFullBlockAtOnceAndTheRestAtTheFlush) {
  const struct {
    int bytes;
    std::vector<std::size_t> writes_before_flush;
    std::vector<std::size_t> writes;
  } table[] = {
      {0, {}, {}},
      {1, {}, {1}},
      {1000, {}, {1000}},
      {1024, {1024}, {1024}},
      {1025, {1024}, {1024, 1}},
      {3000, {1024, 1024}, {1024, 1024, 952}},
  };
  for (const auto& row : table) {
    WriteLog log;
    TapeWriter writer{log.file};
    std::vector<unsigned char> expected;
    for (int i = 0; i < row.bytes; ++i) {
      // The remainder keeps the value within 0 to 255, the same byte as the cast below gives.
      writer.putbyte(i % 256);
      expected.push_back(static_cast<unsigned char>(i));
    }
    EXPECT_EQ(log.writes, row.writes_before_flush) << row.bytes;
    EXPECT_EQ(writer.totalcount, static_cast<std::uint64_t>(row.bytes));
    writer.putbyte(-1);
    // The second flush finds an empty buffer and must log no write; neither flush may count
    // towards `totalcount`.
    writer.putbyte(-1);
    EXPECT_EQ(log.writes, row.writes) << row.bytes;
    EXPECT_EQ(log.bytes, expected);
    EXPECT_EQ(writer.totalcount, static_cast<std::uint64_t>(row.bytes));
  }
}

}  // namespace
}  // namespace ferrite::test
