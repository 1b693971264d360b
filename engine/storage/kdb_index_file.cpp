/*
 * Manages the head of an index file: a header with stamp, page counts and root pages, then an area
 * of index definitions with the primary index at position 0, secondary ones from 1 and the
 * full-text index in its own slot. Opening reads and checks the header before the definitions,
 * because the index count tells which slots are in use. Changes are made in memory and set dirty
 * flags; WriteHeader and WriteIndexDefinitions store the two parts separately, encrypted if the
 * owner is. Free page handling, framed copies for the data file, checks and repair work on the
 * same state.
 */
#include "engine/storage/kdb_index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/lib/kdb_crc32.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

// Header offsets.
constexpr size_t kHdrUpdateStamp = 0;
// The stamp takes four bytes, so bytes 4 to 7 belong to no field. EncodeIndexHeader leaves them 0
// and DecodeIndexHeader does not look at them.
constexpr size_t kHdrVersionNum = 8;
constexpr size_t kHdrFileSignature = 9;
constexpr size_t kHdrNextFreePage = 25;
constexpr size_t kHdrNextEndingPage = 29;
constexpr size_t kHdrIndexCount = 33;
constexpr size_t kHdrRootPages = 34;
// The root pages before it take 128 bytes, 32 numbers of four bytes, and the data root pages from
// here another 128, up to the dirty byte at 290.
constexpr size_t kHdrDataRootPages = 162;
constexpr size_t kHdrIsDirty = 290;

// Definition offsets.
constexpr size_t kDefIndexName = 0;
constexpr size_t kDefKeySize = 61;
// KeySize ends at byte 62; bytes 63 to 125 belong to no field and are written as 0.
constexpr size_t kDefKeyDescending = 126;
constexpr size_t kDefKeyCaseInsensitive = 127;
constexpr size_t kDefKeyUnique = 128;
constexpr size_t kDefKeyCompressionType = 129;
constexpr size_t kDefKeyFieldCount = 130;
constexpr size_t kDefKeyDescendingFields = 131;
constexpr size_t kDefKeyFields = 259;
constexpr size_t kDefNoKeyStatistics = 515;
constexpr size_t kDefIndexChanged = 516;
constexpr size_t kDefRemoveIndex = 517;

// The full-text index has a fixed slot outside the range counted by IndexCount. Loops over the
// definitions therefore handle it separately.
constexpr uint32_t kFullTextPos = kFullTextIndexPos;

bool IsIdentifierStart(uint8_t c) { return IsIdentifierStartChar(static_cast<char>(c)); }
bool SameNameNoCase(const std::string& a, const std::string& b) {
  return CompareNamesNoCase(a, b) == 0;
}

// A name fits the identifier rule when its trimmed form starts with a letter,
// an underscore or a character of code 128..254.
bool ValidIndexNameStart(const std::string& name) {
  const std::string t = TrimText(name);
  return !t.empty() && IsIdentifierStart(static_cast<uint8_t>(t[0]));
}

std::string CutName(const std::string& name) {
  // Repair relies on this cut when it puts an underscore in front of a name: a name of 60
  // characters then loses its last one.
  return name.size() > kMaxIndexNameLength ? name.substr(0, kMaxIndexNameLength) : name;
}

// Number of key fields up to the first 0.
uint32_t CountKeyFields(const TKDBIndexDefinition& d) {
  uint32_t n = 0;
  while (n < kMaxKeyFields && d.KeyFields[n] != 0) ++n;
  return n;
}

// Removes the key field at i: later entries move up, the last becomes 0.
void RemoveKeyField(TKDBIndexDefinition& d, size_t i) {
  // The descending flag moves with its field, or the remaining fields would change their sort
  // direction. Removing position 1 from 3, 7, 9 leaves 3, 9, 0.
  for (size_t j = i; j + 1 < kMaxKeyFields; ++j) {
    d.KeyFields[j] = d.KeyFields[j + 1];
    d.KeyDescendingFields[j] = d.KeyDescendingFields[j + 1];
  }
  d.KeyFields[kMaxKeyFields - 1] = 0;
  d.KeyDescendingFields[kMaxKeyFields - 1] = false;
}

}  // namespace

void EncodeIndexHeader(const TKDBIndexHeader& h, uint8_t* dest) {
  // Bytes that no field covers must have a fixed value, so that equal headers give equal images.
  std::memset(dest, 0, kIndexHeaderSize);
  PutLEInt32(dest + kHdrUpdateStamp, h.UpdateStamp);
  dest[kHdrVersionNum] = h.VersionNum;
  DigestToBytes(h.FileSignature, dest + kHdrFileSignature);
  PutLEInt32(dest + kHdrNextFreePage, h.NextFreePage);
  PutLEInt32(dest + kHdrNextEndingPage, h.NextEndingPage);
  dest[kHdrIndexCount] = h.IndexCount;
  for (size_t i = 0; i < kIndexDefinitionCount; ++i) {
    PutLEInt32(dest + kHdrRootPages + 4 * i, h.RootPages[i]);
    PutLEInt32(dest + kHdrDataRootPages + 4 * i, h.DataRootPages[i]);
  }
  dest[kHdrIsDirty] = h.IsDirty ? 1 : 0;
}

TKDBIndexHeader DecodeIndexHeader(const uint8_t* src) {
  TKDBIndexHeader h;
  h.UpdateStamp = GetLEInt32(src + kHdrUpdateStamp);
  h.VersionNum = src[kHdrVersionNum];
  h.FileSignature = DigestFromBytes(src + kHdrFileSignature);
  h.NextFreePage = GetLEInt32(src + kHdrNextFreePage);
  h.NextEndingPage = GetLEInt32(src + kHdrNextEndingPage);
  h.IndexCount = src[kHdrIndexCount];
  for (size_t i = 0; i < kIndexDefinitionCount; ++i) {
    h.RootPages[i] = GetLEInt32(src + kHdrRootPages + 4 * i);
    h.DataRootPages[i] = GetLEInt32(src + kHdrDataRootPages + 4 * i);
  }
  // The stored byte only tells whether the header was dirty when it was written. A header just
  // read agrees with the file, so it starts out unchanged.
  h.IsDirty = false;
  return h;
}

void EncodeIndexDefinition(const TKDBIndexDefinition& d, uint8_t* dest) {
  std::memset(dest, 0, kIndexDefinitionSize);
  PutShortString(dest + kDefIndexName, static_cast<int>(kMaxIndexNameLength), d.IndexName);
  PutLE16(dest + kDefKeySize, d.KeySize);
  dest[kDefKeyDescending] = d.KeyDescending ? 1 : 0;
  dest[kDefKeyCaseInsensitive] = d.KeyCaseInsensitive ? 1 : 0;
  dest[kDefKeyUnique] = d.KeyUnique ? 1 : 0;
  dest[kDefKeyCompressionType] = d.KeyCompressionType;
  dest[kDefKeyFieldCount] = d.KeyFieldCount;
  for (size_t i = 0; i < kMaxKeyFields; ++i) {
    dest[kDefKeyDescendingFields + i] = d.KeyDescendingFields[i] ? 1 : 0;
    PutLE16(dest + kDefKeyFields + 2 * i, d.KeyFields[i]);
  }
  dest[kDefNoKeyStatistics] = d.NoKeyStatistics ? 1 : 0;
  dest[kDefIndexChanged] = d.IndexChanged ? 1 : 0;
  dest[kDefRemoveIndex] = d.RemoveIndex ? 1 : 0;
}

TKDBIndexDefinition DecodeIndexDefinition(const uint8_t* src) {
  TKDBIndexDefinition d;
  // The length byte is taken as it stands: a name it makes longer than 60
  // characters is what the header check reports.
  d.IndexName.assign(reinterpret_cast<const char*>(src + kDefIndexName + 1), src[kDefIndexName]);
  d.KeySize = GetLE16(src + kDefKeySize);
  d.KeyDescending = src[kDefKeyDescending] != 0;
  d.KeyCaseInsensitive = src[kDefKeyCaseInsensitive] != 0;
  d.KeyUnique = src[kDefKeyUnique] != 0;
  d.KeyCompressionType = src[kDefKeyCompressionType];
  d.KeyFieldCount = src[kDefKeyFieldCount];
  for (size_t i = 0; i < kMaxKeyFields; ++i) {
    d.KeyDescendingFields[i] = src[kDefKeyDescendingFields + i] != 0;
    d.KeyFields[i] = GetLE16(src + kDefKeyFields + 2 * i);
  }
  d.NoKeyStatistics = src[kDefNoKeyStatistics] != 0;
  d.IndexChanged = src[kDefIndexChanged] != 0;
  d.RemoveIndex = src[kDefRemoveIndex] != 0;
  return d;
}

// ---- the copy of the definitions kept by the data file ---------------------------
//
//   0   mark "KIDC"
//   4   Word     payload length
//   6   UInt32   CRC-32 of the payload
//   10  payload: format byte (1), IndexCount, then for each definition kept
//       (0..IndexCount, then 31): position, name (length byte + bytes),
//       KeySize (Word), flags (1 descending, 2 case-insensitive, 4 unique,
//       8 no key statistics), compression type, KeyFieldCount, the number n
//       of key fields listed, n field numbers (Word), ceil(n / 8) bytes of
//       descending flags (bit i of byte i / 8 for key field i).

namespace {
constexpr uint8_t kCopyMark[4] = {'K', 'I', 'D', 'C'};
constexpr size_t kCopyHead = 10;
constexpr uint8_t kCopyFormat = 1;

// Both copies the data file keeps are framed alike: mark, payload length,
// CRC-32 of the payload, payload.
std::vector<uint8_t> Framed(const uint8_t (&mark)[4], const std::vector<uint8_t>& payload) {
  // The length field is a Word, so the payload may have at most 65,535 bytes. Definitions stay far
  // below: one takes at most 68 bytes with a name of 60 characters, plus 256 for 128 fields and 16
  // for their flags, so 340, and there are at most 32. EncodeTextParamsCopy checks its size
  // itself.
  std::vector<uint8_t> bytes(kCopyHead);
  std::memcpy(bytes.data(), mark, 4);
  PutLE16(bytes.data() + 4, uint16_t(payload.size()));
  PutLEInt32(bytes.data() + 6, int32_t(Crc32(payload.data(), payload.size())));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

size_t FramedLength(const uint8_t (&mark)[4], const uint8_t* bytes, size_t available) {
  // A result of 0 means no whole copy starts here: too few bytes, another mark, or a length that
  // reaches past the available bytes. More bytes than needed are allowed, so a copy can be
  // measured at the front of a larger area. The CRC is not looked at.
  if (available < kCopyHead || std::memcmp(bytes, mark, 4) != 0) return 0;
  const size_t length = kCopyHead + GetLE16(bytes + 4);
  return length <= available ? length : 0;
}

// The payload of bytes that are one whole framed copy whose CRC holds.
bool FramedPayload(const uint8_t (&mark)[4], const std::vector<uint8_t>& bytes, const uint8_t*& payload,
                   size_t& size) {
  // The test for empty is needed because FramedLength gives 0 for no bytes, which would equal
  // their size. Bytes left over after the copy are refused. The payload pointer leads into the
  // caller's vector and is valid only as long as that is unchanged.
  if (bytes.empty() || FramedLength(mark, bytes.data(), bytes.size()) != bytes.size()) return false;
  payload = bytes.data() + kCopyHead;
  size = bytes.size() - kCopyHead;
  return uint32_t(GetLEInt32(bytes.data() + 6)) == Crc32(payload, size);
}
}  // namespace

std::vector<uint8_t> EncodeIndexDefinitionCopy(const TKDBIndexDefinitionCopy& copy) {
  std::vector<uint8_t> payload{kCopyFormat, copy.IndexCount};
  auto put16 = [&](uint16_t v) {
    payload.push_back(uint8_t(v & 0xFF));
    payload.push_back(uint8_t(v >> 8));
  };
  auto one = [&](uint32_t pos) {
    const TKDBIndexDefinition& d = copy.Definitions[pos];
    payload.push_back(uint8_t(pos));
    // DecodeIndexDefinitionCopy refuses longer names, so an uncut one would make the whole copy
    // unreadable.
    const std::string name = CutName(d.IndexName);
    payload.push_back(uint8_t(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    put16(d.KeySize);
    // A descending unique index gives 1 + 4 = 5. IndexChanged and RemoveIndex are not stored; a
    // decoded copy has their default values.
    payload.push_back(uint8_t((d.KeyDescending ? 1 : 0) | (d.KeyCaseInsensitive ? 2 : 0) |
                              (d.KeyUnique ? 4 : 0) | (d.NoKeyStatistics ? 8 : 0)));
    payload.push_back(d.KeyCompressionType);
    payload.push_back(d.KeyFieldCount);
    const uint32_t n = CountKeyFields(d);
    payload.push_back(uint8_t(n));
    for (uint32_t i = 0; i < n; ++i) put16(d.KeyFields[i]);
    for (uint32_t i = 0; i < n; i += 8) {
      // Eight fields share a byte, the lowest bit first. With 10 fields there are two bytes, and
      // field 9 is bit 1 of the second.
      uint8_t bits = 0;
      for (uint32_t b = 0; b < 8 && i + b < n; ++b)
        if (d.KeyDescendingFields[i + b]) bits = uint8_t(bits | (1u << b));
      payload.push_back(bits);
    }
  };
  // Limits the loop to slots that exist for secondary indexes, even if the count given is larger.
  const uint32_t count = std::min<uint32_t>(copy.IndexCount, kMaxSecondaryIndexes);
  for (uint32_t pos = 0; pos <= count; ++pos) one(pos);
  one(kFullTextPos);
  return Framed(kCopyMark, payload);
}

size_t IndexDefinitionCopyLength(const uint8_t* bytes, size_t available) {
  return FramedLength(kCopyMark, bytes, available);
}

bool DecodeIndexDefinitionCopy(const std::vector<uint8_t>& bytes, TKDBIndexDefinitionCopy& copy) {
  const uint8_t* p = nullptr;
  size_t size = 0;
  if (!FramedPayload(kCopyMark, bytes, p, size)) return false;
  size_t at = 0;
  // Hands out the next n bytes, or null when fewer are left. A request for 0 bytes, such as the
  // primary index's empty name, still gives a pointer, so null stands only for data that ends too
  // soon.
  auto take = [&](size_t n) -> const uint8_t* {
    if (at + n > size) return nullptr;
    const uint8_t* q = p + at;
    at += n;
    return q;
  };
  const uint8_t* head = take(2);
  if (head == nullptr || head[0] != kCopyFormat || head[1] > kMaxSecondaryIndexes) return false;
  TKDBIndexDefinitionCopy out;
  out.IndexCount = head[1];
  // One round more than there are numbered definitions, for the full-text index. With IndexCount 2
  // the rounds 0, 1, 2 expect those positions and round 3 expects the full-text slot. A definition
  // out of order fails the copy.
  for (uint32_t expected = 0; expected <= out.IndexCount + 1u; ++expected) {
    const uint32_t pos = expected <= out.IndexCount ? expected : kFullTextPos;
    const uint8_t* q = take(2);
    if (q == nullptr || q[0] != pos || q[1] > kMaxIndexNameLength) return false;
    const uint8_t* name = take(q[1]);
    // The six bytes are KeySize (two), flags, compression type, KeyFieldCount and the number of
    // fields listed.
    const uint8_t* fixed = take(6);
    if (name == nullptr || fixed == nullptr) return false;
    TKDBIndexDefinition d;
    d.IndexName.assign(reinterpret_cast<const char*>(name), q[1]);
    d.KeySize = GetLE16(fixed);
    d.KeyDescending = (fixed[2] & 1) != 0;
    d.KeyCaseInsensitive = (fixed[2] & 2) != 0;
    d.KeyUnique = (fixed[2] & 4) != 0;
    d.NoKeyStatistics = (fixed[2] & 8) != 0;
    d.KeyCompressionType = fixed[3];
    d.KeyFieldCount = fixed[4];
    const uint32_t n = fixed[5];
    if (n > kMaxKeyFields || d.KeyCompressionType > icFull) return false;
    const uint8_t* fields = take(2 * size_t(n));
    const uint8_t* bits = take((n + 7) / 8);
    if (fields == nullptr || bits == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) {
      d.KeyFields[i] = GetLE16(fields + 2 * i);
      // The encoder stops at the first 0, so a 0 among the listed fields cannot come from it.
      if (d.KeyFields[i] == 0) return false;
      d.KeyDescendingFields[i] = (bits[i / 8] >> (i % 8) & 1) != 0;
    }
    out.Definitions[pos] = d;
  }
  // Everything must be used up. The caller's copy is assigned only after this last test, so a
  // refused one leaves it as it was.
  if (at != size) return false;
  copy = out;
  return true;
}

// ---- the copy of the full-text settings kept by the data file ---------------------
//
//   0   mark "KTXP"
//   4   Word     payload length
//   6   UInt32   CRC-32 of the payload
//   10  payload: format byte (1), kind (0 the engine's defaults, 1 the
//       settings follow); for kind 1: Word count n, n stop words (length
//       byte + bytes), the 32 bytes of the space characters, the 32 bytes of
//       the include characters.

namespace {
constexpr uint8_t kTextMark[4] = {'K', 'T', 'X', 'P'};
constexpr uint8_t kTextFormat = 1;
}  // namespace

std::vector<uint8_t> EncodeTextParamsCopy(const TKDBTextParamsCopy& copy) {
  // Defaults are stored as two payload bytes and nothing else. With the stop words "a" and "the"
  // the payload has 2 + 2 + 2 + 4 + 64 = 74 bytes, and the framed copy 84.
  std::vector<uint8_t> payload{kTextFormat, uint8_t(copy.Defaults ? 0 : 1)};
  if (!copy.Defaults) {
    // What the length fields cannot hold gives an empty result instead of a cut copy: more than
    // 65,535 words, a word above 255 bytes, or a payload above 65,535 bytes. Callers must test for
    // it; the decoder refuses an empty vector.
    if (copy.StopWords.size() > 0xFFFF) return {};
    payload.push_back(uint8_t(copy.StopWords.size() & 0xFF));
    payload.push_back(uint8_t(copy.StopWords.size() >> 8));
    for (const std::string& word : copy.StopWords) {
      if (word.size() > 0xFF) return {};
      payload.push_back(uint8_t(word.size()));
      payload.insert(payload.end(), word.begin(), word.end());
    }
    payload.insert(payload.end(), copy.SpaceChars.begin(), copy.SpaceChars.end());
    payload.insert(payload.end(), copy.IncludeChars.begin(), copy.IncludeChars.end());
  }
  if (payload.size() > 0xFFFF) return {};
  return Framed(kTextMark, payload);
}

size_t TextParamsCopyLength(const uint8_t* bytes, size_t available) { return FramedLength(kTextMark, bytes, available); }

bool DecodeTextParamsCopy(const std::vector<uint8_t>& bytes, TKDBTextParamsCopy& copy) {
  const uint8_t* p = nullptr;
  size_t size = 0;
  if (!FramedPayload(kTextMark, bytes, p, size)) return false;
  if (size < 2 || p[0] != kTextFormat || p[1] > 1) return false;
  TKDBTextParamsCopy out;
  out.Defaults = p[1] == 0;
  size_t at = 2;
  if (!out.Defaults) {
    if (at + 2 > size) return false;
    const size_t count = GetLE16(p + at);
    at += 2;
    for (size_t i = 0; i < count; ++i) {
      // The length byte must itself lie inside the payload before it is read, so the order of the
      // two tests matters.
      if (at + 1 > size || at + 1 + p[at] > size) return false;
      out.StopWords.emplace_back(reinterpret_cast<const char*>(p + at + 1), p[at]);
      at += 1 + p[at];
    }
    if (at + 64 > size) return false;
    std::memcpy(out.SpaceChars.data(), p + at, 32);
    std::memcpy(out.IncludeChars.data(), p + at + 32, 32);
    at += 64;
  }
  // Also refuses bytes after a copy that says the defaults apply. The caller's settings change
  // only once all has been read.
  if (at != size) return false;
  copy = std::move(out);
  return true;
}

TKDBIndexDefinition AutomaticPrimaryIndex() {
  TKDBIndexDefinition d;
  // Matches what KeyFieldPartSize counts for the record ID, 5, with no suffix because the index is
  // unique. RepairHeader would report any other size. The name stays empty, as CheckHeader demands
  // of a primary index.
  d.KeySize = 5;
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = kRecordIDFieldNum;
  return d;
}

TKDBIndexDefinition EmptyFullTextIndex() {
  // These are the exact values CheckHeader requires in the full-text slot, even when no field is
  // indexed. Without key fields the index is defined but covers nothing.
  TKDBIndexDefinition d;
  d.IndexName = kFullTextIndexName;
  d.KeySize = kFullTextKeySize;
  d.KeyCompressionType = icFull;
  d.NoKeyStatistics = true;
  return d;
}

TKDBIndexFile::TKDBIndexFile(TKDBIndexFileOwner& owner)
    : TKDBBufferedFile(owner), FOwner(owner) {}

TKDBIndexFile::~TKDBIndexFile() {
  // An exception that leaves a destructor ends the program, so a failing close is swallowed here.
  // Callers that need to know of it close the file themselves first.
  try {
    TKDBIndexFile::CloseFile();
  } catch (...) {
  }
}

void TKDBIndexFile::Raise(uint16_t code, const std::string& indexName,
                          const std::string& fieldName) const {
  TKDBErrorContext context;
  context.TableName = ProperFileName();
  context.DatabaseName = ProperDatabaseName();
  context.IndexName = indexName;
  context.FieldName = fieldName;
  // Callers count on this not returning: AddSecondaryIndex, for one, reads the first character of
  // a name right after raising for an empty one.
  RaiseEngineError(code, context);
}

void TKDBIndexFile::InitializeNew() {
  FHeader = TKDBIndexHeader{};
  ClearIndexDefinitions();
  FHeader.VersionNum = kIndexFileVersion;
  FHeader.FileSignature = FOwner.SignatureDigest();
  // Pages are numbered from 1 and this is the number the next new page gets, so 1 means that the
  // file has no pages yet.
  FHeader.NextEndingPage = 1;
  FHeader.IsDirty = true;
}

void TKDBIndexFile::ClearHeader() {
  TKDBBufferedFile::ClearHeader();
  // Unlike InitializeNew, the assignments here leave the signature, the index count and the
  // definitions alone. All pages are given up, so no root and no free page may be left pointing at
  // one.
  FHeader.VersionNum = kIndexFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
  FHeader.IsDirty = true;
}

void TKDBIndexFile::LoadHeaderImage(const uint8_t* image) {
  // Decryption works in place, so it is done on a copy and the caller's image stays as it is on
  // file.
  std::vector<uint8_t> copy(image, image + kIndexHeaderSize);
  if (FOwner.Encrypted()) FOwner.Decrypt(copy.data(), static_cast<int>(copy.size()));
  FHeader = DecodeIndexHeader(copy.data());
}

void TKDBIndexFile::StoreHeaderImage(uint8_t* image) const {
  EncodeIndexHeader(FHeader, image);
  if (FOwner.Encrypted()) FOwner.Encrypt(image, static_cast<int>(kIndexHeaderSize));
}

void TKDBIndexFile::CheckOpenedHeader() const {
  if (FHeader.VersionNum != kIndexFileVersion) {
    // Older formats can be upgraded; anything else is not an index file of ours.
    Raise(FHeader.VersionNum < kIndexFileVersion ? kErrTableVersion : kErrInvalidTableFile);
  }
  // The default signature is accepted beside the owner's own; only a file that carries neither is
  // refused.
  if (!DigestsEqual(FHeader.FileSignature, FOwner.SignatureDigest()) &&
      !DigestsEqual(FHeader.FileSignature, FOwner.DefaultSignatureDigest())) {
    Raise(kErrInvalidTableFile);
  }
  // Must hold before the definitions are loaded, because the count decides which slots
  // LoadDefinitionImage decodes.
  if (FHeader.IndexCount > kMaxSecondaryIndexes) Raise(kErrHeaderCorrupt);
}

void TKDBIndexFile::LoadDefinitionImage(const uint8_t* image) {
  std::vector<uint8_t> copy(image, image + kIndexDefinitionAreaSize);
  if (FOwner.Encrypted()) FOwner.Decrypt(copy.data(), static_cast<int>(copy.size()));
  ClearIndexDefinitions();
  // Comes from FHeader, so the header has to be loaded first. Slots above the count stay empty
  // whatever the file has there. The area was encrypted as one block and is decrypted as one, not
  // slot by slot.
  const uint32_t count = SecondaryCount();
  for (uint32_t pos = 0; pos < kIndexDefinitionCount; ++pos) {
    if (pos <= count || pos == kFullTextPos) {
      FIndexDefinitions[pos] = DecodeIndexDefinition(copy.data() + pos * kIndexDefinitionSize);
    }
  }
  FIndexesAreDirty = false;
}

void TKDBIndexFile::StoreDefinitionImage(uint8_t* image) const {
  // Slots not in use are stored as zeros, so nothing of a deleted definition remains in the area.
  std::memset(image, 0, kIndexDefinitionAreaSize);
  for (uint32_t pos = 0; pos < kIndexDefinitionCount; ++pos) {
    if (pos <= SecondaryCount() || pos == kFullTextPos) {
      EncodeIndexDefinition(FIndexDefinitions[pos], image + pos * kIndexDefinitionSize);
    }
  }
  if (FOwner.Encrypted()) FOwner.Encrypt(image, static_cast<int>(kIndexDefinitionAreaSize));
}

void TKDBIndexFile::CreateFile() {
  TKDBBufferedFile::CreateFile();
  // Sets up the header in memory only and marks it dirty; the bytes reach the file with the next
  // WriteHeader.
  InitializeNew();
}

void TKDBIndexFile::OpenFile() {
  TKDBBufferedFile::OpenFile();
  FHeader = TKDBIndexHeader{};
  ClearIndexDefinitions();
  ReadHeader();
  CheckOpenedHeader();
  ReadIndexDefinitions();
  InitializeBuffers();
}

void TKDBIndexFile::CloseFile() {
  // Definitions changed since the last WriteIndexDefinitions are lost here, so they must be
  // written before the file is closed.
  ClearIndexDefinitions();
  TKDBBufferedFile::CloseFile();
}

void TKDBIndexFile::ReadHeader() {
  uint8_t bytes[kIndexHeaderSize];
  ReadAt(0, bytes, static_cast<int>(kIndexHeaderSize));
  // Gets the bytes as they are on file, still encrypted, just as WriteHeader passes them. The two
  // calls must agree in this.
  NoteHeaderOnFile(bytes, static_cast<int>(kIndexHeaderSize));
  LoadHeaderImage(bytes);
}

bool TKDBIndexFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  // Raised before the image is made, so the file gets the new number. Someone who read the header
  // at stamp 41 then finds 42 in CheckForChanges. Without force, a header that is not dirty is
  // neither written nor stamped.
  ++FHeader.UpdateStamp;
  uint8_t bytes[kIndexHeaderSize];
  StoreHeaderImage(bytes);
  WriteAt(0, bytes, static_cast<int>(kIndexHeaderSize));
  NoteHeaderOnFile(bytes, static_cast<int>(kIndexHeaderSize));
  FOwner.MarkWrittenTo();
  FHeader.IsDirty = false;
  return true;
}

void TKDBIndexFile::UpdateHeaderStamp() {
  // Marks a change without writing. WriteHeader will raise the stamp once more, which does no
  // harm: readers only test whether it differs.
  ++FHeader.UpdateStamp;
  FHeader.IsDirty = true;
  FOwner.MarkWrittenTo();
}

bool TKDBIndexFile::CheckForChanges() {
  const int32_t stamp = FHeader.UpdateStamp;
  // Replaces the header in memory by the one on file, so header changes not yet written would be
  // lost. The definitions are not read again; a caller told of a change has to do that with
  // ReadIndexDefinitions.
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

void TKDBIndexFile::ReadIndexDefinitions() {
  std::vector<uint8_t> area(kIndexDefinitionAreaSize);
  ReadAt(static_cast<int64_t>(kIndexHeaderSize), area.data(), static_cast<int>(area.size()));
  LoadDefinitionImage(area.data());
}

bool TKDBIndexFile::WriteIndexDefinitions(bool force) {
  // The index count is in the header and not in this area. After an index is added or deleted both
  // parts have to be written, or the file's count and definitions disagree.
  if (!force && !FIndexesAreDirty) return false;
  std::vector<uint8_t> area(kIndexDefinitionAreaSize);
  StoreDefinitionImage(area.data());
  WriteAt(static_cast<int64_t>(kIndexHeaderSize), area.data(), static_cast<int>(area.size()));
  if (FOwner.ForceBufferFlush()) Flush();
  FIndexesAreDirty = false;
  return true;
}

std::unique_ptr<TKDBBuffer> TKDBIndexFile::CreateBuffer() {
  // The base class keeps its buffers through this method, so each buffer it makes for this file is
  // an index page.
  return std::make_unique<TKDBPage>(*this);
}

void TKDBIndexFile::BuffersCorrupt() { Raise(kErrIndexCorrupt); }

void TKDBIndexFile::CheckFileFull() {
  // A file of exactly the maximum size is still accepted.
  if (FileSize() > FOwner.MaximumFileSize()) Raise(kErrTableFull);
}

int32_t TKDBIndexFile::GetRootPageNumber(uint32_t indexPos) const {
  return FHeader.RootPages.at(indexPos);
}

void TKDBIndexFile::SetRootPageNumber(uint32_t indexPos, int32_t value) {
  // The checked access throws for a position out of range before anything changes. Setting the
  // same number again leaves the header clean, which saves a write and a new stamp. A value of 0
  // means no root page.
  if (FHeader.RootPages.at(indexPos) != value) {
    FHeader.RootPages[indexPos] = value;
    FHeader.IsDirty = true;
  }
}

int32_t TKDBIndexFile::GetDataRootPageNumber(uint32_t indexPos) const {
  return FHeader.DataRootPages.at(indexPos);
}

void TKDBIndexFile::SetDataRootPageNumber(uint32_t indexPos, int32_t value) {
  if (FHeader.DataRootPages.at(indexPos) != value) {
    FHeader.DataRootPages[indexPos] = value;
    FHeader.IsDirty = true;
  }
}

int32_t TKDBIndexFile::GetNextFreePageNumber() const {
  // Only names the page and takes nothing. With the free list starting at 7 it is 7; with an empty
  // list and NextEndingPage 12 it is 12. TakeFreePage or IncNextEndingPage then makes it used.
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TKDBIndexFile::SetNextFreePageNumber(int32_t value) {
  if (FHeader.NextFreePage != value) {
    FHeader.NextFreePage = value;
    FHeader.IsDirty = true;
  }
}

void TKDBIndexFile::IncNextEndingPage() {
  ++FHeader.NextEndingPage;
  FHeader.IsDirty = true;
}

bool TKDBIndexFile::IsValidPageNumber(int32_t pageNumber) const {
  // Page 0 passes because it stands for no page, both as a root and as the end of the free list.
  // Code that needs a real page must test for 0 itself.
  return pageNumber == 0 || (pageNumber >= 1 && pageNumber <= IOBlocksUsed());
}

void TKDBIndexFile::TakeFreePage(TKDBPage& page, int32_t pageNumber, uint32_t definitionPos) {
  // A page taken from the free list names the next free page; a new page at
  // the end of the file names none, so the list stays as it is.
  if (pageNumber == FHeader.NextFreePage) SetNextFreePageNumber(page.RightNumber());
  // The link to the next free page has been read above, before the page is prepared for its new
  // use. With 7 at the head and linked to 4, the list now starts at 4.
  page.InitializeSettings(PageKeySettings(definitionPos));
  page.SetDirty(true);
}

std::string TKDBIndexFile::FreePageFault(const TKDBPage& page, int32_t pageNumber) const {
  // Copies just the three values that the other overload looks at, so a buffered page and a header
  // read from the file are judged by the same rules.
  TKDBPageHeader header;
  header.PageType = page.PageType();
  header.NumberOfKeys = uint16_t(page.NumberOfKeys());
  header.RightNumber = page.RightNumber();
  return FreePageFault(header, pageNumber);
}

TKDBPageHeader TKDBIndexFile::PageHeaderOnDisk(int32_t pageNumber) {
  // The whole block is read although only its header is wanted, because a page is decrypted as a
  // whole. Page 1 lies directly behind the file header, so page 3 starts two blocks after it.
  std::vector<uint8_t> bytes(static_cast<size_t>(IOBlockSize()));
  ReadAt(HeaderSize() + int64_t(pageNumber - 1) * IOBlockSize(), bytes.data(), int(bytes.size()));
  if (TableManager().Encrypted()) TableManager().Decrypt(bytes.data(), IOBlockSize());
  return DecodePageHeader(bytes.data());
}

std::string TKDBIndexFile::FreePageFault(const TKDBPageHeader& page, int32_t pageNumber) const {
  const std::string where = "the free index page list leads to page # " + std::to_string(pageNumber);
  // An empty result means the page may be taken. ReleasePage sets the number of keys to 0, so a
  // page with keys was not freed by it, and a root or a text settings page is in use even without
  // keys.
  bool root = false;
  for (size_t pos = 0; pos < FHeader.RootPages.size(); ++pos)
    if (FHeader.RootPages[pos] == pageNumber || FHeader.DataRootPages[pos] == pageNumber) root = true;
  if (root || page.NumberOfKeys != 0 || page.PageType == ptTextParams) return where + ", which is in use";
  // A link of 0 is the proper end of the list. A page that names itself would be handed out again
  // and again.
  const int32_t next = page.RightNumber;
  if (next < 0 || !IsValidPageNumber(next) || next == pageNumber)
    return where + ", whose link (" + std::to_string(next) + ") leads nowhere a free page can be";
  return {};
}

void TKDBIndexFile::ReleasePage(TKDBPage& page, int32_t pageNumber) {
  // The old head must be stored in the page before the head changes, or the rest of the list is
  // lost. Releasing 9 while the list starts at 4 makes it 9, then 4.
  page.SetRightNumber(FHeader.NextFreePage);
  page.SetNumberOfKeys(0);
  page.SetDirty(true);
  SetNextFreePageNumber(pageNumber);
}

void TKDBIndexFile::SetIndexCount(uint8_t value) {
  if (FHeader.IndexCount != value) {
    FHeader.IndexCount = value;
    FHeader.IsDirty = true;
  }
}

bool TKDBIndexFile::AutoPrimaryIndex() const {
  // Looks at the first key field only, so a primary index that merely begins with the record ID
  // counts as automatic too.
  return FIndexDefinitions[0].KeyFields[0] == kRecordIDFieldNum;
}

const TKDBIndexDefinition& TKDBIndexFile::GetIndexDefinition(uint32_t indexPos) const {
  return FIndexDefinitions.at(indexPos);
}

TKDBPageKeySettings TKDBIndexFile::PageKeySettings(uint32_t indexPos) const {
  // A position beyond the table gives default settings, where GetIndexDefinition would throw.
  if (indexPos >= kIndexDefinitionCount) return TKDBPageKeySettings{};
  const TKDBIndexDefinition& d = FIndexDefinitions[indexPos];
  return TKDBPageKeySettings{d.KeySize, d.KeyUnique, d.KeyCompressionType, d.NoKeyStatistics};
}

void TKDBIndexFile::SetIndexDefinition(uint32_t indexPos, const TKDBIndexDefinition& src) {
  TKDBIndexDefinition& d = FIndexDefinitions.at(indexPos);
  d.IndexName = CutName(src.IndexName);
  d.KeySize = src.KeySize;
  d.KeyDescending = src.KeyDescending;
  d.KeyCaseInsensitive = src.KeyCaseInsensitive;
  d.KeyUnique = src.KeyUnique;
  d.KeyCompressionType = src.KeyCompressionType;
  d.NoKeyStatistics = src.NoKeyStatistics;
  d.KeyFieldCount = src.KeyFieldCount;
  d.KeyFields = src.KeyFields;
  d.KeyDescendingFields = src.KeyDescendingFields;
  d.IndexChanged = false;
  // The pages of a former index at this position do not fit the new definition, so the index
  // starts without a root and has to be built. DataRootPages is not touched; AddSecondaryIndex
  // clears it itself.
  FHeader.RootPages[indexPos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

void TKDBIndexFile::UpdateIndexDefinition(uint32_t indexPos, const TKDBIndexDefinition& src) {
  // Changes the name, the field numbers and their directions but keeps root page, key size and
  // field count. It therefore suits only changes that leave the keys already stored valid.
  TKDBIndexDefinition& d = FIndexDefinitions.at(indexPos);
  d.IndexName = CutName(src.IndexName);
  d.KeyFields = src.KeyFields;
  d.KeyDescendingFields = src.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TKDBIndexFile::ClearIndexDefinitions() {
  FIndexDefinitions.fill(TKDBIndexDefinition{});
}

void TKDBIndexFile::CheckNoBlobKeyField(const TKDBIndexDefinition& d,
                                        const std::string& indexName) const {
  // Stops at the given count or at the first 0, whichever comes first, and never beyond the array.
  // Pseudo fields are passed over, and a number without a field definition is not reported here
  // but by CheckHeader.
  const uint32_t count = std::min<uint32_t>(d.KeyFieldCount, kMaxKeyFields);
  for (uint32_t i = 0; i < count && d.KeyFields[i] != 0; ++i) {
    if (IsPseudoField(d.KeyFields[i])) continue;
    const TKDBFieldDefinition* field = FOwner.FieldDefinitionByNumber(d.KeyFields[i]);
    if (field && field->DataType == kdbBlob) Raise(kErrInvalidIndexField, indexName, field->FieldName);
  }
}

void TKDBIndexFile::AddPrimaryIndex(const TKDBIndexDefinition& src) {
  // The slot is free when its key size is 0. An automatic primary index may be replaced by a
  // declared one, but a declared one has to be deleted first.
  if (FIndexDefinitions[0].KeySize != 0 && !AutoPrimaryIndex()) {
    Raise(kErrPrimaryIndexExists, kPrimaryIndexName);
  }
  if (src.KeyFieldCount > kMaxKeyFields) Raise(kErrIndexLimit, kPrimaryIndexName);
  CheckNoBlobKeyField(src, kPrimaryIndexName);
  TKDBIndexDefinition d;
  d.KeySize = src.KeySize;
  d.KeyDescending = src.KeyDescending;
  d.KeyCaseInsensitive = src.KeyCaseInsensitive;
  d.KeyCompressionType = src.KeyCompressionType;
  d.NoKeyStatistics = src.NoKeyStatistics;
  d.KeyFieldCount = src.KeyFieldCount;
  d.KeyFields = src.KeyFields;
  d.KeyDescendingFields = src.KeyDescendingFields;
  // A primary index is unique whatever the source says, and its name stays empty; CheckHeader
  // treats anything else as corruption.
  d.KeyUnique = true;
  FIndexDefinitions[0] = d;
  FHeader.RootPages[0] = 0;
  FHeader.DataRootPages[0] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

void TKDBIndexFile::AddSecondaryIndex(const TKDBIndexDefinition& src) {
  const std::string name = TrimText(src.IndexName);
  // All tests come before the first change, so an error leaves the header and the definitions as
  // they were.
  if (FHeader.IndexCount >= kMaxSecondaryIndexes || src.KeyFieldCount > kMaxKeyFields) {
    Raise(kErrIndexLimit, src.IndexName);
  }
  if (name.empty()) Raise(kErrIndexNameRequired);
  if (!IsIdentifierStart(static_cast<uint8_t>(name[0]))) Raise(kErrInvalidIndexName, src.IndexName);
  for (uint32_t pos = 1; pos <= SecondaryCount(); ++pos) {
    if (SameNameNoCase(TrimText(FIndexDefinitions[pos].IndexName), name)) {
      Raise(kErrIndexExists, src.IndexName);
    }
  }
  CheckNoBlobKeyField(src, src.IndexName);
  // Secondary indexes fill positions 1 to IndexCount without gaps, so the new one goes right
  // behind the last. With three present it gets position 4 and the count becomes 4.
  const uint32_t pos = FHeader.IndexCount + 1u;
  FHeader.IndexCount = static_cast<uint8_t>(pos);
  SetIndexDefinition(pos, src);
  FHeader.DataRootPages[pos] = 0;
}

void TKDBIndexFile::DeleteIndex(uint32_t indexPos, bool adjustIndexDefinitions) {
  // Closes the gap: deleting 2 of four moves 3 to 2 and 4 to 3, each with both root pages, and the
  // count becomes 3. Positions that callers remember for later indexes are then out of date. Only
  // the root numbers are dropped here; no page goes to the free list.
  if (adjustIndexDefinitions && indexPos >= 1 && indexPos <= kMaxSecondaryIndexes) {
    for (uint32_t pos = indexPos; pos < kMaxSecondaryIndexes; ++pos) {
      FIndexDefinitions[pos] = FIndexDefinitions[pos + 1];
      FHeader.RootPages[pos] = FHeader.RootPages[pos + 1];
      FHeader.DataRootPages[pos] = FHeader.DataRootPages[pos + 1];
    }
    FIndexDefinitions[kMaxSecondaryIndexes] = TKDBIndexDefinition{};
    FHeader.RootPages[kMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else if (indexPos > 0 || !AutoPrimaryIndex()) {
    // Here the definition stays and only the root goes, so the index can be built again. The
    // full-text index comes here even when adjusting is asked for. A declared primary index turns
    // into the automatic one, which itself is never removed.
    FHeader.RootPages.at(indexPos) = 0;
    if (indexPos == 0) FIndexDefinitions[0] = AutomaticPrimaryIndex();
  }
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

bool TKDBIndexFile::IndexExists(const std::string& name) const {
  // Starts at the primary index, whose name is empty, so an empty name is found. The full-text
  // index is not searched.
  for (uint32_t pos = 0; pos <= SecondaryCount(); ++pos) {
    if (SameNameNoCase(FIndexDefinitions[pos].IndexName, name)) return true;
  }
  return false;
}

TKDBKeyLayout TKDBIndexFile::KeyLayout(uint32_t indexPos, int32_t localeID) const {
  TKDBKeyLayout layout;
  FillKeyLayout(layout, indexPos, localeID);
  return layout;
}

void TKDBIndexFile::FillKeyLayout(TKDBKeyLayout& layout, uint32_t indexPos, int32_t localeID) const {
  const TKDBIndexDefinition& d = FIndexDefinitions.at(indexPos);
  // The layout may be used again by the caller, so the fields of an earlier index have to go. The
  // position is checked above, before the layout is touched.
  layout.Fields.clear();
  layout.KeySize = d.KeySize;
  layout.KeyUnique = d.KeyUnique;
  layout.KeyCaseInsensitive = d.KeyCaseInsensitive;
  layout.FullText = indexPos == kFullTextPos;
  layout.LocaleID = localeID;
  // A full-text layout has no field list. For other indexes a number that has no field definition
  // adds no part.
  if (!layout.FullText) {
    for (size_t i = 0; i < kMaxKeyFields && d.KeyFields[i] != 0; ++i) {
      if (const TKDBFieldDefinition* field = FOwner.FieldDefinitionByNumber(d.KeyFields[i])) {
        layout.Fields.push_back(MakeKeyField(*field, d.KeyDescendingFields[i]));
      }
    }
  }
}

uint32_t TKDBIndexFile::KeyFieldPartSize(const TKDBIndexDefinition& d) const {
  // Bytes of the key fields alone, without the suffix of an index that is not unique. A field with
  // a key size of 4 followed by the record ID gives 4 + 1 + 5 = 10. Unknown fields add nothing, so
  // the result can be 0.
  uint32_t size = 0;
  for (size_t i = 0; i < kMaxKeyFields && d.KeyFields[i] != 0; ++i) {
    const uint16_t num = d.KeyFields[i];
    if (num == kRecordIDFieldNum) {
      size += 5;
    } else if (num == kRecordHashFieldNum) {
      size += 17;
    } else if (const TKDBFieldDefinition* field = FOwner.FieldDefinitionByNumber(num)) {
      size += GetFieldKeySize(*field) + 1u;
    }
  }
  return size;
}

void TKDBIndexFile::CheckHeader() const {
  auto corrupt = [&]() { Raise(kErrHeaderCorrupt); };
  // NextEndingPage is at least 1 even in a file without pages. The first fault found raises; the
  // full list of findings comes from RepairHeader.
  if (FHeader.NextEndingPage < 1 || !IsValidPageNumber(FHeader.NextFreePage)) corrupt();
  const uint32_t bufferSize = static_cast<uint32_t>(BufferSize());
  // Key fields: no gap in the list, and each one an existing field that
  // the index may hold.
  auto fieldsValid = [&](const TKDBIndexDefinition& d, bool fullText) {
    // Once a 0 has been met, only zeros may follow. The list 3, 0, 5 fails at the 5, since loops
    // that stop at the first 0 would miss that field.
    bool ended = false;
    for (size_t i = 0; i < kMaxKeyFields; ++i) {
      const uint16_t num = d.KeyFields[i];
      if (num == 0) {
        ended = true;
        continue;
      }
      if (ended) return false;
      if (IsPseudoField(num)) {
        if (fullText) return false;
        continue;
      }
      const TKDBFieldDefinition* field = FOwner.FieldDefinitionByNumber(num);
      if (!field) return false;
      // Full-text indexes take strings and memos. All others take any field except BLOBs, memos
      // included among those.
      if (fullText ? !(field->DataType == kdbString ||
                       (field->DataType == kdbBlob && field->SubType == kdbSubMemo))
                   : field->DataType == kdbBlob) {
        return false;
      }
    }
    return true;
  };
  if (FHeader.IndexCount > kMaxSecondaryIndexes) corrupt();
  for (uint32_t pos = 0; pos <= SecondaryCount(); ++pos) {
    const TKDBIndexDefinition& d = FIndexDefinitions[pos];
    if (pos > 0) {
      if (!ValidIndexNameStart(d.IndexName) || d.IndexName.size() > kMaxIndexNameLength) corrupt();
      // The primary index is left out because it has no name. Names are trimmed first, since they
      // are stored with the blanks they were given.
      for (uint32_t other = 1; other <= SecondaryCount(); ++other) {
        if (other != pos &&
            SameNameNoCase(TrimText(FIndexDefinitions[other].IndexName), TrimText(d.IndexName))) {
          corrupt();
        }
      }
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      corrupt();
    }
    if (d.KeyFieldCount < 1 || d.KeyFieldCount > kMaxKeyFields) corrupt();
    if (d.KeyCompressionType > icFull) corrupt();
    if (!fieldsValid(d, false)) corrupt();
    const uint32_t part = KeyFieldPartSize(d);
    // The field part may fill at most a third of a page: with a buffer of 4,096 bytes that is
    // 1,365. A part of 0 means that no usable field is left.
    if (part < 1 || part > kMaxKeyFieldsSize || part > bufferSize / 3) corrupt();
    if (!IsValidPageNumber(FHeader.RootPages[pos]) || !IsValidPageNumber(FHeader.DataRootPages[pos])) {
      corrupt();
    }
  }
  // This slot is always filled, whether or not a field is indexed. Its field count may therefore
  // be 0, where the other indexes need at least 1.
  const TKDBIndexDefinition& ft = FIndexDefinitions[kFullTextPos];
  if (ft.KeyFieldCount > kMaxKeyFields || !SameNameNoCase(ft.IndexName, kFullTextIndexName) ||
      ft.KeySize != kFullTextKeySize || ft.KeyCompressionType != icFull || !ft.NoKeyStatistics ||
      !fieldsValid(ft, true) || !IsValidPageNumber(FHeader.RootPages[kFullTextPos]) ||
      !IsValidPageNumber(FHeader.DataRootPages[kFullTextPos])) {
    corrupt();
  }
}

int64_t TKDBIndexFile::PagesTheFileHolds() {
  const int64_t pageSize = IOBlockSize();
  const int64_t size = GetSize();
  // Only whole pages count. With pages of 4,096 bytes, 10,000 bytes after the header hold 2, and
  // the remaining 1,808 are ignored. A file no longer than its header holds none.
  return pageSize > 0 && size > int64_t(kIndexFileHeaderSize) ? (size - int64_t(kIndexFileHeaderSize)) / pageSize : 0;
}

bool TKDBIndexFile::RepairHeader(const TKDBIndexLog& log, bool verifyOnly) {
  // The result is true only when nothing was found; mended faults still give false. With
  // verifyOnly the findings are logged without the fix text and the faulty values stay as they
  // are.
  bool clean = true;
  // Reports a finding; returns whether it is to be mended.
  auto finding = [&](const std::string& message, const std::string& fixText) {
    clean = false;
    if (log) log(verifyOnly ? message : message + fixText);
    return !verifyOnly;
  };
  const std::string fixed = ", error fixed";
  const std::string fieldRemoved = ", error fixed and field removed from index";

  // A page count above the pages the file holds would have new pages
  // placed past its end, the pages between never used, and a count near the
  // largest number would read as a full table: the count is the file's (its
  // pages are checked and rebuilt by the repair that follows), as the BLOB
  // file's block count is.  A count below the size is left to the trees.
  const int64_t pages = PagesTheFileHolds();
  // Works in 64 bits so that an extreme number in the header cannot overflow. With NextEndingPage
  // 51 in a file of 20 pages the finding says 50, and the number becomes 21.
  if (int64_t(FHeader.NextEndingPage) - 1 > pages) {
    if (finding("Physical index page count of " + std::to_string(int64_t(FHeader.NextEndingPage) - 1) +
                    " not correct, the file holds " + std::to_string(pages),
                fixed)) {
      FHeader.NextEndingPage = int32_t(pages + 1);
      FHeader.IsDirty = true;
    }
  }
  if (!IsValidPageNumber(FHeader.NextFreePage)) {
    // The pages are rebuilt by the repair that follows; nothing changes here.
    finding("Invalid free index page pointer", fixed);
  }
  const uint32_t bufferSize = static_cast<uint32_t>(BufferSize());

  // Key fields: removes gaps and fields the index may not hold.
  auto checkFields = [&](TKDBIndexDefinition& d, bool fullText) {
    // After a removal the next field has moved to position i, so i stays. In 3, 0, 5 the 0 is
    // removed, which gives 3, 5, and position 1 is then checked again. When only verifying nothing
    // moves, and i must go on or the loop would not end.
    size_t i = 0;
    while (i < kMaxKeyFields) {
      const uint16_t num = d.KeyFields[i];
      bool gap = false;
      if (num == 0) {
        // A 0 is a gap only if some field follows it; otherwise it is the regular end of the list.
        for (size_t j = i + 1; j < kMaxKeyFields && !gap; ++j) gap = d.KeyFields[j] != 0;
        if (!gap) break;
      }
      const TKDBFieldDefinition* field = nullptr;
      if (num != 0 && !IsPseudoField(num)) field = FOwner.FieldDefinitionByNumber(num);
      // Pseudo fields have no field definition and are valid in ordinary indexes, so only the
      // full-text index counts them as wrong.
      const bool missing = gap || (num != 0 && !IsPseudoField(num) && !field) ||
                           (fullText && IsPseudoField(num));
      bool removeIt = false;
      if (missing || (!fullText && field && field->DataType == kdbBlob)) {
        removeIt = finding("Invalid field number " + std::to_string(num) + " in index " + d.IndexName,
                           fieldRemoved);
      } else if (fullText && field &&
                 !(field->DataType == kdbString ||
                   (field->DataType == kdbBlob && field->SubType == kdbSubMemo))) {
        const std::string type = FieldTypeToSQLStr(field->DataType, field->SubType, field->DataSize,
                                                   field->DataDecimals);
        removeIt = finding("Invalid field type " + type + " in index " + d.IndexName,
                           fieldRemoved);
      }
      if (removeIt) {
        RemoveKeyField(d, i);
      } else {
        ++i;
      }
    }
  };

  for (uint32_t pos = 0; pos <= SecondaryCount(); ++pos) {
    TKDBIndexDefinition& d = FIndexDefinitions[pos];
    d.RemoveIndex = false;
    if (pos > 0) {
      std::string upper = TrimText(d.IndexName);
      if (!ValidIndexNameStart(upper)) {
        if (finding("Invalid index name for index " + d.IndexName, fixed)) {
          // The underscore makes a valid first character: 1st becomes _1st. The cut keeps the
          // result within the length that can be stored.
          d.IndexName = CutName("_" + d.IndexName);
        }
      }
      if (d.IndexName.size() > kMaxIndexNameLength) {
        if (finding("Invalid index name (too long) for index " + d.IndexName, fixed)) {
          d.IndexName = CutName(d.IndexName);
        }
      }
      // Compares with earlier positions only, so the first index keeps the name and the later one
      // is changed. Two indexes called ByName end as ByName and _ByName.
      for (uint32_t other = 1; other < pos; ++other) {
        if (SameNameNoCase(TrimText(FIndexDefinitions[other].IndexName), TrimText(d.IndexName))) {
          if (finding("Duplicate index name for index " + d.IndexName, fixed)) {
            d.IndexName = CutName("_" + d.IndexName);
          }
          break;
        }
      }
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      if (finding("Invalid primary index definition", fixed)) {
        // A definition that still has a first field keeps its fields and only loses its name or
        // becomes unique. Without one there is nothing to keep, and the automatic index takes its
        // place.
        d.IndexName.clear();
        d.KeyUnique = true;
        if (d.KeyFields[0] == 0) d = AutomaticPrimaryIndex();
      }
    }
    // Has to run before the size and the count are checked, because both are derived from the
    // fields that remain.
    checkFields(d, false);
    const uint32_t part = KeyFieldPartSize(d);
    if (part == 0 || part > kMaxKeyFieldsSize || part > bufferSize / 3) {
      if (finding("Invalid key size of " + std::to_string(part) + " for index " + d.IndexName,
                  ", error fixed and index removed")) {
        // Only a mark: deleting here would shift the later definitions under the running loop.
        d.RemoveIndex = true;
      }
    } else {
      // A unique index stores just its field part; others add the record ID suffix to it. For the
      // automatic primary index this gives 5 + 0.
      const uint32_t expected = part + (d.KeyUnique ? 0u : kRecordIDSuffixSize);
      if (d.KeySize != expected &&
          finding("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.IndexName,
                  fixed)) {
        d.KeySize = static_cast<uint16_t>(expected);
      }
    }
    // The list of fields decides, not the stored number: with 3, 9 listed and a count of 5, the
    // count becomes 2.
    const uint32_t found = CountKeyFields(d);
    if (d.KeyFieldCount != found &&
        finding("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " +
                    d.IndexName,
                fixed)) {
      d.KeyFieldCount = static_cast<uint8_t>(found);
    }
    // A compression the pages cannot be read by: the index is rebuilt
    // without compression.
    if (d.KeyCompressionType > icFull &&
        finding("Invalid key compression type of " + std::to_string(d.KeyCompressionType) +
                    " for index " + d.IndexName,
                fixed)) {
      d.KeyCompressionType = icNone;
    }
    // Root numbers are only reported, like the free page pointer above; this method does not
    // change them.
    if (!IsValidPageNumber(FHeader.RootPages[pos])) {
      finding("Invalid root page pointer for index " + d.IndexName, fixed);
    }
    if (!IsValidPageNumber(FHeader.DataRootPages[pos])) {
      finding("Invalid data root page pointer for index " + d.IndexName, fixed);
    }
  }

  TKDBIndexDefinition& ft = FIndexDefinitions[kFullTextPos];
  ft.RemoveIndex = false;
  // All four values are fixed for this index, so one wrong value resets them together. The key
  // fields are the variable part and are checked after this.
  if (!SameNameNoCase(ft.IndexName, kFullTextIndexName) || ft.KeySize != kFullTextKeySize ||
      ft.KeyCompressionType != icFull || !ft.NoKeyStatistics) {
    if (finding("Invalid index definition for index " + ft.IndexName, fixed)) {
      ft.IndexName = kFullTextIndexName;
      ft.KeySize = kFullTextKeySize;
      ft.KeyCompressionType = icFull;
      ft.NoKeyStatistics = true;
    }
  }
  checkFields(ft, true);
  const uint32_t ftFound = CountKeyFields(ft);
  if (ft.KeyFieldCount != ftFound &&
      finding("Invalid key field count of " + std::to_string(ft.KeyFieldCount) + " for index " +
                  ft.IndexName,
              fixed)) {
    ft.KeyFieldCount = static_cast<uint8_t>(ftFound);
  }
  if (!IsValidPageNumber(FHeader.RootPages[kFullTextPos])) {
    finding("Invalid root page pointer for index " + ft.IndexName, fixed);
  }
  if (!IsValidPageNumber(FHeader.DataRootPages[kFullTextPos])) {
    finding("Invalid data root page pointer for index " + ft.IndexName, fixed);
  }

  if (!verifyOnly) {
    // Goes from the last to the first because DeleteIndex moves later definitions down. If 2 and 3
    // are both marked, going upwards would delete 2, move the old 3 into its place and step past
    // it. A marked primary index becomes the automatic one.
    for (int pos = static_cast<int>(SecondaryCount()); pos >= 0; --pos) {
      if (FIndexDefinitions[pos].RemoveIndex) DeleteIndex(static_cast<uint32_t>(pos), true);
    }
    // Done in every repair, even without findings, so the next writes store the whole header and
    // all definitions again.
    FHeader.VersionNum = kIndexFileVersion;
    FHeader.IsDirty = true;
    FIndexesAreDirty = true;
  }
  return clean;
}

}  // namespace kdb
