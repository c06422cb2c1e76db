// A record's fingerprint: its length and a hash of its bytes, which the sweep takes as it
// decodes, so that the readings of one record at every border can be told apart without
// keeping their bytes.
#pragma once

#include <cstdint>
#include <span>

namespace ferrite {

// FNV-1a over the bytes, one at a time.
inline constexpr std::uint64_t hash_seed = 0xcbf29ce484222325;
constexpr std::uint64_t hash_byte(std::uint64_t hash, std::uint32_t byte) {
  return (hash ^ byte) * 0x100000001b3;
}
// The hash of bytes that follow those whose hash is `hash`.
constexpr std::uint64_t hash_on(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) hash = hash_byte(hash, b);
  return hash;
}
constexpr std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
  return hash_on(hash_seed, bytes);
}

// A record of an accepted length found by its silence at one border.
struct Fingerprint {
  // The samples from the silence before it (or the start) to its own silence: decoded from
  // `begin` on, idle, they give the record again.
  std::uint64_t begin, end;
  std::uint64_t length;
  std::uint64_t hash;

  bool operator==(const Fingerprint&) const = default;

  // Whether `bytes` are the record this stands for.
  bool of(std::span<const std::uint8_t> bytes) const {
    return bytes.size() == length && hash_of(bytes) == hash;
  }
};

}  // namespace ferrite
