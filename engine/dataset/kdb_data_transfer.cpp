/*
 * Runs delimited text import, text export and stream copies on a cursor the caller supplies. Each
 * function turns names, paths and formats into engine text where it has them, builds the list of
 * field definitions for the columns, wires the progress callback to the cursor and hands the work
 * to one cursor method. The cursor's OnProgress slot is shared state: it is emptied after the
 * call, so a handler set there earlier does not survive a transfer.
 */
#include "engine/dataset/kdb_data_transfer.h"

#include "engine/cursor/kdb_cursor.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_paths.h"
#include "engine/storage/kdb_data_file.h"

namespace kdb {

namespace {

// The cursor's progress event for the length of one call.
struct TProgressWiring {
  TKDBCursor& cursor;
  TProgressWiring(TKDBCursor& c, const TTransferProgress& progress) : cursor(c) {
    if (progress) cursor.OnProgress = [progress](std::int32_t p) { progress(p); };
  }
  // Runs on a normal return and while an exception unwinds, so the copy of progress held by the
  // lambda does not stay on a cursor that outlives the call.
  ~TProgressWiring() { cursor.OnProgress = nullptr; }
  TProgressWiring(const TProgressWiring&) = delete;
  TProgressWiring& operator=(const TProgressWiring&) = delete;
};

// Every field the cursor shows, in order.
TKDBCursor::TKDBFieldPointers AllFields(const TKDBCursor& cursor) {
  TKDBCursor::TKDBFieldPointers list;
  // Field numbers start at 1. Hidden fields are skipped, so with field 2 of three hidden the list
  // holds fields 1 and 3 as first and second column.
  for (int i = 1; i <= cursor.FieldCount(); ++i) {
    const TKDBFieldDefinition* d = cursor.FieldDefinition(i);
    if (d != nullptr && !d->Hidden) list.push_back(d);
  }
  return list;
}

}  // namespace

std::int32_t ImportIntoCursor(TKDBCursor& c, const std::string& fileToImport, char delimiter, bool readHeaders,
                              const std::vector<std::string>& fieldsToImport, const std::string& dateFormat,
                              const std::string& timeFormat, char decSeparator, const TTransferProgress& progress) {
  TKDBCursor::TKDBFieldPointers fields;
  if (!readHeaders) {
    if (fieldsToImport.empty()) {
      fields = AllFields(c);
    } else {
      // A column whose name the table lacks is read and dropped.
      for (const std::string& name : fieldsToImport) {
        const std::string engineName = ToEngineText(name);
        // The null entry keeps the column's place: for the names A, X, B with X unknown the list
        // is A, null, B, and B still takes the third column.
        fields.push_back(c.FieldExists(engineName) ? c.GetFieldDefinitionByName(engineName) : nullptr);
      }
    }
  }
  TProgressWiring wiring(c, progress);
  return c.ImportTable(ToEngineText(NormalizePathSeparators(fileToImport)), delimiter, fields,
                       ToEngineText(dateFormat), ToEngineText(timeFormat), decSeparator, readHeaders, bool(progress));
}

std::int32_t ExportFromCursor(TKDBCursor& c, const std::string& exportToFile, char delimiter, bool writeHeaders,
                              const std::vector<std::string>& fieldsToExport, const std::string& dateFormat,
                              const std::string& timeFormat, char decSeparator, const TTransferProgress& progress) {
  TKDBCursor::TKDBFieldPointers fields;
  if (fieldsToExport.empty()) {
    fields = AllFields(c);
  } else {
    // Only stored fields of the table: any other name raises 9985.
    for (const std::string& name : fieldsToExport) fields.push_back(c.GetFieldDefinitionByName(ToEngineText(name)));
  }
  TProgressWiring wiring(c, progress);
  return c.ExportTable(ToEngineText(NormalizePathSeparators(exportToFile)), delimiter, fields,
                       ToEngineText(dateFormat), ToEngineText(timeFormat), decSeparator, writeHeaders, bool(progress));
}

std::vector<std::uint8_t> SaveCursorToStream(TKDBCursor& c, const TTransferProgress& progress) {
  TProgressWiring wiring(c, progress);
  return c.SaveToStream(0, bool(progress));
}

void LoadCursorFromStream(TKDBCursor& c, const std::vector<std::uint8_t>& sourceStream,
                          const TTransferProgress& progress) {
  TProgressWiring wiring(c, progress);
  c.LoadFromStream(sourceStream.data(), std::int64_t(sourceStream.size()), 0, bool(progress), false);
}

}  // namespace kdb
