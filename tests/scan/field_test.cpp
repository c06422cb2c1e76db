// Recordings made outside the project (not by tests/support/synth), as decks, sound cards and
// encoders leave them, each beside the tape image it holds: every one must give its image, and
// no record may be called good with other bytes. The folder lies beside the project; a copy of
// the project alone skips this.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

namespace fs = std::filesystem;

// The field tapes hold records of 1280, 256 and 1024 bytes, in that order.
std::set<Bytes> records_of(const Bytes& image) {
  std::set<Bytes> records;
  const std::size_t sizes[] = {1280, 256, 1024};
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    const std::size_t end = std::min(image.size(), at + size);
    records.insert(Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(end)));
    at = end;
  }
  return records;
}

TEST(Field, EveryRecordingGivesItsImageAndNoWrongRecordIsCalledGood) {
  const fs::path field = FERRITE_FIELD_DIR;
  if (!fs::is_directory(field)) GTEST_SKIP() << "no field recordings at " << field;
  const TempDir dir;
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(field)) {
    const fs::path path = entry.path();
    if (path.extension() == ".cas" || path.extension() == ".md") continue;
    const fs::path image = fs::path(path).replace_extension(".cas");
    if (!fs::exists(image)) continue;
    ++seen;
    std::vector<std::string> args = {FERRITE_SCAN_BINARY};
    const bool takes = fs::is_directory(path);
    if (takes) {
      const std::vector<std::string> names = files_in(path);
      args.insert(args.end(), names.begin(), names.end());
    } else {
      args.push_back(path);
    }
    const std::string name = path.filename();
    args.insert(args.end(), {"-o", dir / (name + ".cas"), "--map", dir / (name + ".csv")});
    const Outcome o = run(args);
    const Bytes want = read_file(image);
    const Bytes got =
        fs::exists(dir / (name + ".cas")) ? read_file(dir / (name + ".cas")) : Bytes{};
    EXPECT_EQ(got, want) << name << ":\n" << o.out << o.err;
    const std::set<Bytes> records = records_of(want);
    const Bytes csv =
        fs::exists(dir / (name + ".csv")) ? read_file(dir / (name + ".csv")) : Bytes{};
    std::size_t at = 0;
    for (const auto& [bytes, status, doubt] : map_rows(csv, takes)) {
      const bool good = status == "accepted" || status == "verified";
      // Wear, codecs and takes of these recordings leave every record backed.
      EXPECT_TRUE(good) << name << ": the record at byte " << at << " is " << status;
      const std::size_t end = std::min(got.size(), at + bytes);
      const Bytes record(got.begin() + static_cast<std::ptrdiff_t>(std::min(at, end)),
                         got.begin() + static_cast<std::ptrdiff_t>(end));
      EXPECT_FALSE(good && !records.contains(record))
          << name << ": the record at byte " << at << " is called " << status
          << " with wrong bytes";
      at = end;
    }
  }
  EXPECT_GT(seen, 0u) << "no recording with its image in " << field;
}

}  // namespace
}  // namespace ferrite::test
