// The stream buffer: a table's records packed field by field into one block
// of memory, and loaded back into a table by field name.
//
//   16        signature digest of the engine
//   8         engine version as a currency value (44700)
//   2         field count F
//   per field type (1), size (2; 1 in streams below version 4.02),
//             decimals (1), name length (1), name
//   per record, modes 1 and 2 only: record number (4), record ID (4),
//             record hash (16; from version 4.18), status (1);
//             then per field a present byte and, when 1, a BLOB's length
//             (4) and bytes or any other value's size bytes
//
// Records run to the end of the buffer.  A stream comes from outside as
// often as not, so loading checks every length against what remains and a
// damaged stream is an error, never a read past the buffer.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_progress.h"
#include "engine/cursor/kdb_cursor_read.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

// Versions are held as currency values, the number times 10000, so 4.47 is 44700. The loader
// compares the version in a stream with the two limits below to learn its layout.
constexpr int64_t kStreamVersion = 44700;    // 4.47
constexpr int64_t kTwoByteSizes = 40200;     // 4.02
constexpr int64_t kHashInHeader = 41800;     // 4.18
// The count takes two bytes in a stream and could reach 65535; the loader rejects more than this
// before it allocates the field list.
constexpr int kMaxStreamFields = 1024;
constexpr size_t kWorkBufferSize = 513;

// One field definition as the stream gives it. Type, Size and Decimals describe the bytes in the
// stream and may differ from the table's own definition, which Field points to without owning it.
struct StreamField {
  uint8_t Type = 0;
  uint16_t Size = 0;
  uint8_t Decimals = 0;
  std::string Name;
  const TKDBFieldDefinition* Field = nullptr;
};

}  // namespace

// Mode 0 writes values only, mode 1 adds a header to each record, and both follow the cursor's
// current order and range. Mode 2 writes only records whose status is not 0, deleted ones
// included, by physical number.
std::vector<uint8_t> TKDBCursor::SaveToStream(uint8_t mode, bool /*sendProgress*/) {
  std::vector<uint8_t> out;
  auto put = [&out](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto putInt32 = [&](int32_t v) {
    uint8_t b[4];
    PutLEInt32(b, v);
    put(b, 4);
  };

  // The changed slots of a copy are taken in physical order; the cursor's
  // own order and range come back afterwards.
  const uint8_t savedIndex = FIndexPos;
  // The range is copied before ResetRange below, so the guard has values to put back.
  const bool savedRange = FRangeInEffect;
  const auto savedBegin = FBeginBuffer;
  const auto savedEnd = FEndBuffer;
  // Declared before the order is switched, so it also runs when a later step throws. The index
  // position comes back before the range that belongs to it, and the filters are updated last.
  TKDBScopeExit restoreOrder([&] {
    if (mode != 2) return;
    SetIndexPos(savedIndex);
    if (savedRange) {
      FBeginBuffer = savedBegin;
      FEndBuffer = savedEnd;
      FRangeInEffect = true;
      RefreshRangeAndFilters();
    }
    Filters().UpdateFiltersInEffect();
  });
  if (mode == 2) {
    SetIndexPos(kRecordNumberOrder);
    ResetRange();
  }

  uint8_t digest[16];
  DigestToBytes(FDatabaseManager->EngineManager().SignatureDigest(), digest);
  put(digest, 16);
  uint8_t version[8];
  PutLEInt64(version, kStreamVersion);
  put(version, 8);
  const uint16_t fieldCount = FieldCount();
  uint8_t count[2];
  PutLE16(count, fieldCount);
  put(count, 2);
  for (int i = 1; i <= fieldCount; ++i) {
    const TKDBFieldDefinition& f = *FieldDefinition(i);
    // Type at byte 0, size at bytes 1 and 2, decimals at byte 3. A size of 300 is stored as 2C 01,
    // low byte first.
    uint8_t d[4] = {f.DataType, 0, 0, f.DataDecimals};
    PutLE16(d + 1, f.DataSize);
    put(d, 4);
    // The length has one byte, so at most 255 characters of a name are written.
    const std::string name = f.FieldName.substr(0, 255);
    const uint8_t len = uint8_t(name.size());
    put(&len, 1);
    put(name.data(), name.size());
  }

  std::vector<uint8_t> record(size_t(RecordSize()) + 8, 0);
  std::vector<uint8_t> value(std::max<size_t>(kWorkBufferSize, size_t(RecordSize())), 0);
  auto putRecord = [&](bool withHeader) {
    if (withHeader) {
      putInt32(GetRecordNo(record.data()));
      putInt32(GetRecordID(record.data()));
      // Bytes 9 to 24 of the record buffer hold the hash and byte 0 the status. With number and ID
      // the header is 4 + 4 + 16 + 1 = 25 bytes, and the loader must read it in this same order.
      put(record.data() + 9, 16);
      put(record.data(), 1);
    }
    for (int i = 1; i <= fieldCount; ++i) {
      const TKDBFieldDefinition& f = *FieldDefinition(i);
      bool blank = true;
      GetField(f.FieldNum, record.data(), value.data(), blank);
      const uint8_t present = blank ? 0 : 1;
      put(&present, 1);
      // A blank field takes one byte in the stream, the 0 just written.
      if (blank) continue;
      if (f.DataType == kdbBlob) {
        // A BLOB's length is not in its field definition, so it goes in front of the bytes. A
        // negative size is written as length 0, and the field still counts as present.
        const int32_t size = Blobs().OpenBlob(f.FieldNum, record.data(), kdbBlobRead, false, true);
        TKDBScopeExit freeBlob([&] { Blobs().FreeBlob(f.FieldNum, record.data(), false, true); });
        const int32_t length = std::max(size, 0);
        putInt32(length);
        // An offset is kept rather than a pointer, because resize may move the buffer. GetBlob
        // then writes straight into the stream without a second copy.
        const size_t at = out.size();
        out.resize(at + size_t(length));
        if (length > 0) Blobs().GetBlob(f.FieldNum, record.data(), 0, out.data() + at, length, false);
      } else {
        // The byte count must equal the size written in the field definitions, since the loader
        // steps over values by that size alone.
        put(value.data(), f.DataSize);
      }
    }
  };

  TKDBCursorProgress progress(*this);
  if (mode == 2) {
    const int32_t total = PhysicalRecordsUsed();
    for (int32_t n = 1; n <= total; ++n) {
      {
        // The read operation covers only this one read and has ended before the record is packed.
        TKDBCursorReadOperation read(*this);
        ReadRecord(n, false, false, record.data(), 0);
      }
      if (GetRecordStatus(record.data()) != 0) putRecord(true);
      progress.At(n, total);
    }
  } else {
    // The total serves progress only; the loop ends when GetNextRecord returns something other
    // than 0.
    const int32_t total = RecordCount();
    int32_t taken = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
      // The header takes its record number from the buffer, so the physical number has to be put
      // there first.
      PutRecordNo(record.data(), PhysicalRecordNumber());
      putRecord(mode == 1);
      progress.At(++taken, total);
    }
  }
  progress.Finish();
  return out;
}

// Offers a failed mode 2 change to the OnCacheError handler. The response starts at 0, so without
// a handler the caller throws the error again. The old record's BLOB buffers are freed only after
// the handler returns or throws, so it can still use them.
void TKDBCursor::CacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                            const std::exception& e, uint8_t operationType, bool retrying,
                            uint8_t& response) {
  response = 0;
  TKDBScopeExit freeOld([&] {
    if (BlobFieldCount() > 0) Blobs().FreeRecordBlobBuffers(oldRecordBuffer, false);
  });
  if (OnCacheError)
    OnCacheError(recordNumber, RecordSize(), recordBuffer, oldRecordBuffer, e, operationType,
                 retrying, response);
}

// Checks the header, matches the stream's fields to the table by name, then applies the records
// one at a time. Mode 0 appends values as new records, mode 1 appends records with their stored
// number and ID, and mode 2 replays inserts, changes and deletions. Nothing here undoes records
// applied before an error.
void TKDBCursor::LoadFromStream(const uint8_t* sourceBuffer, int64_t sourceBufferSize, uint8_t mode,
                                bool /*sendProgress*/, bool /*sendErrors*/) {
  TKDBCursorProgress progress(*this);
  if (sourceBufferSize < 1 || !sourceBuffer) {
    progress.Finish();
    return;
  }
  // Must not return: the code after each call relies on the check having passed.
  auto fail = [this](const std::string& text, const std::string& fieldName = {}) {
    RaiseEngineError(kErrLoadStreamError, {.DatabaseName = ProperDatabaseName(),
                                           .TableName = ProperTableName(),
                                           .FieldName = fieldName,
                                           .Message = text});
  };
  const uint8_t* p = sourceBuffer;
  int64_t remaining = sourceBufferSize;
  // Moves on without a check of its own, so each caller must first compare `remaining` with the
  // bytes it wants.
  auto take = [&](int64_t n) {
    const uint8_t* at = p;
    p += n;
    remaining -= n;
    return at;
  };

  auto& em = FDatabaseManager->EngineManager();
  // The length test comes first, so the digest is read only when all 16 bytes are there.
  if (remaining < 16 || !em.IsKnownSignatureDigest(DigestFromBytes(p)))
    fail("Invalid signature in stream data");
  take(16);
  if (remaining < 8) fail("Invalid engine version number in stream data");
  const int64_t version = GetLEInt64(take(8));
  if (remaining < 2) fail("Invalid field count in stream data");
  const uint16_t streamFieldCount = GetLE16(take(2));
  if (streamFieldCount > kMaxStreamFields) fail("Invalid field count in stream data");
  const int sizeBytes = version >= kTwoByteSizes ? 2 : 1;
  std::vector<StreamField> fields(streamFieldCount);
  for (auto& f : fields) {
    // Type, size, decimals and name length together: 5 bytes with two-byte sizes, 4 in older
    // streams. The name is checked separately once its length is known.
    if (remaining < 2 + sizeBytes + 1) fail("Invalid field definitions in stream data");
    f.Type = *take(1);
    f.Size = sizeBytes == 2 ? GetLE16(take(2)) : *take(1);
    f.Decimals = *take(1);
    const uint8_t nameLength = *take(1);
    if (remaining < nameLength) fail("Invalid field definitions in stream data");
    f.Name.assign(reinterpret_cast<const char*>(take(nameLength)), nameLength);
    // Matching by name lets the stream hold the fields in another order or only some of them. A
    // name the table lacks is an error, not a field to skip.
    f.Field = GetFieldDefinitionByName(f.Name);
    if (!f.Field)
      RaiseEngineError(kErrInvalidField, {.DatabaseName = ProperDatabaseName(),
                                          .TableName = ProperTableName(),
                                          .FieldName = f.Name});
    progress.At(sourceBufferSize - remaining, sourceBufferSize);
  }
  // Definitions without records are a valid, empty stream. This leaves before the order is
  // changed, so there is nothing to restore.
  if (remaining == 0) {
    if (mode != 1) ForceRefresh();
    progress.Finish();
    return;
  }

  const uint8_t savedIndex = FIndexPos;
  const bool savedRange = FRangeInEffect;
  const auto savedBegin = FBeginBuffer;
  const auto savedEnd = FEndBuffer;
  if (mode == 2) {
    SetIndexPos(kRecordNumberOrder);
    ResetRange();
  }
  // Set for mode 1 only, where the record IDs come from the stream; the guard below clears it on
  // every way out.
  FSuppressRecordIDs = mode == 1;
  // Runs after an error as well, so the cursor gets its order and range back and is refreshed even
  // when only part of the stream was applied.
  TKDBScopeExit restore([&] {
    FSuppressRecordIDs = false;
    if (mode == 2) {
      SetIndexPos(savedIndex);
      if (savedRange) {
        FBeginBuffer = savedBegin;
        FEndBuffer = savedEnd;
        FRangeInEffect = true;
        RefreshRangeAndFilters();
      }
      Filters().UpdateFiltersInEffect();
    }
    if (mode != 1) ForceRefresh();
  });

  const size_t recordSize = size_t(RecordSize()) + 8;
  std::vector<uint8_t> record(recordSize, 0), newValues(recordSize, 0), oldRecord(recordSize, 0);
  size_t workSize = kWorkBufferSize;
  // Conversion happens in place, so the buffer must hold the larger of the stream's and the
  // table's size for every field. A stream size of 600 for a field of 20 gives 601 bytes.
  for (const auto& f : fields)
    workSize = std::max({workSize, size_t(f.Size) + 1, size_t(f.Field->DataSize) + 1});
  std::vector<uint8_t> work(workSize, 0);

  // One record's values into `record`; `status` 1 reads and drops them.
  auto readValues = [&](uint8_t status) {
    for (const auto& f : fields) {
      const TKDBFieldDefinition& field = *f.Field;
      if (remaining < 1) fail("Invalid NULL byte in stream data", field.FieldName);
      const uint8_t present = *take(1);
      if (!present) {
        if (status != 1) PutField(field.FieldNum, record.data(), nullptr);
        continue;
      }
      // A BLOB loads only into a BLOB; one on just one side is an error, not a conversion.
      if (field.DataType == kdbBlob || f.Type == kdbBlob) {
        if (field.DataType != kdbBlob || f.Type != kdbBlob)
          fail("Invalid data value in stream data", field.FieldName);
        if (remaining < 4) fail("Invalid BLOB field size in stream data", field.FieldName);
        const int32_t length = GetLEInt32(take(4));
        // The sign is tested because a length of FF FF FF FF reads as -1, which would pass the
        // comparison with `remaining`.
        if (length < 0 || remaining < length)
          fail("Invalid BLOB data value in stream data", field.FieldName);
        // Taken even for a deleted record, so that the next field starts at the right byte.
        const uint8_t* bytes = take(length);
        if (status != 1) {
          Blobs().OpenBlob(field.FieldNum, record.data(), kdbBlobReadWrite, false, true);
          Blobs().TruncateBlob(field.FieldNum, record.data(), 0, false);
          if (length > 0) Blobs().PutBlob(field.FieldNum, record.data(), 0, bytes, length, false);
        }
        continue;
      }
      // The stream's own size is what the value takes in the stream.
      if (remaining < f.Size) fail("Invalid data value in stream data", field.FieldName);
      const uint8_t* bytes = take(f.Size);
      // Clears what the previous field left, so a shorter value is followed by zeros.
      std::fill(work.begin(), work.end(), 0);
      std::memcpy(work.data(), bytes, f.Size);
      if ((f.Type != field.DataType || f.Size != field.DataSize) &&
          !ConvertDataValue(f.Type, f.Size, f.Decimals, work.data(), field.DataDecimals,
                            field.DataSize, field.DataType))
        fail("Invalid data value in stream data", field.FieldName);
      if (status != 1) PutField(field.FieldNum, record.data(), work.data());
    }
  };

  bool retrying = false;
  int32_t recordNumber = 0, recordID = 0;
  uint8_t hash[16] = {};
  uint8_t status = 0;
  bool lockedRead = false;  // a retried change already holds its lock
  // A retry reads nothing more, so the last record of the stream can be
  // retried as well.
  while (remaining > 0 || retrying) {
    TKDBScopeExit freeBlobs([&] { Blobs().FreeAllBlobs(true); });
    if (!retrying) {
      recordNumber = recordID = 0;
      std::memset(hash, 0, sizeof hash);
      status = 0;
      lockedRead = false;
      if (mode == 1 || mode == 2) {
        // 25 bytes from version 4.18 on; a 4.17 stream (41700) has no hash and takes 9.
        const int64_t headerSize = 4 + 4 + (version >= kHashInHeader ? 16 : 0) + 1;
        if (remaining < headerSize) fail("Invalid record header in stream data");
        recordNumber = GetLEInt32(take(4));
        recordID = GetLEInt32(take(4));
        if (version >= kHashInHeader) std::memcpy(hash, take(16), 16);
        status = *take(1);
      }
      // Fields missing from the stream keep what this sets, not the values of the record before.
      InitRecord(record.data());
      readValues(status);
      // An attempt may alter `record`, so a retry starts again from this copy.
      std::memcpy(newValues.data(), record.data(), recordSize);
    } else {
      std::memcpy(record.data(), newValues.data(), recordSize);
    }
    // Needs the values in place first: for streams without hashes the hash is calculated from the
    // record itself.
    auto setIdentity = [&] {
      PutRecordID(record.data(), recordID);
      if (version >= kHashInHeader)
        PutRecordHash(record.data(), DigestFromBytes(hash));
      else
        PutRecordHash(record.data(), RecordBuffers().CalcRecordHash(record.data()));
    };
    // The code the error handler receives: 0 for an insert, 1 for a change, 2 for a deletion.
    uint8_t operation = 0;
    try {
      if (mode == 0) {
        AppendRecord(record.data(), false, true, false, false, false);
      } else if (mode == 1) {
        PutRecordNo(record.data(), recordNumber);
        setIdentity();
        AppendRecord(record.data(), false, false, false, false, true);
      } else if (recordNumber != 0 && status == 1) {
        operation = 2;
        setIdentity();
        SetCurrentRecord(recordNumber);
        // The stream's values for a deletion were dropped, so on failure the handler is given the
        // table's current record as the old one. The error then goes on to the outer handler.
        try {
          DeleteRecord(record.data(), false);
        } catch (...) {
          if (const uint8_t* current = CurrentRecordBuffer())
            std::memcpy(oldRecord.data(), current, size_t(RecordSize()));
          throw;
        }
      } else if (recordNumber != 0) {
        operation = 1;
        setIdentity();
        // Saved again now that ID and hash are set, because the locked read below overwrites
        // `record`.
        std::memcpy(newValues.data(), record.data(), recordSize);
        SetCurrentRecord(recordNumber);
        if (!lockedRead) {
          // The order matters: the read fills `record` with the table's present contents, these
          // become the old record, and only then do the new values return. If the read throws,
          // lockedRead stays false and a retry reads again.
          GetCurrentRecord(record.data(), true);
          lockedRead = true;
          std::memcpy(oldRecord.data(), record.data(), size_t(RecordSize()));
          std::memcpy(record.data(), newValues.data(), recordSize);
        }
        ModifyRecord(record.data(), true, false, false);
      } else if (status != 1) {
        // Record number 0 marks a record to insert. With status 1 as well no branch applies, and
        // the record is passed over.
        operation = 0;
        setIdentity();
        std::memcpy(oldRecord.data(), record.data(), size_t(RecordSize()));
        AppendRecord(record.data(), false, false, false, false, false);
      }
      retrying = false;
    } catch (const Exception& e) {
      // Only mode 2 consults the handler; in the other modes the first error ends the load.
      if (mode != 2) throw;
      uint8_t response = 0;
      CacheError(recordNumber, record.data(), oldRecord.data(), e, operation, retrying, response);
      // 0 throws the error again, 1 aborts the load and 2 retries the record. Any other response,
      // such as 3, gives up this record and goes on with the next.
      if (response == 0) throw;
      if (response == 1) throw EAbort();
      if (response == 2) {
        // The handler may have changed the values: they are tried as they are.
        std::memcpy(newValues.data(), record.data(), recordSize);
        retrying = true;
        continue;
      }
      retrying = false;
    }
    progress.At(sourceBufferSize - remaining, sourceBufferSize);
  }
  progress.Finish();
}

}  // namespace kdb
