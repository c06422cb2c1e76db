#include "scan/input/first_look.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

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

}  // namespace

Look look_at(std::span<const std::uint8_t> samples) {
  Look look;
  const std::size_t n = samples.size();
  if (n <= 2 * mean_half_width) return look;
  look.stretches = 1;
  // Sums of the samples before each, for the mean of any stretch of them.
  std::vector<std::uint32_t> before(n + 1);
  for (std::size_t i = 0; i < n; ++i) before[i + 1] = before[i] + samples[i];
  // The sum and count of the samples within `half` of sample i, cut at the stretch's ends.
  const auto around = [&](std::size_t i, std::size_t half) {
    const std::size_t from = i - std::min(i, half), to = std::min(n, i + half + 1);
    return std::pair{static_cast<std::int64_t>(before[to] - before[from]),
                     static_cast<std::int64_t>(to - from)};
  };
  std::uint64_t in_cells = 0, near = 0, between = 0;
  bool level = false, first = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [near_sum, near_count] = around(i, smooth_half_width);
    const auto [mean_sum, mean_count] = around(i, mean_half_width);
    const bool high = near_sum * mean_count > mean_sum * near_count;
    if (high == level) continue;
    // The run before this edge; the first one begins before the stretch and is not counted.
    if (!first) {
      const std::size_t length = i - start;
      const double cells = static_cast<double>(length) / samples_per_cell;
      if (cells >= 0.5 && cells < 2.5) {
        in_cells += length;
        const double off = std::abs(cells - std::round(cells));
        if (off <= near_cells) ++near;
        if (0.5 - off <= between_cells) ++between;
      }
    }
    first = false;
    level = high;
    start = i;
  }
  look.most = static_cast<double>(in_cells) / static_cast<double>(n);
  look.clustered = static_cast<double>(near) / static_cast<double>(between + 1);
  if (look.most >= tape_share && look.clustered >= near_to_between) look.tape_like = 1;
  return look;
}

std::vector<Look> look_at(const Channels& channels, std::size_t cores) {
  const std::size_t count = channels.size();
  const std::uint64_t length = channels.length();
  const std::size_t stretches =
      static_cast<std::size_t>((length + look_stretch - 1) / look_stretch);
  if (cores == 0) cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::vector<Look>> found(count, std::vector<Look>(stretches));
  std::vector<std::vector<std::uint8_t>> buffers(cores, std::vector<std::uint8_t>(look_stretch));
  in_parallel(count * stretches, cores, [&](std::size_t worker, std::size_t job) {
    const std::size_t channel = job / stretches, k = job % stretches;
    const std::uint64_t at = std::uint64_t{k} * look_stretch;
    std::vector<std::uint8_t>& buffer = buffers[worker];
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(look_stretch, length - at));
    channels.read(channel, at, std::span(buffer).first(n));
    found[channel][k] = look_at(std::span(buffer).first(n));
  });
  std::vector<Look> looks(count);
  for (std::size_t c = 0; c < count; ++c) {
    for (const Look& l : found[c]) {
      looks[c].stretches += l.stretches;
      looks[c].tape_like += l.tape_like;
      looks[c].most = std::max(looks[c].most, l.most);
      looks[c].clustered = std::max(looks[c].clustered, l.clustered);
    }
  }
  return looks;
}

std::vector<bool> left_out(std::span<const Look> looks) {
  const bool some_plain =
      std::ranges::any_of(looks, [](const Look& l) { return l.tape_like >= plain_stretches; });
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
         " left out: it runs nowhere at the lengths of a tape's cells";
}

}  // namespace ferrite::input
