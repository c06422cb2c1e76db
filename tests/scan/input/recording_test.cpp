// The recording reader: audio files as people have them, each prepared channel decoding to the
// exact bytes through the converter's own stages; raw files untouched; what it refuses.
#include "scan/input/recording.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "audio_file.hpp"
#include "process.hpp"
#include "reference.hpp"
#include "synth.hpp"

namespace ferrite::test {
namespace {

// The last record ends in a byte with bit 7 set, whose last data cell runs into the gap.
const std::vector<Bytes> records = {
    random_bytes(100, 1), {0x12, 0x34, 0xFF}, random_bytes(300, 2), {0x00, 0x80}};
// The tape is clean: the ways it is spoiled are the deck's and the card's.
const Tape tape{};

constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The middle of the range, between the levels of the cells however a coupling capacitor lets
// them droop towards it.
constexpr int middle_border = 128;

// Equality with the joined records checks length as well as content, so a byte invented in the
// leader or a gap fails just as a lost one does.
void expect_decodes(const Bytes& channel) {
  EXPECT_EQ(convert(channel, middle_border).image, joined(records));
}

// Turning over maps 0 to 255 and 128 to 127, so two turns give the first samples back. The
// parameter is a copy, and the caller's channel stays as it was.
Bytes inverted(Bytes channel) {
  for (std::uint8_t& s : channel) s = static_cast<std::uint8_t>(255 - s);
  return channel;
}

// The channel's two levels reach the ends of the 8-bit range.
void expect_fills_range(Bytes channel) {
  // An empty channel would make the indexing below read outside the vector. The assertion leaves
  // only this helper, and the calling test goes on.
  ASSERT_FALSE(channel.empty());
  std::sort(channel.begin(), channel.end());
  // The first and last hundredths are passed over so that a few stray samples can't meet the
  // limits for the whole channel: of 1000 sorted samples, those at 10 and 990 are tested. The
  // limits mirror each other, 255 - 16 = 239, so neither polarity is favoured.
  EXPECT_LE(channel[channel.size() / 100], 16);
  EXPECT_GE(channel[channel.size() * 99 / 100], 239);
}

// Rounds to the nearest sample: 100 frames at 48000 Hz make 91.875, so 92 prepared samples, while
// 22050 Hz doubles the count.
std::uint64_t prepared_length(std::uint64_t frames, double rate) {
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * 44100 / rate));
}

TEST(ReadRecording, PreparesEveryFormatToDecodeExactly) {
  const struct {
    std::string name;
    int format;
    double rate;
    std::string description;
    Tape tape = ferrite::test::tape;
    std::function<void(Wave&)> path = [](Wave&) {};
  } table[] = {
      {"WAV 16-bit 44.1 kHz", wav16, 44100, "WAV, 16-bit PCM, 44100 Hz, 1 channel"},
      {"WAV 16-bit 48 kHz", wav16, 48000, "WAV, 16-bit PCM, 48000 Hz, 1 channel"},
      {"WAV 24-bit 96 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000,
       "WAV, 24-bit PCM, 96000 Hz, 1 channel"},
      {"WAV float 48 kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
       "WAV, 32-bit float, 48000 Hz, 1 channel"},
      {"WAV extensible 48 kHz", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000,
       "WAV (extensible), 16-bit PCM, 48000 Hz, 1 channel"},
      {"WAV unsigned 8-bit 22.05 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050,
       "WAV, unsigned 8-bit PCM, 22050 Hz, 1 channel"},
      {"FLAC 16-bit 48 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000,
       "FLAC, 16-bit PCM, 48000 Hz, 1 channel"},
      {"FLAC 24-bit 96 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000,
       "FLAC, 24-bit PCM, 96000 Hz, 1 channel"},
      {"AIFF 16-bit 44.1 kHz", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100,
       "AIFF, 16-bit PCM, 44100 Hz, 1 channel"},
      {"quiet", wav16, 48000, "WAV, 16-bit PCM, 48000 Hz, 1 channel", tape,
       [](Wave& w) { scale(w, 0.01); }},
      {"20 Hz coupling", wav16, 48000, "WAV, 16-bit PCM, 48000 Hz, 1 channel", tape,
       [](Wave& w) { high_pass(w, 20); }},
      // A click inside a record splits a cell, raw or not; in the leader it can only shrink
      // the scale.
      {"quiet, with clicks", wav16, 48000, "WAV, 16-bit PCM, 48000 Hz, 1 channel",
       Tape{.lead_cells = cells_per_second},
       [](Wave& w) {
         scale(w, 0.1);
         Wave lead{w.rate, {w.samples.begin(), w.samples.begin() + 40000}};
         clicks(lead, 20, 1.0, 7);
         std::copy(lead.samples.begin(), lead.samples.end(), w.samples.begin());
       }},
      {"worn deck", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000,
       "FLAC, 16-bit PCM, 48000 Hz, 1 channel", Tape{.speed = 1.03, .speed_end = 0.97, .jitter = 1},
       [](Wave& w) {
         low_pass(w, 6000);
         high_pass(w, 20);
       }},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    Wave wave = synthesize_wave(records, t.tape, t.rate);
    t.path(wave);
    const Recording r = read_recording(audio_file({wave}, t.format), "tape");
    EXPECT_TRUE(r.audio);
    EXPECT_EQ(r.format, t.description);
    EXPECT_EQ(r.rate, t.rate);
    EXPECT_EQ(r.frames, wave.samples.size());
    EXPECT_EQ(r.warning, "");
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels.load(0).size(), prepared_length(r.frames, t.rate));
    expect_decodes(r.channels.load(0));
    expect_fills_range(r.channels.load(0));
  }
}

// libsndfile cannot seek at all in G.721 ADPCM (mono alone), not even to the start of a file
// just opened: such a file is read straight through from its start, and gives every frame it
// holds (whole blocks of the encoding), not none.
TEST(ReadRecording, ReadsAnEncodingLibsndfileCannotSeekIn) {
  const Wave wave = synthesize_wave(records, tape, 48000);
  const Recording r = read_recording(audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_G721_32), "tape",
                                     Prepare::after_a_look);
  EXPECT_GE(r.frames, wave.samples.size());
  ASSERT_EQ(r.channels.size(), 1u);
  EXPECT_EQ(r.channels.load(0).size(), prepared_length(r.frames, 48000));
}

TEST(ReadRecording, PreparesEachChannelOnItsOwnAndKeepsItsPolarity) {
  Wave tape_wave = synthesize_wave(records, tape, 48000);
  Wave noise{48000, {}}, silence{48000, {}}, constant{48000, {}};
  for (const std::uint8_t b : random_bytes(tape_wave.samples.size(), 3)) {
    noise.samples.push_back(static_cast<float>(b - 128) / 400);
  }
  silence.samples.assign(tape_wave.samples.size(), 0.0f);
  constant.samples.assign(tape_wave.samples.size(), 0.25f);
  scale(tape_wave, -0.5);

  const Recording r = read_recording(audio_file({noise, tape_wave, silence, constant}, wav16), "");
  EXPECT_EQ(r.format, "WAV, 16-bit PCM, 48000 Hz, 4 channels");
  ASSERT_EQ(r.channels.size(), 4u);
  for (const Bytes& channel : r.channels.all()) {
    EXPECT_EQ(channel.size(), prepared_length(tape_wave.samples.size(), 48000));
  }
  expect_fills_range(r.channels.load(0));
  expect_decodes(inverted(r.channels.load(1)));
  expect_fills_range(r.channels.load(1));
  for (const std::size_t c : {2u, 3u}) {
    const Bytes channel = r.channels.load(c);
    EXPECT_TRUE(
        std::all_of(channel.begin(), channel.end(), [](std::uint8_t s) { return s == 128; }))
        << "channel " << c;
  }
}

// Bytes of the records whose last cell lies in the first `seconds` of the tape.
std::size_t bytes_within(double seconds) {
  // Position is counted in cells from the start of the tape, ten to a byte. If the time ends 25
  // cells after the leader, the bytes ending at 10 and 20 count and the one ending at 30 does not.
  // This holds only for a tape at exact speed without idle cells, as `tape` is.
  const double cells = seconds * cells_per_second;
  double at = tape.lead_cells;
  std::size_t bytes = 0;
  for (const Bytes& record : records) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if ((at += 10) <= cells) ++bytes;
    }
    at += tape.gap_cells;
  }
  return bytes;
}

TEST(ReadRecording, KeepsEveryCellEdgeWithinATenthOfASample) {
  for (const double rate : {48000.0, 96000.0, 22050.0}) {
    SCOPED_TRACE(rate);
    const Wave wave = synthesize_wave({random_bytes(500, 5)}, tape, rate);
    const Bytes p =
        read_recording(audio_file({wave}, SF_FORMAT_WAV | SF_FORMAT_FLOAT), "").channels.load(0);
    std::size_t edges = 0;
    for (std::size_t j = 1; j < wave.samples.size(); ++j) {
      // An edge between two cells: between samples j - 1 and j of the file, so at j - 1/2.
      if (wave.samples[j - 1] * wave.samples[j] >= 0) continue;
      const double at = (static_cast<double>(j) - 0.5) * samples_per_second / rate;
      // Where the prepared samples pass the middle of the range, near there.
      double crossing = -1;
      for (auto i = static_cast<std::size_t>(at) - 1; i <= static_cast<std::size_t>(at) + 1; ++i) {
        const double a = p[i] - 127.5, b = p[i + 1] - 127.5;
        if ((a < 0) != (b < 0)) crossing = static_cast<double>(i) + a / (a - b);
      }
      EXPECT_NEAR(crossing, at, 0.1) << "edge " << edges;
      ++edges;
    }
    EXPECT_GT(edges, 1000u);
  }
}

TEST(ReadRecording, ReadsWhatATruncatedFileHoldsAndSaysSo) {
  const Wave wave = synthesize_wave(records, tape, 48000);
  for (const int format :
       {wav16, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
    SCOPED_TRACE(format);
    const Bytes whole = audio_file({wave}, format);
    const Recording r = read_recording(cut_short(whole, whole.size() * 6 / 10), "cut.wav");
    EXPECT_TRUE(r.audio);
    EXPECT_EQ(r.warning, "cut.wav is shorter than its header says; reading the " +
                             std::to_string(r.frames) + " samples per channel it holds");
    EXPECT_LT(r.frames, wave.samples.size() * 7 / 10);
    EXPECT_GT(r.frames, wave.samples.size() * 4 / 10);
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels.load(0).size(), prepared_length(r.frames, 48000));
    const Bytes image = convert(r.channels.load(0), 128).image;
    const Bytes all = joined(records);
    ASSERT_LE(image.size(), all.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), all.begin()));
    EXPECT_GE(image.size(), bytes_within(static_cast<double>(r.frames) / 48000));
  }
}

TEST(ReadRecording, HoldsNoMoreThanTheFileHoldsWhateverItsHeaderClaims) {
  const Wave wave = synthesize_wave(records, tape, 48000);
  Bytes flac = audio_file({wave}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  // The 36-bit count of samples in the FLAC header ends at byte 25: 2^36 - 1 of them, some
  // 60 GB at 44100 Hz.
  flac[21] |= 0x0F;
  std::fill_n(flac.begin() + 22, 4, 0xFF);
  const Recording r = read_recording(flac, "claims.flac");
  EXPECT_EQ(r.frames, wave.samples.size());
  EXPECT_NE(r.warning, "");
  expect_decodes(r.channels.load(0));
}

TEST(ReadRecording, TakesTheLengthsOfAWavWrittenToAPipeForUnknown) {
  const Wave wave = synthesize_wave(records, tape, 48000);
  Bytes wav = audio_file({wave}, wav16);
  // A canonical header: the RIFF length at byte 4, the data length at byte 40.
  for (const long at : {4, 40}) std::fill_n(wav.begin() + at, 4, 0xFF);
  const Recording r = read_recording(wav, "streamed.wav");
  EXPECT_EQ(r.warning, "");
  EXPECT_EQ(r.frames, wave.samples.size());
  expect_decodes(r.channels.load(0));
}

// Differences between two preparations of one recording: rounding at another place in the
// resampler's blocks may move a sample by one step, and rarely.
void expect_alike(const Bytes& a, const Bytes& b) {
  ASSERT_EQ(a.size(), b.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The bytes are promoted to int before the subtraction, so a difference of -1 is not wrapped
    // to 255.
    ASSERT_LE(std::abs(a[i] - b[i]), 1) << "at " << i;
    differ += a[i] != b[i];
  }
  // One sample in a thousand may differ: 44 in a second at 44100 Hz, and none in a channel shorter
  // than 1000 samples.
  EXPECT_LE(differ, a.size() / 1000);
}

TEST(ReadRecording, JoinsItsStretchesWhereASinglePassPutsThem) {
  for (const double rate : {44100.0, 48000.0, 96000.0, 22050.0, 8000.0}) {
    SCOPED_TRACE(rate);
    const Wave wave = synthesize_wave(records, tape, rate);
    const Bytes wav = audio_file({wave, wave}, wav16);
    const Recording whole = read_recording(wav, "", std::numeric_limits<std::uint64_t>::max() / 2);
    const Recording stretched = read_recording(wav, "", 3000);
    // A FLAC file is sought by its decoder.
    const Recording flac =
        read_recording(audio_file({wave, wave}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "", 3000);
    if (rate == 44100) {
      EXPECT_EQ(stretched.channels.all(), whole.channels.all());
    }
    for (const Recording* r : {&stretched, &flac}) {
      ASSERT_EQ(r->channels.size(), 2u);
      EXPECT_EQ(r->channels.load(0), r->channels.load(1));
      expect_alike(r->channels.load(0), whole.channels.load(0));
      expect_decodes(r->channels.load(0));
    }
  }
}

TEST(ReadRecording, GivesARawFileBackUntouched) {
  const struct {
    std::string name;
    Bytes bytes;
  } table[] = {
      {"empty", {}},
      {"a raw recording", synthesize(records, {.noise = 20})},
      {"noise", random_bytes(5000, 4)},
      // A loud 1-cell first: what libsndfile takes for the sync of an MPEG frame.
      {"like an MPEG frame",
       [] {
         Bytes b = {0xFF, 0xFB, 0x90, 0x00};
         const Bytes rest = synthesize(records);
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
       }()},
  };
  const TempDir dir;
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    write_file(dir / "raw", t.bytes);
    for (const Recording& r : {read_recording(t.bytes, "raw"), read_recording(dir / "raw")}) {
      EXPECT_FALSE(r.audio);
      EXPECT_EQ(r.format, "");
      EXPECT_EQ(r.rate, 44100);
      EXPECT_EQ(r.frames, t.bytes.size());
      EXPECT_EQ(r.warning, "");
      EXPECT_EQ(r.channels.all(), std::vector<Bytes>{t.bytes});
    }
  }
}

// Writes `bytes` into a named pipe from another thread while `read` reads it.
Recording through_pipe(const std::string& path, const Bytes& bytes) {
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // The writer needs a thread of its own: opening a pipe for writing waits for a reader, and a
  // write waits whenever the pipe is full.
  std::thread writer{[&] {
    const int fd = open(path.c_str(), O_WRONLY);
    for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
      // A write may take only part of the bytes, so the loop goes on from where it stopped.
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing the last writing end is what gives the reader its end of file.
    close(fd);
  }};
  Recording r = read_recording(path);
  // Joined only after the reading, since the writer can't finish until the pipe has been drained.
  writer.join();
  return r;
}

TEST(ReadRecording, ReadsAFileOrAPipeAsItReadsTheBytes) {
  const Bytes wav = audio_file({synthesize_wave(records, tape, 48000)}, wav16);
  const Bytes flac =
      audio_file({synthesize_wave(records, tape, 96000)}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  const Bytes pcm = synthesize(records);
  const TempDir dir;
  int n = 0;
  for (const Bytes* bytes : {&wav, &flac, &pcm}) {
    const std::string file = dir / ("file" + std::to_string(n)),
                      pipe = dir / ("pipe" + std::to_string(n++));
    write_file(file, *bytes);
    const Recording expected = read_recording(*bytes, file);
    std::vector<Recording> both;
    both.push_back(read_recording(file));
    both.push_back(through_pipe(pipe, *bytes));
    for (const Recording& r : both) {
      EXPECT_EQ(r.audio, expected.audio);
      EXPECT_EQ(r.format, expected.format);
      EXPECT_EQ(r.frames, expected.frames);
      EXPECT_EQ(r.channels.all(), expected.channels.all());
    }
  }
}

TEST(ReadRecording, RefusesWhatItCannotRead) {
  const TempDir dir;
  // The limit of 4800 Hz is two samples to a cell at 2400 cells a second; 4000 Hz gives only 1.67.
  write_file(dir / "slow.wav", audio_file({synthesize_wave(records, tape, 4000)}, wav16));
  // A canonical WAV header gives its sample format at byte 20: this one no program knows.
  Bytes unknown_codec = audio_file({synthesize_wave(records, tape, 48000)}, wav16);
  // The field is little-endian, so these two bytes make the format 0x1234.
  unknown_codec[20] = 0x34;
  unknown_codec[21] = 0x12;
  write_file(dir / "codec.wav", unknown_codec);
  const struct {
    std::string path, message;
  } table[] = {
      {dir / "missing.wav", "can't open " + dir / "missing.wav" + ": No such file or directory"},
      {dir / "", "can't open " + dir / "" + ": it is a directory"},
      {dir / "slow.wav", "can't read " + dir / "slow.wav" +
                             ": 4000 Hz is too low a rate for a tape signal (at least 4800 Hz)"},
      {dir / "codec.wav", "can't read " + dir / "codec.wav" + ": " +
                              [&] {
                                // The reason is asked of libsndfile itself, so the test follows
                                // the wording of the installed library. The file must already be
                                // written when the table is built, and the message is fetched
                                // straight after the failed open that sets it.
                                SF_INFO info{};
                                EXPECT_EQ(sf_open((dir / "codec.wav").c_str(), SFM_READ, &info),
                                          nullptr);
                                const std::string why = sf_strerror(nullptr);
                                return why.substr(0, why.size() - 1);
                              }()},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.path);
    try {
      read_recording(t.path);
      ADD_FAILURE() << "read";
    } catch (const RecordingError& e) {
      EXPECT_EQ(e.what(), t.message);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by a macro, Clang through __has_feature. The second test is nested
// because a compiler without __has_feature could not parse its call in one condition.
#define FERRITE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERRITE_ASAN 1
#endif
#endif

TEST(ReadRecording, SaysWhenAFileIsTooLargeForTheMemory) {
#ifdef FERRITE_ASAN
  GTEST_SKIP() << "AddressSanitizer ends the program on a failed allocation";
#endif
  constexpr off_t size = off_t{4} << 30;
  constexpr rlim_t limit = rlim_t{2} << 30;
  // 4 GiB of unsigned 8-bit samples, as raw and as a WAV whose header promises most of them.
  Bytes wav = audio_file({Wave{44100, {0.0f}}}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  // The RIFF length counts from byte 8 and the data begins at byte 44, hence the 36 between them.
  // The RIFF part ends at 0xFFFFFF00 + 8, still within 4 GiB, so the header claims no more than
  // the file holds, and neither length is the all-ones value that stands for unknown.
  for (const auto& [at, value] : {std::pair{4, 0xFFFFFF00u}, {40, 0xFFFFFF00u - 36}}) {
    for (int i = 0; i < 4; ++i) wav[static_cast<std::size_t>(at + i)] = (value >> (8 * i)) & 0xFF;
  }
  const TempDir dir;
  write_file(dir / "tape.pcm", {});
  write_file(dir / "tape.wav", wav);
  for (const std::string name : {"tape.pcm", "tape.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    // Lengthens the small file to 4 GiB with a hole that reads as zeros, so nothing of that size
    // has to be written.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    // The memory limit is set in a child process, since a lowered hard limit would otherwise stay
    // on the rest of the tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit memory{limit, limit};
      setrlimit(RLIMIT_AS, &memory);
      try {
        read_recording(path);
        // _exit ends the child without the exit handlers and buffered output it shares with the
        // test program. The code tells the parent what happened: 0 for the expected refusal, 2 for
        // a file that was read, 3 for another message, 4 for another exception.
        _exit(2);
      } catch (const RecordingError& e) {
        _exit(e.what() == path + " is too large for the memory there is" ? 0 : 3);
      } catch (...) {
        _exit(4);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit code to compare, so this is settled first and the
    // signal reported.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace ferrite::test
