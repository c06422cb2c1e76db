// What only libsndfile's log tells: it opens a file cut short with its frames counted from what
// is there and no error, and says so in its log alone. The one reading of those words is held
// here to every container that says it, so that a libsndfile that words it otherwise fails
// here, with its log shown, before a recording cut short passes as whole.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>

#include "audio_file.hpp"
#include "scan/input/audio_file.hpp"
#include "scan/input/source.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

using input::AudioFile;
using input::claims_more_than_it_holds;
using input::Source;

std::string log_of(SNDFILE* file) {
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log - 1);
  return log;
}

TEST(AudioFile, ReadsInLibsndfilesLogWhereAFileIsCutShort) {
  const Wave wave{48000, std::vector<float>(48000, 0.5f)};
  const auto streamed = [&] {
    Bytes wav = audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A canonical header: the RIFF length at byte 4, the data length at byte 40, as a recorder
    // writing to a pipe leaves them.
    for (const long at : {4, 40}) std::fill_n(wav.begin() + at, 4, 0xFF);
    return wav;
  };
  const struct {
    const char* name;
    Bytes file;
    bool cut;
  } table[] = {
      {"WAV", audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_PCM_16), false},
      {"AIFF", audio_file({wave}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16), false},
      {"WAV written to a pipe", streamed(), false},
      {"WAV cut short", cut_short(audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_PCM_16), 50000),
       true},
      {"WAV of floats cut short",
       cut_short(audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_FLOAT), 50000), true},
      {"extensible WAV cut short",
       cut_short(audio_file({wave}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16), 50000), true},
      {"AIFF cut short", cut_short(audio_file({wave}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16), 50000),
       true},
      {"W64 cut short", cut_short(audio_file({wave}, SF_FORMAT_W64 | SF_FORMAT_PCM_16), 50000),
       true},
      {"RF64 cut short", cut_short(audio_file({wave}, SF_FORMAT_RF64 | SF_FORMAT_PCM_16), 50000),
       true},
      {"AU cut short", cut_short(audio_file({wave}, SF_FORMAT_AU | SF_FORMAT_PCM_16), 50000), true},
  };
  for (const auto& t : table) {
    const Source source{t.file};
    const AudioFile file{source};
    ASSERT_TRUE(file) << t.name << ": " << sf_strerror(nullptr);
    EXPECT_EQ(claims_more_than_it_holds(file.handle()), t.cut)
        << "\n*** " << sf_version_string() << " says otherwise than claims_more_than_it_holds "
        << "reads, for a " << t.name << (t.cut ? ": a file cut short would pass as whole" : "")
        << ". Its log:\n"
        << log_of(file.handle());
  }
}

}  // namespace
}  // namespace ferrite::test
