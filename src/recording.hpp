// Reading recordings: raw PCM as ferrite reads it, or any audio file libsndfile opens, each
// channel brought to the form ferrite reads.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "level.hpp"

namespace ferrite {

// Each channel of a recording in the form ferrite reads: unsigned 8-bit samples at 44100 Hz.
struct Recording {
  std::vector<std::vector<std::uint8_t>> channels;
  // Read as audio through libsndfile; false: raw PCM, one channel, the file's bytes untouched.
  bool audio = false;
  // For audio, how it was read, for one line of the report; empty for raw.
  std::string format;
  // Samples per second and samples per channel of the file as given.
  double rate = samples_per_second;
  std::uint64_t frames = 0;
  // One line when the file holds less than its header says; what it holds is read all the same.
  std::string warning;
};

// One line for the user, e.g. "can't open PATH: No such file or directory".
struct RecordingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Recording read_recording(const std::string& path);
Recording read_recording(std::span<const std::uint8_t> file, const std::string& name);

}  // namespace ferrite
