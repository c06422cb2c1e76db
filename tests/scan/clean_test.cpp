// Clean recordings, as a good deck and sound card give them: every record must stand as
// accepted, for a doubt that the recording does not bear out would send the user to record the
// tape again for nothing.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sstream>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// The status column of the map that ferrite-scan writes for `recording`, and the image.
std::pair<std::vector<std::string>, Bytes> statuses_of(const TempDir& dir,
                                                       const std::string& recording) {
  const Outcome o =
      run({FERRITE_SCAN_BINARY, recording, "-o", dir / "tape.cas", "--map", dir / "map.csv"});
  std::vector<std::string> statuses;
  const Bytes csv = read_file(dir / "map.csv");
  std::istringstream rows{std::string(csv.begin(), csv.end())};
  std::string row;
  std::getline(rows, row);
  // The fifth column.
  while (std::getline(rows, row)) {
    std::istringstream fields{row};
    std::string status;
    for (int i = 0; i < 5; ++i) std::getline(fields, status, ',');
    statuses.push_back(status);
  }
  return {statuses, read_file(dir / "tape.cas")};
}

TEST(Clean, EveryRecordStandsAsAccepted) {
  const std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(256, 2),
                                      random_bytes(1024, 3), std::vector<std::uint8_t>(256, 0xff)};
  const struct {
    const char* name;
    Tape tape;
    double rate;  // 0: raw
  } cases[] = {
      {"raw, exact speed", {}, 0},
      {"raw, 2 % fast with noise and jitter",
       [] {
         Tape t;
         t.speed = 1.02;
         t.noise = 20;
         t.jitter = 1;
         return t;
       }(),
       0},
      {"raw, 1.5 % slow, two idle cells",
       [] {
         Tape t;
         t.speed = 0.985;
         t.most_idle_cells = 2;
         t.noise = 10;
         return t;
       }(),
       0},
      {"48 kHz WAV, quiet and off centre",
       [] {
         Tape t;
         t.amplitude = 40;
         t.offset = 8;
         t.noise = 3;
         return t;
       }(),
       48000},
      {"44.1 kHz WAV, jittered cells",
       [] {
         Tape t;
         t.cell_jitter = 0.01;
         t.noise = 4;
         return t;
       }(),
       44100},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    if (c.rate == 0) {
      write_file(dir / "tape.pcm", synthesize(records, c.tape));
    } else {
      write_audio_file(dir / "tape.pcm", {synthesize_wave(records, c.tape, c.rate)},
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    const auto [statuses, image] = statuses_of(dir, dir / "tape.pcm");
    EXPECT_EQ(image, joined(records)) << c.name;
    EXPECT_EQ(statuses, std::vector<std::string>(records.size(), "accepted")) << c.name;
  }
  const auto [statuses, image] = statuses_of(dir, FERRITE_EXAMPLES "/demo.pcm");
  EXPECT_EQ(image, read_file(FERRITE_EXAMPLES "/demo.cas"));
  EXPECT_EQ(statuses, std::vector<std::string>(2, "accepted")) << "examples/demo.pcm";
}

}  // namespace
}  // namespace ferrite::test
