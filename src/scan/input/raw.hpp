// Raw PCM: a file that is no audio file is one channel of unsigned 8-bit samples at 44100 Hz,
// its bytes untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/input/recording.hpp"
#include "scan/input/source.hpp"
#include "scan/input/temporary_file.hpp"

namespace ferrite::input {

Recording raw(std::vector<std::uint8_t> bytes);

// All of a file that cannot be sought, such as a pipe, in a temporary file, and its size: a
// recording read from a pipe takes no more memory than one read from a file.
TemporaryFile spool(int fd, const std::string& name, std::uint64_t& size);

// A regular file of `size` bytes, as it is.
std::vector<std::uint8_t> read_whole(const Source& source, std::uint64_t size,
                                     const std::string& name);

}  // namespace ferrite::input
