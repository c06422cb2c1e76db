// An audio file through libsndfile: read through its virtual I/O from a Source, so that any
// number of readers take one file at once, and what kind of file it is.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/input/source.hpp"

namespace ferrite::input {

// One reader's place in a Source, kept by libsndfile's virtual I/O.
struct Cursor {
  const Source* source;
  sf_count_t at = 0;
};

// libsndfile's reader on a Source, opened with the format left to libsndfile to recognise; empty
// when it does not open.
class AudioFile {
 public:
  explicit AudioFile(const Source& source);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  explicit operator bool() const { return file != nullptr; }
  const SF_INFO& info() const { return header; }
  SNDFILE* handle() const { return file; }

  // Whether reading now stands at frame `to`.
  bool seek(std::uint64_t to);

  // Up to `frames` frames, interleaved; fewer only at the end of what the file holds. Samples
  // that are not numbers, which only a float file can hold, become silence, and those beyond
  // any that a recording holds are cut to `float_limit`, so that no sum over them overflows.
  std::size_t read(float* to, std::size_t frames, bool floats);

  // Reading stopped on an error in the data, such as a FLAC stream that loses its sync.
  bool failed() const { return sf_error(file) != SF_ERR_NO_ERROR; }

 private:
  void open();

  Cursor place;
  SF_INFO header{};
  SNDFILE* file = nullptr;
  // The frame reading stands at.
  std::uint64_t frame = 0;
};

// "WAV, 16-bit PCM, 48000 Hz, 2 channels".
std::string describe(const AudioFile& file);

bool float_samples(int format);

// How libsndfile knows the frames of a file before it reads them.
enum class Count {
  // Not at all, or not exactly (an MP3's, from its bit rate): the file is read straight through.
  none,
  // From its header (FLAC): right unless the file is damaged or cut short.
  claimed,
  // From the length of the data that is there (uncompressed samples).
  counted,
};

// Where the count is known, libsndfile finds any frame exactly too: by arithmetic in
// uncompressed samples, through FLAC's decoder in a FLAC file. Stretches of such a file can be
// read apart; one that comes up short, as in a FLAC file cut short, has the file read straight
// through instead.
Count count_of(const SF_INFO& info);

// libsndfile trims a chunk that runs past the end of the file to what is there and says so only
// in its log, as "data : 192000 (should be 99956)" or as a line that calls the file truncated.
// 0xFFFFFFFF and 0x7FFFFFFF are what a recorder writing to a pipe puts for a length it cannot
// know: those promise nothing. The only reading of the log: libsndfile's interface has no other
// way to tell, and tests/scan/input/audio_file_test.cpp fails where a libsndfile words it so no
// more.
bool claims_more_than_it_holds(SNDFILE* file);

}  // namespace ferrite::input
