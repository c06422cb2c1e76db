// ferrite-synth: writes a synthesized recording and the tape image it must decode to.
//
// ferrite-synth <pcm file> <tape image> [--records 1280,256,...] [--speed X] [--jitter SAMPLES]
//               [--amplitude A] [--noise N] [--seed S] [--signal-seed S]
//
// --seed draws the bytes of the records and, unless --signal-seed is given, the noise and the
// jitter: takes of one tape share --seed and differ in --signal-seed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process.hpp"
#include "synth.hpp"

namespace {

int usage() {
  std::fputs(
      "Usage: ferrite-synth <pcm file> <tape image> [--records N,N,...] [--speed X]"
      " [--jitter SAMPLES] [--amplitude A] [--noise N] [--seed S] [--signal-seed S]\n",
      stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ferrite::test;
  if (argc < 3) return usage();
  Tape tape;
  std::string sizes = "1280";
  const char* signal_seed = nullptr;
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
    } else if (!std::strcmp(option, "--amplitude")) {
      tape.amplitude = std::atoi(value);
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
  Bytes image;
  for (const char* s = sizes.c_str(); *s;) {
    char* end = nullptr;
    const auto size = std::strtoul(s, &end, 10);
    if (end == s) return usage();
    records.push_back(random_bytes(size, tape.seed + static_cast<std::uint32_t>(records.size())));
    image.insert(image.end(), records.back().begin(), records.back().end());
    s = *end == ',' ? end + 1 : end;
  }
  if (signal_seed) tape.seed = static_cast<std::uint32_t>(std::strtoul(signal_seed, nullptr, 10));
  write_file(argv[1], synthesize(records, tape));
  write_file(argv[2], image);
  return 0;
}
