// ferrite-scan as a user runs it: its table against what ferrite prints, its map, the files it
// writes, its refusals, and recordings as people have them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "ferrite/level.hpp"
#include "ferrite/version.hpp"
#include "process.hpp"
#include "scan/sweep/sweep.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// --- The program ---

// The last line that starts with `start`, with the lines it goes on to where it ends in a
// backslash, as the shell reads them: the commands that --verbose shows.
std::string line_starting(const std::string& out, const std::string& start) {
  std::string found;
  const std::vector<std::string> lines = lines_of(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(start)) continue;
    found = lines[i];
    while (found.ends_with(" \\") && i + 1 < lines.size()) {
      found.erase(found.size() - 1);
      const std::string& next = lines[++i];
      found += next.substr(next.find_first_not_of(' '));
    }
  }
  return found;
}

struct Row {
  int channel;
  std::string samples;
  std::string polarity;
  std::string borders;
  Score score;
  Tally records;
};

// The rows of the border table; with --table each names one border, and every count is a number.
// A channel summed up in one row has "both" for its samples and polarity.
std::vector<Row> table_of(const std::string& out) {
  std::vector<Row> rows;
  for (const std::string& line : lines_of(out)) {
    std::istringstream in{line};
    Row row;
    std::string bytes, gaps, accepted, rejected, records_accepted, records_rejected;
    if (in >> row.channel >> row.samples >> row.polarity >> row.borders >> bytes >> gaps >>
            accepted >> rejected >> records_accepted >> records_rejected &&
        (row.polarity == "recorded" || row.polarity == "inverted" || row.polarity == "both")) {
      const auto number = [](const std::string& s) {
        return s.find('-') == std::string::npos ? std::stoull(s) : ~0ull;
      };
      row.score = {number(bytes), number(gaps), number(accepted), number(rejected)};
      row.records = {number(records_accepted), number(records_rejected)};
      rows.push_back(row);
    }
  }
  return rows;
}

// What ferrite itself prints and writes for one border.
Score ferrite_score(const std::string& pcm, int border, const TempDir& dir) {
  const std::string image = dir / "scored.cas";
  const Outcome o = run({FERRITE_BINARY, pcm, image, std::to_string(border)});
  Score s;
  s.bytes = read_file(image).size();
  std::uint64_t old = 0;
  const auto lines = lines_of(o.out);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    ++s.gaps;
    const std::uint64_t total = std::stoull(lines[i]);
    if (lines[i].find(" Error in block ") != std::string::npos) {
      ++s.rejected;
    } else if (total != old) {
      ++s.accepted;
    }
    old = total;
  }
  return s;
}

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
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
  Bytes recording = synthesize({random_bytes(1280, 1), random_bytes(20, 2)}, tape);
  write_file(pcm, recording);
  for (auto& s : recording) s = static_cast<std::uint8_t>(255 - s);
  write_file(flipped, recording);

  const Outcome o = scan({pcm, "--table"});
  // The record of 20 bytes is of no length a tape holds.
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "");
  const std::vector<Row> rows = table_of(o.out);
  // Every border, both polarities, the samples as they are and restored.
  ASSERT_EQ(rows.size(), 1020u);
  for (const Row& row : rows) {
    if (row.samples != "plain") continue;
    const int border = std::stoi(row.borders);
    if (border % 17 != 1 && border != 64 && border != 255) continue;
    const std::string& file = row.polarity == "inverted" ? flipped : pcm;
    EXPECT_EQ(row.score, ferrite_score(file, border, dir)) << row.polarity << " " << border;
  }
  // Without --table, neighbouring borders that count the same share a row.
  const std::vector<Row> stretches = table_of(scan({pcm, "--verbose"}).out);
  EXPECT_LT(stretches.size(), 40u);
  EXPECT_GT(stretches.size(), 2u);
}

TEST(ScanProgram, RefusesBadInputWithOneLineAndWritesNothing) {
  const TempDir dir;
  const std::string pcm = dir / "tape.pcm";
  const Bytes recording = synthesize({random_bytes(256, 1)});
  write_file(pcm, recording);
  ASSERT_EQ(symlink(pcm.c_str(), (dir / "link.pcm").c_str()), 0);
  ASSERT_EQ(link(pcm.c_str(), (dir / "hard.pcm").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const std::vector<std::string> table[] = {
      {},
      {dir / "missing.pcm"},
      {dir / ""},
      {pcm, "--colour"},
      {"-x", pcm},
      {pcm, "--svg"},
      {pcm, "-o"},
      {pcm, "--map="},
      {pcm, "--svg", dir / "no such dir/plot.svg"},
      {pcm, "-o", dir / "sub"},
      {pcm, "-o", pcm},
      {pcm, "--pcm", dir / "link.pcm"},
      {pcm, "--map", dir / "hard.pcm"},
      {dir / "link.pcm", "--svg", pcm},
      {pcm, "-o", dir / "a.cas", "--map", dir / "a.cas"},
      {pcm, "-o", dir / "a.cas", "-o", dir / "b.cas"},
      {pcm, pcm, "--pcm", dir / "a.pcm"},
  };
  for (const auto& args : table) {
    const Outcome o = scan(args);
    EXPECT_EQ(o.status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
  }
  EXPECT_EQ(read_file(pcm), recording);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"hard.pcm", "link.pcm", "sub", "tape.pcm"}));
}

TEST(ScanProgram, AnswersHelpAndVersion) {
  const Outcome help = scan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: ferrite-scan <recording>"), std::string::npos);
  for (const std::string option :
       {"-o IMAGE", "--pcm FILE", "--map FILE", "--svg FILE", "--verbose", "--table"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  for (const std::string& line : lines_of(help.out)) EXPECT_LE(line.size(), 80u) << line;
  const Outcome version = scan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ferrite-scan " FERRITE_VERSION "\n");
}

// Records that end in a byte with bit 7 set: ferrite's report sees no gap after them, yet each
// is found, mapped where it lies, and the image is exact.
TEST(ScanProgram, MapsRecordsWhoseLastByteHasBit7Set) {
  const TempDir dir;
  const std::string pcm = dir / "tape.pcm";
  std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(256, 2), random_bytes(1024, 3)};
  records[0].back() = 0x80;
  records[1].back() = 0xff;
  records[2].back() = 0x7f;
  Tape tape;
  tape.lead_cells = cells_per_second;
  // Inverted, the records read as well a cell out of step; where they begin tells which is
  // the tape's.
  Bytes flipped = synthesize(records, tape);
  for (auto& s : flipped) s = static_cast<std::uint8_t>(255 - s);
  write_file(pcm, flipped);
  const Outcome inverted = scan({pcm, "-o", dir / "tape.cas"});
  ASSERT_EQ(inverted.status, 0) << inverted.err;
  EXPECT_EQ(read_file(dir / "tape.cas"), joined(records));
  EXPECT_NE(unwrapped(inverted.out).find("on the signal inverted"), std::string::npos)
      << inverted.out;
  EXPECT_EQ(inverted.out.find("ncertain"), std::string::npos) << inverted.out;

  write_file(pcm, synthesize(records, tape));
  const Outcome o = scan({pcm, "-o", dir / "tape.cas", "--map", dir / "map.csv", "--verbose"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir / "tape.cas"), joined(records));
  EXPECT_NE(unwrapped(o.out).find("ferrite's gap lines will show records 1 to 3 as one: "),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("ncertain"), std::string::npos) << o.out;
  // A byte is ten cells, the last of them the idle 0-cell after its frame.
  EXPECT_NE(o.out.find("\n     1    0:01.000    0:06.333      1280  accepted\n"), std::string::npos)
      << o.out;
  const Bytes csv = read_file(dir / "map.csv");
  const auto rows = lines_of({csv.begin(), csv.end()});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "record,start,end,bytes,status,doubt,from");
  EXPECT_EQ(rows[1], "1,1.000,6.333,1280,accepted,,");
  EXPECT_EQ(rows[3], "3,7.433,11.700,1024,accepted,,");
  // The command follows the map, the verdict after it.
  EXPECT_LT(o.out.find("\n     3 "), o.out.find("\nferrite "));
  EXPECT_EQ(verdict_of(o.out).substr(0, 22), "3 records: 3 accepted.");
}

// On a signal as even as a synthesized one, a tape whose records end in a byte with bit 7 set
// reads as well inverted, every frame a cell out of step. Where the recording begins within its
// first record, not even where the records begin tells the two apart: no record is shown as
// simply accepted.
TEST(ScanProgram, SaysSoWhenThePolarityCannotBeTold) {
  const TempDir dir;
  Bytes record = random_bytes(1280, 1);
  record.back() = 0x80;
  Tape tape;
  tape.lead_cells = 0;
  write_file(dir / "tape.pcm", synthesize({record}, tape));
  const Outcome o = scan({dir / "tape.pcm", "--map", dir / "map.csv"});
  ASSERT_EQ(o.status, 3) << o.err;
  // Under the record's row, where its doubt lies: in the polarity, and so in every byte.
  EXPECT_NE(o.out.find("  uncertain\n        read with the signal the other way up, it gives "
                       "other bytes just as well\n        1280 of its 1280 bytes not read "
                       "firmly:\n"),
            std::string::npos)
      << o.out;
  const Bytes csv = read_file(dir / "map.csv");
  EXPECT_NE(std::string(csv.begin(), csv.end()).find(",1280,uncertain,0+1280@"), std::string::npos);
}

// What --pcm writes, ferrite turns into the image that -o writes.
TEST(ScanProgram, ThePreparedSamplesGiveFerriteTheSameImage) {
  const TempDir dir;
  const std::string pcm = dir / "tape.pcm";
  const std::vector<Bytes> records = {random_bytes(1280, 4), random_bytes(256, 5)};
  Bytes recording = synthesize(records);
  for (auto& s : recording) s = static_cast<std::uint8_t>(255 - s);
  write_file(pcm, recording);
  const Outcome o = scan({pcm, "-o", dir / "tape.cas", "--pcm", dir / "ready.pcm", "--verbose"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir / "tape.cas"), joined(records));
  const std::string command = line_starting(o.out, "ferrite ");
  ASSERT_EQ(command, "ferrite " + dir / "ready.pcm" + " " + dir / "tape.cas" +
                         command.substr(command.rfind(' ')));
  EXPECT_EQ(o.out.find("sox"), std::string::npos);
  const std::string border = command.substr(command.rfind(' ') + 1);
  const Outcome f = run({FERRITE_BINARY, dir / "ready.pcm", dir / "again.cas", border});
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(read_file(dir / "again.cas"), joined(records));
}

// Interrupted while it reads the recording (here from a pipe that holds back the rest), it
// leaves neither the image nor the file it was writing beside it.
TEST(ScanProgram, LeavesNothingWhenInterrupted) {
  const TempDir dir;
  const std::string fifo = dir / "tape.pcm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(FERRITE_SCAN_BINARY, FERRITE_SCAN_BINARY, fifo.c_str(), "-o", (dir / "t.cas").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const int feed = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const Bytes part = synthesize({random_bytes(1280, 1)});
  ASSERT_EQ(write(feed, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  // The file beside the image was made before the recording was read.
  for (int tries = 0; tries < 1000 && std::distance(std::filesystem::directory_iterator(dir / ""),
                                                    std::filesystem::directory_iterator{}) < 2;
       ++tries) {
    usleep(1000);
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(feed);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"tape.pcm"});
}

// Each file appears whole or not at all: a reader that stops early takes nothing from them.
TEST(ScanProgram, LeavesNoHalfWrittenFiles) {
  if (!have("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  const TempDir dir;
  write_file(dir / "tape.pcm", synthesize({random_bytes(1280, 1)}));
  const std::string command = std::string(FERRITE_SCAN_BINARY) + " '" + dir / "tape.pcm" +
                              "' --svg '" + dir / "p.svg" + "' -o '" + dir / "t.cas" +
                              "' | head -c 1 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(std::system(("xmllint --noout '" + dir / "p.svg" + "'").c_str()), 0);
  EXPECT_EQ(read_file(dir / "t.cas"), random_bytes(1280, 1));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "")) ++files;
  EXPECT_EQ(files, 3u);
}

TEST(ScanProgram, SaysSoWhenNoBorderAcceptsARecord) {
  const TempDir dir;
  const Bytes silence(44100, 128);
  const Bytes noise = random_bytes(44100, 9);
  for (const Bytes& recording : {silence, noise}) {
    write_file(dir / "tape.pcm", recording);
    const Outcome o = scan({dir / "tape.pcm", "--verbose", "-o", dir / "tape.cas"});
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(table_of(o.out).empty());
    EXPECT_TRUE(verdict_of(o.out).starts_with("No border finds a single record"));
    EXPECT_TRUE(verdict_of(o.out).ends_with(" No image written.")) << o.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "tape.cas"));
    EXPECT_EQ(o.out.find("\nferrite "), std::string::npos);
  }
}

// --- Recordings as a worn deck plays them ---

// A recording through a deck and a sound card: the tape as a wave at 44100 Hz through the top
// end of the head, then changed.
Bytes worn(const std::vector<Bytes>& records, const Tape& tape,
           const std::function<void(Wave&)>& change) {
  Wave wave = synthesize_wave(records, tape, samples_per_second);
  low_pass(wave, 5000);
  change(wave);
  return to_pcm(wave);
}

// The picture parses and renders; where the restored samples are chosen, the samples as they
// are are drawn too, each panel titled, with scales on its axes and the records numbered.
TEST(ScanProgram, DrawsTheSweepAsAnSvgThatMarksTheChosenBorder) {
  if (!have("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  const bool render = have("rsvg-convert");
  if (!render) std::printf("rsvg-convert (librsvg2-bin) is not installed: not rendered\n");
  const std::vector<Bytes> records = {random_bytes(256, 1), random_bytes(1280, 2)};
  Tape half;
  half.amplitude = 64;
  half.noise = 2;
  const struct {
    std::string name;
    Bytes recording;
    std::vector<std::string> panels;
  } cases[] = {
      {"clean", synthesize(records), {"The samples as they are: "}},
      {"an 80 Hz coupling",
       worn(records, half, [](Wave& w) { high_pass(w, 80); }),
       {"The restored samples: ", "The samples as they are, for comparison<"}},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    // A name that XML must escape.
    const std::string pcm = dir / "tape <&'\">.pcm", svg = dir / "plot.svg";
    write_file(pcm, c.recording);
    const Outcome o = scan({pcm, "--svg", svg, "--verbose"});
    ASSERT_NE(line_starting(o.out, "ferrite "), "") << c.name << "\n" << o.out;
    EXPECT_EQ(std::system(("xmllint --noout '" + svg + "'").c_str()), 0) << c.name;
    if (render) {
      const std::string png = dir / "plot.png";
      EXPECT_EQ(std::system(("rsvg-convert '" + svg + "' -o '" + png + "'").c_str()), 0);
      const Bytes picture = read_file(png);
      EXPECT_GT(picture.size(), 8u) << c.name;
      EXPECT_EQ(Bytes(picture.begin(), picture.begin() + std::min<std::size_t>(4, picture.size())),
                (Bytes{0x89, 'P', 'N', 'G'}))
          << c.name;
    }
    const std::string command = line_starting(o.out, "ferrite ");
    const std::string border = command.substr(command.rfind(' ') + 1);
    const Bytes drawing = read_file(svg);
    const std::string text{drawing.begin(), drawing.end()};
    EXPECT_NE(text.find("id=\"chosen-border\" data-border=\"" + border + "\""), std::string::npos)
        << c.name;
    EXPECT_NE(text.find("data-record=\"1\" data-status=\""), std::string::npos) << c.name;
    std::size_t panels = 0;
    for (std::size_t at = text.find("<g class=\"panel\">"); at != std::string::npos;
         at = text.find("<g class=\"panel\">", at + 1)) {
      ++panels;
    }
    ASSERT_EQ(panels, c.panels.size()) << c.name;
    for (const std::string& title : c.panels) {
      EXPECT_NE(text.find("font-size=\"14\">" + title), std::string::npos)
          << c.name << ": " << title;
    }
    // Both axes of each panel have their scale; the strip numbers its records.
    for (const std::string tick : {">0</text>", ">1</text>", ">10</text>"}) {
      EXPECT_NE(text.find(tick), std::string::npos) << c.name << ": " << tick;
    }
    EXPECT_NE(text.find("<g class=\"record-numbers\""), std::string::npos) << c.name;
  }
}

// --- Recordings as a worn deck plays them ---

TEST(ScanProgram, RestoresWhatTheDeckDidAndSaysWhatItCannotBack) {
  std::vector<Bytes> records;
  for (std::uint32_t i = 0; i < 4; ++i) records.push_back(random_bytes(i % 2 ? 1280 : 256, 20 + i));
  Tape half;
  half.amplitude = 64;
  half.noise = 2;
  const auto speed = [&](double from, double to) {
    Tape t = half;
    t.speed = from;
    t.speed_end = to;
    return t;
  };
  const struct {
    std::string name;
    Tape tape;
    std::function<void(Wave&)> change;
    // What the best line says of the samples (where it matters). No record is left in doubt:
    // where the samples as they are read the records with other bytes, the restored samples
    // read them with every run well inside its count, and nothing backs the others.
    std::string samples;
  } cases[] = {
      {"a 20 Hz coupling", half, [](Wave& w) { high_pass(w, 20); }, "the samples as they are"},
      {"an 80 Hz coupling", half, [](Wave& w) { high_pass(w, 80); }, "the restored samples"},
      {"a 120 Hz coupling", half, [](Wave& w) { high_pass(w, 120); }, "the restored samples"},
      {"6.5 % fast", speed(1.065, 0), [](Wave&) {},
       "the restored samples (tape speed 6.5 % fast, corrected)"},
      {"a drift from 5 % slow to 5 % fast", speed(0.95, 1.05), [](Wave&) {}, ""},
      {"nine clicks a second", half, [](Wave& w) { clicks(w, 9, 0.9, 5); }, "the restored samples"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    write_file(dir / "tape.pcm", worn(records, c.tape, c.change));
    const Outcome o = scan({dir / "tape.pcm", "-o", dir / "tape.cas", "--verbose"});
    EXPECT_EQ(read_file(dir / "tape.cas"), joined(records)) << c.name << "\n" << o.out;
    if (c.samples.empty()) continue;
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_NE(unwrapped(o.out).find(", " + c.samples), std::string::npos) << c.name << "\n"
                                                                          << o.out;
    EXPECT_EQ(o.out.find("Uncertain:"), std::string::npos) << c.name << "\n" << o.out;
    // The restored samples as ferrite's input: the --pcm command first, written in the current
    // directory, then ferrite on them.
    const bool restored = c.samples.starts_with("the restored");
    EXPECT_EQ(line_starting(o.out, "ferrite-scan ") != "", restored) << c.name;
    if (restored) {
      EXPECT_EQ(line_starting(o.out, "ferrite-scan "),
                "ferrite-scan " + dir / "tape.pcm" + " --pcm tape-restored.pcm");
    }
  }
}

// --- Recordings as people have them ---

// The samples as ferrite reads them after --pcm, and the image ferrite makes of them with the
// command of the last line.
Bytes follow_pcm(const TempDir& dir, const Outcome& o) {
  const std::string command = line_starting(o.out, "ferrite ");
  const std::string prefix = "ferrite " + dir / "ready.pcm" + " " + dir / "tape.cas" + " ";
  EXPECT_EQ(command.substr(0, prefix.size()), prefix) << command;
  const Outcome f = run({FERRITE_BINARY, dir / "ready.pcm", dir / "again.cas",
                         command.substr(command.rfind(' ') + 1)});
  EXPECT_EQ(f.status, 0);
  return read_file(dir / "again.cas");
}

// The restored samples read a tape up to 10 % off its speed, also records whose runs reach ten
// cells (a run of 0x00 bytes, a 0x00 after a byte with bit 7 set), which the cell table of
// the samples as they are rounds to other counts from 5 % off, through a coupling that lets
// those long runs decay to the centre.
TEST(ScanProgram, ReadsATapeTenPercentOffItsSpeed) {
  Bytes runs = random_bytes(1280, 7);
  for (std::size_t i = 0; i < runs.size(); i += 40) {
    std::fill(runs.begin() + static_cast<std::ptrdiff_t>(i),
              runs.begin() + static_cast<std::ptrdiff_t>(i + 6), 0);
    runs[i + 10] = 0x80;
    runs[i + 11] = 0;
  }
  const std::vector<Bytes> records = {runs, Bytes(256, 0), random_bytes(1024, 8)};
  for (const double speed : {0.90, 1.10}) {
    const TempDir dir;
    Tape tape;
    tape.amplitude = 64;
    tape.noise = 6;
    tape.speed = speed;
    write_file(dir / "tape.pcm", worn(records, tape, [](Wave& w) {
                 high_pass(w, 60);
                 low_pass(w, 3500);
               }));
    const Outcome o = scan({dir / "tape.pcm", "-o", dir / "tape.cas"});
    EXPECT_EQ(o.status, 0) << speed << "\n" << o.out;
    EXPECT_EQ(read_file(dir / "tape.cas"), joined(records)) << speed;
  }
}

TEST(ScanProgram, TurnsAudioFilesIntoTheExactImage) {
  std::vector<Bytes> records = {random_bytes(1280, 7), random_bytes(256, 8), random_bytes(1024, 9)};
  records[0].back() = 0x80;
  records[1].back() = 0xc5;
  Tape tape;
  tape.lead_cells = cells_per_second;
  tape.amplitude = 64;
  const auto wave = [&](double rate) { return synthesize_wave(records, tape, rate); };
  const auto inverted = [](Wave w) {
    for (float& s : w.samples) s = -s;
    return w;
  };
  const auto noise = [](double rate, std::size_t n) {
    Tape hiss;
    hiss.amplitude = 0;
    hiss.noise = 40;
    Wave w = synthesize_wave({}, hiss, rate);
    w.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      w.samples[i] = (random_bytes(1, static_cast<std::uint32_t>(i))[0] - 128) / 400.0f;
    return w;
  };
  const Wave coupled = [&] {
    Wave w = wave(48000);
    high_pass(w, 20);
    scale(w, 0.1);
    return w;
  }();
  const Wave clicked = [&] {
    Wave w = wave(48000);
    clicks(w, 9, 0.9, 3);
    return w;
  }();
  const struct {
    std::string name;
    std::vector<Wave> channels;
    int format;
    std::string best;
    // The channel of noise beside the tape is left out after a first look, as standard error
    // and the verbose report say.
    std::string left_out = "";
  } cases[] = {
      {"WAV 16-bit 48 kHz", {wave(48000)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "as recorded"},
      {"WAV 24-bit 96 kHz", {wave(96000)}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "as recorded"},
      {"WAV float 44.1 kHz", {wave(44100)}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "as recorded"},
      {"WAV extensible", {wave(48000)}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, "as recorded"},
      {"FLAC", {wave(48000)}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "as recorded"},
      {"AIFF", {wave(44100)}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "as recorded"},
      {"stereo, noise and the tape inverted",
       {noise(48000, wave(48000).samples.size()), inverted(wave(48000))},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "inverted, channel 2",
       "channel 1 left out: nowhere does it run at a tape's cell lengths"},
      // The channel that does best comes first: its samples are read again once the other one
      // is scanned.
      {"stereo, the tape and noise",
       {wave(48000), noise(48000, wave(48000).samples.size())},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "as recorded, channel 1",
       "channel 2 left out: nowhere does it run at a tape's cell lengths"},
      {"quiet, through a 20 Hz coupling",
       {coupled},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "as recorded"},
      {"clicks, nine a second", {clicked}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "as recorded"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    write_audio_file(dir / "tape.wav", c.channels, c.format);
    const Outcome o =
        scan({dir / "tape.wav", "-o", dir / "tape.cas", "--pcm", dir / "ready.pcm", "--verbose"});
    // The image is exact; a record may still be uncertain where another reading is as good.
    ASSERT_EQ(o.status, o.out.find("  uncertain\n") == std::string::npos ? 0 : 3) << c.name << "\n"
                                                                                  << o.err;
    EXPECT_EQ(o.err, c.left_out.empty() ? "" : "ferrite-scan: " + c.left_out + "\n") << c.name;
    if (!c.left_out.empty()) {
      std::string line = c.left_out;
      line[0] = 'C';
      EXPECT_NE(o.out.find(line + ".\n"), std::string::npos) << c.name << "\n" << o.out;
    }
    EXPECT_EQ(read_file(dir / "tape.cas"), joined(records)) << c.name << "\n" << o.out;
    EXPECT_NE(unwrapped(o.out).find("on the signal " + c.best + ","), std::string::npos)
        << c.name << "\n"
        << o.out;
    EXPECT_EQ(follow_pcm(dir, o), joined(records)) << c.name;
    // Without --pcm, the command that writes the prepared samples comes first, into the
    // current directory, then ferrite on them, with an image there.
    const std::string out = scan({dir / "tape.wav", "--verbose"}).out;
    EXPECT_EQ(line_starting(out, "ferrite-scan "),
              "ferrite-scan " + dir / "tape.wav" + " --pcm tape.pcm");
    EXPECT_EQ(line_starting(out, "ferrite ").substr(0, 26), "ferrite tape.pcm tape.cas ");
  }
}

TEST(ScanProgram, MapsADropoutAsARejectedRecordWhereItIs) {
  const TempDir dir;
  const std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(1280, 2),
                                      random_bytes(256, 3)};
  Tape tape;
  tape.amplitude = 64;
  Wave wave = synthesize_wave(records, tape, 48000);
  // Half a second lost from the middle of the second record, which lies from 5.367 s to 10.700 s.
  // The signal falls to the centre there, which the borders that read the gaps at the 0-cell
  // level best (above the centre) read as 1-cells: the record runs on through the dropout.
  dropout(wave, 7.5, 0.5);
  write_audio_file(dir / "tape.wav", {wave}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Outcome o = scan({dir / "tape.wav", "--map", dir / "map.csv", "-o", dir / "tape.cas"});
  ASSERT_EQ(o.status, 3) << o.err;
  const Bytes csv = read_file(dir / "map.csv");
  const auto rows = lines_of({csv.begin(), csv.end()});
  ASSERT_EQ(rows.size(), 4u) << o.out;
  const auto field = [](const std::string& row, int n) {
    std::istringstream in{row};
    std::string f;
    for (int i = 0; i <= n; ++i) std::getline(in, f, ',');
    return f;
  };
  EXPECT_EQ(field(rows[1], 4), "accepted");
  EXPECT_EQ(field(rows[2], 4), "rejected");
  EXPECT_NEAR(std::stod(field(rows[2], 1)), 5.367, 0.002);
  EXPECT_NEAR(std::stod(field(rows[2], 2)), 10.7, 0.002);
  EXPECT_EQ(field(rows[3], 4), "accepted");
  const Bytes image = read_file(dir / "tape.cas");
  EXPECT_TRUE(std::equal(records[0].begin(), records[0].end(), image.begin()));
  EXPECT_TRUE(std::equal(records[2].rbegin(), records[2].rend(), image.rbegin()));
}

TEST(ScanProgram, ReadsWhatATruncatedFileHoldsWithOneWarning) {
  const TempDir dir;
  const std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(256, 2)};
  Tape tape;
  tape.amplitude = 64;
  tape.gap_cells = 2400;
  const Bytes whole =
      audio_file({synthesize_wave(records, tape, 48000)}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Cut in the gap after the last record.
  write_file(dir / "tape.wav", cut_short(whole, whole.size() - 48000));
  const Outcome o = scan({dir / "tape.wav", "-o", dir / "tape.cas"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir / "tape.cas"), joined(records));
  ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
  EXPECT_EQ(o.err.substr(0, 23), "ferrite-scan: warning: ");
}

TEST(ScanProgram, RefusesARecordingTooLargeForTheMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the program on a failed allocation";
#endif
  const TempDir dir;
  {
    std::ofstream sparse{dir / "big.pcm", std::ios::binary};
    sparse.seekp((std::streamoff{8} << 30) - 1);
    sparse.put(0);
  }
  const Outcome o = run({"/bin/sh", "-c", "ulimit -v 2000000 && exec \"$0\" \"$1\"",
                         FERRITE_SCAN_BINARY, dir / "big.pcm"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "ferrite-scan: " + dir / "big.pcm" + " is too large for the memory there is\n");
}

std::string readme() {
  std::ifstream in{FERRITE_README};
  return {std::istreambuf_iterator<char>(in), {}};
}

// The notes beside the README, which hold the commands a user runs by hand.
std::string design_notes() {
  std::ifstream in{std::filesystem::path(FERRITE_README).parent_path() / "doc" / "design.md"};
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a command of the README or the notes beside it in `dir`, after checking that they have it
// word for word.
void documented(const std::string& command, const std::string& dir) {
  ASSERT_NE((readme() + design_notes()).find("\n" + command + "\n"), std::string::npos) << command;
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + command + " 2>/dev/null").c_str()), 0) << command;
}

// The README's first run of ferrite-scan, on the demo recording the project ships, ends as the
// README shows, and with status 0.
TEST(Readme, ShowsHowTheDemoScanEnds) {
  const std::string command = "./build/ferrite-scan examples/demo.pcm -o demo.cas";
  const std::string text = readme();
  const std::size_t at = text.find("\n" + command + "\n```\n\nends with:\n\n```\n");
  ASSERT_NE(at, std::string::npos) << command;
  const std::size_t from = text.find("```\n", text.find("ends with:", at)) + 4;
  const std::string shown = text.substr(from, text.find("```", from) - from);
  const TempDir dir;
  const std::string root = std::filesystem::path(FERRITE_README).parent_path().string();
  std::filesystem::create_directories(dir / "examples");
  std::filesystem::create_directories(dir / "build");
  std::filesystem::copy_file(root + "/examples/demo.pcm", dir / "examples/demo.pcm");
  std::filesystem::create_symlink(FERRITE_SCAN_BINARY, dir / "build/ferrite-scan");
  const std::string out = dir / "out.txt";
  ASSERT_EQ(std::system(("cd '" + dir / "" + "' && " + command + " > out.txt").c_str()), 0);
  const Bytes printed = read_file(out);
  const std::string all{printed.begin(), printed.end()};
  EXPECT_TRUE(all.ends_with(shown)) << all << "\n---\n" << shown;
  EXPECT_EQ(read_file(dir / "demo.cas"), read_file(root + "/examples/demo.cas"));
}

const std::string raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
const std::string to_mono = "sox -D tape.wav " + raw + " tape.pcm";
const std::string left =
    "sox -D tape.wav -t raw -e unsigned-integer -b 8 -r 44100 tape.pcm remix 1";
const std::string right_inverted =
    "sox -D tape.wav -t raw -e unsigned-integer -b 8 -r 44100 tape.pcm remix 2i";
const std::string invert_raw =
    "sox -D " + raw + " tape.pcm " + raw + " tape-inverted.pcm vol -1 dcshift -0.0078125";

class Wav : public ::testing::Test {
 protected:
  void SetUp() override {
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

  Bytes convert_with_ferrite(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), FERRITE_BINARY);
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    return read_file(dir + "/tape.cas");
  }

  // Runs, in dir, what ferrite-scan suggests for dir/tape.pcm, and gives the image it makes.
  Bytes follow_the_scan(const std::string& dir, bool expect_inverted) {
    const Outcome o = scan({dir + "/tape.pcm", "--verbose"});
    EXPECT_EQ(o.status, 0);
    const std::string inverting = line_starting(o.out, "sox -D ");
    EXPECT_EQ(!inverting.empty(), expect_inverted) << o.out;
    if (!inverting.empty()) {
      EXPECT_NE(o.out.find("The inverted signal decodes better"), std::string::npos) << o.out;
      EXPECT_EQ(std::system(("cd '" + dir + "' && " + inverting).c_str()), 0);
    }
    std::string command = line_starting(o.out, "ferrite ");
    EXPECT_NE(command.find(" tape.cas "), std::string::npos) << command;
    command.replace(0, 7, std::string(FERRITE_BINARY));
    EXPECT_EQ(std::system(("cd '" + dir + "' && " + command + " >/dev/null").c_str()), 0)
        << command;
    return read_file(dir + "/tape.cas");
  }

  std::vector<Bytes> records = {random_bytes(1280, 1), random_bytes(256, 2)};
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
    make_wav(*dir / "", {}, "1 1i");
    documented(command, *dir / "");
    EXPECT_EQ(convert_with_ferrite(*dir / "", {*dir / "tape.pcm", *dir / "tape.cas"}), bytes)
        << command;
  }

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
