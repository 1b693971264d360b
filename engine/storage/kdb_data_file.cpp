#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

// ---- data header (512 bytes, little-endian, never enciphered) ------------------
//
//   offset  field              type        meaning
//   0       UpdateStamp        Int32       + 1 at every header write and stamp update
//   4       (reserved)         4 bytes     zero
//   8       VersionNum         Byte        file format version, 6
//   9       FileSignature      16 bytes    MD5 digest of the engine signature
//   25      NextFreeRecord     Int32       head of the free record chain, 0 when empty
//   29      NextEndingRecord   Int32       number of slots + 1
//   33      LastRecordID       Int32       last record ID handed out
//   37      LastAutoIncID      Int32       last auto-increment value
//   41      RecordCount        Int32       live records
//   45      RecordLength       Word        bytes per slot, a multiple of 8
//   47      FieldCount         Word        field definitions, at most 1,024
//   49      BlobFieldCount     Word        BLOB fields, at most 256
//   51      BlobBlockSize      Int32       block size of the BLOB file
//   55      LastBlobSignature  Int32       last BLOB signature handed out
//   59      IndexPageSize      Int32       page size of the index file
//   63      LastUpdated        Double      local date-time of the last write - 693594.0
//   71      Description        string[100] table description
//   172     Encrypted          Boolean     records, definitions, pages and blocks enciphered
//   173     Digest             16 bytes    the password's digest, enciphered with its cipher
//   189     LocaleID           Int32       0 = "ANSI Standard", else a locale ID
//   193     UserMajorVersion   Word        the application's own table version
//   195     UserMinorVersion   Word
//   197     IsDirty            Boolean     written as it stands, ignored when read
//   198     IndexStamp         Int32       the index header's UpdateStamp as last written
//                                          with it; 0: not known (an older table)
//   202     (reserved)         310 bytes   zero

namespace hdr {
constexpr int UpdateStamp = 0, VersionNum = 8, FileSignature = 9, NextFreeRecord = 25,
              NextEndingRecord = 29, LastRecordID = 33, LastAutoIncID = 37, RecordCount = 41,
              RecordLength = 45, FieldCount = 47, BlobFieldCount = 49, BlobBlockSize = 51,
              LastBlobSignature = 55, IndexPageSize = 59, LastUpdated = 63, Description = 71,
              Encrypted = 172, Digest = 173, LocaleID = 189, UserMajorVersion = 193,
              UserMinorVersion = 195, IsDirty = 197, IndexStamp = 198, Reserved2 = 202;
static_assert(Description + 1 + 100 == Encrypted);
static_assert(Reserved2 + 310 == kDataHeaderSize);
}  // namespace hdr

void TKDBDataHeader::Encode(uint8_t* p) const {
  std::memset(p, 0, kDataHeaderSize);
  PutLEInt32(p + hdr::UpdateStamp, UpdateStamp);
  PutLEInt32(p + hdr::IndexStamp, IndexStamp);
  p[hdr::VersionNum] = VersionNum;
  DigestToBytes(FileSignature, p + hdr::FileSignature);
  PutLEInt32(p + hdr::NextFreeRecord, NextFreeRecord);
  PutLEInt32(p + hdr::NextEndingRecord, NextEndingRecord);
  PutLEInt32(p + hdr::LastRecordID, LastRecordID);
  PutLEInt32(p + hdr::LastAutoIncID, LastAutoIncID);
  PutLEInt32(p + hdr::RecordCount, RecordCount);
  PutLE16(p + hdr::RecordLength, RecordLength);
  PutLE16(p + hdr::FieldCount, FieldCount);
  PutLE16(p + hdr::BlobFieldCount, BlobFieldCount);
  PutLEInt32(p + hdr::BlobBlockSize, BlobBlockSize);
  PutLEInt32(p + hdr::LastBlobSignature, LastBlobSignature);
  PutLEInt32(p + hdr::IndexPageSize, IndexPageSize);
  PutLEDouble(p + hdr::LastUpdated, LastUpdated);
  PutShortString(p + hdr::Description, 100, Description);
  p[hdr::Encrypted] = Encrypted ? 1 : 0;
  DigestToBytes(Digest, p + hdr::Digest);
  PutLEInt32(p + hdr::LocaleID, LocaleID);
  PutLE16(p + hdr::UserMajorVersion, UserMajorVersion);
  PutLE16(p + hdr::UserMinorVersion, UserMinorVersion);
  p[hdr::IsDirty] = IsDirty ? 1 : 0;
}

void TKDBDataHeader::Decode(const uint8_t* p) {
  UpdateStamp = GetLEInt32(p + hdr::UpdateStamp);
  IndexStamp = GetLEInt32(p + hdr::IndexStamp);
  VersionNum = p[hdr::VersionNum];
  FileSignature = DigestFromBytes(p + hdr::FileSignature);
  NextFreeRecord = GetLEInt32(p + hdr::NextFreeRecord);
  NextEndingRecord = GetLEInt32(p + hdr::NextEndingRecord);
  LastRecordID = GetLEInt32(p + hdr::LastRecordID);
  LastAutoIncID = GetLEInt32(p + hdr::LastAutoIncID);
  RecordCount = GetLEInt32(p + hdr::RecordCount);
  RecordLength = GetLE16(p + hdr::RecordLength);
  FieldCount = GetLE16(p + hdr::FieldCount);
  BlobFieldCount = GetLE16(p + hdr::BlobFieldCount);
  BlobBlockSize = GetLEInt32(p + hdr::BlobBlockSize);
  LastBlobSignature = GetLEInt32(p + hdr::LastBlobSignature);
  IndexPageSize = GetLEInt32(p + hdr::IndexPageSize);
  LastUpdated = GetLEDouble(p + hdr::LastUpdated);
  Description = GetShortString(p + hdr::Description, 100);
  Encrypted = p[hdr::Encrypted] != 0;
  Digest = DigestFromBytes(p + hdr::Digest);
  LocaleID = GetLEInt32(p + hdr::LocaleID);
  UserMajorVersion = GetLE16(p + hdr::UserMajorVersion);
  UserMinorVersion = GetLE16(p + hdr::UserMinorVersion);
  IsDirty = false;
}

// ---- field definition (768 bytes) -------------------------------------------------
//
//   offset  field                type         on disk  meaning
//   0       FieldNum             Word         yes      field number = position, from 1
//   2       FieldName            string[60]   yes
//   63      Description          string[100]  yes
//   164     DataType             Byte         yes
//   165     SubType              Byte         yes
//   166     Length               Word         yes      declared length (strings, bytes), else 0
//   168     Decimals             Byte         yes      declared decimals (BCD only), else 0
//   169     DataSize             Word         yes      bytes of the value in a record
//   171     DataDecimals         Byte         yes      = Decimals
//   172     Offset               Word         yes      the field's null-flag byte in the record
//   174     Required             Boolean      yes
//   175     CharCase             Byte         yes      0 unchanged, 1 lower, 2 upper
//   176     Minimum              string[100]  yes
//   277     Maximum              string[100]  yes
//   378     Default              string[100]  yes
//   479     Compression          Byte         yes      BLOB compression level 0-9
//   480     ExpressionField      Boolean      zero     computed field of a result set
//   481     ExpressionTokens     4 bytes      zero     in memory: parsed expression
//   485     Hidden               Boolean      yes
//   486     FieldOrigin          string[100]  zero     in memory
//   587     OriginFieldNum       Word         zero     in memory
//   589     FieldPos             Word         zero     in memory
//   591     FieldDatabaseOrigin  string[100]  zero     in memory
//   692     (reserved)           76 bytes     zero

namespace fld {
constexpr int FieldNum = 0, FieldName = 2, Description = 63, DataType = 164, SubType = 165,
              Length = 166, Decimals = 168, DataSize = 169, DataDecimals = 171, Offset = 172,
              Required = 174, CharCase = 175, Minimum = 176, Maximum = 277, Default = 378,
              Compression = 479, Hidden = 485, Reserved = 692;
// Where the copy of the index definitions runs (see IndexDefinitionCopy).
constexpr int CopyArea = 486;
static_assert(FieldName + 61 == Description && Description + 101 == DataType);
static_assert(Default + 101 == Compression && Reserved + 76 == kFieldDefinitionSize);
}  // namespace fld

void TKDBFieldDefinition::Encode(uint8_t* p) const {
  std::memset(p, 0, kFieldDefinitionSize);
  PutLE16(p + fld::FieldNum, FieldNum);
  PutShortString(p + fld::FieldName, 60, FieldName);
  PutShortString(p + fld::Description, 100, Description);
  p[fld::DataType] = DataType;
  p[fld::SubType] = SubType;
  PutLE16(p + fld::Length, Length);
  p[fld::Decimals] = Decimals;
  PutLE16(p + fld::DataSize, DataSize);
  p[fld::DataDecimals] = DataDecimals;
  PutLE16(p + fld::Offset, Offset);
  p[fld::Required] = Required ? 1 : 0;
  p[fld::CharCase] = CharCase;
  PutShortString(p + fld::Minimum, 100, Minimum);
  PutShortString(p + fld::Maximum, 100, Maximum);
  PutShortString(p + fld::Default, 100, Default);
  p[fld::Compression] = Compression;
  p[fld::Hidden] = Hidden ? 1 : 0;
}

void TKDBFieldDefinition::Decode(const uint8_t* p) {
  *this = TKDBFieldDefinition{};
  FieldNum = GetLE16(p + fld::FieldNum);
  FieldName = GetShortString(p + fld::FieldName, 60);
  Description = GetShortString(p + fld::Description, 100);
  DataType = p[fld::DataType];
  SubType = p[fld::SubType];
  Length = GetLE16(p + fld::Length);
  Decimals = p[fld::Decimals];
  DataSize = GetLE16(p + fld::DataSize);
  DataDecimals = p[fld::DataDecimals];
  Offset = GetLE16(p + fld::Offset);
  Required = p[fld::Required] != 0;
  CharCase = p[fld::CharCase];
  Minimum = GetShortString(p + fld::Minimum, 100);
  Maximum = GetShortString(p + fld::Maximum, 100);
  Default = GetShortString(p + fld::Default, 100);
  Compression = p[fld::Compression];
  Hidden = p[fld::Hidden] != 0;
}

void LayOutFieldDefinitions(std::vector<TKDBFieldDefinition>& definitions) {
  uint16_t offset = kRecordHeaderSize;
  uint16_t number = 1;
  for (auto& d : definitions) {
    d.FieldNum = number++;
    SetFieldDataSize(d);
    d.Offset = offset;
    offset = uint16_t(offset + d.DataSize + 1);
  }
}

void SetFieldDataSize(TKDBFieldDefinition& d) {
  d.DataSize = uint16_t(FieldDataSizeFor(d.DataType, d.SubType, d.Length));
}

void SetFieldDataDecimals(TKDBFieldDefinition& d) {
  d.DataDecimals = d.Decimals;
}

// ---- record slot (RecordLength bytes) ----------------------------------------------
//
//   offset  size       contents
//   0       1          status: 0 live, 1 deleted (on the free chain), 3 cached update
//   1       4          status 1: next slot of the free chain (0 ends it); status 3: the
//                      record's number in its origin table; status 0: ignored when read
//   5       4          record ID (Int32)
//   9       16         record hash: MD5 of the field area
//   25      ...        per field at its Offset: a null-flag byte (1 = value present),
//                      then DataSize bytes of value
//   end     pad        zeros up to RecordLength = 25 + sum(DataSize + 1), rounded up to 8

namespace rec {
constexpr int Status = 0, Next = 1, ID = 5, Hash = 9;
static_assert(Hash + 16 == kRecordHeaderSize);
}  // namespace rec

void TKDBRecord::SetStatus(uint8_t v) {
  FBuffer[rec::Status] = v;
  FIsDirty = true;
  FContentChecked = false;
}

int32_t TKDBRecord::NextFreeNumber() const {
  return Status() == kdbRecordDeleted ? GetLEInt32(&FBuffer[rec::Next]) : 0;
}

void TKDBRecord::SetNextFreeNumber(int32_t v) {
  PutLEInt32(&FBuffer[rec::Next], v);
  FIsDirty = true;
}

void TKDBRecord::SetID(int32_t v) {
  PutLEInt32(&FBuffer[rec::ID], v);
  FIsDirty = true;
}

TKDBDigest TKDBRecord::Hash() const {
  return DigestFromBytes(&FBuffer[rec::Hash]);
}

void TKDBRecord::SetHash(const TKDBDigest& v) {
  DigestToBytes(v, &FBuffer[rec::Hash]);
  FIsDirty = true;
  FContentChecked = false;
}

void TKDBRecord::Read(uint8_t* readBuffer) {
  if (!ShouldLoad()) return;
  auto& file = static_cast<TKDBDataFile&>(FBufferedFile);
  if (file.Encrypted()) file.DataOwner().Decrypt(readBuffer, file.IOBlockSize());
  std::memcpy(FBuffer.data(), readBuffer, size_t(file.BufferSize()));
  FIsDirty = false;
  FNumberMoved = false;
  FContentChecked = false;
}

void TKDBRecord::Write(uint8_t* writeBuffer) {
  TKDBBuffer::Write(writeBuffer);
  FNumberMoved = false;
  auto& file = static_cast<TKDBDataFile&>(FBufferedFile);
  if (file.Encrypted()) file.DataOwner().Encrypt(writeBuffer, file.IOBlockSize());
}

bool TKDBRecord::EncodeClean(uint8_t* out) const {
  const auto& file = static_cast<const TKDBDataFile&>(FBufferedFile);
  if (file.Encrypted()) return false;
  std::memcpy(out, FBuffer.data(), size_t(file.BufferSize()));
  if (FNumberMoved) PutLEInt32(out + 1, FFileNumber);
  return true;
}

bool TKDBRecord::LoadsExactly() const {
  const auto& file = static_cast<const TKDBDataFile&>(FBufferedFile);
  return !file.Encrypted() && !FNumberMoved && file.BufferSize() == file.IOBlockSize();
}

// ---- the data file -------------------------------------------------------------------

bool TKDBDataFileOwner::IsLocaleInstalled(int32_t localeID) const {
  return kdb::IsLocaleInstalled(localeID);
}

TKDBDataFile::TKDBDataFile(TKDBDataFileOwner& owner) : TKDBBufferedFile(owner), FOwner(owner) {
  FRecordIDField.FieldNum = kRecordIDFieldNum;
  FRecordIDField.FieldName = "RecordID";
  FRecordIDField.DataType = kdbInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = 5;
  FRecordHashField.FieldNum = kRecordHashFieldNum;
  FRecordHashField.FieldName = "RecordHash";
  FRecordHashField.DataType = kdbBytes;
  FRecordHashField.SubType = kdbSubHash;
  FRecordHashField.Length = 16;
  FRecordHashField.DataSize = 16;
  FRecordHashField.Offset = 9;
}

TKDBDataFile::~TKDBDataFile() {
  try {
    TKDBDataFile::CloseFile();
  } catch (...) {
  }
}

void TKDBDataFile::Raise(int code) const {
  RaiseStorageError(code, ProperFileName(), ProperDatabaseName());
}

void TKDBDataFile::ClearDefinitions() {
  FFieldDefinitions.clear();
}

void TKDBDataFile::CreateFile() {
  TKDBBufferedFile::CreateFile();
  FHeader = TKDBDataHeader{};
  ClearDefinitions();
  FIndexDefinitionCopy.clear();
  FTextParamsCopy.clear();
  FHeader.VersionNum = kDataVersion;
  FHeader.FileSignature = FOwner.SignatureDigest();
  FHeader.NextEndingRecord = 1;
  FHeader.IsDirty = true;
}

void TKDBDataFile::OpenFile() {
  TKDBBufferedFile::OpenFile();
  FHeader = TKDBDataHeader{};
  ClearDefinitions();
  ReadHeader();
  if (FHeader.VersionNum != kDataVersion)
    Raise(FHeader.VersionNum < 7 ? kErrTableVersion : kErrInvalidTableFile);
  if (!DigestsEqual(FHeader.FileSignature, FOwner.SignatureDigest()) &&
      !DigestsEqual(FHeader.FileSignature, FOwner.DefaultSignatureDigest()))
    Raise(kErrInvalidTableFile);
  if (FHeader.FieldCount > kMaxFields) Raise(kErrHeaderCorrupt);
  if (FHeader.Encrypted) FOwner.OpenEncrypted(FHeader.Digest);
  ReadFieldDefinitions();
  InitializeBuffers();
}

void TKDBDataFile::CloseFile() {
  ClearDefinitions();
  FIndexDefinitionCopy.clear();
  FTextParamsCopy.clear();
  TKDBBufferedFile::CloseFile();
}

void TKDBDataFile::ReadHeader() {
  uint8_t bytes[kDataHeaderSize];
  ReadAt(0, bytes, kDataHeaderSize);
  FHeader.Decode(bytes);
}

bool TKDBDataFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  ++FHeader.UpdateStamp;
  FHeader.LastUpdated = kdb::Now() - double(kDateDelta);
  uint8_t bytes[kDataHeaderSize];
  FHeader.Encode(bytes);
  WriteAt(0, bytes, kDataHeaderSize);
  FOwner.MarkWrittenTo();
  FHeader.IsDirty = false;
  return true;
}

void TKDBDataFile::UpdateHeaderStamp() {
  ++FHeader.UpdateStamp;
  FHeader.IsDirty = true;
  FOwner.MarkWrittenTo();
}

bool TKDBDataFile::CheckForChanges() {
  int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

void TKDBDataFile::ClearHeader() {
  TKDBBufferedFile::ClearHeader();
  FHeader.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  FHeader.IsDirty = true;
}

void TKDBDataFile::SetFieldDefinitions(int count, const std::vector<TKDBFieldDefinition>& defs) {
  ClearDefinitions();
  FHeader.FieldCount = uint16_t(count);
  FHeader.BlobFieldCount = 0;
  FHeader.IsDirty = true;
  int length = kRecordHeaderSize;
  for (int i = 0; i < count; ++i) {
    FFieldDefinitions.push_back(std::make_unique<TKDBFieldDefinition>(defs[size_t(i)]));
    const TKDBFieldDefinition& d = defs[size_t(i)];
    if (d.DataType == kdbBlob && ++FHeader.BlobFieldCount > kMaxBlobFields)
      Raise(kErrBlobLimit);
    if (!d.ExpressionField) length += d.DataSize + 1;
  }
  int rounded = (length + 7) / 8 * 8;
  if (rounded > kMaxRecordLength) Raise(kErrMaxRecordSize);
  FHeader.RecordLength = uint16_t(rounded);
  FFieldsAreDirty = true;
}

void TKDBDataFile::ReadFieldDefinitions() {
  int count = FHeader.FieldCount;
  ClearDefinitions();
  std::vector<uint8_t> area(size_t(count) * kFieldDefinitionSize);
  if (count > 0) {
    ReadAt(kDataHeaderSize, area.data(), int(area.size()));
    if (FHeader.Encrypted) FOwner.Decrypt(area.data(), int(area.size()));
  }
  std::vector<uint8_t> spare;
  for (int i = 0; i < count; ++i) {
    auto d = std::make_unique<TKDBFieldDefinition>();
    const uint8_t* at = area.data() + size_t(i) * kFieldDefinitionSize;
    d->Decode(at);
    FFieldDefinitions.push_back(std::move(d));
    spare.insert(spare.end(), at + fld::CopyArea, at + kFieldDefinitionSize);
  }
  const size_t length = IndexDefinitionCopyLength(spare.data(), spare.size());
  FIndexDefinitionCopy.assign(spare.begin(), spare.begin() + std::ptrdiff_t(length));
  // The full-text settings follow a copy of the definitions, never stand alone.
  const size_t textLength = length == 0 ? 0 : TextParamsCopyLength(spare.data() + length, spare.size() - length);
  FTextParamsCopy.assign(spare.begin() + std::ptrdiff_t(length), spare.begin() + std::ptrdiff_t(length + textLength));
  FFieldsAreDirty = false;
}

size_t TKDBDataFile::IndexDefinitionCopyRoom() const {
  return FFieldDefinitions.size() * size_t(kFieldDefinitionSize - fld::CopyArea);
}

bool TKDBDataFile::SetIndexDefinitionCopy(const std::vector<uint8_t>& copy) {
  const bool fits = copy.size() <= IndexDefinitionCopyRoom();
  const std::vector<uint8_t> kept = fits ? copy : std::vector<uint8_t>{};
  if (kept != FIndexDefinitionCopy) {
    FIndexDefinitionCopy = kept;
    FFieldsAreDirty = true;
  }
  return fits;
}

bool TKDBDataFile::SetTextParamsCopy(const std::vector<uint8_t>& copy) {
  if (copy != FTextParamsCopy) {
    FTextParamsCopy = copy;
    FFieldsAreDirty = true;
  }
  return TextParamsCopyFits();
}

bool TKDBDataFile::TextParamsCopyFits() const {
  return !FIndexDefinitionCopy.empty() && !FTextParamsCopy.empty() &&
         FIndexDefinitionCopy.size() + FTextParamsCopy.size() <= IndexDefinitionCopyRoom();
}

bool TKDBDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  std::vector<uint8_t> area(FFieldDefinitions.size() * kFieldDefinitionSize);
  const size_t room = size_t(kFieldDefinitionSize - fld::CopyArea);
  // The definitions' copy, then the full-text settings when both fit.
  std::vector<uint8_t> spare;
  if (FIndexDefinitionCopy.size() <= IndexDefinitionCopyRoom()) spare = FIndexDefinitionCopy;
  if (TextParamsCopyFits()) spare.insert(spare.end(), FTextParamsCopy.begin(), FTextParamsCopy.end());
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    uint8_t* at = area.data() + i * kFieldDefinitionSize;
    FFieldDefinitions[i]->Encode(at);
    if (i * room < spare.size()) {
      const size_t n = std::min(room, spare.size() - i * room);
      std::memcpy(at + fld::CopyArea, spare.data() + i * room, n);
    }
  }
  if (FHeader.Encrypted && !area.empty()) FOwner.Encrypt(area.data(), int(area.size()));
  if (!area.empty()) WriteAt(kDataHeaderSize, area.data(), int(area.size()));
  if (FOwner.ForceBufferFlush()) Flush();
  FFieldsAreDirty = false;
  return true;
}

void TKDBDataFile::UpdateFieldDefinitionByPos(int fieldIndex, const TKDBFieldDefinition& src) {
  if (fieldIndex < 1 || fieldIndex > int(FFieldDefinitions.size())) return;
  TKDBFieldDefinition& d = *FFieldDefinitions[size_t(fieldIndex - 1)];
  d.FieldNum = src.FieldNum;
  d.FieldName = src.FieldName;
  d.SubType = src.SubType;
  d.Description = src.Description;
  d.Required = src.Required;
  d.Minimum = src.Minimum;
  d.Maximum = src.Maximum;
  d.Default = src.Default;
  FFieldsAreDirty = true;
}

namespace {

std::string Trim(const std::string& s) {
  return TrimText(s);
}

// Field names compare without regard to case.
bool SameName(const std::string& a, const std::string& b) {
  return CompareNamesNoCase(a, b) == 0;
}

}  // namespace

TKDBFieldDefinition* TKDBDataFile::GetFieldDefinitionByPos(int fieldIndex) {
  if (fieldIndex == -1) return &FRecordIDField;
  if (fieldIndex == -2) return &FRecordHashField;
  if (fieldIndex < 1 || fieldIndex > int(FFieldDefinitions.size())) return nullptr;
  return FFieldDefinitions[size_t(fieldIndex - 1)].get();
}

TKDBFieldDefinition* TKDBDataFile::GetFieldDefinitionByNumber(int fieldNum) {
  if (fieldNum == -1 || fieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (fieldNum == -2 || fieldNum == kRecordHashFieldNum) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (FFieldDefinitions[i]->FieldNum == fieldNum) {
      FFieldDefinitions[i]->FieldPos = uint16_t(i + 1);
      return FFieldDefinitions[i].get();
    }
  return nullptr;
}

TKDBFieldDefinition* TKDBDataFile::GetFieldDefinitionByName(const std::string& name) {
  if (SameName(name, "RecordID")) return &FRecordIDField;
  if (SameName(name, "RecordHash")) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameName(FFieldDefinitions[i]->FieldName, name)) {
      FFieldDefinitions[i]->FieldPos = uint16_t(i + 1);
      return FFieldDefinitions[i].get();
    }
  return nullptr;
}

uint16_t TKDBDataFile::GetFieldNumber(const std::string& name) {
  if (SameName(name, "RecordID")) return kRecordIDFieldNum;
  if (SameName(name, "RecordHash")) return kRecordHashFieldNum;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameName(FFieldDefinitions[i]->FieldName, name)) return uint16_t(i + 1);
  return 0;
}

void TKDBDataFile::UpdateHeader(int32_t newLocaleID, int newUserMajorVersion,
                                int newUserMinorVersion, bool newEncrypted,
                                const TKDBDigest& newDigest, const std::string& newDescription,
                                int32_t newIndexPageSize, int32_t newBlobBlockSize,
                                int32_t newLastAutoIncID) {
  FHeader.LocaleID = newLocaleID;
  FHeader.UserMajorVersion = uint16_t(newUserMajorVersion);
  FHeader.UserMinorVersion = uint16_t(newUserMinorVersion);
  FHeader.Encrypted = newEncrypted;
  FHeader.Digest = newDigest;
  FHeader.Description = newDescription.substr(0, 100);
  FHeader.IndexPageSize = newIndexPageSize;
  FHeader.BlobBlockSize = newBlobBlockSize;
  FHeader.LastAutoIncID = newLastAutoIncID;
  FHeader.IsDirty = true;
}

void TKDBDataFile::SetRecordCount(int32_t v) {
  if (FHeader.RecordCount == v) return;
  FHeader.RecordCount = v;
  FHeader.IsDirty = true;
}

void TKDBDataFile::IncRecordCount() {
  ++FHeader.RecordCount;
  FHeader.IsDirty = true;
}

void TKDBDataFile::DecRecordCount() {
  --FHeader.RecordCount;
  FHeader.IsDirty = true;
}

void TKDBDataFile::SetLastRecordID(int32_t v) {
  FHeader.LastRecordID = v;
  FHeader.IsDirty = true;
}

int32_t TKDBDataFile::GetNextRecordID() {
  SetLastRecordID(NextIdentifier(FHeader.LastRecordID));
  return FHeader.LastRecordID;
}

void TKDBDataFile::SetLastAutoIncID(int32_t v) {
  FHeader.LastAutoIncID = v;
  FHeader.IsDirty = true;
}

int32_t TKDBDataFile::GetNextAutoIncID() {
  SetLastAutoIncID(NextIdentifier(FHeader.LastAutoIncID));
  return FHeader.LastAutoIncID;
}

void TKDBDataFile::SetLastBlobSignature(int32_t v) {
  FHeader.LastBlobSignature = v;
  FHeader.IsDirty = true;
}

int32_t TKDBDataFile::GetNextBlobSignature() {
  SetLastBlobSignature(NextIdentifier(FHeader.LastBlobSignature));
  return FHeader.LastBlobSignature;
}

int32_t TKDBDataFile::GetNextFreeRecordNumber() const {
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

std::string TKDBDataFile::FreeSlotFault(const TKDBRecord& slot, int32_t n) const {
  const std::string where = "the free record chain leads to physical record # " + std::to_string(n);
  if (slot.Status() != kdbRecordDeleted) return where + ", which is not free";
  const int32_t next = slot.NextFreeNumber();
  if (next < 0 || next > IOBlocksUsed() || next == n)
    return where + ", whose link (" + std::to_string(next) + ") leads nowhere a free slot can be";
  return {};
}

void TKDBDataFile::SetNextFreeRecordNumber(int32_t v) {
  FHeader.NextFreeRecord = v;
  FHeader.IsDirty = true;
}

bool TKDBDataFile::LockRecord(int32_t n) {
  return LockRegion(FOwner.RecordLockByte() - n, 1, true);
}

bool TKDBDataFile::UnlockRecord(int32_t n) {
  return LockRegion(FOwner.RecordLockByte() - n, 1, false);
}

bool TKDBDataFile::RecordLockHeld(int32_t n) {
  return RegionHeld(FOwner.RecordLockByte() - n, 1);
}

bool TKDBDataFile::LockTable() {
  return LockRegion(FOwner.RecordLockByte() - FOwner.RecordLockRange(), FOwner.RecordLockRange(),
                    true);
}

bool TKDBDataFile::UnlockTable() {
  return LockRegion(FOwner.RecordLockByte() - FOwner.RecordLockRange(), FOwner.RecordLockRange(),
                    false);
}

bool TKDBDataFile::LockSemaphore(int32_t n) {
  return LockRegion(FOwner.SemaphoreLockByte() - n, 1, true);
}

bool TKDBDataFile::UnlockSemaphore(int32_t n) {
  return LockRegion(FOwner.SemaphoreLockByte() - n, 1, false);
}

namespace {
constexpr int64_t kIndexRebuildLockBelowSemaphores = 65536;
}

bool TKDBDataFile::LockIndexRebuild() {
  return LockRegion(FOwner.SemaphoreLockByte() - kIndexRebuildLockBelowSemaphores, 1, true);
}

bool TKDBDataFile::UnlockIndexRebuild() {
  return LockRegion(FOwner.SemaphoreLockByte() - kIndexRebuildLockBelowSemaphores, 1, false);
}

std::unique_ptr<TKDBBuffer> TKDBDataFile::CreateBuffer() {
  return std::make_unique<TKDBRecord>(*this);
}

void TKDBDataFile::BuffersCorrupt() {
  Raise(kErrRecordsCorrupt);
}

void TKDBDataFile::CheckFileFull() {
  if (IOBlocksUsed() >= FOwner.MaximumNumRecords() || FileSize() > FOwner.MaximumFileSize())
    Raise(kErrTableFull);
}

void TKDBDataFile::IncIOBlocksUsed() {
  ++FHeader.NextEndingRecord;
  FHeader.IsDirty = true;
}

int TKDBDataFile::GetReadAheadBuffers() {
  return std::max(BufferCapacity() / 4, 1);
}

// ---- check and repair -------------------------------------------------------------------

namespace {

bool ValidNameStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool HasLength(int dataType) {
  return dataType == kdbString || dataType == kdbBytes || dataType == kdbVarBytes;
}

int MaxLengthOf(const TKDBFieldDefinition& d) {
  return d.DataType == kdbString && d.SubType == kdbSubWideChar ? kMaxWideFieldLength
                                                                 : kMaxFieldLength;
}

}  // namespace

// Sizes a table can be made with (and the older formats used), with room
// to spare; 0 or a negative size never.
bool TKDBDataFile::SoundFileSizes() const {
  return FHeader.IndexPageSize >= 512 && FHeader.IndexPageSize <= 65536 &&
         FHeader.BlobBlockSize >= 64 && FHeader.BlobBlockSize <= 65536;
}

void TKDBDataFile::CheckHeader() {
  if (FHeader.LocaleID != 0 && !FOwner.IsLocaleInstalled(FHeader.LocaleID))
    Raise(kErrLocaleNotInstalled);
  int running = kRecordHeaderSize;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    TKDBFieldDefinition& d = *FFieldDefinitions[i];
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    bool ok = !d.FieldName.empty() && ValidNameStart(uint8_t(d.FieldName[0])) &&
              d.FieldName.size() <= 60 && d.DataType != 0;
    for (size_t j = 0; ok && j < FFieldDefinitions.size(); ++j)
      if (j != i && (FFieldDefinitions[j]->FieldNum == d.FieldNum ||
                     SameName(Trim(FFieldDefinitions[j]->FieldName), Trim(d.FieldName))))
        ok = false;
    if (ok && HasLength(d.DataType) && d.Length > MaxLengthOf(d)) ok = false;
    if (ok && !HasLength(d.DataType) && d.Length != 0) ok = false;
    if (ok && !(IsValidFieldValue(d.Default, d.DataType) &&
                IsValidFieldValue(d.Minimum, d.DataType) &&
                IsValidFieldValue(d.Maximum, d.DataType)))
      ok = false;
    if (ok && d.Decimals != 0 && d.DataType != kdbBCD) ok = false;
    if (ok && d.Offset != running) ok = false;
    if (ok && d.FieldNum != i + 1) ok = false;
    if (!ok) Raise(kErrHeaderCorrupt);
    running += d.DataSize + 1;
  }
  int length = (running + 7) / 8 * 8;
  if (FHeader.RecordLength != length) Raise(kErrHeaderCorrupt);
  int64_t s = GetSize(), h = HeaderSize();
  int64_t slots = s > h ? (s - h) / length : 0;
  if (s > h && (s - h) % length != 0) Raise(kErrHeaderCorrupt);
  if (FHeader.NextEndingRecord != slots + 1) Raise(kErrHeaderCorrupt);
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > slots) Raise(kErrHeaderCorrupt);
}

namespace {

bool KnownDataType(int type) {
  switch (type) {
    case kdbString: case kdbDate: case kdbBlob: case kdbBoolean: case kdbSmallInt:
    case kdbInteger: case kdbFloat: case kdbBCD: case kdbBytes: case kdbTime:
    case kdbTimeStamp: case kdbWord: case kdbVarBytes: case kdbLargeInt:
      return true;
    default:
      return false;
  }
}

// The subtypes a stored field of a type may carry (bytes may be a kept
// record hash).
bool ValidSubType(int type, int sub) {
  switch (type) {
    case kdbString: return sub == kdbSubNone || sub == kdbSubFixedChar || sub == kdbSubWideChar || sub == kdbSubGUID;
    case kdbBlob: return sub == kdbSubNone || sub == kdbSubMemo || sub == kdbSubGraphic;
    case kdbInteger: return sub == kdbSubNone || sub == kdbSubAutoInc;
    case kdbFloat: return sub == kdbSubNone || sub == kdbSubMoney;
    case kdbBytes: return sub == kdbSubNone || sub == kdbSubHash;
    default: return sub == kdbSubNone;
  }
}

// Types whose subtype, once invalid, can only have been 0.
bool OnlyPlainSubType(int type) {
  return type != kdbString && type != kdbBlob && type != kdbInteger && type != kdbFloat;
}

int RoundedRecordLength(int running) { return (running + 7) / 8 * 8; }

int MaxLengthFor(int type, int sub) {
  return type == kdbString && sub == kdbSubWideChar ? kMaxWideFieldLength : kMaxFieldLength;
}

bool LengthAllowed(int type, int sub, int length) {
  return !HasLength(type) || (length >= 1 && length <= MaxLengthFor(type, sub));
}

}  // namespace

bool TKDBDataFile::SlotsAgree(int fieldCount, int recordLength) {
  if (recordLength <= kRecordHeaderSize || recordLength % 8 != 0) return false;
  const int64_t h = kDataHeaderSize + int64_t(fieldCount) * kFieldDefinitionSize;
  const int64_t s = GetSize();
  if (s < h || (s - h) % recordLength != 0) return false;
  return int64_t(FHeader.NextEndingRecord) - 1 == (s - h) / recordLength;
}

bool TKDBDataFile::StoredLayoutAgrees(const std::vector<const TKDBFieldDefinition*>& defs,
                                      int fieldCount) {
  if (fieldCount < 1 || fieldCount > int(defs.size())) return false;
  int running = kRecordHeaderSize;
  for (int i = 0; i < fieldCount; ++i) {
    const TKDBFieldDefinition& d = *defs[size_t(i)];
    if (d.FieldNum != i + 1 || d.FieldName.empty() || !ValidNameStart(uint8_t(d.FieldName[0])) ||
        !KnownDataType(d.DataType) || !ValidSubType(d.DataType, d.SubType) ||
        !LengthAllowed(d.DataType, d.SubType, d.Length) ||
        FieldDataSizeFor(d.DataType, d.SubType, d.Length) != d.DataSize || d.Offset != running)
      return false;
    running += d.DataSize + 1;
  }
  int blobs = 0;
  for (int i = 0; i < fieldCount; ++i) blobs += defs[size_t(i)]->DataType == kdbBlob;
  return blobs == FHeader.BlobFieldCount && RoundedRecordLength(running) == FHeader.RecordLength &&
         SlotsAgree(fieldCount, FHeader.RecordLength);
}

// A field definition says how many bytes of every record are its value;
// mended from itself alone, one damaged byte of it would move every field
// after it and turn every record into garbage.  So each field's size must
// agree with what the records' own layout says: the stored size, the next
// field's offset (the record length for the last field), the record length
// the header gives and the slots the file holds.  Where a declared
// attribute and that evidence differ, the attribute is mended to the
// evidence when exactly one reading fits; otherwise nothing is changed and
// the caller stops.
bool TKDBDataFile::MendLayout(const std::function<void(const std::string&, const std::string&)>& report,
                              std::vector<std::string>& reasons) {
  const std::string inHeader = " in table header";
  const std::string fixed = ", error fixed";
  const int n = int(FFieldDefinitions.size());
  const int recordLength = FHeader.RecordLength;
  struct TMend {
    int size = 0, length = 0, subType = 0;
    bool sizeFixed = false, lengthFixed = false, subTypeFixed = false;
  };
  std::vector<TMend> mends(static_cast<size_t>(n));
  bool settled = true;
  int running = kRecordHeaderSize;
  for (int i = 0; i < n && settled; ++i) {
    const TKDBFieldDefinition& d = *FFieldDefinitions[size_t(i)];
    const std::string name = d.FieldName.substr(0, 60);
    TMend& m = mends[size_t(i)];
    m.size = d.DataSize;
    m.length = d.Length;
    m.subType = d.SubType;
    if (!KnownDataType(d.DataType)) {
      reasons.push_back("Invalid field data type (Unknown) for field " + name + inHeader + " (" +
                        std::to_string(d.DataType) + ")");
      settled = false;
      break;
    }
    if (!ValidSubType(d.DataType, d.SubType)) {
      if (!OnlyPlainSubType(d.DataType)) {
        reasons.push_back("Invalid field subtype for field " + name + inHeader + " (" +
                          std::to_string(d.SubType) + ")");
        settled = false;
        break;
      }
      m.subType = kdbSubNone;
      m.subTypeFixed = true;
    }
    const int stored = d.DataSize;
    const int computed = FieldDataSizeFor(d.DataType, m.subType, d.Length);
    const bool lengthOk = LengthAllowed(d.DataType, m.subType, d.Length);
    // What the next field's offset (for the last field, the record length)
    // leaves for this one.
    auto fits = [&](int size) {
      if (size <= 0) return false;
      if (i + 1 < n) return int(FFieldDefinitions[size_t(i + 1)]->Offset) == running + size + 1;
      return RoundedRecordLength(running + size + 1) == recordLength;
    };
    const std::string disagree = "Field " + name + inHeader + " does not agree with the record layout (its type, subtype and length give " +
                                 std::to_string(computed) + " bytes, the header stores " + std::to_string(stored) + ")";
    if (computed == stored && lengthOk) {
      m.size = computed;
    } else if (computed == stored) {
      // A length the type does not allow, yet the records were laid out by
      // it: no length can be chosen that keeps them.
      reasons.push_back("Invalid field length for field " + name + inHeader + " (" + std::to_string(d.Length) +
                        "): the records hold values of that length");
      settled = false;
    } else {
      const bool storedFits = fits(stored);
      const bool computedFits = lengthOk && fits(computed);
      if (storedFits && computedFits) {
        reasons.push_back(disagree);
        settled = false;
      } else if (storedFits) {
        // The records hold the stored size: a declared attribute changed.
        // Only a length (or a string's wide subtype) sets a size; the
        // readings that give the stored size are the candidates.
        int byLength = 0;
        if (HasLength(d.DataType)) {
          if (d.DataType != kdbString) byLength = stored;
          else if (m.subType != kdbSubWideChar) byLength = stored - 1;
          else if ((stored - 1) % 2 == 0) byLength = (stored - 1) / 2;
          if (!LengthAllowed(d.DataType, m.subType, byLength) ||
              FieldDataSizeFor(d.DataType, m.subType, byLength) != stored)
            byLength = 0;
        }
        // A string whose subtype decides between one and two bytes a
        // character: back to wide is one reading; away from wide two
        // (varying or fixed), which evidence cannot choose between.
        bool wideFits = false, narrowFits = false;
        if (d.DataType == kdbString && lengthOk) {
          if (m.subType != kdbSubWideChar)
            wideFits = LengthAllowed(kdbString, kdbSubWideChar, d.Length) &&
                       FieldDataSizeFor(kdbString, kdbSubWideChar, d.Length) == stored;
          else
            narrowFits = FieldDataSizeFor(kdbString, kdbSubNone, d.Length) == stored;
        }
        const int readings = (byLength != 0) + wideFits + (narrowFits ? 2 : 0);
        if (readings != 1) {
          reasons.push_back(disagree);
          settled = false;
        } else if (byLength != 0) {
          m.length = byLength;
          m.lengthFixed = true;
          m.size = stored;
        } else {
          m.subType = kdbSubWideChar;
          m.subTypeFixed = true;
          m.size = stored;
        }
      } else if (computedFits) {
        // The stored size is what changed: the declared attributes and the
        // layout around the field agree.
        m.size = computed;
        m.sizeFixed = true;
      } else {
        reasons.push_back(disagree);
        settled = false;
      }
    }
    running += m.size + 1;
  }
  int mendedLength = RoundedRecordLength(running);
  if (settled && mendedLength != recordLength && !SlotsAgree(n, mendedLength)) {
    reasons.push_back("Invalid physical record length" + inHeader + " (" + std::to_string(recordLength) +
                      "): the fields give " + std::to_string(mendedLength) +
                      " and the file's record slots agree with neither");
    settled = false;
  }
  if (settled && mendedLength > kMaxRecordLength) settled = false;
  // The header's count of BLOB fields against the types: a type changed
  // between BLOB and another of eight bytes moves nothing, and only this
  // count tells.  Which of the two changed cannot be told: nothing is mended.
  if (settled) {
    int blobs = 0;
    for (const auto& d : FFieldDefinitions) blobs += d->DataType == kdbBlob;
    if (blobs != FHeader.BlobFieldCount) {
      reasons.push_back("Invalid BLOB field count" + inHeader + " (" + std::to_string(FHeader.BlobFieldCount) +
                        "): the field types give " + std::to_string(blobs));
      settled = false;
    }
  }
  if (settled) {
    for (int i = 0; i < n; ++i) {
      TKDBFieldDefinition& d = *FFieldDefinitions[size_t(i)];
      const TMend& m = mends[size_t(i)];
      const std::string name = d.FieldName.substr(0, 60);
      if (m.subTypeFixed) {
        report("Invalid field subtype for field " + name + inHeader + " (" + std::to_string(d.SubType) + ")", fixed);
        d.SubType = uint8_t(m.subType);
      }
      if (m.lengthFixed) {
        report("Invalid field length for field " + name + inHeader + " (" + std::to_string(d.Length) + ")", fixed);
        d.Length = uint16_t(m.length);
      }
      if (m.sizeFixed) report("Invalid field size for field " + name + inHeader + " (" + std::to_string(d.DataSize) + ")", fixed);
      d.DataSize = uint16_t(m.size);
    }
    return true;
  }

  // The field count itself may be what changed: a count that the stored
  // definitions, the record length and the file's slots all agree with,
  // and only one, is taken.
  std::vector<std::unique_ptr<TKDBFieldDefinition>> raw;
  std::vector<const TKDBFieldDefinition*> defs;
  for (const auto& d : FFieldDefinitions) defs.push_back(d.get());
  const int64_t size = GetSize();
  const int fitting = int(std::min<int64_t>(kMaxFields, size > kDataHeaderSize ? (size - kDataHeaderSize) / kFieldDefinitionSize : 0));
  // Definitions past the count are read as they lie, unless the area is
  // enciphered as one buffer of the count's size.
  if (!FHeader.Encrypted && fitting > n) {
    std::vector<uint8_t> area(size_t(fitting - n) * kFieldDefinitionSize);
    ReadAt(kDataHeaderSize + int64_t(n) * kFieldDefinitionSize, area.data(), int(area.size()));
    for (int i = 0; i < fitting - n; ++i) {
      raw.push_back(std::make_unique<TKDBFieldDefinition>());
      raw.back()->Decode(area.data() + size_t(i) * kFieldDefinitionSize);
      defs.push_back(raw.back().get());
    }
  }
  std::vector<int> counts;
  for (int k = 1; k <= int(defs.size()); ++k) {
    if (k == n) continue;
    if (StoredLayoutAgrees(defs, k)) counts.push_back(k);
  }
  if (counts.size() != 1) {
    reasons.push_back("The field count (" + std::to_string(n) + "), the field definitions, the record length and the file's record slots do not agree on a record layout");
    return false;
  }
  const int k = counts.front();
  report("Invalid field count" + inHeader + " (" + std::to_string(n) + ")", fixed);
  std::vector<std::unique_ptr<TKDBFieldDefinition>> kept;
  for (int i = 0; i < k; ++i) kept.push_back(std::make_unique<TKDBFieldDefinition>(*defs[size_t(i)]));
  FFieldDefinitions = std::move(kept);
  FHeader.FieldCount = uint16_t(k);
  return true;
}

bool TKDBDataFile::RepairHeader(const TKDBLogEvent& log, bool verifyOnly) {
  bool clean = true;
  auto report = [&](const std::string& text, const std::string& fixedSuffix) {
    clean = false;
    if (log) log(verifyOnly ? text : text + fixedSuffix);
  };
  const std::string inHeader = " in table header";
  const std::string fixed = ", error fixed";
  auto shown = [](const std::string& name) { return name.substr(0, 60); };

  // The page and block sizes of the other two files: a wrong one cannot be
  // told from the files themselves, so it is reported and never guessed at.
  // Nothing of the other files can be read without them: the check ends.
  if (!SoundFileSizes()) {
    if (log) log("Invalid index page size or BLOB block size" + inHeader);
    Raise(kErrHeaderCorrupt);
  }

  // The record layout first: nothing else of the header is touched when it
  // cannot be settled.  A verification takes the mended layout in memory
  // (nothing marked dirty) so that it checks the records as they lie.
  std::vector<std::string> reasons;
  FCutSlot.clear();
  FCutSlotNumber = 0;
  FLayoutTrusted = MendLayout(report, reasons);
  if (!FLayoutTrusted) {
    clean = false;
    if (log) {
      for (const std::string& r : reasons) log(verifyOnly ? r : r + ", error cannot be fixed");
      log(verifyOnly ? "Table header cannot be trusted: its record layout does not agree with the records, records not checked"
                     : "Table header cannot be trusted: its record layout does not agree with the records and cannot be rebuilt from evidence that agrees");
    }
    if (!verifyOnly) Raise(kErrHeaderCorrupt);
    return false;
  }

  int running = kRecordHeaderSize;
  int blobCount = 0;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    TKDBFieldDefinition& d = *FFieldDefinitions[i];
    const int position = int(i + 1);
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    if (d.FieldName.empty()) {
      report("Invalid field name (blank) for field # " + std::to_string(d.FieldNum) + inHeader,
             fixed);
      if (!verifyOnly) d.FieldName = "Repaired_Fld" + std::to_string(d.FieldNum);
    } else if (!ValidNameStart(uint8_t(d.FieldName[0]))) {
      report("Invalid field name (first character) for field " + shown(d.FieldName) + inHeader,
             fixed);
      if (!verifyOnly) d.FieldName = ("_" + d.FieldName).substr(0, 60);
    }
    if (d.FieldName.size() > 60) {
      report("Invalid field name (too long) for field " + shown(d.FieldName) + inHeader, fixed);
      if (!verifyOnly) d.FieldName.resize(60);
    }
    // A later field that repeats an earlier name is the one renamed.
    for (size_t j = 0; j < i; ++j)
      if (SameName(Trim(FFieldDefinitions[j]->FieldName), Trim(d.FieldName))) {
        report("Invalid field name (duplicate) for field " + shown(d.FieldName) + inHeader,
               fixed);
        if (!verifyOnly) {
          d.FieldName = (std::to_string(d.FieldNum) + d.FieldName).substr(0, 60);
          // The number in front would fail the next check: mend that now too.
          report("Invalid field name (first character) for field " + shown(d.FieldName) +
                     inHeader,
                 fixed);
          d.FieldName = ("_" + d.FieldName).substr(0, 60);
        }
        break;
      }
    const std::string name = shown(d.FieldName);
    // A length that sets the field's size was settled with the layout; a
    // length on a type of fixed size sets nothing and goes.
    if (!HasLength(d.DataType) && d.Length != 0) {
      report("Invalid field length for field " + name + inHeader, fixed);
      if (!verifyOnly) d.Length = 0;
    }
    struct {
      std::string* text;
      const char* what;
    } bounds[] = {{&d.Default, "default"}, {&d.Minimum, "minimum"}, {&d.Maximum, "maximum"}};
    for (auto& b : bounds)
      if (!IsValidFieldValue(*b.text, d.DataType)) {
        report(std::string("Invalid ") + b.what + " value for field " + name + inHeader, fixed);
        if (!verifyOnly) b.text->clear();
      }
    if (d.Decimals != 0 && d.DataType != kdbBCD) {
      report("Invalid field decimals for field " + name + inHeader, fixed);
      if (!verifyOnly) {
        d.Decimals = 0;
        SetFieldDataDecimals(d);
      }
    }
    // Offsets follow from the settled sizes; a verification too reads the
    // records by them (in memory only).
    if (d.Offset != running) {
      report("Invalid field offset for field " + name + inHeader, fixed);
      d.Offset = uint16_t(running);
    }
    if (d.FieldNum != position) {
      report("Invalid field number for field " + name + inHeader, fixed);
      if (!verifyOnly) d.FieldNum = uint16_t(position);
    }
    running += d.DataSize + 1;
    if (d.DataType == kdbBlob) ++blobCount;
  }

  const int length = RoundedRecordLength(running);
  if (FHeader.RecordLength != length) {
    report("Invalid physical record length in table header", fixed);
    FHeader.RecordLength = uint16_t(length);
  }
  int64_t s = GetSize();
  const int64_t h = HeaderSize();
  if (s > h && (s - h) % length != 0) {
    report("Physical records not aligned on even record size boundaries", fixed);
    if (!verifyOnly) {
      // The partly written last slot goes; its bytes are handed to the
      // repair, which keeps them with the records it takes out.
      const int64_t rest = (s - h) % length;
      FCutSlot.assign(size_t(rest), 0);
      ReadAt(s - rest, FCutSlot.data(), int(rest));
      FCutSlotNumber = int32_t((s - h) / length + 1);
      VoidScans();
      Seek(-((s - h) % length), kdbFromEnd);
      Write(nullptr, 0);
      if (FOwner.ForceBufferFlush()) Flush();
      s = GetSize();
    }
  }
  const int64_t slots = s > h ? (s - h) / length : 0;
  if (FHeader.NextEndingRecord != slots + 1) {
    report("Physical record count not correct", fixed);
    if (!verifyOnly) FHeader.NextEndingRecord = int32_t(slots + 1);
  }
  if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > slots) {
    report("Invalid next free record pointer", fixed);
    if (!verifyOnly) FHeader.NextFreeRecord = 0;
  }
  if (FHeader.BlobFieldCount != blobCount) {
    report("Invalid BLOB field count in table header", fixed);
    if (!verifyOnly) FHeader.BlobFieldCount = uint16_t(blobCount);
  }
  if (!verifyOnly) {
    FHeader.VersionNum = kDataVersion;
    FHeader.NextFreeRecord = 0;
    FHeader.IsDirty = true;
    FFieldsAreDirty = true;
  }
  return clean;
}

}  // namespace kdb
