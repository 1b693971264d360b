#pragma once
// The cursor: one open view of one table. It keeps what belongs to that view
// alone (position, active index and key layout, range, filters, its copies of
// the field definitions, the update stamps it last saw); everything that
// belongs to the table (files, caches, headers, locks, counters) lives in the
// table manager that every cursor of the database on the table shares.
//
// This unit holds the cursor's storage access (pages, records and blocks on
// loan from the table's caches, the free chains, the B-tree descent path),
// opening and closing, change detection, the table facts, the full-text
// parameters, and the B-tree of each index. BLOB blocks come through the
// table's BLOB file once the table manager holds one: the cursor then serves
// the BLOB buffers' block access (GetBlock, PutBlock, AllocateBlock). Navigation, finds and ranges, record changes and record buffers
// build on these operations in their own units.
//
// Every fetch answers a Boolean: false ("retry") means a cache miss found the
// table changed by another process and dropped every buffer; the caller holds
// nothing from that fetch, releases what else it holds, and starts its walk
// again from the root. Changes run under the table's write lock (or inside a
// transaction) where no retry can happen.
//
// Tree shape (pages of TKDBPage): every leaf at the same depth; type 3 is a
// root that is also a leaf, 0 a root with children, 1 other internal pages,
// 2 other leaves. An internal slot holds the first key of its child's subtree,
// the child's number and (unless NoKeyStatistics) the number of keys below
// it, so a descent knows the logical position (sequence number) of any key.
// The pages of each level are chained left to right. At most 64 levels.

#include <array>
#include <bitset>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/data/kdb_database_cursor.h"
#include "engine/lib/kdb_bitmap.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_buffer_cache.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_keys.h"

namespace kdb {

class TKDBDatabaseManager;
class TKDBSessionManager;
class TKDBTableManager;
class TKDBIndexFile;
class TKDBDataFile;
class TKDBPage;
class TKDBPackedLeaf;
class TKDBRecord;
class TKDBBuffer;
class TKDBBlobFile;
class TKDBBlock;
class TKDBLocaleStringList;
class TKDBCursorFilters;
struct TKDBTextParamsCopy;
class TKDBFilterHost;
class TKDBBitmap;
struct TKDBFieldDefinition;
class TKDBRecordBuffers;
class TKDBRecordBufferHost;
class TKDBCursorBlobs;
class TKDBBlobHost;
struct TKDBIndexDefinition;  // table definitions
struct TKDBDataHeader;       // table definitions

inline constexpr int kMaxIndexLevels = 64;
// Index positions beyond the indexes of a table.
inline constexpr uint8_t kRecordNumberOrder = 255;  // no index: record-number order
inline constexpr uint8_t kNoIndexLoaded = 128;      // during open only
inline constexpr uint8_t kTextIndexPos = 31;        // the full-text index

// A key buffer: room for the longest key of any index.
using TKDBKeyBuffer = std::array<uint8_t, kMaxKeyBufferSize>;

// Its handle is its number in a handle table of whoever keeps one (0 when
// none does).
class TKDBCursor : public TKDBBufferReader, public TKDBDatabaseCursor {
 public:
  // A closed cursor of the database manager, registered with it until the
  // cursor is destroyed: a reset of the database closes it, and a database
  // that goes first closes it and lets it go (it cannot open again).
  explicit TKDBCursor(TKDBDatabaseManager& owner);
  // A cursor over a bare index file, without a table manager: the tree
  // operations on one index position (index tools and tests). Records are
  // not reachable through it.
  TKDBCursor(TKDBIndexFile& indexFile, uint8_t indexPos, int32_t localeID = 0);
  ~TKDBCursor() override;
  TKDBCursor(const TKDBCursor&) = delete;
  TKDBCursor& operator=(const TKDBCursor&) = delete;

  // ---- table name (only while closed) ----
  const std::string& TableName() const { return FTableName; }
  // Raises 10031 while open. Keeps the file-name part (the text after the
  // last "\\", "/" or ":", without the data extension, at most 60
  // characters): a folder in the name is dropped, because the folder always
  // comes from the database. A name that is only "." or ".." raises 11013.
  void SetTableName(const std::string& value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const std::string& value);
  std::string ProperTableName() const;
  std::string ProperDatabaseName() const;

  // ---- flags the owner sets before OpenCursor ----
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool v) { FExclusive = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool v) { FTemporary = v; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool v) { FSystemOpen = v; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool v) { FResultSet = v; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool v) { FSourceTable = v; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool v) { FCachedUpdates = v; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool v) { FAlteringStructure = v; }
  bool Repairing() const { return FRepairing; }
  void SetRepairing(bool v) { FRepairing = v; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool v) { FNoCursorChangeDetection = v; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }

  // ---- open and close ----
  // Opens the table through the database manager (11010, 11013 and the
  // header and password errors of the files). With initializeOnly the
  // caller placed a table manager (SetTableManager) and only the cursor's
  // own state is prepared. A failed open leaves the cursor closed.
  // An opened cursor stands before the first visible record of its order
  // (the primary index; record-number order for a source table); one opened
  // for repair has no order yet and is not positioned.
  void OpenCursor(bool initializeOnly = false);
  // Lets go of everything the open period made: open BLOBs, filters, the
  // range, the position, the record buffers, the use of the table and the
  // event handlers. The cursor ends closed also when a step fails (the
  // first failure is raised afterwards).
  void CloseCursor(bool freeIfTemporary = true) override;
  // The database manager's end: the cursor, closed, belongs to no
  // database any more.
  void DetachFromDatabase() override;
  void SetTableManager(TKDBTableManager* tableManager) { FTableManager = tableManager; }
  TKDBTableManager* TableManager() const { return FTableManager; }

  // ---- change detection ----
  void StartRead();
  void DetectChanges();
  // True when the table manager's stamps moved past the cursor's (never for
  // an exclusive or read-only-marked cursor).
  bool PerformChangeDetection() const;
  void SynchLastUpdateStamps();
  void Refresh();
  void ForceRefresh();
  // The table's read lock through the table manager; true when taking it
  // found the table changed by another process.
  bool TryReadLockTable();
  void ReadUnlockTable();
  // A read bracket on the cursor's table: the reads up to its end take the
  // table read lock once (see kdb_table_manager.h).  TKDBCursorReadBracket
  // opens one for a scope.
  void BeginReadBracket();
  void EndReadBracket();
  // Called when a detected change invalidates the position: range, filters
  // and current record are rebuilt by the navigation layer when it is set.
  std::function<void()> OnRefreshAfterChange;

  // ---- table facts ----
  // The cursor's locale while open; a closed cursor reads the table's.
  int32_t LocaleID() const;
  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  const TKDBFieldDefinition* FieldDefinition(int position) const;
  // The table's record count (the visible count of range and filters is
  // the navigation's RecordCount).
  int32_t TotalRecordCount() const;
  int32_t PhysicalRecordsUsed() const;
  int32_t PhysicalPagesUsed() const;
  int32_t IndexPageSize() const;
  int32_t IndexPageBufferSize() const;
  int32_t BlobBlockSize() const;
  int32_t BlobBlockBufferSize() const;
  int32_t LastAutoIncID() const;
  uint16_t UserMajorVersion() const;
  uint16_t UserMinorVersion() const;
  std::string Description() const;
  double LastUpdated() const;  // days from 0001-01-01
  bool Encrypted() const;
  std::string Password() const;
  // The format version of the table as text ("4.00"), also while closed.
  std::string VersionNum() const;
  // BLOB blocks in the BLOB file (0 while closed or without one).
  int32_t PhysicalBlocksUsed() const;
  // The last record ID and BLOB signature issued (0 while closed); the Next
  // forms issue the next one (after the largest 32-bit value comes 1).
  int32_t LastRecordID() const;
  int32_t NextRecordID();
  int32_t LastBlobSignature() const;
  int32_t NextBlobSignature();
  bool IsPhysicalNavigation() const { return FIndexPos == kRecordNumberOrder; }
  int32_t LastDataUpdateStamp() const { return FLastDataUpdateStamp; }
  int32_t LastIndexUpdateStamp() const { return FLastIndexUpdateStamp; }
  int32_t LastBlobUpdateStamp() const { return FLastBlobUpdateStamp; }

  // ---- full-text parameters ----
  // Stored in a chain of page-type-4 index pages that starts at the data
  // root page of position 31; one stream of items, none split across pages:
  //   Int32 N; N x (Int32 L, L bytes of a stop word); Int32 32, 32 bytes of
  //   space characters; Int32 32, 32 bytes of include characters
  // (bit c mod 8 of byte c div 8 stands for character c). Without a chain
  // the engine's defaults hold.
  using TCharSet = std::bitset<256>;
  void GetTextIndexParams();
  // 8965 for a damaged chain.
  void ReadTextIndexParams();
  const TKDBLocaleStringList& TextStopWords();
  TCharSet TextSpaceChars();
  TCharSet TextIncludeChars();
  // The new parameters reach the file when the cursor closes (the caller
  // holds the table exclusively). A null list clears the stop words.
  void SetTextIndexParams(const TKDBLocaleStringList* stopWords, const TCharSet& spaceChars,
                          const TCharSet& includeChars);

  // Raises code with msg and the table's name; nothing for 0.
  void CheckError(uint16_t code, const std::string& msg = {}) const;

  // ---- storage access: index pages ----
  uint8_t IndexPos() const { return FIndexPos; }
  // Makes a position active and loads its key layout (the tree operations
  // work on the active index).
  void SetActiveIndex(uint8_t indexPos);
  const TKDBKeyLayout& KeyLayout() const { return FKeyLayout; }
  uint16_t KeySize() const { return FKeyLayout.KeySize; }
  TKDBIndexFile* IndexFile() const { return FIndexFile; }

  bool GetPage(int32_t pageNum, TKDBPage*& page);
  bool GetChildPage(int32_t pageNum, TKDBPage*& page);
  // GetChildPage's check of a child's number (raises on damage); true.
  bool CheckChildPageNumber(int32_t pageNum);
  // Shown a leaf where its bytes lie, before they are loaded into a page.
  struct TPackedLeafVisitor {
    virtual void Visit(const TKDBPackedLeaf& leaf) = 0;

   protected:
    ~TPackedLeafVisitor() = default;
  };
  // See kdb_cursor_btree.cpp.
  bool LoadLeafFromMapping(int32_t pageNum, std::unique_ptr<TKDBPage>& leaf, TPackedLeafVisitor* visitor = nullptr);
  bool GetTextIndexPage(int32_t pageNum, TKDBPage*& page);
  void PutPage(TKDBPage* page);
  int32_t GetRootPageNumber() const;
  void SetRootPageNumber(int32_t value);
  int32_t GetTextParamsPageNumber() const;
  void SetTextParamsPageNumber(int32_t value);
  // False with retry false for an empty index; false with retry true when
  // the fetch asked for a restart. A root of the wrong type or without keys
  // raises 8965.
  bool GetRootPage(TKDBPage*& page, bool& retry);
  bool GetTextParamsPage(TKDBPage*& page);
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t value);
  // A page on loan from the free chain (or the end of the file), empty and
  // set up for the active index (or the full-text parameters).
  void AllocatePage(TKDBPage*& page);
  // Refuses (8965, naming the repair) a page the free list hands out that
  // is not marked free; the page goes back first.
  void CheckFreePage(TKDBPage*& page, int32_t n);
  void CheckFreePageHead();
  void AllocateTextParamsPage(TKDBPage*& page);
  // Puts a page on loan at the head of the free chain; the caller releases it.
  void FreeIndexPage(TKDBPage* page);

  // ---- storage access: records ----
  bool GetRecord(int32_t recordNum, bool readAhead, bool setOriginalNumber, TKDBRecord*& record,
                 int direction = 0);
  void PutRecord(TKDBRecord* record);
  // Fetch (once more after a retry), copy into recordBuffer, release.
  // A live record that fails its checksum raises 8962 naming it (outside
  // verify and repair).
  bool ReadRecord(int32_t recordNum, bool readAhead, bool setOriginalNumber, uint8_t* recordBuffer,
                  int direction = 0);
  // ReadRecord for a pass forward over the records set in `ahead` (a
  // filter's candidates): a miss reads on through the following records the
  // bitmap holds, so that the pass loads in runs only records it will read.
  bool ReadRecordAhead(int32_t recordNum, const TKDBBitmap& ahead, uint8_t* recordBuffer);
  // For such a pass that only looks at each record (a filter's scan): the
  // record's bytes as they lie in the table's mapping, its checksum checked,
  // with no copy into the cache; valid until the next call or
  // EndMappedPass. Null where the record is to be read through the cache
  // (ReadRecordAhead): no mapping, a cached buffer of it (which may be
  // newer), a checksum to be judged by CheckRecordChecksum's full rule, or a
  // table whose records need more than their bytes (BLOBs, cached updates,
  // repair, results).
  // unwrittenAtStart: the records whose cached buffers may be newer than
  // the file when the pass began (see UnwrittenRecordNumbers), looked up
  // there instead of in the cache.
  const uint8_t* MappedPassRecord(int32_t recordNum, const TKDBBitmap& ahead,
                                  const TKDBBitmap* unwrittenAtStart = nullptr) {
    // Most calls fall in the window the last one opened.
    const uint32_t i = uint32_t(recordNum - FPassFirst);
    if (recordNum >= FPassFirst && i < FPassUsable.size())
      return FPassUsable[i] ? FPassBytes + size_t(i) * FPassSize : nullptr;
    return OpenMappedPassWindow(recordNum, ahead, unwrittenAtStart);
  }
  // For a pass over `candidates` records: into numbers (sized to the
  // slots), the records whose cached buffers may be newer than the file
  // (changed, not yet written, or held), where finding them costs less than
  // a look-up for each candidate; false (numbers untouched) where it does
  // not.  Every other cached record holds the file's bytes, and so does a
  // record loaded during the pass (which changes nothing).
  bool UnwrittenRecordNumbers(TKDBBitmap& numbers, int32_t candidates);
  // Lets go of the mapped bytes; before the table read lock is given back.
  void EndMappedPass();
  // ReadRecordAhead through MappedPassRecord: the record copied from the
  // mapping where the pass can hand it out, else read through the cache.
  bool ReadPassRecord(int32_t recordNum, const TKDBBitmap& ahead, uint8_t* recordBuffer);
  // For a filtered walk over an exclusive table: the live record copied
  // from the table's mapping, as ReadRecord would copy it, where its slot's
  // bytes hash as they did when a filter's pass last found them matching
  // their checksum and no cached buffer (which may be newer) stands in for
  // it. False where the record is to be read through the cache.
  bool ReadSoundMappedRecord(int32_t recordNum, uint8_t* recordBuffer);
  // The table's memo of sound slots (TKDBTableManager::SoundSlotHashes)
  // with room for slot `last`, or null where the memo does not reach it.
  std::vector<uint64_t>* SoundSlotsFor(int32_t last);
  void CheckRecordChecksum(TKDBRecord* record, int32_t recordNum);
  // A record is judged by its slot's bytes alone (their checksum): no
  // BLOBs, cached updates or result set, and not a repair or verify, which
  // read damaged records on purpose.  Only then may a read pass the cache.
  bool RecordsJudgedByTheirBytes() const {
    return !FRepairing && !FCachedUpdates && !ResultSet() && BlobFieldCount() == 0;
  }
  // The same, with a data file whose slots each hold one whole record: a
  // record may then be copied from the file's mapping.
  bool RecordSlotsMappable() const;
  // A run of records loaded together is checked together: each live one
  // whose data matches its checksum counts as checked; any other is left
  // for CheckRecordChecksum when it is read.
  void LoadedRun(TKDBFileKind kind, TKDBBuffer* const* buffers, int count) override;
  // Index pages while a move steps from key to key (IndexSkip): each leaf
  // is passed over once.
  bool ReadsOnce(TKDBFileKind kind) const override { return FSteppingLeaves && kind == TKDBFileKind::Index; }
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t value);
  void AllocateRecord(TKDBRecord*& record);
  void AddFreeRecord(TKDBRecord* record);

  // ---- storage access: BLOB blocks ----
  // The table's BLOB file (none for a table without one).
  TKDBBlobFile* BlobFile() const { return FBlobFile; }
  void SetBlobFile(TKDBBlobFile* blobFile) { FBlobFile = blobFile; }
  // Keeps blockCount as the blocks the current BLOB read wants, so that a
  // miss reads that many; blocks are always read forward.
  bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount);
  void PutBlock(TKDBBlock* block);
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t value);
  // A block on loan from the free chain (or the end of the file), emptied.
  void AllocateBlock(TKDBBlock*& block);
  // Blocks a field's data of length bytes needs from offset on, with
  // blockBufferSize data bytes per block (at least 1).
  static int32_t CalcBlockCount(int64_t length, int64_t offset, int32_t blockBufferSize);
  int32_t CalcBlockCount(int64_t length, int64_t offset) const;
  int ReadAheadBlocks() const { return FReadAheadBlocks; }
  void SetReadAheadBlocks(int v) { FReadAheadBlocks = v; }
  // The smaller of the blocks the current BLOB read wants and the cache's
  // read-ahead allowance.
  int CalcBlockReadAhead(int cacheReadAheadBuffers) const;

  // ---- read-ahead (asked by the caches on a miss) ----
  // Records from the current one on, in direction (1 forward, 2 backward),
  // that a miss may read at once, count at most: in index order the run of
  // consecutive visible record numbers on the current leaf, in record-number
  // order the visible records ahead (short gaps passed over), in a
  // ReadRecordAhead pass its records ahead; at least ReadAheadRecords.
  int CalcRecordReadAhead(int count, int direction);
  int CalcPhysicalReadAhead(int count, int direction) const;
  // The run of records set in bits from record `from` on, in direction,
  // gaps of at most maxGap records passed over; `from` counts 1, count at
  // most.
  static int CountBitmapRun(const TKDBBitmap& bits, int32_t from, int count, bool forward, int32_t maxGap);
  int ReadAheadRecords() const { return FReadAheadRecords; }
  // What the caches ask on a miss: the data cache a run of records within
  // its read-ahead allowance, the BLOB cache the blocks the current BLOB
  // read wants within its own.
  int ReadAheadRecordCount(int direction) override;
  int ReadAheadBlockCount(int direction) override;
  void SetReadAheadRecords(int v) { FReadAheadRecords = v < 1 ? 1 : v; }
  int TotalReadAheads() const { return FTotalReadAheads; }
  int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // ---- descent path ----
  int CurIndexLevel() const { return FCurIndexLevel; }
  int32_t GetLevelPageNumber() const { return FParentPages[size_t(FCurIndexLevel - 1)]; }
  void SetLevelPageNumber(int32_t v) { FParentPages[size_t(FCurIndexLevel - 1)] = v; }
  uint32_t GetLevelKeyCounter() const { return FIndexKeyCounters[size_t(FCurIndexLevel - 1)]; }
  void SetLevelKeyCounter(uint32_t v) { FIndexKeyCounters[size_t(FCurIndexLevel - 1)] = v; }
  void ClearLevelPageNumbers() { FParentPages.fill(0); }
  void ClearLevelKeyCounters() { FIndexKeyCounters.fill(0); }
  // Raises 8965 past the deepest tree the engine builds.
  void IncIndexLevel();
  void DecIndexLevel() {
    if (FCurIndexLevel > 1) --FCurIndexLevel;
  }

  // ---- B-tree: page searches (slots 1-based; sequence is the running
  //      logical position of a descent) ----
  int CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) const;
  // Whether the active index's keys compare as plain bytes.
  bool PlainKeys() const { return FPlainKeys; }
  int CompareKeys(const uint8_t* a, const uint8_t* b) const {
    return CompareKeys(a, b, FKeyLayout.KeySize);
  }
  bool SearchPageForKey(const TKDBPage& page, const uint8_t* key, size_t length, uint32_t& slot);
  bool SearchPage(const TKDBPage& page, const uint8_t* key, bool nearest, uint32_t& slot,
                  int64_t& sequence);
  bool SearchPage(const TKDBPackedLeaf& page, const uint8_t* key, bool nearest, uint32_t& slot,
                  int64_t& sequence);
  uint32_t SearchPageForInsert(const TKDBPage& page, const uint8_t* key);
  uint32_t SearchPageForDelete(const TKDBPage& page, const uint8_t* key);
  uint32_t SearchPageForBeginKey(const TKDBPage& page, const uint8_t* key);
  uint32_t SearchPageForEndKey(const TKDBPage& page, const uint8_t* key);
  void FirstKeyOfPage(const TKDBPage& page, uint32_t& slot, int64_t& sequence);
  void LastKeyOfPage(const TKDBPage& page, uint32_t& slot, int64_t& sequence);
  void FirstKeyOfPage(const TKDBPackedLeaf& page, uint32_t& slot, int64_t& sequence);
  void LastKeyOfPage(const TKDBPackedLeaf& page, uint32_t& slot, int64_t& sequence);

  // ---- B-tree: finding keys ----
  // The whole key is in the tree (for a unique index: a duplicate).
  bool FindIndexKey(const uint8_t* key);
  bool KeyExists(const uint8_t* key) { return FindIndexKey(key); }
  // Over KeySize (unique) or KeySize - 4 bytes; when found, the leaf becomes
  // the current page. The sequence number is not touched.
  bool FindExactKey(const uint8_t* key);
  // Descent with SearchPage from sequence 1; the leaf becomes the current
  // page with the slot and sequence number. False and retry true when a
  // fetch asked for a restart.
  bool SeekKey(const uint8_t* key, bool nearest, bool& retry);
  // The search of Find, within range and filters: exact, a visible key
  // equal over compareLength (0: KeySize) bytes, else the position stays;
  // nearest, the first visible key not below the key, else the last with
  // EOF set. With keepCrack a cursor that stood before the first record
  // (after the last) stays there when the search lands on that first (last)
  // record, and otherwise loses the flag.
  bool FindKey(const uint8_t* key, uint16_t compareLength, bool nearest, bool keepCrack = false);
  // RefreshCurrentRecord for the record a search landed on (see
  // kdb_cursor_find.cpp); `direction` is RefreshCurrentRecord's where the
  // record goes through the cache.
  void RefreshFoundRecord(int direction = 1);
  // RefreshFoundRecord's positioned read of a shared table's record where
  // no mapping serves it (see there); false when it is left to the cache.
  bool ReadFoundSharedRecord(int32_t number, int size);
  // The first / last key of the index as the current position.
  bool GotoFirstKey(bool& retry);
  bool GotoLastKey(bool& retry);
  template <class Pick>
  bool DescendToLeaf(bool& retry, Pick pick);

  // ---- B-tree: range bounds ----
  // Zero the whole buffer and take KeySize bytes of the key.
  void SetBeginKey(const uint8_t* key);
  void SetEndKey(const uint8_t* key);
  void ActivateRange() { FRangeInEffect = true; }
  void ClearRange();
  bool RangeInEffect() const { return FRangeInEffect; }
  // Logical positions of the first key not below the begin key and of the
  // last key not above the end key (0 when there is none); without a range,
  // in record-number order or with filters: 1 and the table's record count.
  void CalcRangeSequenceNumbers();
  int64_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
  int64_t EndSequenceNumber() const { return FEndSequenceNumber; }

  // ---- B-tree: steps over the current page ----
  bool GetNextPage(TKDBPage*& page, bool& retry);
  bool GetPriorPage(TKDBPage*& page, bool& retry);
  bool GetSiblingPage(int32_t number, TKDBPage*& page, bool& retry);
  bool SiblingLinksBack(TKDBPage*& page, bool forward, bool& retry);
  // Moves the current position one key; false at the end (or retry).
  bool StepForward(bool& retry);
  bool StepBackward(bool& retry);
  // StepVisible under filters, a leaf at a time (kdb_cursor_filter_walk.cpp).
  bool StepVisibleFiltered(bool forward, bool& reachedKey, bool& retry);
  // The neighbour of the current leaf of an exclusive table, read from the
  // mapping into the current page when the cache does not hold it and it
  // links back; false (position unchanged) otherwise.
  bool LoadNeighbourLeafFromMapping(bool forward);
  // Leaf `pageNum` of the active index of an exclusive table as its mapped
  // bytes hold it, in a spare page; null when the cache holds the page (it
  // may be newer), the index is compressed, the bytes are not mapped or
  // are no leaf, and also (with damaged set) when they do not decode to a
  // leaf with keys.
  // A visitor is shown the leaf's bytes first (see TKDBPackedLeaf).
  std::unique_ptr<TKDBPage> LeafFromMapping(int32_t pageNum, bool& damaged, TPackedLeafVisitor* visitor = nullptr);
  // The current page is still the leaf that LoadNeighbourLeafFromMapping
  // read, unchanged, and the file has not changed it since nor does the
  // cache hold a newer copy: a skip need not take it afresh.
  bool CurrentLeafFromMappingStands() const;
  // The current page is an unchanged copy of the leaf the index cache holds,
  // the file exclusive or its read lock held by a read bracket (no other
  // process changes it meanwhile), no change open: a skip need not fetch
  // the leaf again to find that out.
  bool CurrentLeafFromCacheStands() const;
  // PositionOnKeyNearby for a key on the current leaf or ahead of it, with
  // the leaves ahead read by LoadNeighbourLeafFromMapping; false where it
  // does not serve (the position then stands, or its rank is unknown).
  bool PositionOnKeyAlongMappedLeaves(const uint8_t* key);
  // Keys whose record numbers rise (forward) or fall by exactly 1 from the
  // slot on, at most limit, ending before a record the filters hide; the
  // slot counts 1. 8965 on an empty page.
  int CountConsecutiveRecords(const TKDBPage& page, int limit, uint32_t slot, bool forward) const;

  // ---- B-tree: changes (under the write lock) ----
  void InsertIndexKey(const uint8_t* key, int32_t recordNumber) { AddKey(key, recordNumber); }
  void AddKey(const uint8_t* key, int32_t recordNumber);
  // 8965 when the key is not in the tree.
  void DeleteIndexKey(const uint8_t* key);
  void RemoveKey(const uint8_t* key);
  void UpdateIndexKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);

  // ---- B-tree: verification ----
  bool VerifyIndexKey(const uint8_t* key, int32_t recordNumber);
  // expectedFirstKey may be null; expectedCount is ignored without statistics.
  bool VerifyIndexPage(int32_t pageNumber, const uint8_t* expectedFirstKey, int64_t expectedCount);
  // While set, every page VerifyIndexPage walks is put into it.
  std::unordered_set<int32_t>* FPagesReached = nullptr;
  // The leaves met so far in key order: the last one's number and its
  // right neighbour's (each leaf links to the one met before it and back).
  struct TLeafChain {
    int32_t FirstLeft = 0;
    int32_t Last = 0;
    int32_t LastRight = 0;
  };
  bool VerifySubtree(int32_t pageNumber, const uint8_t* expectedFirstKey, int64_t expectedCount,
                     int level, int& leafLevel, std::unordered_set<int32_t>& seen, TLeafChain& chain);
  // Every full-text word of the record (string and memo fields) has its
  // key; false at the first one missing. The active index comes back
  // without its position (verify reads records by number).
  bool VerifyTextIndexEntries(const uint8_t* recordBuffer);

  // ---- position ----
  const TKDBPage* CurrentPage() const { return FCurrentPage.get(); }
  uint32_t CurKeyCounter() const { return FCurKeyCounter; }
  int64_t SequenceNumber() const { return FSequenceNumber; }
  bool BOF() const { return FBOF; }
  bool EOF_() const { return FEOF; }
  // The key of the current slot (KeySize bytes), or zeros without one.
  void GetCurrentKey(uint8_t* key) const;
  // Record number of the current slot in index order, 0 without one.
  int32_t CurrentSlotRecordNumber() const;
  void ClearPosition();

  // ---- Navigation, bookmarks and current record ----
  // Moves return 0 or the engine code (8705 BOF, 8706 EOF, 8709 no record);
  // the buffer they fill (when not null) is zeroed then.
  // The cursor's filters (callback filters, the range and visible-record
  // sets); made on first use.
  TKDBCursorFilters& Filters();
  // Every callback filter of the cursor asks filterHandler from now on.
  void SetFilterEventHandlers(const std::function<bool(const uint8_t* recordBuffer)>& filterHandler);
  // Makes another index (or record-number order) active: drops the range,
  // refreshes filters and stays on the same record when it is still visible.
  void SetIndexPos(uint8_t value);
  // 10022 for a name no index has (compared without regard to case).
  void SetIndexName(const std::string& value);
  // The active index's name; empty in record-number order.
  std::string IndexName() const;
  bool FiltersInEffect() const { return FFiltersInEffect; }
  int32_t RecordCount() const;
  int32_t RecordNumber() const;
  int32_t PhysicalRecordNumber() const;
  uint16_t SetToBegin();
  uint16_t SetToEnd();
  uint16_t GetNextRecord(uint8_t* recordBuffer);
  // In index order: the next record when its key equals key over its first
  // length bytes; otherwise 8706 without reading that record, the cursor
  // staying on the record it read last (the rows of one key value are read
  // without the row after them).
  uint16_t GetNextRecordWithKey(uint8_t* recordBuffer, const uint8_t* key, uint16_t length);
  uint16_t GetPriorRecord(uint8_t* recordBuffer);
  bool SetToRecordNumber(int32_t value);
  void SkipRecords(int32_t count);
  void GotoFirstRecord();
  void GotoLastRecord();
  // With lockIt: 8708 when the caller's copy (its hash) no longer matches the
  // stored record or the record was deleted meanwhile.
  uint16_t GetCurrentRecord(uint8_t* recordBuffer, bool lockIt = false);
  // The current record's field values (BLOBs copied into new ones, no
  // auto-increment values, no ID, hash or status) for a new record; 8709
  // when there is no current record.
  uint16_t CloneCurrentRecord(uint8_t* recordBuffer);
  void RefreshCurrentRecord(int direction);
  // A move's read of the record it landed on (direction 1 forward, 2
  // backward) from a copy of the run of records the move is about to reach,
  // read with one call (or, where their numbers are scattered, gathered from
  // the table's mapping) and checked against the checksums side by side (a
  // window, kept while the data file's scan serial stands), into
  // recordBuffer.  False where ReadRecord is to read it: no run ahead, a
  // cached buffer of it (which may hold a newer change), a record that is not
  // live or fails the plain checksum rule, a table whose records need more
  // than their bytes, a shared table outside a read bracket.
  bool ReadScanRecord(int32_t recordNum, int direction, uint8_t* recordBuffer);
  // Drops ReadScanRecord's window.
  void EndScanWindow();
  // A new window from recordNum on in the move's direction; false when the
  // move reaches no run of records beyond it.
  bool OpenScanWindow(int32_t recordNum, int direction);
  // Where recordNum lies in the window, when it does and the window holds.
  bool FindScanRecord(const TKDBDataFile* data, int32_t recordNum, size_t& at);
  // A window of the records of the next keys on the current leaf whose
  // numbers are scattered (a secondary index), at most `most`, copied from
  // the table's mapping (none where the file is not read through one: the
  // window's records then go through the cache); false, and no window,
  // where fewer than two of them would be read.
  bool OpenGatheredWindow(bool forward, int most);
  void SetCurrentRecord(int32_t recNumber);
  void VerifyCurrentRecord(int direction);
  void RepositionCurrentRecord();
  void RefreshRangeAndFilters();
  // After this cursor changed (or added) one record, or deleted one: the
  // range numbers, the filter sets and the filter-key list follow it.
  void RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                   const uint8_t* oldRecordBuffer);
  void RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* recordBuffer);
  // Lets change detection rebuild range, filters and position (installed by
  // the first navigation call after an open).
  void InstallNavigationRefresh();
  const uint8_t* CurrentRecordBuffer() const;
  void GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
  uint16_t BookmarkSize() const { return IsPhysicalNavigation() ? 4 : FKeyLayout.KeySize; }
  // BookmarkSize bytes; zeros without a current key.
  std::vector<uint8_t> GetBookmark() const;
  // The same into BookmarkSize bytes at bookmark, allocating nothing.
  void GetBookmark(uint8_t* bookmark) const;
  // RecordNumber(), and GetBookmark into `bookmark` where BookmarkSize() is
  // at most `room` bytes: what a dataset keeps of each record it reads, in
  // one call. False (bookmark untouched) where the bookmark is larger.
  bool RecordNumberAndBookmark(int32_t& recordNumber, uint8_t* bookmark, uint16_t room) const;
  // Without nearSet: false when the bookmark's record is gone or hidden (the
  // cursor stays). With nearSet: true, the cursor standing on that record or
  // the next visible one.
  bool SetToBookmark(const uint8_t* bookmark, bool nearSet);
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;
  // Range test of a record buffer and the record numbers of the keys inside
  // the range (the filter machinery's range set).
  bool RecordInRange(const uint8_t* recordBuffer);
  void AddKeyRangeToBitmap(TKDBBitmap& bitmap);

  // ---- Find, locate and ranges ----
  // key: a key (keyProvided) or a record buffer; searchFieldCount 0 = all
  // fields; partialLength: leading characters of the next field.
  bool Find(bool keyProvided, const uint8_t* buffer, int searchFieldCount, bool isSoftSeek,
            uint16_t partialLength, uint8_t* newRecordBuffer);
  // Equal field values in the first numberOfFields fields; the cursor stays
  // where it was when nothing matches.
  bool Locate(uint16_t numberOfFields, const uint16_t* fields, const uint8_t* recordBuffer,
              bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
  // Exact search of a record buffer's whole key (without the record ID for
  // an index that is not unique), whatever the range and filters; nothing
  // changes when it is not there. Runs inside the caller's read operation.
  bool ExactFind(const uint8_t* recordBuffer, uint8_t* newRecordBuffer);
  // Whether a key at or after the buffer's key exists (for a partial field
  // count: one whose leading fields are not above it).
  bool CompareFind(const uint8_t* recordBuffer, int searchFieldCount);
  // The current record's key equals keyBuffer over compareLength bytes.
  bool CompareCurrentRecordToKey(const uint8_t* keyBuffer, uint16_t compareLength);
  bool IndexAvailableForFields(uint16_t numberOfFields, const uint16_t* fields,
                               bool isCaseInsensitive, bool matchDescending, uint8_t& indexPos) const;
  // Null buffers stand for the lowest key; field counts below the key's
  // leave the rest open.
  void SetRange(bool keysProvided, const uint8_t* beginBuffer, int beginFieldCount,
                const uint8_t* endBuffer, int endFieldCount);
  void ResetRange();
  // Bytes the first fieldCount key fields take (flag and value each).
  uint16_t KeyCompareLength(int fieldCount) const;

  // The visible record numbers the navigation keeps (record-number order,
  // active filters).
  TKDBBitmap& FilterBitmap();

  // ---- Filters (expression texts need the SQL layer's services) ----
  // Each answers with the cursor repositioned on its current record (or the
  // next visible one).
  int32_t AddFilter(const std::string& filterExpr, bool caseInsensitive = false, bool noPartialMatch = false);
  int32_t AddFilter(const std::function<bool(const uint8_t* recordBuffer)>& handler);
  void ActivateFilter(int32_t handle);    // 0: every filter
  void DeactivateFilter(int32_t handle);  // 0: every filter
  void DropFilter(int32_t handle);        // 0: every filter
  // The levels of every filter, combined as an AND.
  uint8_t FilterOptimizeLevel();
  double FilterExecutionTime();

  // ---- Key ranges of the filter optimiser ----
  // One end of a range over the active index: keys compared with Key over
  // its first Length bytes; an absent key leaves that end open.
  struct TKDBKeyBound {
    const uint8_t* Key = nullptr;
    uint16_t Length = 0;
    bool Inclusive = true;
  };
  // Makes the index whose first key field is fieldNum active: the smallest
  // key wins, the lower position on a tie; unless anyIndex its case setting
  // must match for a string field. False (nothing changes) without one.
  bool ChangeToIndexForFields(uint16_t fieldNum, bool caseInsensitive, bool anyIndex);
  // The active index keeps lower-key counts (counts are 0 without them).
  bool ActiveIndexKeepsStatistics() const;
  // Keys of the active index inside the range, from the lower-key counts
  // (two root-to-leaf descents per end); with skipNulls a key whose first
  // field is NULL is left out.
  int32_t CountKeysInRange(const TKDBKeyBound& low, const TKDBKeyBound& high, bool skipNulls);
  // Sets the record numbers of those keys in bitmap.
  void ScanKeyRange(const TKDBKeyBound& low, const TKDBKeyBound& high, bool skipNulls, TKDBBitmap& bitmap);
  // Order of two keys of the active index over their first length bytes
  // (the full-text index compares its word as a prefix too).
  int CompareKeyPrefix(const uint8_t* a, const uint8_t* b, size_t length) const;
  // Keeps the active index and the position over work on other indexes.
  class TKDBIndexRestore {
   public:
    explicit TKDBIndexRestore(TKDBCursor& cursor);
    ~TKDBIndexRestore();
    TKDBIndexRestore(const TKDBIndexRestore&) = delete;
    TKDBIndexRestore& operator=(const TKDBIndexRestore&) = delete;

   private:
    TKDBCursor& c_;
    uint8_t indexPos_;
    std::unique_ptr<TKDBPage> page_;
    uint32_t slot_;
    int64_t sequence_;
    bool bof_, eof_;
  };

  // ---- Full-text search ----
  // True when fieldNum is a key field of the full-text index.
  bool InTextIndex(uint16_t fieldNum) const { return IsTextIndexField(fieldNum); }
  // Every searched word occurs in value (a word ending in "*" as a prefix;
  // stop words are not searched), and how often they occur together.
  bool TextSearch(uint16_t fieldNum, const std::string& searchText, const char* value, size_t length);
  int32_t TextOccurs(uint16_t fieldNum, const std::string& searchText, const char* value, size_t length);
  // The records whose field holds every searched word, from the full-text
  // index, and the smallest key count among the words. A search without a
  // word to look for selects every live record, as the record test does.
  void BuildTextSearchBitmap(uint16_t fieldNum, const std::string& searchText, TKDBBitmap& bitmap);
  int32_t GetTextSearchOptimizationCount(uint16_t fieldNum, const std::string& searchText);
  int32_t CurRecordNumber() const { return FCurRecordNumber; }
  void SetCurRecordNumber(int32_t v) { FCurRecordNumber = v; }

  // ---- Record changes, fields and locks ----
  // Every change runs the record triggers, takes the table's write lock
  // (unless this table is in a transaction) and the record's lock, checks
  // unique keys (9729) and changes by others (8708), writes the record and
  // every index, releases the locks and flushes. A failure goes to the
  // engine's error event, which may repeat the whole change. Outside a
  // transaction a failed attempt leaves the table as it was, in the caches
  // and on disk (its dirty buffers are dropped and the headers re-read), so a
  // retry starts clean; inside one the rollback drops it.
  void AppendRecord(uint8_t* recordBuffer, bool refreshFilter = true, bool setRecordHash = true,
                    bool skipKeyChecks = false, bool skipAutoInc = false, bool copyRecordNo = false);
  // The update of the current record; LastRecordBuffer holds the record as
  // it was when the edit began.
  void ModifyRecord(uint8_t* recordBuffer, bool unlockIt = true, bool refreshFilter = true,
                    bool skipKeyChecks = false);
  // recordBuffer is the caller's copy of the current record.
  void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter = true);
  void CancelRecord();
  // Makes record recordNum the current record and the record at edit start;
  // with lockIt under pessimistic locking it is locked first (10258).
  void LoadRecordForEdit(int32_t recordNum, bool lockIt);
  uint8_t* LastRecordBuffer();
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool v) { FSuppressTriggers = v; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool v) { FSuppressRecordIDs = v; }
  bool SuppressFieldTrimming() const { return FSuppressFieldTrimming; }
  void SetSuppressFieldTrimming(bool v) { FSuppressFieldTrimming = v; }
  bool InTransaction() const;

  // Fields by 1-based position (by number while the structure is altered);
  // 9985 for no such field. Pseudo fields 0xFFFF and 0xFFFE are never blank.
  // (Inline, as GetField: every field read of a scan asks.)
  const TKDBFieldDefinition* GetFieldDefinition(uint16_t fieldNum) const {
    if (!FAlteringStructure && fieldNum >= 1 && fieldNum < FFieldDefinitions.size())
      if (const TKDBFieldDefinition* field = FFieldDefinitions[fieldNum].get()) return field;
    return FindFieldDefinition(fieldNum);
  }
  const TKDBFieldDefinition* GetPhysicalFieldDefinition(uint16_t fieldNum) const;
  const TKDBFieldDefinition* GetFieldDefinitionByName(const std::string& nameOfField) const;
  bool FieldExists(const std::string& nameOfField) const;
  int PhysicalFieldCount() const;
  int PhysicalRecordSize() const;
  int BlobFieldCount() const;
  void GetFieldValue(const TKDBFieldDefinition& field, const uint8_t* recordBuffer, bool& isBlank,
                     uint8_t* fieldBuffer) const;
  // Where GetField finds the field's value in a record buffer, and the
  // number of bytes it copies from there: a read that needs no copy.
  // (Inline: the dataset's field reads ask it for every value they hand out.)
  const uint8_t* FieldValueAt(uint16_t fieldNum, const uint8_t* recordBuffer, bool& isBlank, size_t& bytes) const {
    return FieldValueIn(*GetFieldDefinition(fieldNum), recordBuffer, isBlank, bytes);
  }
  // A field's value in a record buffer: a pseudo field's bytes as they lie,
  // any other field's after its flag byte (zero: blank); a BLOB field holds
  // its 4-byte reference there.
  static const uint8_t* FieldValueIn(const TKDBFieldDefinition& field, const uint8_t* recordBuffer, bool& isBlank,
                                     size_t& bytes) {
    if (IsPseudoField(field.FieldNum)) {
      isBlank = false;
      bytes = field.DataSize;
      return recordBuffer + field.Offset;
    }
    isBlank = recordBuffer[field.Offset] == 0;
    bytes = field.DataType == kdbBlob ? 4 : field.DataSize;
    return recordBuffer + field.Offset + 1;
  }
  // fieldBuffer null makes the field blank. Strings lose trailing blanks
  // (not fixed-length ones), follow the field's case and are blank when empty.
  void PutFieldValue(const TKDBFieldDefinition& field, uint8_t* recordBuffer, bool blobEmpty,
                     bool writeToExpressions, const uint8_t* fieldBuffer);
  void GetField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer, bool& isBlank) const {
    GetFieldValue(*GetFieldDefinition(fieldNum), recordBuffer, isBlank, fieldBuffer);
  }
  void GetPhysicalField(uint16_t fieldNum, const uint8_t* recordBuffer, uint8_t* fieldBuffer,
                        bool& isBlank) const;
  void PutField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                bool writeToExpressions = false, bool blobEmpty = false);
  void PutPhysicalField(uint16_t fieldNum, uint8_t* recordBuffer, const uint8_t* fieldBuffer,
                        bool blobEmpty = false);
  // Look-ups in the cursor's own field list (a result set's fields differ
  // from its table's) and, the physical ones, in the table's fields with the
  // pseudo fields RecordID (0xFFFF, position -1) and RecordHash (0xFFFE,
  // position -2). Names compare without regard to case; a number, position
  // or name that names no field raises 9985.
  const TKDBFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) const;
  const TKDBFieldDefinition* GetFieldDefinitionByPos(int fieldIndex) const;
  const TKDBFieldDefinition* GetPhysicalFieldDefinitionByNumber(uint16_t fieldNum) const;
  const TKDBFieldDefinition* GetPhysicalFieldDefinitionByPos(int fieldIndex) const;
  const TKDBFieldDefinition* GetPhysicalFieldDefinitionByName(const std::string& nameOfField) const;
  // The table field a cursor field comes from; null when it has none (a
  // computed column).
  const TKDBFieldDefinition* GetPhysicalFieldDefinitionForFieldName(
      const std::string& nameOfField) const;
  // The table field's position (0xFFFF and 0xFFFE for the pseudo fields).
  uint16_t GetPhysicalFieldNumber(const std::string& nameOfField) const;
  // The cursor's copy at a position, replaced as a whole.
  void UpdateFieldDefinitionByPos(int fieldIndex, const TKDBFieldDefinition& buffer);
  // The table's definition at a position: number, name, subtype,
  // description, required flag, minimum, maximum and default.
  void UpdatePhysicalFieldDefinitionByPos(int fieldIndex, const TKDBFieldDefinition& buffer);

  // Record buffers: defaults, validity, identifiers, hash, computed fields.
  TKDBRecordBuffers& RecordBuffers();
  // The cursor's open BLOBs (field numbers of the cursor's fields unless
  // usePhysicalFields); the record changes write them back with the record.
  TKDBCursorBlobs& Blobs();
  void InitRecord(uint8_t* recordBuffer);
  void ClearRecord(uint8_t* recordBuffer);

  // Locks through the table manager (nothing for an exclusive or read-only
  // marked cursor). A lock that found the table changed refreshes the cursor.
  void LockRecord(int32_t recordToLock);  // 0: the current record; 10258
  void UnlockRecord(int32_t recordToUnlock, bool noRemoteCall = false);
  bool RecordIsLocked() const;
  bool TableIsLocked() const;
  void LockTable();
  void UnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  void ReadLockTable();
  bool LockSemaphore(int64_t semaphoreToLock);
  bool UnlockSemaphore(int64_t semaphoreToUnlock);
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
  void FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                    bool forceBlobHeader);
  void FlushOSBuffers();
  // Stands on the record that sourceCursor (on the same table) stands on;
  // 8710 when this cursor cannot see it.
  void SetToCursor(TKDBCursor& sourceCursor);
  // ---- end of record changes, fields and locks ----

  // ---- Table definitions, creation and housekeeping ----
  // Field definitions go in by position (element 0 is field 1); index
  // definitions as the 32 slots of the index file: 0 the primary index,
  // 1..numberOfIndexes the secondary ones, 31 the full-text index. The
  // checks raise at the first fault, before any file is touched, and leave
  // the definitions normalised in place (trimmed names, sizes, offsets).
  using TKDBFieldDefinitionList = std::vector<TKDBFieldDefinition>;
  using TKDBIndexDefinitionSlots = std::array<TKDBIndexDefinition, 32>;
  // 10015, 15878, 9492, 9487, 9498, then the field and index checks.
  void CheckTableDefinitions(int32_t newLocaleID, bool newEncrypted, const std::string& newPassword,
                             int32_t newIndexPageSize, int32_t newBlobBlockSize,
                             TKDBFieldDefinitionList& fieldDefinitions, uint8_t numberOfIndexes,
                             TKDBIndexDefinitionSlots& indexDefinitions);
  // 10038, 10000, 10006; with assignOffsets each stored field gets its
  // place from offset 25 on. A record beyond 65,534 bytes raises 9477 and
  // more than 256 BLOB fields 9498.
  void CheckFieldDefinitions(TKDBFieldDefinitionList& fieldDefinitions, bool assignOffsets,
                             bool allowExpressions);
  // 10022, 10027, 10023, 12292, 10026; sets KeyFieldCount and KeySize.
  void CheckIndexDefinitions(int32_t newIndexPageSize, const TKDBFieldDefinitionList& fieldDefinitions,
                             uint8_t numberOfIndexes, TKDBIndexDefinitionSlots& indexDefinitions);
  // The page size the largest key asks for: 4096, 8192 or 16384. Key
  // fields the list does not hold count nothing.
  static int32_t GetMaxPageSize(const TKDBFieldDefinitionList& fieldDefinitions,
                                uint8_t numberOfIndexes,
                                const TKDBIndexDefinitionSlots& indexDefinitions);

  // Creates the table's files (the cursor must be exclusive: 10253; not
  // read-only: 11013; 13060 when the table exists and overwriteExisting is
  // false). Page and block sizes are rounded up to a multiple of 8. A null
  // stop-word list keeps the engine's default stop words, an empty one
  // leaves none; an empty character set keeps the default set. The cursor
  // is left open with leaveOpen, else closed.
  void CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                   bool newEncrypted, const std::string& newPassword,
                   const std::string& newDescription, int32_t newIndexPageSize,
                   int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                   const TKDBLocaleStringList* newTextIndexStopWords,
                   const TCharSet& newTextIndexSpaceChars, const TCharSet& newTextIndexIncludeChars,
                   bool overwriteExisting, TKDBFieldDefinitionList& fieldDefinitions,
                   uint8_t numberOfIndexes, TKDBIndexDefinitionSlots& indexDefinitions,
                   bool leaveOpen);
  // On the open, exclusive cursor: every record, key and BLOB goes; the
  // definitions and the full-text parameters stay. The cursor stands at the
  // beginning.
  void EmptyTable();
  void EmptyIndex();
  // On a closed cursor (10031); the table's header must be readable (12036,
  // 10498 without its password). Every file of the table moves or goes; a
  // rename that fails part-way puts the files already moved back. Renaming
  // onto another existing table raises 13060; a folder in the new name is
  // dropped, as for TableName. The cursor keeps its table name.
  void DeleteTable();
  void RenameTable(const std::string& newTableName);
  // The table's data header: the table manager's while open, read from the
  // data file while closed (12036 for a file that is no table of this
  // version, 10498 without the password of an encrypted table). A closed
  // table of an older format reports its older header in today's terms
  // (VersionNum keeps the older byte); an encrypted one raises 12035, its
  // password being unreadable. password receives the matching session
  // password.
  void GetDataHeader(TKDBDataHeader& header, std::string& password);

  // Result cursors: take these definitions (computed fields allowed, placed
  // after the stored record), or place the current ones and name their origins.
  void SetFieldMapping(TKDBFieldDefinitionList& newFieldDefinitions);
  void SetDefaultFieldMapping();

  // File moves of table maintenance. Each either completes or leaves every
  // file where it was.
  // The table's files to the backup extensions (an older backup goes).
  void InternalBackupTable();
  // This cursor's table files become actualTableName in actualDatabaseManager.
  void InternalRestoreTable(TKDBDatabaseManager& actualDatabaseManager,
                            const std::string& actualTableName);
  // A copy of the open table's index file under the index backup extension
  // in tempDatabaseManager's folder, and the way back: unless removeOnly the
  // copy replaces the index file; with removeBackup the copy goes,
  // otherwise a copy kept in another folder moves into the table's folder.
  void InternalBackupIndex(TKDBDatabaseManager& tempDatabaseManager);
  void InternalRestoreIndex(TKDBDatabaseManager& tempDatabaseManager, bool removeOnly,
                            bool removeBackup);
  // A pass over the indexes that failed or stopped: the table goes back to
  // how it was when InternalBackupIndex copied its index, and the copy goes.
  // On disk the journal undoes everything since the copy's flush (a record
  // taken out for a key violation, pages the caches wrote as they filled)
  // and needs no new room; a table in memory takes the copy back.
  void UndoIndexPass(TKDBDatabaseManager& tempDatabaseManager);

  // Preconditions of maintenance: commit a running transaction of the
  // database; 10253 unless exclusive; 11013 when read-only; 10031 when open.
  void CheckTransaction();
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;

  // ---- Index building and maintenance ----
  // Adding or deleting an index needs the table open exclusively (10253) and
  // writable (11013); a running transaction is committed first. A new index
  // is built from every live record slot. A record that breaks a new unique
  // index fires OnDataLost (cause 1, the index name); while Continue stays
  // true (no handler, or SuppressKeyViolation without asking) it is removed
  // from the table once the whole build succeeded; a cleared Continue stops
  // the build. A stopped build, and any other error while building, puts
  // the index file back as it was and leaves every record in place; the
  // error itself is raised.
  void AddPrimaryIndex(TKDBIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                       bool sendProgress = true, bool sendDataLost = true);
  void AddSecondaryIndex(TKDBIndexDefinition& newIndexDefinition, bool suppressKeyViolation,
                         bool sendProgress = true, bool sendDataLost = true);
  // The index file was made anew at open: the primary index is built from
  // the records and the record count recounted.
  void RebuildPrimaryIndex();
  // Opening: what stops an index file made anew, the key-count check and
  // the copy of the index definitions kept at a read-write open.
  [[noreturn]] void RaiseOpenDamage(const std::string& what) const;
  void RefuseIndexesThatCannotBeBuilt() const;
  void CheckIndexesHoldEveryRecord();
  void KeepIndexDefinitionCopy();
  // The full-text settings as the data file keeps a copy of them, and a
  // copy made the cursor's settings (written at close).
  TKDBTextParamsCopy CurrentTextParamsCopy();
  void InstallTextParamsCopy(const TKDBTextParamsCopy& copy);
  void RebuildPrimaryIndexKeys();
  // Every index's keys (everyIndex) or the primary index's alone.
  void RebuildIndexKeys(bool everyIndex);
  // By name (blank: the primary index; 10022 for no such index) or position.
  // The primary index of a table with key fields becomes the automatic one
  // on the record ID; the automatic one itself stays.
  void DeleteIndex(const std::string& deleteIndexName);
  void DeleteIndexByPos(uint8_t curIndexPos, bool addPrimaryIfNeeded, bool adjustIndexDefinitions);
  // Every index but the automatic primary one and the full-text index.
  void DeleteAllIndexes();
  int IndexCount() const;
  bool AutoPrimaryIndex() const;
  // Puts every page of the tree below pageNumber on the free page list.
  void FreeIndexPages(int32_t pageNumber);
  // A text dump of the tree of an index for diagnosis; empty without a root.
  std::string DumpIndex(uint8_t indexPosToDump);
  void DumpIndexPage(int32_t pageNumber, bool recursive, std::string& text, int level = 1);
  // Pages and their free or used bytes, internal and leaf pages apart.
  void GetIndexFreeSpaceStats(uint8_t indexPosToCheck, int32_t& internalCount,
                              int64_t& internalSpace, int32_t& externalCount,
                              int64_t& externalSpace);
  void GetIndexSpaceStats(uint8_t indexPosToCheck, int32_t& internalCount, int64_t& internalSpace,
                          int32_t& externalCount, int64_t& externalSpace, int64_t& keyCount);
  void CollectFreeSpaceStats(int32_t pageNumber, int32_t& internalCount, int64_t& internalSpace,
                             int32_t& externalCount, int64_t& externalSpace, int level = 1);
  void CollectSpaceStats(int32_t pageNumber, int32_t& internalCount, int64_t& internalSpace,
                         int32_t& externalCount, int64_t& externalSpace, int64_t& keyCount,
                         int level = 1);
  // Events of long operations: percent done, and data about to be lost
  // (cause 0 unknown, 1 key violation) with the choice to go on.
  std::function<void(int32_t percentDone)> OnProgress;
  std::function<void(uint8_t cause, const std::string& contextInfo, bool& cont, bool& stopAsking)>
      OnDataLost;
  // Called with each record number before its key goes into a new index
  // (diagnosis, and tests that make a build fail part-way).
  std::function<void(int32_t recordNumber)> OnIndexBuildRecord;
  // Events of verify, repair and upgrade: a step with its percent done, and
  // one line of their log.
  std::function<void(const std::string& step, int32_t percentDone)> OnSteppedProgress;
  std::function<void(const std::string& logMessage)> OnLog;
  void DoSteppedProgress(const std::string& step, int32_t percentDone);
  void DoLog(const std::string& logMessage);
  void DoProgress(int32_t percentDone);
  void DoDataLost(uint8_t cause, const std::string& contextInfo, bool& cont, bool& stopAsking);
  int GetProgressPercent() const;
  // ---- end of index building and maintenance ----

  // ---- Table alteration, optimisation and copy ----
  // Causes of OnDataLost.
  enum TDataLossCause : uint8_t {
    dlUnknown = 0,
    dlKeyViolation = 1,
    dlValidityCheckFail = 2,
    dlFieldDeletion = 3,
    dlFieldConversion = 4
  };
  // On a closed, exclusive, writable cursor (10031, 10253, 11013). Field
  // definitions carry over the values of the existing field with the same
  // FieldNum; the cheapest way that the changes allow is taken (definitions
  // only, the index file rebuilt, or every record rewritten into a work
  // table that then takes the table's place). Values and records that do not
  // fit the new structure are reported through OnDataLost and dropped as it
  // answers; without a handler the first one stops the alteration and is
  // raised (9729 for a record that breaks a unique index, 9731 for a value
  // that does not fit its new field, the validity error otherwise), the
  // table left as it was.
  void AlterTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                  bool newEncrypted, const std::string& newPassword,
                  const std::string& newDescription, int32_t newIndexPageSize,
                  int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                  const TKDBLocaleStringList* newTextIndexStopWords,
                  const TCharSet& newTextIndexSpaceChars,
                  const TCharSet& newTextIndexIncludeChars, bool suppressBackups,
                  bool sendProgress, bool sendDataLost, TKDBFieldDefinitionList& fieldDefinitions,
                  uint8_t numberOfIndexes, TKDBIndexDefinitionSlots& indexDefinitions);
  // On a closed, exclusive, writable cursor: the table rewritten in the order
  // of an index (empty name: the primary index); deleted records' space goes.
  // Answers the records written.
  int32_t OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                        bool sendProgress = true);
  // On an open cursor: its visible fields (computed ones stored) and, with
  // copyData, its records in the current order, range and filters, into a
  // new table of another name or database ("Memory" for the in-memory one).
  void CopyTable(const std::string& newDatabaseName, const std::string& newTableName,
                 bool copyIndexes, bool sendProgress, bool copyData);

  // Change tests of an alteration: a change of storage or constraints, or a
  // plain integer turned auto-increment (names, descriptions and letter case
  // of default and limit texts are no change).
  static bool FieldDefinitionChanged(const TKDBFieldDefinition& current,
                                     const TKDBFieldDefinition& next);
  // 9985 for a key field the new field list lacks.
  bool IndexDefinitionChanged(const TKDBIndexDefinition& current, const TKDBIndexDefinition& next,
                              const TKDBFieldDefinitionList& newFieldDefinitions) const;
  // Key field numbers (FieldNum) replaced by the positions of the fields
  // that carry them; pseudo fields stay.
  void MapIndexKeyFields(TKDBIndexDefinition& definition) const;
  // On an open work table of an alteration: key fields mapped to positions,
  // then every field numbered by its position.
  void RenumberFields();

  // Shared by the three: the settings the open table is created with again.
  struct TKDBTableSettings {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0, UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    int32_t IndexPageSize = 0, BlobBlockSize = 0, LastAutoIncID = 0, LastRecordID = 0;
    std::shared_ptr<TKDBLocaleStringList> StopWords;
    TCharSet SpaceChars, IncludeChars;
  };
  TKDBTableSettings GetTableSettings();
  // The open table's field definitions (stored fields, by position) and
  // index slots as CreateTable takes them.
  void GetTableDefinitions(TKDBFieldDefinitionList& fieldDefinitions, uint8_t& numberOfIndexes,
                           TKDBIndexDefinitionSlots& indexDefinitions) const;
  // On an open work table: the table's counters after a rewrite.
  void SetLastIDs(int32_t lastAutoIncID, int32_t lastRecordID);
  // One field of a source record into a field of a record of this cursor:
  // blank stays blank, a BLOB is copied whole, any other value as it is
  // (both fields of one type and size). Physical field numbers.
  // With sourcePhysical false the source field is one of the source
  // cursor's own fields (computed ones included).
  void CopyFieldFrom(TKDBCursor& source, uint16_t sourceField, uint8_t* sourceRecord,
                     uint16_t field, uint8_t* record, bool sourcePhysical = true);
  // The swap of a rebuild, on the closed table cursor and the closed work
  // cursor: the table's files are set aside (keepBackup: under the backup
  // extensions; otherwise under a temporary name, removed once the swap
  // succeeded), then the work table's files take the table's name. A failure
  // puts the table's own files back and leaves the work table in place.
  void SwapInWorkTable(TKDBCursor& work, bool keepBackup);
  // Called with the work cursor between the two steps of a swap (diagnosis,
  // and tests that make the second step fail).
  std::function<void(TKDBCursor& work)> OnSwapWorkTable;
  TKDBDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  // Takes a live record that broke a unique index out of the table (under
  // exclusive use): every key that an index, the full-text index included,
  // holds for this record, whichever indexes got one so far; then its BLOBs
  // and its slot.
  void RemoveViolatingRecord(int32_t recordNumber);

 private:
  // GetFieldDefinition beyond its inline case: by number while the structure
  // is altered; raises 9985 for no such field.
  const TKDBFieldDefinition* FindFieldDefinition(uint16_t fieldNum) const;
  // The new settings of one alteration, resolved against the table's own.
  struct TAlterSettings;
  // The three ways of an alteration, on the open table cursor. The index
  // pass answers false when the data-lost handler stopped it.
  void AlterDefinitionsOnly(const TAlterSettings& settings, TKDBFieldDefinitionList& fieldDefinitions,
                            uint8_t numberOfIndexes, TKDBIndexDefinitionSlots& indexDefinitions);
  bool AlterIndexes(const TAlterSettings& settings, TKDBDatabaseManager& tempDatabase,
                    TKDBFieldDefinitionList& fieldDefinitions, uint8_t numberOfIndexes,
                    TKDBIndexDefinitionSlots& indexDefinitions);
  void AlterRecords(const TAlterSettings& settings, TKDBDatabaseManager& tempDatabase,
                    TKDBFieldDefinitionList& fieldDefinitions, uint8_t numberOfIndexes,
                    TKDBIndexDefinitionSlots& indexDefinitions);
  // A row or value an alteration would lose.  With an OnDataLost handler
  // the handler decides; without one the alteration stops at the first
  // (a dropped field is asked for, not lost) and AlterTable raises it, the
  // table left as it was.
  struct TAlterLoss {
    uint16_t Code = 0;
    std::string Field, Index, Value;
    int32_t Record = 0;
  };
  void AlterDataLost(uint8_t cause, const std::string& contextInfo, const TAlterLoss& loss, bool& cont,
                     bool& stopAsking);
  bool FAlterRefused = false;
  TAlterLoss FAlterLoss;
  // New locale, versions, counters, sizes, description and password into
  // the open table's data header.
  void UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                        uint16_t newUserMinorVersion, bool newEncrypted,
                        const std::string& newPassword, const std::string& newDescription,
                        int32_t newIndexPageSize, int32_t newBlobBlockSize,
                        int32_t newLastAutoIncID);
  // The full-text keys of a record (its string and memo words).
  std::vector<TKDBKeyBuffer> TextIndexKeysOf(const uint8_t* record);
  // The pages of the tree at a position go to the free list; no root left.
  void EmptyIndexTree(uint8_t indexPos);
  // What one verification or repair keeps between records.
  struct TRepairState;
  // One BLOB field's chain from blockNumber (0 afterwards when a repair
  // cut the field off it); true when it was sound.
  bool VerifyBlobChain(TRepairState& state, int32_t& blockNumber, int32_t recordID,
                       int32_t physicalRecordNumber, int32_t signature);
  bool ReadBlobChain(int32_t first, std::vector<uint8_t>& data, std::vector<int32_t>& blocks);
  bool BlobValueReadable(const TKDBFieldDefinition& field, int32_t first, std::vector<uint8_t>& value,
                         std::vector<int32_t>& blocks);
  struct TLostRecords;

 public:
  // ---- end of table alteration, optimisation and copy ----

  // ---- delimited text and streams (kdb_cursor_import.cpp, kdb_cursor_stream.cpp) ----
  // Fields of a delimited text file, one per column; a null entry on import
  // reads that column and drops it.
  using TKDBFieldPointers = std::vector<const TKDBFieldDefinition*>;
  // Appends one record per line of the file (lines end with CR LF or a lone
  // LF); with readHeaders the first line names the fields and the list is
  // not used.  Dates and times in the given formats, floats and decimals with
  // decSeparator.  Answers the records added; records added before a
  // failure stay.  11309 for text that does not fit the fields.
  int32_t ImportTable(const std::string& fileToImport, char delimiter,
                      const TKDBFieldPointers& fieldDefinitions, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator, bool readHeaders,
                      bool sendProgress = true);
  // Writes the records the cursor shows, one line each ended by CR LF;
  // strings in double quotes.  Answers the records written.  11310.
  int32_t ExportTable(const std::string& exportToFile, char delimiter,
                      const TKDBFieldPointers& fieldDefinitions, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator, bool writeHeaders,
                      bool sendProgress = true);
  // The stream buffer: signature digest, version, field descriptors, then
  // per record (in modes 1 and 2 behind a record header) a present byte and
  // the value of each field.  Mode 0: the records the cursor shows, loaded
  // as new records; mode 1: the same keeping record IDs, hashes and
  // numbers; mode 2: the changed slots of a cached-updates copy, applied to
  // the records they came from.
  std::vector<uint8_t> SaveToStream(uint8_t mode, bool sendProgress = true);
  // Checks every length against what remains: a damaged stream raises 11312.
  void LoadFromStream(const uint8_t* sourceBuffer, int64_t sourceBufferSize, uint8_t mode,
                      bool sendProgress = true, bool sendErrors = true);
  // A failure while applying a cached change: the handler answers 0 fail,
  // 1 abort, 2 retry, anything else skip.  OperationType 0 insert, 1 update,
  // 2 delete.
  std::function<void(int32_t recordNumber, uint16_t recordSize, uint8_t* recordBuffer,
                     uint8_t* oldRecordBuffer, const std::exception& e, uint8_t operationType,
                     bool retrying, uint8_t& response)>
      OnCacheError;
  void CacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                  const std::exception& e, uint8_t operationType, bool retrying, uint8_t& response);
  // ---- end of delimited text and streams ----

  // ---- cached updates (kdb_cursor_cached.cpp) ----
  // The copy a dataset edits instead of the table: a temporary table of the
  // in-memory database, in a session of its own, with the table's visible
  // fields and its indexes. The copy writes status 3 for every record it
  // changes and keeps deleted records as slots of status 1 outside the free
  // chain; each slot remembers the number of the table's record it copies
  // (0 for a record inserted in the copy). The copy, its database and its
  // session live until this cursor closes.
  // On the table's open cursor: the copy (made on the first call), in this
  // cursor's order, filled afresh with the records this cursor shows.
  TKDBCursor* GetCachedUpdatesCursor();
  // Empties the copy and fills it again from the records this cursor shows.
  void PopulateCachedUpdates();
  // On the copy: every record changed, deleted or inserted in it goes to
  // the table of destCursor, each change under a record lock; a delete of a
  // record changed since the copy was made fails with 8708. Each failure
  // goes to destCursor's CacheError; without a handler the first one is
  // raised and the changes before it stay applied.
  void ApplyCachedUpdatesToCursor(TKDBCursor& destCursor, bool sendErrors = true);
  void FreeCachedUpdatesCursor();
  TKDBCursor* CacheCursor() const { return FCacheCursor.get(); }
  // Kept for the dataset's error handler (the record object it hands out),
  // freed with the cursor.
  std::shared_ptr<void>& CacheCallbackRecordObject() { return FCacheCallbackRecordObject; }
  // ---- end of cached updates ----

  // ---- Verification, repair and upgrade ----
  // On a closed, exclusive cursor (10031, 10253; a repair also 11013 when
  // read-only). Walks the headers, every record slot with its BLOB chains,
  // the keys of every index and the counters; each finding goes to OnLog
  // (mended too unless verifyOnly) and the answer is true when there was
  // none. A repair rebuilds invalid indexes from the records; a record whose
  // key then breaks a unique index is taken out of the table.
  bool RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress, bool sendLog,
                   bool forceIndexRebuild, bool recoverDeletedRecords);
  class TRepairCopies;
  int32_t BlocksToCheck();
  void RebuildFreeBlockList(const std::unordered_set<int32_t>& claimed);
  bool StoppedCheck(bool verifyOnly, const std::string& message, TRepairCopies& copies);
  bool SetIndexFileAside(const std::string& reason, TRepairCopies& copies);
  bool CheckAndMendTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress, bool sendLog,
                         bool forceIndexRebuild, bool recoverDeletedRecords);
  // On a closed, exclusive, writable cursor (10031, 10253, 11013): a table
  // in one of the older file formats is rewritten in the current one. The
  // new files are written beside the old ones and take their places only
  // once all of them are complete (a failure before leaves the old table as
  // it was); the old files stay under the upgrade extensions. A repair then
  // rebuilds the indexes, the counts and the BLOB signatures. A table that
  // is already current is left alone (logged); an encrypted older table is
  // refused with 12035 and left alone.
  void UpgradeTable(bool sendProgress, bool sendLog);
  // A minimum, maximum or default text of an older table in today's form:
  // DATE, TIME and NOW keywords become CURRENT_DATE, CURRENT_TIME and
  // CURRENT_TIMESTAMP; dates, times, floats and decimals written in the
  // installed regional settings become their SQL texts. A float or decimal
  // text that does not convert raises.
  static std::string UpgradeConstraintText(const std::string& text, uint8_t dataType);
  // Called once every file of an upgrade took its place, before the repair
  // (diagnosis, and tests that make the swap fail).
  std::function<void()> OnUpgradeSwapped;
  // ---- end of verification, repair and upgrade ----

 private:
  // MappedPassRecord past its window: pins and checks the next one.
  const uint8_t* OpenMappedPassWindow(int32_t recordNum, const TKDBBitmap& ahead,
                                      const TKDBBitmap* unwrittenAtStart);
  [[noreturn]] void IndexCorrupt() const;
  void RequireIndexFile() const;
  void RequireDataFile() const;
  void LoadFieldDefinitions();
  void FreeFieldDefinitions();
  void CopyToCurrentPage(const TKDBPage& page, uint32_t slot);
  void WriteTextIndexParams();
  // One descent of the range bound calculation; false when it must restart.
  bool CountKeysBeforeBeginKey(int64_t& begin);
  bool CountKeysBeforeEndKey(int64_t& end);

  // Tree changes.
  void InsertKeyIntoPage(TKDBPage* page, const uint8_t* key, int64_t count, int32_t number);
  void SplitPage(TKDBPage* page, TKDBPage* newPage);
  bool ShiftIntoSibling(TKDBPage* page);
  void KeepTreeShallow(int depth);
  void CompactIndexTree();
  void UpdateParentKey(TKDBPage* page, const uint8_t* key);
  void DeleteKeyFromPage(TKDBPage* page);
  void MergeIntoLeftPage(TKDBPage* page, TKDBPage* neighbour);
  void MergeIntoRightPage(TKDBPage* page, TKDBPage* neighbour);
  void BalancePages(TKDBPage* left, TKDBPage* right, bool neighbourIsLeft);
  // Appends (or prepends) a slot copied from another page.
  void MoveSlot(const TKDBPage& from, uint32_t fromSlot, TKDBPage& to, uint32_t after);
  // A page on loan that must be there (8965 otherwise; no retry under the
  // write lock).
  TKDBPage* FetchForChange(int32_t pageNum);

  // ---- Navigation and find state ----
  void ClearNavPosition();
  bool RecordVisible(int32_t recordNumber) const;
  bool KeyInRange(const uint8_t* key) const;
  bool CurrentKeyVisible() const;
  bool StepVisible(bool forward, bool& reachedKey, bool& retry);
  bool SeekFirstNotBelow(const uint8_t* key, bool& retry);
  bool IndexGotoFirst(bool& retry);
  bool IndexGotoLast(bool& retry);
  bool IndexSkip(int32_t count, bool& retry);
  void RepositionByKey();
  // Descends by the lower-key counts to the key of that rank (clamped to
  // the index); false when the index is empty or keeps no counts.
  bool GotoSequenceNumber(int64_t sequence, bool& retry);
  // SetToRecordNumber's positioning with filters in effect: the first
  // visible key whose rank is not below the number.
  void GotoFilteredRecordNumber(int32_t value);
  // The filter-key list (the sorted keys of the visible records when they
  // are few) stands in for the walk over the filtered-out keys: every move is
  // a step in the list and one exact descent. Usable while it was built for
  // the active index and is not empty.
  enum class TFilterKeyMove { NotUsed, Positioned, Cleared, Kept };
  bool FilterKeysUsable() const;
  // An exact descent to key: the leaf becomes the position, with its rank.
  bool PositionOnKey(const uint8_t* key, bool& retry);
  // The same found from the position: on its own leaf or a few leaves on
  // either side, along the sibling links, the rank counted on from the
  // position's. False (the position untouched) when the key lies further,
  // is not there, or the leaf changed since the position was taken: the
  // descent decides then. retry: a fetch found the table changed.
  bool PositionOnKeyNearby(const uint8_t* key, bool& retry);
  // On the list entry pick chooses (asked again after the list was built
  // anew because another process changed the table); Positioned clears
  // BOF and EOF and sets the list position; Cleared: the entry's key was
  // not in the index, no position. NotUsed: the list is out of use. Kept:
  // proceed, asked after pick, said no and nothing moved.
  TFilterKeyMove PositionOnFilterKey(const std::function<size_t()>& pick,
                                     const std::function<bool()>& proceed = nullptr);
  // The list entry of the position (true), or where its key would go.
  bool FilterKeyIndexOfPosition(size_t& index);
  // The list versions of SkipRecords and RepositionByKey; false when the
  // list is out of use and the B-tree walk must do it.
  bool FilterKeySkip(int32_t count);
  bool FilterKeyReposition(bool bof, bool eof);
  // A record the filters no longer pass leaves the visible set and the list.
  void DropInvisibleRecord();
  void ChangeIndexPos(uint8_t value);
  void AddIndexAndRestart(TKDBIndexDefinition& d, bool primary, bool suppressKeyViolation);
  std::shared_ptr<TKDBFilterHost> FNavFilterHost;
  std::shared_ptr<TKDBCursorFilters> FNavFilters;
  bool FRangeFilterUpdating = false;
  uint16_t ReadMovedForward(uint8_t* recordBuffer);
  // A callback filter is active: its records are decided again at every
  // read lock, whatever the stamps say.
  bool HasActiveCallbackFilter() const;

  // Owner and table.
  TKDBDatabaseManager* FDatabaseManager = nullptr;
  TKDBTableManager* FTableManager = nullptr;
  TKDBIndexFile* FIndexFile = nullptr;  // the table's index file (or the bare one)
  TKDBDataFile* FDataFile = nullptr;    // the table's data file while open
  TKDBBlobFile* FBlobFile = nullptr;    // the table's BLOB file, when it has one
  std::string FTableName;
  std::string FErrorTableName;
  int32_t FLastDataUpdateStamp = 0, FLastIndexUpdateStamp = 0, FLastBlobUpdateStamp = 0;
  uint32_t FRollbacksSeen = 0;  // the table manager's rollbacks when last synchronised
  bool FIsOpen = false;
  bool FExclusive = false, FReadOnly = false, FMarkedReadOnly = false;
  bool FResultSet = false, FSourceTable = false, FTemporary = false, FSystemOpen = false;
  bool FCachedUpdates = false, FRepairing = false, FAlteringStructure = false;
  bool FNoCursorChangeDetection = false;

  // Record buffers (private copies) and field definitions.
  std::unique_ptr<TKDBRecord> FCurrentRecord, FLastRecord, FScratchRecord, FHashRecord;
  std::vector<std::unique_ptr<TKDBFieldDefinition>> FFieldDefinitions;  // by position, 0 unused
  int32_t FLocaleID = 0;
  uint16_t FFieldCount = 0, FRecordSize = 0;
  bool FHasValidityChecks = false, FHasDefaultValues = false, FHasExpressionFields = false,
       FHasAutoIncFields = false;

  // Position and active index.
  uint8_t FIndexPos = kNoIndexLoaded;
  TKDBKeyLayout FKeyLayout;
  bool FPlainKeys = false;  // KeysCompareAsBytes(FKeyLayout)
  std::unique_ptr<TKDBPage> FCurrentPage;  // copy of the current leaf
  // The position a move or search may have to put back. Its leaf copy is a
  // page taken from FSparePage (a new one only when none is spare), so that
  // searches and moves do not allocate pages; the page goes back to
  // FSparePage when the position is restored or released.
  struct TSavedPosition {
    std::unique_ptr<TKDBPage> Page;
    uint32_t Slot = 0;
    int64_t Sequence = 0;
    bool BOF = false, EOF_ = false;
    bool Lazy = false;
  };
  std::unique_ptr<TKDBPage> FSparePage;
  std::unique_ptr<TKDBPage> TakeSparePage();
  // Copies the position (leaf included).
  TSavedPosition SavePosition();
  // Back to a saved position (the leaf copied back).
  void RestorePosition(TSavedPosition& saved);
  // The saved position is not needed any more.
  void ReleasePosition(TSavedPosition& saved);
  // A lazy save copies nothing: the leaf copy moves into it only when the
  // position is about to replace or empty its leaf copy (one save at a time;
  // a nested one copies). End it with restore to go back to the position.
  void BeginLazySave(TSavedPosition& saved);
  void EndLazySave(TSavedPosition& saved, bool restore);
  TSavedPosition* FPendingSave = nullptr;
  // Before the current leaf copy changes: hands it to a pending lazy save.
  void KeepCurrentPageForSave();
  uint32_t FCurKeyCounter = 0;
  int64_t FSequenceNumber = 0;
  // The rank was found by a descent (or counted on by steps from one) since
  // the table last changed to this cursor's knowledge: only then may a move
  // count it on along the leaves (PositionOnKeyNearby). A position taken in
  // any other way, a change, or a refresh ends it.
  bool FRankKnown = false;
  bool FSteppingLeaves = false;  // see ReadsOnce
  int32_t FCurRecordNumber = 0;
  bool FBOF = false, FEOF = false;
  int64_t FBeginSequenceNumber = 0, FEndSequenceNumber = 0;
  bool FRangeInEffect = false, FFiltersInEffect = false;
  int32_t FFilterRecordCount = 0;
  TKDBKeyBuffer FBeginBuffer{}, FEndBuffer{};

  // Descent path.
  int FCurIndexLevel = 1;
  std::array<int32_t, kMaxIndexLevels> FParentPages{};
  int FDescentLevel = 0;  // level of the page a read-only descent holds
  // A search whose caller takes the record it lands on (a lookup) may
  // read its leaf and record from the mapping (LoadLeafFromMapping,
  // RefreshFoundRecord); one that positions for an edit or a delete leaves
  // them in the cache, where the change finds them.
  bool FLookupRead = false;
  // The leaf LoadNeighbourLeafFromMapping last made the current page: the
  // page object, its generation then, its number, the index file and the
  // file's scan serial then.
  struct TMappedLeaf {
    const TKDBPage* Page = nullptr;
    uint64_t Generation = 0;
    int32_t Number = 0;
    const void* File = nullptr;
    uint64_t Serial = 0;
  } FMappedLeaf;
  std::array<uint32_t, kMaxIndexLevels> FIndexKeyCounters{};

  // Full-text parameters.
  std::unique_ptr<TKDBLocaleStringList> FTextStopWords;
  TCharSet FTextSpaceChars, FTextIncludeChars;
  bool FTextParamsDirty = false, FTextParamsRead = false;

  // Read-ahead.
  int FReadAheadRecords = 1;
  // While ReadRecordAhead reads: the pass's records and the one it reads.
  const TKDBBitmap* FPassRecords = nullptr;
  int32_t FPassRecord = 0;
  // MappedPassRecord's window: records FPassFirst .. FPassFirst +
  // FPassUsable.size() - 1 pinned at FPassBytes, and which of them may be
  // handed out as they lie.
  const uint8_t* FPassBytes = nullptr;
  int32_t FPassFirst = 0;
  size_t FPassSize = 0;  // bytes of a slot
  std::vector<uint8_t> FPassUsable;
  // The window's slots to be digested, kept between windows for their room:
  // their field data, their places in the window, their memo hashes.
  std::vector<const void*> FPassData;
  std::vector<int> FPassWhich;
  std::vector<uint64_t> FPassHashes;
  std::vector<TMD5Digest> FPassDigests;
  // ReadScanRecord's window: records FScanFirst .. FScanFirst +
  // FScanChecked.size() - 1 of FScanFile, copied into FScanBytes under scan
  // serial FScanSerial, and which of them were live and sound then.
  const TKDBDataFile* FScanFile = nullptr;
  std::vector<uint8_t> FScanBytes;
  uint64_t FScanSerial = 0;
  // The data file's cache insert stamp when the window's records were
  // found absent from its cache.
  uint64_t FScanCacheStamp = 0;
  int32_t FScanFirst = 0;
  std::vector<uint8_t> FScanChecked;
  // A gathered window instead: the record numbers of its entries in the
  // order the move reaches them (empty for a run of consecutive numbers),
  // the entry after the last one found, its direction, and how many
  // records the next gathered window takes (more while a scan goes on).
  std::vector<int32_t> FScanNumbers;
  size_t FScanNext = 0;
  bool FScanForward = true;
  int FScanGather = 0;
  int FReadAheadBlocks = 1;
  int FTotalReadAheads = 0;
  int64_t FTotalSizeReadAheads = 0;

  // ---- Record changes, fields and locks: state ----
  friend class TKDBCursorRecordHost;
  friend class TKDBCursorBlobHost;
  // One change under the error event, dropping a failed attempt's writes.
  void CheckWritable();
  bool EnterChangeWriteLock();
  void RunChange(uint8_t errorType, int32_t recordNumber, uint8_t* recordBuffer,
                 const std::function<void()>& attempt);
  void DiscardFailedChange();
  // The number of the record a buffer copy was read from.
  int32_t ChangeRecordNumber(const TKDBRecord& record) const;
  // Back to the caller's index; with refreshFilter range, filters and
  // position follow the change.
  void FinishChange(uint8_t savedIndex, bool refreshFilter);
  // Full-text keys of the string fields of the full-text index: the words
  // of the old record (null for an insert) out, those of the new (null for
  // a delete) in. True when a key changed.
  std::set<std::string> TextIndexWords(const TKDBFieldDefinition& field, const uint8_t* record);
  bool UpdateTextIndexEntries(const uint8_t* oldRecord, const uint8_t* newRecord,
                              int32_t recordNumber);
  void FireTrigger(uint8_t triggerType, int32_t recordNumber, uint8_t* recordBuffer,
                   uint8_t* oldRecordBuffer);
  void CheckUniqueKeys(const uint8_t* newRecord, const uint8_t* oldRecord);
  [[noreturn]] void DuplicateKeyError() const;
  void RefreshAfterLock(bool changed);
  // RefreshAfterLock; where it fails, the record lock just taken and any
  // read lock are given back before the failure goes on.
  void RefreshAfterLockOrGiveItBack(int32_t lockedRecord, bool changed);
  // Releases one open of each BLOB the old record buffer (FLastRecord) holds.
  void FreeLastRecordBlobs();
  bool LocksApply() const { return !FExclusive && !FMarkedReadOnly; }
  // Takes record n's lock for a change (before the table's write lock)
  // unless this session holds it already; true when this call took it.
  bool LockChangeRecord(int32_t n);
  // An edit's lock on record n, taken under the table's read lock and
  // leaving it held: the caller reads the record and, finding it gone,
  // gives the lock back before the read lock goes, so that no append ever
  // meets it on the freed slot.
  void LockRecordForEdit(int32_t n);
  // LockChangeRecord for a delete: the record is locked under the table's
  // read lock and looked at before that goes; one already deleted (by
  // another workstation) is refused with 8708 and leaves its slot unlocked.
  bool LockRecordToDelete(int32_t n);
  bool Pessimistic() const;
  // Deleters defined beside the host, so this header stays light.
  struct TRecordHostDeleter {
    void operator()(TKDBRecordBufferHost* p) const;
  };
  struct TRecordBuffersDeleter {
    void operator()(TKDBRecordBuffers* p) const;
  };
  std::unique_ptr<TKDBRecordBufferHost, TRecordHostDeleter> FRecordHost;
  std::unique_ptr<TKDBRecordBuffers, TRecordBuffersDeleter> FRecordBuffers;
  struct TBlobHostDeleter {
    void operator()(TKDBBlobHost* p) const;
  };
  struct TCursorBlobsDeleter {
    void operator()(TKDBCursorBlobs* p) const;
  };
  // Declared after the record buffers: the BLOBs go first on destruction.
  std::unique_ptr<TKDBBlobHost, TBlobHostDeleter> FBlobHost;
  std::unique_ptr<TKDBCursorBlobs, TCursorBlobsDeleter> FCursorBlobs;
  bool FSuppressTriggers = false, FSuppressRecordIDs = false, FSuppressFieldTrimming = false;
  // ---- end of record changes state ----

  // ---- Cached-updates state ----
  TKDBSessionManager* FCacheSessionManager = nullptr;    // the copy's own session
  TKDBDatabaseManager* FCacheDatabaseManager = nullptr;  // "Memory" in that session
  std::unique_ptr<TKDBCursor> FCacheCursor;              // the copy
  std::shared_ptr<void> FCacheCallbackRecordObject;      // the dataset's record object

  // ---- Table definitions, creation and housekeeping: state and helpers ----
  // Renames the table's files through the database manager; on failure the
  // files already moved go back to their old names.  withBackups: the
  // table's own rename, which takes its backups along.
  void MoveTableFiles(TKDBDatabaseManager& target, const std::string& newTableName,
                      bool backupExtensions, bool withBackups = false);
  void PlaceComputedFields();

  // ---- Cursor gaps: memo words, facts ----
  // Words of one value (a string field's text or a memo's contents) as the
  // full-text keys hold them.
  std::set<std::string> TextWordsOf(const TKDBFieldDefinition& field, const char* value, size_t length);
  // The words of the changed open buffers of the memo fields of the
  // full-text index, taken before the buffers are written and freed:
  // field number -> (words of the value as loaded, words of the current value).
  struct TMemoWords {
    uint16_t FieldNum = 0;
    std::set<std::string> Old, New;
  };
  std::vector<TMemoWords> FMemoWords;
  void CollectMemoWords();
  // Search words of a search text (upper-cased, cut as the keys cut them;
  // stop words dropped unless they end in "*") and the counted words of a
  // value.
  std::vector<std::string> TextSearchWords(uint16_t fieldNum, const std::string& searchText);
  std::map<std::string, int32_t> TextWordCounts(uint16_t fieldNum, const char* value, size_t length);
  // Keys of the active index below the bound (with orEqual: not above it);
  // false when a fetch asked for a restart.
  bool CountKeysBelow(const uint8_t* key, size_t length, bool orEqual, int64_t& count);
  // The first key not failing the lower bound as the current position;
  // false at the end of the index (or retry).
  bool SeekLowBound(const TKDBKeyBound& low, bool& retry);
  // Runs a change of the filters and lets count and position follow it.
  void FollowFilterChange(const std::function<void()>& change);
  // True when the field number is a key field of the full-text index.
  bool IsTextIndexField(uint16_t fieldNum) const;
  // The data header of the closed cursor's table, read afresh on each ask;
  // false (header left empty) when no table is named.
  bool ClosedHeader(TKDBDataHeader& header, std::string* password = nullptr) const;

 public:
  // Sizes in bytes of the table's files (0 while the cursor is closed, and
  // for a BLOB file the table does not have); TableSize is their sum.
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  int64_t TableSize() const { return DataFileSize() + IndexFileSize() + BlobFileSize(); }
};

// A read bracket on a cursor's table for a scope.
class TKDBCursorReadBracket {
 public:
  explicit TKDBCursorReadBracket(TKDBCursor& cursor) : FCursor(cursor) { FCursor.BeginReadBracket(); }
  ~TKDBCursorReadBracket() {
    try {
      FCursor.EndReadBracket();
    } catch (...) {
    }
  }
  TKDBCursorReadBracket(const TKDBCursorReadBracket&) = delete;
  TKDBCursorReadBracket& operator=(const TKDBCursorReadBracket&) = delete;

 private:
  TKDBCursor& FCursor;
};

}  // namespace kdb
