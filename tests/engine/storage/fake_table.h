#pragma once
// A stand-in for the table manager that owns a data file: fixed settings,
// counters of what the cache asked for, and change detection through the
// data file's header stamp, as the table's read lock does it.

#include <string>
#include <vector>

#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_data_file.h"

namespace kdbtest {

inline kdb::TKDBDigest TestSignature() {
  return kdb::CalcStringDigest("Test Engine Signature");
}

class FakeTable : public kdb::TKDBDataFileOwner {
 public:
  std::string TableName() const override { return "Trans"; }
  std::string ProperDatabaseName() const override { return "shop"; }
  void MarkWrittenTo() override { written = true; }
  bool WrittenTo() const override { return written; }
  bool InTransaction() const override { return inTransaction; }
  bool ReadLockForMiss(kdb::TKDBBufferReader*) override {
    ++readLocks;
    if (file && file->CheckForChanges()) {
      ++changesSeen;
      file->FreeBuffers();
      return false;
    }
    return true;
  }
  int CursorReadAheadCount(kdb::TKDBBufferReader*, kdb::TKDBFileKind, int) override { return readAhead; }
  void BufferSettings(kdb::TKDBFileKind, int64_t& size, int& count) const override {
    size = maxSize;
    count = maxCount;
  }
  int32_t MaximumNumRecords() const override { return maxRecords; }
  int64_t MaximumFileSize() const override { return maxFileSize; }
  // A stand-in cipher: every whole 8-byte unit turned over, the tail left plain.
  void Encrypt(uint8_t* buffer, int size) override {
    ++encryptions;
    for (int i = 0; i < size / 8 * 8; ++i) buffer[i] ^= 0xA5;
  }
  void Decrypt(uint8_t* buffer, int size) override { Encrypt(buffer, size); }
  kdb::TKDBDigest SignatureDigest() const override { return TestSignature(); }
  kdb::TKDBDigest DefaultSignatureDigest() const override {
    return kdb::CalcStringDigest("Default Signature");
  }

  kdb::TKDBDataFile* file = nullptr;  // the file whose stamp the read lock checks
  bool written = false;
  bool inTransaction = false;
  int readLocks = 0;
  int changesSeen = 0;
  int readAhead = 1;
  int encryptions = 0;
  int32_t maxRecords = 1000000000;
  int64_t maxFileSize = 128000000000LL;
  int64_t maxSize = 98304;
  int maxCount = 24576;
};

inline kdb::TKDBFieldDefinition Field(uint16_t num, const std::string& name, uint8_t type,
                                      uint16_t length, uint16_t offset, uint8_t subType = 0) {
  kdb::TKDBFieldDefinition d;
  d.FieldNum = num;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = subType;
  d.Length = length;
  kdb::SetFieldDataSize(d);
  d.Offset = offset;
  return d;
}

// Lays out the offsets of a list of definitions from 25 on.
inline std::vector<kdb::TKDBFieldDefinition> LaidOut(std::vector<kdb::TKDBFieldDefinition> defs) {
  kdb::LayOutFieldDefinitions(defs);
  return defs;
}

// Creates a data file of one integer field with `records` slots, slot i
// holding i (its ID and value), written and closed.
inline void CreateNumberedDataFile(FakeTable& table, const std::string& path, int records) {
  kdb::TKDBDataFile f(table);
  f.SetFileName(path);
  f.CreateFile();
  auto defs = LaidOut({Field(0, "Value", kdb::kdbInteger, 0, 0)});
  f.SetFieldDefinitions(1, defs);
  f.WriteHeader(true);
  f.WriteFieldDefinitions();
  f.InitializeBuffers();
  for (int i = 1; i <= records; ++i) {
    kdb::TKDBBuffer* b = nullptr;
    f.GetBuffer(nullptr, 0, i, false, 0, b);
    auto* r = static_cast<kdb::TKDBRecord*>(b);
    r->SetID(i);
    const uint16_t at = defs[0].Offset;
    r->Buffer()[at] = 1;
    kdb::PutLEInt32(r->Buffer() + at + 1, i);
    r->SetIsDirty(true);
    f.PutBuffer(b);
  }
  f.FlushBuffers();
  f.WriteHeader(true);
}

}  // namespace kdbtest
