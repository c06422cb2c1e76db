#include "scan/restore/cell_length.hpp"

#include <algorithm>
#include <cmath>

namespace ferrite::input {

namespace {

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

}  // namespace

CellLength::CellLength(const EdgeList& edges, std::size_t length)
    : edges(edges), blocks((length + block_samples - 1) / block_samples), measured(blocks) {
  for_each_run([&](const Run& run) { measured[run.block] = true; });
}

std::optional<double> CellLength::overall() const {
  // A run of one cell lies in this range at any speed from 10 % fast to 10 % slow, with a
  // few samples to spare either way, and no run of two does; those give the first guess.
  double ones = 0, count = 0;
  for_each_run([&](const Run& run) {
    const bool one = run.length >= 0.65 * samples_per_cell && run.length <= 1.45 * samples_per_cell;
    ones += one ? run.length : 0;
    count += one;
  });
  if (count == 0) return std::nullopt;
  double cell = within_range(ones / count);
  CellFit fit;
  for (int round = 0; round < 2; ++round) {
    fit = {};
    for_each_run([&](const Run& run) { fit.add(run.length, 1 / cell); });
    cell = within_range(fit.cell());
  }
  if (fit.misfit() > largest_misfit) return std::nullopt;
  return cell;
}

std::vector<double> CellLength::by_block(double overall) const {
  std::vector<double> per_cell(blocks, 1 / overall);
  std::vector<CellFit> fits(blocks);
  for (int round = 0; round < 2; ++round) {
    std::fill(fits.begin(), fits.end(), CellFit{});
    for_each_run([&](const Run& run) { fits[run.block].add(run.length, per_cell[run.block]); });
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

bool CellLength::off_speed(const std::vector<double>& cell) const {
  for (std::size_t b = 0; b < blocks; ++b) {
    if (measured[b] && std::abs(samples_per_cell / cell[b] - 1) > speed_tolerance) return true;
  }
  return false;
}

double CellLength::within_range(double cell) {
  return std::clamp(cell, samples_per_cell / fastest_speed, samples_per_cell / slowest_speed);
}

void CellLength::smooth(std::vector<CellFit>& fits) {
  const double keep =
      std::exp(-static_cast<double>(block_samples) / (speed_memory * samples_per_second));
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

}  // namespace ferrite::input
