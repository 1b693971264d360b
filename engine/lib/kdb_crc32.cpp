#include "engine/lib/kdb_crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KDB_CRC32_FOLD 1
#endif

namespace kdb {

uint32_t Crc32Plain(uint32_t crc, const void* p, size_t n) {
  const auto* bytes = static_cast<const Bytef*>(p);
  // zlib counts in uInt: a larger buffer goes in pieces.
  while (n > 0) {
    const size_t piece = n > (size_t(1) << 30) ? (size_t(1) << 30) : n;
    crc = uint32_t(crc32(uLong(crc), bytes, uInt(piece)));
    bytes += piece;
    n -= piece;
  }
  return crc;
}

#ifdef KDB_CRC32_FOLD
namespace {

#define KDB_CRC32_TARGET __attribute__((target("pclmul,sse2")))

KDB_CRC32_TARGET inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// a's low half times k's low half plus a's high half times k's high half:
// a moved forward by the distance k stands for.
KDB_CRC32_TARGET inline __m128i Forward(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// Folding a reflected CRC by carry-less multiplication: 64 bytes are kept as
// four 128-bit lanes, each moved forward 512 bits (modulo the polynomial,
// bit-reflected) and added to the next 64 bytes; then the lanes fold into
// one by the constants for 128 bits, that one to 64 and 32 bits, and a
// Barrett reduction gives the remainder.  The state is zlib's inner one:
// the CRC before its final inversion.  Requires n >= 64, a multiple of 16.
KDB_CRC32_TARGET uint32_t Fold(uint32_t state, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(state)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = _mm_xor_si128(Forward(x1, k1k2), Load(p));
    x2 = _mm_xor_si128(Forward(x2, k1k2), Load(p + 16));
    x3 = _mm_xor_si128(Forward(x3, k1k2), Load(p + 32));
    x4 = _mm_xor_si128(Forward(x4, k1k2), Load(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = _mm_xor_si128(Forward(x1, k3k4), x2);
  x1 = _mm_xor_si128(Forward(x1, k3k4), x3);
  x1 = _mm_xor_si128(Forward(x1, k3k4), x4);
  while (n >= 16) {
    x1 = _mm_xor_si128(Forward(x1, k3k4), Load(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64, with 32 zero bits appended.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  // 64 to 32.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
  // Barrett reduction to the 32-bit remainder.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool CanFold() {
  static const bool can = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  }();
  return can;
}

}  // namespace
#endif

uint32_t Crc32Update(uint32_t crc, const void* p, size_t n) {
#ifdef KDB_CRC32_FOLD
  if (n >= 64 && CanFold()) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    const size_t bulk = n & ~size_t(15);
    const uint32_t state = Fold(~crc, bytes, bulk);
    return Crc32Plain(~state, bytes + bulk, n - bulk);
  }
#endif
  return Crc32Plain(crc, p, n);
}

}  // namespace kdb
