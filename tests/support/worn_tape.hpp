// Tapes worn at random, for the tests that run many of them: each drawn from a random engine
// within limits, so that a seed gives the same tapes every time.
#pragma once

#include <random>

#include "synth.hpp"

namespace ferrite::test {

// How far a worn tape may stray from the nominal.
struct WearLimits {
  // The speed lies up to this share either side of the nominal.
  double speed = 0.08;
  // The levels lie at least this far from the centre; the noise reaches up to this far.
  int least_amplitude = 40;
  int most_noise = 12;
  int most_gap_cells = 800;
  // The speed may drift within its limits and swing with wow and flutter, bytes may have one
  // or two idle cells, and the leader is of any length from 200 cells.
  bool changing = true;
};

// A tape with its speed off, its cells and their edges jittered, its level, offset and noise,
// and its gaps each drawn within `limits`.
Tape worn_tape(std::mt19937& random, const WearLimits& limits = {});

}  // namespace ferrite::test
