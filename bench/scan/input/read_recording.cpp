// ferrite-read: reads and prepares a recording as ferrite-scan does, and says what it took.
//
// ferrite-read <recording>
//
// Prints the format, the channels, those the first look kept and their length, the time taken
// and the peak resident memory of the process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "scan/input/recording.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: ferrite-read <recording>\n", stderr);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    const ferrite::Recording r = ferrite::read_recording(argv[1], ferrite::Prepare::after_a_look);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::size_t kept = 0;
    for (std::size_t c = 0; c < r.channels.size(); ++c) kept += r.channels.holds(c);
    std::printf(
        "%s: %s, %zu channels, %zu kept, of %zu samples at 44100 Hz, %.3f s, peak %ld MiB\n",
        argv[1], r.audio ? r.format.c_str() : "raw", r.channels.size(), kept,
        static_cast<std::size_t>(r.channels.length()), took.count(), usage.ru_maxrss / 1024);
    if (!r.warning.empty()) std::printf("%s\n", r.warning.c_str());
  } catch (const ferrite::RecordingError& e) {
    std::fprintf(stderr, "ferrite-read: %s\n", e.what());
    return 1;
  }
  return 0;
}
