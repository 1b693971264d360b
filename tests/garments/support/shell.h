#pragma once
// A command's standard output, for the tests that read printed pages and
// sounds back with the system's tools (pdftotext, zbarimg, sox).

#include <cstdio>
#include <string>

namespace garmtest {

inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace garmtest
