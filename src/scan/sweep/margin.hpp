// How firmly a record is read: how far its runs lie from the rounding points between two
// counts of cells. A run a tenth of a cell from such a point reads as the other count with a
// little more noise or drift, while a record whose runs all lie well inside their counts is
// read the same however the noise falls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scan/sweep/fingerprint.hpp"
#include "scan/sweep/records.hpp"

namespace ferrite {

// A record read again from a stretch of the samples, with the runs that make each byte.
struct RecordReading {
  std::vector<std::uint8_t> bytes;
  // In cells: the least distance of any of its runs from a rounding point, up to 1/2.
  double margin = 0;
  // The first sample of its first start cell.
  std::uint64_t start = 0;
  // For each byte, the least margin of the runs that make it: a run split by a glitch too short
  // for a cell gives 0 there, for its count rests on where the glitch fell.
  std::vector<float> byte_margins;
  // For each byte, the sample after the last run that makes it, in the samples read: byte k
  // lies between the end of byte k - 1 (or `start`) and its own.
  std::vector<std::uint64_t> byte_ends;
  // Where a run that gives cells follows one of the other level inside the record, in the
  // samples read, the byte of the record it begins cells of, and the run's level.
  struct Edge {
    std::uint64_t sample, byte;
    int level;
  };
  std::vector<Edge> edges;
};

// The margin of a run, or of runs of one level parted only by flicker (runs too short for a
// cell, which the cell timing passes over): `cells` is the number of cells they gave, and their
// length lies between `shortest` samples (the runs alone) and `longest` (with the flicker
// around them). Where no length in between rounds to `cells`, the count rests on how the
// flicker fell, and the margin is 0. Counts of max_run_cells or more hold for any longer run.
double run_margin(int cells, std::uint64_t shortest, std::uint64_t longest);

// Decodes samples[begin, end) with `border` on `polarity`, from an idle start, and gives the
// bytes and margin of the last record found by its silence there; none when there is none.
// `begin` must lie in a silence, where the decoder is idle whatever came before.
std::optional<RecordReading> read_record(std::span<const std::uint8_t> samples, int border,
                                         Polarity polarity, std::uint64_t begin, std::uint64_t end);

// The record that `fingerprint`, taken by the sweep with `border` on `polarity`, stands for,
// read again from its span. The sweep's walk and this one step the same machine, and the span
// begins where the sweep's walk was idle, so the stretch gives the same bytes; none where it does
// not, which only a border whose fingerprints the sweep took from its neighbours could cause
// (sweep.hpp), and which the caller is to tell apart from a record that is not there.
std::optional<RecordReading> read_record(std::span<const std::uint8_t> samples, int border,
                                         Polarity polarity, const Fingerprint& fingerprint);

// The bytes alone of the record that `fingerprint` stands for, read again from its span: those
// read_record gives, and none where it gives none. A reading that is weighed only by its bytes
// is spared the runs, margins and edges, which cost more than the decode itself.
std::optional<std::vector<std::uint8_t>> read_bytes(std::span<const std::uint8_t> samples,
                                                    int border, Polarity polarity,
                                                    const Fingerprint& fingerprint);

}  // namespace ferrite
