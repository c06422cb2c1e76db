// ferrite-scan as a newcomer types it: the verdict its runs end with and the status that follows
// it, the mistakes people make (the image given without -o, wherever it stands; an empty file; a
// text file named as audio; a take of another tape), output that fits an 80-column screen, and
// takes of two tapes in either order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

constexpr std::size_t screen_columns = 80;

// The lines of `text` wider than the screen.
std::vector<std::string> too_wide(const std::string& text) {
  std::vector<std::string> wide;
  for (const std::string& line : lines_of(text)) {
    if (line.size() > screen_columns) wide.push_back(line);
  }
  return wide;
}

// Every occurrence of {dir} replaced by the directory.
std::string in_dir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

constexpr double cell_samples = 44100.0 / 2400;

// Where the samples of record `r` begin in a synthesized recording of `records`.
std::size_t start_of(const std::vector<Bytes>& records, std::size_t r, const Tape& tape = {}) {
  double cells = tape.lead_cells;
  for (std::size_t i = 0; i < r; ++i) {
    cells += 10.0 * static_cast<double>(records[i].size()) + tape.gap_cells;
  }
  return static_cast<std::size_t>(cells * cell_samples);
}

// A tenth of a second of the signal lost inside record `r`: a dropout, which splits it.
Bytes with_dropout(const std::vector<Bytes>& records, std::size_t r, std::uint32_t seed) {
  Tape tape;
  tape.noise = 20;
  tape.seed = seed;
  Bytes samples = synthesize(records, tape);
  const auto from = static_cast<std::ptrdiff_t>(start_of(records, r) + 2000);
  std::fill(samples.begin() + from, samples.begin() + from + 4410, 128);
  return samples;
}

// A pass of the tape: each turns at its own speed, as no motor turns a tape twice alike.
Bytes noisy(const std::vector<Bytes>& records, std::uint32_t seed) {
  Tape tape;
  tape.noise = 20;
  tape.seed = seed;
  tape.speed = 1 + 0.002 * seed;
  return synthesize(records, tape);
}

const std::vector<Bytes> tape = {random_bytes(1280, 1), random_bytes(256, 2)};

// The recordings and files the command lines name, all in one directory.
struct Files {
  TempDir dir;

  Files() {
    write_file(dir / "tape.pcm", noisy(tape, 1));
    write_file(dir / "again.pcm", noisy(tape, 2));
    std::vector<Bytes> misread = tape;
    misread[1][17] ^= 0x10;
    write_file(dir / "misread.pcm", noisy(misread, 3));
    // A record that ends in a byte with bit 7 set, recorded from within its first cell: read
    // as recorded or inverted, a cell out of step, it gives as many records as long, and
    // nothing tells which polarity is the tape's.
    Bytes ambiguous = random_bytes(1280, 4);
    ambiguous.back() = 0x80;
    Tape from_the_start;
    from_the_start.lead_cells = 0;
    write_file(dir / "ambiguous.pcm", synthesize({ambiguous}, from_the_start));
    write_file(dir / "dropout.pcm", with_dropout({tape[0], random_bytes(1280, 5), tape[1]}, 1, 1));
    // The image ferrite-scan writes of tape.pcm, under the names a user keeps images by.
    write_file(dir / "old.cas", joined(tape));
    write_file(dir / "old.p2000t", joined(tape));
    write_file(dir / "old.bin", joined(tape));
    // A second of noise: a raw recording that decodes to nothing, but is no tape image.
    write_file(dir / "hiss.raw", random_bytes(44100, 6));
    write_file(dir / "empty.pcm", {});
    write_file(dir / "empty.wav", {});
    // Text under the name of a sound file, and under a name that says nothing.
    const std::string text = "A note about the tape, not a recording of it.\n";
    write_file(dir / "notes.wav", Bytes(text.begin(), text.end()));
    write_file(dir / "notes.txt", Bytes(text.begin(), text.end()));
    write_file(dir / "other.pcm", noisy({random_bytes(1280, 8), random_bytes(256, 9)}, 4));
    // Cut some 850 bytes into its first record (at a length that is no whole number of blocks).
    Bytes cut = noisy(tape, 5);
    cut.resize(start_of(tape, 0) + static_cast<std::size_t>(848 * 10 * cell_samples) + 1);
    write_file(dir / "cut.pcm", cut);
  }
};

TEST(CommandLine, EndsWithAVerdictAndAStatusThatFollowsIt) {
  const Files files;
  const std::string dir = files.dir / "";
  const struct {
    std::string name;
    std::vector<std::string> args;
    int status;
    // The verdict, the last paragraph of standard output: in full, else the parts it must hold.
    std::string last;
    std::vector<std::string> last_has = {};
    // A refusal: standard error must end with it; else standard error must be empty.
    std::string err = "";
    // What standard output must hold besides.
    std::string out_has = "";
    // A warning on standard error, where the run goes on.
    std::string warning = "";
  } cases[] = {
      {"a clean recording",
       {"{dir}tape.pcm", "-o", "{dir}out.cas"},
       0,
       "2 records: 2 accepted. Image written to {dir}out.cas, 1536 bytes: complete."},
      {"a clean recording without -o",
       {"{dir}tape.pcm"},
       0,
       "2 records: 2 accepted. No image written: add -o tape.cas to write it; it would be "
       "complete."},
      {"an uncertain record",
       {"{dir}ambiguous.pcm", "-o", "{dir}out.cas", "--svg", "{dir}out.svg"},
       3,
       "1 record: 1 uncertain. Image written to {dir}out.cas, 1280 bytes: complete, but 1 record "
       "is uncertain.",
       {},
       "",
       "To settle record 1, record the tape again and give ferrite-scan both takes; "
       "{dir}out.svg shows where it lies."},
      {"an uncertain record without -o",
       {"{dir}ambiguous.pcm"},
       3,
       "",
       {"No image written: add -o ambiguous.cas to write it; it would be complete, but"},
       "",
       "--svg ambiguous.svg draws where it lies."},
      {"a dropout",
       {"{dir}dropout.pcm", "-o", "{dir}out.cas"},
       3,
       "",
       {"3 records: 2 accepted, 1 rejected. Image written to {dir}out.cas, ",
        " bytes: not complete, for 1 record is of a length no tape holds."},
       "",
       "To settle record 2, record the tape again and give ferrite-scan both takes; --svg "
       "dropout.svg draws where it lies."},
      {"two takes that agree",
       {"{dir}tape.pcm", "{dir}again.pcm", "-o", "{dir}out.cas"},
       0,
       "2 records: 2 verified. Image written to {dir}out.cas, 1536 bytes: complete and verified."},
      {"two takes that disagree on a byte",
       {"{dir}tape.pcm", "{dir}misread.pcm", "-o", "{dir}out.cas"},
       3,
       "2 records: 1 verified, 1 conflict. Image written to {dir}out.cas, 1536 bytes: complete "
       "but not verified, for 1 record rests on one take or on takes that disagree.",
       {},
       "",
       "To settle record 2, record the tape again and give ferrite-scan the new take with these; "
       "--svg tape.svg draws where it lies."},
      {"two takes without -o",
       {"{dir}tape.pcm", "{dir}again.pcm"},
       0,
       "2 records: 2 verified. No image written: add -o tape.cas to write it; it would be "
       "complete and verified."},
      // The image meant for -o, given as a take.
      {"an image that does not exist yet",
       {"{dir}tape.pcm", "{dir}new.cas"},
       1,
       "",
       {},
       "ferrite-scan: can't open {dir}new.cas: No such file or directory; to write the image "
       "there, give -o {dir}new.cas\n"},
      {"an image that exists",
       {"{dir}tape.pcm", "{dir}old.cas"},
       1,
       "",
       {},
       "ferrite-scan: {dir}old.cas is a tape image, not a recording: no border decodes a record "
       "from it; to write the image there, give -o {dir}old.cas\n"},
      {"an image by another extension",
       {"{dir}tape.pcm", "{dir}old.p2000t"},
       1,
       "",
       {},
       "give -o {dir}old.p2000t\n"},
      {"an image by its content",
       {"{dir}tape.pcm", "{dir}old.bin", "-o", "{dir}out.cas"},
       1,
       "",
       {},
       "ferrite-scan: {dir}old.bin is a tape image, not a recording: no border decodes a record "
       "from it; leave it out of the recordings\n"},
      // The image meant for -o, given first.
      {"an image that does not exist yet, given first",
       {"{dir}new.cas", "{dir}tape.pcm"},
       1,
       "",
       {},
       "ferrite-scan: can't open {dir}new.cas: No such file or directory; to write the image "
       "there, give -o {dir}new.cas\n"},
      {"an image that exists, given first",
       {"{dir}old.cas", "{dir}tape.pcm"},
       1,
       "",
       {},
       "ferrite-scan: {dir}old.cas is a tape image, not a recording: no border decodes a record "
       "from it; to write the image there, give -o {dir}old.cas\n"},
      {"an image alone",
       {"{dir}old.cas"},
       1,
       "",
       {},
       "ferrite-scan: {dir}old.cas is a tape image, not a recording: no border decodes a record "
       "from it; give ferrite-scan the recording of the tape\n"},
      {"an empty file", {"{dir}empty.pcm"}, 1, "", {}, "ferrite-scan: {dir}empty.pcm is empty\n"},
      {"an empty file named as audio", {"{dir}empty.wav"}, 1, "", {}, "empty.wav is empty\n"},
      {"an empty take", {"{dir}tape.pcm", "{dir}empty.pcm"}, 1, "", {}, "empty.pcm is empty\n"},
      // libsndfile's reason, not a scan of the letters as samples.
      {"text named as audio",
       {"{dir}notes.wav"},
       1,
       "",
       {},
       "ferrite-scan: can't read {dir}notes.wav: Format not recognised\n"},
      // Any other name is raw samples, as ferrite reads them.
      {"text under another name",
       {"{dir}notes.txt", "-o", "{dir}out.cas"},
       2,
       "No border finds a single record, as recorded or inverted: this does not look like a "
       "P2000 tape recorded as raw unsigned 8-bit mono samples at 44100 Hz. No image written."},
      // What was read is written, the record cut short rejected; status 2 is for no tape at all.
      {"a recording cut inside a record",
       {"{dir}cut.pcm", "-o", "{dir}out.cas"},
       3,
       "",
       {"1 record: 1 rejected. Image written to {dir}out.cas, ",
        " bytes: not complete, for 1 record is of a length no tape holds."},
       "",
       "the recording ends inside it, after 8"},
      {"a take of another tape",
       {"{dir}tape.pcm", "{dir}again.pcm", "{dir}other.pcm", "-o", "{dir}out.cas"},
       3,
       "2 records: 2 verified. Image written to {dir}out.cas, 1536 bytes: complete and verified. "
       "Not of this tape, so left out: {dir}other.pcm.",
       {},
       "",
       "",
       "ferrite-scan: warning: {dir}other.pcm matches none of the takes the image follows: it is "
       "left out\n"},
      {"each file written named",
       {"{dir}tape.pcm", "-o", "{dir}out.cas", "--map", "{dir}map.csv", "--svg", "{dir}p.svg",
        "--pcm", "{dir}ready.pcm"},
       0,
       "2 records: 2 accepted. Image written to {dir}out.cas, 1536 bytes: complete.",
       {},
       "",
       "\nSamples for ferrite written to {dir}ready.pcm. Map written to {dir}map.csv. Picture "
       "written to {dir}p.svg.\n"},
      // A raw take that decodes to nothing is still a take.
      {"a take of noise",
       {"{dir}tape.pcm", "{dir}hiss.raw", "-o", "{dir}out.cas"},
       0,
       "2 records: 2 accepted. Image written to {dir}out.cas, 1536 bytes: complete; 2 records "
       "rest on one take alone."},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir + "out.cas");
    std::vector<std::string> args{FERRITE_SCAN_BINARY};
    for (const std::string& a : c.args) args.push_back(in_dir(a, dir));
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.out << o.err;
    const std::string last = verdict_of(o.out);
    if (!c.last.empty()) {
      EXPECT_EQ(last, in_dir(c.last, dir)) << c.name;
    }
    for (const std::string& part : c.last_has) {
      EXPECT_NE(last.find(in_dir(part, dir)), std::string::npos) << c.name << "\n" << last;
    }
    const bool written = std::filesystem::exists(dir + "out.cas");
    EXPECT_EQ(too_wide(o.out), std::vector<std::string>{}) << c.name;
    EXPECT_NE(unwrapped(o.out).find(in_dir(c.out_has, dir)), std::string::npos) << c.name << "\n"
                                                                                << o.out;
    if (c.err.empty()) {
      EXPECT_EQ(o.err, in_dir(c.warning, dir)) << c.name;
    } else {
      // Refused in one line that ends as given, and nothing written.
      EXPECT_EQ(o.out, "") << c.name;
      EXPECT_EQ(lines_of(o.err).size(), 1u) << c.name << "\n" << o.err;
      EXPECT_TRUE(o.err.ends_with(in_dir(c.err, dir))) << c.name << "\n" << o.err;
      EXPECT_FALSE(written) << c.name;
    }
    // Nothing speaks of an image that was not written.
    EXPECT_EQ(o.out.find("Image written") != std::string::npos, written) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "new.cas"));
  EXPECT_EQ(read_file(dir + "old.cas"), joined(tape));
}

// The files a run suggests go in the current directory, named after the recording; where one of
// that name is there already (here old images and a picture), the
// suggestion takes the next free name instead.
TEST(CommandLine, NoSuggestedCommandOverwritesAFile) {
  const TempDir dir;
  const Bytes recording = with_dropout({tape[0], random_bytes(1280, 5), tape[1]}, 1, 1);
  write_file(dir / "tape.pcm", recording);
  for (const std::string name : {"tape.cas", "tape.svg", "tape-2.cas"}) {
    write_file(dir / name, {1, 2, 3});
  }
  // Run in the directory, as a user would.
  const Outcome o = run({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" tape.pcm --verbose", dir / "",
                         FERRITE_SCAN_BINARY});
  ASSERT_EQ(o.status, 3) << o.err;
  const std::string text = unwrapped(o.out);
  EXPECT_NE(text.find("--svg tape-2.svg draws where it lies."), std::string::npos) << o.out;
  EXPECT_NE(text.find("add -o tape-3.cas to write it"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nferrite tape.pcm tape-3.cas "), std::string::npos) << o.out;
  EXPECT_EQ(too_wide(o.out), std::vector<std::string>{});
}

// The rows of the border table: each begins with the channel, then its samples.
std::size_t rows_of(const std::string& out) {
  std::size_t rows = 0;
  for (const std::string& line : lines_of(out)) {
    std::istringstream in{line};
    int channel = 0;
    std::string samples;
    rows += static_cast<bool>(in >> channel >> samples) &&
            (samples == "plain" || samples == "restored" || samples == "both");
  }
  return rows;
}

// A tape whose machine left a second idle 0-cell after every other byte, as a wave near full
// scale with hiss, its cell edges jittered, through a 20 Hz coupling: read inverted, a cell out
// of step, no border accepts a record, and each border counts other bytes of noise.
Wave with_pauses(const std::vector<Bytes>& records) {
  constexpr int silence = 400;
  std::vector<bool> low;  // each cell, from the first: true for a 1-cell
  low.resize(silence, false);
  std::size_t bytes = 0;
  for (const Bytes& record : records) {
    for (const std::uint8_t b : record) {
      low.push_back(true);
      for (int bit = 0; bit < 8; ++bit) low.push_back(((b >> bit) & 1) == 0);
      low.push_back(false);
      if (++bytes % 2 == 0) low.push_back(false);
    }
    low.resize(low.size() + silence, false);
  }
  const Bytes noise = random_bytes(low.size() * 20, 10);
  Wave wave;
  for (std::size_t i = 0; i < low.size(); ++i) {
    const double jitter = 0.8 * (noise[i] / 255.0 - 0.5);
    const auto end = static_cast<std::size_t>(static_cast<double>(i + 1) * cell_samples + jitter);
    while (wave.samples.size() < end) {
      const double hiss = 0.2 * (noise[wave.samples.size() % noise.size()] / 255.0 - 0.5);
      wave.samples.push_back(static_cast<float>((low[i] ? -0.95 : 0.95) + hiss));
    }
  }
  high_pass(wave, 20);
  low_pass(wave, 5000);
  return wave;
}

TEST(CommandLine, TheTableOfADamagedRecordingFitsAScreen) {
  const TempDir dir;
  write_file(dir / "tape.pcm", to_pcm(with_pauses({tape[0], tape[1], random_bytes(1024, 7)})));
  const Outcome o = run({FERRITE_SCAN_BINARY, dir / "tape.pcm", "--verbose"});
  ASSERT_NE(o.status, 1) << o.err;
  EXPECT_LE(rows_of(o.out), 30u) << o.out;
  EXPECT_EQ(too_wide(o.out), std::vector<std::string>{});
  bool one_row = false;
  for (const std::string& line : lines_of(o.out)) {
    std::istringstream in{line};
    std::string channel, samples, polarity, borders;
    in >> channel >> samples >> polarity >> borders;
    one_row = one_row || (samples == "plain" && polarity == "inverted" && borders == "1-255");
  }
  EXPECT_TRUE(one_row) << o.out;
  // The table is for --verbose alone.
  EXPECT_EQ(rows_of(run({FERRITE_SCAN_BINARY, dir / "tape.pcm"}).out), 0u);
  // --table still shows every border of both polarities, as they are and restored.
  EXPECT_EQ(rows_of(run({FERRITE_SCAN_BINARY, dir / "tape.pcm", "--table"}).out), 4u * 255);
}

// A take of another tape: the image follows the takes whose records are backed best, and says
// so, in either order; the run ends with status 3, for a take was left out.
TEST(CommandLine, TakesOfTwoTapesGiveOneImageInEitherOrder) {
  const TempDir dir;
  // Named so that the first by name is the take left out.
  const std::string ours = dir / "z-ours.pcm", theirs = dir / "a-theirs.pcm";
  write_file(ours, noisy(tape, 1));
  write_file(theirs, with_dropout({random_bytes(1280, 8), random_bytes(256, 9)}, 0, 2));
  std::vector<std::string> outputs;
  for (const auto& order : {std::vector{ours, theirs}, std::vector{theirs, ours}}) {
    const Outcome o = run({FERRITE_SCAN_BINARY, order[0], order[1], "-o", dir / "out.cas"});
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_EQ(read_file(dir / "out.cas"), joined(tape));
    EXPECT_EQ(o.err, "ferrite-scan: warning: " + theirs +
                         " matches none of the takes the image follows: it is left out\n");
    const std::string text = unwrapped(o.out);
    const std::string choice = "\nThe takes are not all of one tape: the image follows " + ours +
                               ", whose records give 2 accepted or verified against ";
    const std::size_t at = text.find(choice);
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_NE(text.find(" for " + theirs + ". " + theirs + " is left out.\n", at),
              std::string::npos)
        << o.out;
    EXPECT_TRUE(verdict_of(o.out).ends_with(" Not of this tape, so left out: " + theirs + "."))
        << o.out;
    // The lines but for the takes' numbers, which follow the command line.
    std::vector<std::string> lines = lines_of(o.out);
    for (std::string& line : lines) {
      if (line.starts_with("Take ")) line.erase(0, line.find(':'));
      // The records come from the take named first.
      for (std::size_t t = line.find(" take "); t != std::string::npos;
           t = line.find(" take ", t + 1)) {
        line.erase(t + 6, 1);
      }
    }
    // Two lines for each take.
    std::sort(lines.begin(), lines.begin() + 4);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    outputs.push_back(all);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
}  // namespace ferrite::test
