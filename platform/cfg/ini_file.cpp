/*
 * Keeps a settings file in memory as a list of UTF-8 lines and parses them afresh on every lookup,
 * so comments, blank lines and unknown lines survive a rewrite. Reload finds out the encoding,
 * byte order mark and line end, and Save uses the same three to write the file back. Each change
 * edits the lines, saves at once and puts the old lines back if saving fails, so memory and file
 * stay in step.
 */
#include "platform/cfg/ini_file.h"
#include "platform/cfg/trim.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace cfg {

namespace {

// Code points of bytes 0x80..0x9F; the five bytes the code page leaves
// undefined stand for the control code of the same number, so that every
// byte survives a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, enough for code points below 0x10000, which covers the whole code
// page. 0x20AC becomes E2 82 AC: the top 4 bits, then 6, then 6.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Folds case byte by byte, so in the default C locale accented letters must match exactly. The
// casts matter because tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// "[Name]" -> Name; false when the line is not a section header.
bool SectionName(const std::string& line, std::string& name) {
  const std::string t = TrimSpace(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // The name ends at the first ']' and anything after it is ignored: "[Main] x" gives Main.
  // Without a ']' the line is no header.
  const auto close = t.find(']');
  if (close == std::string::npos) return false;
  name = TrimSpace(t.substr(1, close - 1));
  return true;
}

// "Key=Value" -> key and value; false for comments and other lines.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  const std::string t = TrimSpace(line);
  if (t.empty() || t[0] == ';') return false;
  // Splits at the first '=', so "a=b=c" gives key a and value "b=c".
  const auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = TrimSpace(t.substr(0, eq));
  value = TrimSpace(t.substr(eq + 1));
  // Only one matching pair is taken off, after trimming, so blanks inside the quotes are kept. The
  // size test stops a lone quote from counting as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

bool ParseInt(const std::string& s, int& out) {
  const std::string t = TrimSpace(s);
  if (t.empty()) return false;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  long v;
  // Hexadecimal is taken with either prefix: "0x1F" and "$1F" both give 31.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    v = std::strtol(t.c_str() + 2, &end, 16);
  else if (t[0] == '$')
    v = std::strtol(t.c_str() + 1, &end, 16);
  else
    v = std::strtol(t.c_str(), &end, 10);
  // Trailing text such as "12abc" and values outside 32 bits are refused; 0xFFFFFFFF is too large
  // and does not wrap to -1.
  if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}

}  // namespace

bool IsValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Counts the continuation bytes the lead byte calls for; 9 marks a byte that cannot start a
    // character. Leads below 0xC2 are refused as overlong, and so is a sequence running past the
    // end. A code-page byte E9 followed by plain letters fails here, which is how Reload
    // recognises such a file.
    std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= s.size() + (extra ? 0 : 1)) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::string Cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) out += char(b);
    else if (b < 0xA0) AppendUtf8(out, kHigh[b - 0x80]);
    else AppendUtf8(out, b);
  }
  return out;
}

// Expects well-formed UTF-8: continuation bytes are masked, not checked. A cut-off or four-byte
// sequence throws.
std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t v;
    std::size_t n;
    if (c < 0x80) v = c, n = 1;
    else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) v = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), n = 2;
    else if ((c & 0xF0) == 0xE0 && i + 2 < text.size())
      v = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F), n = 3;
    else throw std::runtime_error("text cannot be written in the Windows code page");
    i += n;
    if (v < 0x80 || (v >= 0xA0 && v <= 0xFF)) {
      out += char(v);
      continue;
    }
    bool found = false;
    // The position in the table gives the byte: U+20AC stands at index 0 and becomes 0x80. A
    // control code such as U+0085, whose place another character holds, is not found and throws.
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] == v) {
        out += char(0x80 + k);
        found = true;
        break;
      }
    if (!found) throw std::runtime_error("text cannot be written in the Windows code page");
  }
  return out;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) { Reload(); }

void IniFile::Reload() {
  lines_.clear();
  // Back to the settings of a new file, which is what a missing file keeps.
  codePage_ = bom_ = false;
  eol_ = "\r\n";
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (access(path_.c_str(), F_OK) == 0)
      throw std::runtime_error("cannot read \"" + path_ + "\": " + std::strerror(errno));
    return;  // a missing file reads as empty
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  // The mark is taken off before parsing, or it would stick to the first line and hide a section
  // header there.
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bom_ = true;
    data.erase(0, 3);
  }
  if (!IsValidUtf8(data)) {
    codePage_ = true;
    data = Cp1252ToUtf8(data);
  }
  // The first line end decides for the whole file, and Save writes it after each line. With no
  // line feed at all, CR LF stays.
  const auto lf = data.find('\n');
  if (lf != std::string::npos && (lf == 0 || data[lf - 1] != '\r')) eol_ = "\n";
  std::string cur;
  for (char c : data) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines_.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A last line without a line end is kept, while a file ending in one gains no extra empty line.
  if (!cur.empty()) lines_.push_back(cur);
}

int IniFile::FindSection(const std::string& section) const {
  std::string name;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (SectionName(lines_[i], name) && SameText(name, section)) return int(i);
  return -1;
}

// Stops at the next header, so h must be a real header index: callers test for -1 first, or the
// search would run from the top of the file.
int IniFile::FindKey(int h, const std::string& key) const {
  std::string name, k, v;
  for (std::size_t i = std::size_t(h) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) break;
    if (KeyValue(lines_[i], k, v) && SameText(k, key)) return int(i);
  }
  return -1;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const int h = FindSection(section);
  if (h < 0) return def;
  const int i = FindKey(h, key);
  if (i < 0) return def;
  std::string k, v;
  // The result needs no test, as FindKey has already parsed this line. A key with nothing after
  // '=' gives "", not the default.
  KeyValue(lines_[std::size_t(i)], k, v);
  return v;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int v;
  // The empty default does not parse, so a missing key and an empty value both end in def.
  return ParseInt(ReadString(section, key, ""), v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section) >= 0; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  const int h = FindSection(section);
  return h >= 0 && FindKey(h, key) >= 0;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> out;
  std::string name;
  for (auto& l : lines_)
    if (SectionName(l, name)) out.push_back(name);
  return out;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> out;
  const int h = FindSection(section);
  if (h < 0) return out;
  std::string name, k, v;
  for (std::size_t i = std::size_t(h) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) break;
    if (KeyValue(lines_[i], k, v)) out.push_back(k);
  }
  return out;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (TrimSpace(key).empty() || key.find('=') != std::string::npos)
    throw std::runtime_error("invalid INI key \"" + key + "\"");
  // A line break would split the entry in two, and a ']' would end the section name early when
  // read back.
  if (value.find_first_of("\r\n") != std::string::npos || section.find_first_of("\r\n]") != std::string::npos)
    throw std::runtime_error("INI values and sections are one line each");
  const auto before = lines_;
  int h = FindSection(section);
  if (h < 0) {
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + value);
  } else if (int i = FindKey(h, key); i >= 0) {
    std::string k, v;
    KeyValue(lines_[std::size_t(i)], k, v);
    // Keeps the key's spelling from the file; quotes and blanks around the old value go.
    lines_[std::size_t(i)] = k + "=" + value;
  } else {
    // After the section's last non-blank line.
    std::size_t at = std::size_t(h) + 1, end = at;
    std::string name;
    // With the header at 4, keys at 5 and 6 and a blank line at 7, end becomes 7, so the new key
    // goes above the blank line.
    for (std::size_t j = at; j < lines_.size() && !SectionName(lines_[j], name); ++j)
      if (!TrimSpace(lines_[j]).empty()) end = j + 1;
    lines_.insert(lines_.begin() + long(end), key + "=" + value);
  }
  try {
    Save();
  } catch (...) {
    lines_ = before;
    throw;
  }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  const int h = FindSection(section);
  if (h < 0) return;
  const int i = FindKey(h, key);
  if (i < 0) return;
  const auto before = lines_;
  // Removes the first occurrence only; a later duplicate in the section is then the one found.
  lines_.erase(lines_.begin() + i);
  try {
    Save();
  } catch (...) {
    lines_ = before;
    throw;
  }
}

void IniFile::EraseSection(const std::string& section) {
  const int h = FindSection(section);
  if (h < 0) return;
  const auto before = lines_;
  // Takes everything up to the next header, comments and blank lines included.
  std::size_t end = std::size_t(h) + 1;
  std::string name;
  while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
  lines_.erase(lines_.begin() + h, lines_.begin() + long(end));
  try {
    Save();
  } catch (...) {
    lines_ = before;
    throw;
  }
}

void IniFile::Save() const {
  std::string text;
  for (auto& l : lines_) text += l + eol_;
  // Converted before any file is opened, so a character the code page lacks throws with the disk
  // untouched. The mark is added afterwards because the conversion would refuse it.
  if (codePage_) text = Utf8ToCp1252(text);
  if (bom_) text.insert(0, "\xEF\xBB\xBF");
  // The temporary file lies beside the real one, so the rename stays within one directory and
  // replaces the old file in a single step.
  const std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write \"" + path_ + "\": " + std::strerror(errno));
    out << text;
    // Flushing brings a write error, such as a full disk, to light before the test below.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      throw std::runtime_error("cannot write \"" + path_ + "\"");
    }
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    // Saved first, since remove may change errno.
    const int e = errno;
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write \"" + path_ + "\": " + std::strerror(e));
  }
}

}  // namespace cfg
