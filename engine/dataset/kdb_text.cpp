/*
 * Converts text between UTF-8 and the engine's code page, and maps case with the engine's own
 * character functions. ToEngineText tries the conversion first; only when it fails is the text
 * walked again to find the character the exception names. The case functions all rest on MapCase,
 * which maps a character as one code page byte and turns the result back into a code point.
 * Nothing here keeps state between calls.
 */
#include "engine/dataset/kdb_text.h"

#include <cstdio>

#include "engine/lib/kdb_locale.h"

namespace kdb {

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Length of the UTF-8 sequence that starts with `lead`, 0 when it cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Decodes one well-formed sequence; false when it is malformed.
bool Decode(std::string_view s, uint32_t& cp) {
  // Needs s to hold exactly the 1 to 4 bytes that SequenceLength gave, as the size indexes both
  // tables. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
  const auto b0 = static_cast<unsigned char>(s[0]);
  static const unsigned char kMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  cp = b0 & kMask[s.size()];
  for (size_t k = 1; k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest value per length rejects overlong forms: C0 80 decodes to 0, below 0x80.
  // Surrogates and values past 0x10FFFF are refused as well.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[s.size()] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

[[noreturn]] void RaiseRefused(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t len = SequenceLength(static_cast<unsigned char>(utf8[i]));
    uint32_t cp = 0;
    // The length tests come first, so that Decode never gets an empty or cut sequence.
    if (len == 0 || i + len > utf8.size() || !Decode(utf8.substr(i, len), cp))
      throw EKDBTextError("Text is not valid UTF-8 at byte " + std::to_string(i + 1));
    std::string one;
    if (!Utf8ToCp1252(utf8.substr(i, len), one)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      throw EKDBTextError("Character '" + std::string(utf8.substr(i, len)) + "' (" + code +
                          ") cannot be stored: the engine's Western code page does not hold it");
    }
    i += len;
  }
  // Every character converted one by one; the whole must then convert too.
  throw EKDBTextError("Text is not valid UTF-8");
}

}  // namespace

bool TryToEngineText(std::string_view utf8, std::string& out) {
  if (IsAscii(utf8)) {
    out.assign(utf8);
    return true;
  }
  return Utf8ToCp1252(utf8, out);
}

std::string ToEngineText(std::string_view utf8) {
  std::string out;
  if (!TryToEngineText(utf8, out)) RaiseRefused(utf8);
  return out;
}

// Plain ASCII is handed out as it stands by the conversion itself.
std::string FromEngineText(std::string_view engineText) { return Cp1252ToUtf8(engineText); }

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// One character through the code page's case table and back.
char32_t MapCase(char32_t ch, char (*map)(char)) {
  // The cast through unsigned char keeps a result of 0x80 or more from being sign-extended.
  if (ch < 0x80) return char32_t(static_cast<unsigned char>(map(char(ch))));
  std::string one, engine;
  AppendUtf8(one, ch);
  // A character without a single byte in the code page is returned as it came.
  if (!Utf8ToCp1252(one, engine) || engine.size() != 1) return ch;
  const std::string back = Cp1252ToUtf8(std::string(1, map(engine[0])));
  uint32_t cp = 0;
  const size_t len = SequenceLength(static_cast<unsigned char>(back[0]));
  // An empty result also ends here: back[0] is then the terminator, length 1, while the size is 0.
  if (len == 0 || len != back.size() || !Decode(back, cp)) return ch;
  return char32_t(cp);
}

std::string MapCaseUtf8(std::string_view utf8, char (*map)(char)) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t len = SequenceLength(static_cast<unsigned char>(utf8[i]));
    uint32_t cp = 0;
    // One malformed sequence gives back the whole input, dropping what was mapped so far.
    if (len == 0 || i + len > utf8.size() || !Decode(utf8.substr(i, len), cp)) return std::string(utf8);
    AppendUtf8(out, MapCase(char32_t(cp), map));
    i += len;
  }
  return out;
}

}  // namespace

char32_t UpperCaseChar(char32_t ch) { return MapCase(ch, &UpperChar); }
char32_t LowerCaseChar(char32_t ch) { return MapCase(ch, &LowerChar); }
std::string UpperCaseUtf8(std::string_view utf8) { return MapCaseUtf8(utf8, &UpperChar); }
std::string LowerCaseUtf8(std::string_view utf8) { return MapCaseUtf8(utf8, &LowerChar); }

}  // namespace kdb
