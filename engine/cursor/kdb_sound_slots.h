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
// are one-to-one in both the lane and the word, so that a change within one
// lane always changes it; changes in several lanes cancel out only by a
// chance of about 2^-64.  The last word is padded with zeros (the length is
// fixed per table and mixed in).  Never 0, which stands for no hash.
inline uint64_t SoundSlotHash(const uint8_t* p, size_t length) {
  using sound_slots_detail::Load64;
  using sound_slots_detail::Rotl;
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  const auto round = [](uint64_t acc, uint64_t in) { return Rotl(acc + in * k2, 31) * k1; };
  uint64_t v[4] = {k1 + k2 + length, k2, 0, 0 - k1};
  size_t i = 0, lane = 0;
  for (; i + 32 <= length; i += 32) {
    v[0] = round(v[0], Load64(p + i));
    v[1] = round(v[1], Load64(p + i + 8));
    v[2] = round(v[2], Load64(p + i + 16));
    v[3] = round(v[3], Load64(p + i + 24));
  }
  for (; i + 8 <= length; i += 8, ++lane) v[lane] = round(v[lane], Load64(p + i));
  if (i < length) {
    // The last bytes, zero-padded: read as the slot's last eight where it
    // has them, rather than copied one by one.
    const size_t rest = length - i;
    uint64_t last = 0;
    if (length >= 8)
      last = Load64(p + length - 8) >> (8 * (8 - rest));
    else
      std::memcpy(&last, p + i, rest);
    v[lane] = round(v[lane], last);
  }
  uint64_t h = Rotl(v[0], 1) + Rotl(v[1], 7) + Rotl(v[2], 12) + Rotl(v[3], 18);
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  h *= k3;
  h ^= h >> 32;
  return h == 0 ? 1 : h;
}

}  // namespace kdb
