#pragma once
// MD5 digests (RFC 1321). The engine stores digests in its file headers (the
// engine signature, table passwords) and in every record slot (the record
// hash), so the output must match the standard byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kdb {

// 16 bytes as four 32-bit words; byte 0 of the digest is the low byte of A.
struct TMD5Digest {
  std::uint32_t A = 0;
  std::uint32_t B = 0;
  std::uint32_t C = 0;
  std::uint32_t D = 0;
};

// Incremental digest: Update accepts pieces of any size; Final yields the
// digest and wipes the context (state, bit count and buffered block).
class MD5Context {
 public:
  MD5Context() { Reset(); }
  ~MD5Context() { Wipe(); }
  MD5Context(const MD5Context&) = delete;
  MD5Context& operator=(const MD5Context&) = delete;

  void Reset();
  void Update(const void* data, std::size_t length);
  TMD5Digest Final();

 private:
  void Transform(const std::uint8_t* block);
  void Wipe();

  std::uint32_t state_[4];     // the running words A, B, C, D
  std::uint64_t bit_count_;    // message length so far, in bits
  std::uint8_t buffer_[64];    // a partial block waiting for more input
};

TMD5Digest CalcStringDigest(std::string_view s);               // the bytes, no terminator
TMD5Digest CalcBufferDigest(const void* data, std::size_t length);
// The digests of `count` messages of the same length (records of one
// table), several at a time side by side; out[i] is data[i]'s digest.
constexpr std::size_t kMD5Lanes = 8;
void CalcBufferDigests(const void* const* data, std::size_t count, std::size_t length, TMD5Digest* out);
// (Inline, as DigestFromBytes: a scan compares every record's digest.)
inline bool DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D;
}
std::string DigestToHexString(const TMD5Digest& d);             // 32 upper-case hex chars, byte 0 first

// The 16 stored bytes of a digest (as headers and record slots hold it).
void DigestToBytes(const TMD5Digest& d, std::uint8_t out[16]);
inline TMD5Digest DigestFromBytes(const std::uint8_t in[16]) {
  const auto word = [](const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  };
  return {word(in), word(in + 4), word(in + 8), word(in + 12)};
}

}  // namespace kdb
