#include "engine/lib/kdb_md5.h"

#include <cstring>

#include <string.h>  // explicit_bzero

namespace kdb {
namespace {

inline std::uint32_t Load32LE(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

inline void Store32LE(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The 64 constants: the integer part of 2^32 * |sin(i + 1)|.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void MD5Context::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bit_count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

void MD5Context::Wipe() {
  // explicit_bzero: the wipe of a context about to die is never optimised away.
  explicit_bzero(state_, sizeof state_);
  explicit_bzero(buffer_, sizeof buffer_);
  bit_count_ = 0;
}

// The four rounds written out step by step (each step's message word, shift
// and constant fixed at compile time): digests are taken of every record
// read from disk, and the table-driven loop cost several times as much.
#define KDB_MD5_STEP(f, a, b, c, d, k, s, i) a = b + Rotl(a + (f) + kSine[i] + x[k], s)
#define KDB_MD5_F(b, c, d) (((c ^ d) & b) ^ d)
#define KDB_MD5_G(b, c, d) (((b ^ c) & d) ^ c)
#define KDB_MD5_H(b, c, d) (b ^ c ^ d)
#define KDB_MD5_I(b, c, d) (c ^ (b | ~d))

void MD5Context::Transform(const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = Load32LE(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  KDB_MD5_STEP(KDB_MD5_F(b, c, d), a, b, c, d, 0, 7, 0);
  KDB_MD5_STEP(KDB_MD5_F(a, b, c), d, a, b, c, 1, 12, 1);
  KDB_MD5_STEP(KDB_MD5_F(d, a, b), c, d, a, b, 2, 17, 2);
  KDB_MD5_STEP(KDB_MD5_F(c, d, a), b, c, d, a, 3, 22, 3);
  KDB_MD5_STEP(KDB_MD5_F(b, c, d), a, b, c, d, 4, 7, 4);
  KDB_MD5_STEP(KDB_MD5_F(a, b, c), d, a, b, c, 5, 12, 5);
  KDB_MD5_STEP(KDB_MD5_F(d, a, b), c, d, a, b, 6, 17, 6);
  KDB_MD5_STEP(KDB_MD5_F(c, d, a), b, c, d, a, 7, 22, 7);
  KDB_MD5_STEP(KDB_MD5_F(b, c, d), a, b, c, d, 8, 7, 8);
  KDB_MD5_STEP(KDB_MD5_F(a, b, c), d, a, b, c, 9, 12, 9);
  KDB_MD5_STEP(KDB_MD5_F(d, a, b), c, d, a, b, 10, 17, 10);
  KDB_MD5_STEP(KDB_MD5_F(c, d, a), b, c, d, a, 11, 22, 11);
  KDB_MD5_STEP(KDB_MD5_F(b, c, d), a, b, c, d, 12, 7, 12);
  KDB_MD5_STEP(KDB_MD5_F(a, b, c), d, a, b, c, 13, 12, 13);
  KDB_MD5_STEP(KDB_MD5_F(d, a, b), c, d, a, b, 14, 17, 14);
  KDB_MD5_STEP(KDB_MD5_F(c, d, a), b, c, d, a, 15, 22, 15);
  KDB_MD5_STEP(KDB_MD5_G(b, c, d), a, b, c, d, 1, 5, 16);
  KDB_MD5_STEP(KDB_MD5_G(a, b, c), d, a, b, c, 6, 9, 17);
  KDB_MD5_STEP(KDB_MD5_G(d, a, b), c, d, a, b, 11, 14, 18);
  KDB_MD5_STEP(KDB_MD5_G(c, d, a), b, c, d, a, 0, 20, 19);
  KDB_MD5_STEP(KDB_MD5_G(b, c, d), a, b, c, d, 5, 5, 20);
  KDB_MD5_STEP(KDB_MD5_G(a, b, c), d, a, b, c, 10, 9, 21);
  KDB_MD5_STEP(KDB_MD5_G(d, a, b), c, d, a, b, 15, 14, 22);
  KDB_MD5_STEP(KDB_MD5_G(c, d, a), b, c, d, a, 4, 20, 23);
  KDB_MD5_STEP(KDB_MD5_G(b, c, d), a, b, c, d, 9, 5, 24);
  KDB_MD5_STEP(KDB_MD5_G(a, b, c), d, a, b, c, 14, 9, 25);
  KDB_MD5_STEP(KDB_MD5_G(d, a, b), c, d, a, b, 3, 14, 26);
  KDB_MD5_STEP(KDB_MD5_G(c, d, a), b, c, d, a, 8, 20, 27);
  KDB_MD5_STEP(KDB_MD5_G(b, c, d), a, b, c, d, 13, 5, 28);
  KDB_MD5_STEP(KDB_MD5_G(a, b, c), d, a, b, c, 2, 9, 29);
  KDB_MD5_STEP(KDB_MD5_G(d, a, b), c, d, a, b, 7, 14, 30);
  KDB_MD5_STEP(KDB_MD5_G(c, d, a), b, c, d, a, 12, 20, 31);
  KDB_MD5_STEP(KDB_MD5_H(b, c, d), a, b, c, d, 5, 4, 32);
  KDB_MD5_STEP(KDB_MD5_H(a, b, c), d, a, b, c, 8, 11, 33);
  KDB_MD5_STEP(KDB_MD5_H(d, a, b), c, d, a, b, 11, 16, 34);
  KDB_MD5_STEP(KDB_MD5_H(c, d, a), b, c, d, a, 14, 23, 35);
  KDB_MD5_STEP(KDB_MD5_H(b, c, d), a, b, c, d, 1, 4, 36);
  KDB_MD5_STEP(KDB_MD5_H(a, b, c), d, a, b, c, 4, 11, 37);
  KDB_MD5_STEP(KDB_MD5_H(d, a, b), c, d, a, b, 7, 16, 38);
  KDB_MD5_STEP(KDB_MD5_H(c, d, a), b, c, d, a, 10, 23, 39);
  KDB_MD5_STEP(KDB_MD5_H(b, c, d), a, b, c, d, 13, 4, 40);
  KDB_MD5_STEP(KDB_MD5_H(a, b, c), d, a, b, c, 0, 11, 41);
  KDB_MD5_STEP(KDB_MD5_H(d, a, b), c, d, a, b, 3, 16, 42);
  KDB_MD5_STEP(KDB_MD5_H(c, d, a), b, c, d, a, 6, 23, 43);
  KDB_MD5_STEP(KDB_MD5_H(b, c, d), a, b, c, d, 9, 4, 44);
  KDB_MD5_STEP(KDB_MD5_H(a, b, c), d, a, b, c, 12, 11, 45);
  KDB_MD5_STEP(KDB_MD5_H(d, a, b), c, d, a, b, 15, 16, 46);
  KDB_MD5_STEP(KDB_MD5_H(c, d, a), b, c, d, a, 2, 23, 47);
  KDB_MD5_STEP(KDB_MD5_I(b, c, d), a, b, c, d, 0, 6, 48);
  KDB_MD5_STEP(KDB_MD5_I(a, b, c), d, a, b, c, 7, 10, 49);
  KDB_MD5_STEP(KDB_MD5_I(d, a, b), c, d, a, b, 14, 15, 50);
  KDB_MD5_STEP(KDB_MD5_I(c, d, a), b, c, d, a, 5, 21, 51);
  KDB_MD5_STEP(KDB_MD5_I(b, c, d), a, b, c, d, 12, 6, 52);
  KDB_MD5_STEP(KDB_MD5_I(a, b, c), d, a, b, c, 3, 10, 53);
  KDB_MD5_STEP(KDB_MD5_I(d, a, b), c, d, a, b, 10, 15, 54);
  KDB_MD5_STEP(KDB_MD5_I(c, d, a), b, c, d, a, 1, 21, 55);
  KDB_MD5_STEP(KDB_MD5_I(b, c, d), a, b, c, d, 8, 6, 56);
  KDB_MD5_STEP(KDB_MD5_I(a, b, c), d, a, b, c, 15, 10, 57);
  KDB_MD5_STEP(KDB_MD5_I(d, a, b), c, d, a, b, 6, 15, 58);
  KDB_MD5_STEP(KDB_MD5_I(c, d, a), b, c, d, a, 13, 21, 59);
  KDB_MD5_STEP(KDB_MD5_I(b, c, d), a, b, c, d, 4, 6, 60);
  KDB_MD5_STEP(KDB_MD5_I(a, b, c), d, a, b, c, 11, 10, 61);
  KDB_MD5_STEP(KDB_MD5_I(d, a, b), c, d, a, b, 2, 15, 62);
  KDB_MD5_STEP(KDB_MD5_I(c, d, a), b, c, d, a, 9, 21, 63);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  explicit_bzero(x, sizeof x);
}

#undef KDB_MD5_STEP
#undef KDB_MD5_F
#undef KDB_MD5_G
#undef KDB_MD5_H
#undef KDB_MD5_I

void MD5Context::Update(const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t used = std::size_t(bit_count_ / 8 % 64);
  bit_count_ += std::uint64_t(length) * 8;
  if (used) {
    const std::size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(buffer_ + used, p, take);
    used += take;
    p += take;
    length -= take;
    if (used < 64) return;
    Transform(buffer_);
  }
  for (; length >= 64; p += 64, length -= 64) Transform(p);
  if (length) std::memcpy(buffer_, p, length);
}

TMD5Digest MD5Context::Final() {
  std::uint8_t length_bytes[8];
  const std::uint64_t bits = bit_count_;
  for (int i = 0; i < 8; ++i) length_bytes[i] = std::uint8_t(bits >> (8 * i));
  // one 80h byte, then zeros up to 56 bytes modulo 64, then the bit length
  static const std::uint8_t kPadding[64] = {0x80};
  const std::size_t used = std::size_t(bits / 8 % 64);
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(length_bytes, 8);
  TMD5Digest d{state_[0], state_[1], state_[2], state_[3]};
  Wipe();
  return d;
}

TMD5Digest CalcStringDigest(std::string_view s) { return CalcBufferDigest(s.data(), s.size()); }

TMD5Digest CalcBufferDigest(const void* data, std::size_t length) {
  MD5Context ctx;
  ctx.Update(data, length);
  return ctx.Final();
}

bool DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D;
}

void DigestToBytes(const TMD5Digest& d, std::uint8_t out[16]) {
  Store32LE(out, d.A);
  Store32LE(out + 4, d.B);
  Store32LE(out + 8, d.C);
  Store32LE(out + 12, d.D);
}

TMD5Digest DigestFromBytes(const std::uint8_t in[16]) {
  return {Load32LE(in), Load32LE(in + 4), Load32LE(in + 8), Load32LE(in + 12)};
}

std::string DigestToHexString(const TMD5Digest& d) {
  static const char kHex[] = "0123456789ABCDEF";
  std::uint8_t bytes[16];
  DigestToBytes(d, bytes);
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    s[2 * i] = kHex[bytes[i] >> 4];
    s[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return s;
}

}  // namespace kdb
