#pragma once
// The record of a swap: a table's files leave their names (set aside, or
// kept as its backup) and the files of a finished work table take them.
// Renames are each whole, but a process killed between two of them would
// leave the table without files or with a mix.  So before the first rename
// the swap writes down every file's place: its own name, the name it is
// set aside under, and the work file that replaces it.  The record lies
// beside the table (its data file's name with ".swp" added) and goes when
// the swap is over.  Whoever next opens the table, or the folder, and finds
// a record whose owner is gone finishes the swap: the work table was whole
// before the record was made, so a swap can always go forward.
//
// A file is done when its work file has left its own name (a move across
// devices copies first and removes the source last, so a work file still in
// place means its copy may be short); its own file has gone aside when the
// aside name exists (the swap removes any older file of that name first).
//
// A swap that is followed by more work on the new files (an upgrade's
// repair) is recorded to go back instead: until that work is done and the
// record removed, the next open puts the set-aside files back, drops the
// work files and the new files' journal, and the table is as before.
//
// Record, text: "KDBSWAP1", the owner (kdb_work_files.h), the mode (0 forward,
// set-aside files removed; 1 forward, kept; 2 back), the number of files, then per file whether it existed
// and its three names, one a line; last the CRC-32 of all before it.

#include <string>
#include <vector>

namespace kdb {

class TKDBFileRegistry;

struct TKDBSwapFile {
  std::string Own;    // the table file's name
  std::string Aside;  // where it goes (a temporary or backup name)
  std::string Work;   // what takes its place; empty: nothing does
  bool OwnExisted = false;
};

class TKDBSwapRecord {
 public:
  // The record of the table whose data file is ownData (an engine name on
  // disk).
  TKDBSwapRecord(TKDBFileRegistry& registry, const std::string& ownData);
  // Made whole before the swap's first rename: written under a work name,
  // then renamed in.  Raises 9218 when it cannot be made.
  void Write(const std::vector<TKDBSwapFile>& files, bool keepAside, bool forceFlush,
             bool goBack = false);
  // The swap is over (done, or undone by the process that made it).
  void Remove();

 private:
  TKDBFileRegistry& FRegistry;
  std::string FOwnData;
  std::string FPath;  // native
};

// A swap record lies beside the table whose data file is ownData (work on
// the table's files that is already recorded, such as an upgrade's).
bool SwapRecorded(const std::string& ownData);

// Finishes the swap recorded beside the table whose data file is ownData
// when the process that made the record is gone; true when it did.
bool FinishDeadSwap(TKDBFileRegistry& registry, const std::string& ownData);
// The same for every record in a database folder (an engine name).
void FinishDeadSwaps(TKDBFileRegistry& registry, const std::string& folder);

}  // namespace kdb
