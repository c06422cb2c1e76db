// The pictures: a record is drawn in the colour of its status and named by the word the map
// and the merge give it, the same word in the key beneath.
#include "scan/show/svg.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ferrite {
namespace {

std::string takes_svg(const std::vector<Strip>& strips) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  write_takes_svg(out, strips, {});
  std::fclose(out);
  std::string svg{text, size};
  std::free(text);
  return svg;
}

// The lines of `text` that hold `needle`.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    const std::size_t from = text.rfind('\n', at) + 1;
    found.push_back(text.substr(from, text.find('\n', at) - from));
  }
  return found;
}

TEST(Svg, DrawsEachStatusInItsColourNamedByItsWord) {
  const struct {
    RecordStatus status;
    std::string word, colour;
  } statuses[] = {
      {RecordStatus::verified, "verified", "#1a7f37"},
      {RecordStatus::accepted, "accepted", "#1f77b4"},
      {RecordStatus::uncertain, "uncertain", "#ff7f0e"},
      {RecordStatus::conflict, "conflict", "#9467bd"},
      {RecordStatus::rejected, "rejected", "#d62728"},
      {RecordStatus::left_out, "left out", "#bbbbbb"},
  };
  Strip strip{"take", 10, {}};
  for (const auto& s : statuses) strip.marks.push_back({0, 1, s.status, 0});
  // A status drawn twice is in the key once.
  strip.marks.push_back({2, 3, statuses[0].status, 0});
  const std::string svg = takes_svg({strip});
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    const auto& s = statuses[i];
    const auto records = lines_with(svg, "data-record=\"" + std::to_string(i + 1) + "\"");
    ASSERT_EQ(records.size(), 1u) << s.word;
    EXPECT_NE(records[0].find("data-status=\"" + s.word + "\""), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("fill=\"" + s.colour + "\""), std::string::npos) << records[0];
    const auto key = lines_with(svg, ">" + s.word + "</text>");
    ASSERT_EQ(key.size(), 1u) << s.word;
    EXPECT_NE(key[0].find("fill=\"" + s.colour + "\"/><text"), std::string::npos) << key[0];
  }
}

}  // namespace
}  // namespace ferrite
