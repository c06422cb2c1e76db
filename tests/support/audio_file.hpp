// Writes waves as the audio files that people's recording software makes, through libsndfile.
#pragma once

#include <string>
#include <vector>

#include "synth.hpp"

namespace ferrite::test {

// The waves as an audio file of `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16 and the like), one
// wave a channel, all at the rate of the first; a shorter wave is followed by silence. Samples
// beyond -1..1 are clipped where the format has a limit.
Bytes audio_file(const std::vector<Wave>& channels, int format);
void write_audio_file(const std::string& path, const std::vector<Wave>& channels, int format);

// The file cut off after its first `size` bytes, as an interrupted copy leaves it.
Bytes cut_short(Bytes file, std::size_t size);

}  // namespace ferrite::test
