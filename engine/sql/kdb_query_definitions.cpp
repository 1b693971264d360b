/*
 * Turns parsed CREATE TABLE, CREATE INDEX and ALTER TABLE items into field and index definitions,
 * which the three Prepare functions write to the caller's output after resetting it. Columns are
 * settled before index keys, because a key stores field numbers that are looked up by name in the
 * finished column list. The field numbers and, for ALTER TABLE, the table options are also written
 * back into the query manager. The helpers count on the verifier's error calls not returning: the
 * code after a failed check assumes that the check held.
 */
#include "engine/sql/kdb_query_definitions.h"

#include <algorithm>

#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

namespace {

// Longer text is shortened silently, without an error, and the width counts bytes.
std::string Cut(const std::string& s, size_t width) { return s.size() > width ? s.substr(0, width) : s; }

// The position of an item for messages: its name token when it has one.
void ErrorAtItem(TKDBQueryManager& q, const TKDBExprToken* token, int32_t line, int32_t column,
                 const std::string& message) {
  // The first call raises, so the line and column serve only items without a token.
  if (token) q.FVerifier.GeneralError(*token, message);
  q.FVerifier.GeneralError(line, column, message);
}

// Leaves FieldNum alone; the caller assigns it, since the numbering differs between a new table
// and an altered one.
void FillFieldDefinition(const TKDBCreateField& f, TKDBFieldDefinition& d) {
  d.FieldName = Cut(f.FFieldName, 60);
  d.Description = Cut(f.FDescription, 100);
  d.DataType = f.FDataType;
  d.SubType = f.FSubType;
  d.Length = 0;
  d.Decimals = 0;
  // Length and decimals stay 0 for types that do not use them, even if the item carries a value.
  if (f.FDataType == kdbString || f.FDataType == kdbBytes || f.FDataType == kdbVarBytes) d.Length = f.FLength;
  if (f.FDataType == kdbBCD) d.Decimals = f.FDecimals;
  d.Required = f.FRequired;
  d.CharCase = f.FCharCase;
  d.Default = Cut(f.FDefaultValue, 100);
  d.Minimum = Cut(f.FMinimumValue, 100);
  d.Maximum = Cut(f.FMaximumValue, 100);
  d.Compression = f.FCompression;
  d.ExpressionField = false;
}

// A key column's field number among the given columns (in position order):
// at each position the column's own name first, then the record ID and the
// record hash.
uint16_t ResolveKeyColumn(TKDBQueryManager& q, const TKDBCreateIndexField& column,
                          const TKDBCursor::TKDBFieldDefinitionList& fields) {
  // Because the two special names are tested at each position, they win over a real column of that
  // name unless it comes first. With columns (ID, RecordID), the key name RecordID gives the
  // record ID at position 1 and the second column is not reached.
  for (const TKDBFieldDefinition& d : fields) {
    if (SameNameNoCase(d.FieldName, column.FFieldName)) return d.FieldNum;
    if (SameNameNoCase(column.FFieldName, "RecordID")) return kRecordIDFieldNum;
    if (SameNameNoCase(column.FFieldName, "RecordHash")) return kRecordHashFieldNum;
  }
  if (column.FExpressionTokens) q.FVerifier.ExpectedTokenTypesError(*column.FExpressionTokens, {etFIELD});
  // Without a token from the statement, a temporary one carries the name into the message.
  TKDBExprToken t;
  t.FTokenLiteral = column.FFieldName;
  q.FVerifier.ExpectedTokenTypesError(t, {etFIELD});
}

// Name, flags and key columns of an index item into a definition.
void FillIndexDefinition(TKDBQueryManager& q, const TKDBCreateIndex& item,
                         const TKDBCursor::TKDBFieldDefinitionList& fields, TKDBIndexDefinition& d) {
  // Must come before the loop below, which writes one KeyFields slot per column, and before the
  // count is narrowed to 8 bits.
  if (item.FFieldsList.size() > kMaxKeyFields)
    ErrorAtItem(q, nullptr, item.FLine, item.FColumn,
                "Maximum number of index columns (" + std::to_string(kMaxKeyFields) + ") exceeded");
  // In ALTER TABLE the slot still holds the table's old primary index. Clearing it matters most
  // for the descending flags, as KeyDescending below is only ever set to true.
  d = TKDBIndexDefinition{};
  d.IndexName = Cut(item.FIndexName, kMaxIndexNameLength);
  d.KeyUnique = item.FUnique;
  d.KeyCaseInsensitive = item.FCaseInsensitive;
  d.KeyCompressionType = item.FCompressionLevel;
  d.NoKeyStatistics = item.FNoKeyStats;
  d.KeyFieldCount = uint8_t(item.FFieldsList.size());
  for (size_t i = 0; i < item.FFieldsList.size(); ++i) {
    const TKDBCreateIndexField& column = *item.FFieldsList[i];
    d.KeyFields[i] = ResolveKeyColumn(q, column, fields);
    d.KeyDescendingFields[i] = column.FDescending;
    // One descending column is enough to mark the whole index; the per-column flags tell which
    // ones.
    if (column.FDescending) d.KeyDescending = true;
  }
}

void FillTextIndexDefinition(TKDBQueryManager& q, const TKDBCreateIndex& item,
                             const TKDBCursor::TKDBFieldDefinitionList& fields, TKDBIndexDefinition& d) {
  if (item.FFieldsList.size() > kMaxKeyFields)
    ErrorAtItem(q, nullptr, item.FLine, item.FColumn,
                "Maximum number of index columns (" + std::to_string(kMaxKeyFields) + ") exceeded");
  // Starts from the empty full text definition and fills in only the key columns; the item's name,
  // uniqueness and descending flags are not taken over.
  d = EmptyFullTextIndex();
  d.KeyFieldCount = uint8_t(item.FFieldsList.size());
  for (size_t i = 0; i < item.FFieldsList.size(); ++i) d.KeyFields[i] = ResolveKeyColumn(q, *item.FFieldsList[i], fields);
}

// Gives a zero-based index into the list, not a field number, or -1 when the name is absent.
int FindColumn(const TKDBCursor::TKDBFieldDefinitionList& fields, const std::string& name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameNameNoCase(fields[i].FieldName, name)) return int(i);
  return -1;
}

void MissingColumn(TKDBQueryManager& q, const TKDBCreateField& f) {
  if (f.FExpressionTokens) q.FVerifier.ExpectedTokenTypesError(*f.FExpressionTokens, {etFIELD});
  TKDBExprToken t;
  t.FTokenLiteral = f.FFieldName;
  q.FVerifier.ExpectedTokenTypesError(t, {etFIELD});
}

// The count includes the column about to be added: 1024 passes and 1025 is refused.
void CheckColumnCount(TKDBQueryManager& q, const TKDBCreateField& f, size_t count) {
  if (count > kMaxStatementColumns)
    ErrorAtItem(q, f.FExpressionTokens.get(), 0, 0,
                "Maximum number of columns (" + std::to_string(kMaxStatementColumns) + ") exceeded");
}

}  // namespace

void PrepareCreateTable(TKDBQueryManager& q, TKDBTableDefinitions& out) {
  out = TKDBTableDefinitions{};
  uint16_t position = 0;
  for (auto& f : q.FCreateFields) {
    CheckColumnCount(q, *f, size_t(position) + 1);
    ++position;
    // Hands the number back to the parsed item as well, so item and definition agree.
    f->FFieldNum = position;
    TKDBFieldDefinition d;
    d.FieldNum = position;
    FillFieldDefinition(*f, d);
    out.Fields.push_back(std::move(d));
  }

  // The primary key item takes slot 0 wherever the statement wrote it, so
  // that a column's UNIQUE written before the table's PRIMARY KEY stays a
  // secondary index.
  std::vector<const TKDBCreateIndex*> order;
  for (auto& item : q.FCreateIndexes) order.push_back(item.get());
  // An empty index name is what marks the primary key item.
  auto primary = std::find_if(order.begin(), order.end(), [](const TKDBCreateIndex* i) { return i->FIndexName.empty(); });
  // Rotating keeps the other items in their written order: A, B, primary, C becomes primary, A, B,
  // C.
  if (primary != order.end()) std::rotate(order.begin(), primary, primary + 1);
  // Slot 31 belongs to the full text index, so a 32nd item, order[31], must be refused before
  // anything is filled; the error points at that item.
  if (order.size() > kMaxStatementIndexes)
    ErrorAtItem(q, nullptr, order[kMaxStatementIndexes]->FLine, order[kMaxStatementIndexes]->FColumn,
                "Maximum number of indexes (" + std::to_string(kMaxStatementIndexes) + ") exceeded");
  if (order.empty()) {
    out.Indexes[0] = TKDBIndexDefinition{};
    out.Indexes[0].KeyFieldCount = 1;
    out.Indexes[0].KeyFields[0] = kRecordIDFieldNum;
    out.IndexCount = 0;
  } else {
    for (size_t k = 0; k < order.size(); ++k) FillIndexDefinition(q, *order[k], out.Fields, out.Indexes[k]);
    // Counts secondary indexes only: three items give 2. The full text slot is not counted either.
    out.IndexCount = uint8_t(order.size() - 1);
  }
  if (q.FCreateTextIndex) FillTextIndexDefinition(q, *q.FCreateTextIndex, out.Fields, out.Indexes[kFullTextIndexPos]);
}

void PrepareCreateIndex(TKDBQueryManager& q, TKDBCursor& table, TKDBTableDefinitions& out) {
  out = TKDBTableDefinitions{};
  TKDBCursor::TKDBFieldDefinitionList fields;
  // Physical positions start at 1. The columns only serve to resolve the key names; out.Fields
  // stays empty.
  for (int pos = 1; pos <= table.PhysicalFieldCount(); ++pos)
    if (const TKDBFieldDefinition* d = table.GetPhysicalFieldDefinitionByPos(pos)) fields.push_back(*d);
  if (!q.FCreateIndexes.empty()) FillIndexDefinition(q, *q.FCreateIndexes.front(), fields, out.Indexes[0]);
}

void PrepareAlterTable(TKDBQueryManager& q, TKDBCursor& table, TKDBTableDefinitions& out) {
  out = TKDBTableDefinitions{};
  bool& altered = q.FStructureAltered;

  // Table options: a given one changes the table, the others are handed
  // back as the table has them.
  if (q.FEncryptedSet) altered = true;
  else {
    q.FEncrypted = table.Encrypted();
    q.FEncryptionPassword = table.Password();
  }
  if (q.FLocaleIDSet) altered = true;
  else q.FLocaleID = table.LocaleID();
  if (q.FIndexPageSizeSet) altered = true;
  else q.FIndexPageSize = table.IndexPageSize();
  if (q.FBlobBlockSizeSet) altered = true;
  else q.FBlobBlockSize = table.BlobBlockSize();
  if (q.FDescriptionSet) altered = true;
  else q.FDescription = table.Description();
  if (q.FUserMajorVersionSet) altered = true;
  else q.FUserMajorVersion = table.UserMajorVersion();
  if (q.FUserMinorVersionSet) altered = true;
  else q.FUserMinorVersion = table.UserMinorVersion();
  if (q.FStopWordsSet || q.FSpaceCharsSet || q.FIncludeCharsSet) altered = true;

  // Current columns (hidden ones are not part of the structure), and the
  // highest field number: new columns number above it, so that a dropped
  // column's number is never given to a new one.
  uint16_t highest = 0;
  for (int pos = 1; pos <= table.PhysicalFieldCount(); ++pos) {
    const TKDBFieldDefinition* d = table.GetPhysicalFieldDefinitionByPos(pos);
    if (!d || d->Hidden) break;
    out.Fields.push_back(*d);
    highest = std::max(highest, d->FieldNum);
  }

  // Items apply in written order, each to the list the earlier ones left, so names and positions
  // refer to that intermediate state. Dropping a column and then adding one of the same name
  // works, and the new one gets a new number.
  for (auto& item : q.FCreateFields) {
    TKDBCreateField& f = *item;
    const int at = FindColumn(out.Fields, f.FFieldName);
    if (f.FAddField) {
      if (at >= 0) {
        if (f.FOnlyIfNotExists) continue;
        ErrorAtItem(q, f.FExpressionTokens.get(), 0, 0, "Duplicate " + f.FFieldName + " column not allowed");
      }
      CheckColumnCount(q, f, out.Fields.size() + 1);
      altered = true;
      TKDBFieldDefinition d;
      // With columns numbered 1, 2 and 5, dropping 5 and adding one gives 6, because the maximum
      // was taken before any drop.
      d.FieldNum = ++highest;
      FillFieldDefinition(f, d);
      f.FFieldNum = d.FieldNum;
      const size_t count = out.Fields.size() + 1;
      // Positions start at 1 and 0 means none given. With three columns count is 4, so position 4
      // or anything beyond it appends.
      if (f.FAtPos != 0 && f.FAtPos <= count) out.Fields.insert(out.Fields.begin() + (f.FAtPos - 1), std::move(d));
      else out.Fields.push_back(std::move(d));
      continue;
    }
    if (at < 0) {
      if (f.FOnlyIfExists) continue;
      MissingColumn(q, f);
    }
    if (f.FDropField) {
      altered = true;
      out.Fields.erase(out.Fields.begin() + at);
      continue;
    }
    // REDEFINE: move first, then change what the item gives.
    size_t pos = size_t(at);
    if (f.FAtPos != 0) {
      // The target is the index after the move, and positions past the end mean last. In A, B, C,
      // D, moving A to position 3 gives target 2; erasing first and then inserting there yields B,
      // C, A, D.
      const size_t target = f.FAtPos <= out.Fields.size() ? size_t(f.FAtPos - 1) : out.Fields.size() - 1;
      if (target != pos) {
        // A move alone is a change of the table too.
        altered = true;
        TKDBFieldDefinition moved = std::move(out.Fields[pos]);
        out.Fields.erase(out.Fields.begin() + pos);
        out.Fields.insert(out.Fields.begin() + target, std::move(moved));
        pos = target;
      }
    }
    // Taken only after the move, since erase and insert shift the elements a reference would point
    // at.
    TKDBFieldDefinition& d = out.Fields[pos];
    // Type 0 means the item gave no type. A given type replaces length and decimals too, so none
    // of the old type's sizes linger.
    if (f.FDataType != 0) {
      altered = true;
      d.DataType = f.FDataType;
      d.SubType = f.FSubType;
      d.Length = 0;
      d.Decimals = 0;
      if (f.FDataType == kdbString || f.FDataType == kdbBytes || f.FDataType == kdbVarBytes) d.Length = f.FLength;
      if (f.FDataType == kdbBCD) d.Decimals = f.FDecimals;
    }
    // Only the name changes; the field number stays, and index keys refer to columns by that
    // number.
    if (!f.FNewFieldName.empty()) {
      altered = true;
      d.FieldName = Cut(f.FNewFieldName, 60);
    }
    if (f.FDescriptionSet) altered = true, d.Description = Cut(f.FDescription, 100);
    if (f.FCharCaseSet) altered = true, d.CharCase = f.FCharCase;
    if (f.FRequiredSet) altered = true, d.Required = f.FRequired;
    if (f.FDefaultValueSet) altered = true, d.Default = Cut(f.FDefaultValue, 100);
    if (f.FMinimumValueSet) altered = true, d.Minimum = Cut(f.FMinimumValue, 100);
    if (f.FMaximumValueSet) altered = true, d.Maximum = Cut(f.FMaximumValue, 100);
    if (f.FCompressionSet) altered = true, d.Compression = f.FCompression;
    d.ExpressionField = false;
    f.FFieldNum = d.FieldNum;
  }

  // Indexes: the table's own, then the statement's primary key items.
  TKDBCursor::TKDBFieldDefinitionList currentFields;
  uint8_t indexCount = 0;
  // Fills the index slots from the table, so it has to run before the items below overwrite slot
  // 0. The columns it returns are the unaltered ones and are not used further.
  table.GetTableDefinitions(currentFields, indexCount, out.Indexes);
  out.IndexCount = indexCount;
  bool primaryDropped = false;
  for (auto& item : q.FCreateIndexes) {
    const TKDBCreateIndex& index = *item;
    if (index.FDropIndex) {
      altered = true;
      // Slot 0 is never left empty: dropping the primary key falls back to the one-column index on
      // the record ID.
      out.Indexes[0] = TKDBIndexDefinition{};
      out.Indexes[0].KeyFieldCount = 1;
      out.Indexes[0].KeyFields[0] = kRecordIDFieldNum;
      // The open table still reports its old key, so this flag is what lets a later ADD PRIMARY
      // KEY in the same statement pass the check below.
      primaryDropped = true;
      continue;
    }
    // A column's PRIMARY KEY or UNIQUE inside REDEFINE, or a column's UNIQUE
    // inside ADD, has no meaning here: refused rather than taken for a
    // change of the primary key.
    if ((!index.FAddIndex && !index.FRedefineIndex) || !index.FIndexName.empty())
      ErrorAtItem(q, nullptr, index.FLine, index.FColumn,
                  "Use ADD PRIMARY KEY, REDEFINE PRIMARY KEY or CREATE INDEX to change indexes");
    if (index.FAddIndex && !table.AutoPrimaryIndex() && !primaryDropped)
      ErrorAtItem(q, nullptr, index.FLine, index.FColumn,
                  "Cannot REDEFINE an existing primary index using the ADD keyword");
    altered = true;
    // Resolved against the altered columns, so the key may name a column this statement adds or
    // uses under its new name, but not one it drops.
    FillIndexDefinition(q, index, out.Fields, out.Indexes[0]);
  }

  if (q.FCreateTextIndex) {
    altered = true;
    FillTextIndexDefinition(q, *q.FCreateTextIndex, out.Fields, out.Indexes[kFullTextIndexPos]);
  }
}

}  // namespace kdb
