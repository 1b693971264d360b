#pragma once
// The engine's version, written into and checked against file headers.

namespace kdb {

inline constexpr const char* kEngineVersionText = "4.47";
inline constexpr double kEngineVersion = 4.47;
inline constexpr int kEngineBuild = 1;

}  // namespace kdb
