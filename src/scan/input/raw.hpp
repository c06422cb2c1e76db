// Raw PCM: a file that is no audio file is one channel of unsigned 8-bit samples at 44100 Hz,
// its bytes untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/input/recording.hpp"
#include "scan/input/source.hpp"

namespace ferrite::input {

Recording raw(std::vector<std::uint8_t> bytes);

// All of a file that cannot be sought, such as a pipe.
std::vector<std::uint8_t> read_all(int fd, const std::string& name);

// A regular file of `size` bytes, as it is.
std::vector<std::uint8_t> read_whole(const Source& source, std::uint64_t size,
                                     const std::string& name);

}  // namespace ferrite::input
