#include "engine/cursor/kdb_sound_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kdb {
namespace {

// The memo of sound slots takes a slot as checked when its bytes hash as
// they did when they last matched their checksum, so a change to any byte
// of a slot, its last few bytes (read zero-padded) included, must move the
// hash. Every slot length up to a few whole rounds, every byte, a few
// kinds of change (one bit low and high, the whole byte, a byte made zero
// or made the value its neighbour holds).
TEST(SoundSlotHash, AChangeToAnyOneByteOfASlotChangesItsHash) {
  for (size_t length = 1; length <= 100; ++length) {
    std::vector<uint8_t> slot(length);
    for (size_t i = 0; i < length; ++i) slot[i] = uint8_t(i * 37 + length);
    const uint64_t before = SoundSlotHash(slot.data(), length);
    ASSERT_NE(before, 0u) << "length " << length;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t kept = slot[i];
      const uint8_t neighbour = slot[(i + 1) % length];
      for (uint8_t changed : {uint8_t(kept ^ 0x01), uint8_t(kept ^ 0x80), uint8_t(~kept), uint8_t(0), neighbour}) {
        if (changed == kept) continue;
        slot[i] = changed;
        EXPECT_NE(SoundSlotHash(slot.data(), length), before) << "length " << length << ", byte " << i;
        slot[i] = kept;
      }
      ASSERT_EQ(SoundSlotHash(slot.data(), length), before);
    }
  }
}

// Slots of the same bytes give the same hash wherever they lie, and the
// bytes after a slot (the next slot in the file) count for nothing.
TEST(SoundSlotHash, DependsOnTheSlotsBytesAlone) {
  std::vector<uint8_t> file(300, 0x5A);
  for (size_t length : {size_t(3), size_t(8), size_t(31), size_t(45), size_t(64), size_t(77)}) {
    for (size_t i = 0; i < length; ++i) file[i] = file[100 + i] = uint8_t(i * 11 + 1);
    file[length] = 0x01;
    file[100 + length] = 0xFE;
    EXPECT_EQ(SoundSlotHash(file.data(), length), SoundSlotHash(file.data() + 100, length)) << "length " << length;
  }
}

}  // namespace
}  // namespace kdb
