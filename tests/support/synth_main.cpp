// ferrite-synth: writes a synthesized recording and the tape image it must decode to.
//
// ferrite-synth <recording> <tape image> [--records 1280,256,...] [--speed X] [--jitter SAMPLES]
//               [--cell-jitter SHARE] [--wow SHARE,HZ] [--flutter SHARE,HZ] [--idle N]
//               [--amplitude A] [--offset O] [--noise N] [--seed S] [--signal-seed S] [--wav]
//
// The recording is raw unsigned 8-bit samples at 44100 Hz or, with --wav, what a sound card
// gives: a stereo 48 kHz 16-bit WAV with noise on the left channel and the tape inverted on the
// right. --seed draws the bytes of the records and, unless --signal-seed is given, the noise and
// the jitter: takes of one tape share --seed and differ in --signal-seed. --wow and --flutter
// swing the speed by a share of itself at a rate, --idle draws one to N idle 0-cells after each
// byte, and --offset moves both levels off the centre.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "audio_file.hpp"
#include "process.hpp"
#include "synth.hpp"

namespace {

int usage() {
  std::fputs(
      "Usage: ferrite-synth <recording> <tape image> [--records N,N,...] [--speed X]"
      " [--jitter SAMPLES] [--cell-jitter SHARE] [--wow SHARE,HZ] [--flutter SHARE,HZ]"
      " [--idle N] [--amplitude A] [--offset O] [--noise N] [--seed S] [--signal-seed S]"
      " [--wav]\n",
      stderr);
  return 1;
}

// A swing of the speed given as SHARE,HZ.
bool swing(const char* value, double& share, double& hertz) {
  char* end = nullptr;
  share = std::strtod(value, &end);
  if (end == value || *end != ',') return false;
  const char* rate = end + 1;
  hertz = std::strtod(rate, &end);
  return end != rate && *end == '\0';
}

// The sound card's recording of the tape.
void write_wav(const char* path, const std::vector<ferrite::test::Bytes>& records,
               const ferrite::test::Tape& tape) {
  using namespace ferrite::test;
  constexpr double rate = 48000;
  Wave right = synthesize_wave(records, tape, rate);
  scale(right, -1);
  Wave left{rate, std::vector<float>(right.samples.size())};
  std::mt19937 random{tape.seed};
  std::uniform_real_distribution<float> noise{-0.25f, 0.25f};
  for (float& s : left.samples) s = noise(random);
  write_audio_file(path, {left, right}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ferrite::test;
  if (argc < 3) return usage();
  Tape tape;
  std::string sizes = "1280";
  const char* signal_seed = nullptr;
  bool wav = false;
  for (int i = 3; i < argc; ++i) {
    const char* option = argv[i];
    if (!std::strcmp(option, "--wav")) {
      wav = true;
      continue;
    }
    if (i + 1 == argc) return usage();
    const char* value = argv[++i];
    if (!std::strcmp(option, "--records")) {
      sizes = value;
    } else if (!std::strcmp(option, "--speed")) {
      tape.speed = std::atof(value);
    } else if (!std::strcmp(option, "--jitter")) {
      tape.jitter = std::atof(value);
    } else if (!std::strcmp(option, "--cell-jitter")) {
      tape.cell_jitter = std::atof(value);
    } else if (!std::strcmp(option, "--wow")) {
      if (!swing(value, tape.wow, tape.wow_hertz)) return usage();
    } else if (!std::strcmp(option, "--flutter")) {
      if (!swing(value, tape.flutter, tape.flutter_hertz)) return usage();
    } else if (!std::strcmp(option, "--idle")) {
      tape.most_idle_cells = std::atoi(value);
    } else if (!std::strcmp(option, "--amplitude")) {
      tape.amplitude = std::atoi(value);
    } else if (!std::strcmp(option, "--offset")) {
      tape.offset = std::atoi(value);
    } else if (!std::strcmp(option, "--noise")) {
      tape.noise = std::atoi(value);
    } else if (!std::strcmp(option, "--seed")) {
      tape.seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (!std::strcmp(option, "--signal-seed")) {
      signal_seed = value;
    } else {
      return usage();
    }
  }
  std::vector<Bytes> records;
  for (const char* s = sizes.c_str(); *s;) {
    char* end = nullptr;
    const auto size = std::strtoul(s, &end, 10);
    if (end == s) return usage();
    records.push_back(random_bytes(size, tape.seed + static_cast<std::uint32_t>(records.size())));
    s = *end == ',' ? end + 1 : end;
  }
  if (signal_seed) tape.seed = static_cast<std::uint32_t>(std::strtoul(signal_seed, nullptr, 10));
  if (wav) {
    write_wav(argv[1], records, tape);
  } else {
    write_file(argv[1], synthesize(records, tape));
  }
  write_file(argv[2], joined(records));
  return 0;
}
