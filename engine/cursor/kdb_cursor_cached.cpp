// Cached updates: a private in-memory copy of a table that a dataset edits
// freely, and the one step that writes the copy's changes back.
//
// The copy travels in the stream format: filling it is a mode 1 stream of
// the table (record numbers, IDs and hashes kept), applying it a mode 2
// stream of the copy's changed slots loaded into the table. Because each
// slot keeps the hash its record had when the copy was made, a delete of a
// record someone changed meanwhile is refused by the table (8708).

#include <memory>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"

namespace kdb {

namespace {


}  // namespace

TKDBCursor* TKDBCursor::GetCachedUpdatesCursor() {
  RequireDataFile();
  if (!FCacheCursor) {
    try {
      if (FCacheSessionManager == nullptr)
        FCacheSessionManager = FDatabaseManager->EngineManager().StartSession();
      if (FCacheDatabaseManager == nullptr)
        FCacheDatabaseManager = FCacheSessionManager->OpenDatabase("Memory", "Temp", false);
      FCacheCursor = std::make_unique<TKDBCursor>(*FCacheDatabaseManager);
      TKDBCursor& copy = *FCacheCursor;

      TKDBFieldDefinitionList all, fields;
      uint8_t indexCount = 0;
      TKDBIndexDefinitionSlots tableIndexes{}, indexes{};
      GetTableDefinitions(all, indexCount, tableIndexes);
      for (const auto& f : all)
        if (!f.Hidden) fields.push_back(f);
      // An index goes along only when the copy has every field it keys on.
      const size_t fieldCount = fields.size();
      size_t kept = 0;
      for (int pos = 0; pos <= indexCount; ++pos) {
        const TKDBIndexDefinition& d = tableIndexes[size_t(pos)];
        bool fits = true;
        for (int k = 0; k < d.KeyFieldCount; ++k) {
          const uint16_t n = d.KeyFields[size_t(k)];
          if (n > fieldCount && n != kRecordIDFieldNum && n != kRecordHashFieldNum) fits = false;
        }
        if (fits) indexes[kept++] = d;
      }
      indexes[kTextIndexPos] = tableIndexes[kTextIndexPos];
      const uint8_t secondaryCount = kept > 0 ? uint8_t(kept - 1) : 0;

      copy.SetTableName(
          ExtractBaseFileName(FCacheDatabaseManager->GetTempTableName(),
                              FDatabaseManager->EngineManager().DataExtension));
      copy.SetErrorTableName(FTableName);
      copy.FCachedUpdates = true;
      copy.FTemporary = true;
      copy.FExclusive = true;
      copy.FSuppressTriggers = true;
      const TKDBTableSettings s = GetTableSettings();
      copy.CreateTable(s.LocaleID, s.UserMajorVersion, s.UserMinorVersion, false, std::string(),
                       s.Description, s.IndexPageSize, s.BlobBlockSize, s.LastAutoIncID,
                       s.StopWords.get(), s.SpaceChars, s.IncludeChars, true, fields,
                       secondaryCount, indexes, true);
      if (!copy.IsOpen()) copy.OpenCursor();
      if (FResultSet && FSourceTable) {
        TKDBFieldDefinitionList mapping;
        for (int i = 1; i <= FieldCount(); ++i) mapping.push_back(*FieldDefinition(i));
        copy.SetFieldMapping(mapping);
      }
    } catch (...) {
      FreeCachedUpdatesCursor();
      throw;
    }
  }
  const std::string index = IndexName();
  if (IsPhysicalNavigation() || index.empty())
    FCacheCursor->SetIndexPos(IsPhysicalNavigation() ? kRecordNumberOrder : 0);
  else
    FCacheCursor->SetIndexName(index);
  PopulateCachedUpdates();
  return FCacheCursor.get();
}

void TKDBCursor::PopulateCachedUpdates() {
  if (!FCacheCursor) return;
  TKDBCursor& copy = *FCacheCursor;
  // Records loaded now are the table's as they stand: status 0.
  copy.FCachedUpdates = false;
  TKDBScopeExit resume([&] {
    copy.FCachedUpdates = true;
    copy.ForceRefresh();
  });
  const std::vector<uint8_t> stream = SaveToStream(1, false);
  copy.EmptyTable();
  copy.LoadFromStream(stream.data(), int64_t(stream.size()), 1, false, false);
  copy.FDataFile->SetLastAutoIncID(LastAutoIncID());
}

void TKDBCursor::ApplyCachedUpdatesToCursor(TKDBCursor& destCursor, bool sendErrors) {
  if (!FCachedUpdates) return;
  const std::vector<uint8_t> stream = SaveToStream(2, false);
  destCursor.LoadFromStream(stream.data(), int64_t(stream.size()), 2, false, sendErrors);
}

void TKDBCursor::FreeCachedUpdatesCursor() {
  // Each step runs; the first failure is raised once all references are
  // cleared, so a half-made copy never lingers.
  std::exception_ptr failure;
  if (FCacheCursor) {
    try {
      FCacheCursor->CloseCursor();
    } catch (...) {
      failure = std::current_exception();
    }
    FCacheCursor.reset();
  }
  if (FCacheDatabaseManager != nullptr && FCacheSessionManager != nullptr) {
    try {
      FCacheSessionManager->CloseDatabase(FCacheDatabaseManager);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FCacheDatabaseManager = nullptr;
  if (FCacheSessionManager != nullptr && FDatabaseManager != nullptr) {
    try {
      FDatabaseManager->EngineManager().CloseSession(FCacheSessionManager);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FCacheSessionManager = nullptr;
  FCacheCallbackRecordObject.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kdb
