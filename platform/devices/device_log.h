#pragma once
// Where the devices note what failed and was swallowed (a drawer that did
// not open, a line setting a port has not): the program's error log,
// standard error.

#include <string>

namespace devices {

void LogDeviceError(const std::string& what);

}  // namespace devices
