#include "engine/lib/kdb_version.h"

namespace kdb {
// Anchors the version constants in the library.
[[maybe_unused]] static const char* const engine_version = kEngineVersionText;
}  // namespace kdb
