/*
 * Decodes a recording at many borders and both polarities, keeping only counts of bytes, gaps and
 * records. Each decode runs measure into a pipeline that feeds a Counters, whose counts() is read
 * once the samples are through. The sweep shares its passes out among threads through an atomic
 * index, while the progress count and the first failure are guarded by a mutex. Borders that need
 * no decode are filled in at the end from their neighbours.
 */
#include "sweep.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrite {

namespace {

// Takes the decoded bytes in place of the tape image writer: the sweep only counts them.
struct ByteCounter {
  void putbyte(int byte) {
    if (byte >= 0) ++totalcount;
  }
  std::uint64_t totalcount = 0;
};

// An accepted length of 0 adds to gaps alone, neither to accepted nor to rejected.
struct GapCounter {
  void operator()(const Gap& gap) {
    ++score.gaps;
    if (!accepted(gap.length)) {
      ++score.rejected;
    } else if (gap.length != 0) {
      ++score.accepted;
    }
  }
  Score score;
};

// Gets the running byte total at each silence and takes the difference from the last one as a
// record's length. Totals 256, 256, 276 make two records, of 256 and 20 bytes; the repeated total
// adds nothing.
struct RecordCounter {
  void run(const DecodedRun&) {}
  void silence(std::uint64_t total) {
    if (total == last) return;
    ++(accepted(total - last) ? tally.accepted : tally.rejected);
    last = total;
  }
  Tally tally;
  std::uint64_t last = 0;
};

// Call counts() after the last sample, because it closes the record in progress.
struct Counters {
  Counts counts() {
    // The bytes after the last silence are a record too, though nothing follows them.
    records.silence(writer.totalcount);
    Score report = gaps.score;
    report.bytes = writer.totalcount;
    return Counts{report, records.tally};
  }
  ByteCounter writer;
  GapCounter gaps;
  RecordCounter records;
};

// One pass over the samples with border b counts b as recorded and 256 - b inverted.
template <class Recorded, class Inverted>
struct BothPolarities {
  void putint(std::uint64_t length, int level) {
    recorded.putint(length, level);
    inverted.putint(length, level);
  }
  Recorded recorded;
  Flipped<Inverted> inverted;
};

}  // namespace

Counts count(std::span<const std::uint8_t> samples, int border, Polarity polarity) {
  Counters counters;
  auto timing = record_pipeline(counters.writer, counters.gaps, counters.records);
  Flipped<decltype(timing)&> flipped{timing};
  if (polarity == inverted) {
    measure(samples, recorded_border(border, polarity), flipped);
  } else {
    measure(samples, border, timing);
  }
  return counters.counts();
}

Sweep sweep(std::span<const std::uint8_t> samples, const Progress& progress) {
  Sweep result;
  for (const std::uint8_t s : samples) ++result.histogram[s];

  // Borders b - 1 and b tell apart only the samples of value b - 1: where there are none, b
  // decodes as b - 1 does and needs no decode of its own.
  const auto count_of = [&](int polarity, int value) {
    // An inverted sample of a given value was recorded as 255 minus it, so one histogram serves
    // both polarities.
    return result.histogram[static_cast<std::size_t>(polarity ? 255 - value : value)];
  };
  const auto needed = [&](int polarity, int b) {
    return b == first_border || count_of(polarity, b - 1) != 0;
  };
  std::vector<int> jobs;
  for (int b = first_border; b <= last_border; ++b) {
    // One pass serves two borders, so either need is enough. Pass 100 is wanted for samples of 99
    // as recorded, or for samples of 100, which are 155 when inverted and so matter to inverted
    // border 156.
    if (needed(as_recorded, b) || needed(inverted, 256 - b)) jobs.push_back(b);
  }

  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished;
  const auto work = [&] {
    // Each index is handed out once, and each pass writes its own two slots of counts, so those
    // writes need no lock.
    for (std::size_t i; (i = next++) < jobs.size();) {
      const int b = jobs[i];
      try {
        Counters recorded, flipped;
        auto recorded_timing = record_pipeline(recorded.writer, recorded.gaps, recorded.records);
        auto flipped_timing = record_pipeline(flipped.writer, flipped.gaps, flipped.records);
        BothPolarities<decltype(recorded_timing)&, decltype(flipped_timing)&> both{
            recorded_timing, {flipped_timing}};
        measure(samples, b, both);
        result.counts[as_recorded][static_cast<std::size_t>(b)] = recorded.counts();
        result.counts[inverted][static_cast<std::size_t>(256 - b)] = flipped.counts();
      } catch (...) {
        const std::lock_guard lock{mutex};
        // Only the first failure is kept. The pass still counts as done below, or the wait would
        // never end.
        if (!failure) failure = std::current_exception();
      }
      const std::lock_guard lock{mutex};
      if (++done == jobs.size()) finished.notify_one();
    }
  };
  // hardware_concurrency may return 0. The first border is always needed, so jobs is not empty and
  // the clamp's bounds stay in order.
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, jobs.size());
  {
    std::vector<std::jthread> threads;
    try {
      for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // With no thread at all the caller does the work itself; if some did start, they finish
      // every job between them.
      if (threads.empty()) work();
    }
    std::unique_lock lock{mutex};
    while (!finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return done == jobs.size(); })) {
      const std::size_t so_far = done;
      // Progress runs unlocked so that workers can go on reporting finished passes meanwhile.
      lock.unlock();
      progress(so_far, jobs.size());
      lock.lock();
    }
  }
  // The threads have been joined by here, so neither failure nor the counts can still change.
  if (failure) std::rethrow_exception(failure);
  progress(jobs.size(), jobs.size());

  for (int polarity : {as_recorded, inverted}) {
    auto& counts = result.counts[static_cast<std::size_t>(polarity)];
    // Upwards, so that a stretch of skipped borders passes on the counts of the last one decoded
    // before it.
    for (int b = first_border + 1; b <= last_border; ++b) {
      if (!needed(polarity, b))
        counts[static_cast<std::size_t>(b)] = counts[static_cast<std::size_t>(b - 1)];
    }
  }
  return result;
}

}  // namespace ferrite
