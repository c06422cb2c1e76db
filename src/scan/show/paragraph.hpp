// Text for a terminal of the common width: sentences broken at spaces into lines that fit it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace ferrite {

// What a person reads fits a terminal this many columns wide.
inline constexpr std::size_t screen_columns = 80;

// `text` broken at its spaces into lines of at most screen_columns, each line after the first
// (and the first too with `indent_first`) indented by `indent` spaces; a word longer than a line
// (a long path) stands on a line alone.
std::string wrapped(std::string_view text, std::size_t indent = 0, bool indent_first = false);

// The same, printed with its newline.
void print_wrapped(std::FILE* out, std::string_view text, std::size_t indent = 0,
                   bool indent_first = false);

// A shell command, broken between its words (never inside a quoted one) where it would run past
// the screen, each break a backslash at the end of the line: it still runs as it is copied.
void print_command(std::FILE* out, std::string_view command);

}  // namespace ferrite
