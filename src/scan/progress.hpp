// The progress line on standard error, for a person watching a terminal: what is being done
// (reading, sweeping, restoring, weighing, merging) and how much of the sweeps is done, from the
// first moment to 100 %, and cleared away at the end.
#pragma once

#include <cstddef>
#include <string>

namespace ferrite {

class ProgressLine {
 public:
  // Draws nothing unless `shown` (standard error is a terminal).
  explicit ProgressLine(bool shown) : shown(shown) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What is being done now, at the share done so far.
  void phase(const std::string& what);
  // The share done of the phase that counts (the sweeps); never goes back.
  void update(std::size_t done, std::size_t total, const std::string& what);
  // 100 %, then the line cleared.
  void finish();
  void clear();

 private:
  void draw();

  bool shown;
  bool drawn = false;
  std::string what;
  double share = 0;
};

}  // namespace ferrite
