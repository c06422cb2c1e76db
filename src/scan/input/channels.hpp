// The prepared channels of a recording, held until each is scanned: in memory for a raw
// recording, whose one channel is its file, and for an audio file in a temporary file on disk,
// so that only the channel being scanned takes memory. A three-hour stereo recording prepares
// 950 MB of samples, of which the scan needs one channel at a time.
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

  std::size_t size() const { return count; }
  // Samples in each channel.
  std::uint64_t length() const { return samples; }

  // Puts `part` at sample `at` of `channel` on disk; from any thread, each on its own part.
  void write(std::size_t channel, std::uint64_t at, std::span<const std::uint8_t> part);
  // Cuts every channel to `length` samples, no more than they have room for.
  void cut(std::uint64_t length);

  // `to.size()` samples of `channel` from sample `at`, from any thread.
  void read(std::size_t channel, std::uint64_t at, std::span<std::uint8_t> to) const;
  // A channel's samples, read again from disk as often as asked.
  std::vector<std::uint8_t> load(std::size_t channel) const;
  // The same, but a raw recording's own channel is moved out: taken once, without a copy.
  std::vector<std::uint8_t> take(std::size_t channel);
  // All of them, each loaded.
  std::vector<std::vector<std::uint8_t>> all() const;

 private:
  // A raw recording's channel.
  std::vector<std::vector<std::uint8_t>> held;
  std::optional<TemporaryFile> file;
  std::size_t count = 0;
  // Samples each channel has room for on disk, and holds.
  std::uint64_t capacity = 0, samples = 0;
};

}  // namespace ferrite::input
