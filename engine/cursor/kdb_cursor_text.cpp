// The table's full-text parameters: stop words and the two character sets,
// kept in a chain of parameter pages of the index file.

#include <algorithm>
#include <cstring>

#include "engine/lib/kdb_errors.h"
#include "engine/data/kdb_engine_hooks.h"
#include "engine/lib/kdb_locale.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

namespace {

// Stores the stop words and both character sets as one stream: a word count, each word behind a
// 4-byte length, then the space set and the include set, each behind its own length. An item never
// spans two pages, so reader and writer must break pages by the same rule. The accessors load the
// stream on first use, while setting new values only marks them dirty until WriteTextIndexParams
// stores them. The last two methods convert between the cursor's parameters and the copy kept by
// the data file.
constexpr int32_t kCharSetBytes = 32;

// Character c is bit c % 8 of byte c / 8: 'A' (65) is bit 1 of byte 8. LoadCharSet must mirror
// this layout.
void StoreCharSet(const std::bitset<256>& set, uint8_t* dest) {
  // The loop only turns bits on, so old contents must go first; WriteTextIndexParams reuses one
  // buffer for both sets.
  std::memset(dest, 0, kCharSetBytes);
  for (size_t c = 0; c < 256; ++c)
    if (set.test(c)) dest[c / 8] = uint8_t(dest[c / 8] | (1u << (c % 8)));
}

std::bitset<256> LoadCharSet(const uint8_t* src) {
  std::bitset<256> set;
  for (size_t c = 0; c < 256; ++c)
    if (src[c / 8] & (1u << (c % 8))) set.set(c);
  return set;
}

}  // namespace

// The flag is set only after the read returns, so a read that throws is tried again at the next
// call.
void TKDBCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  ReadTextIndexParams();
  FTextParamsRead = true;
}

const TKDBLocaleStringList& TKDBCursor::TextStopWords() {
  GetTextIndexParams();
  return *FTextStopWords;
}

TKDBCursor::TCharSet TKDBCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

TKDBCursor::TCharSet TKDBCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

// A null stopWords means an empty list. The cursor's own list, as TextStopWords returns it, must
// not be passed in, because it is cleared before the copying starts.
void TKDBCursor::SetTextIndexParams(const TKDBLocaleStringList* stopWords,
                                    const TCharSet& spaceChars, const TCharSet& includeChars) {
  FTextStopWords->Clear();
  if (stopWords != nullptr)
    for (size_t i = 0; i < stopWords->Count(); ++i) FTextStopWords->Add(stopWords->Strings(i));
  FTextSpaceChars = spaceChars;
  FTextIncludeChars = includeChars;
  FTextParamsDirty = true;
  // What was set is what the cursor reports until it closes: a read now
  // would bring back the old parameters and lose the new ones.
  FTextParamsRead = true;
}

void TKDBCursor::ReadTextIndexParams() {
  FTextStopWords->SetLocaleID(FLocaleID);
  FTextStopWords->Clear();
  FTextSpaceChars.reset();
  FTextIncludeChars.reset();
  StartRead();
  TKDBPage* page = nullptr;
  try {
    // Without a parameter page the engine's defaults apply, and nothing is written for them.
    if (!GetTextParamsPage(page)) {
      TKDBEngineHooks::GetDefaultTextIndexParams(*FTextStopWords, FTextSpaceChars,
                                                 FTextIncludeChars);
    } else {
      const int32_t bufferSize = IndexPageBufferSize();
      int32_t pos = 0;
      auto checkPage = [&]() {
        // A page shorter than bufferSize would let the reads below run past its data.
        if (page->PageType() != ptTextParams || page->Size() < bufferSize) IndexCorrupt();
      };
      // Makes n bytes available at pos, moving on along the chain.
      auto ensure = [&](int32_t n) {
        // Items are not split, so a length above one page's buffer can only be damage. Negative
        // lengths must stop here, before they reach the position arithmetic.
        if (n < 0 || n > bufferSize) IndexCorrupt();
        // With a buffer of 4000 bytes and pos at 3998, a 4-byte integer starts at 0 on the next
        // page and the last 2 bytes stay unused.
        if (pos + n <= bufferSize) return;
        const int32_t next = page->RightNumber();
        if (next <= 0 || !FIndexFile->IsValidPageNumber(next)) IndexCorrupt();
        TKDBPage* nextPage = nullptr;
        // The next page is fetched while the current one is still held, so if this throws, page
        // still names the one the handler must put back.
        while (!GetTextIndexPage(next, nextPage)) {
        }
        PutPage(page);
        page = nextPage;
        pos = 0;
        checkPage();
      };
      auto readInt = [&]() {
        ensure(4);
        const int32_t v = GetLEInt32(page->Buffer() + pos);
        pos += 4;
        return v;
      };
      auto readItem = [&]() {
        const int32_t length = readInt();
        // A second check is needed because the length may end one page and its bytes begin the
        // next.
        ensure(length);
        std::string item(reinterpret_cast<const char*>(page->Buffer() + pos), size_t(length));
        pos += length;
        return item;
      };
      checkPage();
      const int32_t count = readInt();
      if (count < 0) IndexCorrupt();
      for (int32_t i = 0; i < count; ++i) FTextStopWords->Add(readItem());
      const std::string space = readItem();
      const std::string include = readItem();
      // Each set is exactly 32 bytes; a damaged length yields an empty set.
      if (space.size() == size_t(kCharSetBytes))
        FTextSpaceChars = LoadCharSet(reinterpret_cast<const uint8_t*>(space.data()));
      if (include.size() == size_t(kCharSetBytes))
        FTextIncludeChars = LoadCharSet(reinterpret_cast<const uint8_t*>(include.data()));
      PutPage(page);
      page = nullptr;
    }
  } catch (...) {
    PutPage(page);
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
  // Memory now matches the file or the defaults, so reading alone gives WriteTextIndexParams
  // nothing to do.
  FTextParamsDirty = false;
}

void TKDBCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty || FIndexFile == nullptr) return;
  const int32_t bufferSize = IndexPageBufferSize();
  // A page without room (a damaged page size) cannot hold the parameters.
  if (bufferSize < 4 + int32_t(kCharSetBytes)) IndexCorrupt();
  auto newPage = [&]() {
    TKDBPage* p = nullptr;
    AllocateTextParamsPage(p);
    p->SetPageType(ptTextParams);
    p->AllocateBuffer();
    return p;
  };
  TKDBPage* page = nullptr;
  // An existing chain is overwritten from its first page; only a new chain needs its page number
  // recorded.
  if (!GetTextParamsPage(page)) {
    page = newPage();
    SetTextParamsPageNumber(page->Number());
  } else if (page->Size() < bufferSize) {
    page->AllocateBuffer();
  }
  int32_t pos = 0;
  try {
    page->SetDirty(true);
    // Has no size check of its own: callers must keep n within bufferSize, since a fresh page
    // offers no more than that.
    auto reserve = [&](int32_t n) {
      if (pos + n <= bufferSize) return;
      TKDBPage* next = nullptr;
      // Pages already in the chain are reused before new ones are allocated. After a shorter list
      // the surplus pages stay linked, which is harmless to the reader because it stops by the
      // word count.
      if (page->RightNumber() >= 1) {
        while (!GetTextIndexPage(page->RightNumber(), next)) {
        }
        if (next->PageType() != ptTextParams || next->Size() < bufferSize) {
          next->SetPageType(ptTextParams);
          next->AllocateBuffer();
        }
      } else {
        next = newPage();
      }
      next->SetDirty(true);
      // The link must be set before the page is put back, while it is still held.
      page->SetRightNumber(next->Number());
      PutPage(page);
      page = next;
      pos = 0;
    };
    auto writeInt = [&](int32_t v) {
      reserve(4);
      PutLEInt32(page->Buffer() + pos, v);
      pos += 4;
    };
    auto writeBytes = [&](const uint8_t* bytes, int32_t n) {
      reserve(n);
      std::memcpy(page->Buffer() + pos, bytes, size_t(n));
      pos += n;
    };
    writeInt(int32_t(FTextStopWords->Count()));
    for (size_t i = 0; i < FTextStopWords->Count(); ++i) {
      const std::string& word = FTextStopWords->Strings(i);
      // A longer word is cut to one page's buffer, because the reader takes a greater length for
      // corruption.
      const int32_t length = std::min<int32_t>(int32_t(word.size()), bufferSize);
      writeInt(length);
      writeBytes(reinterpret_cast<const uint8_t*>(word.data()), length);
    }
    uint8_t set[kCharSetBytes];
    StoreCharSet(FTextSpaceChars, set);
    writeInt(kCharSetBytes);
    writeBytes(set, kCharSetBytes);
    StoreCharSet(FTextIncludeChars, set);
    writeInt(kCharSetBytes);
    writeBytes(set, kCharSetBytes);
    page->SetDirty(true);
  } catch (...) {
    PutPage(page);
    throw;
  }
  PutPage(page);
  // Cleared only once all pages are written, so a failure above leaves the parameters due for
  // another write.
  FTextParamsDirty = false;
  // The data file's copy follows, written with the pages at the flush.
  if (FDataFile != nullptr) FDataFile->SetTextParamsCopy(EncodeTextParamsCopy(CurrentTextParamsCopy()));
}

TKDBTextParamsCopy TKDBCursor::CurrentTextParamsCopy() {
  TKDBTextParamsCopy copy;
  // Nothing set, read or stored: the untouched copy is returned without loading anything.
  if (!FTextParamsDirty && !FTextParamsRead && GetTextParamsPageNumber() == 0) return copy;
  GetTextIndexParams();
  for (size_t i = 0; i < FTextStopWords->Count(); ++i) copy.StopWords.push_back(FTextStopWords->Strings(i));
  StoreCharSet(FTextSpaceChars, copy.SpaceChars.data());
  StoreCharSet(FTextIncludeChars, copy.IncludeChars.data());
  // The engine's own defaults take two bytes in the copy, not their list.
  TKDBTextParamsCopy defaults;
  TKDBLocaleStringList words;
  // The defaults are built under the cursor's locale, like its own list, so that the two compare
  // on equal terms.
  words.SetLocaleID(FLocaleID);
  TCharSet space, include;
  TKDBEngineHooks::GetDefaultTextIndexParams(words, space, include);
  for (size_t i = 0; i < words.Count(); ++i) defaults.StopWords.push_back(words.Strings(i));
  StoreCharSet(space, defaults.SpaceChars.data());
  StoreCharSet(include, defaults.IncludeChars.data());
  // Both sides get the same flag, leaving the words and sets to decide the comparison.
  defaults.Defaults = false;
  copy.Defaults = false;
  if (copy == defaults) return TKDBTextParamsCopy{};
  return copy;
}

// Changes only the cursor's memory. Going through SetTextIndexParams marks the parameters dirty,
// so the next WriteTextIndexParams carries them to the index file.
void TKDBCursor::InstallTextParamsCopy(const TKDBTextParamsCopy& copy) {
  TKDBLocaleStringList words;
  words.SetLocaleID(FLocaleID);
  TCharSet space, include;
  if (copy.Defaults) {
    TKDBEngineHooks::GetDefaultTextIndexParams(words, space, include);
  } else {
    for (const std::string& word : copy.StopWords) words.Add(word);
    space = LoadCharSet(copy.SpaceChars.data());
    include = LoadCharSet(copy.IncludeChars.data());
  }
  SetTextIndexParams(&words, space, include);
}

}  // namespace kdb
