// What a long recording keeps on disk in place of memory: nameless temporary files (none left
// behind, even by a kill), the prepared channels in them, the restoring's edges, spilled a block
// at a time, and the restored samples packed while other channels are scanned.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.hpp"
#include "scan/input/channels.hpp"
#include "scan/input/recording.hpp"
#include "scan/input/temporary_file.hpp"
#include "scan/restore/edge_list.hpp"
#include "scan/restore/restore.hpp"

namespace ferrite::test {
namespace {

using input::Channels;
using input::EdgeList;
using input::TemporaryFile;

// Sets TMPDIR for the test.
class TmpDir {
 public:
  explicit TmpDir(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) before = old;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TmpDir() {
    if (before.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", before.c_str(), 1);
    }
  }

 private:
  std::string before;
};

bool empty_folder(const std::string& path) {
  return std::filesystem::is_empty(path);
}

TEST(TemporaryFile, HasNoNameAndGivesBackWhatWasWritten) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  const TmpDir tmp{dir / "tmp"};
  const TemporaryFile file;
  EXPECT_TRUE(empty_folder(dir / "tmp"));
  file.write(1000, "tape", 4);
  char back[4];
  file.read(1000, back, 4);
  EXPECT_EQ(std::string(back, 4), "tape");
  EXPECT_THROW(file.read(2000, back, 4), std::runtime_error);
}

TEST(TemporaryFile, SaysWhereItCannotBeMadeOrHasNoRoom) {
  const TempDir dir;
  {
    const TmpDir tmp{dir / "missing"};
    try {
      const TemporaryFile file;
      ADD_FAILURE() << "made in a missing folder";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "can't make a temporary file in " + dir / "missing" +
                                           ": No such file or directory");
    }
  }
  // A file size limit stands in for a full disk, in a child that it cannot harm.
  const TmpDir tmp{dir / ""};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &size);
    TemporaryFile file;
    try {
      file.reserve(std::uint64_t{8} << 20);
      _exit(2);
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()) == "no room for 8 MiB in " + dir / "" + ": File too large" ? 0
                                                                                             : 3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What lies in `dir` that process `pid` holds open.
std::vector<std::string> held_in(pid_t pid, const std::string& dir) {
  std::vector<std::string> held;
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with(dir + "/")) held.push_back(target);
  }
  return held;
}

TEST(TemporaryFile, NoneIsLeftWhenTheProgramIsKilled) {
  // A recording from a pipe goes to a temporary file as it comes: one that is read half-way
  // when SIGKILL ends it, which no handler can clean up after.
  const TempDir dir;
  const std::string tmp = dir / "tmp", fifo = dir / "tape.pcm";
  std::filesystem::create_directory(tmp);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    try {
      read_recording(fifo);
    } catch (...) {
    }
    _exit(0);
  }
  const int feed = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const Bytes part(1 << 16, 0x80);
  ASSERT_EQ(write(feed, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  std::vector<std::string> held;
  for (int tries = 0; tries < 2000 && held.empty(); ++tries) {
    usleep(1000);
    held = held_in(child, tmp);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(feed);
  ASSERT_EQ(held.size(), 1u) << "the pipe was never spooled into " << tmp;
  EXPECT_TRUE(held[0].ends_with(" (deleted)")) << held[0];
  EXPECT_TRUE(empty_folder(tmp));
}

TEST(EdgeList, GivesEveryEdgeInOrderAcrossItsBlocks) {
  const std::size_t block = EdgeList::block_edges;
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, block - 1, block, block + 1, 3 * block + 5}) {
    EdgeList edges;
    std::vector<double> want;
    for (std::size_t i = 0; i < count; ++i) {
      edges.push_back(static_cast<double>(i) + 0.25);
      want.push_back(static_cast<double>(i) + 0.25);
      // The latest edge may be moved, as when a higher one of the same direction follows, the
      // first of a block too.
      if (i % 7 == 0 || i == block) {
        edges.back() += 0.5;
        want.back() += 0.5;
      }
    }
    std::vector<double> got;
    std::size_t largest = 0;
    edges.for_each_block([&](std::span<const double> part) {
      got.insert(got.end(), part.begin(), part.end());
      largest = std::max(largest, part.size());
    });
    EXPECT_EQ(edges.size(), count);
    EXPECT_EQ(got, want) << count;
    EXPECT_LE(largest, block) << count;
  }
}

TEST(Channels, OnDiskEachChannelComesBackAsWrittenAndCut) {
  const TempDir dir;
  const TmpDir tmp{dir / ""};
  Channels channels = Channels::on_disk(3, 1000);
  std::vector<std::vector<std::uint8_t>> want(3, std::vector<std::uint8_t>(1000));
  for (std::size_t c = 0; c < 3; ++c) {
    std::iota(want[c].begin(), want[c].end(), static_cast<std::uint8_t>(c * 50));
    // In two parts, the later first, as two workers may write them.
    channels.write(c, 400, std::span(want[c]).subspan(400));
    channels.write(c, 0, std::span(want[c]).first(400));
  }
  for (auto& channel : want) channel.resize(998);
  channels.cut(998);
  const Channels moved = std::move(channels);
  EXPECT_EQ(moved.length(), 998u);
  EXPECT_EQ(moved.all(), want);
  EXPECT_EQ(moved.load(1), want[1]);
  EXPECT_TRUE(empty_folder(dir / ""));
}

TEST(PackedLevels, GiveBackTheRestoredSamplesOfAnyLength) {
  const TempDir dir;
  const TmpDir tmp{dir / ""};
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{9}, std::size_t{1} << 20, (std::size_t{5} << 19) + 3}) {
    std::vector<std::uint8_t> samples(length, restored_low);
    for (std::size_t i = 0; i < length; i += 1 + i % 13) samples[i] = restored_high;
    EXPECT_EQ(unpack_levels(pack_levels(samples)), samples) << length;
  }
  EXPECT_TRUE(empty_folder(dir / ""));
}

}  // namespace
}  // namespace ferrite::test
