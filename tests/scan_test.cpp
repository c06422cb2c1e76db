// The border advisor: its choice, its sweep against single decodes and against what ferrite
// prints, its command line, and recordings as people have them, through sox.
#include "scan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// --- The choice ---

struct Stretch {
  // Both ends are inclusive, so {40, 41} covers two borders.
  int from, to;
  Score score;
};

// Builds a sweep by hand, with one score over each stretch. Borders outside the stretches keep the
// default Score, which choose() must never pick, as the empty Sweep at the end of the next test
// shows. Where stretches of one polarity overlap, the later one wins.
Sweep sweep_of(const std::vector<Stretch>& recorded, const std::vector<Stretch>& flipped = {}) {
  Sweep sweep;
  for (const auto& [polarity, stretches] :
       {std::pair{as_recorded, recorded}, std::pair{inverted, flipped}}) {
    for (const Stretch& s : stretches) {
      for (int b = s.from; b <= s.to; ++b)
        sweep.scores[polarity][static_cast<std::size_t>(b)] = s.score;
    }
  }
  return sweep;
}

TEST(Choose, PrefersAcceptedThenFewestRejectedThenTheMiddleOfTheWidestStretch) {
  // The fields are bytes, gaps, accepted and rejected in that order, so two_with_error differs
  // from two only by one rejected record.
  const Score two{100, 3, 2, 0}, two_with_error{100, 3, 2, 1}, one{50, 2, 1, 0};
  const struct {
    std::string name;
    Sweep sweep;
    Polarity polarity;
    // The border expected is the middle of from..to, rounded down: 40..41 gives 40, 150..152 gives
    // 151 and 1..255 gives 128.
    int border, from, to;
  } table[] = {
      {"one stretch", sweep_of({{40, 120, two}}), as_recorded, 80, 40, 120},
      {"even width takes the lower middle", sweep_of({{40, 41, two}}), as_recorded, 40, 40, 41},
      {"the widest of two stretches", sweep_of({{10, 20, two}, {50, 90, two}}), as_recorded, 70, 50,
       90},
      {"the first of two as wide", sweep_of({{10, 20, two}, {50, 60, two}}), as_recorded, 15, 10,
       20},
      {"more accepted beats wider", sweep_of({{10, 100, one}, {150, 152, two}}), as_recorded, 151,
       150, 152},
      {"fewer rejected beats wider", sweep_of({{10, 100, two_with_error}, {150, 152, two}}),
       as_recorded, 151, 150, 152},
      {"the edges of the range", sweep_of({{1, 255, two}}), as_recorded, 128, 1, 255},
      {"inverted when strictly better", sweep_of({{10, 100, one}}, {{150, 152, two}}), inverted,
       151, 150, 152},
      {"recorded when as good", sweep_of({{10, 20, two}}, {{50, 200, two}}), as_recorded, 15, 10,
       20},
  };
  for (const auto& row : table) {
    const auto choice = choose(row.sweep);
    // An ASSERT, because the lines after it dereference the optional.
    ASSERT_TRUE(choice) << row.name;
    EXPECT_EQ(choice->polarity, row.polarity) << row.name;
    EXPECT_EQ(choice->border, row.border) << row.name;
    EXPECT_EQ(choice->from, row.from) << row.name;
    EXPECT_EQ(choice->to, row.to) << row.name;
  }
  // Rejected records alone are no ground for a choice, however wide the stretch: five rejected and
  // none accepted gives an empty result, just as a sweep without scores does.
  EXPECT_FALSE(choose(sweep_of({{1, 255, Score{10, 5, 0, 5}}})));
  EXPECT_FALSE(choose(Sweep{}));
}

// --- The sweep ---

TEST(Sweep, EveryBorderScoresAsItsOwnDecode) {
  // A clean tape has few sample values, so that most borders share a decode; a noisy one has
  // nearly all of them.
  Tape noisy;
  noisy.noise = 60;
  noisy.jitter = 3;
  for (const Tape& tape : {Tape{}, noisy}) {
    const Bytes recording = synthesize({random_bytes(300, 1), random_bytes(256, 2)}, tape);
    Bytes flipped = recording;
    // 255 - s mirrors a sample about the middle of the byte range, so 200 becomes 55. The inverted
    // half of the sweep must score exactly as a plain decode of this mirrored copy.
    for (auto& s : flipped) s = static_cast<std::uint8_t>(255 - s);
    const Sweep sweep = ferrite::sweep(recording, [](std::size_t, std::size_t) {});
    // Checks the full range in both polarities rather than a selection, so that a fault where one
    // shared decode ends and the next begins can't slip through. ASSERT stops at the first border
    // that differs, which the message names.
    for (int b = first_border; b <= last_border; ++b) {
      ASSERT_EQ(sweep.scores[as_recorded][static_cast<std::size_t>(b)], score(recording, b)) << b;
      ASSERT_EQ(sweep.scores[inverted][static_cast<std::size_t>(b)], score(flipped, b)) << b;
    }
    EXPECT_EQ(sweep.histogram[static_cast<std::size_t>(tape.centre)] > 0, true);
  }
}

// --- The program ---

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Row {
  std::string polarity;
  int border;
  Score score;
};

// Finds the rows of the table by their shape, a word followed by five integers. Headings and
// advice fail one of the extractions and are dropped, so wording around the table can change
// freely, but the order of the columns can't.
std::vector<Row> table_of(const std::string& out) {
  std::vector<Row> rows;
  for (const std::string& line : lines_of(out)) {
    std::istringstream in{line};
    Row row;
    if (in >> row.polarity >> row.border >> row.score.bytes >> row.score.gaps >>
        row.score.accepted >> row.score.rejected) {
      rows.push_back(row);
    }
  }
  return rows;
}

// What ferrite itself prints and writes for one border.
Score ferrite_score(const std::string& pcm, int border, const TempDir& dir) {
  // The size of the image gives the byte count, because bytes after the last gap are written there
  // but appear in no line of the report.
  const std::string image = dir / "scored.cas";
  const Outcome o = run({FERRITE_BINARY, pcm, image, std::to_string(border)});
  Score s;
  s.bytes = read_file(image).size();
  std::uint64_t old = 0;
  const auto lines = lines_of(o.out);
  // Starts at 2 to pass the two banner lines; each line after them reports one gap.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    ++s.gaps;
    // stoull stops at the first character that is not a digit, so it reads the total from a plain
    // line and from an error line alike.
    const std::uint64_t total = std::stoull(lines[i]);
    if (lines[i].find(" Error in block ") != std::string::npos) {
      ++s.rejected;
    } else if (total != old) {
      // A gap with no new bytes before it repeats the old total and counts as neither accepted nor
      // rejected. The lines "1280", "1280" and "1300 Error in block 1 - 20 bytes" give 3 gaps, 1
      // accepted and 1 rejected.
      ++s.accepted;
    }
    old = total;
  }
  return s;
}

Outcome scan(const std::vector<std::string>& args) {
  std::vector<std::string> all{FERRITE_SCAN_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return run(all);
}

TEST(ScanProgram, CountsWhatFerritePrintsForEveryBorder) {
  const TempDir dir;
  const std::string pcm = dir / "tape.pcm", flipped = dir / "flipped.pcm";
  Tape tape;
  tape.noise = 40;
  // A record of 1280 bytes is one that ferrite accepts and one of 20 bytes is one that it reports
  // as an error, so both counts get exercised.
  Bytes recording = synthesize({random_bytes(1280, 1), random_bytes(20, 2)}, tape);
  write_file(pcm, recording);
  // Flips in place, which is why the recording has to be written to tape.pcm first.
  for (auto& s : recording) s = static_cast<std::uint8_t>(255 - s);
  write_file(flipped, recording);

  const Outcome o = scan({pcm});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::vector<Row> rows = table_of(o.out);
  // 255 borders in each of two polarities.
  ASSERT_EQ(rows.size(), 510u);
  for (const Row& row : rows) {
    // Each comparison costs a run of ferrite, so only some borders are tried: 1, 18, 35 and so on
    // up to 239, with 64 and 255 added. That makes 17 for each polarity.
    if (row.border % 17 != 1 && row.border != 64 && row.border != 255) continue;
    // ferrite is given no polarity, so an inverted row is compared with its decode of the flipped
    // file.
    const std::string& file = row.polarity == "inverted" ? flipped : pcm;
    EXPECT_EQ(row.score, ferrite_score(file, row.border, dir)) << row.polarity << " " << row.border;
  }
}

TEST(ScanProgram, RefusesBadInputWithOneLine) {
  const TempDir dir;
  write_file(dir / "tape.pcm", synthesize({random_bytes(256, 1)}));
  // In order: no arguments, a missing file, a directory, an unknown option after and before the
  // recording, --svg without its value, two recordings, and a drawing that can't be created. The
  // last has a good recording, yet standard output must stay empty, so the drawing has to fail
  // before the table is printed.
  const std::vector<std::string> table[] = {
      {},
      {dir / "missing.pcm"},
      {dir / ""},
      {dir / "tape.pcm", "--colour"},
      {"-x", dir / "tape.pcm"},
      {dir / "tape.pcm", "--svg"},
      {dir / "tape.pcm", dir / "tape.pcm"},
      {dir / "tape.pcm", "--svg", dir / "no such dir/plot.svg"},
  };
  for (const auto& args : table) {
    const Outcome o = scan(args);
    EXPECT_EQ(o.status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
  }
}

TEST(ScanProgram, SaysSoWhenNoBorderAcceptsARecord) {
  const TempDir dir;
  const Bytes silence(44100, 128);
  const Bytes noise = random_bytes(44100, 9);
  // Three ways to have no records: no samples at all, one constant level, and random samples.
  for (const Bytes& recording : {Bytes{}, silence, noise}) {
    write_file(dir / "tape.pcm", recording);
    const Outcome o = scan({dir / "tape.pcm"});
    // Status 2 sets a sweep that worked but found nothing apart from bad input, which gives 1.
    EXPECT_EQ(o.status, 2);
    // The whole table is still printed, even for an empty recording.
    EXPECT_EQ(table_of(o.out).size(), 510u);
    const auto lines = lines_of(o.out);
    EXPECT_NE(lines.back().find("No border accepts a single record"), std::string::npos);
    // The trailing space matters: it looks for a suggested command line, which must not be given
    // when there is no border to put in it.
    EXPECT_EQ(o.out.find("ferrite "), std::string::npos);
  }
}

// Asks the shell, whose "command -v" succeeds only when it can find the tool. The name goes into
// the command line as it is, so pass a plain word.
bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ScanProgram, DrawsTheSweepAsAnSvgThatMarksTheChosenBorder) {
  if (!have("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  const TempDir dir;
  // A name that XML must escape.
  const std::string pcm = dir / "tape <&'\">.pcm", svg = dir / "plot.svg";
  write_file(pcm, synthesize({random_bytes(256, 1)}));
  const Outcome o = scan({pcm, "--svg", svg});
  ASSERT_EQ(o.status, 0);
  // With --noout xmllint only parses the file, and its status is nonzero if the XML is not well
  // formed.
  EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0);
  const std::string last = lines_of(o.out).back();
  // The last line of the output is the suggested command and its last word is the border, so the
  // text after the final space is compared with what the drawing marks. Spaces in the file name do
  // no harm.
  const std::string border = last.substr(last.rfind(' ') + 1);
  const Bytes drawing = read_file(svg);
  const std::string text{drawing.begin(), drawing.end()};
  EXPECT_NE(text.find("id=\"chosen-border\" data-border=\"" + border + "\""), std::string::npos);
}

// --- Recordings as people have them ---

std::string readme() {
  std::ifstream in{FERRITE_README};
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a command of the README in `dir`, after checking that the README has it word for word.
void documented(const std::string& command, const std::string& dir) {
  // The newlines on both sides make the command a whole line of the README, so editing either copy
  // alone fails the test. A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_NE(readme().find("\n" + command + "\n"), std::string::npos) << command;
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + command + " 2>/dev/null").c_str()), 0) << command;
}

// The sample format of the .pcm files: headerless, 8-bit unsigned, one channel, 44100 samples a
// second.
const std::string raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
// -D turns off the dither that sox would otherwise add when it reduces 16 bits to 8.
const std::string to_mono = "sox -D tape.wav " + raw + " tape.pcm";
// Has no "-c 1", since remix with a single output already leaves one channel.
const std::string left =
    "sox -D tape.wav -t raw -e unsigned-integer -b 8 -r 44100 tape.pcm remix 1";
const std::string right_inverted =
    "sox -D tape.wav -t raw -e unsigned-integer -b 8 -r 44100 tape.pcm remix 2i";
// An unsigned sample u stands for (u - 128) / 128. Negating alone would give 256 - u, so the shift
// by 1/128 (0.0078125) takes off the one step too many and leaves 255 - u. For u = 200: 72/128
// becomes -72/128, then -73/128, which is stored as 55.
const std::string invert_raw =
    "sox -D " + raw + " tape.pcm " + raw + " tape-inverted.pcm vol -1 dcshift -0.0078125";

class Wav : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the tests needn't check for sox
    // themselves.
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
  }

  // A synthesized tape as a 16-bit WAV file at 48 kHz, made by sox with `remix`.
  void make_wav(const std::string& dir, const Tape& tape, const std::string& remix) {
    write_file(dir + "/synth.pcm", synthesize(records, tape));
    const std::string command = "cd '" + dir + "' && sox -D " + raw +
                                " synth.pcm -b 16 -r 48000 tape.wav remix " + remix +
                                " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The arguments are the recording and the image, without a border, so ferrite uses its own
  // default. The image must be named tape.cas in `dir`, since that is the file read back.
  Bytes convert_with_ferrite(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), FERRITE_BINARY);
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    return read_file(dir + "/tape.cas");
  }

  // Runs what ferrite-scan suggests for dir/tape.pcm, and gives the image it makes.
  Bytes follow_the_scan(const std::string& dir, bool expect_inverted) {
    const Outcome o = scan({dir + "/tape.pcm"});
    EXPECT_EQ(o.status, 0);
    const auto lines = lines_of(o.out);
    // The advice ends the output: the last line is the ferrite command, and the line before it
    // holds a sox command only if the recording has to be inverted first.
    const std::string& before_last = lines[lines.size() - 2];
    const std::size_t sox = before_last.find("sox -D ");
    EXPECT_EQ(sox != std::string::npos, expect_inverted) << before_last;
    if (sox != std::string::npos) {
      // Must run before the ferrite command, which reads the file that sox makes here.
      EXPECT_EQ(std::system(("sh -c \"" + before_last.substr(sox) + "\"").c_str()), 0);
    }
    std::string command = lines.back();
    // Turns the printed line into one that can run: the 12 characters of "<tape image>" become a
    // real path, then the leading 7 of "ferrite" become the path of the binary under test.
    command.replace(command.find("<tape image>"), 12, dir + "/tape.cas");
    command.replace(0, 7, std::string(FERRITE_BINARY) + " ");
    EXPECT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
    return read_file(dir + "/tape.cas");
  }

  std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(256, 2)};
  // Built from `records`, so it must stay declared after it: members are initialised in order of
  // declaration. The image holds the records back to back, without anything for the gaps.
  Bytes bytes = [this] {
    Bytes all;
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
  }();
};

TEST_F(Wav, TheDocumentedCommandsRecoverTheTape) {
  const TempDir mono, stereo_left, stereo_right, raw_file;
  make_wav(mono / "", {}, "1");
  documented(to_mono, mono / "");
  EXPECT_EQ(convert_with_ferrite(mono / "", {mono / "tape.pcm", mono / "tape.cas"}), bytes);

  // The right channel inverted, as some sound cards give it.
  for (const auto& [dir, command] :
       {std::pair{&stereo_left, left}, {&stereo_right, right_inverted}}) {
    // Remix "1 1i" makes two channels from one, the second negated, so each side needs its own
    // command to give the same tape.
    make_wav(*dir / "", {}, "1 1i");
    documented(command, *dir / "");
    EXPECT_EQ(convert_with_ferrite(*dir / "", {*dir / "tape.pcm", *dir / "tape.cas"}), bytes)
        << command;
  }

  // Random bytes rather than a tape, because this command is checked sample by sample against 255
  // - s.
  const Bytes recording = random_bytes(4096, 5);
  write_file(raw_file / "tape.pcm", recording);
  documented(invert_raw, raw_file / "");
  Bytes expected = recording;
  for (auto& s : expected) s = static_cast<std::uint8_t>(255 - s);
  EXPECT_EQ(read_file(raw_file / "tape-inverted.pcm"), expected);
}

TEST_F(Wav, TheScanFindsTheBorderOfAQuietRecording) {
  const TempDir dir;
  Tape quiet;
  quiet.amplitude = 12;
  make_wav(dir / "", quiet, "1");
  documented(to_mono, dir / "");
  // Shows that the default border fails on this recording; without that, success with the scan's
  // border would prove nothing.
  EXPECT_NE(convert_with_ferrite(dir / "", {dir / "tape.pcm", dir / "tape.cas"}), bytes);
  EXPECT_EQ(follow_the_scan(dir / "", false), bytes);
}

TEST_F(Wav, TheScanInvertsAnInvertedRecording) {
  const TempDir dir;
  make_wav(dir / "", {}, "1i");
  documented(to_mono, dir / "");
  EXPECT_EQ(follow_the_scan(dir / "", true), bytes);
}

}  // namespace
}  // namespace ferrite::test
