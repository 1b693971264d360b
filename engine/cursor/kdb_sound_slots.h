#pragma once
// The hash behind the table's memo of sound record slots
// (TTableManager::SoundSlotHashes): a slot whose bytes hash as they did when
// they last matched their checksum is taken as checked, without digesting
// it again. Any change to the bytes, whoever made it, changes the hash.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kdb {

// Slots the memo covers, at most: 8 bytes each.
inline constexpr int32_t kMaxSoundSlots = int32_t(1) << 22;

namespace sound_slots_detail {
inline uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace sound_slots_detail

// A 64-bit hash of a slot's bytes: four lanes, each a chain of rounds that
// are one-to-one in both the lane and the word (the two joined by xor, then
// one multiplication by an odd number and a rotation), so that a change
// confined to one word always changes its lane, and the lanes are summed
// one-to-one in each; changes in several words cancel out only by a chance
// of about 2^-64.  One multiplication a word, not two: the hash is most of
// a filter's pass over records it found sound before.  The last bytes are
// padded with zeros (the length is fixed per table and mixed in).  Never 0,
// which stands for no hash.
inline uint64_t SoundSlotHash(const uint8_t* p, size_t length) {
  using sound_slots_detail::Load64;
  using sound_slots_detail::Rotl;
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  const auto round = [](uint64_t acc, uint64_t in) { return Rotl((acc ^ in) * k1, 29); };
  // Four lanes in four variables (not an array) so that they stay in
  // registers.
  uint64_t a = k1 + k2 + length, b = k2, c = k3, d = 0 - k1;
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    a = round(a, Load64(p + i));
    b = round(b, Load64(p + i + 8));
    c = round(c, Load64(p + i + 16));
    d = round(d, Load64(p + i + 24));
  }
  // Up to three whole words left, each to a lane of its own, then the last
  // bytes to the fourth lane.
  const size_t rest = length - i;
  if (rest >= 8) a = round(a, Load64(p + i));
  if (rest >= 16) b = round(b, Load64(p + i + 8));
  if (rest >= 24) c = round(c, Load64(p + i + 16));
  if (const size_t tail = rest & 7; tail != 0) {
    // The last bytes, zero-padded: read as the slot's last eight where it
    // has them, rather than copied one by one.
    uint64_t last = 0;
    if (length >= 8)
      last = Load64(p + length - 8) >> (8 * (8 - tail));
    else
      std::memcpy(&last, p + (length - tail), tail);
    d = round(d, last);
  }
  // No mixing after the sum: the hash is only ever compared for equality,
  // never used to spread values over buckets.
  const uint64_t h = Rotl(a, 1) + Rotl(b, 7) + Rotl(c, 12) + Rotl(d, 18);
  return h == 0 ? 1 : h;
}

}  // namespace kdb
