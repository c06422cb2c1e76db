// The stages' tape image writer, which writes the image as the converter does.
#include "tape_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace ferrite::test {
namespace {

// A stream that logs the size of every write it gets, unbuffered so that each block write of
// the writer arrives as one.
class WriteLog {
 public:
  WriteLog() {
    file = fopencookie(this, "wb", {nullptr, &WriteLog::write, nullptr, nullptr});
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  ~WriteLog() { std::fclose(file); }
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;

  std::FILE* file;
  std::vector<std::size_t> writes;
  std::vector<unsigned char> bytes;

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t size) {
    auto* log = static_cast<WriteLog*>(cookie);
    log->writes.push_back(size);
    log->bytes.insert(log->bytes.end(), data, data + size);
    return static_cast<ssize_t>(size);
  }
};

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
      writer.putbyte(i % 256);
      expected.push_back(static_cast<unsigned char>(i));
    }
    EXPECT_EQ(log.writes, row.writes_before_flush) << row.bytes;
    EXPECT_EQ(writer.totalcount, static_cast<std::uint64_t>(row.bytes));
    writer.putbyte(-1);
    writer.putbyte(-1);
    EXPECT_EQ(log.writes, row.writes) << row.bytes;
    EXPECT_EQ(log.bytes, expected);
    EXPECT_EQ(writer.totalcount, static_cast<std::uint64_t>(row.bytes));
  }
}

}  // namespace
}  // namespace ferrite::test
