// Upgrade of tables written in the older file formats (version bytes 0 to 5)
// to the current one. Every new file is written under a work name beside
// the old one; only when all of them are complete do the old files move to
// the upgrade extensions and the work files take the table's names, so a
// failure before that leaves the old table exactly as it was. A repair then
// builds what the conversion leaves out: indexes, counts, BLOB signatures.
//
// Older field definition (265 bytes for version bytes 0-2, 768 for 3-5):
//   field                 0-2 offset  3-5 offset  width
//   FieldNum              0           0           2
//   FieldName             2           2           31 (length byte + 30)
//   Description           33          33          51
//   DataType              84          84          1
//   SubType               85          85          1
//   Length                86          86          1
//   Decimals              87          87          1
//   scale of BCD values   87          89          1
//   offset in the slot    88          90          2
//   Required              90          92          1
//   CharCase              -           93          1 (version bytes 4 and 5)
//   Minimum               92          94          51
//   Maximum               143         145         51
//   Default               194         196         51
//
// Older record slot: bytes 0-8 as today (status, next free, record ID), then
// each field at its older offset: a null flag and its value. BLOB fields hold
// a byte offset into the BLOB file (4 bytes, versions 0-3), a byte offset and
// a signature (version 4), or a block number and a signature (version 5).
// BCD fields of versions 0-4 hold a 64-bit integer whose last digit is the
// number of decimals of the digits before it.
//
// Older index file: a header of 2560 bytes (versions 0-2) or 4096 (3-5):
//   0     4    update stamp
//   13    1    number of secondary indexes
//   14    ...  definitions, primary first, 76 bytes each (0-2) or 120 (3-5)
//   3891  1    full-text key field count (version 5)
//   3908  32   full-text key field numbers, 16 words (version 5)
//   3950  4    first page of the full-text parameter chain, 0 for none (5)
//   3978  1    non-zero: no declared primary index (versions 3-5)
// Index definition:   0-2 offset,width   3-5 offset,width
//   IndexName          0, 31              0, 31
//   KeySize            31, 1              31, 2
//   KeyDescending      32, 1              33, 1
//   KeyCaseInsensitive 33, 1              34, 1
//   KeyUnique          34, 1              35, 1
//   KeyCompressionType -                  36, 1
//   KeyFieldCount      35, 1              37, 1
//   key field numbers  36, 32             54, 32
// Pages of the parameter chain are 4096 bytes, page N at N x 4096.
//
// Older BLOB file: a 512-byte header (update stamp at 0, next free block at
// 9, next ending block at 13), then blocks of the older block size with the
// current 18-byte block header. In versions 0-4 the block references (header
// and block links) are byte offsets into the file.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_progress.h"
#include "engine/cursor/kdb_older_tables.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_swap_record.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/lib/kdb_work_files.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

namespace {

constexpr const char* kCurrentVersionText = "4.00";
constexpr int kOlderBlobHeaderSize = 512;
constexpr int kOlderTextParamPageSize = 4096;

// A length-prefixed text in a field of `width` bytes; the length byte never
// reaches past the field.
std::string OlderString(const uint8_t* p, int width) {
  const int length = std::min<int>(p[0], width - 1);
  return std::string(reinterpret_cast<const char*>(p + 1), size_t(length));
}

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// One older field: where its value lies and how wide it is there.
struct TOlderField {
  TKDBFieldDefinition Definition;  // the new definition, Offset in the new slot
  uint16_t OlderOffset = 0;
  int OlderWidth = 0;  // value bytes after the null flag
  uint8_t Scale = 0;   // decimals of stored BCD values
};

// A work file of the upgrade: created beside the table, removed unless it
// took the table's place.
struct TWorkFile {
  std::string Name;
  bool Created = false;
  bool Placed = false;
};

}  // namespace

bool DecodeOlderDataHeader(const uint8_t* p, TKDBDataHeader& h) {
  h = TKDBDataHeader{};
  h.UpdateStamp = GetLEInt32(p + 0);
  h.BlobBlockSize = GetLEInt32(p + 4);
  h.VersionNum = p[8];
  h.NextFreeRecord = GetLEInt32(p + 9);
  h.NextEndingRecord = GetLEInt32(p + 13);
  h.LastRecordID = GetLEInt32(p + 17);
  h.LastAutoIncID = h.LastRecordID;
  h.RecordLength = GetLE16(p + 21);
  h.FieldCount = GetLE16(p + 23);
  h.BlobFieldCount = GetLE16(p + 25);
  double lastUpdated;
  std::memcpy(&lastUpdated, p + 27, sizeof lastUpdated);
  h.LastUpdated = lastUpdated;
  h.Description = OlderString(p + 35, 51);
  h.Encrypted = p[86] != 0;
  h.LocaleID = MakeLocaleID(GetLE16(p + 103), GetLE16(p + 105));
  h.UserMajorVersion = GetLE16(p + 107);
  h.UserMinorVersion = GetLE16(p + 109);
  h.LastBlobSignature = GetLEInt32(p + 112);
  h.IndexPageSize = 4096;
  return h.Encrypted;
}

std::string TKDBCursor::UpgradeConstraintText(const std::string& text, uint8_t dataType) {
  if (text.empty()) return text;
  switch (dataType) {
    case kdbDate:
      if (SameText(text, "DATE")) return "CURRENT_DATE";
      if (IsValidDateText(text)) return DateToSQLText(TextToDate(text));
      return text;
    case kdbFloat:
      return FloatToSQLText(TextToFloat(text));
    case kdbBCD:
      return CurrencyToSQLText(TextToCurrency(text));
    case kdbTime:
      if (SameText(text, "TIME")) return "CURRENT_TIME";
      if (IsValidTimeText(text)) return TimeToSQLText(TextToTime(text), true);
      return text;
    case kdbTimeStamp:
      if (SameText(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (SameText(text, "DATE")) return "CURRENT_DATE";
      if (SameText(text, "TIME")) return "CURRENT_TIME";
      if (IsValidDateTimeText(text)) return DateTimeToSQLText(TextToDateTime(text), true);
      if (IsValidDateText(text)) return DateToSQLText(TextToDate(text));
      if (IsValidTimeText(text)) return TimeToSQLText(TextToTime(text), true);
      return text;
    default:
      return text;
  }
}

void TKDBCursor::UpgradeTable(bool sendProgress, bool sendLog) {
  // Progress and log go to the handlers the caller set, as in a repair.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (FDatabaseManager == nullptr) CheckError(kErrFileNotFound);
  TKDBEngineManager& em = FDatabaseManager->EngineManager();
  TKDBFileRegistry& registry = em.FileRegistry();
  const bool inMemory = FDatabaseManager->InMemory();
  const std::string base = FDatabaseManager->Directory() + FTableName;
  const std::string table = FTableName;
  const std::string upgraded = std::string("latest table version ") + kCurrentVersionText;

  auto openFile = [&](TKDBEngineFile& file, const std::string& name) {
    file.SetFileName(name);
    file.SetInMemory(inMemory);
    file.SetExclusive(true);
    file.SetReadOnly(false);
    file.OpenFile();
  };
  // Work files are named after the file they become, with their owner in
  // the name: a process killed before the swap leaves files that the next
  // start in the folder removes (kdb_work_files.h).
  auto createFile = [&](TKDBEngineFile& file, TWorkFile& work, const std::string& extension) {
    work.Name = inMemory ? registry.GetTempFileName(FDatabaseManager->Directory(), extension, inMemory, false)
                         : WorkFileName(base + extension);
    file.SetFileName(work.Name);
    file.SetInMemory(inMemory);
    file.CreateFile();
    work.Created = true;
  };
  auto requireSize = [&](TKDBEngineFile& file, int64_t size) {
    if (file.GetSize() < size) RaiseTableError(kErrReadError, ProperTableName());
  };

  // ---- the older data header ----
  TKDBEngineFile oldData(registry);
  openFile(oldData, base + em.DataExtension);
  uint8_t headerBytes[kOlderDataHeaderSize];
  if (oldData.GetSize() < kOlderDataHeaderSize) RaiseTableError(kErrInvalidTableFile, ProperTableName());
  oldData.ReadAt(0, headerBytes, kOlderDataHeaderSize);
  const uint8_t version = headerBytes[8];
  if (version == kDataVersion) {
    oldData.CloseFile();
    DoLog(table + " is already at the highest " + "table version of " + kCurrentVersionText +
          ", upgrade aborted");
    return;
  }
  if (version > kDataVersion) {
    oldData.CloseFile();
    DoLog(table + " is already at a higher " + "table version then the current engine version" +
          ", upgrade aborted");
    return;
  }
  TKDBDataHeader older;
  if (DecodeOlderDataHeader(headerBytes, older)) {
    // The older formats scrambled their encrypted parts with constants this
    // engine does not have: such a table cannot be read, so it is left as is.
    oldData.CloseFile();
    DoLog(table + " is encrypted, and encrypted tables of versions before " +
          kCurrentVersionText + " cannot be upgraded, upgrade aborted");
    RaiseTableError(kErrTableVersion, ProperTableName());
  }
  const int32_t slotCount = older.NextEndingRecord - 1;
  const int olderDefinitionSize = version <= 2 ? 265 : 768;
  if (older.NextEndingRecord < 1 || older.FieldCount == 0 || older.FieldCount > kMaxFields ||
      older.BlobFieldCount > older.FieldCount || older.RecordLength < 9 ||
      (older.BlobFieldCount > 0 && older.BlobBlockSize <= kBlockHeaderSize)) {
    oldData.CloseFile();
    RaiseTableError(kErrHeaderCorrupt, ProperTableName());
  }

  DoLog("Upgrade of table " + table + " to version " + kCurrentVersionText + " started at " +
        NowText());

  std::vector<TWorkFile> work(3);
  TKDBEngineFile newData(registry), oldIndex(registry), newIndex(registry), oldBlob(registry),
      newBlob(registry);
  // Whatever did not take the table's place goes; the older files are
  // untouched until every work file is complete.
  TKDBScopeExit cleanUp([&] {
    for (TKDBEngineFile* f : {&oldData, &newData, &oldIndex, &newIndex, &oldBlob, &newBlob}) {
      try {
        if (f->IsOpen()) f->CloseFile();
      } catch (...) {
      }
    }
    for (const TWorkFile& w : work)
      if (w.Created && !w.Placed) registry.DeleteFile(w.Name, inMemory);
  });

  // ---- the new data header and field definitions ----
  TKDBDataHeader header = older;
  header.VersionNum = kDataVersion;
  header.FileSignature = em.SignatureDigest();
  header.RecordCount = 0;
  header.IndexPageSize = 4096;
  header.Digest = TKDBDigest{};
  header.Encrypted = false;
  // Blocks are copied whole with their lengths; a block size that is not a
  // multiple of 8 stays as it is, since a larger block would no longer hold
  // the chains' data the way their lengths say.
  if (version <= 3) header.LastBlobSignature = int32_t(older.BlobFieldCount) * slotCount;

  const int64_t definitionsStart = kOlderDataHeaderSize;
  const int64_t definitionsSize = int64_t(older.FieldCount) * olderDefinitionSize;
  const int64_t slotsStart = definitionsStart + definitionsSize;
  requireSize(oldData, slotsStart + int64_t(slotCount) * older.RecordLength);
  std::vector<uint8_t> olderDefinitions(static_cast<size_t>(definitionsSize));
  oldData.ReadAt(definitionsStart, olderDefinitions.data(), int(definitionsSize));

  std::vector<TOlderField> fields(older.FieldCount);
  {
    em.LockLocaleSettings();
    TKDBLocaleSettings saved, tableSettings;
    em.GetLocaleSettings(saved);
    TKDBScopeExit restore([&] {
      em.SetLocaleSettings(saved);
      em.UnlockLocaleSettings();
    });
    em.GetDefaultLocaleSettings(header.LocaleID, tableSettings);
    em.SetLocaleSettings(tableSettings);
    TKDBCursorProgress progress(*this, "Upgrading field definitions for " + table);
    uint16_t offset = kRecordHeaderSize;
    int blobFields = 0;
    for (int i = 0; i < older.FieldCount; ++i) {
      const uint8_t* p = olderDefinitions.data() + size_t(i) * size_t(olderDefinitionSize);
      const bool wide = version >= 3;
      TOlderField& f = fields[size_t(i)];
      TKDBFieldDefinition& d = f.Definition;
      d.FieldNum = GetLE16(p + 0);
      d.FieldName = OlderString(p + 2, 31);
      d.Description = OlderString(p + 33, 51);
      d.DataType = p[84];
      d.SubType = p[85];
      d.Length = p[86];
      d.Decimals = p[87];
      f.Scale = wide ? p[89] : p[87];
      f.OlderOffset = GetLE16(p + (wide ? 90 : 88));
      d.Required = p[wide ? 92 : 90] != 0;
      d.CharCase = version >= 4 ? p[93] : 0;
      d.Minimum = OlderString(p + (wide ? 94 : 92), 51);
      d.Maximum = OlderString(p + (wide ? 145 : 143), 51);
      d.Default = OlderString(p + (wide ? 196 : 194), 51);
      d.Compression = 0;
      if (d.DataType == kdbBlob) {
        ++blobFields;
        if (d.SubType != 0 && d.SubType != kdbSubMemo && d.SubType != kdbSubGraphic) d.SubType = 0;
      }
      if (version <= 4) {
        d.Minimum = UpgradeConstraintText(d.Minimum, d.DataType);
        d.Maximum = UpgradeConstraintText(d.Maximum, d.DataType);
        d.Default = UpgradeConstraintText(d.Default, d.DataType);
      }
      if (SameText(d.FieldName, "RecordID") || SameText(d.FieldName, "RecordHash")) {
        const std::string renamed = ("_" + d.FieldName).substr(0, 60);
        DoLog("Field name '" + d.FieldName + "'" + " is a reserved field name and has been changed to " +
              "'" + renamed + "'");
        d.FieldName = renamed;
      }
      SetFieldDataSize(d);
      SetFieldDataDecimals(d);
      d.Offset = offset;
      offset = uint16_t(offset + d.DataSize + 1);
      if (d.DataType == kdbBlob)
        f.OlderWidth = version <= 3 ? 4 : 8;
      else if (d.DataType == kdbBCD && version <= 4)
        f.OlderWidth = 8;
      else
        f.OlderWidth = d.DataSize;
      if (f.OlderOffset < 9 || f.OlderOffset + 1 + f.OlderWidth > older.RecordLength ||
          offset > kMaxRecordLength)
        RaiseTableError(kErrHeaderCorrupt, ProperTableName());
      progress.At(i + 1, older.FieldCount);
    }
    progress.Finish();
    if (blobFields != older.BlobFieldCount) RaiseTableError(kErrHeaderCorrupt, ProperTableName());
    header.RecordLength = uint16_t(RoundUpToMultiple(offset, 8));
  }

  createFile(newData, work[0], em.DataExtension);
  {
    std::vector<uint8_t> bytes(kDataHeaderSize, 0);
    header.Encode(bytes.data());
    newData.WriteAt(0, bytes.data(), kDataHeaderSize);
    std::vector<uint8_t> area(size_t(header.FieldCount) * kFieldDefinitionSize, 0);
    for (size_t i = 0; i < fields.size(); ++i)
      fields[i].Definition.Encode(area.data() + i * kFieldDefinitionSize);
    newData.WriteAt(kDataHeaderSize, area.data(), int(area.size()));
  }
  DoLog("Field definitions of " + table + " upgraded to " + upgraded);

  // ---- the record slots ----
  const int32_t olderBlockSize = older.BlobBlockSize;
  auto blockOf = [&](int32_t byteOffset) -> int32_t {
    if (byteOffset == 0) return 0;
    return (byteOffset - kOlderBlobHeaderSize) / olderBlockSize + 1;
  };
  {
    TKDBCursorProgress progress(*this, "Upgrading records for " + table);
    std::vector<uint8_t> olderSlot(older.RecordLength), slot(header.RecordLength), hashCopy;
    const int64_t newSlotsStart = kDataHeaderSize + int64_t(header.FieldCount) * kFieldDefinitionSize;
    for (int32_t n = 1; n <= slotCount; ++n) {
      oldData.ReadAt(slotsStart + int64_t(n - 1) * older.RecordLength, olderSlot.data(),
                     older.RecordLength);
      std::fill(slot.begin(), slot.end(), uint8_t(0));
      std::copy(olderSlot.begin(), olderSlot.begin() + 9, slot.begin());
      int k = 0;
      for (const TOlderField& f : fields) {
        const TKDBFieldDefinition& d = f.Definition;
        const uint8_t* from = olderSlot.data() + f.OlderOffset;
        uint8_t* to = slot.data() + d.Offset;
        if (d.DataType == kdbInteger && d.SubType == kdbSubAutoInc) {
          to[0] = 1;
          std::copy(from + 1, from + 1 + d.DataSize, to + 1);
        } else if (d.DataType == kdbBlob) {
          ++k;
          to[0] = from[0];
          if (version == 5) {
            std::copy(from + 1, from + 9, to + 1);
          } else {
            PutLEInt32(to + 1, blockOf(GetLEInt32(from + 1)));
            if (version == 4)
              std::copy(from + 5, from + 9, to + 5);
            else
              PutLEInt32(to + 5, (n - 1) * int32_t(older.BlobFieldCount) + k);
          }
        } else if (d.DataType == kdbBCD && version <= 4) {
          to[0] = from[0];
          if (from[0] != 0) {
            const TBcd value = CurrencyToBCD(
                f.Scale, ScaledDigitsToCurrency(int64_t(GetLE64(from + 1))));
            std::memcpy(to + 1, &value, std::min<size_t>(sizeof value, d.DataSize));
          }
        } else {
          std::copy(from, from + 1 + d.DataSize, to);
        }
      }
      // The hash leaves out the BLOB fields, whose bytes change with every
      // rewrite of their chains.
      hashCopy = slot;
      for (const TOlderField& f : fields)
        if (f.Definition.DataType == kdbBlob)
          std::fill_n(hashCopy.begin() + f.Definition.Offset, f.Definition.DataSize + 1, uint8_t(0));
      const TMD5Digest hash =
          CalcBufferDigest(hashCopy.data() + kRecordHeaderSize, hashCopy.size() - kRecordHeaderSize);
      uint8_t hashBytes[16];
      DigestToBytes(hash, hashBytes);
      std::copy(hashBytes, hashBytes + 16, slot.begin() + 9);
      newData.WriteAt(newSlotsStart + int64_t(n - 1) * header.RecordLength, slot.data(),
                      header.RecordLength);
      progress.At(n, slotCount);
    }
    progress.Finish();
  }
  DoLog(std::to_string(slotCount) + " records of " + table + " upgraded to " + upgraded);
  oldData.CloseFile();
  newData.CloseFile();

  // ---- the index file ----
  const std::string indexName = base + em.IndexExtension;
  const bool hasIndex = registry.FileExists(indexName, inMemory, false);
  if (hasIndex) {
    openFile(oldIndex, indexName);
    const int olderHeaderSize = version <= 2 ? 2560 : 4096;
    requireSize(oldIndex, olderHeaderSize);
    std::vector<uint8_t> oh(static_cast<size_t>(olderHeaderSize));
    oldIndex.ReadAt(0, oh.data(), olderHeaderSize);
    TKDBIndexHeader ih;
    ih.UpdateStamp = GetLEInt32(oh.data());
    ih.VersionNum = kIndexFileVersion;
    ih.FileSignature = em.SignatureDigest();
    ih.NextFreePage = 0;
    ih.NextEndingPage = 1;
    ih.IndexCount = oh[13];
    if (ih.IndexCount > kMaxSecondaryIndexes) RaiseTableError(kErrHeaderCorrupt, ProperTableName());
    std::vector<uint8_t> area(kIndexDefinitionAreaSize, 0);
    const bool wide = version >= 3;
    const int definitionSize = wide ? 120 : 76;
    TKDBCursorProgress progress(*this, "Upgrading index definitions for " + table);
    for (int i = 0; i <= ih.IndexCount; ++i) {
      const uint8_t* p = oh.data() + 14 + size_t(i) * size_t(definitionSize);
      TKDBIndexDefinition d;
      d.IndexName = OlderString(p, 31);
      d.KeySize = wide ? GetLE16(p + 31) : p[31];
      d.KeyDescending = p[wide ? 33 : 32] != 0;
      d.KeyCaseInsensitive = p[wide ? 34 : 33] != 0;
      d.KeyUnique = p[wide ? 35 : 34] != 0;
      d.KeyCompressionType = wide ? p[36] : uint8_t(icNone);
      d.KeyFieldCount = p[wide ? 37 : 35];
      const uint8_t* keyFields = p + (wide ? 54 : 36);
      for (size_t k = 0; k < 16; ++k) d.KeyFields[k] = GetLE16(keyFields + 2 * k);
      if (d.KeyDescending) d.KeyDescendingFields.fill(true);
      if (i == 0 && wide && oh[3978] != 0) d = AutomaticPrimaryIndex();
      EncodeIndexDefinition(d, area.data() + size_t(i) * kIndexDefinitionSize);
      if (i > 0) progress.At(i, ih.IndexCount);
    }
    if (ih.IndexCount > 0) progress.Finish();
    TKDBIndexDefinition text = EmptyFullTextIndex();
    int32_t chain = 0;
    if (version == 5) {
      text.KeyFieldCount = oh[3891];
      for (size_t k = 0; k < 16; ++k) text.KeyFields[k] = GetLE16(oh.data() + 3908 + 2 * k);
      chain = GetLEInt32(oh.data() + 3950);
    }
    // The parameter pages move to pages 1, 2, ... of the new file, linked
    // in their new order.
    std::vector<std::vector<uint8_t>> pages;
    if (chain != 0) {
      std::set<int32_t> seen;
      const int64_t olderSize = oldIndex.GetSize();
      for (int32_t page = chain; page != 0;) {
        if (page < 0 || !seen.insert(page).second ||
            (int64_t(page) + 1) * kOlderTextParamPageSize > olderSize)
          RaiseTableError(kErrIndexCorrupt, ProperTableName());
        std::vector<uint8_t> bytes(kOlderTextParamPageSize);
        oldIndex.ReadAt(int64_t(page) * kOlderTextParamPageSize, bytes.data(),
                        kOlderTextParamPageSize);
        page = DecodePageHeader(bytes.data()).RightNumber;
        pages.push_back(std::move(bytes));
      }
      for (size_t i = 0; i < pages.size(); ++i) {
        TKDBPageHeader ph = DecodePageHeader(pages[i].data());
        ph.RightNumber = i + 1 < pages.size() ? int32_t(i + 2) : 0;
        EncodePageHeader(ph, pages[i].data());
      }
      ih.DataRootPages[31] = 1;
      ih.NextEndingPage = int32_t(pages.size()) + 1;
    }
    EncodeIndexDefinition(text, area.data() + 31 * kIndexDefinitionSize);
    createFile(newIndex, work[1], em.IndexExtension);
    std::vector<uint8_t> headerOut(kIndexHeaderSize, 0);
    EncodeIndexHeader(ih, headerOut.data());
    newIndex.WriteAt(0, headerOut.data(), int(kIndexHeaderSize));
    newIndex.WriteAt(kIndexHeaderSize, area.data(), int(area.size()));
    DoLog("Index definitions of " + table + " upgraded to " + upgraded);
    for (size_t i = 0; i < pages.size(); ++i)
      newIndex.WriteAt(int64_t(kIndexFileHeaderSize) + int64_t(i) * kOlderTextParamPageSize,
                       pages[i].data(), kOlderTextParamPageSize);
    oldIndex.CloseFile();
    newIndex.CloseFile();
  }

  // ---- the BLOB file ----
  const std::string blobName = base + em.BlobExtension;
  const bool hasBlobs = older.BlobFieldCount > 0;
  if (hasBlobs) {
    openFile(oldBlob, blobName);
    requireSize(oldBlob, kOlderBlobHeaderSize);
    uint8_t oh[kOlderBlobHeaderSize];
    oldBlob.ReadAt(0, oh, kOlderBlobHeaderSize);
    const bool offsets = version <= 4;
    TKDBBlobHeader bh;
    bh.UpdateStamp = GetLEInt32(oh);
    bh.VersionNum = kBlobVersion;
    bh.FileSignature = em.SignatureDigest();
    bh.NextFreeBlock = GetLEInt32(oh + 9);
    bh.NextEndingBlock = GetLEInt32(oh + 13);
    if (offsets) {
      bh.NextFreeBlock = blockOf(bh.NextFreeBlock);
      bh.NextEndingBlock = blockOf(bh.NextEndingBlock);
    }
    if (bh.NextEndingBlock < 1) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
    const int32_t blockCount = bh.NextEndingBlock - 1;
    requireSize(oldBlob, kOlderBlobHeaderSize + int64_t(blockCount) * olderBlockSize);
    DoLog("BLOB header of " + table + " upgraded to " + upgraded);
    createFile(newBlob, work[2], em.BlobExtension);
    std::vector<uint8_t> bytes(kBlobHeaderSize, 0);
    bh.Encode(bytes.data());
    newBlob.WriteAt(0, bytes.data(), kBlobHeaderSize);
    TKDBCursorProgress progress(*this, "Upgrading BLOB blocks for " + table);
    const int32_t newBlockSize = header.BlobBlockSize;
    std::vector<uint8_t> block(static_cast<size_t>(newBlockSize));
    for (int32_t b = 1; b <= blockCount; ++b) {
      std::fill(block.begin(), block.end(), uint8_t(0));
      oldBlob.ReadAt(kOlderBlobHeaderSize + int64_t(b - 1) * olderBlockSize, block.data(),
                     olderBlockSize);
      if (offsets) {
        TKDBBlockHeader h;
        h.Decode(block.data());
        h.PrevNumber = blockOf(h.PrevNumber);
        h.NextNumber = blockOf(h.NextNumber);
        h.Encode(block.data());
      }
      newBlob.WriteAt(kBlobHeaderSize + int64_t(b - 1) * newBlockSize, block.data(), newBlockSize);
      progress.At(b, blockCount);
    }
    progress.Finish();
    DoLog(std::to_string(blockCount) + " BLOB blocks of " + table + " upgraded to " + upgraded);
    oldBlob.CloseFile();
    newBlob.CloseFile();
  }

  // ---- the swap: each older file to its upgrade extension, each work file
  // into its place; a failure puts back what moved ----
  struct TMove {
    std::string From, To;
  };
  std::vector<TMove> done;
  auto move = [&](const std::string& from, const std::string& to) {
    const int r = registry.RenameFile(from, inMemory, to);
    if (r < 0) RaiseTableError(uint16_t(-r), ProperTableName());
    done.push_back({from, to});
  };
  // On disk the swap is written down first (kdb_swap_record.h), to go back:
  // a process killed before the repair that follows it is done leaves the
  // older table, as it was, to the next open.
  std::unique_ptr<TKDBSwapRecord> record;
  try {
    const std::string names[3][3] = {
        {base + em.DataExtension, base + em.DataUpgradeExtension, work[0].Name},
        {indexName, base + em.IndexUpgradeExtension, work[1].Name},
        {blobName, base + em.BlobUpgradeExtension, work[2].Name}};
    std::vector<TKDBSwapFile> files;
    for (int i = 0; i < 3; ++i) {
      if (!work[size_t(i)].Created) continue;
      if (!inMemory && registry.FileExists(names[i][1], inMemory, false)) {
        const int r = registry.DeleteFile(names[i][1], inMemory);
        if (r < 0) RaiseTableError(uint16_t(-r), ProperTableName());
      }
      files.push_back({names[i][0], names[i][1], names[i][2],
                       registry.FileExists(names[i][0], inMemory, false)});
    }
    if (!inMemory) {
      record = std::make_unique<TKDBSwapRecord>(registry, base + em.DataExtension);
      record->Write(files, true, FDatabaseManager->SessionManager().ForceBufferFlush(), true);
    }
    for (int i = 0; i < 3; ++i) {
      if (!work[size_t(i)].Created) continue;
      move(names[i][0], names[i][1]);
      move(names[i][2], names[i][0]);
      work[size_t(i)].Placed = true;
    }
    if (OnUpgradeSwapped) OnUpgradeSwapped();
  } catch (...) {
    for (auto it = done.rbegin(); it != done.rend(); ++it)
      registry.RenameFile(it->To, inMemory, it->From);
    for (TWorkFile& w : work) w.Placed = false;
    if (record) record->Remove();
    throw;
  }
  TKDBScopeExit dropRecord([&] {
    if (record) record->Remove();
  });

  RepairTable(false, true, sendProgress, sendLog, false, false);
  DoLog("Upgrade of table " + table + " to version " + kCurrentVersionText + " completed at " +
        NowText());
}

}  // namespace kdb
