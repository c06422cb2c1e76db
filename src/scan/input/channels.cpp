/*
 * Keeps 8-bit samples per channel, either in vectors in memory or in one file where each slot
 * takes `capacity` bytes. `slots` leads from a channel's number to its storage, so channels keep
 * their numbers when others are left out. Samples are written at offsets, cut sets the length they
 * really have, and the reading methods hand them back.
 */
#include "scan/input/channels.hpp"

#include <algorithm>
#include <utility>

namespace ferrite::input {

Channels::Channels(std::vector<std::uint8_t> raw) : slots{0}, samples(raw.size()) {
  held.push_back(std::move(raw));
}

Channels Channels::on_disk(std::size_t count, std::uint64_t capacity) {
  Channels channels;
  channels.file.emplace();
  channels.file->reserve(count * capacity);
  for (std::size_t c = 0; c < count; ++c) channels.slots.push_back(c);
  channels.capacity = channels.samples = capacity;
  return channels;
}

Channels Channels::of(const std::vector<bool>& left_out, std::uint64_t capacity) {
  const auto count = static_cast<std::size_t>(std::ranges::count(left_out, false));
  if (count != 1) {
    Channels channels = on_disk(count, capacity);
    // Replaces the one-to-one slots: with the middle one of three channels left out they become 0,
    // none, 1, and the file has room for just two.
    channels.slots.clear();
    for (std::size_t c = 0, slot = 0; c < left_out.size(); ++c) {
      channels.slots.push_back(left_out[c] ? none : slot++);
    }
    return channels;
  }
  Channels channels;
  for (const bool out : left_out) channels.slots.push_back(out ? none : 0);
  channels.held.emplace_back(static_cast<std::size_t>(capacity));
  channels.capacity = channels.samples = capacity;
  return channels;
}

// The channel must have a slot, and the part must end within `capacity`: in the file, a longer one
// would run into the next slot. With a capacity of 1000, offset 50 of slot 2 is byte 2050.
void Channels::write(std::size_t channel, std::uint64_t at, std::span<const std::uint8_t> part) {
  const std::size_t slot = slots[channel];
  if (!file) {
    std::ranges::copy(part, held[slot].begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  file->write(slot * capacity + at, part.data(), part.size());
}

// `capacity` stays as it is, since it is the distance between slots in the file; changing it would
// make the later slots be read from the wrong place.
void Channels::cut(std::uint64_t length) {
  samples = length;
  for (std::vector<std::uint8_t>& channel : held) channel.resize(length);
}

void Channels::read(std::size_t channel, std::uint64_t at, std::span<std::uint8_t> to) const {
  const std::size_t slot = slots[channel];
  if (!file) {
    std::copy_n(held[slot].begin() + static_cast<std::ptrdiff_t>(at), to.size(), to.begin());
    return;
  }
  file->read(slot * capacity + at, to.data(), to.size());
}

std::vector<std::uint8_t> Channels::load(std::size_t channel) const {
  const std::size_t slot = slots[channel];
  if (!file) return held[slot];
  std::vector<std::uint8_t> out(static_cast<std::size_t>(samples));
  file->read(slot * capacity, out.data(), out.size());
  return out;
}

// In memory this moves the samples out, so the channel can't be read again afterwards; from the
// file it is a copy.
std::vector<std::uint8_t> Channels::take(std::size_t channel) {
  if (!file) return std::move(held[slots[channel]]);
  return load(channel);
}

std::vector<std::vector<std::uint8_t>> Channels::all() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t c = 0; c < size(); ++c) {
    if (holds(c)) out.push_back(load(c));
  }
  return out;
}

}  // namespace ferrite::input
