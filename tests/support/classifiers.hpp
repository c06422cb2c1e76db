// The kernels of the edge finders on their own, a run of whole words at a time, so that each
// can be held against the plain comparison and timed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrite::test {

// Sets bit i of below[w] where samples[64 w + i] < border, for `words` words and border from
// 1 to 255.
using Classifier = void (*)(const unsigned char* samples, std::size_t words, int border,
                            std::uint64_t* below);
// Every classifier of this build that the machine can run, the fastest first.
std::span<const Classifier> classifiers();

}  // namespace ferrite::test
