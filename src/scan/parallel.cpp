/*
 * Hands out job numbers from one counter under a mutex, so that no index runs twice. Each worker
 * runs the loop in work(): the started threads at once, the caller inside wait(). `working` counts
 * the started threads not yet finished.
 */
#include "scan/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace ferrite {

namespace {

constexpr std::chrono::milliseconds watch_period{100};

}  // namespace

Parallel::Parallel(std::size_t count, std::size_t threads, Job job)
    : count(count), job(std::move(job)) {
  const std::size_t wanted = std::min(threads, count);
  this->threads.reserve(wanted);
  for (std::size_t w = 1; w <= wanted; ++w) {
    {
      const std::lock_guard lock{mutex};
      // Counted before the thread starts, as a quick one could otherwise subtract itself first.
      ++working;
    }
    try {
      this->threads.emplace_back([this, w] {
        work(w);
        const std::lock_guard lock{mutex};
        if (--working == 0) done.notify_all();
      });
    } catch (const std::system_error&) {
      const std::lock_guard lock{mutex};
      --working;
      break;
    }
  }
}

Parallel::~Parallel() {
  {
    const std::lock_guard lock{mutex};
    stop = true;
  }
  for (std::thread& t : threads) t.join();
}

bool Parallel::wait_for(std::chrono::milliseconds time) {
  std::unique_lock lock{mutex};
  return done.wait_for(lock, time, [this] { return working == 0; });
}

void Parallel::wait() {
  work(0);
  for (std::thread& t : threads) t.join();
  threads.clear();
  // Read without the lock, as every other thread has been joined.
  if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void Parallel::work(std::size_t worker) {
  std::unique_lock lock{mutex};
  while (!stop && next < count) {
    const std::size_t i = next++;
    // Jobs run without the lock, or they would run one at a time; both ways out take it again
    // before the loop test.
    lock.unlock();
    try {
      job(worker, i);
      lock.lock();
    } catch (...) {
      lock.lock();
      // If job 7 fails and then job 5, already under way, fails too, 5 replaces 7.
      if (!failure || i < failed_at) {
        failure = std::current_exception();
        failed_at = i;
      }
      stop = true;
    }
  }
}

// With 8 workers and 3 jobs, two threads start and the caller is the third. Raising the number to
// 1 first keeps the subtraction from wrapping.
void in_parallel(std::size_t count, std::size_t workers, const Parallel::Job& job) {
  // The calling thread is one of the workers.
  Parallel run{count, std::max<std::size_t>(std::min(workers, count), 1) - 1, job};
  run.wait();
}

void in_parallel(std::size_t count, std::size_t threads, const Parallel::Job& job,
                 const std::function<void()>& watch) {
  Parallel run{count, threads, job};
  while (!run.wait_for(watch_period)) watch();
  run.wait();
}

std::size_t available_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
  }
  // hardware_concurrency may return 0 when it can't tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t workers_for(std::size_t cores) {
  return cores != 0 ? cores : available_cores();
}

}  // namespace ferrite
