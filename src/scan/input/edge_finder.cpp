#include "scan/input/restore.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "ferrite/frame.hpp"
#include "ferrite/level.hpp"

namespace ferrite {

namespace {

constexpr double nominal_cell = static_cast<double>(samples_per_second) / cells_per_second;

// The longest run inside a record: a byte of 0x00 holds its start cell and eight 1-cells, one
// of 0xff eight 0-cells and the idle 0-cell before the next start cell.
constexpr int longest_run_cells = frame_cells;
// The speeds, against the nominal, that the tape may run at.
constexpr double slowest_speed = 0.9, fastest_speed = 1.1;

// No edge for this long is silence: longer than any run inside a record, even on a tape 10 %
// slow (9 cells of 20.4 samples).
constexpr double quiet = 12 * nominal_cell;

// Samples that the stages take at once; the speed is measured over blocks of this length too.
constexpr std::size_t block_length = 4096;

// --- The slope ---

// A median over five samples removes any pulse of one or two samples, a click, and leaves a
// monotone edge exactly where it was.
constexpr int median_reach = 2;
// The slope at n is the sum of the slope_reach samples from n on less the sum of the
// slope_reach samples before n: a step at n gives slope_reach times its height, the peak of a
// triangle 2 slope_reach wide, and the droop of a weak low end a small fraction of that. Wider
// would hear less noise, but must stay within the shortest pulse (a cell, 16.7 samples on a
// tape 10 % fast), so that the triangles of the two edges of a pulse do not meet.
constexpr int slope_reach = 6;
constexpr int slope_margin = slope_reach + median_reach;

// Five values in seven comparisons, with no branch, so that the loop over a block vectorizes:
// the middle two of the first four are the larger of the two smaller and the smaller of the two
// larger, and the median of all five is the median of those two and the fifth.
constexpr std::uint8_t median5(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                               std::uint8_t e) {
  const std::uint8_t f = std::max(std::min(a, b), std::min(c, d));
  const std::uint8_t g = std::min(std::max(a, b), std::max(c, d));
  return std::max(std::min(e, f), std::min(std::max(e, f), g));
}

// The slope of the recording, a block at a time. Beyond its ends the recording holds its first
// and last sample, so that the ends show no step.
class Slope {
 public:
  explicit Slope(std::span<const std::uint8_t> samples) : samples(samples) {}

  // The slope at the positions from `first` on: a block of them, fewer at the end.
  std::span<const std::int16_t> step(std::size_t first) {
    const std::size_t n = std::min(block_length, samples.size() - first);
    // padded[j] is the sample at first - slope_margin + j.
    const std::size_t from = first - std::min<std::size_t>(first, slope_margin);
    const std::size_t to = std::min(samples.size(), first + n + slope_margin);
    const std::size_t lead = slope_margin - (first - from);
    std::fill_n(padded.begin(), lead, samples[from]);
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(from),
              samples.begin() + static_cast<std::ptrdiff_t>(to), padded.begin() + lead);
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(lead + to - from),
              padded.begin() + static_cast<std::ptrdiff_t>(n + 2 * slope_margin), samples[to - 1]);
    // median[j] is the cleaned sample at first - slope_reach + j.
    for (std::size_t j = 0; j < n + 2 * slope_reach; ++j) {
      median[j] = median5(padded[j], padded[j + 1], padded[j + 2], padded[j + 3], padded[j + 4]);
    }
    // box[j] sums the slope_reach cleaned samples from first - slope_reach + j on.
    for (std::size_t j = 0; j < n + slope_reach; ++j) {
      std::int16_t sum = 0;
      for (std::size_t k = 0; k < slope_reach; ++k)
        sum = static_cast<std::int16_t>(sum + median[j + k]);
      box[j] = sum;
    }
    for (std::size_t i = 0; i < n; ++i) {
      slope[i] = static_cast<std::int16_t>(box[i + slope_reach] - box[i]);
    }
    return {slope.data(), n};
  }

 private:
  std::span<const std::uint8_t> samples;
  std::array<std::uint8_t, block_length + 2 * slope_margin> padded{};
  std::array<std::uint8_t, block_length + 2 * slope_reach> median{};
  std::array<std::int16_t, block_length + slope_reach> box{};
  std::array<std::int16_t, block_length> slope{};
};

template <class Block>
void for_each_block(std::span<const std::uint8_t> samples, Block&& block) {
  Slope slope{samples};
  for (std::size_t first = 0; first < samples.size(); first += block_length) {
    block(first, slope.step(first));
  }
}

// Two sums of slope_reach samples of 0 to 255 differ by at most 6 * 255 = 1530, so every peak fits
// the table of counts.
constexpr int largest_slope = slope_reach * 255;

// Gives `peak` the largest slope of each stretch of one sign, in order, until it returns false,
// in every `stride`th block.
template <class Peak>
void for_each_peak(std::span<const std::uint8_t> samples, std::size_t stride, Peak&& peak) {
  Slope slope{samples};
  int sign = 0, largest = 0;
  for (std::size_t first = 0; first < samples.size(); first += stride * block_length) {
    for (const int s : slope.step(first)) {
      if (const int here = (s > 0) - (s < 0); here != sign) {
        if (largest > 0 && !peak(largest)) return;
        sign = here;
        largest = 0;
      }
      largest = std::max(largest, std::abs(s));
    }
  }
  // No change of sign ends the last stretch, so its peak is given here.
  if (largest > 0) peak(largest);
}

// How high the edges of the recording are, as a slope.
struct EdgeHeights {
  // The height of its full edges: the median of the peaks at least 3/4 as high as the 256th
  // highest. The hiss of the silences gives many more peaks than the tape signal, but low
  // ones, and the steps into and out of silence are half as high; a fade along the tape leaves
  // the loud part of it. A long recording is measured in evenly spaced blocks: a few hundred
  // of them, spread over the tape, hold thousands of edges.
  int typical;
  // The height of the first full edges, for a tape that starts quieter or louder than it goes
  // on: the upper quartile of the first peaks above a quarter of the typical height, where
  // the steps out of silence are few and below it.
  int first;
};

EdgeHeights edge_heights(std::span<const std::uint8_t> samples) {
  constexpr std::size_t measured_blocks = 256;
  // 1000 blocks give a stride of 3, so 334 are measured.
  const std::size_t stride =
      std::max<std::size_t>(1, samples.size() / block_length / measured_blocks);
  std::array<std::uint64_t, largest_slope + 1> peaks{};
  std::uint64_t count = 0;
  for_each_peak(samples, stride, [&](int peak) {
    ++peaks[static_cast<std::size_t>(peak)];
    return ++count;
  });
  // With fewer than 2048 peaks the rank is an eighth of them: of 400, the 50th highest.
  const std::uint64_t rank = std::clamp<std::uint64_t>(count / 8, 1, 256);
  int top = largest_slope;
  for (std::uint64_t above = 0; top > 0 && (above += peaks[static_cast<std::size_t>(top)]) < rank;)
    --top;
  std::uint64_t high = 0;
  for (int v = 3 * top / 4; v <= largest_slope; ++v) high += peaks[static_cast<std::size_t>(v)];
  // Without any peaks `high` is 0 and the loop stops at once, leaving both heights at
  // largest_slope.
  EdgeHeights heights{largest_slope, 0};
  for (std::uint64_t above = 0;
       heights.typical > 0 &&
       (above += peaks[static_cast<std::size_t>(heights.typical)]) < (high + 1) / 2;)
    --heights.typical;

  constexpr std::size_t first_peaks = 64;
  std::vector<int> first;
  for_each_peak(samples, 1, [&](int peak) {
    if (4 * peak > heights.typical) first.push_back(peak);
    return first.size() < first_peaks;
  });
  // Of 64 peaks this is index 48, with 15 at or above it.
  const std::size_t quartile = first.size() * 3 / 4;
  std::nth_element(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(quartile),
                   first.end());
  heights.first = first.empty() ? heights.typical : first[quartile];
  return heights;
}

// --- The edges ---

struct Edge {
  // The middle of the step, in samples.
  double at;
  // The slope at its peak.
  int height;
  bool rising;
  // As high as the full edges around it, not a half step into or out of silence.
  bool full;
  // High enough to be an edge inside a record, where there are no half steps.
  bool inner;
};

// Finds the edges in the slope. An edge is a stretch where the slope goes beyond the
// threshold, until it falls back below half of that, and lies at the stretch's peak, put
// between samples by the parabola through the peak and its neighbours. The threshold is a third
// of an envelope of the heights of the full edges: it starts at the height of the recording's
// first edges, follows the edges as the level changes along the tape, falls slowly (a half-life
// of a second of the tape signal) while the edges found are lower, but never below a quarter
// of the typical edge, and holds through silence, so that the hiss there stays below it.
class SlopeEdgeFinder {
 public:
  explicit SlopeEdgeFinder(const EdgeHeights& heights)
      : envelope(heights.first), floor(heights.typical * floor_share) {}

  // Takes the slope at the positions from `first` on, and gives each edge that ends among them
  // to `sink`. The threshold holds for the block: it follows the envelope a block late, which
  // is nothing to a change of level along the tape.
  template <class Sink>
  void step(std::size_t first, std::span<const std::int16_t> slope, Sink&& sink) {
    const int threshold = std::max(least_threshold, static_cast<int>(envelope * threshold_share));
    const int release = threshold / 2;
    // Most of the recording lies within the threshold: mark where it does not, all at once (in
    // 16 bits, as the slope is, so that the compiler compares eight at a time), and pass over
    // the rest.
    const auto above = static_cast<std::int16_t>(threshold);
    const auto below = static_cast<std::int16_t>(-threshold);
    for (std::size_t i = 0; i < slope.size(); ++i) {
      beyond[i] = static_cast<std::uint8_t>(int{slope[i] > above} | int{slope[i] < below});
    }
    const auto* marks = beyond.data();
    const auto at = [&](std::size_t i) { return first + i; };
    const auto before_of = [&](std::size_t i) { return i > 0 ? slope[i - 1] : previous; };
    std::size_t i = 0;
    while (i < slope.size()) {
      if (direction == 0) {
        const void* next = std::memchr(marks + i, 1, slope.size() - i);
        if (!next) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - marks);
        direction = slope[i] > 0 ? 1 : -1;
        peak = 0;
      }
      for (; i < slope.size(); ++i) {
        const int along = direction * slope[i];
        // Chosen rather than branched on: whether a sample tops the peak is a toss-up.
        const bool higher = along > peak;
        before = higher ? direction * before_of(i) : before;
        peak_at = higher ? at(i) : peak_at;
        peak = higher ? along : peak;
        if (along < release) {
          sink(edge(peak_at + 1 >= first ? direction * slope[peak_at + 1 - first] : after));
          direction = 0;
          // The slope may be beyond the threshold the other way already: a pulse.
          break;
        }
      }
    }
    previous = slope.back();
    if (direction != 0 && peak_at + 1 < first + slope.size()) {
      after = direction * slope[peak_at + 1 - first];
    }
  }

 private:
  static constexpr double floor_share = 0.25;
  static constexpr double threshold_share = 1.0 / 3;
  // Edges lower than this share of the envelope are no full edge (the steps into and out of
  // silence are half as high), and leave it as it is.
  static constexpr double full_share = 2.0 / 3;
  // Inside a record there are no half steps, and the hiss stays below this share.
  static constexpr double inner_share = 0.5;
  static constexpr double envelope_memory = 16;  // edges
  static constexpr double envelope_half_life = samples_per_second;
  // Below this the slope is the flicker of the last bit.
  static constexpr int least_threshold = 2 * slope_reach;

  // The edge at the peak of the stretch that just ended, `after_peak` the slope after it.
  Edge edge(int after_peak) {
    const double curve = before - 2.0 * peak + after_peak;
    const double offset =
        curve < 0 ? std::clamp((before - after_peak) / (2 * curve), -0.5, 0.5) : 0;
    const double at = static_cast<double>(peak_at) + offset;
    // A silence says nothing of the level: only the time between the edges of a burst counts.
    // Over so short a time the fall is a fraction of a percent, where the first term of the
    // exponential is exact enough.
    envelope = std::max(floor, envelope * (1 - std::min(at - last_at, quiet) * std::numbers::ln2 /
                                                   envelope_half_life));
    last_at = at;
    const Edge edge{at, peak, direction > 0, peak >= envelope * full_share,
                    peak >= envelope * inner_share};
    if (edge.full) envelope += (peak - envelope) / envelope_memory;
    return edge;
  }

  double envelope;
  double floor;
  double last_at = 0;
  // The stretch in progress: its direction (0 when there is none), its peak and the slope
  // before it, along the direction, and where the peak lies.
  int direction = 0;
  int peak = 0, before = 0;
  std::size_t peak_at = 0;
  // The slope at the end of the last block, and after the peak when that lies there.
  int previous = 0, after = 0;
  std::array<std::uint8_t, block_length> beyond{};
};

// Keeps the edges of the records and makes them alternate in direction, as those of a signal of
// two levels do. Inside a record every edge is a full step between a 0-cell and a 1-cell, and
// full edges follow one another within a run of nine cells. Between records lie a silence at
// the centre, the half steps into and out of it (both towards the 1-cells) and the hiss, and
// the full edges on either side lie at least eleven cells apart: records part where full edges
// lie farther apart than that. A record runs from its start edge, the step out of silence into
// its start cell, found in the samples before its first full edge, to its last full edge, and
// the silence after it keeps the level of the 0-cells. Between the full edges of a record a
// lower edge counts when it stands above the hiss. A half step at either end that the hiss
// makes as high as a full edge is told from one by its direction, once the records have shown
// the tape's polarity, and before that by how far the samples step across it. Of two edges of
// one direction in a row within a record, a full one beats a lower one (a click or the hiss),
// and of two full ones (one edge heard twice) the higher stays; two lower ones are the steps
// into and out of a silence too short to part records, and the second stays. A record of a
// single edge is a crackle.
class Records {
 public:
  // The edges are those of `samples`.
  explicit Records(std::span<const std::uint8_t> samples) : samples(samples) {}

  // Takes the next edge found.
  void step(const Edge& edge) {
    if (!edge.full) {
      // Only those within a record can count.
      if (edge.at - last_full < record_gap) between.push_back(edge);
      return;
    }
    if (edge.at - last_full < record_gap) {
      if (opening) open(&edge);
      for (const Edge& e : between) {
        if (e.inner) take(e);
      }
      take(edge);
    } else {
      finish();
      opened = false;
      opening = Opening{edge, start_of(edge)};
    }
    between.clear();
    last_full = edge.at;
  }

  // Ends the record in progress. A step into silence that the hiss made as high as a full edge
  // is no edge of it.
  void finish() {
    if (opening) open(nullptr);
    if (fulls == 0) return;
    if (fulls >= 2 && last.at == latest_full.at && step_of_silence(latest_full, earlier_full)) {
      at.pop_back();
      last = before_last;
      latest_full = earlier_full;
    }
    // The record's last full edge steps into the 0-cells before the silence.
    zeros_rising += latest_full.rising ? 1 : -1;
    fulls = 0;
  }

  // Positions of the edges, in order, the first rising when first_rising, then alternating.
  std::vector<double> at;
  bool first_rising = false;

 private:
  // The start cell and the 1-cells after it are at most this long, with the speed 10 % slow.
  static constexpr double longest_ones = (longest_run_cells + 0.5) * nominal_cell / slowest_speed;
  // Full edges farther apart than this belong to two records: longer than nine cells on a tape
  // 10 % slow, with their jitter, and shorter than the eleven cells around a silence of nine
  // on one up to 4 % fast (around a silence of ten, up to 10 % fast).
  static constexpr double record_gap = (longest_run_cells + 1.5) * nominal_cell;
  // The slope of an edge reaches this far to either side of its middle.
  static constexpr std::ptrdiff_t blur = 3;
  // How far a start edge must stand out of the hiss against the step that stands out most
  // before a first full edge: the hiss in a short start cell stands out less than half as far.
  static constexpr double stand_share = 0.6;
  // A half step rises half as far as a full edge, measured alike; a full edge after a cell
  // drooping through a weak low end, at least 0.7 as far.
  static constexpr double half_share = 0.65;
  // The polarity is known once this many more records have shown one than the other.
  static constexpr int known_polarity = 2;

  // The start edge of a record whose first full edge is `full`: where the samples shortly
  // before it step from the level of the silence to that of the start cell, the other way. A
  // position is weighed by the difference between the mean of the cell after it (up to the full
  // edge) and of the cell before it, which hears that half step through more hiss than the
  // slope does, and by how far that stands out of the hiss, which grows with the samples the
  // means take. The start edge is the latest position where the difference reaches a quarter
  // of the full edge and stands out nearly as far as the step that stands out most, moved to
  // where it stands out most within a cell before: later than the step into the silence
  // before, which goes the same way.
  std::optional<double> start_of(const Edge& full) {
    constexpr auto cell = static_cast<std::ptrdiff_t>(nominal_cell);
    const auto end = static_cast<std::ptrdiff_t>(full.at) - blur;
    const auto begin =
        std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(full.at - longest_ones) - cell);
    if (end - begin < 2 * cell) return std::nullopt;
    // Twice each sample's distance from the centre, so that the samples turned over (255 - s)
    // give the same means turned over, to the last bit, and the same start edge.
    sums.assign(1, 0);
    for (std::ptrdiff_t i = begin; i < end; ++i) sums.push_back(sums.back() + 2 * cleaned(i) - 255);
    const auto mean = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
      return static_cast<double>(sums[static_cast<std::size_t>(to - begin)] -
                                 sums[static_cast<std::size_t>(from - begin)]) /
             static_cast<double>(to - from);
    };
    const double toward = full.rising ? -1 : 1;
    const auto difference = [&](std::ptrdiff_t p) {
      return toward * (mean(p, std::min(end, p + cell)) - mean(std::max(begin, p - cell), p));
    };
    const auto standing = [&](std::ptrdiff_t p) {
      const auto after = static_cast<double>(std::min(end, p + cell) - p);
      const auto before = static_cast<double>(p - std::max(begin, p - cell));
      return difference(p) * std::sqrt(after * before / (after + before));
    };
    // A quarter of the full edge, in twice the levels of a sample.
    const double least = full.height / (2.0 * slope_reach);
    const std::ptrdiff_t first = begin + cell / 2;
    double top = 0;
    for (std::ptrdiff_t p = first; p < end; ++p) {
      if (difference(p) >= least) top = std::max(top, standing(p));
    }
    for (std::ptrdiff_t p = end - 1; p >= first; --p) {
      if (difference(p) < least || standing(p) < stand_share * top) continue;
      std::ptrdiff_t best = p;
      for (std::ptrdiff_t q = p - 1; q >= std::max(first, p - cell); --q) {
        if (standing(q) > standing(best)) best = q;
      }
      return static_cast<double>(best);
    }
    return std::nullopt;
  }

  // The sample at `i` through the same median as the slope.
  int cleaned(std::ptrdiff_t i) const {
    const auto last = static_cast<std::ptrdiff_t>(samples.size()) - 1;
    const auto at = [&](std::ptrdiff_t k) {
      return samples[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, last))];
    };
    return median5(at(i - 2), at(i - 1), at(i), at(i + 1), at(i + 2));
  }

  // The first full edge of a record and its start edge, until the record's second full edge
  // (`next`, none when there is none) shows which they are. A step out of silence that the
  // hiss made as high as a full edge is the start edge itself.
  void open(const Edge* next) {
    const auto [full, start] = *std::exchange(opening, std::nullopt);
    if (next && step_of_silence(full, *next)) {
      take(full);
      return;
    }
    if (start) {
      take({*start, 0, !full.rising, false, false});
      take(full);
    } else if (at.empty() && full.at < longest_ones) {
      // The recording begins in the start cell.
      take(full);
    }
    // Otherwise the start edge is lost in the hiss, and the record is taken from the edge
    // after its first full edge: the start cell is lost either way, and the silence keeps the
    // level of the 0-cells. A full edge alone is a crackle.
  }

  // Whether `edge`, next to the full edge `full` in a record, is a step into or out of
  // silence. Such steps go towards the 1-cells of the tape, and no full edge at either end of a
  // record does: once the records have shown the tape's polarity (their last full edges step
  // into 0-cells), that decides. Before, the height does: a half step rises half as far as a
  // full edge, from the mean before it to the mean after, each away from the slope of the edge
  // and within a cell.
  bool step_of_silence(const Edge& edge, const Edge& full) const {
    if (std::abs(zeros_rising) >= known_polarity) return edge.rising != (zeros_rising > 0);
    return rise_of(edge) < half_share * rise_of(full);
  }

  double rise_of(const Edge& edge) const {
    constexpr std::ptrdiff_t width = 10;
    const auto middle = static_cast<std::ptrdiff_t>(edge.at);
    int rise = 0;
    for (std::ptrdiff_t k = blur; k < blur + width; ++k) {
      rise += cleaned(middle + k) - cleaned(middle - k);
    }
    return std::abs(rise);
  }

  // Takes `edge` into the record.
  void take(const Edge& edge) {
    if (!at.empty() && edge.rising == last.rising) {
      // The first edge of a record steps away from the level of the silence before it.
      if (!opened) return;
      const bool later = edge.full != last.full ? edge.full
                         : edge.full            ? edge.height > last.height
                                                : true;
      if (!later) return;
      at.back() = edge.at;
    } else {
      if (at.empty()) first_rising = edge.rising;
      at.push_back(edge.at);
      before_last = last;
    }
    last = edge;
    opened = true;
    if (edge.full) {
      earlier_full = std::exchange(latest_full, edge);
      ++fulls;
    }
  }

  std::span<const std::uint8_t> samples;
  // The edges since the last full edge.
  std::vector<Edge> between;
  // The cleaned samples before a first full edge, summed.
  std::vector<std::int64_t> sums;
  double last_full = -std::numeric_limits<double>::infinity();
  // Whether the record in progress has taken an edge yet.
  bool opened = false;
  // The edge taken last, and the one before it.
  Edge last{}, before_last{};
  // The full edges taken into the record in progress: how many, and the last two.
  int fulls = 0;
  Edge latest_full{}, earlier_full{};
  struct Opening {
    Edge full;
    std::optional<double> start;
  };
  std::optional<Opening> opening;
  // Records whose last full edge rises, less those where it falls.
  int zeros_rising = 0;
};

// --- The speed ---

// The runs of a record round to the right number of cells up to about 4 % off the nominal
// speed (a run of nine cells is then off by a third of a cell, with the jitter of its edges to
// come); beyond half of that the edges are put back at their times.
constexpr double speed_tolerance = 0.02;
// The speed follows a drift along the tape with this time constant, in seconds.
constexpr double speed_memory = 0.25;

// Runs of a tape signal lie within about a tenth of a cell of whole numbers of cells (0.14 with
// three samples of jitter at every edge); the runs between edges found in noise are as likely
// to lie anywhere, a misfit of 0.3.
constexpr double largest_misfit = 0.2;

// The cell length that fits runs best, in the least squares of their lengths against whole
// numbers of cells, each run's count of cells taken with a cell length given beside it.
struct CellFit {
  void add(double length, double per_cell) {
    // Runs are never negative: the cast rounds.
    const auto cells = static_cast<double>(static_cast<int>(length * per_cell + 0.5));
    if (cells < 1 || cells > longest_run_cells) return;
    lengths += length * cells;
    squares += cells * cells;
    length_squares += length * length;
    ++runs;
  }

  double cell() const { return lengths / squares; }

  // How far, in cells, the runs lie from whole numbers of cell(), as a root mean square.
  double misfit() const {
    return std::sqrt(std::max(0.0, length_squares - lengths * lengths / squares) / runs) / cell();
  }

  double lengths = 0, squares = 0, length_squares = 0, runs = 0;
};

// The cell length of the tape, block by block of the recording, from the runs between its edges
// (not those of silence).
class CellLength {
 public:
  CellLength(std::span<const double> edges, std::size_t length)
      : blocks((length + block_length - 1) / block_length), measured(blocks) {
    runs.reserve(edges.size());
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      const double run = edges[i + 1] - edges[i];
      if (run > quiet) continue;
      const double middle = std::max(0.0, (edges[i] + edges[i + 1]) / 2);
      const std::size_t block =
          std::min(blocks - 1, static_cast<std::size_t>(middle) / block_length);
      runs.push_back({run, block});
      measured[block] = true;
    }
  }

  // The cell length over the whole tape; none when there are no runs to measure it by, or
  // they do not cluster at whole numbers of cells.
  std::optional<double> overall() const {
    // A run of one cell lies in this range at any speed from 10 % fast to 10 % slow, with a
    // few samples to spare either way, and no run of two does; those give the first guess.
    double ones = 0, count = 0;
    for (const Run& run : runs) {
      const bool one = run.length >= 0.65 * nominal_cell && run.length <= 1.45 * nominal_cell;
      ones += one ? run.length : 0;
      count += one;
    }
    if (count == 0) return std::nullopt;
    double cell = within_range(ones / count);
    CellFit fit;
    for (int round = 0; round < 2; ++round) {
      fit = {};
      for (const Run& run : runs) fit.add(run.length, 1 / cell);
      cell = within_range(fit.cell());
    }
    if (fit.misfit() > largest_misfit) return std::nullopt;
    return cell;
  }

  // The cell length of every block, smoothed along the tape, starting from `overall`. A block
  // without runs takes those of its neighbours, and one far from any the overall length.
  std::vector<double> by_block(double overall) const {
    std::vector<double> per_cell(blocks, 1 / overall);
    std::vector<CellFit> fits(blocks);
    for (int round = 0; round < 2; ++round) {
      std::fill(fits.begin(), fits.end(), CellFit{});
      for (const Run& run : runs) fits[run.block].add(run.length, per_cell[run.block]);
      smooth(fits);
      constexpr double prior = 1e-6;
      for (std::size_t b = 0; b < blocks; ++b) {
        per_cell[b] =
            1 / within_range((fits[b].lengths + prior * overall) / (fits[b].squares + prior));
      }
    }
    for (double& cell : per_cell) cell = 1 / cell;
    return per_cell;
  }

  // Whether any block with runs of its own is off the nominal speed by more than decoding
  // absorbs.
  bool off_speed(const std::vector<double>& cell) const {
    for (std::size_t b = 0; b < blocks; ++b) {
      if (measured[b] && std::abs(nominal_cell / cell[b] - 1) > speed_tolerance) return true;
    }
    return false;
  }

 private:
  struct Run {
    double length;
    std::size_t block;
  };

  static double within_range(double cell) {
    return std::clamp(cell, nominal_cell / fastest_speed, nominal_cell / slowest_speed);
  }

  // Forwards and then backwards through the blocks, so that a drift is followed without lag.
  static void smooth(std::vector<CellFit>& fits) {
    const double keep =
        std::exp(-static_cast<double>(block_length) / (speed_memory * samples_per_second));
    const auto pass = [&](auto first, auto last) {
      CellFit state;
      for (auto it = first; it != last; ++it) {
        state.lengths = keep * state.lengths + (1 - keep) * it->lengths;
        state.squares = keep * state.squares + (1 - keep) * it->squares;
        *it = state;
      }
    };
    pass(fits.begin(), fits.end());
    pass(fits.rbegin(), fits.rend());
  }

  std::size_t blocks;
  std::vector<Run> runs;
  // Blocks with runs of their own.
  std::vector<bool> measured;
};

// Where a position of the recording lies in the restored samples.
double restored_position(const std::vector<Restored::Knot>& knots, double source) {
  if (knots.empty()) return source;
  const std::size_t b =
      std::min(knots.size() - 2, static_cast<std::size_t>(std::max(0.0, source)) / block_length);
  const Restored::Knot &from = knots[b], &to = knots[b + 1];
  return from.restored +
         (source - from.source) * (to.restored - from.restored) / (to.source - from.source);
}

// --- The restored signal ---

// A run is written in pieces of this many samples, the last reaching into the run after it,
// which overwrites it: the compiler stores a piece at once, where a call for each run's own
// length costs more than the writing.
constexpr std::size_t piece = 32;

// Writes the two levels between the edges, each edge at its place in the restored samples:
// `length` of them, into `samples`, which holds a piece more.
void render(const Records& edges, const std::vector<Restored::Knot>& knots, std::size_t length,
            std::vector<std::uint8_t>& samples) {
  // Before the first edge lies the level it leaves.
  std::uint8_t level = edges.first_rising ? restored_low : restored_high;
  std::size_t from = 0;
  for (const double at : edges.at) {
    // Clamped first, so that the cast rounds.
    const auto to =
        static_cast<std::size_t>(std::clamp(restored_position(knots, at), static_cast<double>(from),
                                            static_cast<double>(length)) +
                                 0.5);
    for (std::size_t p = from; p < to; p += piece) std::memset(samples.data() + p, level, piece);
    level = level == restored_low ? restored_high : restored_low;
    from = to;
  }
  std::memset(samples.data() + from, level, length - from);
}

}  // namespace

double Restored::source_position(double restored_position) const {
  if (knots.empty()) return restored_position;
  const auto after = std::upper_bound(knots.begin() + 1, knots.end() - 1, restored_position,
                                      [](double r, const Knot& knot) { return r < knot.restored; });
  const Knot &from = after[-1], &to = *after;
  return from.source + (restored_position - from.restored) * (to.source - from.source) /
                           (to.restored - from.restored);
}

Restored restore(std::span<const std::uint8_t> samples) {
  Restored out;
  SlopeEdgeFinder finder{edge_heights(samples)};
  Records edges{samples};
  for_each_block(samples, [&](std::size_t first, std::span<const std::int16_t> slope) {
    finder.step(first, slope, [&](const Edge& edge) { edges.step(edge); });
  });
  edges.finish();

  CellLength cell_length{edges.at, samples.size()};
  std::size_t length = samples.size();
  if (const std::optional<double> overall = cell_length.overall()) {
    out.speed = nominal_cell / *overall;
    const std::vector<double> cell = cell_length.by_block(*overall);
    if (cell_length.off_speed(cell)) {
      out.corrected = true;
      out.knots.push_back({0, 0});
      for (std::size_t b = 0; b < cell.size(); ++b) {
        const double source = static_cast<double>(std::min((b + 1) * block_length, samples.size()));
        const Restored::Knot& last = out.knots.back();
        out.knots.push_back(
            {last.restored + (source - last.source) * nominal_cell / cell[b], source});
      }
      length = static_cast<std::size_t>(std::round(out.knots.back().restored));
    }
  }
  out.samples.resize(length + piece);
  render(edges, out.knots, length, out.samples);
  out.samples.resize(length);
  return out;
}

}  // namespace ferrite
