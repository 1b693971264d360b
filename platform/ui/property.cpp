/*
 * Edits a list of strings and tells its owner after each real change. Every edit that alters the
 * list ends in Changed(), either directly or through Assign(), which compares the whole lists
 * first. Loading passes the file's content to SetText(), which splits it and hands the lines to
 * Assign(), so the owner hears once per load and not once per line. Saving writes what Text()
 * returns. An index out of bounds throws before the list is touched.
 */
#include "platform/ui/property.h"

#include <fstream>
#include <sstream>

#include "platform/ui/types.h"

namespace ui {

int Strings::IndexOf(const std::string& s) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == s) return int(i);
  return -1;
}

int Strings::Add(std::string s) {
  items_.push_back(std::move(s));
  Changed();
  return Count() - 1;
}

void Strings::Insert(int index, std::string s) {
  if (index < 0 || index > Count()) throw UiError("list index out of bounds");
  items_.insert(items_.begin() + index, std::move(s));
  Changed();
}

void Strings::Delete(int index) {
  if (index < 0 || index >= Count()) throw UiError("list index out of bounds");
  items_.erase(items_.begin() + index);
  Changed();
}

void Strings::Put(int index, std::string s) {
  if (index < 0 || index >= Count()) throw UiError("list index out of bounds");
  if (items_[std::size_t(index)] == s) return;
  items_[std::size_t(index)] = std::move(s);
  Changed();
}

void Strings::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void Strings::Assign(std::vector<std::string> v) {
  if (v == items_) return;
  items_ = std::move(v);
  Changed();
}

std::string Strings::Text() const {
  std::string out;
  for (auto& s : items_) out += s + "\r\n";
  return out;
}

void Strings::SetText(const std::string& text) {
  std::vector<std::string> v;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      v.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // The last line needs no line end, and a text ending in one gains no extra empty item: "a\r\n"
  // gives one item, "a\r\n\r\nb" gives "a", "" and "b".
  if (!cur.empty()) v.push_back(cur);
  Assign(std::move(v));
}

void Strings::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UiError("Cannot open file \"" + path + "\"");
  std::ostringstream ss;
  ss << in.rdbuf();
  SetText(ss.str());
}

void Strings::SaveToFile(const std::string& path) const {
  // The text goes to a neighbouring file first and takes the real name only once written, so a
  // failed write leaves the earlier file as it was.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw UiError("Cannot create file \"" + path + "\"");
    out << Text();
    out.flush();
    if (!out) throw UiError("Cannot write file \"" + path + "\"");
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw UiError("Cannot create file \"" + path + "\"");
  }
}

void Strings::Changed() {
  if (owner_) owner_->PropertyChanged(id_);
}

}  // namespace ui
