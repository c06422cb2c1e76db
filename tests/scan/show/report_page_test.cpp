// The report page's own rules: which doubtful bytes get a waveform when there are too many, and
// a document that holds "</script>" in a name staying inside its element.
#include "scan/show/report_page.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ferrite {
namespace {

// Checks how a limited number of waveforms is shared out among records, and that text given to the
// page cannot break its markup. The first test compares shares for lists of doubtful stretches,
// one list per record; stretches of 3 and 4 start at 0 and 13, as 10 lie between them. The second
// writes a page into memory and searches it for tags.
std::vector<Doubt> stretches(std::initializer_list<std::uint64_t> counts) {
  std::vector<Doubt> doubts;
  std::uint64_t offset = 0;
  for (const std::uint64_t c : counts) {
    doubts.push_back({offset, c, 0});
    offset += c + 10;
  }
  return doubts;
}

TEST(WaveformShares, EveryRecordShowsItsFirstOnesAndTheCapHolds) {
  const struct {
    const char* what;
    std::vector<std::vector<Doubt>> doubts;
    std::vector<std::uint64_t> shares;
  } cases[] = {
      {"none", {{}, {}}, {0, 0}},
      {"all, under the cap", {stretches({3, 4}), {}, stretches({1})}, {7, 0, 1}},
      {"a record with many does not crowd out one with few",
       {stretches({900, 900}), stretches({5})},
       {most_waveforms - 5, 5}},
      {"the cap shared alike",
       {stretches({800}), stretches({700})},
       {most_waveforms / 2, most_waveforms / 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(waveform_shares(c.doubts), c.shares) << c.what;
  }
  // Each record has 2 to show, but there are 7 more records than the cap, so the first gets 1 and
  // the last none.
  std::vector<std::vector<Doubt>> many(most_waveforms + 7, stretches({2}));
  const std::vector<std::uint64_t> shares = waveform_shares(many);
  EXPECT_EQ(shares.front(), 1u);
  EXPECT_EQ(shares.back(), 0u) << "past the cap, the later records show none";
}

TEST(ReportPage, ADocumentCannotEndItsScriptElement) {
  const Json document = {{"path", "</script><script>alert(1)</script><!--"}};
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  write_report_page(out, "</title><b>", document, Json::object());
  // Closing the stream settles the pointer and the size, so the copy has to come after it.
  std::fclose(out);
  const std::string page(text, size);
  std::free(text);
  std::size_t ends = 0;
  for (std::size_t at = page.find("</script>"); at != std::string::npos;
       at = page.find("</script>", at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 3u) << "the two data elements and the page's script only";
  // Inside a script element, a comment opener followed by a script tag can keep the next end tag
  // from closing it.
  EXPECT_EQ(page.find("<!--"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace ferrite
