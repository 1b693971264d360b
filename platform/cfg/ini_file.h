// IniFile: settings files in the Windows INI format.
//
//   [Section]          section names and keys compare without regard to case
//   Key=Value          spaces around the key and the value are ignored, and a
//                      value in matching quotes loses them
//   ; comment          kept as it stands, like every line not written to
//
// Reading gives the first occurrence, or the default when the section or key
// is missing (a missing file reads as empty). Writing a key changes only its
// line (or adds one at the end of its section, or a new section at the end
// of the file) and writes the whole file again at once, through a temporary
// file, so that a failed write leaves the old file whole.
//
// The program works in UTF-8. A file that is not valid UTF-8 is taken as the
// Western Windows code page and written back in it; its line ends (CR LF or
// LF) are kept. New files get CR LF.
#pragma once

#include <string>
#include <vector>

namespace cfg {

class IniFile {
 public:
  // Reads the file; throws std::runtime_error when it exists but cannot be read.
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The default when missing or not a whole number.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // A number: non-zero is true; missing or not a number: the default.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSections() const;
  // The keys of a section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

  // Each write saves the file; throws std::runtime_error when it cannot, or
  // when the text cannot be held by a code-page file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

  // Reads the file again (another program may have written it).
  void Reload();

 private:
  // Index of the section's header line, or -1.
  int FindSection(const std::string& section) const;
  // Index of the key's line within the section starting at header h, or -1.
  int FindKey(int h, const std::string& key) const;
  void Save() const;

  std::string path_;
  std::vector<std::string> lines_;  // the file's lines in UTF-8, without line ends
  bool codePage_ = false;           // the file is in the Windows code page
  bool bom_ = false;                // the file starts with a UTF-8 mark
  std::string eol_ = "\r\n";        // the file's line end
};

// Conversions between UTF-8 and the Western Windows code page; a character
// the code page cannot hold is refused with std::runtime_error.
std::string Cp1252ToUtf8(const std::string& bytes);
std::string Utf8ToCp1252(const std::string& text);
bool IsValidUtf8(const std::string& s);

}  // namespace cfg
