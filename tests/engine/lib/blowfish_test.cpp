/*
 * Checks Blowfish on three levels: single blocks, blocks chained by CBC, and whole buffers. Known
 * results are written as hex text, which Hex and ToHex convert and Word splits into the two 32-bit
 * halves that the block calls take. A state is keyed first and then carries the chain from one CBC
 * call to the next, so the order of calls matters there, while the buffer calls start a fresh
 * chain each time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lib/kdb_blowfish.h"

namespace {

// Reads two digits per byte, so "4EF9" becomes 0x4E, 0xF9; a single digit left at the end is
// ignored.
std::vector<std::uint8_t> Hex(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(std::uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes capital digits because the results are compared as text with capital-letter constants.
std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

// Joins four bytes with the highest first: 4E F9 97 45 gives 0x4EF99745. The casts come before the
// shifts because a byte is promoted to signed int, where shifting 0x80 or more by 24 would reach
// the sign bit.
std::uint32_t Word(const std::vector<std::uint8_t>& b, int at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct EcbCase {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The designer's published ECB vectors (8-byte keys).
const EcbCase kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, EcbBlocksMatchThePublishedVectorsBothWays) {
  kdb::TBlowfishState state;
  for (const auto& c : kEcbVectors) {
    SCOPED_TRACE(c.key);
    const auto key = Hex(c.key), plain = Hex(c.plain), cipher = Hex(c.cipher);
    // One state serves all the vectors, so keying must replace everything the previous key left in
    // it.
    kdb::BlowfishInitKey(state, key.data(), key.size());
    std::uint32_t l = Word(plain, 0), r = Word(plain, 4);
    // Both halves are changed in place, so the decryption below starts from the cipher text just
    // made and must lead back to the plain text.
    kdb::BlowfishEncryptBlock(state, l, r);
    EXPECT_EQ(l, Word(cipher, 0));
    EXPECT_EQ(r, Word(cipher, 4));
    kdb::BlowfishDecryptBlock(state, l, r);
    EXPECT_EQ(l, Word(plain, 0));
    EXPECT_EQ(r, Word(plain, 4));
  }
}

TEST(Blowfish, KeysOfEveryLengthAreUsedInFullAndRepeated) {
  // The published variable-key vectors: prefixes of one 24-byte key, plain text FEDCBA9876543210.
  const auto fullKey = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const char* expected[] = {"F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
                            "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
                            "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
                            "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
                            "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
                            "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  kdb::TBlowfishState state;
  // Lengths 1 to 24 match the 24 results in order, hence the index len - 1. A key byte that was
  // ignored, or a short key not repeated, would change the result.
  for (std::size_t len = 1; len <= fullKey.size(); ++len) {
    kdb::BlowfishInitKey(state, fullKey.data(), len);
    std::uint8_t block[8];
    const auto plain = Hex("FEDCBA9876543210");
    std::memcpy(block, plain.data(), 8);
    // Input and output are the same block. Keying again must also reset the chain, or the second
    // length would start from the first one's cipher text.
    kdb::BlowfishEncryptCBC(state, block, block);  // zero chain: the first CBC block is ECB
    EXPECT_EQ(ToHex(block, 8), expected[len - 1]) << "key length " << len;
  }
}

TEST(Blowfish, CbcMatchesThePublishedChainVectorAndRoundTrips) {
  const auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  const auto iv = Hex("FEDCBA9876543210");
  // "7654321 Now is the time for " and its terminating zero, padded with zeros to 32 bytes
  std::uint8_t data[32] = {};
  // The 28 bytes are the text up to and including its last space; the terminating zero and the
  // padding come from the zeroed array.
  std::memcpy(data, "7654321 Now is the time for ", 28);
  const std::vector<std::uint8_t> original(data, data + 32);

  kdb::TBlowfishState state;
  // The initial vector is handed over with the key and takes the place of the zero chain for the
  // first block.
  kdb::BlowfishInitKey(state, key.data(), key.size(), iv.data());
  // Blocks must go in order, since each one is mixed with the cipher text of the block before it,
  // which the state remembers.
  for (int i = 0; i < 32; i += 8) kdb::BlowfishEncryptCBC(state, data + i, data + i);
  EXPECT_EQ(ToHex(data, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  // Returns the chain to the initial vector. Without it the first block would be undone with the
  // last cipher block and come out wrong.
  kdb::BlowfishResetChain(state);
  // Decrypting in place needs the cipher block kept before it is overwritten, because the next
  // block is undone with it.
  for (int i = 0; i < 32; i += 8) kdb::BlowfishDecryptCBC(state, data + i, data + i);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 32), original);
}

// Keys the state once per test without an initial vector; the buffer tests then share it over
// several calls.
class BlowfishBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string password_digest = "0123456789abcdef";  // 16 bytes, as a table's key is
    kdb::BlowfishInitKey(state, password_digest.data(), password_digest.size());
  }
  kdb::TBlowfishState state;
};

TEST_F(BlowfishBuffer, WholeUnitsAreEncipheredAndTheTailStaysPlain) {
  std::uint8_t buf[20];
  for (int i = 0; i < 20; ++i) buf[i] = std::uint8_t(i);
  std::uint8_t first[20];
  std::memcpy(first, buf, 20);
  // 20 bytes make two units of 8 and a tail of 4, so bytes 0 to 15 change and 16 to 19 keep their
  // values.
  kdb::BlowfishEncryptBuffer(state, first, 20);
  for (int i = 0; i < 16; i += 8) EXPECT_NE(std::memcmp(first + i, buf + i, 8), 0) << i;
  EXPECT_EQ(std::memcmp(first + 16, buf + 16, 4), 0);

  std::uint8_t second[20];
  std::memcpy(second, buf, 20);
  kdb::BlowfishEncryptBuffer(state, second, 20);
  EXPECT_EQ(std::memcmp(first, second, 20), 0) << "each buffer starts its own chain";

  // The state has already been through two encryptions, so this succeeds only because decryption
  // also begins a new chain.
  kdb::BlowfishDecryptBuffer(state, second, 20);
  EXPECT_EQ(std::memcmp(second, buf, 20), 0);
}

// Seven bytes hold no whole unit, so the call has nothing to encipher and must not write past the
// end to fill one up.
TEST_F(BlowfishBuffer, ABufferShorterThanOneUnitStaysPlain) {
  std::uint8_t buf[7] = {1, 2, 3, 4, 5, 6, 7};
  kdb::BlowfishEncryptBuffer(state, buf, 7);
  const std::uint8_t expect[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::memcmp(buf, expect, 7), 0);
}

// Both buffers begin with the same eight bytes and so give the same first unit, whatever follows.
// Within a, the second unit has equal plain text but is mixed with the first one's cipher text and
// differs.
TEST_F(BlowfishBuffer, EqualUnitsChainDifferentlyWithinABufferButAlikeAcrossBuffers) {
  std::uint8_t a[16] = {}, b[16] = {};
  std::memset(a, 'x', 16);
  std::memset(b, 'x', 8);
  std::memset(b + 8, 'y', 8);
  kdb::BlowfishEncryptBuffer(state, a, 16);
  kdb::BlowfishEncryptBuffer(state, b, 16);
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
  EXPECT_NE(std::memcmp(a, a + 8, 8), 0);
}

TEST(Blowfish, DecryptingWithTheWrongKeyGivesOtherBytes) {
  kdb::TBlowfishState right, wrong;
  kdb::BlowfishInitKey(right, "secret", 6);
  // The keys differ only in their last byte. No error is reported for a wrong key; the caller just
  // gets different bytes.
  kdb::BlowfishInitKey(wrong, "secreu", 6);
  std::uint8_t buf[16];
  std::memcpy(buf, "sixteen bytes!!!", 16);
  kdb::BlowfishEncryptBuffer(right, buf, 16);
  kdb::BlowfishDecryptBuffer(wrong, buf, 16);
  EXPECT_NE(std::memcmp(buf, "sixteen bytes!!!", 16), 0);
}

}  // namespace
