#pragma once
// The one place where the program's text meets the engine's.
//
// The program speaks UTF-8 (field values, names, filter and SQL texts,
// parameters); the engine stores and compares 8-bit text in its Western
// code page (CP1252). Every component converts through these two calls.
// A character the code page cannot hold is refused with EKDBTextError,
// never replaced or dropped: a silently changed name or value would be
// stored and found again as something else.

#include <string>
#include <string_view>

#include "engine/lib/kdb_errors.h"

namespace kdb {

// A text that cannot be converted to the engine's code page.
class EKDBTextError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// UTF-8 -> engine code page. Throws EKDBTextError naming the first character
// the code page cannot hold ("Character '€' ... "), or saying that the text
// is not valid UTF-8.
std::string ToEngineText(std::string_view utf8);
// The same without throwing: false (out unspecified) when refused.
bool TryToEngineText(std::string_view utf8, std::string& out);

// Engine code page -> UTF-8. Every byte has a character, so this never fails.
std::string FromEngineText(std::string_view engineText);

// Upper and lower case by the engine's own case table, so that what the
// program upper-cases ("josé ñandú" -> "JOSÉ ÑANDÚ") is what the engine's
// case-insensitive keys and searches see. A character the code page does not
// hold keeps its case as it stands; invalid UTF-8 is left unchanged.
char32_t UpperCaseChar(char32_t ch);
char32_t LowerCaseChar(char32_t ch);
std::string UpperCaseUtf8(std::string_view utf8);
std::string LowerCaseUtf8(std::string_view utf8);

}  // namespace kdb
