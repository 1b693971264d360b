#pragma once
// The data header of the older table formats (version bytes 0 to 5), read
// only to upgrade a table and to report a closed older table's facts.
//
// Older data header (127 bytes, little-endian):
//   0    4    update stamp
//   4    4    BLOB block size
//   8    1    version byte, 0 .. 5
//   9    4    next free record
//   13   4    next ending record (slots + 1)
//   17   4    last record ID (also the last auto-increment value)
//   21   2    record length of the older slots
//   23   2    field count
//   25   2    BLOB field count
//   27   8    last updated, as the current header keeps it
//   35   51   description, length byte + 50 characters
//   86   1    encrypted flag
//   87   16   password, length byte + 15 characters
//   103  2    language identifier
//   105  2    sort identifier
//   107  2    user major version
//   109  2    user minor version
//   112  4    last BLOB signature (version byte 4 on)

#include <cstdint>

#include "engine/storage/kdb_data_file.h"

namespace kdb {

inline constexpr int kOlderDataHeaderSize = 127;

// The older header translated into the current one's terms: VersionNum
// keeps the older byte, RecordLength the older slot length; RecordCount 0,
// IndexPageSize 4096, BlobBlockSize and LastBlobSignature as stored, no
// digest and no file signature. The answer is the encrypted flag.
bool DecodeOlderDataHeader(const uint8_t* bytes, TKDBDataHeader& header);

}  // namespace kdb
