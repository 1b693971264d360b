#pragma once
// Text routines of the engine: character sets and classes, the words that
// plans and table definitions print, counted and zero-terminated string
// functions (the latter behind the SQL string operators), SQL quoting,
// LIKE and file-mask matching, the identifier counter, buffer scrambling
// and the small helpers of index key compression.
//
// Text is 8-bit CP1252 (std::string used as bytes); positions are 1-based
// and a position or count outside a text is clipped to it. None of these
// routines raises an engine error; none keeps state between calls.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdb {

// ---- Character sets and classes ----------------------------------------------

// A set of the 256 8-bit characters (bit n is character n). Stored, as in
// full-text parameters, as 32 bytes with character n at bit n mod 8 of
// byte n div 8: CharSetToBytes / CharSetFromBytes.
using TKDBCharSet = std::bitset<256>;

std::array<uint8_t, 32> CharSetToBytes(const TKDBCharSet& Set);
TKDBCharSet CharSetFromBytes(const uint8_t* Bytes);  // reads 32 bytes

// The members, codes 1..255 in ascending order (code 0 is never written).
std::string CharSetToString(const TKDBCharSet& Set);
// The set of the characters of S.
TKDBCharSet StringToCharSet(std::string_view S);

// "A"-"Z", "_", "a"-"z" and codes 128..254 (255 is not a letter).
bool IsIdentifierStartChar(char C);
bool IsDigitChar(char C);
bool IsIdentifierChar(char C);        // a start character or a digit
bool IsIdentifierSymbolChar(char C);  // "!", "$", "@"
// Codes 42-47 (* + , - . /), 58-62 (: ; < = >), 92 (\) and 96 (`): the
// characters full-text word splitting treats as spaces besides the
// control characters and the blank.
bool IsSpacePunctuation(char C);

// The default stop words of a full-text index (22 words, upper case).
std::span<const char* const> DefaultTextStopWords();

// ---- Words of plans and table definitions -------------------------------------

std::string OptimizeLevelToStr(int Level);   // 0, 1, 2
std::string JoinTypeToStr(int JoinType);      // 0 none, 1 inner, 2 left outer
std::string MergeTypeToStr(int MergeType);    // 1..6, 0 gives ""
// The column type as CREATE TABLE takes it, from the data type and subtype
// numbers of the field definitions; string sizes include the terminator.
std::string FieldTypeToSQLStr(int DataType, int SubType, int Size, int Scale);

// ---- Counted texts ----------------------------------------------------------------

// Leading and trailing blanks and control characters removed.
std::string TrimText(std::string_view S);
std::string CopySubString(std::string_view S, long From, long Count);
std::string LeftChars(std::string_view S, long N);
std::string RightChars(std::string_view S, long N);
std::string RepeatString(std::string_view S, long N);
std::string PadLeft(std::string_view S, long Length, char Fill);
// Highest 1-based position at which Sub occurs in S; 0 when none.
size_t LastPos(std::string_view Sub, std::string_view S);
// Token := the text before the first Separator, S := what follows it;
// without a Separator Token := S and S becomes empty.
void NextToken(std::string& S, std::string_view Separator, std::string& Token);
// Clears List and adds NextToken results until S is empty: consecutive
// separators give empty items, one trailing separator gives none.
void SplitStringToList(std::string S, std::string_view Separator, std::vector<std::string>& List);
// Every carriage return, then every line feed, removed.
std::string RemoveLineBreaks(std::string_view S);

// S as an SQL string literal: quotes doubled, control characters written
// as +#code+ outside the quotes ('a'+#13+#10+'b').
std::string QuoteSQLString(std::string_view S);
// Un-doubles doubled quote characters, scanning from the end: QuoteChar '"'
// only doubled double quotes, '\'' only doubled single quotes, any other
// value both kinds. Enclosing quotes stay.
std::string UnquoteString(char QuoteChar, std::string_view S);

// ---- Zero-terminated texts behind the SQL string operators ---------------------
// The caller supplies a result buffer large enough for the result and its
// terminator. Counts below 0 act as 0.

char* StrTrimLeading(char* S, char C);   // TRIM LEADING, in place
char* StrTrimTrailing(char* S, char C);  // TRIM TRAILING, in place
char* StrTrimChar(char* S, char C);      // TRIM BOTH, in place
char* StrLeft(const char* S, long N, char* Dest);     // at most N characters
char* StrRight(const char* S, long N, char* Dest);    // last N, "" when S is shorter
char* StrRepeat(const char* S, long N, char* Dest);   // S N times, once for N <= 1
size_t StrPosition(const char* Sub, const char* S);   // 1-based, 0 none / empty Sub
size_t StrOccurrences(const char* Sub, const char* S);  // non-overlapping, 0 for ""
size_t StrReplacedLength(const char* Find, const char* Replace, const char* S);
char* StrReplaceAll(const char* Find, const char* Replace, const char* S, char* Dest);

// ---- Pattern matching ---------------------------------------------------------------

// SQL LIKE: "%" any run of characters, "_" one character, Escape (0 =
// none) makes the next pattern character literal. Under a locale accents
// are ignored but case is not; callers that want a case-insensitive LIKE
// upper-case both sides first.
bool LikeMatch(int32_t LocaleID, std::string_view Text, std::string_view Pattern, char Escape = 0);

// File-mask matching: "*" (SQL mode "%") any run, in SQL mode "_" one
// character; Escape (may be empty) makes the next mask character literal;
// "?" is an ordinary character. The mask "*" alone matches every name,
// the empty one included.
bool WildcardMatch(std::string_view Name, std::string_view Mask, bool SQLMode, bool CaseSensitive,
                   std::string_view Escape = {});

// ---- Counter, scrambling and small helpers ------------------------------------------

// N + 1, except that 2,147,483,647 is followed by 1.
constexpr int32_t NextIdentifier(int32_t N) { return N == INT32_MAX ? 1 : N + 1; }

// XORs every byte with a descending key byte (from DownSeed, minus one per
// byte) and an ascending one (from UpSeed, plus one per byte). The same
// call with the same seeds restores the buffer.
void ScrambleBuffer(void* Buffer, size_t Length, uint8_t UpSeed, uint8_t DownSeed);

// N when it is a multiple of M, else the next multiple of M above N.
constexpr int64_t RoundUpToMultiple(int64_t N, int64_t M) {
  return M == 0 || N % M == 0 ? N : (N / M + (N > 0 ? 1 : 0)) * M;
}

// NewSize <= 0 releases the buffer (Size 0); a larger size grows it keeping
// its bytes and zero-filling the rest; a smaller one shrinks it only when
// Shrink. Size follows every change of the block.
void ResizeBuffer(int64_t NewSize, std::unique_ptr<uint8_t[]>& Buffer, int64_t& Size, bool Shrink);

// Key compression of index pages:
//  CommonPrefixLength - equal leading bytes of A and B, at most N and at
//                       most 254;
//  TrailingZeroCount  - zero bytes counted backwards from P, which points
//                       at the LAST byte of the key (P, P-1, ...), at most N
//                       and at most 254;
//  ZeroFillBytes      - N zero bytes written from P on.
size_t CommonPrefixLength(const void* A, const void* B, size_t N);
size_t TrailingZeroCount(const void* P, size_t N);
void ZeroFillBytes(void* P, size_t N);

constexpr int32_t MaxInteger(int32_t A, int32_t B) { return A > B ? A : B; }
constexpr int32_t MinInteger(int32_t A, int32_t B) { return A < B ? A : B; }
constexpr int64_t MaxLargeInt(int64_t A, int64_t B) { return A > B ? A : B; }
constexpr int64_t MinLargeInt(int64_t A, int64_t B) { return A < B ? A : B; }
constexpr uint16_t MaxWord(uint16_t A, uint16_t B) { return A > B ? A : B; }
constexpr uint16_t MinWord(uint16_t A, uint16_t B) { return A < B ? A : B; }
constexpr int16_t MaxSmallInt(int16_t A, int16_t B) { return A > B ? A : B; }
constexpr int16_t MinSmallInt(int16_t A, int16_t B) { return A < B ? A : B; }
constexpr long double MaxFloat(long double A, long double B) { return A > B ? A : B; }
constexpr long double MinFloat(long double A, long double B) { return A < B ? A : B; }
constexpr uint8_t MaxByte(uint8_t A, uint8_t B) { return A > B ? A : B; }
constexpr uint8_t MinByte(uint8_t A, uint8_t B) { return A < B ? A : B; }

}  // namespace kdb
