#pragma once
// A whole-table check for tests and the stress tool: what a process dying in
// the middle of a change could have torn.

#include <cstdint>
#include <string>
#include <vector>

namespace kdb {
class TKDBCursor;
}

namespace kdbtest {

struct TTableCheck {
  int32_t LiveRecords = 0;
  int32_t BlobBlocks = 0;     // blocks in the BLOB file
  int32_t OrphanBlocks = 0;   // blocks no chain and no free list reaches
  std::vector<std::string> Problems;  // one line per finding
  bool Whole() const { return Problems.empty(); }
  std::string Report() const;
};

// Reads the table through an open cursor, under the table's read lock:
// - every slot is live or deleted, the free-record chain reaches every
//   deleted slot once and no live one, and the header's record count is
//   the number of live records;
// - every index (primary and secondary) holds exactly one key per live
//   record, pointing at it, in sound pages;
// - every BLOB value of a live record reads whole, and every block of the
//   BLOB file lies in exactly one chain: of a record slot (a deleted
//   record's chains stay with its slot for the next append into it) or
//   the free list.
// Leaves the cursor on its primary index.
TTableCheck CheckTable(kdb::TKDBCursor& cursor);

}  // namespace kdbtest
