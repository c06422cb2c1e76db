#include "scan/input/recording.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace ferrite {

namespace {

// --- The file's bytes ---

// The bytes of a file, read at any offset from any thread: a span in memory or an open file.
class Source {
 public:
  explicit Source(std::span<const std::uint8_t> bytes) : bytes(bytes), length(bytes.size()) {}
  Source(int fd, std::uint64_t length) : fd(fd), length(length) {}

  std::uint64_t size() const { return length; }

  // Short only at the end of the file, or where reading fails: then error() tells why.
  std::size_t read(std::uint64_t at, void* to, std::size_t n) const {
    if (at >= length) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length - at));
    if (fd < 0) {
      std::memcpy(to, bytes.data() + at, n);
      return n;
    }
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got =
          pread(fd, static_cast<char*>(to) + done, n - done, static_cast<off_t>(at + done));
      if (got > 0) {
        done += static_cast<std::size_t>(got);
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        failure.store(errno);
        break;
      }
    }
    return done;
  }

  int error() const { return failure.load(); }

 private:
  std::span<const std::uint8_t> bytes;
  int fd = -1;
  std::uint64_t length;
  mutable std::atomic<int> failure{0};
};

// One reader's place in a Source, kept by libsndfile's virtual I/O.
struct Cursor {
  const Source* source;
  sf_count_t at = 0;
};

Cursor& cursor(void* user) {
  return *static_cast<Cursor*>(user);
}

sf_count_t cursor_length(void* user) {
  return static_cast<sf_count_t>(cursor(user).source->size());
}

sf_count_t cursor_seek(sf_count_t offset, int whence, void* user) {
  Cursor& c = cursor(user);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? c.at
                                               : static_cast<sf_count_t>(c.source->size());
  sf_count_t to;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
  return c.at = to;
}

sf_count_t cursor_read(void* to, sf_count_t n, void* user) {
  Cursor& c = cursor(user);
  if (n <= 0) return 0;
  const std::size_t got =
      c.source->read(static_cast<std::uint64_t>(c.at), to, static_cast<std::size_t>(n));
  c.at += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}

sf_count_t cursor_write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t cursor_tell(void* user) {
  return cursor(user).at;
}

SF_VIRTUAL_IO cursor_io{cursor_length, cursor_seek, cursor_read, cursor_write, cursor_tell};

// libsndfile's reader on a Source, opened with the format left to libsndfile to recognise; empty
// when it does not open.
class AudioFile {
 public:
  explicit AudioFile(const Source& source) : place{&source} {
    file = sf_open_virtual(&cursor_io, SFM_READ, &header, &place);
  }
  ~AudioFile() {
    if (file) sf_close(file);
  }
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  explicit operator bool() const { return file != nullptr; }
  const SF_INFO& info() const { return header; }
  SNDFILE* handle() const { return file; }

  bool seek(std::uint64_t frame) {
    const auto to = static_cast<sf_count_t>(frame);
    return sf_seek(file, to, SEEK_SET) == to;
  }

  // Up to `frames` frames, interleaved; fewer only at the end of what the file holds. Samples
  // that are not numbers, which only a float file can hold, become silence, and those beyond
  // any that a recording holds are cut to `float_limit`, so that no sum over them overflows.
  std::size_t read(float* to, std::size_t frames, bool floats) {
    const auto got =
        static_cast<std::size_t>(sf_readf_float(file, to, static_cast<sf_count_t>(frames)));
    if (floats) {
      constexpr float float_limit = 1e30f;
      for (float* s = to; s != to + got * static_cast<std::size_t>(header.channels); ++s) {
        *s = std::isfinite(*s) ? std::clamp(*s, -float_limit, float_limit) : 0;
      }
    }
    return got;
  }

  // Reading stopped on an error in the data, such as a FLAC stream that loses its sync.
  bool failed() const { return sf_error(file) != SF_ERR_NO_ERROR; }

 private:
  Cursor place;
  SF_INFO header{};
  SNDFILE* file = nullptr;
};

// --- What the file is ---

std::string name_of(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) {
    return "unknown";
  }
  // "WAV (Microsoft)" is a WAV.
  const std::string_view name = info.name;
  return std::string(name.substr(0, name.find(" (")));
}

// "WAV, 16-bit PCM, 48000 Hz, 2 channels".
std::string describe(const AudioFile& file) {
  const SF_INFO& info = file.info();
  const int major = info.format & SF_FORMAT_TYPEMASK, minor = info.format & SF_FORMAT_SUBMASK;
  const std::string container = major == SF_FORMAT_WAVEX ? "WAV (extensible)" : name_of(major);
  std::string samples;
  switch (minor) {
    case SF_FORMAT_PCM_S8:
      samples = "8-bit PCM";
      break;
    case SF_FORMAT_PCM_U8:
      samples = "unsigned 8-bit PCM";
      break;
    case SF_FORMAT_PCM_16:
      samples = "16-bit PCM";
      break;
    case SF_FORMAT_PCM_24:
      samples = "24-bit PCM";
      break;
    case SF_FORMAT_PCM_32:
      samples = "32-bit PCM";
      break;
    case SF_FORMAT_FLOAT:
      samples = "32-bit float";
      break;
    case SF_FORMAT_DOUBLE:
      samples = "64-bit float";
      break;
    default:
      samples = name_of(minor);
  }
  return container + ", " + samples + ", " + std::to_string(info.samplerate) + " Hz, " +
         std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
}

bool float_samples(int format) {
  const int minor = format & SF_FORMAT_SUBMASK;
  return minor == SF_FORMAT_FLOAT || minor == SF_FORMAT_DOUBLE;
}

// How libsndfile knows the frames of a file before it reads them.
enum class Count {
  // Not at all, or not exactly (an MP3's, from its bit rate): the file is read straight through.
  none,
  // From its header (FLAC): right unless the file is damaged or cut short.
  claimed,
  // From the length of the data that is there (uncompressed samples).
  counted,
};

// Where the count is known, libsndfile finds any frame exactly too: by arithmetic in
// uncompressed samples, through FLAC's decoder in a FLAC file. Stretches of such a file can be
// read apart; one that comes up short, as in a FLAC file cut short, has the file read straight
// through instead.
Count count_of(const SF_INFO& info) {
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    return info.frames > 0 && info.frames != SF_COUNT_MAX ? Count::claimed : Count::none;
  }
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return Count::counted;
    default:
      return Count::none;
  }
}

// libsndfile trims a chunk that runs past the end of the file to what is there and says so only
// in its log, as "data : 192000 (should be 99956)" or as a line that calls the file truncated.
// 0xFFFFFFFF and 0x7FFFFFFF are what a recorder writing to a pipe puts for a length it cannot
// know: those promise nothing.
bool claims_more_than_it_holds(SNDFILE* file) {
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log - 1);
  for (const char* line = log; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    const std::string text(line, end);
    line = *end ? end + 1 : end;
    if (text.find("truncated") != std::string::npos ||
        text.find("> file length") != std::string::npos) {
      return true;
    }
    const std::size_t should = text.find("(should be ");
    const std::size_t colon = text.find(" : ");
    if (should == std::string::npos || colon == std::string::npos || colon > should) continue;
    char* after = nullptr;
    const char* claim_text = text.c_str() + colon + 3;
    const unsigned long long claim = std::strtoull(claim_text, &after, 10);
    if (after == claim_text) continue;
    const char* real_text = text.c_str() + should + 11;
    const unsigned long long real = std::strtoull(real_text, &after, 10);
    if (after == real_text) continue;
    if (claim > real && claim != 0xFFFFFFFF && claim != 0x7FFFFFFF) return true;
  }
  return false;
}

// --- How the file's frames become prepared samples ---

struct Layout {
  unsigned channels;
  int rate;
  // 44100 / rate in lowest terms: every `down` frames of the file give `up` prepared samples.
  std::uint64_t up, down;
  // Frames of the file, and the stretches they are prepared in.
  std::uint64_t frames, stretch;
  // Frames read before a stretch so that the resampler has settled where it starts. Stretches and
  // margins are whole multiples of `down`, so that each begins on a prepared sample.
  std::uint64_t margin;
  // Frames in one read.
  std::size_t block;
  bool floats;

  bool resampled() const { return up != down; }
  // The prepared samples of the first `n` frames, as libsoxr counts them: n * up / down to the
  // nearest (a half may go either way, but only at the end of the file).
  std::uint64_t prepared(std::uint64_t n) const {
    using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((Wide{2} * n * up + down) / (Wide{2} * down));
  }
  std::uint64_t stretches() const { return (frames + stretch - 1) / stretch; }
};

// A read holds at most this many samples, whatever the number of channels.
constexpr std::size_t block_samples = 1 << 16;
// The resampler settles in far less than this (a few tens of samples): the margin costs nothing
// and leaves the joins between stretches where a single pass would put them.
constexpr double settling_seconds = 0.1;

Layout plan(const SF_INFO& info, std::uint64_t frames, std::uint64_t stretch) {
  const auto rate = static_cast<std::uint64_t>(info.samplerate);
  const std::uint64_t common = std::gcd(rate, std::uint64_t{samples_per_second});
  Layout layout{};
  layout.channels = static_cast<unsigned>(info.channels);
  layout.rate = info.samplerate;
  layout.up = samples_per_second / common;
  layout.down = rate / common;
  layout.frames = frames;
  const auto whole = [&](std::uint64_t n) {
    return std::max<std::uint64_t>(1, (n + layout.down - 1) / layout.down) * layout.down;
  };
  layout.stretch = whole(std::min(stretch, std::uint64_t{1} << 62));
  layout.margin = layout.resampled()
                      ? whole(static_cast<std::uint64_t>(settling_seconds * info.samplerate))
                      : 0;
  layout.block = std::max<std::size_t>(1, block_samples / layout.channels);
  layout.floats = float_samples(info.format);
  return layout;
}

// --- The range of each channel ---

// Counts of a channel's sample values in bins 1/128 of an octave wide, from 2^-40 to 2^24 either
// side of zero, so that a quiet channel is measured as finely as a loud one. Smaller values count
// as zero, larger ones as the largest.
class Histogram {
 public:
  static constexpr int mantissa_bits = 7;
  static constexpr int octaves = 64;
  static constexpr std::int64_t lowest_exponent = 127 - 40;  // as a float stores it
  static constexpr std::int64_t steps = std::int64_t{octaves} << mantissa_bits;
  // The bin of zero; there are `steps` bins on either side of it.
  static constexpr std::size_t zero = steps;
  static constexpr std::size_t bins = 2 * zero + 1;

  Histogram() : counts(bins) {}

  static std::size_t bin(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The exponent and the top bits of the mantissa, in order of magnitude.
    const std::int64_t top = (bits & 0x7FFFFFFF) >> (23 - mantissa_bits);
    const std::int64_t step =
        std::clamp<std::int64_t>(top - (lowest_exponent << mantissa_bits) + 1, 0, steps);
    return bits >> 31 ? zero - static_cast<std::size_t>(step)
                      : zero + static_cast<std::size_t>(step);
  }

  // The middle of the values a bin counts; the far end of the outermost ones.
  static double value(std::size_t bin) {
    const std::int64_t step =
        bin < zero ? static_cast<std::int64_t>(zero - bin) : static_cast<std::int64_t>(bin - zero);
    if (step == 0) return 0;
    const auto low_bits = static_cast<std::uint32_t>((step - 1 + (lowest_exponent << mantissa_bits))
                                                     << (23 - mantissa_bits));
    const double low = std::bit_cast<float>(low_bits);
    const double high = std::bit_cast<float>(low_bits + (std::uint32_t{1} << (23 - mantissa_bits)));
    const double middle = step == steps ? low : (low + high) / 2;
    return bin < zero ? -middle : middle;
  }

  // Every `stride`th sample of `n`.
  void add(const float* samples, std::size_t n, std::size_t stride) {
    for (std::size_t i = 0; i < n; ++i) ++counts[bin(samples[i * stride])];
    count += n;
  }

  void add(const Histogram& other) {
    for (std::size_t b = 0; b < bins; ++b) counts[b] += other.counts[b];
    count += other.count;
  }

  std::uint64_t total() const { return count; }

  // The values of the samples `outliers` from either end (from 0), in order of value.
  std::pair<double, double> range(std::uint64_t outliers) const {
    std::size_t low = 0, high = bins - 1;
    for (std::uint64_t below = 0; (below += counts[low]) <= outliers; ++low) {
    }
    for (std::uint64_t above = 0; (above += counts[high]) <= outliers; --high) {
    }
    return {value(low), value(high)};
  }

 private:
  std::vector<std::uint64_t> counts;
  std::uint64_t count = 0;
};

// Puts a channel's range onto 0..255: its middle on 128, where a raw recording has its silence,
// and its ends on 0 and 256, clamped, to the nearest step; a channel without a range onto 128
// alone. Its samples are finite (see AudioFile::read), so the sum here is never NaN.
struct Scale {
  float gain = 0;
  // Half a step more than puts the range where it goes, so that truncating rounds.
  float offset = 128.5f;

  std::uint8_t operator()(float x) const {
    return static_cast<std::uint8_t>(
        static_cast<int>(std::min(std::max(x * gain + offset, 0.5f), 255.5f)));
  }
};

Scale scale_of(const Histogram& histogram) {
  const std::uint64_t total = histogram.total();
  if (total == 0) return {};
  const auto [low, high] =
      histogram.range(static_cast<std::uint64_t>(static_cast<double>(total) * outlier_share));
  if (!(high > low)) return {};
  const double gain = 256 / (high - low), offset = 0.5 - low * gain;
  if (!std::isfinite(gain) || !std::isfinite(offset)) return {};
  return {static_cast<float>(gain), static_cast<float>(offset)};
}

// --- Resampling ---

// libsoxr's streaming resampler from the file's rate to 44100 Hz, each channel apart.
//
// Low quality: 16-bit precision is far past the 8 bits it is quantised to, and its pass band
// reaches well past the 6 kHz that the tape holds. Linear phase: every frequency is delayed
// alike and libsoxr takes that delay out, so a cell edge stays where it was.
class Resampler {
 public:
  Resampler(const Layout& layout, const std::string& name)
      : ins(layout.channels), out(layout.channels), outs(layout.channels) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr = soxr_create(layout.rate, samples_per_second, layout.channels, &error, &io, &quality,
                       &runtime);
    if (error) {
      soxr_delete(soxr);
      throw RecordingError("can't read " + name + ": can't resample " +
                           std::to_string(layout.rate) + " Hz to 44100 Hz: " + error);
    }
    capacity = static_cast<std::size_t>(layout.block * layout.up / layout.down) + 64;
    for (std::size_t c = 0; c < out.size(); ++c) {
      out[c].resize(capacity);
      outs[c] = out[c].data();
    }
  }
  ~Resampler() { soxr_delete(soxr); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  void restart() { soxr_clear(soxr); }

  // Resamples `frames` samples of each channel, or with none the rest that the resampler holds,
  // and hands each piece of output to sink(channels, samples).
  template <class Sink>
  void process(const float* const* in, std::size_t frames, Sink&& sink) {
    if (in) std::copy(in, in + ins.size(), ins.begin());
    do {
      std::size_t used = 0, made = 0;
      if (soxr_process(soxr, in ? ins.data() : nullptr, frames, in ? &used : nullptr, outs.data(),
                       capacity, &made)) {
        throw std::runtime_error("resampling failed");
      }
      if (made) sink(outs.data(), made);
      if (!in) {
        if (!made) return;
      } else {
        if (!used && !made) throw std::runtime_error("the resampler takes nothing");
        for (const float*& channel : ins) channel += used;
        frames -= used;
      }
    } while (!in || frames);
  }

 private:
  std::vector<const float*> ins;
  std::vector<std::vector<float>> out;
  std::vector<float*> outs;
  soxr_t soxr = nullptr;
  std::size_t capacity = 0;
};

// --- The two passes ---

// What one thread holds: its own reader, buffers, histograms and resampler.
struct Worker {
  std::optional<AudioFile> file;
  // Frames as read, and each channel apart.
  std::vector<float> frames;
  std::vector<std::vector<float>> planes;
  std::vector<const float*> channels;
  std::vector<Histogram> histograms;
  std::unique_ptr<Resampler> resampler;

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

// Runs job(worker, index) for every index below `count` on up to `threads` threads, this one
// among them; with fewer when no more can be had. The first exception stops the rest and is
// rethrown here.
template <class Job>
void in_parallel(std::size_t count, unsigned threads, Job job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::exception_ptr failure;
  const auto work = [&](unsigned worker) {
    try {
      for (std::size_t i; !stop && (i = next++) < count;) job(worker, i);
    } catch (...) {
      const std::lock_guard hold{lock};
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  if (wanted > 1) helpers.reserve(wanted - 1);
  for (unsigned w = 1; w < wanted; ++w) {
    try {
      helpers.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Threads for the passes; each holds a histogram per channel, which bounds them for a file of
// many channels.
unsigned threads_for(const Layout& layout) {
  constexpr std::size_t histogram_budget = std::size_t{256} << 20;
  const std::size_t per_thread = layout.channels * Histogram::bins * sizeof(std::uint64_t);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<std::size_t>(histogram_budget / per_thread, 1, cores));
}

struct Reading {
  const Source& source;
  const Layout& layout;
};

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
                      std::vector<std::vector<std::uint8_t>>& channels) {
  if (!worker.file->seek(from)) return layout.prepared(from);
  std::uint64_t at = layout.prepared(from);
  const auto sink = [&](const float* const* samples, std::size_t n) {
    const std::uint64_t lo = std::max(first, at), hi = std::min(end, at + n);
    for (unsigned c = 0; lo < hi && c < layout.channels; ++c) {
      const float* in = samples[c] + (lo - at);
      std::uint8_t* out = channels[c].data() + lo;
      const Scale scale = scales[c];
      for (std::size_t i = 0; i < hi - lo; ++i) out[i] = scale(in[i]);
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

// The prepared channels, zeroed. They are large and written once: huge pages, where the system
// gives them on request, spare the faults of 4 KiB pages, which cost more than the filling.
std::vector<std::vector<std::uint8_t>> allocate(const Layout& layout) {
  const auto samples = static_cast<std::size_t>(layout.prepared(layout.frames));
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::vector<std::uint8_t>> channels(layout.channels);
  for (std::vector<std::uint8_t>& channel : channels) {
    channel.reserve(samples);
    const auto start = reinterpret_cast<std::uintptr_t>(channel.data());
    const std::uintptr_t first = (start + page - 1) / page * page,
                         end = (start + samples) / page * page;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    channel.resize(samples);
  }
  return channels;
}

// Both passes in stretches on all cores; none when a stretch is shorter than libsndfile said
// it would be, for then the file must be read straight through. Where the frames were counted
// from the data that is there, the channels are held before the file is read, so that one too
// large for the memory fails at once; a count from a header is only held to once the first
// pass has found the frames.
std::optional<std::vector<std::vector<std::uint8_t>>> in_stretches(
    const Reading& reading, bool counted, std::unique_ptr<Resampler>& resampler) {
  const Layout& layout = reading.layout;
  std::vector<std::vector<std::uint8_t>> channels;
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
  in_parallel(layout.stretches(), static_cast<unsigned>(workers.size()),
              [&](unsigned w, std::size_t k) {
                if (short_read) return;
                ready(workers[w], reading);
                const std::uint64_t begin = k * layout.stretch;
                const std::uint64_t end = std::min(begin + layout.stretch, layout.frames);
                if (measure(workers[w], layout, begin, end) != end - begin) short_read = true;
              });
  if (short_read) return std::nullopt;
  if (!counted) channels = allocate(layout);
  const std::vector<Scale> scales = scales_of(workers);
  in_parallel(
      layout.stretches(), static_cast<unsigned>(workers.size()), [&](unsigned w, std::size_t k) {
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
  for (std::vector<std::uint8_t>& channel : channels) channel.resize(ending);
  return channels;
}

Recording read_audio(const Source& source, AudioFile& file, const std::string& name,
                     std::uint64_t stretch) {
  const SF_INFO& info = file.info();
  if (info.channels < 1) throw RecordingError("can't read " + name + ": it has no channels");
  if (info.samplerate < lowest_rate) {
    throw RecordingError("can't read " + name + ": " + std::to_string(info.samplerate) +
                         " Hz is too low a rate for a tape signal (at least " +
                         std::to_string(lowest_rate) + " Hz)");
  }
  Recording recording;
  recording.audio = true;
  recording.format = describe(file);
  recording.rate = info.samplerate;
  bool cut_short = claims_more_than_it_holds(file.handle());

  Layout layout =
      plan(info, static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0)), stretch);
  // Made before anything is read: a rate that libsoxr cannot convert says so at once.
  std::unique_ptr<Resampler> resampler =
      layout.resampled() ? std::make_unique<Resampler>(layout, name) : nullptr;

  std::optional<std::vector<std::vector<std::uint8_t>>> channels;
  if (const Count count = count_of(info); count != Count::none) {
    channels = in_stretches({source, layout}, count == Count::counted, resampler);
  }
  if (!channels) {
    // Straight through, twice: the first pass also counts the frames there are.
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
    channels = allocate(layout);
    ready(one[0], {source, layout});
    const std::uint64_t end =
        prepare(one[0], layout, scales, 0, 0, layout.prepared(frames), *channels);
    for (auto& channel : *channels) channel.resize(end);
  }
  if (source.error()) {
    throw RecordingError("can't read " + name + ": " + std::strerror(source.error()));
  }
  recording.channels = std::move(*channels);
  recording.frames = layout.frames;
  if (cut_short) {
    recording.warning = name + " is shorter than its header says; reading the " +
                        std::to_string(layout.frames) + " samples per channel it holds";
  }
  return recording;
}

// The audio in `source`, or none when libsndfile does not recognise it as audio.
//
// libsndfile also takes a run of bytes like an MPEG frame's sync for an MP3 that it then fails
// to open: such bytes start a raw recording too, one that begins with a loud 1-cell.
std::optional<Recording> audio_in(const Source& source, const std::string& name,
                                  std::uint64_t stretch) {
  // A failed open leaves its error in one place for the whole process, so opens take turns:
  // takes are read at once.
  static std::mutex opening;
  std::unique_lock lock{opening};
  AudioFile file{source};
  if (!file) {
    const int error = sf_error(nullptr);
    constexpr int mpeg_probe_failed = 7;
    if (error == SF_ERR_UNRECOGNISED_FORMAT || error == mpeg_probe_failed) return std::nullopt;
    std::string why = sf_strerror(nullptr);
    if (!why.empty() && why.back() == '.') why.pop_back();
    throw RecordingError("can't read " + name + ": " + why);
  }
  lock.unlock();
  return read_audio(source, file, name, stretch);
}

Recording raw(std::vector<std::uint8_t> bytes) {
  Recording recording;
  recording.frames = bytes.size();
  recording.channels.push_back(std::move(bytes));
  return recording;
}

// Runs `read`, and puts what stops it in the user's words.
template <class Read>
Recording for_the_user(const std::string& name, Read read) {
  try {
    return read();
  } catch (const RecordingError&) {
    throw;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::runtime_error& e) {
    throw RecordingError("can't read " + name + ": " + e.what());
  }
  throw RecordingError(name + " is too large for the memory there is");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd; }

 private:
  int fd;
};

// All of a file that cannot be sought, such as a pipe.
std::vector<std::uint8_t> read_all(int fd, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw RecordingError("can't read " + name + ": " + std::strerror(errno));
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

// A regular file of `size` bytes, as it is.
std::vector<std::uint8_t> read_whole(const Source& source, std::uint64_t size,
                                     const std::string& name) {
  if (size > std::vector<std::uint8_t>{}.max_size()) throw std::bad_alloc();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(source.read(0, bytes.data(), bytes.size()));
  if (source.error()) {
    throw RecordingError("can't read " + name + ": " + std::strerror(source.error()));
  }
  return bytes;
}

}  // namespace

Recording read_recording(std::span<const std::uint8_t> file, const std::string& name,
                         std::uint64_t stretch) {
  return for_the_user(name, [&] {
    const Source source{file};
    if (std::optional<Recording> audio = audio_in(source, name, stretch)) return std::move(*audio);
    return raw({file.begin(), file.end()});
  });
}

Recording read_recording(std::span<const std::uint8_t> file, const std::string& name) {
  return read_recording(file, name, stretch_frames);
}

Recording read_recording(const std::string& path) {
  const Descriptor fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.get() < 0) throw RecordingError("can't open " + path + ": " + std::strerror(errno));
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    throw RecordingError("can't read " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) throw RecordingError("can't open " + path + ": it is a directory");
  return for_the_user(path, [&] {
    if (S_ISREG(info.st_mode)) {
      const auto size = static_cast<std::uint64_t>(info.st_size);
      const Source source{fd.get(), size};
      if (std::optional<Recording> audio = audio_in(source, path, stretch_frames)) {
        return std::move(*audio);
      }
      return raw(read_whole(source, size, path));
    }
    std::vector<std::uint8_t> bytes = read_all(fd.get(), path);
    const Source source{bytes};
    if (std::optional<Recording> audio = audio_in(source, path, stretch_frames)) {
      return std::move(*audio);
    }
    return raw(std::move(bytes));
  });
}

}  // namespace ferrite
