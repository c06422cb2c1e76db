// The conversion in its plainest form, a sample at a time, kept beside the real stages so
// that any shortcut they take can be held against the rules themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ferrite::test {

struct Conversion {
  std::string report;
  std::vector<std::uint8_t> image;

  bool operator==(const Conversion&) const = default;
};

Conversion reference_convert(std::span<const std::uint8_t> samples, int border);

// The real stages, wired as the converter wires them, on a recording in memory.
Conversion convert(std::span<const std::uint8_t> samples, int border);

}  // namespace ferrite::test
