// The picture as ferrite-scan draws it for recordings made outside the project: a noise burst,
// a dropout and clicks each marked in the time panel once for every stretch the damage finder
// gives, in the record they lie in; every picture valid XML that renders; and the takes each in
// the colours of their own readings. A recording that is not there is skipped, saying where it
// was looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "process.hpp"
#include "scan/input/recording.hpp"
#include "scan/pipeline/scan.hpp"
#include "scan/show/record_map.hpp"

namespace ferrite::test {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::string& path) {
  const Bytes bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// The picture is XML that xmllint takes and rsvg-convert renders.
void expect_valid_and_rendered(const std::string& svg, const std::string& png) {
  // Found along the PATH, as a user's shell finds them.
  const Outcome xml = run({"/bin/sh", "-c", "xmllint --noout \"$1\"", "sh", svg});
  EXPECT_EQ(xml.status, 0) << xml.err;
  const Outcome render = run({"/bin/sh", "-c", "rsvg-convert \"$1\" -o \"$2\"", "sh", svg, png});
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(fs::exists(png) && fs::file_size(png) > 0);
}

struct DamageMark {
  std::string kind;
  double start, end;
};

std::vector<DamageMark> damage_marks(const std::string& svg) {
  static const std::regex mark{
      R"re(<g class="damage" data-kind="([a-z ]+)" data-start="([0-9.]+)" data-end="([0-9.]+)")re"};
  std::vector<DamageMark> marks;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
       ++it) {
    marks.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
  }
  return marks;
}

// The statuses of the records of each strip, by its label, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> strips_of(const std::string& svg) {
  static const std::regex strip{R"re(<g class="strip" data-label="([^"]*)">)re"};
  static const std::regex record{R"re(data-status="([a-z ]+)")re"};
  std::vector<std::pair<std::string, std::vector<std::string>>> strips;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), strip); it != std::sregex_iterator();
       ++it) {
    const auto from = static_cast<std::size_t>(it->position() + it->length());
    const std::string body = svg.substr(from, svg.find("</g>", from) - from);
    std::vector<std::string> statuses;
    for (auto r = std::sregex_iterator(body.begin(), body.end(), record);
         r != std::sregex_iterator(); ++r) {
      statuses.push_back((*r)[1]);
    }
    strips.push_back({(*it)[1], statuses});
  }
  return strips;
}

struct Damaged {
  const char* folder;
  const char* file;
  DamageKind kind;
  // The record, from 1, that the damage lies in; 0: all of them.
  std::size_t record;
};

void PrintTo(const Damaged& d, std::ostream* out) {
  *out << d.file;
}

class DamagedRecording : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedRecording, ShowsAMarkForEveryStretchOfDamageAtItsTime) {
  const Damaged& d = GetParam();
  const fs::path path = fs::path(d.folder) / d.file;
  if (!fs::exists(path)) GTEST_SKIP() << "no recording at " << path;
  const TempDir dir;
  const Outcome o = run({FERRITE_SCAN_BINARY, path, "--svg", dir / "tape.svg"});
  ASSERT_TRUE(o.status == 0 || o.status == 3) << o.out << o.err;
  const std::string svg = text_of(dir / "tape.svg");
  expect_valid_and_rendered(dir / "tape.svg", dir / "tape.png");

  const Scan scan = ferrite::scan(read_recording(path), [](std::size_t, std::size_t) {});
  std::size_t of_kind = 0;
  for (const Damage& damage : scan.damage) {
    const double start = static_cast<double>(damage.start) / samples_per_second;
    const double end = static_cast<double>(damage.end) / samples_per_second;
    if (damage.kind == d.kind) ++of_kind;
    if (d.record != 0) {
      const MapEntry& record = scan.map.at(d.record - 1);
      EXPECT_TRUE(record.start <= start && end <= record.end)
          << damage_name(damage.kind) << " at " << start << " lies outside record " << d.record;
    }
    const auto covers = [&](const DamageMark& m) {
      return m.kind == damage_name(damage.kind) && m.start <= start + 1e-4 && m.end >= end - 1e-4;
    };
    EXPECT_EQ(std::ranges::count_if(damage_marks(svg), covers), 1)
        << damage_name(damage.kind) << " at " << start;
  }
  EXPECT_GT(of_kind, 0u) << "no " << damage_name(d.kind) << " found";
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, DamagedRecording,
    testing::Values(Damaged{FERRITE_DAMAGE_DIR, "burst-2ms.wav", DamageKind::noise, 1},
                    Damaged{FERRITE_DAMAGE_DIR, "tape-dropout.wav", DamageKind::dropout, 3},
                    Damaged{FERRITE_DAMAGE_DIR, "silence-3ms.wav", DamageKind::dropout, 1},
                    Damaged{FERRITE_FIELD_DIR, "clicks.wav", DamageKind::click, 0}),
    [](const testing::TestParamInfo<Damaged>& info) {
      std::string name = fs::path(info.param.file).stem();
      std::erase(name, '-');
      return name;
    });

TEST(TakesPicture, ShowsEachCopyInItsOwnTakesColourAndTheMergeInARowOfItsOwn) {
  const fs::path folder = fs::path(FERRITE_DAMAGE_DIR) / "takes-glitches";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no takes at " << folder;
  std::vector<std::string> takes;
  for (const auto& take : fs::directory_iterator(folder)) takes.push_back(take.path());
  std::ranges::sort(takes);
  const TempDir dir;
  std::vector<std::string> args{FERRITE_SCAN_BINARY};
  args.insert(args.end(), takes.begin(), takes.end());
  args.insert(args.end(), {"--svg", dir / "takes.svg", "--map", dir / "takes.csv"});
  const Outcome o = run(args);
  ASSERT_TRUE(o.status == 0 || o.status == 3) << o.out << o.err;
  expect_valid_and_rendered(dir / "takes.svg", dir / "takes.png");

  const auto strips = strips_of(text_of(dir / "takes.svg"));
  ASSERT_EQ(strips.size(), takes.size() + 1);
  for (std::size_t t = 0; t < takes.size(); ++t) {
    EXPECT_EQ(strips[t].first, takes[t]);
    const Scan scan = ferrite::scan(read_recording(takes[t]), [](std::size_t, std::size_t) {});
    std::vector<std::string> own;
    for (const MapEntry& e : scan.map) own.push_back(status_name(e.status));
    EXPECT_EQ(strips[t].second, own) << takes[t];
  }
  // The merged row: the statuses of the map, one row of them.
  std::vector<std::string> merged;
  for (const std::string& line : lines_of(text_of(dir / "takes.csv"))) {
    const auto first = line.find(','), second = line.find(',', first + 1);
    merged.push_back(line.substr(second + 1, line.find(',', second + 1) - second - 1));
  }
  merged.erase(merged.begin());
  EXPECT_EQ(strips.back().first, "merged");
  EXPECT_EQ(strips.back().second, merged);
}

}  // namespace
}  // namespace ferrite::test
