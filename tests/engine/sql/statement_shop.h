#pragma once
// A data folder with an engine, a session and a database "shop", where tests
// run statements other than SELECT and read tables back as text rows.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_statement_handle.h"
#include "engine/sql/kdb_expr_error.h"
#include "engine/sql/kdb_query_manager.h"
#include "engine/sql/kdb_query_statements.h"
#include "engine/sql/kdb_sql_install.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_types.h"
#include "tests/support/kdb_test_support.h"

namespace kdbtest {

struct StatementShop {
  TempDir dir, privateDir;
  kdb::TKDBEngineManager engine;
  std::unique_ptr<kdb::TKDBSessionManager> session;
  kdb::TKDBDatabaseManager* db = nullptr;

  StatementShop() {
    kdb::InstallSQLServices();
    engine.Initialize("kdb.lck");
    engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 0;
    session = std::make_unique<kdb::TKDBSessionManager>(engine);
    session->SetPrivateDirectory(privateDir.Path());
    db = session->OpenDatabase("shop", dir.Path(), false);
  }

  // Runs one statement as the query component does, through a statement
  // made by the engine's statement factory (sub-queries run first);
  // answers the rows affected.
  int32_t Execute(const std::string& sql) {
    std::unique_ptr<kdb::TKDBStatementHandle> s = kdb::StatementFactory()(*db);
    s->PrepareStatement(sql, 1, 1);
    kdb::TKDBCursor* result = nullptr;
    s->ExecuteStatement(result, 0, nullptr, nullptr, false);
    return s->RowsAffected;
  }

  // "<code>: <detail message>" of the error Execute raises, "" when it runs.
  std::string ExecuteErrorOf(const std::string& sql) {
    try {
      Execute(sql);
    } catch (const std::exception& e) {
      kdb::ExprErrorDetail d;
      if (kdb::GetExprErrorDetail(e, d)) return std::to_string(d.code) + ": " + d.message;
      return std::to_string(EngineCodeOf([&] { throw; })) + ": " + e.what();
    }
    return "";
  }
  ~StatementShop() { session.reset(); }

  // Parses, prepares and runs one statement; answers the rows affected.
  // bind, when given, sets the values of the statement's "?" parameters
  // between preparation and execution.
  int32_t Run(const std::string& sql,
              const std::function<void(std::vector<kdb::TKDBExprToken*>&)>& bind = nullptr) {
    kdb::TKDBExprParser parser;
    kdb::TKDBExprVerifier verifier;
    kdb::TKDBQueryManager query(parser, verifier);
    std::vector<kdb::TKDBExprToken*> parameters;
    query.ParseStatement(sql, 1, 1, db->ProperDatabaseName(), &parameters);
    kdb::PrepareOtherStatement(query, *db);
    if (bind) bind(parameters);
    kdb::ExecuteOtherStatement(query, *db);
    return query.FRowsAffected;
  }

  // "<code>: <detail message>" of the error a statement raises, "" when it
  // runs.
  std::string ErrorOf(const std::string& sql) {
    try {
      Run(sql);
    } catch (const std::exception& e) {
      kdb::ExprErrorDetail d;
      if (kdb::GetExprErrorDetail(e, d)) return std::to_string(d.code) + ": " + d.message;
      return std::to_string(EngineCodeOf([&] { throw; })) + ": " + e.what();
    }
    return "";
  }

  // Every record of a table in record-number order, fields joined by "|"
  // ("NULL" for a blank field; memos by their text).
  std::vector<std::string> Rows(const std::string& table) {
    kdb::TKDBCursor c(*db);
    c.SetTableName(table);
    c.OpenCursor();
    c.SetIndexPos(kdb::kRecordNumberOrder);
    std::vector<std::string> rows;
    std::vector<uint8_t> rec(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
      if (kdb::GetRecordStatus(rec.data()) == kdb::kdbRecordDeleted) continue;  // a free slot
      std::string row;
      for (int pos = 1; pos <= c.FieldCount(); ++pos) {
        const kdb::TKDBFieldDefinition* f = c.FieldDefinition(pos);
        if (pos > 1) row += "|";
        row += FieldText(c, *f, rec.data());
      }
      rows.push_back(row);
    }
    c.CloseCursor();
    return rows;
  }

  // Names of the columns in position order.
  std::vector<std::string> Columns(const std::string& table) {
    kdb::TKDBCursor c(*db);
    c.SetTableName(table);
    c.OpenCursor();
    std::vector<std::string> names;
    for (int pos = 1; pos <= c.FieldCount(); ++pos) names.push_back(c.FieldDefinition(pos)->FieldName);
    c.CloseCursor();
    return names;
  }

  static std::string FieldText(kdb::TKDBCursor& c, const kdb::TKDBFieldDefinition& f, uint8_t* rec) {
    if (f.DataType == kdb::kdbBlob) {
      kdb::TKDBCursorBlobs& blobs = c.Blobs();
      const int32_t size = blobs.OpenBlob(f.FieldNum, rec, kdb::kdbBlobRead, true, false);
      std::string text(size_t(size), '\0');
      if (size > 0) blobs.GetBlob(f.FieldNum, rec, 0, reinterpret_cast<uint8_t*>(text.data()), size, true);
      blobs.FreeBlob(f.FieldNum, rec, true, false);
      return size > 0 ? text : "NULL";
    }
    std::vector<uint8_t> buf(size_t(std::max<int>(f.DataSize, kdb::kConvertBufferSize)) + 16, 0);
    bool blank = true;
    c.GetField(f.FieldNum, rec, buf.data(), blank);
    if (blank) return "NULL";
    kdb::ConvertDataValue(f.DataType, f.DataSize, f.DataDecimals, buf.data(), 0, kdb::kConvertBufferSize,
                          kdb::kdbString);
    return std::string(reinterpret_cast<const char*>(buf.data()));
  }
};

}  // namespace kdbtest
