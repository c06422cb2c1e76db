#include "scan/input/passes.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "scan/input/range.hpp"
#include "scan/parallel.hpp"

namespace ferrite::input {

namespace {

// What one thread holds: its own reader, buffers, histograms and resampler.
struct Worker {
  std::optional<AudioFile> file;
  // Frames as read, and each channel apart.
  std::vector<float> frames;
  std::vector<std::vector<float>> planes;
  std::vector<const float*> channels;
  std::vector<Histogram> histograms;
  std::unique_ptr<Resampler> resampler;
  // Prepared samples of one channel on their way to the channels.
  std::vector<std::uint8_t> scaled;

  // The `n` frames just read, each channel apart.
  const float* const* split(std::size_t n) {
    const std::size_t count = channels.size();
    if (count == 1) {
      channels[0] = frames.data();
    } else {
      for (std::size_t c = 0; c < count; ++c) {
        float* plane = planes[c].data();
        for (std::size_t i = 0; i < n; ++i) plane[i] = frames[i * count + c];
      }
    }
    return channels.data();
  }
};

// Threads for the passes; each holds a histogram per channel, which bounds them for a file of
// many channels.
unsigned threads_for(const Layout& layout) {
  constexpr std::size_t histogram_budget = std::size_t{256} << 20;
  const std::size_t per_thread = layout.channels * Histogram::bins * sizeof(std::uint64_t);
  return static_cast<unsigned>(
      std::clamp<std::size_t>(histogram_budget / per_thread, 1, available_cores()));
}

void ready(Worker& worker, const Reading& reading) {
  const Layout& layout = reading.layout;
  if (!worker.file) {
    worker.file.emplace(reading.source);
    if (!*worker.file) throw std::runtime_error("the file no longer opens");
  }
  if (worker.frames.empty()) {
    worker.frames.resize(layout.block * layout.channels);
    worker.channels.resize(layout.channels);
    if (layout.channels > 1) {
      worker.planes.assign(layout.channels, std::vector<float>(layout.block));
      for (unsigned c = 0; c < layout.channels; ++c) worker.channels[c] = worker.planes[c].data();
    }
  }
}

// The first pass over frames [begin, end) of the file: counts each channel's samples. Gives the
// frames read, fewer than asked where the file ends first.
std::uint64_t measure(Worker& worker, const Layout& layout, std::uint64_t begin,
                      std::uint64_t end) {
  if (worker.histograms.empty()) worker.histograms.resize(layout.channels);
  if (!worker.file->seek(begin)) return 0;
  std::uint64_t done = 0;
  while (done < end - begin) {
    const std::size_t n = worker.file->read(
        worker.frames.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(layout.block, end - begin - done)),
        layout.floats);
    if (n == 0) break;
    for (unsigned c = 0; c < layout.channels; ++c) {
      worker.histograms[c].add(worker.frames.data() + c, n, layout.channels);
    }
    done += n;
  }
  return done;
}

// The second pass for the prepared samples [first, end): reads from frame `from` (a whole number
// of conversion periods before them), resamples, scales and writes them into the channels. Gives
// where the prepared samples that it made end, before `end` only where the file ends first.
std::uint64_t prepare(Worker& worker, const Layout& layout, const std::vector<Scale>& scales,
                      std::uint64_t from, std::uint64_t first, std::uint64_t end,
                      Channels& channels) {
  if (!worker.file->seek(from)) return layout.prepared(from);
  std::uint64_t at = layout.prepared(from);
  const auto sink = [&](const float* const* samples, std::size_t n) {
    const std::uint64_t lo = std::max(first, at), hi = std::min(end, at + n);
    for (unsigned c = 0; lo < hi && c < layout.channels; ++c) {
      const float* in = samples[c] + (lo - at);
      worker.scaled.resize(hi - lo);
      const Scale scale = scales[c];
      for (std::size_t i = 0; i < hi - lo; ++i) worker.scaled[i] = scale(in[i]);
      channels.write(c, lo, worker.scaled);
    }
    at += n;
  };
  if (layout.resampled()) {
    if (!worker.resampler) worker.resampler = std::make_unique<Resampler>(layout, "");
    worker.resampler->restart();
  }
  while (at < end) {
    const std::size_t n = worker.file->read(worker.frames.data(), layout.block, layout.floats);
    if (!layout.resampled()) {
      if (n == 0) break;
      sink(worker.split(n), n);
    } else if (n == 0) {
      worker.resampler->process(nullptr, 0, sink);
      break;
    } else {
      worker.resampler->process(worker.split(n), n, sink);
    }
  }
  return std::min(at, end);
}

// Each channel's scale from what every worker counted of it.
std::vector<Scale> scales_of(std::vector<Worker>& workers) {
  std::vector<Histogram>* all = nullptr;
  for (Worker& w : workers) {
    if (w.histograms.empty()) continue;
    if (!all) {
      all = &w.histograms;
      continue;
    }
    for (std::size_t c = 0; c < all->size(); ++c) (*all)[c].add(w.histograms[c]);
    w.histograms = {};
  }
  std::vector<Scale> scales;
  if (all) {
    for (const Histogram& h : *all) scales.push_back(scale_of(h));
    *all = {};
  }
  return scales;
}

// The prepared channels, with room for every sample of the file. The scan holds one of them at
// a time in memory, as it is and restored: where the memory cannot give that much, the file is
// refused before it is read.
Channels allocate(const Layout& layout) {
  const std::uint64_t samples = layout.prepared(layout.frames);
  if (samples > std::vector<std::uint8_t>{}.max_size()) throw std::bad_alloc();
  std::vector<std::uint8_t> plain, restored;
  plain.reserve(static_cast<std::size_t>(samples));
  restored.reserve(static_cast<std::size_t>(samples));
  return Channels::on_disk(layout.channels, samples);
}

}  // namespace

std::optional<Channels> in_stretches(const Reading& reading, bool counted,
                                     std::unique_ptr<Resampler>& resampler) {
  const Layout& layout = reading.layout;
  Channels channels;
  if (counted) channels = allocate(layout);
  std::vector<Worker> workers(threads_for(layout));
  workers[0].resampler = std::move(resampler);
  // The first worker's resampler goes back to the caller, who may need it yet.
  const struct Back {
    std::unique_ptr<Resampler>& to;
    Worker& from;
    ~Back() { to = std::move(from.resampler); }
  } back{resampler, workers[0]};
  std::atomic<bool> short_read{false};
  std::atomic<std::uint64_t> ending{0};
  in_parallel(layout.stretches(), workers.size(), [&](std::size_t w, std::size_t k) {
    if (short_read) return;
    ready(workers[w], reading);
    const std::uint64_t begin = k * layout.stretch;
    const std::uint64_t end = std::min(begin + layout.stretch, layout.frames);
    if (measure(workers[w], layout, begin, end) != end - begin) short_read = true;
  });
  if (short_read) return std::nullopt;
  if (!counted) channels = allocate(layout);
  const std::vector<Scale> scales = scales_of(workers);
  in_parallel(layout.stretches(), workers.size(), [&](std::size_t w, std::size_t k) {
    if (short_read) return;
    ready(workers[w], reading);
    const std::uint64_t begin = k * layout.stretch;
    const std::uint64_t end = std::min(begin + layout.stretch, layout.frames);
    const std::uint64_t from = begin - std::min(begin, layout.margin);
    const std::uint64_t last = layout.prepared(end);
    const std::uint64_t made =
        prepare(workers[w], layout, scales, from, layout.prepared(begin), last, channels);
    if (end == layout.frames) {
      ending = made;
      // Where the file's end falls halfway between two prepared samples, libsoxr may count
      // the half or not, as its floating ratio comes out.
      if (made + 1 == last) return;
    }
    if (made != last) short_read = true;
  });
  if (short_read) return std::nullopt;
  channels.cut(ending);
  return channels;
}

Channels straight_through(const Source& source, AudioFile& file, Layout& layout,
                          std::unique_ptr<Resampler> resampler, bool& cut_short) {
  const SF_INFO& info = file.info();
  std::vector<Worker> one(1);
  one[0].resampler = std::move(resampler);
  std::vector<float> frames_read(layout.block * layout.channels);
  std::vector<Histogram> histograms(layout.channels);
  std::uint64_t frames = 0;
  for (std::size_t n; (n = file.read(frames_read.data(), layout.block, layout.floats)) > 0;
       frames += n) {
    for (unsigned c = 0; c < layout.channels; ++c) {
      histograms[c].add(frames_read.data() + c, n, layout.channels);
    }
  }
  const bool known = info.frames > 0 && info.frames != SF_COUNT_MAX &&
                     (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
  if (file.failed() || (known && frames < static_cast<std::uint64_t>(info.frames))) {
    cut_short = true;
  }
  one[0].histograms = std::move(histograms);
  layout = plan(info, frames, frames);
  const std::vector<Scale> scales = scales_of(one);
  Channels channels = allocate(layout);
  ready(one[0], {source, layout});
  const std::uint64_t end =
      prepare(one[0], layout, scales, 0, 0, layout.prepared(frames), channels);
  channels.cut(end);
  return channels;
}

}  // namespace ferrite::input
