// Recording reader: turns the file a user has, an audio file of any kind that libsndfile opens or
// raw samples, into channels in the form ferrite reads.
//
// An audio file is read in passes. The first finds each channel's range from a histogram of its
// samples; where asked, a first look at the channels of a file of more than one then leaves out
// those that plainly hold no tape (see first_look.hpp); the last resamples each channel kept to
// 44100 Hz with libsoxr and scales its range onto 0..255. Only the prepared 8-bit channels are
// kept, never the file's samples as floats (see channels.hpp). Where the file's frames can be
// sought exactly (uncompressed samples), the passes run in stretches of the file on all cores.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ferrite/level.hpp"
#include "scan/input/channels.hpp"

namespace ferrite {

// Of each channel's samples, this share at either end of its range is left out when the range
// is scaled onto 0..255. A click lasts a sample or a few, so even tens of clicks a second stay
// well below it, while the tape's two levels fill much of every record: the range lies on the
// levels even when records take only a few seconds of a half-hour recording.
inline constexpr double outlier_share = 1.0 / 1000;

// The lowest rate that still gives a cell two samples.
inline constexpr int lowest_rate = 2 * cells_per_second;

// The length of the stretches that an audio file is prepared in side by side, in frames of the
// file (rounded up to a whole period of the rate conversion): about 22 s at 48 kHz.
inline constexpr std::uint64_t stretch_frames = std::uint64_t{1} << 20;

// Which channels of a recording the reader prepares.
enum class Prepare {
  every_channel,
  // Of a recording of more than one, those that the first look does not leave out: a channel of
  // noise or silence beside the tape's would cost more to prepare and sweep than the tape's, and
  // cannot find it.
  after_a_look,
};

// Each channel of a recording in the form ferrite reads: unsigned 8-bit samples at 44100 Hz.
struct Recording {
  input::Channels channels;
  // For each channel, whether the first look left it out, and so it is not prepared; none where
  // every channel was asked for.
  std::vector<bool> left_out;
  // Read as audio through libsndfile; false: raw PCM, one channel, the file's bytes untouched.
  bool audio = false;
  // For audio, how it was read, for one line of the report, e.g. "WAV, 16-bit PCM, 48000 Hz,
  // 2 channels"; empty for raw.
  std::string format;
  // Samples per second and samples per channel of the file as given (for raw: 44100 and its
  // length).
  double rate = samples_per_second;
  std::uint64_t frames = 0;
  // One line, no newline, when the file holds less than its header says (a truncated file);
  // else empty. What it holds is read all the same.
  std::string warning;
};

// One line, no newline, for the user: "can't open PATH: No such file or directory", "can't open
// PATH: it is a directory", "can't read PATH: ...", "PATH is too large for the memory there is".
struct RecordingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Recording read_recording(const std::string& path, Prepare prepare = Prepare::every_channel);
// The same for a file held in memory (the fuzz target and tests); `name` stands in messages.
Recording read_recording(std::span<const std::uint8_t> file, const std::string& name,
                         Prepare prepare = Prepare::every_channel);
// The same with stretches of `stretch` frames of the file in place of stretch_frames: short ones
// put many joins into a small test file.
Recording read_recording(std::span<const std::uint8_t> file, const std::string& name,
                         std::uint64_t stretch, Prepare prepare = Prepare::every_channel);

}  // namespace ferrite
