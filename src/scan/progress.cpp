/*
 * Draws a one-line progress bar on standard error, rewriting it in place with carriage returns.
 * Callers set the text and share, each change redraws at once, and clearing blanks the line only
 * if one was drawn.
 */
#include "scan/progress.hpp"

#include <algorithm>
#include <cstdio>

namespace ferrite {

namespace {

// The bar and the words beside it fit a terminal of 80 columns.
constexpr int bar_columns = 30;
constexpr int line_columns = 79;

}  // namespace

void ProgressLine::phase(const std::string& now) {
  what = now;
  draw();
}

void ProgressLine::update(std::size_t done, std::size_t total, const std::string& now) {
  // A total of zero counts as done, which avoids dividing by zero but fills the bar for good.
  share = std::max(
      share, total ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0);
  what = now;
  draw();
}

void ProgressLine::finish() {
  share = 1;
  draw();
  clear();
}

void ProgressLine::clear() {
  if (!drawn) return;
  std::fprintf(stderr, "\r%*s\r", line_columns, "");
  std::fflush(stderr);
  drawn = false;
}

void ProgressLine::draw() {
  if (!shown) return;
  const int filled = static_cast<int>(bar_columns * share);
  // The bar and its frame take 38 columns, leaving 41 for the text, cut or padded so that it
  // covers the previous one.
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %-*.*s", filled, "##############################",
               bar_columns - filled, "..............................",
               static_cast<int>(100 * share), line_columns - bar_columns - 8,
               line_columns - bar_columns - 8, what.c_str());
  std::fflush(stderr);
  drawn = true;
}

}  // namespace ferrite
