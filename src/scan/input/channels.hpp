// The prepared channels of a recording, held until each is scanned: in memory where there is one
// alone, the raw recording's file or an audio file's one channel kept, which the scan takes at
// once; else in a temporary file on disk, so that only the channel being scanned takes memory.
// A three-hour stereo recording prepares 950 MB of samples, of which the scan needs one channel
// at a time. A channel the first look left out is not held at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scan/input/temporary_file.hpp"

namespace ferrite::input {

class Channels {
 public:
  Channels() = default;
  // The one channel of a raw recording, held in memory as it is.
  explicit Channels(std::vector<std::uint8_t> raw);
  // `count` channels of up to `capacity` samples each, in a temporary file, whose room is taken
  // at once.
  static Channels on_disk(std::size_t count, std::uint64_t capacity);
  // Room for up to `capacity` samples of each channel not left out, of as many as `left_out`
  // has: in memory where that is one alone.
  static Channels of(const std::vector<bool>& left_out, std::uint64_t capacity);

  // The channels of the recording, held or not.
  std::size_t size() const { return slots.size(); }
  bool holds(std::size_t channel) const { return slots[channel] != none; }
  // Samples in each channel.
  std::uint64_t length() const { return samples; }

  // Puts `part` at sample `at` of `channel`; from any thread, each on its own part.
  void write(std::size_t channel, std::uint64_t at, std::span<const std::uint8_t> part);
  // Holds `channel` no more.
  void let_go(std::size_t channel) { slots[channel] = none; }
  // Cuts every channel to `length` samples, no more than they have room for.
  void cut(std::uint64_t length);

  // `to.size()` samples of `channel` from sample `at`, from any thread. This and what follows
  // only of a channel held.
  void read(std::size_t channel, std::uint64_t at, std::span<std::uint8_t> to) const;
  // A channel's samples, read again as often as asked.
  std::vector<std::uint8_t> load(std::size_t channel) const;
  // The same, but a channel held in memory is moved out: taken once, without a copy.
  std::vector<std::uint8_t> take(std::size_t channel);
  // All those held, each loaded, in order.
  std::vector<std::vector<std::uint8_t>> all() const;

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Each channel's place among those held, or none.
  std::vector<std::size_t> slots;
  // The channel held in memory, or the file that holds them.
  std::vector<std::vector<std::uint8_t>> held;
  std::optional<TemporaryFile> file;
  // Samples each channel has room for on disk, and holds.
  std::uint64_t capacity = 0, samples = 0;
};

}  // namespace ferrite::input
