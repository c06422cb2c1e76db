#include "scan/input/first_look.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "ferrite/level.hpp"
#include "scan/parallel.hpp"

namespace ferrite::input {

namespace {

// Each sample is weighed against the mean of those around it, about four cells' worth: the
// middle of a tape's signal wherever its level drifts, so that a hum or a slow offset under a
// weak tape does not hide it.
constexpr std::size_t mean_half_width = 36;
// And each is first smoothed over about a quarter of a cell, which keeps the tape's cells and takes
// the edge off noise: a weak copy under a sound card's noise still runs at its cells' lengths.
constexpr std::size_t smooth_half_width = 2;

// A stretch runs as a tape does where at least this share of its samples lies in runs of one or
// two cells, and its runs fall near a whole number of cells far more often than halfway between:
// noise filtered down to the cells' frequencies gives runs of those lengths too, but spread
// evenly over them.
constexpr double tape_share = 0.5;
constexpr double near_to_between = 3;
// A run counts as near a whole number of cells within this many cells of it (a tape up to 10 %
// off its speed, two cells of it), and as between two within this many of the half.
constexpr double near_cells = 0.2, between_cells = 0.1;

// One channel holds tape plainly with this many stretches (about 6 s) that run as a tape does.
// Another plainly holds none with none, and in no stretch either many samples in runs of one or
// two cells or those runs gathered near whole cells at all. White noise, as a sound card's
// empty input gives, has a third of its samples in such runs and 0.7 times as many near whole
// cells as between; a tape at a quarter of the level of the white noise over it, which barely
// reads, 4.7 times; noise filtered down to the cells' frequencies 1.6 to 2.2 times, and is kept
// as a channel in doubt.
constexpr std::uint64_t plain_stretches = 4;
constexpr double nowhere_near = tape_share / 2, not_gathered = 1.5;

// A length at 44100 Hz at `rate`, to the nearest sample.
std::size_t at_rate(std::size_t length, double rate) {
  return static_cast<std::size_t>(static_cast<double>(length) * rate / samples_per_second + 0.5);
}

}  // namespace

LookLengths lengths_at(double rate) {
  LookLengths lengths{at_rate(smooth_half_width, rate),
                      at_rate(mean_half_width, rate),
                      at_rate(look_stretch, rate),
                      {}};
  const double per_cell = rate / cells_per_second;
  // One more, of none of the kinds, for every longer run.
  lengths.run_kinds.resize(static_cast<std::size_t>(2.5 * per_cell) + 2);
  for (std::size_t length = 0; length + 1 < lengths.run_kinds.size(); ++length) {
    const double cells = static_cast<double>(length) / per_cell;
    if (cells < 0.5 || cells >= 2.5) continue;
    const double whole = static_cast<double>(static_cast<long>(cells + 0.5));
    const double off = cells > whole ? cells - whole : whole - cells;
    lengths.run_kinds[length] = {true, off <= near_cells, 0.5 - off <= between_cells};
  }
  return lengths;
}

void Look::add(const Look& other) {
  stretches += other.stretches;
  tape_like += other.tape_like;
  most = std::max(most, other.most);
  clustered = std::max(clustered, other.clustered);
}

Look look_at(std::span<const std::uint8_t> samples) {
  static const LookLengths at_44100 = lengths_at(samples_per_second);
  return look_at(samples, at_44100);
}

Look look_at(std::span<const std::uint8_t> samples, const LookLengths& lengths) {
  Look look;
  const std::size_t n = samples.size();
  const std::size_t mean_half_width = lengths.mean_half_width,
                    smooth_half_width = lengths.smooth_half_width;
  // In whole numbers: a sum of the smoothing's samples times the mean's width, and the other way
  // round, stay far below 2^32 at any rate the look is taken at.
  const auto mean_width = static_cast<std::uint32_t>(2 * mean_half_width + 1),
             smooth_width = static_cast<std::uint32_t>(2 * smooth_half_width + 1);
  if (n <= mean_width) return look;
  look.stretches = 1;
  // Sums of the samples before each, for the mean of any stretch of them (in a long span the
  // sums wrap, and their differences still hold). The samples within the mean's reach of either
  // end are left out, a few dozen of a stretch's tens of thousands.
  std::vector<std::uint32_t> before(n + 1);
  for (std::size_t i = 0; i < n; ++i) before[i + 1] = before[i] + samples[i];
  const std::size_t from = mean_half_width, to = n - mean_half_width;
  std::vector<std::uint8_t> high(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const std::uint32_t near = before[i + smooth_half_width + 1] - before[i - smooth_half_width];
    const std::uint32_t mean = before[i + mean_half_width + 1] - before[i - mean_half_width];
    high[i - from] = near * mean_width > mean * smooth_width;
  }
  // Where the signal crosses its mean, noted without a branch: noise crosses it every few
  // samples, at random.
  std::vector<std::uint32_t> crossings(high.size());
  std::size_t crossed = 0;
  for (std::size_t i = 1; i < high.size(); ++i) {
    crossings[crossed] = static_cast<std::uint32_t>(i);
    crossed += high[i] != high[i - 1];
  }
  // The runs between crossings; the first begins before the samples looked at and is not
  // counted, nor is the last, which ends after them. Runs longer than the table are none of its
  // kinds.
  const std::size_t longest = lengths.run_kinds.size() - 1;
  std::uint64_t in_cells = 0, near = 0, between = 0;
  for (std::size_t k = 1; k < crossed; ++k) {
    const std::size_t length = crossings[k] - crossings[k - 1];
    const LookLengths::RunKind kind = lengths.run_kinds[std::min(length, longest)];
    in_cells += kind.in_cells ? length : 0;
    near += kind.near;
    between += kind.between;
  }
  look.most = static_cast<double>(in_cells) / static_cast<double>(high.size());
  look.clustered = static_cast<double>(near) / static_cast<double>(between + 1);
  if (look.most >= tape_share && look.clustered >= near_to_between) look.tape_like = 1;
  return look;
}

std::vector<Look> look_at(const Channels& channels, std::size_t cores) {
  const std::size_t count = channels.size();
  const std::uint64_t length = channels.length();
  const std::size_t stretches =
      static_cast<std::size_t>((length + look_stretch - 1) / look_stretch);
  cores = workers_for(cores);
  std::vector<std::vector<Look>> found(count, std::vector<Look>(stretches));
  std::vector<std::vector<std::uint8_t>> buffers(cores, std::vector<std::uint8_t>(look_stretch));
  // A channel that plainly holds tape is looked at no further: the stretches are taken in their
  // order along the recording, and the tape's come first.
  std::vector<std::atomic<std::uint64_t>> tape_like(count);
  in_parallel(count * stretches, cores, [&](std::size_t worker, std::size_t job) {
    const std::size_t channel = job % count, k = job / count;
    if (plainly_tape(tape_like[channel])) return;
    const std::uint64_t at = std::uint64_t{k} * look_stretch;
    std::vector<std::uint8_t>& buffer = buffers[worker];
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(look_stretch, length - at));
    channels.read(channel, at, std::span(buffer).first(n));
    found[channel][k] = look_at(std::span(buffer).first(n));
    tape_like[channel] += found[channel][k].tape_like;
  });
  std::vector<Look> looks(count);
  for (std::size_t c = 0; c < count; ++c) {
    for (const Look& l : found[c]) looks[c].add(l);
  }
  return looks;
}

bool plainly_tape(std::uint64_t tape_like) {
  return tape_like >= plain_stretches;
}

std::vector<bool> left_out(std::span<const Look> looks) {
  const bool some_plain =
      std::ranges::any_of(looks, [](const Look& l) { return plainly_tape(l.tape_like); });
  std::vector<bool> out;
  for (const Look& l : looks) {
    out.push_back(some_plain && l.tape_like == 0 &&
                  (l.most <= nowhere_near || l.clustered <= not_gathered));
  }
  return out;
}

std::vector<bool> left_out(const Channels& channels, std::size_t cores) {
  if (channels.size() < 2) return std::vector<bool>(channels.size(), false);
  return left_out(look_at(channels, cores));
}

std::string left_out_text(std::size_t channel) {
  return "channel " + std::to_string(channel + 1) +
         " left out: nowhere does it run at a tape's cell lengths";
}

}  // namespace ferrite::input
