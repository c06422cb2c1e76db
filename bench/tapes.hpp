// The recordings the benchmarks time: records of 1280 bytes as bench/scan/scan.sh makes them, with
// a sample of jitter.
#pragma once

#include <cstdint>
#include <vector>

#include "synth.hpp"

namespace ferrite::bench {

inline test::Bytes tape_of(std::uint32_t records, double speed, int noise) {
  test::Tape tape;
  tape.speed = speed;
  tape.jitter = 1;
  tape.noise = noise;
  std::vector<test::Bytes> bytes;
  for (std::uint32_t i = 0; i < records; ++i) bytes.push_back(test::random_bytes(1280, i));
  return test::synthesize(bytes, tape);
}

}  // namespace ferrite::bench
