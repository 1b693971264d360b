#pragma once
// CRC-32 as zlib's crc32 computes it (the reflected polynomial 0xEDB88320,
// all ones in and out): the checksum that seals the journal's header and
// entries, so any change here must give the same values byte for byte.
//
// A shared change seals some ten kilobytes of before-images; on a processor
// with carry-less multiplication the bulk is folded sixteen bytes a step,
// several times faster than zlib's tables, and the tail (and every buffer
// on other processors) goes to zlib.

#include <cstddef>
#include <cstdint>

namespace kdb {

// The CRC-32 of n bytes at p continued from crc (0 to begin), as
// crc32(crc, p, n) of zlib.
uint32_t Crc32Update(uint32_t crc, const void* p, size_t n);
inline uint32_t Crc32(const void* p, size_t n) { return Crc32Update(0, p, n); }

// The same through zlib alone, whatever the processor: what the folding is
// checked against.
uint32_t Crc32Plain(uint32_t crc, const void* p, size_t n);

}  // namespace kdb
