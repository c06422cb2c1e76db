// Recordings with damage inside their records, made outside the project, each beside the tape
// image that was recorded, and expect.json saying what the damage touches. Whatever the damage,
// no record is called good with other bytes, every record it spares comes out exact, a status of
// 0 comes only with the exact image, and every record left in doubt says where. The folder lies
// beside the project; a copy of the project alone skips this.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

namespace fs = std::filesystem;

bool good(const std::string& status) {
  return status == "accepted" || status == "verified";
}

TEST(Damage, NoDamagedRecordIsCalledGoodAndEveryOtherComesOutExact) {
  const fs::path folder = FERRITE_DAMAGE_DIR;
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no damaged recordings at " << folder;
  std::ifstream expect_file{folder / "expect.json"};
  const nlohmann::json expect = nlohmann::json::parse(expect_file);
  const TempDir dir;
  for (const auto& [name, want] : expect.items()) {
    const fs::path path = folder / name;
    const bool takes = fs::is_directory(path);
    std::vector<std::string> args = {FERRITE_SCAN_BINARY};
    if (takes) {
      const std::vector<std::string> names = files_in(path);
      args.insert(args.end(), names.begin(), names.end());
    } else {
      args.push_back(folder / want.value("file", name + ".wav"));
    }
    args.insert(args.end(), {"-o", dir / (name + ".cas"), "--map", dir / (name + ".csv")});
    const Outcome o = run(args);
    const Bytes tape = read_file(folder / (name + ".cas"));
    const Bytes got =
        fs::exists(dir / (name + ".cas")) ? read_file(dir / (name + ".cas")) : Bytes{};
    std::vector<Bytes> records;
    std::size_t at = 0;
    for (const std::size_t size : want.value("sizes", std::vector<std::size_t>{1280, 256, 1024})) {
      records.emplace_back(tape.begin() + static_cast<std::ptrdiff_t>(at),
                           tape.begin() + static_cast<std::ptrdiff_t>(at + size));
      at += size;
    }
    const auto damaged = want["damaged"].get<std::vector<std::size_t>>();
    const auto never = want.value("never", std::vector<std::string>{});
    const Bytes csv = read_file(dir / (name + ".csv"));
    std::vector<Bytes> called_good;
    at = 0;
    for (const MapRow& row : map_rows(csv, takes)) {
      ASSERT_LE(at + row.bytes, got.size()) << name << ": the map runs past the image";
      const Bytes record(got.begin() + static_cast<std::ptrdiff_t>(at),
                         got.begin() + static_cast<std::ptrdiff_t>(at + row.bytes));
      const bool right = std::ranges::find(records, record) != records.end();
      EXPECT_FALSE(good(row.status) && !right)
          << name << ": the record at byte " << at << " is called " << row.status
          << " with wrong bytes\n"
          << o.out;
      EXPECT_EQ(std::ranges::find(never, row.status), never.end())
          << name << ": a record is called " << row.status;
      EXPECT_TRUE(row.status != "uncertain" || !row.doubt.empty())
          << name << ": an uncertain record does not say where its doubt lies";
      if (good(row.status)) called_good.push_back(record);
      at += row.bytes;
    }
    EXPECT_EQ(at, got.size()) << name << ": the map's bytes do not add up to the image";
    for (std::size_t k = 0; k < records.size(); ++k) {
      if (std::ranges::find(damaged, k + 1) != damaged.end()) continue;
      EXPECT_NE(std::search(got.begin(), got.end(), records[k].begin(), records[k].end()),
                got.end())
          << name << ": record " << k + 1 << ", not damaged, is not in the image";
    }
    if (want.value("unique", false)) {
      for (const Bytes& r : called_good) {
        EXPECT_EQ(std::ranges::count(called_good, r), 1) << name << ": a record called good twice";
      }
    }
    if (want.value("exact", false)) {
      EXPECT_EQ(got, tape) << name << "\n" << o.out;
    }
    EXPECT_TRUE(o.status == 3 || (o.status == 0 && got == tape))
        << name << ": status " << o.status << "\n"
        << o.out << o.err;
  }
}

}  // namespace
}  // namespace ferrite::test
