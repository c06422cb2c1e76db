// Damage inside a record, as tape, deck and sound card make it, at a few places and lengths: a
// sound card's digital silence, a dropout of the tape, the tape lifting off the head, a burst of
// noise, clicks, heavy hiss, print-through. Whatever the damage, no record is called good with
// other bytes, a status of 0 comes only with the exact image, every record left in doubt says
// where, the map's rows add up to the image, and the records the damage spares come out exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

TEST(SynthesizedDamage, NoRecordIsCalledGoodWithOtherBytes) {
  const std::vector<Bytes> records = {random_bytes(1280, 31), random_bytes(256, 32),
                                      random_bytes(1024, 33)};
  Tape tape;
  tape.amplitude = 64;
  tape.noise = 4;
  tape.lead_cells = 800;
  tape.gap_cells = 400;
  // Record 1 lies from about 0.33 s to 5.7 s.
  const struct {
    std::string name;
    std::function<void(Wave&)> damage;
    // Only record 1 is touched.
    bool in_record_1 = true;
  } cases[] = {
      {"1 ms of silence at 1.0 s", [](Wave& w) { dropout(w, 1.0, 0.001); }},
      {"3 ms of silence at 2.5 s", [](Wave& w) { dropout(w, 2.5, 0.003); }},
      {"3 ms of silence at 4.0 s", [](Wave& w) { dropout(w, 4.0, 0.003); }},
      {"10 ms of silence at 1.7 s", [](Wave& w) { dropout(w, 1.7, 0.010); }},
      {"the level down to a tenth for 20 ms", [](Wave& w) { fade_out(w, 3.1, 0.020, 0.1); }},
      {"a lift-off of 4 dB for 10 ms", [](Wave& w) { lift_off(w, 2.2, 0.010, 1500, 4); }},
      {"a lift-off of 6 dB for 20 ms", [](Wave& w) { lift_off(w, 4.4, 0.020, 1000, 6); }},
      {"2 ms of full-scale noise", [](Wave& w) { burst(w, 1.3, 0.002, 0.9, 5); }},
      {"30 ms of noise at half scale", [](Wave& w) { burst(w, 3.6, 0.030, 0.5, 6); }},
      {"twenty clicks a second", [](Wave& w) { clicks(w, 20, 0.9, 7); }, false},
      {"hiss 6 dB under the signal",
       [](Wave& w) {
         Wave hiss = w;
         burst(hiss, 0, static_cast<double>(w.samples.size()) / w.rate, 0.35, 8);
         for (std::size_t i = 0; i < w.samples.size(); ++i) w.samples[i] += hiss.samples[i];
       },
       false},
      {"print-through at half the level, 1.6 s early", [](Wave& w) { print_through(w, 1.6, 0.5); },
       false},
  };
  const TempDir dir;
  std::size_t exact = 0;
  for (const auto& c : cases) {
    Wave wave = synthesize_wave(records, tape, 44100);
    low_pass(wave, 6000);
    c.damage(wave);
    write_file(dir / "tape.pcm", to_pcm(wave));
    const Outcome o = run(
        {FERRITE_SCAN_BINARY, dir / "tape.pcm", "-o", dir / "tape.cas", "--map", dir / "m.csv"});
    ASSERT_TRUE(o.status == 0 || o.status == 3) << c.name << "\n" << o.err;
    const Bytes image = read_file(dir / "tape.cas");
    std::size_t at = 0;
    std::vector<Bytes> good;
    for (const MapRow& row : map_rows(read_file(dir / "m.csv"))) {
      ASSERT_LE(at + row.bytes, image.size()) << c.name;
      const Bytes record(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(at + row.bytes));
      const bool right = std::ranges::find(records, record) != records.end();
      if (row.status == "accepted") {
        EXPECT_TRUE(right) << c.name << ": the record at byte " << at
                           << " is called accepted with wrong bytes\n"
                           << o.out;
        good.push_back(record);
      }
      EXPECT_TRUE(row.status != "uncertain" || !row.doubt.empty()) << c.name << "\n" << o.out;
      at += row.bytes;
    }
    EXPECT_EQ(at, image.size()) << c.name << ": the map's bytes do not add up to the image";
    for (const Bytes& r : good) EXPECT_EQ(std::ranges::count(good, r), 1) << c.name;
    EXPECT_TRUE(o.status == 3 || image == joined(records)) << c.name << "\n" << o.out;
    if (c.in_record_1) {
      for (std::size_t k = 1; k < records.size(); ++k) {
        EXPECT_NE(std::search(image.begin(), image.end(), records[k].begin(), records[k].end()),
                  image.end())
            << c.name << ": record " << k + 1 << ", not damaged, is not in the image";
      }
    }
    exact += image == joined(records);
  }
  std::printf("%zu of %zu damaged tapes give the exact image\n", exact, std::size(cases));
}

}  // namespace
}  // namespace ferrite::test
