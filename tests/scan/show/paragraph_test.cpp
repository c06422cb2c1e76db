// Text fitted to the screen: sentences broken only at spaces, and shell commands broken so that
// the shell still reads them as one.
#include "scan/show/paragraph.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace ferrite {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Paragraph, BreaksOnlyAtSpacesWithinTheScreen) {
  const std::string path = "/" + std::string(90, 'p') + ".wav";
  const struct {
    std::string name, text;
    std::size_t indent;
  } cases[] = {
      {"a sentence",
       "The quick brown fox jumps over the lazy dog. " + std::string(200, ' ') +
           "And again: the quick brown fox jumps over the lazy dog, twice.",
       0},
      {"a path wider than the screen", "Take 1: " + path + ", 0:12.593: 3 records.", 2},
      {"indented", std::string(40, 'x') + " " + std::string(39, 'y') + " z", 8},
  };
  for (const auto& c : cases) {
    const std::string text = wrapped(c.text, c.indent);
    std::string joined;
    for (const std::string& line : lines_of(text)) {
      // Only a word wider than the screen may be.
      const std::size_t first = line.find_first_not_of(' ');
      if (line.size() > screen_columns) {
        EXPECT_EQ(line.find(' ', first), std::string::npos) << c.name;
      }
      if (!joined.empty()) joined += ' ';
      joined.append(line, first);
    }
    // Nothing lost or moved but the runs of spaces.
    std::string words;
    std::istringstream in{c.text};
    for (std::string w; in >> w;) {
      if (!words.empty()) words += ' ';
      words += w;
    }
    EXPECT_EQ(joined, words) << c.name;
    const auto lines = lines_of(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].find_first_not_of(' '), c.indent) << c.name;
    }
  }
}

// Read back as the shell reads a line that ends in a backslash.
std::string as_the_shell_reads(const std::string& printed) {
  std::string command;
  for (const std::string& line : lines_of(printed)) {
    EXPECT_LE(line.size(), screen_columns) << line;
    command += line.ends_with(" \\") ? line.substr(0, line.size() - 1) : line;
  }
  return command;
}

TEST(Paragraph, BreaksACommandSoThatTheShellReadsItWhole) {
  const std::string raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
  const std::string command = "sox -D " + raw + " 'my tape, side A (1983).pcm' " + raw +
                              " 'my tape, side A (1983)-inverted.pcm' vol -1 dcshift -0.0078125";
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  print_command(out, command);
  print_command(out, "ferrite tape.pcm tape.cas 128");
  std::rewind(out);
  std::string printed;
  for (int c; (c = std::fgetc(out)) != EOF;) printed += static_cast<char>(c);
  std::fclose(out);
  const std::vector<std::string> lines = lines_of(printed);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "ferrite tape.pcm tape.cas 128");
  // The quoted names whole on their lines, the words as they were.
  std::string first;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) first += lines[i] + "\n";
  EXPECT_NE(first.find("'my tape, side A (1983).pcm'"), std::string::npos) << first;
  std::string words;
  std::istringstream in{as_the_shell_reads(first)};
  for (std::string w; in >> w;) {
    if (!words.empty()) words += ' ';
    words += w;
  }
  EXPECT_EQ(words, command);
}

}  // namespace
}  // namespace ferrite
