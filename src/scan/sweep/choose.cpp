#include "scan/sweep/choose.hpp"

#include <array>

#include "scan/sweep/evidence.hpp"

namespace ferrite {

namespace {

// The best border of one polarity, in the middle of the widest stretch that does as well.
Choice best_of(const Sweep& sweep, Polarity polarity) {
  const auto tally = [&](int b) { return sweep.at(polarity, b).records; };
  int best = first_border;
  for (int b = first_border + 1; b <= last_border; ++b) {
    if (better(tally(b), tally(best))) best = b;
  }
  const Tally top = tally(best);
  Choice choice{{polarity, best}, best, best, top};
  for (int from = first_border; from <= last_border;) {
    int to = from;
    if (tally(from) == top) {
      while (to < last_border && tally(to + 1) == top) ++to;
      if (to - from > choice.to - choice.from)
        choice = {{polarity, (from + to) / 2}, from, to, top};
    }
    from = to + 1;
  }
  return choice;
}

// A tape cut short inside its first record, or with every record damaged, finds no record of an
// accepted length anywhere; its frames still read alike over a wide stretch of borders, where
// noise reads otherwise from one border to the next. The widest stretch, of either polarity, at
// which every border finds the same records with the same bytes, holding a block of bytes for
// each record; none where no such stretch is as wide as a plateau that backs a reading.
std::optional<Choice> frames_without_a_record(const Sweep& sweep) {
  constexpr std::uint64_t block_bytes = 256;
  std::optional<Choice> widest;
  for (const Polarity polarity : {as_recorded, inverted}) {
    const auto counts = [&](int b) -> const Counts& { return sweep.at(polarity, b); };
    for (int from = first_border; from <= last_border;) {
      int to = from;
      while (to < last_border && counts(to + 1) == counts(from)) ++to;
      const Counts& c = counts(from);
      const bool frames =
          c.records.rejected > 0 && c.report.bytes >= block_bytes * c.records.rejected;
      if (frames && to - from + 1 >= wide_plateau &&
          (!widest || to - from > widest->to - widest->from)) {
        widest = Choice{{polarity, (from + to) / 2}, from, to, c.records};
      }
      from = to + 1;
    }
  }
  return widest;
}

}  // namespace

bool better(const Tally& a, const Tally& b) {
  return a.accepted != b.accepted ? a.accepted > b.accepted : a.rejected < b.rejected;
}

std::optional<Choice> choose(const Sweep& sweep) {
  const Choice recorded = best_of(sweep, as_recorded);
  const Choice flipped = best_of(sweep, inverted);
  // A signal decoded in the wrong polarity can give as many records of accepted lengths, every
  // frame a cell out of step. The frame that ends such a record takes its data cells from the
  // silence after it, so its byte has bit 7 set and ferrite's report sees no gap there: where
  // the records tie, the polarity whose report accepts more is the tape's.
  const auto reported = [&](const Choice& c) {
    return sweep.at(c.polarity, c.border).report.accepted;
  };
  const bool flip = better(flipped.records, recorded.records) ||
                    (flipped.records == recorded.records && reported(flipped) > reported(recorded));
  const Choice& best = flip ? flipped : recorded;
  if (best.records.accepted == 0) return frames_without_a_record(sweep);
  return best;
}

std::optional<Choice> rival(const Sweep& sweep, const Choice& choice) {
  const Choice other = best_of(sweep, choice.polarity == inverted ? as_recorded : inverted);
  if (other.records != choice.records ||
      sweep.at(other.polarity, other.border).report.accepted !=
          sweep.at(choice.polarity, choice.border).report.accepted) {
    return std::nullopt;
  }
  return other;
}

std::optional<std::size_t> choose_signal(std::span<const std::optional<Choice>> choices) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (!choices[i]) continue;
    const Choice& a = *choices[i];
    if (best) {
      const Choice& b = *choices[*best];
      if (!better(a.records, b.records) &&
          !(a.records == b.records && a.to - a.from > b.to - b.from))
        continue;
    }
    best = i;
  }
  return best;
}

}  // namespace ferrite
