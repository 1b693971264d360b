/*
 * Checks MD5 digests against published samples and checks the different ways of computing them
 * against each other. The sample table fixes the string and buffer functions first, and the string
 * digest then serves as the reference for data fed in pieces, for texts with zero bytes and for
 * many messages digested side by side. Results are compared either as upper-case hex or through
 * DigestsEqual, which gets its own test on digests that differ in a single bit. The tests share
 * only the constant sample table, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lib/kdb_md5.h"

namespace {

using kdb::CalcBufferDigest;
using kdb::CalcStringDigest;
using kdb::DigestToHexString;

struct Md5Case {
  const char* message;
  const char* hex;
};

// The sample messages of RFC 1321 with their digests, in upper case.
const Md5Case kRfc1321Suite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(Md5, StringAndBufferDigestsMatchTheRfcSuiteInUpperCaseHex) {
  for (const auto& c : kRfc1321Suite) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(DigestToHexString(CalcStringDigest(c.message)), c.hex);
    EXPECT_EQ(DigestToHexString(CalcBufferDigest(c.message, std::strlen(c.message))), c.hex);
  }
}

TEST(Md5, DigestWordsHoldTheBytesLowByteFirst) {
  // D41D8CD9... : byte 0 (D4) is the low byte of A
  const kdb::TMD5Digest d = CalcStringDigest("");
  // The first four bytes D4 1D 8C D9 read low byte first give 0xD98C1DD4.
  EXPECT_EQ(d.A, 0xD98C1DD4u);
  std::uint8_t bytes[16];
  kdb::DigestToBytes(d, bytes);
  EXPECT_EQ(bytes[0], 0xD4);
  EXPECT_EQ(bytes[15], 0x7E);
  EXPECT_TRUE(kdb::DigestsEqual(kdb::DigestFromBytes(bytes), d));
}

TEST(Md5, PiecesOfAnySizeGiveTheOneShotDigest) {
  // lengths around the 56- and 64-byte padding boundaries, fed in odd pieces
  for (std::size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    // MD5 padding adds one marker byte and an eight-byte length: 55 + 1 + 8 = 64 still fits one
    // block, while 56 bytes need a second.
    std::string msg(len, '\0');
    for (std::size_t i = 0; i < len; ++i) msg[i] = char(i * 7 + 3);
    kdb::MD5Context ctx;
    // The step runs 1, 2, up to 13 and then starts again at 1, so pieces begin at shifting offsets
    // within a block. The position advances by the old step before the step changes, and std::min
    // cuts the last piece at the end.
    for (std::size_t pos = 0, step = 1; pos < len; pos += step, step = step % 13 + 1)
      ctx.Update(msg.data() + pos, std::min(step, len - pos));
    EXPECT_TRUE(kdb::DigestsEqual(ctx.Final(), CalcStringDigest(msg))) << len;
  }
}

TEST(Md5, AStringWithZeroBytesIsDigestedToItsLength) {
  // The explicit length 5 keeps the zero byte and "cd"; built from the literal alone, the string
  // would end at "ab".
  const std::string withZero("ab\0cd", 5);
  EXPECT_FALSE(kdb::DigestsEqual(CalcStringDigest(withZero), CalcStringDigest("ab")));
  EXPECT_TRUE(kdb::DigestsEqual(CalcStringDigest(withZero), CalcBufferDigest(withZero.data(), 5)));
}

TEST(Md5, DigestsDifferingInOneByteAreNotEqual) {
  const kdb::TMD5Digest d = CalcStringDigest("abc");
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    // The bytes are written afresh in each pass, so just the one byte flipped below differs from
    // the digest.
    kdb::DigestToBytes(d, bytes);
    bytes[i] ^= 0x01;
    EXPECT_FALSE(kdb::DigestsEqual(d, kdb::DigestFromBytes(bytes))) << i;
  }
  EXPECT_TRUE(kdb::DigestsEqual(d, CalcStringDigest("abc")));
}

TEST(Md5, DigestsSideBySideMatchOneAtATime) {
  // Lengths around the padding boundaries and past one block, counts below,
  // at and above the lanes run at once, every message different.
  for (std::size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    for (std::size_t count : {std::size_t(1), std::size_t(3), kdb::kMD5Lanes, kdb::kMD5Lanes + 5, 3 * kdb::kMD5Lanes, 8 * kdb::kMD5Lanes + 3}) {
      std::vector<std::string> messages(count, std::string(len, '\0'));
      std::vector<const void*> data;
      for (std::size_t m = 0; m < count; ++m) {
        // The m * 31 term makes the messages differ, so a digest stored in another message's place
        // shows up.
        for (std::size_t i = 0; i < len; ++i) messages[m][i] = char(i * 7 + m * 31 + 3);
        data.push_back(messages[m].data());
      }
      std::vector<kdb::TMD5Digest> out(count);
      kdb::CalcBufferDigests(data.data(), count, len, out.data());
      for (std::size_t m = 0; m < count; ++m)
        EXPECT_EQ(DigestToHexString(out[m]), DigestToHexString(CalcStringDigest(messages[m])))
            << "length " << len << ", message " << m << " of " << count;
    }
  }
  const char* abc = "abc";
  kdb::TMD5Digest one;
  kdb::CalcBufferDigests(reinterpret_cast<const void* const*>(&abc), 1, 3, &one);
  EXPECT_EQ(DigestToHexString(one), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
