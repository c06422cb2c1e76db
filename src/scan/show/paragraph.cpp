/*
 * Breaks text and shell commands into lines for the screen by walking from space to space and
 * adding one word at a time. Runs of spaces collapse into one, because the empty words between
 * them are skipped. Indents therefore have to be passed in as numbers, not written into the text.
 */
#include "scan/show/paragraph.hpp"

#include <algorithm>

namespace ferrite {

std::string wrapped(std::string_view text, std::size_t indent, bool indent_first) {
  std::string out(indent_first ? indent : 0, ' ');
  std::size_t column = out.size();
  bool line_begun = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // The 1 is the space before the word: at column 74 a word of 5 ends at 80 and stays, one of 6
    // moves down.
    if (line_begun && column + 1 + word.size() > screen_columns) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (line_begun) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_begun = true;
  }
  return out;
}

void print_wrapped(std::FILE* out, std::string_view text, std::size_t indent, bool indent_first) {
  std::fprintf(out, "%s\n", wrapped(text, indent, indent_first).c_str());
}

void print_command(std::FILE* out, std::string_view command) {
  // Room for the " \\" that ends a broken line, and the indent of the lines after it.
  constexpr std::size_t continued = 2, indent = 4;
  std::string line;
  bool quoted = false;
  std::size_t word_start = 0;
  // The index runs one past the end so that the last word is added too.
  for (std::size_t i = 0; i <= command.size(); ++i) {
    if (i < command.size() && command[i] == '\'') quoted = !quoted;
    if (i < command.size() && (command[i] != ' ' || quoted)) continue;
    const std::string_view word = command.substr(word_start, i - word_start);
    word_start = i + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() + continued > screen_columns) {
      std::fprintf(out, "%s \\\n", line.c_str());
      line.assign(indent, ' ');
    } else if (!line.empty()) {
      line += ' ';
    }
    line += word;
  }
  std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace ferrite
