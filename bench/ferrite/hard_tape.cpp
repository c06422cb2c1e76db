// ferrite-hard-tape: writes a recording with the most edges a tape signal can have, every run
// one or two cells long, and the tape image it must decode to.
//
// ferrite-hard-tape <pcm file> <tape image> [--seed S]
//
// Only bytes whose frame (start cell, eight data cells, the idle 0-cell after them) has no
// three equal cells in a row are drawn. Records of 1280 bytes, with the speed error, edge
// jitter and noise of bench/ferrite/ratio.sh's tape, and gaps of the shortest length that still
// reports.
#include <cstdlib>
#include <cstring>
#include <random>

#include "ferrite/frame.hpp"
#include "ferrite/gap.hpp"
#include "process.hpp"
#include "synth.hpp"

namespace {

bool short_runs_only(int byte) {
  int cells[ferrite::frame_cells + 1] = {1};
  for (int i = 0; i < ferrite::data_cells; ++i) cells[1 + i] = (byte >> i & 1) ^ 1;
  cells[ferrite::frame_cells] = 0;
  for (int i = 2; i <= ferrite::frame_cells; ++i) {
    if (cells[i] == cells[i - 1] && cells[i] == cells[i - 2]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ferrite::test;
  if (argc != 3 && !(argc == 5 && !std::strcmp(argv[3], "--seed"))) {
    std::fputs("Usage: ferrite-hard-tape <pcm file> <tape image> [--seed S]\n", stderr);
    return 1;
  }
  Tape tape;
  tape.speed = 1.01;
  tape.jitter = 1;
  tape.noise = 20;
  tape.lead_cells = tape.gap_cells = ferrite::gap_cells;
  if (argc == 5) tape.seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));

  Bytes allowed;
  for (int byte = 0; byte < 256; ++byte) {
    if (short_runs_only(byte)) allowed.push_back(static_cast<std::uint8_t>(byte));
  }
  std::mt19937 random{tape.seed};
  std::vector<Bytes> records(20, Bytes(1280));
  for (Bytes& record : records) {
    for (auto& byte : record) byte = allowed[random() % allowed.size()];
  }
  write_file(argv[1], synthesize(records, tape));
  write_file(argv[2], joined(records));
  return 0;
}
