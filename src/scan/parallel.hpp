// Work run on the cores, for every step of ferrite-scan: jobs numbered from 0, which workers
// take in order, each worker a thread of its own, and the calling thread once it waits.
//
// Where fewer threads can be had than asked for (a process held to little memory), fewer
// workers run the jobs, and where none can, the calling thread runs them all. A job that throws
// stops those not yet begun; waiting passes on the failure of the lowest-numbered job that
// failed, once every worker is done, so that which failure shows does not depend on timing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrite {

class Parallel {
 public:
  // Worker 0 is the calling thread, the others threads of their own.
  using Job = std::function<void(std::size_t worker, std::size_t index)>;

  // Starts job(worker, index) for every index below `count` on up to `threads` threads of their
  // own (no more than there are jobs), workers 1 to `threads`.
  Parallel(std::size_t count, std::size_t threads, Job job);
  // Stops the jobs not yet begun and waits for those under way.
  ~Parallel();
  Parallel(const Parallel&) = delete;
  Parallel& operator=(const Parallel&) = delete;

  // Waits up to `time` for the threads of their own: true once they are done with every job,
  // or at once where none could be had.
  bool wait_for(std::chrono::milliseconds time);
  // Runs the jobs left on the calling thread, as worker 0, waits for every worker, and passes
  // on a failure.
  void wait();

 private:
  void work(std::size_t worker);

  const std::size_t count;
  const Job job;
  std::mutex mutex;
  std::condition_variable done;
  // Guarded by `mutex`: the next job, whether to stop, the threads still working, and the
  // lowest-numbered failure.
  std::size_t next = 0;
  bool stop = false;
  std::size_t working = 0;
  std::size_t failed_at = 0;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
};

// Runs job(worker, index) for every index below `count` on up to `workers` workers, the calling
// thread among them, and passes on a failure.
void in_parallel(std::size_t count, std::size_t workers, const Parallel::Job& job);

// The cores this process may run on: those its affinity allows (taskset -c 0,1 gives two, where
// std::thread::hardware_concurrency counts every core of the machine), at least one.
std::size_t available_cores();

// The workers for a step asked to run on `cores` cores: that many, or where 0, as many as the
// process may run on; at least one.
std::size_t workers_for(std::size_t cores);

// Runs job(worker, index) for every index below `count` on up to `threads` threads of their
// own, while the calling thread calls watch() every 100 ms until they are done; where no
// thread can be had, the calling thread runs the jobs itself. Passes on a failure.
void in_parallel(std::size_t count, std::size_t threads, const Parallel::Job& job,
                 const std::function<void()>& watch);

}  // namespace ferrite
