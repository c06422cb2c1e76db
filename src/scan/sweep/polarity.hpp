// The two polarities a signal is decoded in: as recorded, or inverted (each sample s read as
// 255 - s), since some sound cards invert the signal.
#pragma once

namespace ferrite {

enum Polarity { as_recorded = 0, inverted = 1 };

// The border of the signal as recorded that gives the runs of `border` on `polarity`.
constexpr int recorded_border(int border, Polarity polarity) {
  return polarity == inverted ? 256 - border : border;
}

}  // namespace ferrite
