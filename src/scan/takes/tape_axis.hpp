// One time axis for every take of a tape: the times of a take mapped onto those of the take
// the axis follows, by the records the two share.
#pragma once

#include <vector>

namespace ferrite {

// Piecewise linear between knots, each a time of the take and the time of the tape there; a
// slope of 1 beyond the first and the last, and the identity where there are none.
class TapeAxis {
 public:
  // Knots come in order along both; one that would turn either back is left out, so that the
  // map always runs forwards.
  void add(double take, double tape);
  double operator()(double take) const;

 private:
  struct Knot {
    double take, tape;
  };
  std::vector<Knot> knots_;
};

}  // namespace ferrite
