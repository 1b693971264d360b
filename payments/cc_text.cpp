/*
 * Turns text into XML-ready form and back, and picks single elements out of a reply by plain
 * searching, without building a tree. Element returns the raw inner text, so entities and CDATA
 * marks are still in it until XmlUnescape or StripCdata is applied.
 */
#include "payments/cc_text.h"
#include "app/trim.h"

#include <cctype>
#include <cstdlib>

namespace payments::cc {


std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string XmlUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    // The longest named entity, "&quot;", has its semicolon 5 places on; one more than 8 away is
    // taken as unrelated and the "&" stays plain text.
    if (semi == std::string::npos || semi - i > 8) {
      out += s[i];
      continue;
    }
    const std::string name = s.substr(i + 1, semi - i - 1);
    char c = 0;
    if (name == "amp") c = '&';
    else if (name == "lt") c = '<';
    else if (name == "gt") c = '>';
    else if (name == "quot") c = '"';
    else if (name == "apos") c = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // "&#65;" and "&#x41;" both give "A". Values outside 1 to 127 leave c at 0, and the
      // reference is copied unchanged.
      const long v = name[1] == 'x' ? std::strtol(name.c_str() + 2, nullptr, 16) : std::strtol(name.c_str() + 1, nullptr, 10);
      if (v > 0 && v < 128) c = char(v);
    }
    if (c == 0) {
      out += s[i];
      continue;
    }
    out += c;
    // Jumping past the semicolon keeps the result from being decoded twice: "&amp;lt;" becomes
    // "&lt;", not "<".
    i = semi;
  }
  return out;
}

std::string Element(const std::string& xml, const std::string& name, bool* found) {
  if (found) *found = false;
  const std::string open = "<" + name;
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const size_t after = at + open.size();
    // Without this test a search for "Amount" would stop at "<AmountDue>".
    if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ')) continue;
    const size_t gt = xml.find('>', after);
    if (gt == std::string::npos) return "";
    // "<Msg />" counts as found with empty text, whereas a tag cut off before its end returns ""
    // with found false.
    if (xml[gt - 1] == '/') {
      if (found) *found = true;
      return "";
    }
    const size_t close = xml.find("</" + name + ">", gt + 1);
    if (close == std::string::npos) return "";
    if (found) *found = true;
    return xml.substr(gt + 1, close - gt - 1);
  }
  return "";
}

std::string StripCdata(const std::string& s) {
  const std::string t = Trim(s);
  // The opening mark has 9 characters and the closing one 3, hence 12 and the offset 9.
  if (t.rfind("<![CDATA[", 0) == 0 && t.size() >= 12 && t.compare(t.size() - 3, 3, "]]>") == 0)
    return t.substr(9, t.size() - 12);
  return s;
}

}  // namespace payments::cc
