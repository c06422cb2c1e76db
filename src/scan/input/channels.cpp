#include "scan/input/channels.hpp"

#include <algorithm>
#include <utility>

namespace ferrite::input {

Channels::Channels(std::vector<std::uint8_t> raw) : count(1), samples(raw.size()) {
  held.push_back(std::move(raw));
}

Channels Channels::on_disk(std::size_t count, std::uint64_t capacity) {
  Channels channels;
  channels.file.emplace();
  channels.file->reserve(count * capacity);
  channels.count = count;
  channels.capacity = channels.samples = capacity;
  return channels;
}

void Channels::write(std::size_t channel, std::uint64_t at, std::span<const std::uint8_t> part) {
  file->write(channel * capacity + at, part.data(), part.size());
}

void Channels::cut(std::uint64_t length) {
  samples = length;
  for (std::vector<std::uint8_t>& channel : held) channel.resize(length);
}

void Channels::read(std::size_t channel, std::uint64_t at, std::span<std::uint8_t> to) const {
  if (!file) {
    std::copy_n(held[channel].begin() + static_cast<std::ptrdiff_t>(at), to.size(), to.begin());
    return;
  }
  file->read(channel * capacity + at, to.data(), to.size());
}

std::vector<std::uint8_t> Channels::load(std::size_t channel) const {
  if (!file) return held[channel];
  std::vector<std::uint8_t> out(static_cast<std::size_t>(samples));
  file->read(channel * capacity, out.data(), out.size());
  return out;
}

std::vector<std::uint8_t> Channels::take(std::size_t channel) {
  if (!file) return std::move(held[channel]);
  return load(channel);
}

std::vector<std::vector<std::uint8_t>> Channels::all() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t c = 0; c < count; ++c) out.push_back(load(c));
  return out;
}

}  // namespace ferrite::input
