#include "restore.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "frame.hpp"
#include "level.hpp"

namespace ferrite {

namespace {

constexpr double nominal_cell = static_cast<double>(samples_per_second) / cells_per_second;

// The longest run inside a record: a byte of 0x00 holds its start cell and eight 1-cells, one
// of 0xff eight 0-cells and the idle 0-cell before the next start cell.
constexpr int longest_run_cells = frame_cells;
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
    const auto signed_first = static_cast<std::ptrdiff_t>(first);
    for (std::size_t j = 0; j < n + 2 * slope_margin; ++j) {
      const std::ptrdiff_t at = signed_first - slope_margin + static_cast<std::ptrdiff_t>(j);
      padded[j] = samples[static_cast<std::size_t>(
          std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(samples.size()) - 1))];
    }
    // median[j] is the cleaned sample at first - slope_reach + j.
    for (std::size_t j = 0; j < n + 2 * slope_reach; ++j) {
      median[j] = median5(padded[j], padded[j + 1], padded[j + 2], padded[j + 3], padded[j + 4]);
    }
    for (std::size_t j = 0; j < n + 2 * slope_reach; ++j) sum[j + 1] = sum[j] + median[j];
    for (std::size_t i = 0; i < n; ++i) {
      slope[i] =
          static_cast<std::int16_t>(sum[i + 2 * slope_reach] - 2 * sum[i + slope_reach] + sum[i]);
    }
    return {slope.data(), n};
  }

 private:
  std::span<const std::uint8_t> samples;
  std::array<std::uint8_t, block_length + 2 * slope_margin> padded{};
  std::array<std::uint8_t, block_length + 2 * slope_reach> median{};
  std::array<std::int32_t, block_length + 2 * slope_reach + 1> sum{};
  std::array<std::int16_t, block_length> slope{};
};

template <class Block>
void for_each_block(std::span<const std::uint8_t> samples, Block&& block) {
  Slope slope{samples};
  for (std::size_t first = 0; first < samples.size(); first += block_length) {
    block(first, slope.step(first));
  }
}

constexpr int largest_slope = slope_reach * 255;

// The height of the recording's own full edges, as a slope: the median of the peaks at least
// half as high as the 256th highest, where a peak is the largest slope of a stretch of one
// sign. The hiss of the silences gives many more peaks than the tape signal, but low ones; a
// fade along the tape leaves the loud part of it.
int typical_edge(std::span<const std::uint8_t> samples) {
  std::array<std::uint64_t, largest_slope + 1> peaks{};
  int sign = 0, peak = 0;
  for_each_block(samples, [&](std::size_t, std::span<const std::int16_t> slope) {
    for (const int s : slope) {
      const int here = (s > 0) - (s < 0);
      if (here != sign) {
        ++peaks[static_cast<std::size_t>(peak)];
        sign = here;
        peak = 0;
      }
      peak = std::max(peak, std::abs(s));
    }
  });
  ++peaks[static_cast<std::size_t>(peak)];
  peaks[0] = 0;

  std::uint64_t count = 0;
  for (const std::uint64_t n : peaks) count += n;
  const std::uint64_t rank = std::clamp<std::uint64_t>(count / 8, 1, 256);
  int top = largest_slope;
  for (std::uint64_t above = 0; top > 0 && (above += peaks[static_cast<std::size_t>(top)]) < rank;)
    --top;
  std::uint64_t high = 0;
  for (int v = top / 2; v <= largest_slope; ++v) high += peaks[static_cast<std::size_t>(v)];
  int typical = largest_slope;
  for (std::uint64_t above = 0;
       typical > 0 && (above += peaks[static_cast<std::size_t>(typical)]) < (high + 1) / 2;)
    --typical;
  return typical;
}

// --- The edges ---

struct Edge {
  // The middle of the step, in samples.
  double at;
  // The slope at its peak.
  int height;
  bool rising;
};

// Finds the edges in the slope. An edge is a stretch where the slope goes beyond the
// threshold, until it falls back below half of that, and lies at the stretch's peak, put
// between samples by the parabola through the peak and its neighbours. The threshold is a third
// of an envelope of the heights of the full edges: it starts at the recording's typical edge,
// follows the edges as the level changes along the tape, and falls slowly where there are none
// (a half-life of a second), but never below a quarter of the typical edge, so that the hiss of
// a long silence stays below it.
class EdgeFinder {
 public:
  explicit EdgeFinder(int typical) : envelope(typical), floor(typical * floor_share) {
    set_threshold();
  }

  // Takes the slope at the positions from `first` on, and gives each edge that ends among them
  // to `sink`.
  template <class Sink>
  void step(std::size_t first, std::span<const std::int16_t> slope, Sink&& sink) {
    envelope = std::max(
        floor, envelope * std::exp2(-static_cast<double>(slope.size()) / envelope_half_life));
    set_threshold();
    for (std::size_t i = 0; i < slope.size(); ++i) {
      const int s = slope[i];
      if (direction == 0) {
        if (s > threshold || s < -threshold) begin(s > 0 ? 1 : -1, s, first + i);
      } else if (const int along = direction * s; along > peak) {
        before = direction * previous;
        peak = along;
        peak_at = first + i;
      } else {
        if (peak_at + 1 == first + i) after = along;
        if (along < release) {
          const int was = direction;
          sink(edge());
          direction = 0;
          // The slope may already be beyond the threshold the other way: a pulse.
          if (-along > threshold) begin(-was, s, first + i);
        }
      }
      previous = s;
    }
  }

 private:
  static constexpr double floor_share = 0.25;
  static constexpr double threshold_share = 1.0 / 3;
  // Edges lower than this share of the envelope (the steps into and out of silence, which are
  // half as high) leave it as it is.
  static constexpr double full_share = 2.0 / 3;
  static constexpr double envelope_memory = 16;  // edges
  static constexpr double envelope_half_life = samples_per_second;
  // Below this the slope is the flicker of the last bit.
  static constexpr int least_threshold = 2 * slope_reach;

  void set_threshold() {
    threshold = std::max(least_threshold, static_cast<int>(envelope * threshold_share));
    release = threshold / 2;
  }

  void begin(int dir, int s, std::size_t at) {
    direction = dir;
    before = direction * previous;
    peak = direction * s;
    peak_at = at;
  }

  Edge edge() {
    const double curve = before - 2.0 * peak + after;
    const double offset = curve < 0 ? std::clamp((before - after) / (2 * curve), -0.5, 0.5) : 0;
    if (peak >= envelope * full_share) envelope += (peak - envelope) / envelope_memory;
    set_threshold();
    return {static_cast<double>(peak_at) + offset, peak, direction > 0};
  }

  double envelope;
  double floor;
  int threshold = 0, release = 0;
  // The stretch in progress: its direction (0 when there is none), and its peak with the
  // slope on either side of it, all along the direction.
  int direction = 0;
  int peak = 0, before = 0, after = 0;
  std::size_t peak_at = 0;
  int previous = 0;
};

// Makes the edges alternate in direction, as those of a signal of two levels do. Two edges in a
// row of one direction come from the way in and out of silence: a record ends with a 0-cell,
// steps halfway to the centre and stays there, and steps on from there into the start cell of
// the next record, in the same direction. The first of the two goes, so that the silence keeps
// the level of the 0-cell before it. Two of one direction closer than half a cell are one edge
// heard twice, and the higher stays. An edge with silence on both sides is a crackle in the
// silence: a record has at least two edges, less than a run apart. The silence at the end of
// the recording has no start cell after it to show that its way in goes, so there the
// direction of the start cells (the first edges after silence) decides.
class Alternation {
 public:
  // Takes the next edge found.
  void step(const Edge& edge) {
    if (pending && !(pending_after_quiet && edge.at - pending->at > quiet)) take(*pending);
    pending_after_quiet = edge.at - last > quiet;
    if (pending_after_quiet || first) start_rising = edge.rising;
    first = false;
    pending = edge;
    last = edge.at;
  }

  // Takes the end of the recording, at `end`.
  void finish(double end) {
    if (pending &&
        !(end - pending->at > quiet && (pending_after_quiet || pending->rising == start_rising))) {
      take(*pending);
    }
    pending.reset();
  }

  // Positions of the edges, in order, the first rising when first_rising, then alternating.
  std::vector<double> at;
  bool first_rising = false;

 private:
  static constexpr double split = nominal_cell / 2;

  void take(const Edge& edge) {
    if (!at.empty() && edge.rising == last_rising) {
      if (edge.at - at.back() < split && edge.height <= last_height) return;
      at.back() = edge.at;
    } else {
      if (at.empty()) first_rising = edge.rising;
      at.push_back(edge.at);
      last_rising = edge.rising;
    }
    last_height = edge.height;
  }

  std::optional<Edge> pending;
  bool pending_after_quiet = false;
  // The edge before the pending one, the start of the recording before the first.
  double last = 0;
  bool first = true;
  // The direction of the latest start cell.
  bool start_rising = false;
  bool last_rising = false;
  int last_height = 0;
};

// --- The speed ---

constexpr double slowest = 0.9, fastest = 1.1;
// The runs of a record round to the right number of cells up to about 4 % off the nominal
// speed (a run of nine cells is then off by a third of a cell, with the jitter of its edges to
// come); beyond half of that the edges are put back at their times.
constexpr double speed_tolerance = 0.02;
// The speed follows a drift along the tape with this time constant, in seconds.
constexpr double speed_memory = 0.25;

// The cell length that fits runs best, in the least squares of their lengths against whole
// numbers of cells. `cell_of(run)` gives the cell length that counts a run's cells.
struct CellFit {
  void add(double length, double cell) {
    const double cells = std::round(length / cell);
    if (cells < 1 || cells > longest_run_cells) return;
    lengths += length * cells;
    squares += cells * cells;
  }
  double lengths = 0, squares = 0;
};

// The cell length of the tape, block by block of the recording, from the runs between its edges
// (not those of silence).
class CellLength {
 public:
  CellLength(std::span<const double> edges, std::size_t length)
      : edges(edges), blocks((length + block_length - 1) / block_length) {}

  // The cell length over the whole tape; none when there are no runs to measure it by.
  std::optional<double> overall() {
    // A run of one cell lies in this range at any speed from 10 % fast to 10 % slow, with a
    // few samples to spare either way, and no run of two does; those give the first guess.
    double ones = 0, count = 0;
    for_each_run([&](double run, std::size_t) {
      if (run >= 0.65 * nominal_cell && run <= 1.45 * nominal_cell) ones += run, ++count;
    });
    if (count == 0) return std::nullopt;
    double cell = ones / count;
    for (int round = 0; round < 3; ++round) {
      CellFit fit;
      for_each_run([&](double run, std::size_t) { fit.add(run, cell); });
      cell = std::clamp(fit.lengths / fit.squares, nominal_cell / fastest, nominal_cell / slowest);
    }
    return cell;
  }

  // The cell length of every block, smoothed along the tape, starting from `overall`. A block
  // without runs takes those of its neighbours, and one far from any the overall length.
  std::vector<double> by_block(double overall) {
    std::vector<double> cell(blocks, overall);
    std::vector<CellFit> fits(blocks);
    for (int round = 0; round < 2; ++round) {
      std::fill(fits.begin(), fits.end(), CellFit{});
      for_each_run([&](double run, std::size_t block) { fits[block].add(run, cell[block]); });
      smooth(fits);
      constexpr double prior = 1e-6;
      for (std::size_t b = 0; b < blocks; ++b) {
        cell[b] = std::clamp((fits[b].lengths + prior * overall) / (fits[b].squares + prior),
                             nominal_cell / fastest, nominal_cell / slowest);
      }
    }
    return cell;
  }

  // Whether any block with runs of its own is off the nominal speed by more than decoding
  // absorbs.
  bool off_speed(const std::vector<double>& cell) const {
    std::vector<bool> measured(blocks);
    for_each_run([&](double, std::size_t block) { measured[block] = true; });
    for (std::size_t b = 0; b < blocks; ++b) {
      if (measured[b] && std::abs(nominal_cell / cell[b] - 1) > speed_tolerance) return true;
    }
    return false;
  }

 private:
  template <class Run>
  void for_each_run(Run&& run) const {
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      const double length = edges[i + 1] - edges[i];
      if (length > quiet) continue;
      const double middle = std::max(0.0, (edges[i] + edges[i + 1]) / 2);
      run(length, std::min(blocks - 1, static_cast<std::size_t>(middle) / block_length));
    }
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

  std::span<const double> edges;
  std::size_t blocks;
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

// Writes the two levels between the edges, each edge at its place in the restored samples.
void render(const Alternation& edges, const std::vector<Restored::Knot>& knots,
            std::vector<std::uint8_t>& samples) {
  // Before the first edge lies the level it leaves.
  std::uint8_t level = edges.first_rising ? restored_low : restored_high;
  std::size_t from = 0;
  for (const double at : edges.at) {
    const auto to = static_cast<std::size_t>(std::clamp(std::round(restored_position(knots, at)),
                                                        static_cast<double>(from),
                                                        static_cast<double>(samples.size())));
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from),
              samples.begin() + static_cast<std::ptrdiff_t>(to), level);
    level = level == restored_low ? restored_high : restored_low;
    from = to;
  }
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(), level);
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
  EdgeFinder finder{typical_edge(samples)};
  Alternation edges;
  for_each_block(samples, [&](std::size_t first, std::span<const std::int16_t> slope) {
    finder.step(first, slope, [&](const Edge& edge) { edges.step(edge); });
  });
  edges.finish(static_cast<double>(samples.size()));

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
  out.samples.resize(length);
  render(edges, out.knots, out.samples);
  return out;
}

}  // namespace ferrite
