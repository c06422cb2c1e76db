// ferrite-scan-stages: where the time of one scan goes: reading the recording, restoring each
// channel, sweeping the samples as they are and restored, and the decodes at the end.
//
// ferrite-scan-stages <recording>
//
// Prints the elapsed and processor seconds of each stage, the stages run as ferrite-scan runs
// them, one after another.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "scan/input/recording.hpp"
#include "scan/restore/restore.hpp"
#include "scan/sweep/sweep.hpp"

namespace {

struct Clock {
  double wall() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double cpu() const {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

// Runs `stage` and prints what it took.
template <class Stage>
void timed(const char* name, Stage&& stage) {
  const Clock clock;
  const double wall = clock.wall(), cpu = clock.cpu();
  stage();
  std::printf("%-22s %7.3f s elapsed %8.3f s of processor time\n", name, clock.wall() - wall,
              clock.cpu() - cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: ferrite-scan-stages <recording>\n", stderr);
    return 1;
  }
  try {
    std::vector<std::vector<std::uint8_t>> channels;
    timed("read and prepare", [&] { channels = ferrite::read_recording(argv[1]).channels.all(); });
    std::vector<ferrite::Restored> restored;
    timed("restore", [&] {
      for (const auto& channel : channels) restored.push_back(ferrite::restore(channel));
    });
    const auto nothing = [](std::size_t, std::size_t) {};
    timed("sweep as they are", [&] {
      for (const auto& channel : channels) ferrite::sweep(channel, nothing);
    });
    timed("sweep restored", [&] {
      for (const auto& r : restored) ferrite::sweep(r.samples, nothing);
    });
  } catch (const ferrite::RecordingError& e) {
    std::fprintf(stderr, "ferrite-scan-stages: %s\n", e.what());
    return 1;
  }
  return 0;
}
