#pragma once
// An index file object whose pages live only in its cache, for tests of
// pages that never touch the disk.

#include <cstdint>
#include <string>

#include "engine/storage/kdb_index_file.h"

namespace kdbtest {

class PageTable : public kdb::TKDBIndexFileOwner {
 public:
  explicit PageTable(int32_t pageSize = 1024) : FPageSize(pageSize) {}
  std::string TableName() const override { return "T"; }
  void MarkWrittenTo() override {}
  bool WrittenTo() const override { return false; }
  bool ReadLockForMiss(kdb::TKDBBufferReader*) override { return true; }
  void BufferSettings(kdb::TKDBFileKind, int64_t& maxSize, int& maxCount) const override {
    maxSize = 1 << 20;
    maxCount = 64;
  }
  kdb::TKDBDigest SignatureDigest() const override { return {}; }
  kdb::TKDBDigest DefaultSignatureDigest() const override { return {}; }
  int32_t IndexPageSize() const override { return FPageSize; }
  const kdb::TKDBFieldDefinition* FieldDefinitionByNumber(uint16_t) const override {
    return nullptr;
  }

 private:
  int32_t FPageSize;
};

}  // namespace kdbtest
