// The conversion in its plainest form, a sample at a time: the per-sample rules in
// reference.cpp, kept beside the converter's stages so that any shortcut they take is held
// against a rendering that takes none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ferrite/core.hpp"

namespace ferrite::test {

struct Conversion {
  std::string report;
  std::vector<std::uint8_t> image;

  bool operator==(const Conversion&) const = default;
};

Conversion reference_convert(std::span<const std::uint8_t> samples, int border);

// The table that make_steps<zero_cells>() fills from the stages, filled instead a cell at a time
// by the same rules as reference_convert.
std::vector<Step> reference_steps(int zero_cells);

// What the converter runs, on a recording in memory read `chunk` bytes at a time, with the
// edge finder `finder` (the converter's own when null).
Conversion convert(std::span<const std::uint8_t> samples, int border, std::size_t chunk = read_size,
                   EdgeFinder finder = nullptr);

// The stages of decode() (stages.hpp), the level reader on to the tape image writer.
Conversion convert_by_stages(std::span<const std::uint8_t> samples, int border);

}  // namespace ferrite::test
