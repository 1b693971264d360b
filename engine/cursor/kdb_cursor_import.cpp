// Import and export of delimited text: one line per record, values in the
// order of a field list, strings in double quotes with inner quotes doubled,
// nulls and BLOBs as nothing between the delimiters.  Both directions stream
// the file through one 64 KB buffer.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_progress.h"
#include "engine/cursor/kdb_import_parser.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/storage/kdb_data_convert.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"

namespace kdb {

namespace {

// Both directions work within this size: on import a line has to fit into one buffer, on export it
// is the mark at which collected text is written out.
constexpr size_t kTextBufferSize = 65536;
constexpr size_t kValueBufferSize = 4097;
// Longer value text is cut to this many bytes on import. It stays below kValueBufferSize, so the
// copy into the value buffer fits and a zero byte follows it.
constexpr size_t kValueTextLimit = 512;

// These two groups are converted with the caller's date and time formats or decimal separator; the
// other types except BLOBs go through ConvertDataValue.
bool IsDateTimeType(uint8_t t) { return t == kdbDate || t == kdbTime || t == kdbTimeStamp; }
bool IsDecimalType(uint8_t t) { return t == kdbFloat || t == kdbBCD; }

}  // namespace

// Runs as a loop over parser tokens: values collect in one record buffer, and the end of a line
// appends it. Records are appended line by line, so an error further down comes after the earlier
// lines have been appended. Returns the number of records appended, the header line not counted.
int32_t TKDBCursor::ImportTable(const std::string& fileToImport, char delimiter,
                                const TKDBFieldPointers& fieldDefinitions,
                                const std::string& dateFormat, const std::string& timeFormat,
                                char decSeparator, bool readHeaders, bool /*sendProgress*/) {
  TKDBEngineFile in(FDatabaseManager->EngineManager().FileRegistry());
  in.SetFileName(fileToImport);
  in.SetExclusive(true);
  in.SetReadOnly(true);
  in.OpenFile();
  TKDBScopeExit closeFile([&] { in.CloseFile(); });
  // Scope exits run in reverse order, also when an error is raised: the cursor is refreshed first,
  // then the file is closed.
  TKDBScopeExit refresh([this] { ForceRefresh(); });
  const int64_t fileSize = in.GetSize();

  // The extra byte keeps a zero after the text even when the buffer is completely full.
  std::vector<char> text(kTextBufferSize + 1, 0);
  std::vector<uint8_t> record(size_t(RecordSize()) + 8, 0);
  std::vector<uint8_t> value(kValueBufferSize, 0);
  // With readHeaders the caller's field list is ignored; the first line of the file fills this
  // one.
  TKDBFieldPointers fields = readHeaders ? TKDBFieldPointers() : fieldDefinitions;
  InitRecord(record.data());

  TKDBImportParser parser;
  parser.FieldDelimiter = delimiter;
  parser.ErrorCode = kErrImportError;
  parser.ErrorDBName = ProperDatabaseName();
  parser.ErrorTableName = ProperTableName();
  parser.ErrorContext = "import data";

  TKDBCursorProgress progress(*this);
  size_t used = 0;        // bytes of text in the buffer
  bool lastFill = false;  // the file has nothing more
  int64_t bytesRead = 0;
  int32_t line = 1;       // counted from the start of the file
  // The unparsed rest moves to the front and the buffer fills up behind it.
  auto fill = [&](const char* from) {
    // With 65536 bytes in the buffer and from at offset 65000, rest is 536 and want is 65000; a
    // read of 20000 bytes then gives used = 20536 and sets lastFill.
    const size_t rest = used - size_t(from - text.data());
    std::memmove(text.data(), from, rest);
    const size_t want = kTextBufferSize - rest;
    const int n = in.Read(text.data() + rest, int(want), true);
    used = rest + size_t(n);
    // Clears what an earlier, longer fill left behind the new end, which would otherwise be parsed
    // as text.
    std::fill(text.begin() + std::ptrdiff_t(used), text.end(), 0);
    // Only a short read shows the end of the file. A file that ends exactly at the buffer's end is
    // recognised by the next fill, which reads nothing.
    lastFill = size_t(n) < want;
    bytesRead += n;
    progress.At(bytesRead, fileSize);
    // The text has moved, so the parser has to start again at the front, with the line number
    // carried over.
    parser.SetExpression(text.data(), line);
  };

  int32_t count = 0;
  bool headerLine = readHeaders;
  bool valuesSeen = false;
  size_t fieldIndex = 0;
  // An empty data line appends nothing, while an empty header line is an error. A line holding
  // just a delimiter counts as having values and is appended.
  auto endLine = [&] {
    if (valuesSeen && !headerLine) {
      AppendRecord(record.data(), false, true, false, false, false);
      ++count;
    } else if (headerLine && !valuesSeen) {
      parser.InvalidError("No fields specified");
    }
    headerLine = false;
    // Without this, fields missing from a short line would keep the values of the line before.
    InitRecord(record.data());
    fieldIndex = 0;
    valuesSeen = false;
  };

  fill(text.data());
  parser.NextToken();
  if (fields.empty() && !readHeaders) parser.InvalidError("No fields specified");
  for (;;) {
    const char token = parser.Token();
    // The second NextToken runs only after a CR, so both kinds of line end leave the parser on the
    // LF.
    if (token == TKDBImportParser::kTokenReturn || token == TKDBImportParser::kTokenLineFeed) {
      // A line ends with CR LF, or with a lone LF as files made on Linux do.
      if (token == TKDBImportParser::kTokenReturn &&
          parser.NextToken() != TKDBImportParser::kTokenLineFeed)
        parser.ExpectedTokenError('\n');
      parser.IncLine();
      ++line;
      endLine();
      const char* rest = parser.Ptr();
      const char* end = text.data() + used;
      // When no line feed is left, the line at the end of the buffer may be cut off; it is moved
      // to the front and completed before its first token is read.
      if (!lastFill && std::memchr(rest, '\n', size_t(end - rest)) == nullptr) fill(rest);
      parser.NextToken();
      continue;
    }
    if (token == TKDBImportParser::kTokenEnd) {
      // A line longer than the buffer never meets its end in it.
      if (!lastFill) parser.InvalidExpressionError();
      // The last line may lack a line end and still counts. A file with nothing but a header line
      // gives 0.
      if (valuesSeen && !headerLine) {
        AppendRecord(record.data(), false, true, false, false, false);
        ++count;
      }
      break;
    }
    // The delimiter alone advances the field index, so in "a,,c" the values go to fields 0 and 2,
    // and field 1 keeps what InitRecord set.
    if (token == delimiter) {
      valuesSeen = true;
      ++fieldIndex;
      parser.NextToken();
      continue;
    }
    if (headerLine) {
      valuesSeen = true;
      const std::string name = parser.TokenAsString();
      const TKDBFieldDefinition* field = GetFieldDefinitionByName(name);
      if (!field)
        RaiseEngineError(kErrInvalidField, {.DatabaseName = ProperDatabaseName(),
                                            .TableName = ProperTableName(),
                                            .FieldName = name});
      // An empty header name leaves a null entry: "A,,C" gives three entries with the middle one
      // null, and values in that column are skipped below.
      if (fields.size() <= fieldIndex) fields.resize(fieldIndex + 1, nullptr);
      fields[fieldIndex] = field;
      parser.NextToken();
      continue;
    }
    // Checked for values only, so surplus delimiters at the end of a line are accepted.
    if (fieldIndex >= fields.size()) parser.InvalidError("Invalid number of fields");
    if (const TKDBFieldDefinition* field = fields[fieldIndex]) {
      valuesSeen = true;
      std::string valueText = parser.TokenAsString();
      if (valueText.size() > kValueTextLimit) valueText.resize(kValueTextLimit);
      std::fill(value.begin(), value.end(), 0);
      std::memcpy(value.data(), valueText.data(), valueText.size());
      char* buffer = reinterpret_cast<char*>(value.data());
      bool ok = true;
      // The text of a BLOB column is dropped, and the field is put without a value.
      if (field->DataType == kdbBlob) {
        PutField(field->FieldNum, record.data(), nullptr);
      } else {
        // Each conversion works in place: the buffer holds text before it and the field's binary
        // value after it.
        if (IsDateTimeType(field->DataType))
          ok = ParseImportDateTime(buffer, value.size(), field->DataType, dateFormat, timeFormat);
        else if (IsDecimalType(field->DataType))
          ok = ParseImportNumber(buffer, value.size(), field->DataType, field->DataDecimals,
                                 decSeparator);
        else
          ok = ConvertDataValue(kdbString, int32_t(valueText.size() + 1), 0, value.data(),
                                field->DataDecimals, field->DataSize, field->DataType);
        if (!ok) parser.InvalidExpressionError();
        PutField(field->FieldNum, record.data(), value.data());
      }
    }
    parser.NextToken();
  }
  progress.Finish();
  return count;
}

// Walks the cursor itself from its beginning, so the position moves and is not put back here.
// Returns the number of records written.
int32_t TKDBCursor::ExportTable(const std::string& exportToFile, char delimiter,
                                const TKDBFieldPointers& fieldDefinitions,
                                const std::string& dateFormat, const std::string& timeFormat,
                                char decSeparator, bool writeHeaders, bool /*sendProgress*/) {
  auto exportError = [this](const std::string& detail, const std::string& fieldName) {
    RaiseEngineError(kErrExportError, {.DatabaseName = ProperDatabaseName(),
                                       .TableName = ProperTableName(),
                                       .FieldName = fieldName,
                                       .Message = detail});
  };
  if (fieldDefinitions.empty()) exportError("No fields specified for export data", {});
  // Checked before the file is created, so a bad field list leaves the target untouched.
  for (const TKDBFieldDefinition* field : fieldDefinitions)
    if (!field)
      RaiseEngineError(kErrInvalidField, {.DatabaseName = ProperDatabaseName(),
                                          .TableName = ProperTableName()});

  TKDBEngineFile out(FDatabaseManager->EngineManager().FileRegistry());
  out.SetFileName(exportToFile);
  out.SetExclusive(true);
  out.CreateFile();
  TKDBScopeExit closeFile([&] { out.CloseFile(); });

  std::string buffer;
  buffer.reserve(kTextBufferSize + 1);
  auto append = [&](const std::string& piece) {
    // With 65000 bytes collected, a piece of 600 would pass the limit, so the 65000 are written
    // first and the piece starts the next batch. A piece is never split; one larger than the limit
    // just makes the string grow.
    if (buffer.size() + piece.size() >= kTextBufferSize && !buffer.empty()) {
      out.Write(buffer.data(), int(buffer.size()));
      buffer.clear();
    }
    buffer += piece;
  };
  auto endOf = [&](size_t i) {
    return i + 1 < fieldDefinitions.size() ? std::string(1, delimiter) : std::string("\r\n");
  };

  TKDBCursorProgress progress(*this);
  if (writeHeaders)
    for (size_t i = 0; i < fieldDefinitions.size(); ++i)
      append(fieldDefinitions[i]->FieldName + endOf(i));

  std::vector<uint8_t> record(size_t(RecordSize()) + 8, 0);
  std::vector<uint8_t> value(kValueBufferSize, 0);
  int32_t rows = 0;
  // Serves the progress display only; the loop ends when GetNextRecord returns something other
  // than 0.
  const int32_t total = RecordCount();
  SetToBegin();
  while (GetNextRecord(record.data()) == 0) {
    for (size_t i = 0; i < fieldDefinitions.size(); ++i) {
      const TKDBFieldDefinition& field = *fieldDefinitions[i];
      std::string valueText;
      // Stays true for a BLOB, which is never fetched, so it is written like a null: nothing
      // between the delimiters.
      bool blank = true;
      if (field.DataType != kdbBlob) {
        std::fill(value.begin(), value.end(), 0);
        GetField(field.FieldNum, record.data(), value.data(), blank);
      }
      if (!blank) {
        char* text = reinterpret_cast<char*>(value.data());
        bool ok;
        if (IsDateTimeType(field.DataType))
          ok = FormatExportDateTime(text, value.size(), field.DataType, dateFormat, timeFormat);
        else if (IsDecimalType(field.DataType))
          ok = FormatExportNumber(text, value.size(), field.DataType, decSeparator);
        else
          ok = ConvertDataValue(field.DataType, field.DataSize, field.DataDecimals, value.data(), 0,
                                513, kdbString);
        if (!ok) exportError("Error exporting data value", field.FieldName);
        valueText = text;
        // Quotes keep a delimiter inside the text from ending the value: a"b becomes "a""b". An
        // empty string that is not null is written as "", which sets it apart from a null.
        if (field.DataType == kdbString) {
          std::string quoted = "\"";
          for (char c : valueText) {
            quoted += c;
            if (c == '"') quoted += c;
          }
          valueText = quoted + "\"";
        }
      }
      append(valueText + endOf(i));
    }
    ++rows;
    if (total > 0) progress.At(rows, total);
  }
  // Writes the last batch, which append leaves in the buffer.
  if (!buffer.empty()) out.Write(buffer.data(), int(buffer.size()));
  progress.Finish();
  return rows;
}

}  // namespace kdb
