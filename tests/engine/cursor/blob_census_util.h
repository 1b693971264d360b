#pragma once
// Where every block of a table's BLOB file belongs, read through an open
// cursor: in the chain of a live record, in the chain a deleted record slot
// keeps for the record that takes the slot next, or on the free list. A
// block that is nowhere is lost space; a block claimed twice, or a link
// outside the file, is damage. Tests assert on Faults and on the counts.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"

namespace kdbtest {

struct BlobCensus {
  int32_t Blocks = 0;   // blocks in the file
  int32_t Live = 0;     // in the chain of a live record
  int32_t Deleted = 0;  // in a chain a deleted slot keeps
  int32_t Free = 0;     // on the free list
  std::vector<std::string> Faults;

  std::string Text() const {
    std::ostringstream s;
    s << Blocks << " blocks: " << Live << " live, " << Deleted << " in deleted slots, " << Free
      << " free";
    for (const auto& f : Faults) s << "; " << f;
    return s.str();
  }
};

// The cursor is open on a table with a BLOB file; this reads what other
// processes wrote too (it takes the table's read lock for the walk).
inline BlobCensus TakeBlobCensus(kdb::TKDBCursor& c) {
  using namespace kdb;
  BlobCensus census;
  TKDBBlobFile* file = c.BlobFile();
  if (file == nullptr) {
    census.Faults.push_back("no BLOB file");
    return census;
  }
  c.TryReadLockTable();
  census.Blocks = file->IOBlocksUsed();
  // 0 unclaimed, 1 live chain, 2 deleted slot's chain, 3 free list.
  std::vector<uint8_t> owner(size_t(census.Blocks) + 1, 0);
  auto follow = [&](int32_t first, uint8_t kind, const std::string& who) {
    int32_t n = first;
    while (n != 0) {
      if (n < 1 || n > census.Blocks) {
        census.Faults.push_back(who + " links to block " + std::to_string(n) + " outside the file");
        return;
      }
      if (owner[size_t(n)] != 0) {
        census.Faults.push_back(who + " claims block " + std::to_string(n) + " claimed before");
        return;
      }
      owner[size_t(n)] = kind;
      TKDBBlock* block = nullptr;
      while (!c.GetBlock(n, false, block, 1)) {
      }
      n = block->NextNumber();
      c.PutBlock(block);
    }
  };

  std::vector<uint8_t> rec(c.RecordSize());
  for (int32_t r = 1; r <= c.PhysicalRecordsUsed(); ++r) {
    if (!c.ReadRecord(r, false, false, rec.data())) {
      census.Faults.push_back("record " + std::to_string(r) + " unreadable");
      continue;
    }
    const bool live = rec[0] != kdbRecordDeleted;  // the status byte
    for (int pos = 1; pos <= c.PhysicalFieldCount(); ++pos) {
      const TKDBFieldDefinition* f = c.GetPhysicalFieldDefinition(uint16_t(pos));
      if (f->DataType != kdbBlob) continue;
      const int32_t first = GetLEInt32(rec.data() + f->Offset + 1);
      if (first < 0) {
        census.Faults.push_back("record " + std::to_string(r) + " holds a BLOB handle");
        continue;
      }
      follow(first, live ? 1 : 2,
             "record " + std::to_string(r) + " field " + f->FieldName);
    }
  }
  follow(file->Header().NextFreeBlock, 3, "the free list");
  c.ReadUnlockTable();

  for (int32_t n = 1; n <= census.Blocks; ++n) switch (owner[size_t(n)]) {
      case 0:
        census.Faults.push_back("block " + std::to_string(n) + " belongs to nothing");
        break;
      case 1:
        ++census.Live;
        break;
      case 2:
        ++census.Deleted;
        break;
      default:
        ++census.Free;
    }
  return census;
}

}  // namespace kdbtest
