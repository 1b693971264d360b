#pragma once
// Frozen character tables of the engine's code page (CP1252). Internal to
// the locale routines (kdb_locale.cpp); other code calls kdb_locale.h.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kdb::locale_tables {

// The weights of one collation: every byte is exactly one collation
// element (no expansions, no contractions; see kdb_locale_tables.cpp).
struct Collation {
  std::array<uint16_t, 256> Primary;   // letter / digit / symbol identity
  std::array<uint8_t, 256> Secondary;  // accent; never compared, orders ties
  std::array<uint8_t, 256> Tertiary;   // 0 lower case or caseless, 1 upper
};

extern const Collation kGeneralCollation;  // English and every non-Spanish id
extern const Collation kSpanishCollation;  // Spanish ids: ñ a letter of its own

extern const std::array<uint8_t, 256> kUpperCase;
extern const std::array<uint8_t, 256> kLowerCase;
extern const std::array<uint16_t, 256> kCp1252ToUnicode;

}  // namespace kdb::locale_tables
