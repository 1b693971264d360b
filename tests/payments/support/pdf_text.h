#pragma once
// The text of a PDF as pdftotext reads it, runs of blanks made one (the
// layout's spacing is not what the tests check); "" when it cannot be read.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace paytest {

inline std::string PdfText(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  const std::string cmd = "pdftotext -layout '" + pdf + "' '" + txt + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::ifstream f(txt);
  std::stringstream s;
  s << f.rdbuf();
  std::string out;
  for (char c : s.str())
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

}  // namespace paytest
