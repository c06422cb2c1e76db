// The two polarities a signal is decoded in: as recorded, or inverted (each sample s read as
// 255 - s), since some sound cards invert the signal; and the setting, a polarity with a border.
#pragma once

namespace ferrite {

enum Polarity { as_recorded = 0, inverted = 1 };

// The value a sample of the signal as recorded is read as in `polarity`.
constexpr int value_in(Polarity polarity, int sample) {
  return polarity == inverted ? 255 - sample : sample;
}

// A setting a signal is decoded at: a polarity, and the border on the values as that polarity
// reads them. Inverted, a sample s reads as 255 - s, which lies below border b exactly where s
// lies at or above 256 - b: the same runs, with the other level, as the signal as recorded at
// 256 - b.
struct Setting {
  Polarity polarity = as_recorded;
  int border = 0;

  // The border of the signal as recorded that gives the same runs.
  constexpr int recorded_border() const { return polarity == inverted ? 256 - border : border; }
  // The setting of `polarity` whose runs are those of border `recorded` of the signal as
  // recorded.
  static constexpr Setting at_recorded(Polarity polarity, int recorded) {
    return {polarity, Setting{polarity, recorded}.recorded_border()};
  }

  bool operator==(const Setting&) const = default;
};

}  // namespace ferrite
