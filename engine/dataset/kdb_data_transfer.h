#pragma once
// The data transfer calls of the table and query components on the engine
// cursor they work on: delimited text files in and out, and stream images.
// Names, paths and formats arrive in UTF-8 and reach the engine in its code
// page. While a call runs, progress (when given) hears the percentage done;
// the cursor's progress event is cleared again whatever happens.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kdb {

class TKDBCursor;

using TTransferProgress = std::function<void(std::int32_t percentDone)>;

// Appends one record per line. With readHeaders the first line names the
// columns; otherwise fieldsToImport names the field of each column (a name
// the table lacks drops that column), or, empty, every field in order.
// Answers the records added.
std::int32_t ImportIntoCursor(TKDBCursor& cursor, const std::string& fileToImport, char delimiter, bool readHeaders,
                              const std::vector<std::string>& fieldsToImport, const std::string& dateFormat,
                              const std::string& timeFormat, char decSeparator, const TTransferProgress& progress);
// Writes the records the cursor shows, one line each; fieldsToExport names
// stored fields (9985 for any other name), empty: every field in order.
// Answers the records written.
std::int32_t ExportFromCursor(TKDBCursor& cursor, const std::string& exportToFile, char delimiter, bool writeHeaders,
                              const std::vector<std::string>& fieldsToExport, const std::string& dateFormat,
                              const std::string& timeFormat, char decSeparator, const TTransferProgress& progress);
// The records the cursor shows as a stream image.
std::vector<std::uint8_t> SaveCursorToStream(TKDBCursor& cursor, const TTransferProgress& progress);
// Adds the records of a stream image (fields matched by name; 11312 for a
// damaged image).
void LoadCursorFromStream(TKDBCursor& cursor, const std::vector<std::uint8_t>& sourceStream,
                          const TTransferProgress& progress);

}  // namespace kdb
