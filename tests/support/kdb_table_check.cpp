/*
 * Cross-checks one table against itself and gathers whatever disagrees as lines of text. The
 * record pass copies every slot and its status byte into memory, and the free chain, index and
 * BLOB passes then compare their own structures with that copy. So the record pass has to come
 * first, and its live count is the figure the indexes are measured against. Each pass runs inside
 * Guard, so one that throws adds a finding and the later passes still run.
 */
#include "tests/support/kdb_table_check.h"

#include <exception>
#include <functional>
#include <sstream>

#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_keys.h"

namespace kdbtest {

using namespace kdb;

// Gives a summary line and then one indented line per finding, for example "3 live records, 5 BLOB
// blocks, 1 orphaned" followed by "  deleted slot 2 off the free chain".
std::string TTableCheck::Report() const {
  std::ostringstream out;
  out << LiveRecords << " live records, " << BlobBlocks << " BLOB blocks, " << OrphanBlocks
      << " orphaned";
  for (const std::string& p : Problems) out << "\n  " << p;
  return out.str();
}

namespace {

// Builds the number byte by byte, so neither the host's byte order nor the alignment of p matters:
// 2C 01 00 00 gives 300.
int32_t LE32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Runs a step; an engine error becomes a finding.
void Guard(TTableCheck& check, const std::string& what, const std::function<void()>& step) {
  // The throw ends only this step. Findings it had already added stay in the list, and the caller
  // carries on with its next step.
  try {
    step();
  } catch (const std::exception& e) {
    check.Problems.push_back(what + ": " + e.what());
  }
}

}  // namespace

TTableCheck CheckTable(TKDBCursor& cursor) {
  TTableCheck check;
  TKDBTableManager& tm = *cursor.TableManager();
  cursor.TryReadLockTable();
  const int32_t used = cursor.PhysicalRecordsUsed();
  const size_t size = size_t(cursor.RecordSize());
  // Record numbers start at 1, so both vectors have one extra element and index 0 stays unused.
  std::vector<std::vector<uint8_t>> slots(size_t(used) + 1);
  std::vector<uint8_t> status(size_t(used) + 1, 0);

  // Records and the free chain.
  Guard(check, "records", [&] {
    for (int32_t n = 1; n <= used; ++n) {
      slots[size_t(n)].resize(size);
      if (!cursor.ReadRecord(n, false, false, slots[size_t(n)].data())) {
        check.Problems.push_back("record " + std::to_string(n) + " unreadable");
        continue;
      }
      // The first byte of a record is its status.
      status[size_t(n)] = slots[size_t(n)][0];
      if (status[size_t(n)] == kdbRecordLive || status[size_t(n)] == kdbRecordCachedUpdate)
        ++check.LiveRecords;
      else if (status[size_t(n)] != kdbRecordDeleted)
        check.Problems.push_back("record " + std::to_string(n) + " has status " +
                                 std::to_string(int(status[size_t(n)])));
    }
    std::vector<bool> chained(size_t(used) + 1, false);
    // The range test stands first because the two lookups after it index by n. The chained flag
    // stops a chain that loops back on itself. With a header value of 3, slot 3 linking to 1 and
    // slot 1 to 0, slots 3 and 1 are marked and the walk ends.
    for (int32_t n = tm.DataFile().Header().NextFreeRecord; n != 0;) {
      if (n < 1 || n > used || chained[size_t(n)] || status[size_t(n)] != kdbRecordDeleted) {
        check.Problems.push_back("free record chain reaches slot " + std::to_string(n));
        break;
      }
      chained[size_t(n)] = true;
      // A deleted slot keeps the number of the next free slot in the four bytes after its status;
      // 0 ends the chain.
      n = LE32(slots[size_t(n)].data() + 1);
    }
    for (int32_t n = 1; n <= used; ++n)
      if (status[size_t(n)] == kdbRecordDeleted && !chained[size_t(n)])
        check.Problems.push_back("deleted slot " + std::to_string(n) + " off the free chain");
    if (cursor.TotalRecordCount() != check.LiveRecords)
      check.Problems.push_back("record count " + std::to_string(cursor.TotalRecordCount()) +
                               " for " + std::to_string(check.LiveRecords) + " live records");
  });

  // Indexes: one key per live record, and the pages sum up to that many.
  const int indexCount = cursor.IndexFile() ? cursor.IndexFile()->IndexCount() : 0;
  // Position 0 is the primary index, so the loop runs once even when the table has no secondary
  // ones.
  for (int pos = 0; pos <= indexCount; ++pos) {
    Guard(check, "index " + std::to_string(pos), [&] {
      cursor.SetActiveIndex(uint8_t(pos));
      // Leaves only this lambda: an index without a key is passed over and the loop moves on.
      if (cursor.KeyLayout().KeySize == 0) return;
      for (int32_t n = 1; n <= used; ++n) {
        // A slot is still empty here if the record pass threw before reaching it.
        if (status[size_t(n)] == kdbRecordDeleted || slots[size_t(n)].empty()) continue;
        TKDBKeyBuffer key{};
        GetKeyValues(cursor.KeyLayout(), slots[size_t(n)].data(), key.data());
        if (!cursor.VerifyIndexKey(key.data(), n))
          check.Problems.push_back("index " + std::to_string(pos) + " lacks the key of record " +
                                   std::to_string(n));
      }
      const int32_t root = cursor.GetRootPageNumber();
      // An empty index has root page 0. Otherwise the pages must add up to the live count, which,
      // with every live key found above, leaves no room for stray keys.
      if (check.LiveRecords == 0 ? root != 0
                                 : !cursor.VerifyIndexPage(root, nullptr, check.LiveRecords))
        check.Problems.push_back("index " + std::to_string(pos) + " does not hold " +
                                 std::to_string(check.LiveRecords) + " keys in sound pages");
    });
  }
  cursor.SetActiveIndex(0);

  // BLOB values and chains.
  if (tm.BlobFieldCount() > 0) cursor.Blobs();  // binds the cursor to the BLOB file
  TKDBBlobFile* blobFile = cursor.BlobFile();
  if (tm.BlobFieldCount() > 0 && blobFile) {
    const int32_t blocks = blobFile->IOBlocksUsed();
    check.BlobBlocks = blocks;
    std::vector<int32_t> owner(size_t(blocks) + 1, 0);  // slot, -1 free list
    // Claims each block of a chain for one owner. An owner of 0 means not reached yet, so a block
    // already claimed shows either two chains crossing or one chain running in a circle, and the
    // walk stops there.
    auto walk = [&](int32_t first, int32_t who, const std::string& name) {
      int32_t prev = 0;
      for (int32_t b = first; b != 0;) {
        if (b < 1 || b > blocks) {
          check.Problems.push_back(name + " links to block " + std::to_string(b) + " outside the file");
          return;
        }
        if (owner[size_t(b)] != 0) {
          check.Problems.push_back(name + " shares block " + std::to_string(b) + " with " +
                                   (owner[size_t(b)] < 0 ? std::string("the free list")
                                                         : "slot " + std::to_string(owner[size_t(b)])));
          return;
        }
        owner[size_t(b)] = who;
        TKDBBlock* block = nullptr;
        while (!cursor.GetBlock(b, false, block, 1)) {
        }
        // Both links are read before PutBlock hands the block back. Back links are checked for
        // record chains only, not for the free list.
        const int32_t next = block->NextNumber();
        const bool linked = who < 0 || block->PrevNumber() == prev;
        cursor.PutBlock(block);
        if (!linked) check.Problems.push_back(name + " block " + std::to_string(b) + " links back wrongly");
        prev = b;
        b = next;
      }
    };
    Guard(check, "BLOB chains", [&] {
      TKDBBlobHeader header;
      tm.GetBlobHeader(header);
      // The free list is walked first, so a block that is both free and in use is reported under
      // the record's name.
      walk(header.NextFreeBlock, -1, "the free list");
      for (int i = 1; i <= tm.FieldCount(); ++i) {
        const TKDBFieldDefinition* f = tm.DataFile().GetFieldDefinitionByPos(i);
        if (!f || f->DataType != kdbBlob) continue;
        for (int32_t n = 1; n <= used; ++n) {
          if (slots[size_t(n)].empty()) continue;
          const std::string name = "slot " + std::to_string(n) + " field " + f->FieldName;
          // The first block number of the value starts one byte past the field's offset. Deleted
          // slots are walked too, since they keep their chains, but their values are not read.
          walk(LE32(slots[size_t(n)].data() + f->Offset + 1), n, name);
          if (status[size_t(n)] == kdbRecordDeleted) continue;
          // The value reads whole through the cursor.
          Guard(check, name, [&] {
            // The BLOB calls get a copy, so the slot image used by the remaining fields stays as
            // it was read.
            std::vector<uint8_t> rec = slots[size_t(n)];
            auto& blobs = cursor.Blobs();
            const int32_t length = blobs.OpenBlob(f->FieldNum, rec.data(), kdbBlobRead, true, false);
            // The extra byte keeps the buffer real when the value has length 0.
            std::vector<uint8_t> value(size_t(length) + 1);
            const int32_t got = blobs.GetBlob(f->FieldNum, rec.data(), 0, value.data(), length, true);
            blobs.FreeBlob(f->FieldNum, rec.data(), true, false);
            if (got != length) check.Problems.push_back(name + " reads short");
          });
        }
      }
      // With 5 blocks, a free list of block 4 and one chain 1 to 2, blocks 3 and 5 count as
      // orphans. A walk that stopped early also leaves the rest of its chain unclaimed, so one bad
      // link can raise this number.
      for (int32_t b = 1; b <= blocks; ++b)
        if (owner[size_t(b)] == 0) ++check.OrphanBlocks;
      if (check.OrphanBlocks > 0)
        check.Problems.push_back(std::to_string(check.OrphanBlocks) + " BLOB blocks orphaned");
    });
  }
  cursor.ReadUnlockTable();
  return check;
}

}  // namespace kdbtest
