#include "engine/lib/kdb_md5.h"

#include <string.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
  // explicit_bzero so that the wipe of a context about to die is not
  // optimised away; it clears word by word, where a volatile byte loop cost
  // as much as the digest of a record.
  explicit_bzero(state_, sizeof state_);
  explicit_bzero(buffer_, sizeof buffer_);
  bit_count_ = 0;
}

// One step of a round: a = b + ((a + f(b, c, d) + x + t) <<< s).
#define KDB_MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);               \
  a = Rotl(a, s) + (b);
#define KDB_MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define KDB_MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define KDB_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KDB_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The 64 steps written out: the compiler keeps the words in registers,
// where a loop choosing the function and the word per step did not.
void MD5Context::Transform(const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = Load32LE(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  const std::uint32_t* k = kSine;

  KDB_MD5_STEP(KDB_MD5_F, a, b, c, d, x[0], k[0], 7)
  KDB_MD5_STEP(KDB_MD5_F, d, a, b, c, x[1], k[1], 12)
  KDB_MD5_STEP(KDB_MD5_F, c, d, a, b, x[2], k[2], 17)
  KDB_MD5_STEP(KDB_MD5_F, b, c, d, a, x[3], k[3], 22)
  KDB_MD5_STEP(KDB_MD5_F, a, b, c, d, x[4], k[4], 7)
  KDB_MD5_STEP(KDB_MD5_F, d, a, b, c, x[5], k[5], 12)
  KDB_MD5_STEP(KDB_MD5_F, c, d, a, b, x[6], k[6], 17)
  KDB_MD5_STEP(KDB_MD5_F, b, c, d, a, x[7], k[7], 22)
  KDB_MD5_STEP(KDB_MD5_F, a, b, c, d, x[8], k[8], 7)
  KDB_MD5_STEP(KDB_MD5_F, d, a, b, c, x[9], k[9], 12)
  KDB_MD5_STEP(KDB_MD5_F, c, d, a, b, x[10], k[10], 17)
  KDB_MD5_STEP(KDB_MD5_F, b, c, d, a, x[11], k[11], 22)
  KDB_MD5_STEP(KDB_MD5_F, a, b, c, d, x[12], k[12], 7)
  KDB_MD5_STEP(KDB_MD5_F, d, a, b, c, x[13], k[13], 12)
  KDB_MD5_STEP(KDB_MD5_F, c, d, a, b, x[14], k[14], 17)
  KDB_MD5_STEP(KDB_MD5_F, b, c, d, a, x[15], k[15], 22)

  KDB_MD5_STEP(KDB_MD5_G, a, b, c, d, x[1], k[16], 5)
  KDB_MD5_STEP(KDB_MD5_G, d, a, b, c, x[6], k[17], 9)
  KDB_MD5_STEP(KDB_MD5_G, c, d, a, b, x[11], k[18], 14)
  KDB_MD5_STEP(KDB_MD5_G, b, c, d, a, x[0], k[19], 20)
  KDB_MD5_STEP(KDB_MD5_G, a, b, c, d, x[5], k[20], 5)
  KDB_MD5_STEP(KDB_MD5_G, d, a, b, c, x[10], k[21], 9)
  KDB_MD5_STEP(KDB_MD5_G, c, d, a, b, x[15], k[22], 14)
  KDB_MD5_STEP(KDB_MD5_G, b, c, d, a, x[4], k[23], 20)
  KDB_MD5_STEP(KDB_MD5_G, a, b, c, d, x[9], k[24], 5)
  KDB_MD5_STEP(KDB_MD5_G, d, a, b, c, x[14], k[25], 9)
  KDB_MD5_STEP(KDB_MD5_G, c, d, a, b, x[3], k[26], 14)
  KDB_MD5_STEP(KDB_MD5_G, b, c, d, a, x[8], k[27], 20)
  KDB_MD5_STEP(KDB_MD5_G, a, b, c, d, x[13], k[28], 5)
  KDB_MD5_STEP(KDB_MD5_G, d, a, b, c, x[2], k[29], 9)
  KDB_MD5_STEP(KDB_MD5_G, c, d, a, b, x[7], k[30], 14)
  KDB_MD5_STEP(KDB_MD5_G, b, c, d, a, x[12], k[31], 20)

  KDB_MD5_STEP(KDB_MD5_H, a, b, c, d, x[5], k[32], 4)
  KDB_MD5_STEP(KDB_MD5_H, d, a, b, c, x[8], k[33], 11)
  KDB_MD5_STEP(KDB_MD5_H, c, d, a, b, x[11], k[34], 16)
  KDB_MD5_STEP(KDB_MD5_H, b, c, d, a, x[14], k[35], 23)
  KDB_MD5_STEP(KDB_MD5_H, a, b, c, d, x[1], k[36], 4)
  KDB_MD5_STEP(KDB_MD5_H, d, a, b, c, x[4], k[37], 11)
  KDB_MD5_STEP(KDB_MD5_H, c, d, a, b, x[7], k[38], 16)
  KDB_MD5_STEP(KDB_MD5_H, b, c, d, a, x[10], k[39], 23)
  KDB_MD5_STEP(KDB_MD5_H, a, b, c, d, x[13], k[40], 4)
  KDB_MD5_STEP(KDB_MD5_H, d, a, b, c, x[0], k[41], 11)
  KDB_MD5_STEP(KDB_MD5_H, c, d, a, b, x[3], k[42], 16)
  KDB_MD5_STEP(KDB_MD5_H, b, c, d, a, x[6], k[43], 23)
  KDB_MD5_STEP(KDB_MD5_H, a, b, c, d, x[9], k[44], 4)
  KDB_MD5_STEP(KDB_MD5_H, d, a, b, c, x[12], k[45], 11)
  KDB_MD5_STEP(KDB_MD5_H, c, d, a, b, x[15], k[46], 16)
  KDB_MD5_STEP(KDB_MD5_H, b, c, d, a, x[2], k[47], 23)

  KDB_MD5_STEP(KDB_MD5_I, a, b, c, d, x[0], k[48], 6)
  KDB_MD5_STEP(KDB_MD5_I, d, a, b, c, x[7], k[49], 10)
  KDB_MD5_STEP(KDB_MD5_I, c, d, a, b, x[14], k[50], 15)
  KDB_MD5_STEP(KDB_MD5_I, b, c, d, a, x[5], k[51], 21)
  KDB_MD5_STEP(KDB_MD5_I, a, b, c, d, x[12], k[52], 6)
  KDB_MD5_STEP(KDB_MD5_I, d, a, b, c, x[3], k[53], 10)
  KDB_MD5_STEP(KDB_MD5_I, c, d, a, b, x[10], k[54], 15)
  KDB_MD5_STEP(KDB_MD5_I, b, c, d, a, x[1], k[55], 21)
  KDB_MD5_STEP(KDB_MD5_I, a, b, c, d, x[8], k[56], 6)
  KDB_MD5_STEP(KDB_MD5_I, d, a, b, c, x[15], k[57], 10)
  KDB_MD5_STEP(KDB_MD5_I, c, d, a, b, x[6], k[58], 15)
  KDB_MD5_STEP(KDB_MD5_I, b, c, d, a, x[13], k[59], 21)
  KDB_MD5_STEP(KDB_MD5_I, a, b, c, d, x[4], k[60], 6)
  KDB_MD5_STEP(KDB_MD5_I, d, a, b, c, x[11], k[61], 10)
  KDB_MD5_STEP(KDB_MD5_I, c, d, a, b, x[2], k[62], 15)
  KDB_MD5_STEP(KDB_MD5_I, b, c, d, a, x[9], k[63], 21)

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

// ---- several messages of one length at once ----

namespace {

// Words side by side, one per message, in one vector register: every step
// of the digest runs on several messages in one operation, and two such
// groups run interleaved. Four lanes fit the baseline instruction set's
// registers, eight those of processors that have AVX2, sixteen those with
// AVX-512 (whose three-input logic and rotations take one instruction each).
typedef std::uint32_t Md5Lanes4 __attribute__((vector_size(16)));
typedef std::uint32_t Md5Lanes8 __attribute__((vector_size(32)));
typedef std::uint32_t Md5Lanes16 __attribute__((vector_size(64)));

#define KDB_MD5V_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define KDB_MD5V_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define KDB_MD5V_H(x, y, z) ((x) ^ (y) ^ (z))
#define KDB_MD5V_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define KDB_MD5V_ONE(f, a, b, c, d, x, t, s) \
  a += KDB_MD5V_##f(b, c, d) + (x) + (t);    \
  a = ((a << (s)) | (a >> (32 - (s)))) + (b);
#define KDB_MD5V_STEP(f, a, b, c, d, i, k, s)                   \
  KDB_MD5V_ONE(f, a##0, b##0, c##0, d##0, x0[i], kSine[k], s) \
  KDB_MD5V_ONE(f, a##1, b##1, c##1, d##1, x1[i], kSine[k], s)

// One block of each of two groups of messages.
template <typename V>
__attribute__((always_inline)) inline void Md5LanesTransform(V s0[4], V s1[4], const V x0[16], const V x1[16]) {
  V a0 = s0[0], b0 = s0[1], c0 = s0[2], d0 = s0[3];
  V a1 = s1[0], b1 = s1[1], c1 = s1[2], d1 = s1[3];
  KDB_MD5V_STEP(F, a, b, c, d, 0, 0, 7)
  KDB_MD5V_STEP(F, d, a, b, c, 1, 1, 12)
  KDB_MD5V_STEP(F, c, d, a, b, 2, 2, 17)
  KDB_MD5V_STEP(F, b, c, d, a, 3, 3, 22)
  KDB_MD5V_STEP(F, a, b, c, d, 4, 4, 7)
  KDB_MD5V_STEP(F, d, a, b, c, 5, 5, 12)
  KDB_MD5V_STEP(F, c, d, a, b, 6, 6, 17)
  KDB_MD5V_STEP(F, b, c, d, a, 7, 7, 22)
  KDB_MD5V_STEP(F, a, b, c, d, 8, 8, 7)
  KDB_MD5V_STEP(F, d, a, b, c, 9, 9, 12)
  KDB_MD5V_STEP(F, c, d, a, b, 10, 10, 17)
  KDB_MD5V_STEP(F, b, c, d, a, 11, 11, 22)
  KDB_MD5V_STEP(F, a, b, c, d, 12, 12, 7)
  KDB_MD5V_STEP(F, d, a, b, c, 13, 13, 12)
  KDB_MD5V_STEP(F, c, d, a, b, 14, 14, 17)
  KDB_MD5V_STEP(F, b, c, d, a, 15, 15, 22)

  KDB_MD5V_STEP(G, a, b, c, d, 1, 16, 5)
  KDB_MD5V_STEP(G, d, a, b, c, 6, 17, 9)
  KDB_MD5V_STEP(G, c, d, a, b, 11, 18, 14)
  KDB_MD5V_STEP(G, b, c, d, a, 0, 19, 20)
  KDB_MD5V_STEP(G, a, b, c, d, 5, 20, 5)
  KDB_MD5V_STEP(G, d, a, b, c, 10, 21, 9)
  KDB_MD5V_STEP(G, c, d, a, b, 15, 22, 14)
  KDB_MD5V_STEP(G, b, c, d, a, 4, 23, 20)
  KDB_MD5V_STEP(G, a, b, c, d, 9, 24, 5)
  KDB_MD5V_STEP(G, d, a, b, c, 14, 25, 9)
  KDB_MD5V_STEP(G, c, d, a, b, 3, 26, 14)
  KDB_MD5V_STEP(G, b, c, d, a, 8, 27, 20)
  KDB_MD5V_STEP(G, a, b, c, d, 13, 28, 5)
  KDB_MD5V_STEP(G, d, a, b, c, 2, 29, 9)
  KDB_MD5V_STEP(G, c, d, a, b, 7, 30, 14)
  KDB_MD5V_STEP(G, b, c, d, a, 12, 31, 20)

  KDB_MD5V_STEP(H, a, b, c, d, 5, 32, 4)
  KDB_MD5V_STEP(H, d, a, b, c, 8, 33, 11)
  KDB_MD5V_STEP(H, c, d, a, b, 11, 34, 16)
  KDB_MD5V_STEP(H, b, c, d, a, 14, 35, 23)
  KDB_MD5V_STEP(H, a, b, c, d, 1, 36, 4)
  KDB_MD5V_STEP(H, d, a, b, c, 4, 37, 11)
  KDB_MD5V_STEP(H, c, d, a, b, 7, 38, 16)
  KDB_MD5V_STEP(H, b, c, d, a, 10, 39, 23)
  KDB_MD5V_STEP(H, a, b, c, d, 13, 40, 4)
  KDB_MD5V_STEP(H, d, a, b, c, 0, 41, 11)
  KDB_MD5V_STEP(H, c, d, a, b, 3, 42, 16)
  KDB_MD5V_STEP(H, b, c, d, a, 6, 43, 23)
  KDB_MD5V_STEP(H, a, b, c, d, 9, 44, 4)
  KDB_MD5V_STEP(H, d, a, b, c, 12, 45, 11)
  KDB_MD5V_STEP(H, c, d, a, b, 15, 46, 16)
  KDB_MD5V_STEP(H, b, c, d, a, 2, 47, 23)

  KDB_MD5V_STEP(I, a, b, c, d, 0, 48, 6)
  KDB_MD5V_STEP(I, d, a, b, c, 7, 49, 10)
  KDB_MD5V_STEP(I, c, d, a, b, 14, 50, 15)
  KDB_MD5V_STEP(I, b, c, d, a, 5, 51, 21)
  KDB_MD5V_STEP(I, a, b, c, d, 12, 52, 6)
  KDB_MD5V_STEP(I, d, a, b, c, 3, 53, 10)
  KDB_MD5V_STEP(I, c, d, a, b, 10, 54, 15)
  KDB_MD5V_STEP(I, b, c, d, a, 1, 55, 21)
  KDB_MD5V_STEP(I, a, b, c, d, 8, 56, 6)
  KDB_MD5V_STEP(I, d, a, b, c, 15, 57, 10)
  KDB_MD5V_STEP(I, c, d, a, b, 6, 58, 15)
  KDB_MD5V_STEP(I, b, c, d, a, 13, 59, 21)
  KDB_MD5V_STEP(I, a, b, c, d, 4, 60, 6)
  KDB_MD5V_STEP(I, d, a, b, c, 11, 61, 10)
  KDB_MD5V_STEP(I, c, d, a, b, 2, 62, 15)
  KDB_MD5V_STEP(I, b, c, d, a, 9, 63, 21)
  s0[0] += a0;
  s0[1] += b0;
  s0[2] += c0;
  s0[3] += d0;
  s1[0] += a1;
  s1[1] += b1;
  s1[2] += c1;
  s1[3] += d1;
}

#undef KDB_MD5V_STEP
#undef KDB_MD5V_ONE
#undef KDB_MD5V_F
#undef KDB_MD5V_G
#undef KDB_MD5V_H
#undef KDB_MD5V_I

// The digests of 2 * G messages (fewer: the first repeated) of one length.
template <typename V, std::size_t G>
__attribute__((always_inline)) inline void Md5Group(const std::uint8_t* const* src, std::size_t lanes,
                                                    std::size_t length, TMD5Digest* out) {
  constexpr std::size_t kLanes = 2 * G;
  // The tail of each message with its padding and bit length: one or two
  // blocks, the same for every message since the lengths are equal.
  const std::size_t whole = length / 64;
  const std::size_t rest = length % 64;
  const std::size_t tailBlocks = rest < 56 ? 1 : 2;
  const std::uint64_t bits = std::uint64_t(length) * 8;
  std::uint8_t tails[kLanes][128];
  for (std::size_t l = 0; l < kLanes; ++l) {
    std::uint8_t* t = tails[l];
    std::memcpy(t, src[l] + whole * 64, rest);
    std::memset(t + rest, 0, tailBlocks * 64 - rest);
    t[rest] = 0x80;
    for (int i = 0; i < 8; ++i) t[tailBlocks * 64 - 8 + i] = std::uint8_t(bits >> (8 * i));
  }
  const std::uint32_t init[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  V s0[4], s1[4];
  for (int i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < G; ++k) s0[i][k] = init[i];
    s1[i] = s0[i];
  }
  for (std::size_t block = 0; block < whole + tailBlocks; ++block) {
    // Each lane's block as words, then turned so that a vector holds one
    // word of G lanes.
    alignas(64) std::uint32_t words[2][16][G];
    for (std::size_t l = 0; l < kLanes; ++l) {
      const std::uint8_t* p = block < whole ? src[l] + block * 64 : tails[l] + (block - whole) * 64;
      std::uint32_t w[16];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      std::memcpy(w, p, sizeof w);
#else
      for (int i = 0; i < 16; ++i) w[i] = Load32LE(p + 4 * i);
#endif
      for (int i = 0; i < 16; ++i) words[l / G][i][l % G] = w[i];
    }
    V x0[16], x1[16];
    std::memcpy(x0, words[0], sizeof x0);
    std::memcpy(x1, words[1], sizeof x1);
    Md5LanesTransform(s0, s1, x0, x1);
  }
  for (std::size_t l = 0; l < lanes; ++l) {
    const V* st = l < G ? s0 : s1;
    const std::size_t k = l % G;
    out[l] = {st[0][k], st[1][k], st[2][k], st[3][k]};
  }
}

template <typename V, std::size_t G>
__attribute__((always_inline)) inline void Md5Groups(const void* const* data, std::size_t count,
                                                     std::size_t length, TMD5Digest* out) {
  constexpr std::size_t kLanes = 2 * G;
  while (count > 0) {
    const std::size_t lanes = count < kLanes ? count : kLanes;
    const std::uint8_t* src[kLanes];
    // Lanes beyond the messages repeat the first; their words are dropped.
    for (std::size_t l = 0; l < kLanes; ++l) src[l] = static_cast<const std::uint8_t*>(data[l < lanes ? l : 0]);
    Md5Group<V, G>(src, lanes, length, out);
    data += lanes;
    out += lanes;
    count -= lanes;
  }
}

void Md5GroupsBaseline(const void* const* data, std::size_t count, std::size_t length, TMD5Digest* out) {
  Md5Groups<Md5Lanes4, 4>(data, count, length, out);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void Md5GroupsAvx2(const void* const* data, std::size_t count,
                                                   std::size_t length, TMD5Digest* out) {
  Md5Groups<Md5Lanes8, 8>(data, count, length, out);
}

// GCC's own intrinsics header leaves the unused operand of a shuffle
// undefined on purpose and then warns about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// One block of each of 16 messages turned in registers: x[i] holds word i of
// every message, message k in lane k. Words pair up within 128-bit quarters,
// then doublewords, then the quarters trade places (64 shuffles in all where
// word by word through memory would take 256 stores and then wide loads that
// wait for them).
// Only the bytes of `mask` are read (the others are zero): a message's last
// block is read up to its end and no further.
__attribute__((target("avx512f,avx512bw"))) inline void Md5TurnBlocks16(const std::uint8_t* const rows[16],
                                                                        __mmask64 mask, Md5Lanes16 x[16]) {
  __m512i r[16], t[16];
  for (int k = 0; k < 16; ++k) r[k] = _mm512_maskz_loadu_epi8(mask, rows[k]);
  // t[2g], t[2g + 1]: words 4q, 4q + 1 and 4q + 2, 4q + 3 of messages 2g, 2g + 1, quarter q.
  for (int k = 0; k < 16; k += 2) {
    t[k] = _mm512_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm512_unpackhi_epi32(r[k], r[k + 1]);
  }
  // r[4g + m]: word 4q + m of messages 4g .. 4g + 3 in quarter q.
  for (int k = 0; k < 16; k += 4) {
    r[k] = _mm512_unpacklo_epi64(t[k], t[k + 2]);
    r[k + 1] = _mm512_unpackhi_epi64(t[k], t[k + 2]);
    r[k + 2] = _mm512_unpacklo_epi64(t[k + 1], t[k + 3]);
    r[k + 3] = _mm512_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  // Quarter q of r[m], r[4 + m], r[8 + m], r[12 + m] side by side is word 4q + m.
  for (int m = 0; m < 4; ++m) {
    const __m512i abLow = _mm512_shuffle_i32x4(r[m], r[4 + m], 0x44);
    const __m512i abHigh = _mm512_shuffle_i32x4(r[m], r[4 + m], 0xEE);
    const __m512i cdLow = _mm512_shuffle_i32x4(r[8 + m], r[12 + m], 0x44);
    const __m512i cdHigh = _mm512_shuffle_i32x4(r[8 + m], r[12 + m], 0xEE);
    x[m] = Md5Lanes16(_mm512_shuffle_i32x4(abLow, cdLow, 0x88));
    x[4 + m] = Md5Lanes16(_mm512_shuffle_i32x4(abLow, cdLow, 0xDD));
    x[8 + m] = Md5Lanes16(_mm512_shuffle_i32x4(abHigh, cdHigh, 0x88));
    x[12 + m] = Md5Lanes16(_mm512_shuffle_i32x4(abHigh, cdHigh, 0xDD));
  }
}

// Md5Group for sixteen lanes: the blocks are turned in registers, and the
// tail of each message is read with a mask, the padding (the same for every
// message) added to the turned words, where the portable form copies each
// tail into scratch memory first and then waits for those stores to land.
__attribute__((target("avx512f,avx512vl,avx512bw"))) void Md5Group16(const std::uint8_t* const* src,
                                                                     std::size_t lanes, std::size_t length,
                                                                     TMD5Digest* out) {
  typedef Md5Lanes16 V;
  const std::size_t whole = length / 64;
  const std::size_t rest = length % 64;
  const std::size_t tailBlocks = rest < 56 ? 1 : 2;
  const std::uint64_t bits = std::uint64_t(length) * 8;
  std::uint8_t pad[128] = {};
  pad[rest] = 0x80;
  for (int i = 0; i < 8; ++i) pad[tailBlocks * 64 - 8 + i] = std::uint8_t(bits >> (8 * i));
  std::uint32_t padWords[32];
  std::memcpy(padWords, pad, sizeof padWords);
  const __mmask64 restMask = rest == 0 ? __mmask64(0) : __mmask64(~0ull >> (64 - rest));
  const std::uint32_t init[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  V s0[4], s1[4];
  for (int i = 0; i < 4; ++i) {
    s0[i] = V(_mm512_set1_epi32(int(init[i])));
    s1[i] = s0[i];
  }
  for (std::size_t block = 0; block < whole + tailBlocks; ++block) {
    V x0[16], x1[16];
    if (block <= whole) {
      const std::uint8_t* rows[32];
      for (std::size_t l = 0; l < 32; ++l) rows[l] = src[l] + block * 64;
      const __mmask64 mask = block < whole ? __mmask64(~0ull) : restMask;
      Md5TurnBlocks16(rows, mask, x0);
      Md5TurnBlocks16(rows + 16, mask, x1);
      if (block == whole) {
        for (int i = 0; i < 16; ++i) {
          x0[i] |= V(_mm512_set1_epi32(int(padWords[i])));
          x1[i] |= V(_mm512_set1_epi32(int(padWords[i])));
        }
      }
    } else {
      // The second tail block holds padding and the length alone.
      for (int i = 0; i < 16; ++i) x0[i] = x1[i] = V(_mm512_set1_epi32(int(padWords[16 + i])));
    }
    Md5LanesTransform(s0, s1, x0, x1);
  }
  for (std::size_t l = 0; l < lanes; ++l) {
    const V* st = l < 16 ? s0 : s1;
    const std::size_t k = l % 16;
    out[l] = {st[0][k], st[1][k], st[2][k], st[3][k]};
  }
}
#pragma GCC diagnostic pop
#endif


#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx512f,avx512vl,avx512bw"))) void Md5GroupsAvx512(const void* const* data,
                                                                          std::size_t count, std::size_t length,
                                                                          TMD5Digest* out) {
  while (count > 0) {
    const std::size_t lanes = count < 32 ? count : 32;
    const std::uint8_t* src[32];
    // Lanes beyond the messages repeat the first; their words are dropped.
    for (std::size_t l = 0; l < 32; ++l) src[l] = static_cast<const std::uint8_t*>(data[l < lanes ? l : 0]);
    Md5Group16(src, lanes, length, out);
    data += lanes;
    out += lanes;
    count -= lanes;
  }
}
#endif

}  // namespace

void CalcBufferDigests(const void* const* data, std::size_t count, std::size_t length, TMD5Digest* out) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512bw");
  // A handful of messages fills the wide lanes too sparsely to pay.
  if (avx512 && count > 2 * kMD5Lanes) return Md5GroupsAvx512(data, count, length, out);
  if (avx2 && count > kMD5Lanes) return Md5GroupsAvx2(data, count, length, out);
#endif
  Md5GroupsBaseline(data, count, length, out);
}

TMD5Digest CalcStringDigest(std::string_view s) { return CalcBufferDigest(s.data(), s.size()); }

TMD5Digest CalcBufferDigest(const void* data, std::size_t length) {
  MD5Context ctx;
  ctx.Update(data, length);
  return ctx.Final();
}

void DigestToBytes(const TMD5Digest& d, std::uint8_t out[16]) {
  Store32LE(out, d.A);
  Store32LE(out + 4, d.B);
  Store32LE(out + 8, d.C);
  Store32LE(out + 12, d.D);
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
