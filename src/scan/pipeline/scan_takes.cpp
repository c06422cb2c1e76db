#include "scan/pipeline/scan_takes.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "scan/parallel.hpp"
#include "scan/pipeline/scan.hpp"

namespace ferrite {

Takes scan_takes(const std::vector<std::string>& paths, const Progress& progress,
                 std::vector<KeptForPage>* for_page) {
  std::vector<TakeScan> takes(paths.size());
  if (for_page) for_page->assign(paths.size(), {});
  // Each take's share of the progress, summed on whichever thread reports.
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> shares(paths.size(), {0, 1});
  const auto report = [&](std::size_t take, std::size_t done, std::size_t total) {
    const std::lock_guard lock{mutex};
    shares[take] = {done, total};
    double sum = 0;
    for (const auto& [d, t] : shares) sum += static_cast<double>(d) / static_cast<double>(t);
    progress(static_cast<std::size_t>(1000 * sum), 1000 * paths.size());
  };
  // The takes share the cores rather than each asking for all of them.
  const std::size_t cores = (available_cores() + paths.size() - 1) / paths.size();
  // Each take on a thread of its own; where takes fail, the first of them in order says why.
  in_parallel(paths.size(), paths.size(), [&](std::size_t, std::size_t i) {
    TakeScan& t = takes[i];
    t.path = paths[i];
    t.recording = read_recording(paths[i], Prepare::after_a_look);
    t.scan = scan(
        std::move(t.recording),
        [&, i](std::size_t done, std::size_t total) { report(i, done, total); }, cores);
    if (for_page) (*for_page)[i] = kept_for_page(t.scan);
    // Only the records are merged: the samples go as soon as the take is scanned.
    for (Channel& c : t.scan.channels) {
      std::vector<std::uint8_t>().swap(c.plain.samples);
      std::vector<std::uint8_t>().swap(c.restored.samples);
    }
  });

  return merge_scans(std::move(takes));
}

}  // namespace ferrite
