#pragma once
// The journal of a table: what makes a change of the table's files stand or
// fall whole when the process writing it dies in the middle.
//
// An undo journal.  While a batch is open (one change, one flush, one
// commit), every write that is about to reach a table file first appends to
// the journal what that write will overwrite (its before-image) and, before
// the batch's first write that may make the file longer (or cut it), the
// file's size; only then does the table write follow.  The journal is a file
// beside the table, named like the data file with ".jnl" added.  When the
// batch's last write is done the journal is removed, or cut to nothing when
// it is kept (below): that removal or cut is the moment the change
// stands.  Whoever next holds the table's write lock (or opens the table) and
// finds a journal puts the before-images back, newest first, and cuts every
// file to its recorded size: the table is exactly as it was before the change
// began, a state every reader has seen whole.  An undo journal lets the
// writes go to the table files as they always did, so reads, caches and
// failures behave as without one; a redo journal would have to hold every
// write back until the batch ends.  A batch that fails in this process is
// undone at once the same way, from its own journal.
//
// A dying process is covered because the operating system keeps what it had
// written.  With forced flushes (a session setting) every entry also reaches
// the disk before the table write it covers, and the table files before the
// journal goes.
//
// Journal file, little-endian:
//   header    0      8  "KDBJRNL1"
//             8      2  L: bytes of the commit marker's name; 0 when the
//                       batch is this table's alone
//             10     L  the commit marker's file name, in the journal's
//                       folder (an older build wrote a whole native path:
//                       its last part is the name)
//             10+L   4  CRC-32 of the bytes before it
//   entries, each appended with one write before the table write it covers:
//             0      1  kind: 1 a file's size before the batch, 2 a before-image
//             1      1  the file: 0 data, 1 index, 2 BLOB
//             2      8  the size (kind 1) or the image's offset (kind 2)
//             10     4  n: bytes of the image (0 for a size)
//             14     n  the image
//             14+n   4  CRC-32 of the entry's bytes before it
// Only the last entry can be torn, and the table write it covers never
// happened: an entry that is short or fails its check ends the journal.  A
// header that is short or fails its check means no table write happened.
//
// A commit over several tables (TKDBJournalGroup) must stand or fall whole
// too.  Each table keeps its own journal, naming the group's commit marker:
// a file in the database folder, listing every member's journal by its file
// name, made right after the first journal and before any table write.
// Names, not paths: every workstation may reach the folder by a path of its
// own (its own mount point, a link, a folder moved after a crash), and the
// one that recovers must find the dead writer's marker all the same.  Removing the marker
// is the moment the whole commit stands; the journals go after it.  A
// journal whose marker exists is undone; one whose marker is gone belonged
// to a commit that stood (or never wrote) and is only removed.  The marker
// goes when no journal it lists remains.
//
// Kept (SetKept, what a table on disk uses): the journal file is made once
// and kept open from batch to batch instead of being made and removed for
// each.  A batch that stands cuts it to nothing instead of removing it, and
// that cut is the moment the change stands: a journal of no bytes holds no
// batch, exactly like one that is not there.  Every session of the table
// that writes keeps the same file open, a shared lock on its first byte
// held meanwhile; a recovery cuts the file, and the file is removed only by
// whoever gets that byte alone (a session closing the table, an open that
// finds the file left by a session that ended or died).  A batch's first
// write checks that the path still names the file held open and opens it
// anew otherwise (a table removed or renamed, a build that removes its
// journals).  Only the write lock (or the exclusive open) lets a session
// write to the journal or recover it.
//
// One table manager (one thread) uses a journal; the table's write lock (or
// its exclusive open) keeps every other session away from it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kdb {

class TKDBEngineFile;
class TKDBJournalGroup;
class TKDBNameWatch;

class TKDBJournal {
 public:
  static constexpr int kSlotCount = 3;  // data, index, BLOB
  static constexpr const char* kExtension = ".jnl";
  static constexpr const char* kKeptExtension = ".kept-jnl";

  TKDBJournal() = default;
  ~TKDBJournal();
  TKDBJournal(const TKDBJournal&) = delete;
  TKDBJournal& operator=(const TKDBJournal&) = delete;

  // The journal's native path and the table's files (the BLOB file may be
  // null).  An empty path turns journaling off: in-memory and temporary
  // tables, which do not outlive their process.
  void Assign(const std::string& path, TKDBEngineFile* data, TKDBEngineFile* index,
              TKDBEngineFile* blob);
  void Unassign();
  bool Enabled() const { return !FPath.empty(); }
  // Keeps the journal file between batches (see above).
  void SetKept(bool kept) { FKept = kept; }
  // This session keeps the journal file open between batches.
  bool HoldsKeptFile() const { return FKept && !FStarted && FDescriptor >= 0; }
  // Closes the kept file, removing it when it holds no batch and no other
  // session keeps it.
  void DropKept();
  // The file the batches write: the kept journal's when kept.
  const std::string& Path() const { return FKept ? FKeptPath : FPath; }
  void SetForceFlush(bool v) { FForceFlush = v; }

  // Batches nest by count; the outermost end decides: kept, the journal is
  // removed; not kept, the table files are put back as they were when the
  // batch began.  Inside a group the group decides instead.
  void BeginBatch();
  void EndBatch(bool keep);
  bool InBatch() const { return FDepth > 0; }
  // Changes when an outermost batch begins and when one is kept, so that a
  // file can tell the writes of a batch that is open or was just undone
  // (kdb_buffer_cache.h, RequeueBatch).
  uint32_t BatchSerial() const { return FSerial; }

  // A table held exclusively writes its caches out whenever they fill, a
  // change's data, index and BLOB pages in different flushes, and only its
  // full flush (all files and headers) leaves the files whole.  Held, the
  // journal keeps one batch open from one full flush to the next: the
  // batches inside it neither remove the journal nor undo anything (the
  // caches still hold what a failed write did not get out), and Settle,
  // called after a full flush, ends it and begins the next.  A process
  // killed in between leaves the table as at its last full flush.
  void SetHeld(bool held);
  void Settle();
  // Undoes the held batch: the files go back to how the last full flush
  // left them, and the next held batch begins.  False, with nothing done,
  // when no held batch is open on its own (journaling off, a group's
  // commit, a batch nested inside).  The caller drops its caches first.
  bool UndoHeld();
  bool HeldBatchOpen() const { return FHeld && FDepth == 1 && !FGroup; }

  // Called by a table file before it writes numBytes at offset.  Outside a
  // batch it does nothing.  Raises 9218 when the journal cannot be written.
  void BeforeWrite(TKDBEngineFile& file, int64_t offset, int numBytes);
  // The same for several writes that follow together (offset and byte
  // count each), their entries appended in one write: a flush of many
  // buffers then costs the journal one system call, not one per buffer.
  void BeforeWrites(TKDBEngineFile& file, const std::vector<std::pair<int64_t, int>>& writes);
  // While gathering, entries wait in memory and reach the journal in one
  // write right before the next write of any of the table's files (which
  // calls WritePending), or when gathering ends: several files' entries,
  // taken before any of them writes, then cost one system call.  Only
  // outside a group's commit.
  void BeginGathering() { FGathering = FDepth > 0 && !FGroup; }
  void EndGathering();
  // Ends gathering on a failure: what is gathered covers no write yet.
  void DropGathered() {
    FPending.clear();
    FGathering = false;
  }
  void WritePending();
  // Called by a table file right before each of its writes (a cut
  // included): the gathered entries go out first, and the batch notes
  // that the file changed.  Undoing its own batch, this process puts back
  // only the files it wrote: another's images, taken from its bytes as
  // they still are, would only be written over themselves (and could fail
  // where the disk refuses a write).
  void BeforeFileWrite(const TKDBEngineFile& file);
  // Called before a file is cut to newSize: the bytes cut off are kept.
  void BeforeTruncate(TKDBEngineFile& file, int64_t newSize);

  // A journal that holds a batch (one of any bytes) lies beside the table.
  // A kept journal cut to nothing does not count.
  bool Exists() const;
  // What the next holder of the write lock must look at: a journal that
  // holds a batch, or, with tidy, also an empty one this session does not
  // hold open (left by a session that ended or died; Recover removes it).
  bool Pending(bool tidy) const;
  // The journal beside the table holds a change that Recover would undo:
  // one whose commit did not stand.  What a session that may not write
  // asks before it reads.
  bool HoldsUndo() const;
  // Puts right what a process that died inside a batch left: undoes the
  // batch unless its commit stood.  The caller holds the table's write lock
  // (or its exclusive open).  True when the table files changed.
  bool Recover();

 private:
  friend class TKDBJournalGroup;

  int SlotOf(const TKDBEngineFile& file) const;
  // The table's current write-lock hold (TKDBEngineFile::CleanImageHold of
  // its data file): nonzero and unique while this session holds the lock.
  uint64_t HoldOfTable() const;
  [[noreturn]] void Raise(int code) const;
  void Append(const std::vector<uint8_t>& bytes);
  // Adds to entry what a write of numBytes at offset of the file in slot
  // needs journaled (its file's size when it may make the file longer, its
  // before-image), if anything.
  void AddEntries(std::vector<uint8_t>& entry, TKDBEngineFile& file, size_t slot, int64_t offset,
                  int numBytes);
  // Whether the batch keeps an image of [offset, end) of the file in slot.
  bool Imaged(size_t slot, int64_t offset, int64_t end) const;
  // Adds the entry of the file's size before the batch (asking the file).
  void AddSizeEntry(std::vector<uint8_t>& entry, TKDBEngineFile& file, size_t slot);
  // BeforeWrites; withSize: the file's size is kept even when no write needs it.
  void AddWrites(TKDBEngineFile& file, const std::vector<std::pair<int64_t, int>>& writes, bool withSize);
  void OpenJournal(std::vector<uint8_t>& header);
  // The kept journal's file, opened anew unless the path still names the
  // one held open; raises when that file holds a batch.
  void OpenKept();
  void CloseJournal();
  // Ends a batch's journal: removed, or cut to nothing when kept.
  void Invalidate(bool cutStands);
  // Ends the outermost batch: removes the journal, or undoes it first.
  // cutStands: the batch stands when its kept journal is cut (not so in a
  // commit over several tables, which stands when its marker goes).
  void Finish(bool keep, bool cutStands = true);
  // Puts the batch's before-images back and ends its journal.
  void UndoFromJournal();
  // Ends a batch its group decides.
  void EndGrouped(bool keep);
  // Puts the journal's images back (newest first) and cuts the files to
  // their recorded sizes; true when it had anything to put back.
  // touched: the files this process wrote in the batch (null: all).
  bool Undo(const std::vector<uint8_t>& journal, const std::array<bool, kSlotCount>* touched = nullptr);
  void FlushWrittenFiles();
  void RemoveJournal();
  // After a recovery: removed, or, kept, cut to nothing and removed when no
  // session keeps it open.
  void RemoveRecovered(const std::string& path);
  bool RecoverFrom(const std::string& path);

  std::string FPath;                                   // native path; empty: off
  std::string FKeptPath;                               // the kept journal's path
  std::array<TKDBEngineFile*, kSlotCount> FFiles{};    // the table's files by slot
  bool FForceFlush = false;                            // entries and files to the disk
  int FDepth = 0;                                      // open batches
  uint32_t FSerial = 0;                                // outermost batches begun
  int FDescriptor = -1;                                // the journal while a batch writes it,
                                                       // and between batches when kept
  bool FStarted = false;                               // the batch's header is written
  bool FKept = false;                                  // the file is kept between batches
  uint64_t FKeptDevice = 0, FKeptInode = 0;            // the kept file held open
  bool FKeptLocal = false;                             // ... lies on a local file system
  // The write-lock hold in which Pending saw the name lead to the held
  // file, empty; 0 when not seen (or used by a batch since).
  mutable uint64_t FKeptSeenInHold = 0;
  // A watch of the kept journal's name (see kdb_name_watch.h): while it
  // reports no change since the name was last found leading nowhere, no
  // kept journal appeared and the name is not looked up again.
  mutable std::shared_ptr<TKDBNameWatch> FKeptWatch;
  mutable std::string FKeptWatchPath;
  mutable uint64_t FKeptAbsentAt = 0;
  std::array<int64_t, kSlotCount> FSizes{};            // sizes before the batch, -1 unknown
  std::array<bool, kSlotCount> FWritten{};             // files the batch journaled
  std::array<bool, kSlotCount> FTouched{};             // files the batch wrote (BeforeFileWrite)
  // Ranges whose image is kept, by offset: their lengths.
  std::array<std::map<int64_t, int64_t>, kSlotCount> FImaged;
  // The same by exact offset, looked at first: a flush writes whole blocks
  // again and again, and a held batch images thousands of them, where each
  // search of the ordered ranges is a chain of cache misses.
  std::array<std::unordered_map<int64_t, int64_t>, kSlotCount> FImagedAt;
  TKDBJournalGroup* FGroup = nullptr;                  // the group the batch belongs to
  bool FHeld = false;                                  // one batch from full flush to full flush
  bool FGathering = false;                             // see BeginGathering
  std::vector<uint8_t> FPending;                       // entries gathered, not written yet
};

// The batches of several tables' journals that stand or fall together (a
// transaction's commit).  Journals that are off take no part.  With one
// member the batch is that table's alone and needs no marker.
class TKDBJournalGroup {
 public:
  // Begins a batch of every member that journals.
  explicit TKDBJournalGroup(const std::vector<TKDBJournal*>& members);
  // Undoes the members' batches unless Commit ran.
  ~TKDBJournalGroup();
  TKDBJournalGroup(const TKDBJournalGroup&) = delete;
  TKDBJournalGroup& operator=(const TKDBJournalGroup&) = delete;

  // Every member's writes stand; raises when a journal cannot be removed.
  void Commit();
  // Every member's files go back to how they were; the first failure is
  // raised after all were tried.
  void RollBack();

 private:
  friend class TKDBJournal;
  const std::string& MarkerPath() const { return FMarkerPath; }
  // Makes the marker once, after the first member's journal.
  void MarkerNeeded();

  std::vector<TKDBJournal*> FMembers;  // the journals taking part
  std::string FMarkerPath;             // empty with a single member
  bool FMarkerMade = false;
  bool FEnded = false;
};

// One batch for a scope: ended without keeping unless Commit ran (a scope
// left by an exception undoes the batch when it was the outermost).
class TKDBJournalBatch {
 public:
  explicit TKDBJournalBatch(TKDBJournal* journal);
  ~TKDBJournalBatch();
  TKDBJournalBatch(const TKDBJournalBatch&) = delete;
  TKDBJournalBatch& operator=(const TKDBJournalBatch&) = delete;
  void Commit();
  // Ends the batch without keeping it; an error of the undo is swallowed
  // (the journal then stays for the next writer), since the caller is
  // already handling a failure.
  void RollBack();

 private:
  TKDBJournal* FJournal;  // null once ended, or when journaling is off
};

// Where the before-images this process journaled came from: the bytes kept
// from reads under the same write lock, or a read of the file.
struct TKDBJournalImageCounts {
  int64_t FromMemory = 0;
  int64_t FromFile = 0;
};
TKDBJournalImageCounts JournalImageCounts();

// The journal file of a table whose data file has the given native path.
std::string JournalPathFor(const std::string& dataFileNativePath);
// The kept journal of that table (see TKDBJournal, kept): "kdb-" before the
// data file's name and a name of its own after it, so that it is taken
// neither for one of the table's files nor for a journal left to undo.  It
// lives as long as the sessions that keep it open, and holds a batch only
// while a change is being written.
std::string KeptJournalPathFor(const std::string& dataFileNativePath);

}  // namespace kdb
