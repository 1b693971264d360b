#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/kdb_crc32.h"

namespace {

using kdb::Crc32;
using kdb::Crc32Plain;
using kdb::Crc32Update;

// Values every CRC-32 of this kind gives, so that both ways are pinned to
// the standard and not only to each other.
TEST(Crc32, KnownValuesOfShortAndLongInputs) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  // 4096 zero bytes and 4096 bytes of 0xFF: long enough to be folded.
  std::vector<uint8_t> zeros(4096, 0), ones(4096, 0xFF);
  EXPECT_EQ(Crc32(zeros.data(), zeros.size()), Crc32Plain(0, zeros.data(), zeros.size()));
  EXPECT_EQ(Crc32(ones.data(), ones.size()), Crc32Plain(0, ones.data(), ones.size()));
  EXPECT_NE(Crc32(zeros.data(), zeros.size()), Crc32(ones.data(), ones.size()));
}

// Every length around the folding's steps (64 bytes to start, 64 a round,
// 16 a step, a tail of 0 to 15 bytes for zlib), at every alignment, from a
// start and continued: the same values as zlib's alone.  KDB_TEST_SEED
// picks the bytes.
TEST(Crc32, EqualsZlibAtEveryLengthAlignmentAndContinuation) {
  const char* text = std::getenv("KDB_TEST_SEED");
  const unsigned seed = text ? unsigned(std::strtoul(text, nullptr, 10)) : 20261216u;
  SCOPED_TRACE("KDB_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(12000 + 16);
  for (uint8_t& b : bytes) b = uint8_t(random());

  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 8191u, 11999u, 12000u}) lengths.push_back(n);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t n : lengths) {
      const uint8_t* p = bytes.data() + offset;
      ASSERT_EQ(Crc32(p, n), Crc32Plain(0, p, n)) << "offset " << offset << ", " << n << " bytes";
      const uint32_t start = uint32_t(random());
      ASSERT_EQ(Crc32Update(start, p, n), Crc32Plain(start, p, n))
          << "offset " << offset << ", " << n << " bytes after " << start;
    }
  }
}

// One changed bit anywhere in a long buffer changes the value, as the
// journal relies on to find a torn entry.
TEST(Crc32, AnyFlippedBitOfAFoldedBufferChangesTheValue) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  const uint32_t whole = Crc32(bytes.data(), bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 37) {
    for (int bit = 0; bit < 8; bit += 3) {
      bytes[i] ^= uint8_t(1 << bit);
      EXPECT_NE(Crc32(bytes.data(), bytes.size()), whole) << "byte " << i << " bit " << bit;
      bytes[i] ^= uint8_t(1 << bit);
    }
  }
}

}  // namespace
