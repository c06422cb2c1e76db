// Several takes of one tape through ferrite-scan: one image, each record verified where the
// takes agree, and said so where they do not.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// The text after the last newline counts as a line only if it isn't empty, so a file that ends in
// a newline gives no extra row. The row count of the map relies on this.
std::vector<std::string> lines_of(const Bytes& bytes) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(bytes.begin(), bytes.end())};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each record has its own seed, so no two are alike, and the sizes add up to 3840 bytes. Record 1,
// with 256 bytes, is the shortest, which limits how far into a record damage can reach.
const std::vector<Bytes> tape = {random_bytes(1280, 1), random_bytes(256, 2), random_bytes(1024, 3),
                                 random_bytes(1280, 4)};

// Samples per cell, 18.375. It stays fractional so that `start_of` rounds once, at the end, and
// the error doesn't grow with each cell.
constexpr double cell = 44100.0 / 2400;

// Where record `r` of the tape begins and ends in a synthesized recording of it.
std::size_t start_of(std::size_t r, const Tape& t = {}) {
  // A byte takes ten cells and each record is followed by a gap, so record 1 begins at lead_cells
  // + 12800 + gap_cells. The default `Tape` fits the recordings from `take` because that changes
  // only noise and seed, not the lead or the gaps.
  double cells = t.lead_cells;
  for (std::size_t i = 0; i < r; ++i)
    cells += 10.0 * static_cast<double>(tape[i].size()) + t.gap_cells;
  return static_cast<std::size_t>(cells * cell);
}

// A take: the tape synthesized, then changed as a worn tape or a late start changes it.
struct TakeOf {
  // Runs on the bytes before synthesis, so the signal itself stays well formed and carries a wrong
  // value. `damage` runs on the finished samples instead. Both do nothing by default, so `{}` is a
  // take of the tape as it is.
  std::function<void(std::vector<Bytes>&)> misread = [](std::vector<Bytes>&) {};
  std::function<void(Bytes&)> damage = [](Bytes&) {};
  std::uint32_t seed = 1;
};

// The pass-th pass of the tape: each turns at its own speed, as no motor turns a tape twice
// alike.
Bytes take(const TakeOf& t, std::size_t pass) {
  std::vector<Bytes> records = tape;
  t.misread(records);
  Tape signal;
  signal.noise = 20;
  signal.seed = t.seed;
  signal.speed = 1 + 0.001 * static_cast<double>(pass);
  Bytes samples = synthesize(records, signal);
  t.damage(samples);
  return samples;
}

// Half a second of the tape lost in record r: a dropout.
TakeOf dropout_in(std::size_t r) {
  return {.damage = [r](Bytes& s) {
    // 2000 samples are about 109 cells, so the loss begins some 10 bytes into the record. The 4000
    // samples filled are about 218 cells, or 21 bytes. Even the 256-byte record spans 47040
    // samples, so the damage stays inside the record.
    const std::size_t from = start_of(r) + 2000;
    // 128 is the middle of the unsigned 8-bit range: the signal goes flat but no sample is
    // removed, so later records keep their times.
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(from),
              s.begin() + static_cast<std::ptrdiff_t>(from + 4000), 128);
  }};
}

// 3 ms of digital silence `at` samples into record r: a sound card's glitch, which leaves the
// record's length as it is and some bytes after it wrong.
TakeOf silence_in(std::size_t r, std::size_t at) {
  return {.damage = [r, at](Bytes& s) {
    const std::size_t from = start_of(r) + at;
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(from),
              s.begin() + static_cast<std::ptrdiff_t>(from + 132), 128);
  }};
}

TakeOf wrong_byte(std::size_t r, std::size_t at, std::uint32_t seed = 1) {
  // Flipping one bit makes the byte differ whatever its value. `at` must be below the size of
  // record `r`, as the index isn't checked. Takes given the same `r` and `at` would agree on the
  // wrong byte.
  return {.misread = [r, at](std::vector<Bytes>& records) { records[r][at] ^= 0x10; },
          .seed = seed};
}

TEST(Takes, MakeOneImageWithEachRecordVerifiedWhereTheTakesAgree) {
  const struct {
    std::string name;
    std::vector<TakeOf> takes;
    std::vector<std::string> statuses;
    // The image is the tape's; else only its length is.
    bool exact = true;
    std::string warning = "";
  } cases[] = {
      {"a dropout in a different record of each",
       {dropout_in(1), dropout_in(3)},
       {"verified", "accepted", "verified", "accepted"}},
      // Each take reads its wrong byte as firmly as the others read theirs: the takes back
      // different values there, and the image takes the value two of them back.
      {"one wrong byte in a different record of each",
       {wrong_byte(0, 5), wrong_byte(1, 9), wrong_byte(2, 100)},
       {"conflict", "conflict", "conflict", "verified"}},
      {"three copies that all differ",
       {wrong_byte(2, 5, 1), wrong_byte(2, 6, 2), wrong_byte(2, 7, 3)},
       {"verified", "verified", "conflict", "verified"}},
      // No take reads record 3 right, but two of them back each of its bytes.
      {"a glitch in another place of one record in each",
       {silence_in(2, 20000), silence_in(2, 60000), silence_in(2, 100000)},
       {"verified", "verified", "verified", "verified"}},
      {"a glitch in one take of two",
       {silence_in(2, 60000), {}},
       {"verified", "verified", "accepted", "verified"}},
      {"two takes that disagree on a byte",
       {{}, wrong_byte(1, 17)},
       {"verified", "conflict", "verified", "verified"}},
      {"a take that starts after the first record",
       {{.damage =
             [](Bytes& s) {
               s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(start_of(1) - 200));
             }},
        {}},
       {"accepted", "verified", "verified", "verified"}},
      // Told that record 3 is uncertain at its time, the user plays just that stretch again:
      // the partial take settles it.
      {"a take of just the record in doubt",
       {silence_in(2, 60000),
        {.damage =
             [](Bytes& s) {
               s.resize(start_of(3) + 3000);
               s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(start_of(2) - 3000));
             }}},
       {"accepted", "accepted", "accepted", "accepted"}},
      {"a take of another tape",
       {{},
        {},
        {.misread =
             [](std::vector<Bytes>& r) {
               for (auto& record : r) record = random_bytes(record.size(), 99);
             }}},
       {"verified", "verified", "verified", "verified"},
       true,
       "take2.pcm matches none of the takes the image follows: it is left out"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    std::vector<std::string> args = {FERRITE_SCAN_BINARY};
    for (std::size_t i = 0; i < c.takes.size(); ++i) {
      args.push_back(dir / ("take" + std::to_string(i) + ".pcm"));
      write_file(args.back(), take(c.takes[i], i));
    }
    args.insert(args.end(), {"-o", dir / "tape.cas", "--map", dir / "map.csv"});
    const Outcome o = run(args);
    // Status 3 where a record is not backed (neither verified nor the one copy accepted), or a
    // take is left out.
    const bool backed = std::ranges::all_of(
        c.statuses, [](const std::string& s) { return s == "verified" || s == "accepted"; });
    EXPECT_EQ(o.status, backed && c.warning.empty() ? 0 : 3) << c.name << "\n" << o.err;
    const Bytes image = read_file(dir / "tape.cas");
    if (c.exact) {
      EXPECT_EQ(image, joined(tape)) << c.name;
    }
    EXPECT_EQ(image.size(), joined(tape).size()) << c.name;
    const auto rows = lines_of(read_file(dir / "map.csv"));
    ASSERT_EQ(rows.size(), 1 + c.statuses.size()) << c.name << "\n" << o.out;
    EXPECT_EQ(rows[0], "record,bytes,status,agree,source,doubt,from");
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      std::istringstream row{rows[i + 1]};
      std::string number, bytes, status;
      std::getline(row, number, ',');
      std::getline(row, bytes, ',');
      std::getline(row, status, ',');
      EXPECT_EQ(status, c.statuses[i]) << c.name << ", record " << i + 1 << "\n" << o.out;
      EXPECT_EQ(bytes, std::to_string(tape[i].size())) << c.name << ", record " << i + 1;
    }
    if (c.warning.empty()) {
      EXPECT_EQ(o.err, "") << c.name;
    } else {
      EXPECT_EQ(o.err, "ferrite-scan: warning: " + dir / c.warning + "\n") << c.name;
    }
  }
}

// One recording read twice is not evidence: given twice, under another path, or copied, it is
// one take, and nothing is verified by it.
TEST(Takes, OneRecordingGivenTwiceIsOneTake) {
  const TempDir dir;
  write_file(dir / "tape.pcm", take({}, 0));
  write_file(dir / "copy.pcm", take({}, 0));
  const struct {
    std::string name, second;
  } cases[] = {
      {"the same name twice", dir / "tape.pcm"},
      {"another path to it", dir / "./tape.pcm"},
      {"a copy", dir / "copy.pcm"},
  };
  for (const auto& c : cases) {
    const Outcome o =
        run({FERRITE_SCAN_BINARY, dir / "tape.pcm", c.second, "--map", dir / "map.csv"});
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_NE(o.out.find("Take 2 is the same pass of the tape as take 1"), std::string::npos)
        << c.name << "\n"
        << o.out;
    const auto rows = lines_of(read_file(dir / "map.csv"));
    ASSERT_EQ(rows.size(), 1 + tape.size()) << c.name;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_NE(rows[i].find(",accepted,2,"), std::string::npos) << c.name << ": " << rows[i];
    }
  }
}

// Takes as they come: a WAV beside a raw recording, drawn as strips with the copies joined.
TEST(Takes, MixAudioAndRawAndDrawThem) {
  const TempDir dir;
  Tape signal;
  signal.amplitude = 64;
  write_audio_file(dir / "a.wav", {synthesize_wave(tape, signal, 48000)},
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_file(dir / "b.pcm", take({}, 1));
  const Outcome o = run({FERRITE_SCAN_BINARY, dir / "a.wav", dir / "b.pcm", "-o", dir / "t.cas",
                         "--svg", dir / "t.svg"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir / "t.cas"), joined(tape));
  EXPECT_EQ(verdict_of(o.out), "4 records: 4 verified. Image written to " + dir / "t.cas" +
                                   ", 3840 bytes: complete and verified.")
      << o.out;
  const Bytes svg = read_file(dir / "t.svg");
  const std::string drawing{svg.begin(), svg.end()};
  EXPECT_NE(drawing.find("data-status=\"verified\""), std::string::npos);
  EXPECT_NE(drawing.find("<line x1="), std::string::npos);
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + dir / "t.svg" + "'").c_str()), 0);
  }
}

TEST(Takes, RefuseATakeThatCannotBeRead) {
  const TempDir dir;
  write_file(dir / "a.pcm", take({}, 1));
  const Outcome o =
      run({FERRITE_SCAN_BINARY, dir / "a.pcm", dir / "missing.pcm", "-o", dir / "t.cas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.find("ferrite-scan: can't open " + dir / "missing.pcm"), 0u) << o.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "t.cas"));
}

TEST(Takes, SayWhenNoTakeDecodesARecord) {
  const TempDir dir;
  // One take is a flat signal and the other random samples, so neither holds a record, though both
  // files can be read. That gives status 2 instead of the 1 for a file that can't be opened.
  write_file(dir / "a.pcm", Bytes(44100, 128));
  write_file(dir / "b.pcm", random_bytes(44100, 3));
  const Outcome o = run({FERRITE_SCAN_BINARY, dir / "a.pcm", dir / "b.pcm", "-o", dir / "t.cas"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(read_file(dir / "t.cas"), Bytes{});
  // An empty image would pass the comparison above, so this is the check that no file was made.
  EXPECT_FALSE(std::filesystem::exists(dir / "t.cas"));
}

}  // namespace
}  // namespace ferrite::test
