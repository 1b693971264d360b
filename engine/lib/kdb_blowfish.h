#pragma once
// Blowfish (the published 64-bit block cipher) in cipher-block-chaining mode.
// A password-protected table enciphers its records, index pages, BLOB blocks
// and definition areas with it; these are the default routines behind the
// engine's replaceable crypto hooks.
//
// Note: the key is whatever the caller gives; for tables that is the MD5
// digest of the password. This keeps the table files readable by the format,
// not secret: it must never be relied on to protect card or personal data.

#include <cstddef>
#include <cstdint>

namespace kdb {

// One key's state, 4,184 bytes, in this order.
struct TBlowfishState {
  std::uint8_t InitialVector[8];  // where every chain starts
  std::uint8_t Chain[8];          // the running chaining value
  std::uint32_t S[4][256];        // the keyed S-boxes
  std::uint32_t P[18];            // the keyed P-array
};
static_assert(sizeof(TBlowfishState) == 4184, "the state's size is fixed");

// Key schedule. KeyLength is at least 1; InitialVector is 8 bytes or null for
// eight zero bytes. Both the initial vector and the chain take it.
void BlowfishInitKey(TBlowfishState& state, const void* key, std::size_t keyLength,
                     const std::uint8_t* initialVector = nullptr);

// output = E(input xor chain); chain := output. Input and output may alias.
void BlowfishEncryptCBC(TBlowfishState& state, const std::uint8_t input[8], std::uint8_t output[8]);
// output = D(input) xor chain; chain := input. Input and output may alias.
void BlowfishDecryptCBC(TBlowfishState& state, const std::uint8_t input[8], std::uint8_t output[8]);
// chain := initial vector.
void BlowfishResetChain(TBlowfishState& state);

// One raw block as two big-endian words (no chaining).
void BlowfishEncryptBlock(const TBlowfishState& state, std::uint32_t& left, std::uint32_t& right);
void BlowfishDecryptBlock(const TBlowfishState& state, std::uint32_t& left, std::uint32_t& right);

// How the engine enciphers one buffer (a record, page, block or definition
// area): its length div 8 units in one chain, the last length mod 8 bytes left
// plain, and the chain reset afterwards so each buffer can be read alone.
void BlowfishEncryptBuffer(TBlowfishState& state, void* buffer, std::size_t length);
void BlowfishDecryptBuffer(TBlowfishState& state, void* buffer, std::size_t length);

}  // namespace kdb
