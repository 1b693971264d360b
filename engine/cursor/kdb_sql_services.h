#pragma once
// What the storage and the managers call in the SQL side of the engine:
// the statement handle, the cursor's filter machinery, the low and high key
// fills, the full-text word keys and expression evaluation.
//
// The expression half (parsed filters, evaluation, SQL statements) lives in the SQL layer, which installs it in SQLServices(); until
// it is installed, every call that would need an expression raises a clear
// engine error instead of guessing. The rest is here in full: record-number
// order, ranges and callback filters, so that navigation works without SQL.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_statement_handle.h"
#include "engine/lib/kdb_bitmap.h"
#include "engine/lib/kdb_locale.h"
#include "engine/storage/kdb_keys.h"

namespace kdb {

class TKDBCursor;
class TKDBDatabaseManager;
class TKDBExprToken;

// A record source for expression evaluation: the value of a field of the
// record being evaluated, asked by field number. Answers false for a blank
// field; otherwise value holds the field's bytes (a text with its zero).
using TKDBFieldValueCallback = std::function<bool(std::uint16_t fieldNumber, std::vector<std::uint8_t>& value)>;

// The value an expression evaluated to, valid until the tree is evaluated
// again or freed.
struct TKDBExpressionResult {
  bool IsNull = true;
  std::uint8_t DataType = 0;
  std::int32_t DataSize = 0;
  std::uint8_t DataDecimals = 0;
  const std::uint8_t* Data = nullptr;
};

// The expression services of the SQL layer. Empty until it installs them.
struct TKDBSQLServices {
  // Creates the statement handle of one statement on a database manager.
  std::function<std::unique_ptr<TKDBStatementHandle>(TKDBDatabaseManager& owner)> CreateStatementHandle;
  // Parses, checks and compiles a filter text for a cursor into a token tree.
  std::function<std::shared_ptr<TKDBExprToken>(TKDBCursor* cursor, const std::string& filterExpr,
                                               bool caseInsensitive, bool noPartialMatch)>
      CompileFilter;
  // True when the record satisfies the filter tree; the cursor supplies its
  // field values (BLOBs included).
  std::function<bool(TKDBCursor* cursor, TKDBExprToken& tree, const std::uint8_t* recordBuffer,
                     std::int32_t localeID)>
      EvaluateFilter;
  // Levels (and with costs, counts and costs) of every node of a filter tree
  // on its cursor's indexes; cheaper conditions of an AND chain are moved to
  // the front. Answers the tree's level (a TKDBFilterOptimizeLevel).
  std::function<std::uint8_t(TKDBCursor& cursor, TKDBExprToken& tree, bool costs)> OptimizeFilter;
  // A test of a record's bytes that answers what EvaluateFilter answers for
  // the tree on the cursor, bound to both; empty when the tree holds
  // anything it does not decide.
  std::function<std::function<bool(const std::uint8_t* recordBuffer)>(TKDBCursor& cursor, TKDBExprToken& tree)>
      PrepareFilterTest;
  // The records among candidates that pass the tree, into records (sized to
  // the table's slots): from index key ranges where the tree allows it, by
  // reading and testing records where it does not.
  std::function<void(TKDBCursor& cursor, TKDBExprToken& tree, const TKDBBitmap& candidates, TKDBBitmap& records)>
      FilterRecords;
  // Evaluates an expression over a record (computed fields); its fields'
  // values come from fieldValue.
  std::function<TKDBExpressionResult(TKDBExprToken& tree, const std::uint8_t* recordBuffer, std::int32_t localeID,
                                     const TKDBFieldValueCallback& fieldValue)>
      EvaluateExpression;
};

// The process's SQL services.
TKDBSQLServices& SQLServices();

// The calls the storage and the managers make; each raises a clear engine
// error (11950) when the SQL layer has not installed the service. (Value
// conversion between types is the storage layer's ConvertDataValue.)
std::unique_ptr<TKDBStatementHandle> CreateStatementHandle(TKDBDatabaseManager& owner);
TKDBExpressionResult EvaluateFieldExpression(TKDBExprToken& tree, const std::uint8_t* recordBuffer,
                                             std::int32_t localeID, const TKDBFieldValueCallback& fieldValue);

// ---------------------------------------------------------------------------
// Key fills. The bytes of a key of the layout after compareLength become the
// lowest (FillLowKey) or highest (FillHighKey) values the key can take, so
// that a nearest search lands on the first (last) key with the given leading
// bytes. charMap is the table locale's character map (entry 0 lowest).
void FillLowKey(const TKDBKeyLayout& layout, const std::array<std::uint8_t, 256>& charMap, std::uint8_t* keyBuffer,
                std::uint16_t compareLength);
void FillHighKey(const TKDBKeyLayout& layout, const std::array<std::uint8_t, 256>& charMap, std::uint8_t* keyBuffer,
                 std::uint16_t compareLength);

// ---------------------------------------------------------------------------
// Full-text word keys. The caller splits a value into words with the engine's
// word rules (text filter hook, then BuildWordList with the cursor's
// full-text parameters); these build the keys of the full-text index.

// The full-text key of one word: field number, the word upper-cased under the
// locale and cut to 61 characters, the RecordID.
std::vector<std::uint8_t> TextIndexKey(std::uint16_t fieldNumber, const std::string& word, std::int32_t recordID,
                                       std::int32_t localeID);
// True for a stop word (compared without regard to case under the locale).
bool IsTextIndexStopWord(const TKDBLocaleStringList& stopWords, const std::string& word);
// The keys of every word of the list that is not a stop word.
std::vector<std::vector<std::uint8_t>> TextIndexKeys(std::uint16_t fieldNumber, const TKDBLocaleStringList& words,
                                                     const TKDBLocaleStringList& stopWords, std::int32_t recordID,
                                                     std::int32_t localeID);
// What an update changes: keys of old words to delete and of new words to
// insert. With equal RecordIDs, words present in both values are left alone.
struct TKDBTextIndexChanges {
  std::vector<std::vector<std::uint8_t>> Delete;
  std::vector<std::vector<std::uint8_t>> Insert;
};
TKDBTextIndexChanges TextIndexKeyChanges(std::uint16_t fieldNumber, const TKDBLocaleStringList& oldWords,
                                         const TKDBLocaleStringList& newWords, const TKDBLocaleStringList& stopWords,
                                         std::int32_t oldRecordID, std::int32_t newRecordID, std::int32_t localeID);

// ---------------------------------------------------------------------------
// Cursor filters.

// What the filter machinery asks of its cursor.
class TKDBFilterHost {
 public:
  virtual ~TKDBFilterHost() = default;
  virtual std::string FilterTableName() const = 0;
  virtual std::int32_t FilterLocaleID() const = 0;
  // Slots in use in the data file (0: no record slots).
  virtual std::int32_t PhysicalRecordsUsed() const = 0;
  // The table's count of live records.
  virtual std::int32_t TableRecordCount() const = 0;
  // True in record-number order (index position 255).
  virtual bool InRecordNumberOrder() const = 0;
  virtual bool HasRange() const = 0;
  // Sets the record numbers of the keys between the range keys.
  virtual void AddRangeToBitmap(TKDBBitmap& bitmap) = 0;
  // True when the record's key of the active index lies inside the range.
  virtual bool RecordInRange(const std::uint8_t* recordBuffer) = 0;
  // The record buffer size and a read of one slot; false for a free or
  // deleted slot.
  virtual std::size_t FilterRecordSize() const = 0;
  virtual bool ReadFilterRecord(std::int32_t recordNumber, std::uint8_t* buffer) = 0;
  // The same in a pass forward over the records set in `ahead`, which a
  // miss may load in runs.
  virtual bool ReadFilterRecordAhead(std::int32_t recordNumber, const TKDBBitmap& ahead, std::uint8_t* buffer) {
    (void)ahead;
    return ReadFilterRecord(recordNumber, buffer);
  }
  // The same for a record the filters passed, read for its key: the host
  // may hand out its bytes as the filter's pass checked them, without
  // loading it into a cache. Reads end with EndFilterRead.
  virtual bool ReadFilterKeyRecord(std::int32_t recordNumber, const TKDBBitmap& ahead, std::uint8_t* buffer) {
    return ReadFilterRecordAhead(recordNumber, ahead, buffer);
  }
  // The table read lock around a batch of reads.
  virtual void BeginFilterRead() = 0;
  virtual void EndFilterRead() = 0;
  // The active index: its position (255 record-number order) and key layout.
  virtual std::uint8_t ActiveIndexPos() const = 0;
  virtual const TKDBKeyLayout& ActiveKeyLayout() const = 0;
  // The cursor itself, for expression filters that read through it (none
  // for a host that is not a cursor).
  virtual TKDBCursor* FilterCursor() { return nullptr; }
};

// A callback filter: true keeps the record.
using TKDBFilterHandler = std::function<bool(const std::uint8_t* recordBuffer)>;

enum TKDBFilterOptimizeLevel : std::uint8_t { kFilterOptNone = 0, kFilterOptPartial = 1, kFilterOptFull = 2 };

// The filters, range set and visible-record set of one cursor. The cursor
// owns one and forwards its filter calls; it repositions itself afterwards.
class TKDBCursorFilters {
 public:
  static constexpr std::size_t kMaxFilters = 64;

  explicit TKDBCursorFilters(TKDBFilterHost& host);
  ~TKDBCursorFilters();
  TKDBCursorFilters(const TKDBCursorFilters&) = delete;
  TKDBCursorFilters& operator=(const TKDBCursorFilters&) = delete;

  // Settings from the engine manager.
  std::uint8_t FilterIndexThreshhold = 1;  // percent
  std::uint16_t MaxReadLockCount = 100;    // batches of a full scan

  // Adds a filter (not yet active) and returns its handle, 1 or more. An
  // expression text or token tree needs the SQL layer's filter services
  // (10051 without them); with neither, the handler decides; with no handler
  // either 10051. The 65th filter raises 9482. A token tree is shared: the
  // filter frees it with itself when it holds the last reference.
  std::int32_t AddFilter(const std::string* filterExpr, std::shared_ptr<TKDBExprToken> tokens,
                         TKDBFilterHandler handler, bool caseInsensitive = false, bool noPartialMatch = false,
                         TKDBCursor* cursor = nullptr);
  void ActivateFilter(std::int32_t handle);    // 0: every filter
  void DeactivateFilter(std::int32_t handle);  // 0: every filter
  void DropFilter(std::int32_t handle);        // 0: every filter
  void FreeAllFilters();
  void UpdateFiltersInEffect();
  bool HasActiveCallbackFilter() const;
  // Every callback filter (one without an expression) asks handler from now
  // on; expression filters stay as they are. An empty handler for a
  // callback filter raises 10051.
  void SetCallbackHandlers(const TKDBFilterHandler& handler);
  TKDBFilterOptimizeLevel GetFilterOptimizeLevel() const;
  std::size_t FilterCount() const { return filters_.size(); }

  // The range-and-filter refresh, in this order.
  void ResetActiveFilters();
  void UpdateActiveFilters();
  void CombineFilterBitmaps();
  void BuildFilterKeys();
  // All three, under the host's read lock where the scan needs it.
  void Refresh();

  // Upkeep as records change.
  bool VerifyRecordInFilters(std::int32_t recordNumber, const std::uint8_t* recordBuffer, bool deleted);
  void UpdateRecordInFilters(std::int32_t recordNumber, const std::uint8_t* recordBuffer);
  // oldRecordBuffer null: a new record, only its key may come in.
  void UpdateFilterKey(std::int32_t recordNumber, const std::uint8_t* recordBuffer,
                       const std::uint8_t* oldRecordBuffer);
  void DeleteRecordFromFilters(std::int32_t recordNumber);
  void DeleteFilterKey(const std::uint8_t* recordBuffer);

  // The filter-key list: sorted keys of the visible records in one index.
  bool FilterKeysInUse() const;
  bool FindFilterKey(const std::uint8_t* key, std::size_t& index) const;
  void ClearFilterKeys() { FFilterKeys.clear(); }
  // Takes a key out of the list (nothing when it is not there).
  void DropFilterKey(const std::uint8_t* key);
  const std::vector<std::vector<std::uint8_t>>& FilterKeys() const { return FFilterKeys; }

  // State the navigation reads.
  bool FFiltersInEffect = false;
  TKDBBitmap FFilterBitmap;              // visible record numbers
  TKDBBitmap FRangeBitmap;               // record numbers inside the range
  std::int32_t FFilterRecordCount = 0;
  std::uint8_t FFilterKeyIndexPos = 0;
  std::size_t FFilterKeyPos = 0;          // the list entry navigation stands on
  double FilterExecutionTime = 0;        // seconds, of the last activation

 private:
  struct Filter;
  Filter* FindHandle(std::int32_t handle);
  void RecomputeFilter(Filter& filter, const TKDBBitmap& start);
  bool FilterAccepts(Filter& filter, const std::uint8_t* recordBuffer);
  void FillAllSlots(TKDBBitmap& bitmap) const;
  std::vector<std::uint8_t> KeyOf(const std::uint8_t* recordBuffer) const;
  void InsertFilterKey(std::vector<std::uint8_t> key);
  void RemoveFilterKey(const std::uint8_t* key);

  TKDBFilterHost& host_;
  std::vector<std::unique_ptr<Filter>> filters_;
  std::int32_t nextHandle_ = 1;
  std::vector<std::vector<std::uint8_t>> FFilterKeys;
};

}  // namespace kdb
