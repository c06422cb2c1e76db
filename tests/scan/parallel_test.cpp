// The work on the cores: every job once, the failure that shows the same whatever the timing,
// the watch on the calling thread, and the calling thread alone where no other can be had.
#include "scan/parallel.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ferrite::test {
namespace {

// The address space the process takes now, in bytes.
rlim_t address_space() {
  std::ifstream status{"/proc/self/status"};
  for (std::string key; status >> key;) {
    if (key == "VmSize:") {
      rlim_t kib = 0;
      status >> kib;
      return kib << 10;
    }
  }
  return 0;
}

// First in the file: glibc keeps the stacks of threads that have ended for new ones, which a
// limit on the address space does not stop.
TEST(Parallel, RunsOnTheCallingThreadWhereNoThreadCanBeHad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the jobs, none for the stack of a thread (8 MiB).
    const rlim_t limit = address_space() + (rlim_t{2} << 20);
    const rlimit memory{limit, limit};
    if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(10);
    try {
      std::thread t{[] {}};
      t.join();
      _exit(11);
    } catch (const std::system_error&) {
    }
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0}, ran{0}, watches{0};
    const Parallel::Job job = [&](std::size_t w, std::size_t) {
      ++ran;
      if (w != 0 || std::this_thread::get_id() != caller) ++elsewhere;
    };
    in_parallel(10, 4, job);
    in_parallel(10, 4, job, [&] { ++watches; });
    {
      Parallel beside{10, 4, job};
      if (!beside.wait_for(std::chrono::milliseconds(0))) _exit(12);
      beside.wait();
    }
    _exit(ran == 30 && elsewhere == 0 && watches == 0 ? 0 : 13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "a thread was had all the same";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Which worker ran each job, and how often each ran.
struct Runs {
  explicit Runs(std::size_t count) : times(count), worker(count) {}
  void operator()(std::size_t w, std::size_t i) {
    ++times[i];
    worker[i] = w;
  }
  std::vector<std::atomic<int>> times;
  std::vector<std::atomic<std::size_t>> worker;
};

TEST(Parallel, RunsEveryJobOnceOnTheWorkersAskedFor) {
  for (const auto& [count, workers] :
       {std::pair<std::size_t, std::size_t>{0, 4}, {1, 4}, {5, 1}, {100, 8}, {3, 0}}) {
    SCOPED_TRACE(std::to_string(count) + " jobs, " + std::to_string(workers) + " workers");
    Runs beside(count), watched(count);
    in_parallel(count, workers, std::ref(beside));
    in_parallel(count, workers, std::ref(watched), [] {});
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(beside.times[i], 1);
      EXPECT_LT(beside.worker[i], std::max<std::size_t>(workers, 1));
      EXPECT_EQ(watched.times[i], 1);
      // The calling thread watches, and works only where no thread of its own can be had.
      if (workers > 0) {
        EXPECT_GE(watched.worker[i], 1u);
        EXPECT_LE(watched.worker[i], workers);
      }
    }
  }
}

// Job 3 fails only once job 40 has failed.
TEST(Parallel, PassesOnTheFailureOfTheLowestNumberedJobThatFails) {
  constexpr std::size_t count = 64;
  const auto run = [](const auto& go) {
    Runs runs(count);
    std::atomic<bool> later_failed{false};
    try {
      go([&](std::size_t w, std::size_t i) {
        runs(w, i);
        if (i == 3) {
          for (int wait = 0; !later_failed && wait < 30000; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          throw std::runtime_error("3");
        }
        if (i == 40) {
          later_failed = true;
          throw std::runtime_error("40");
        }
      });
      ADD_FAILURE() << "no failure passed on";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "3");
    }
    EXPECT_TRUE(later_failed);
    // Every job before it ran, for jobs are taken in order.
    for (std::size_t i = 0; i <= 3; ++i) EXPECT_EQ(runs.times[i], 1);
  };
  run([](const Parallel::Job& job) { in_parallel(count, 8, job); });
  run([](const Parallel::Job& job) { in_parallel(count, 8, job, [] {}); });
}

TEST(Parallel, WatchesOnTheCallingThreadWhileTheJobsRun) {
  std::mutex mutex;
  std::condition_variable watched;
  int watches = 0;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  // The job holds on until the calling thread has watched it twice.
  in_parallel(
      1, 1,
      [&](std::size_t, std::size_t) {
        std::unique_lock lock{mutex};
        watched.wait_for(lock, std::chrono::seconds(30), [&] { return watches >= 2; });
      },
      [&] {
        const std::lock_guard lock{mutex};
        elsewhere |= std::this_thread::get_id() != caller;
        ++watches;
        watched.notify_all();
      });
  EXPECT_GE(watches, 2);
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace ferrite::test
