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
// A move (RENAME TABLE) is a swap with no work files whose own files take
// the aside names for good.  Its record lies under both table names, so
// that an open of either one finishes it; finishing one removes both.  A
// drop is a swap with no work files whose set-aside files are removed.
//
// While the swap runs, its maker holds a lock on the record file: a file
// lock, which every workstation sharing the folder sees, so that none of
// them takes a swap still at work for a dead one (the owner's process ID
// only tells on the maker's own machine).  The one that finishes a dead
// swap holds that lock meanwhile, so two never finish the same record.
// Names in the folder of the record are written relative to it: each
// workstation may reach the folder by a path of its own.
//
// Record, text: "KDBSWAP1", the owner (kdb_work_files.h), the mode (0 forward,
// set-aside files removed; 1 forward, kept; 2 back; 3 a move), the number of
// files, then per file whether it existed and its three names, one a line;
// last the CRC-32 of all before it.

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
  ~TKDBSwapRecord();
  TKDBSwapRecord(const TKDBSwapRecord&) = delete;
  TKDBSwapRecord& operator=(const TKDBSwapRecord&) = delete;
  // Made whole before the swap's first rename: written under a work name,
  // then renamed in.  Raises 9218 when it cannot be made.
  void Write(const std::vector<TKDBSwapFile>& files, bool keepAside, bool forceFlush,
             bool goBack = false);
  // A move's record, made whole under the own data file's name first, then
  // under the new one; removed in the same order.  A move recorded under one
  // name only has not begun, or is over.
  void WriteMove(const std::vector<TKDBSwapFile>& files, const std::string& newData, bool forceFlush);
  // The swap is over (done, or undone by the process that made it).
  void Remove();

 private:
  void WriteAt(const std::string& path, const std::string& body, bool forceFlush, int& descriptor);

  TKDBFileRegistry& FRegistry;
  std::string FOwnData;
  std::string FPath;  // native
  std::string FOtherPath;  // a move's record under the new name (native)
  int FDescriptor = -1;    // the record held open and locked while the swap runs
  int FOtherDescriptor = -1;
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
