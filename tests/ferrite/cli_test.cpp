// The converter as a user runs it: arguments, messages, exit status and the tape image.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"
#include "reference.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

const std::string usage = "Usage: ferrite <pcm file> <tape image> [border]\n";

// Takes its arguments by value, since the program's path is put in front of them.
Outcome ferrite(std::vector<std::string> args) {
  args.insert(args.begin(), FERRITE_BINARY);
  return run(args);
}

class Cli : public ::testing::Test {
 protected:
  // A recording with records of 256 and 20 bytes: one accepted, one rejected.
  void SetUp() override {
    records = {random_bytes(256, 1), random_bytes(20, 2)};
    // A last byte of 1 has its top bit clear, so its frame ends in a 1-cell and the 0-cells after
    // it belong wholly to the gap.
    records[0].back() = 1;
    records[1].back() = 1;
    // The expected image is the records end to end; gaps leave no trace in it.
    for (const Bytes& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    write_file(pcm, synthesize(records));
  }

  // Declared first because the two paths below are built from it.
  TempDir dir;
  const std::string pcm = dir / "tape.pcm";
  const std::string image = dir / "tape.cas";
  std::vector<Bytes> records;
  Bytes bytes;
};

// Each report line starts with the bytes decoded up to a gap: 0 before the first record, 256 after
// it, then 256 + 20 = 276, where the short record is reported as block 1, counting from 0.
TEST_F(Cli, ConvertsARecordingAndReportsItsGaps) {
  const Outcome o = ferrite({pcm, image});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, banner + "0\n256\n276 Error in block 1 - 20 bytes\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(read_file(image), bytes);
}

TEST_F(Cli, ShowsTheUsageWithFewerThanTwoArguments) {
  for (const auto& args : {std::vector<std::string>{}, {pcm}}) {
    const Outcome o = ferrite(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, banner + usage);
    EXPECT_EQ(o.err, "");
  }
  // The fixture does not create the image, so its presence would mean that the program had opened
  // it.
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(Cli, RefusesFilesItCannotOpen) {
  // Earlier contents make it visible if a refused run empties the image.
  write_file(image, {1, 2, 3});
  const std::string missing = dir / "missing.pcm";
  const std::string nowhere = dir / "no such dir/tape.cas";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } table[] = {
      {{missing, image}, "Can't open " + missing + "\n"},
      {{pcm, nowhere}, "Can't open " + nowhere + "\n"},
      // A directory opens on Linux but cannot be read; it must not pass for an empty tape.
      {{dir / "", image}, "Can't open " + (dir / "") + "\n"},
      // The tape image would be emptied before a sample was read.
      {{pcm, pcm}, "Can't open " + pcm + "\n"},
  };
  for (const auto& row : table) {
    const Outcome o = ferrite(row.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, banner + row.message);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_file(image), (Bytes{1, 2, 3}));
  }
  // The last row names the recording as its own image, so the recording must have survived too.
  EXPECT_EQ(read_file(pcm), synthesize(records));
}

// The paths differ as text here, so comparing names would not be enough to notice that both lead
// to one file.
TEST_F(Cli, RefusesTheRecordingUnderAnotherName) {
  const std::string symlink = dir / "symlink.cas", hardlink = dir / "hardlink.cas";
  std::filesystem::create_symlink(pcm, symlink);
  std::filesystem::create_hard_link(pcm, hardlink);
  for (const std::string& name : {symlink, hardlink}) {
    const Outcome o = ferrite({pcm, name});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, banner + "Can't open " + name + "\n");
  }
  EXPECT_EQ(read_file(pcm), synthesize(records));
}

// Leading blanks and one sign are accepted, reading stops at the first character that is no
// decimal digit, and values out of range stop at the limits of int. So 0x100 gives 0, its digits
// ending at the x. Borders 28 and 29 lie on either side of the 1-cells: a sample counts as level 1
// only when it is below the border.
TEST_F(Cli, TakesTheBorderAsADecimalNumber) {
  // 1-cells lie at 28 and 0-cells at 228.
  const struct {
    std::string text;
    int border;
  } table[] = {
      {"100", 100},
      {"  +100", 100},
      {"\t100", 100},
      {"100abc", 100},
      {"0x100", 0},
      {"abc", 0},
      {"", 0},
      {"-5", -5},
      {"+-100", 0},
      {"129", 129},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483649", INT_MIN},
      {"29", 29},
      {"28", 28},
      {"256", 256},
  };
  const Bytes recording = read_file(pcm);
  for (const auto& row : table) {
    // Arguments after the border must change nothing.
    const Outcome o = ferrite({pcm, image, row.text, "ignored", "too"});
    const Conversion expected = reference_convert(recording, row.border);
    EXPECT_EQ(o.status, 0) << row.text;
    EXPECT_EQ(o.out, banner + expected.report) << row.text;
    EXPECT_EQ(read_file(image), expected.image) << row.text;
  }
}

TEST_F(Cli, AnEmptyRecordingGivesAnEmptyImage) {
  write_file(pcm, {});
  // Old contents must go even though no byte is written in their place.
  write_file(image, {1, 2, 3});
  const Outcome o = ferrite({pcm, image});
  EXPECT_EQ(o.status, 0);
  // Without samples there is no gap to report, not even the line for total 0.
  EXPECT_EQ(o.out, banner);
  EXPECT_TRUE(std::filesystem::exists(image));
  EXPECT_EQ(read_file(image), Bytes{});
}

// Opening succeeds here and only reading fails, so the message differs from that of a refused
// file.
TEST_F(Cli, ReportsARecordingThatCannotBeReadToItsEnd) {
  // Address 0 is never mapped, so the first read of the process's own memory fails.
  const Outcome o = ferrite({"/proc/self/mem", image});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, banner + "Can't read /proc/self/mem\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(read_file(image), Bytes{});
}

TEST_F(Cli, FailsWhenTheImageCannotBeWrittenInFull) {
  // With 5120 bytes the stream's buffered writes fail on the way, yet its close succeeds;
  // with one byte it is the close that fails.
  for (const std::size_t size : {1u, 5120u}) {
    write_file(pcm, synthesize({random_bytes(size, 3)}));
    const Outcome o = ferrite({pcm, "/dev/full"});
    // A failed write ends with 255, unlike the 1 for files that cannot be opened or read.
    EXPECT_EQ(o.status, 255) << size;
    EXPECT_EQ(o.out.substr(0, banner.size()), banner);
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(Cli, PrintsHostilePathsAsTheyStand) {
  // Far longer than Linux allows for a file name, so it cannot be opened as recording or as image.
  const std::string long_name = dir / std::string(100 * 1024, 'x');
  const std::string newline = dir / "two\nlines.pcm";
  // Printed as a format string, this would not come out as it stands.
  const std::string percent = dir / "%s%n%x";
  for (const auto& args : {std::vector<std::string>{long_name, image},
                           {newline, image},
                           {percent, image},
                           {pcm, long_name},
                           {pcm, percent + "/tape.cas"}}) {
    // The recording is the refused path unless it is the fixture's good one; then it is the image.
    const std::string& refused = args[0] == pcm ? args[1] : args[0];
    const Outcome o = ferrite(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, banner + "Can't open " + refused + "\n");
    EXPECT_EQ(o.err, "");
  }
  // Names like these are paths like any other once they exist.
  for (const std::string& name : {newline, percent}) {
    write_file(name, read_file(pcm));
    const Outcome o = ferrite({name, name + ".cas"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, banner + "0\n256\n276 Error in block 1 - 20 bytes\n");
    EXPECT_EQ(read_file(name + ".cas"), bytes);
  }
}

// A pipe cannot be rewound and may deliver its data in pieces, yet the result must match that of
// the file.
TEST_F(Cli, ReadsTheRecordingFromAPipe) {
  const Outcome o = run_piped({FERRITE_BINARY, "/dev/stdin", image}, read_file(pcm));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, banner + "0\n256\n276 Error in block 1 - 20 bytes\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(read_file(image), bytes);
}

TEST_F(Cli, StopsWithTheDiskFullAndKeepsWhatFitted) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a 64 KiB tmpfs needs root";
  const std::string disk = dir / "disk";
  std::filesystem::create_directory(disk);
  // Even root may lack the right to mount, as in a container, so a failure here skips the test.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const Bytes large = random_bytes(100 * 1024, 4);
  const Bytes recording = synthesize({large});
  write_file(pcm, recording);
  const Outcome o = ferrite({pcm, disk + "/tape.cas"});
  // Read before the unmount, which discards the contents of the tmpfs. The unmount comes before
  // the checks so that the directory is free to be removed.
  const Bytes written = read_file(disk + "/tape.cas");
  umount(disk.c_str());

  EXPECT_EQ(o.status, 255);
  // The report covers the whole recording although the image stops short, so decoding goes on
  // after the disk is full. No border was given, and the reference at 64 has to match.
  EXPECT_EQ(o.out, banner + reference_convert(recording, 64).report);
  EXPECT_EQ(o.err, "");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), large.size());
  // What fitted is an unbroken beginning of the record, with nothing lost in between.
  EXPECT_TRUE(std::equal(written.begin(), written.end(), large.begin()));
}

}  // namespace
}  // namespace ferrite::test
