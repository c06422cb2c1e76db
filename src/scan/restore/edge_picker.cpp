#include "scan/restore/edge_picker.hpp"

#include <utility>

namespace ferrite::input {

void EdgePicker::step(const Edge& edge) {
  // Below the hiss an edge counts for nothing, not even to hold a record together.
  if (!edge.inner) return;
  if (edge.at - last_at >= record_gap) finish();
  last_at = edge.at;
  if (!edge.full) {
    between.push_back(edge);
    return;
  }
  if (!recording && !pending) {
    opening = std::exchange(between, {});
    pending = edge;
    const double first = opening.empty() ? edge.at : opening.front().at;
    after_gap = !at.empty() || first >= longest_run;
    return;
  }
  if (pending) {
    for (const Edge& e : opening) take(e);
    take(*std::exchange(pending, std::nullopt));
    recording = true;
  }
  for (const Edge& e : between) take(e);
  take(edge);
  between.clear();
}

void EdgePicker::finish() {
  pending.reset();
  between.clear();
  if (after_gap && edges_in_record % 2 != 0) at.push_back(last.at + samples_per_cell);
  recording = false;
  edges_in_record = 0;
}

void EdgePicker::take(const Edge& edge) {
  if (edges_in_record == 0 && after_gap) {
    if (!start_rising) start_rising = edge.rising;
    // A record that begins with a step towards the 0-cells resumed inside a record after a
    // dropout: the run before that step is lost with the dropout, and the record is taken from
    // the next step into the 1-cells.
    if (edge.rising != *start_rising) return;
  }
  if (edges_in_record > 0 && edge.rising == last.rising) {
    const bool later = edge.full != last.full ? edge.full
                       : edge.full            ? edge.height > last.height
                                              : true;
    if (!later) return;
    at.back() = edge.at;
  } else {
    if (at.empty()) first_rising = edge.rising;
    at.push_back(edge.at);
    ++edges_in_record;
  }
  last = edge;
}

}  // namespace ferrite::input
