/*
 * Parts edges into records by the distance between full ones, holding lower edges back until the
 * next full edge shows whether they lie inside a record.
 */
#include "scan/input/edge_picker.hpp"

#include <utility>

namespace ferrite::input {

void EdgePicker::step(const Edge& edge) {
  if (!edge.full) {
    // Only those within a record can count.
    if (edge.at - last_full < record_gap) between.push_back(edge);
    return;
  }
  if (edge.at - last_full < record_gap) {
    if (pending) take(*std::exchange(pending, std::nullopt));
    for (const Edge& e : between) {
      if (e.inner) take(e);
    }
    take(edge);
  } else {
    finish();
    // Waits for a second full edge within record_gap; otherwise finish() drops it, so a lone one
    // adds nothing.
    pending = edge;
    after_gap = !at.empty() || edge.at >= longest_run;
  }
  between.clear();
  last_full = edge.at;
}

void EdgePicker::finish() {
  pending.reset();
  // An odd count, say three, gets a fourth edge one cell after the last.
  if (after_gap && edges_in_record % 2 != 0) at.push_back(last.at + samples_per_cell);
  edges_in_record = 0;
}

void EdgePicker::take(const Edge& edge) {
  if (edges_in_record > 0 && edge.rising == last.rising) {
    const bool later = edge.full != last.full ? edge.full
                       : edge.full            ? edge.height > last.height
                                              : true;
    if (!later) return;
    // Replaces the position without raising the count, so directions still alternate.
    at.back() = edge.at;
  } else {
    if (at.empty()) first_rising = edge.rising;
    at.push_back(edge.at);
    ++edges_in_record;
  }
  last = edge;
}

}  // namespace ferrite::input
