// ferrite-synth-audio: writes a synthesized recording as a sound card gives it, a stereo 48 kHz
// 16-bit WAV with noise on the left channel and the tape inverted on the right, and the tape
// image it must decode to.
//
// ferrite-synth-audio <wav file> <tape image> [--records 1280,256,...] [--speed X]
//                     [--jitter SAMPLES] [--noise N] [--seed S]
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
      "Usage: ferrite-synth-audio <wav file> <tape image> [--records N,N,...] [--speed X]"
      " [--jitter SAMPLES] [--noise N] [--seed S]\n",
      stderr);
  return 1;
}

constexpr double rate = 48000;

}  // namespace

int main(int argc, char** argv) {
  using namespace ferrite::test;
  if (argc < 3) return usage();
  Tape tape;
  std::string sizes = "1280";
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 == argc) return usage();
    const char* option = argv[i];
    const char* value = argv[i + 1];
    if (!std::strcmp(option, "--records")) {
      sizes = value;
    } else if (!std::strcmp(option, "--speed")) {
      tape.speed = std::atof(value);
    } else if (!std::strcmp(option, "--jitter")) {
      tape.jitter = std::atof(value);
    } else if (!std::strcmp(option, "--noise")) {
      tape.noise = std::atoi(value);
    } else if (!std::strcmp(option, "--seed")) {
      tape.seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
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
  Wave right = synthesize_wave(records, tape, rate);
  scale(right, -1);
  Wave left{rate, std::vector<float>(right.samples.size())};
  std::mt19937 random{tape.seed};
  std::uniform_real_distribution<float> noise{-0.25f, 0.25f};
  for (float& s : left.samples) s = noise(random);
  write_audio_file(argv[1], {left, right}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_file(argv[2], joined(records));
  return 0;
}
