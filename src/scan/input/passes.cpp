#include "scan/input/passes.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "scan/input/first_look.hpp"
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
  // The first look: each channel's stretch scaled to 8 bits, and what was found in those this
  // worker looked at.
  std::vector<std::vector<std::uint8_t>> looked;
  std::vector<Look> looks;

  // The channels `kept` of the `n` frames just read, each apart.
  const float* const* split(std::size_t n, const std::vector<unsigned>& kept) {
    const std::size_t count = planes.size();
    if (count == 0) {
      channels[0] = frames.data();
    } else {
      for (std::size_t k = 0; k < kept.size(); ++k) {
        float* plane = planes[kept[k]].data();
        for (std::size_t i = 0; i < n; ++i) plane[i] = frames[i * count + kept[k]];
        channels[k] = plane;
      }
    }
    return channels.data();
  }
};

// Where the first look is taken: not at all in a file of one channel or where every channel is
// to be prepared; else before the channels are prepared, on the file's own samples, where its
// rate lets it, and after, on the prepared ones, where it does not.
enum class Looking { not_at_all, before_preparing, after_preparing };

Looking looking(const Layout& layout, bool look) {
  if (!look || layout.channels < 2) return Looking::not_at_all;
  return looks_at_own_rate(layout.rate) ? Looking::before_preparing : Looking::after_preparing;
}

// The channels not left out, in order.
std::vector<unsigned> kept_of(const std::vector<bool>& left_out) {
  std::vector<unsigned> kept;
  for (unsigned c = 0; c < left_out.size(); ++c) {
    if (!left_out[c]) kept.push_back(c);
  }
  return kept;
}

// Threads for the passes; each holds a histogram per channel, which bounds them for a file of
// many channels.
unsigned threads_for(const Layout& layout) {
  constexpr std::size_t histogram_budget = std::size_t{256} << 20;
  const std::size_t per_thread = layout.channels * Histogram::bins * sizeof(std::uint64_t);
  return static_cast<unsigned>(
      std::clamp<std::size_t>(histogram_budget / per_thread, 1, available_cores()));
}

void ready(Worker& worker, const ReadPlan& plan) {
  const Layout& layout = plan.layout;
  if (!worker.file) {
    worker.file.emplace(plan.source);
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

// The first look at the next `n` frames of the file, a stretch of the look: each channel's
// samples scaled to 8 bits as they are to be prepared and looked at, but for those that plainly
// hold tape by what every worker has found (`tape_like`), which need no more. Gives whether all
// `n` were read.
bool look(Worker& worker, const Layout& layout, const std::vector<Scale>& scales,
          const LookLengths& lengths, std::size_t n,
          std::vector<std::atomic<std::uint64_t>>& tape_like) {
  std::vector<unsigned> looking;
  for (unsigned c = 0; c < layout.channels; ++c) {
    if (!plainly_tape(tape_like[c])) looking.push_back(c);
  }
  if (worker.looked.empty()) {
    worker.looked.assign(layout.channels, std::vector<std::uint8_t>(lengths.stretch));
    worker.looks.resize(layout.channels);
  }
  for (std::size_t done = 0; done < n && !looking.empty();) {
    const std::size_t got =
        worker.file->read(worker.frames.data(), std::min(layout.block, n - done), layout.floats);
    if (got == 0) return false;
    const float* const* planes = worker.split(got, looking);
    for (std::size_t k = 0; k < looking.size(); ++k) {
      scales[looking[k]]({planes[k], got}, worker.looked[looking[k]].data() + done);
    }
    done += got;
  }
  for (const unsigned c : looking) {
    const Look found = look_at(std::span(worker.looked[c]).first(n), lengths);
    worker.looks[c].add(found);
    tape_like[c] += found.tape_like;
  }
  return true;
}

// What every worker's look found in each channel.
std::vector<Look> looks_of(const std::vector<Worker>& workers, unsigned channels) {
  std::vector<Look> looks(channels);
  for (const Worker& w : workers) {
    for (std::size_t c = 0; c < w.looks.size(); ++c) looks[c].add(w.looks[c]);
  }
  return looks;
}

// The first look where it is taken at 44100 Hz: at the channels prepared, of which those it
// leaves out are then let go.
void look_after_preparing(Prepared& prepared) {
  prepared.left_out = left_out(prepared.channels, 0);
  for (std::size_t c = 0; c < prepared.left_out.size(); ++c) {
    if (prepared.left_out[c]) prepared.channels.let_go(c);
  }
}

// The last pass for the prepared samples [first, end) of the channels `kept`: reads from frame
// `from` (a whole number of conversion periods before them), resamples, scales and writes them
// into the channels. Gives where the prepared samples that it made end, before `end` only where
// the file ends first.
std::uint64_t prepare(Worker& worker, const Layout& layout, const std::vector<Scale>& scales,
                      const std::vector<unsigned>& kept, std::uint64_t from, std::uint64_t first,
                      std::uint64_t end, Channels& channels) {
  if (!worker.file->seek(from)) return layout.prepared(from);
  std::uint64_t at = layout.prepared(from);
  const auto sink = [&](const float* const* samples, std::size_t n) {
    const std::uint64_t lo = std::max(first, at), hi = std::min(end, at + n);
    for (std::size_t k = 0; lo < hi && k < kept.size(); ++k) {
      worker.scaled.resize(hi - lo);
      scales[kept[k]]({samples[k] + (lo - at), hi - lo}, worker.scaled.data());
      channels.write(kept[k], lo, worker.scaled);
    }
    at += n;
  };
  if (layout.resampled()) {
    if (!worker.resampler || worker.resampler->channels() != kept.size()) {
      worker.resampler = std::make_unique<Resampler>(layout, kept.size(), "");
    }
    worker.resampler->restart();
  }
  while (at < end) {
    const std::size_t n = worker.file->read(worker.frames.data(), layout.block, layout.floats);
    if (!layout.resampled()) {
      if (n == 0) break;
      sink(worker.split(n, kept), n);
    } else if (n == 0) {
      worker.resampler->process(nullptr, 0, sink);
      break;
    } else {
      worker.resampler->process(worker.split(n, kept), n, sink);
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

// The prepared channels not left out, with room for every sample of the file. The scan holds
// one of them at a time in memory, as it is and restored: where the memory cannot give that
// much, the file is refused before it is read.
Channels allocate(const Layout& layout, const std::vector<bool>& left_out) {
  const std::uint64_t samples = layout.prepared(layout.frames);
  if (samples > std::vector<std::uint8_t>{}.max_size()) throw std::bad_alloc();
  {
    std::vector<std::uint8_t> plain, restored;
    plain.reserve(static_cast<std::size_t>(samples));
    restored.reserve(static_cast<std::size_t>(samples));
  }
  return Channels::of(left_out, samples);
}

}  // namespace

std::optional<Prepared> in_stretches(const ReadPlan& plan, bool counted,
                                     std::unique_ptr<Resampler>& resampler) {
  const Layout& layout = plan.layout;
  const Looking when = looking(layout, plan.look);
  Prepared prepared{{}, std::vector<bool>(layout.channels, false)};
  // Room for every channel, which the look may then give back in part.
  if (counted) prepared.channels = allocate(layout, prepared.left_out);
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
    ready(workers[w], plan);
    const std::uint64_t begin = k * layout.stretch;
    const std::uint64_t end = std::min(begin + layout.stretch, layout.frames);
    if (measure(workers[w], layout, begin, end) != end - begin) short_read = true;
  });
  if (short_read) return std::nullopt;
  const std::vector<Scale> scales = scales_of(workers);
  if (when == Looking::before_preparing) {
    const LookLengths lengths = lengths_at(layout.rate);
    const std::uint64_t stretches = (layout.frames + lengths.stretch - 1) / lengths.stretch;
    std::vector<std::atomic<std::uint64_t>> tape_like(layout.channels);
    in_parallel(stretches, workers.size(), [&](std::size_t w, std::size_t k) {
      if (short_read) return;
      ready(workers[w], plan);
      const std::uint64_t begin = k * lengths.stretch;
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(lengths.stretch, layout.frames - begin));
      if (!workers[w].file->seek(begin) ||
          !look(workers[w], layout, scales, lengths, n, tape_like)) {
        short_read = true;
      }
    });
    if (short_read) return std::nullopt;
    prepared.left_out = left_out(looks_of(workers, layout.channels));
  }
  if (!counted || std::ranges::count(prepared.left_out, true) > 0) {
    prepared.channels = {};
    prepared.channels = allocate(layout, prepared.left_out);
  }
  const std::vector<unsigned> kept = kept_of(prepared.left_out);
  Channels& channels = prepared.channels;
  in_parallel(layout.stretches(), workers.size(), [&](std::size_t w, std::size_t k) {
    if (short_read) return;
    ready(workers[w], plan);
    const std::uint64_t begin = k * layout.stretch;
    const std::uint64_t end = std::min(begin + layout.stretch, layout.frames);
    const std::uint64_t from = begin - std::min(begin, layout.margin);
    const std::uint64_t last = layout.prepared(end);
    const std::uint64_t made =
        prepare(workers[w], layout, scales, kept, from, layout.prepared(begin), last, channels);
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
  if (when == Looking::after_preparing) look_after_preparing(prepared);
  return prepared;
}

Prepared straight_through(const Source& source, AudioFile& file, Layout& layout, bool look,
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
  const Looking when = looking(layout, look);
  const std::vector<Scale> scales = scales_of(one);
  ready(one[0], {source, layout, look});
  Prepared prepared{{}, std::vector<bool>(layout.channels, false)};
  if (when == Looking::before_preparing && one[0].file->seek(0)) {
    const LookLengths lengths = lengths_at(layout.rate);
    std::vector<std::atomic<std::uint64_t>> tape_like(layout.channels);
    for (std::uint64_t at = 0; at < frames; at += lengths.stretch) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(lengths.stretch, frames - at));
      if (!input::look(one[0], layout, scales, lengths, n, tape_like)) break;
    }
    prepared.left_out = left_out(looks_of(one, layout.channels));
  }
  prepared.channels = allocate(layout, prepared.left_out);
  const std::uint64_t end = prepare(one[0], layout, scales, kept_of(prepared.left_out), 0, 0,
                                    layout.prepared(frames), prepared.channels);
  prepared.channels.cut(end);
  if (when == Looking::after_preparing) look_after_preparing(prepared);
  return prepared;
}

}  // namespace ferrite::input
