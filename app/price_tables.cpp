#include "app/price_tables.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/schema.h"

namespace app {

namespace fs = std::filesystem;

int PriceTableNameWidth() {
  // The client's column decides: a name longer than it could be made but
  // never given to a client.
  for (const FieldSpec& f : TableOf("pat").fields)
    if (f.name == "PTable") return f.size;
  return 3;
}

bool IsPriceTableName(const std::string& name) {
  if (name.empty() || int(name.size()) > PriceTableNameWidth()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::optional<std::string> PriceTableFolder(const std::string& dataFolder, const std::string& name) {
  if (name.empty() || name.size() > 30 || dataFolder.empty()) return std::nullopt;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return std::nullopt;
  fs::path data = fs::path(dataFolder).lexically_normal();
  if (!data.has_filename()) data = data.parent_path();
  const fs::path parent = data.parent_path();
  const fs::path folder = (parent / name).lexically_normal();
  if (folder.parent_path() != parent) return std::nullopt;
  // A folder beside it that holds a system row is a shop's data folder (a
  // second shop, a copy), never a price table: listing it would edit that
  // shop's prices, and making a price table there would empty them.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string file = entry.path().filename().string();
    for (char& c : file) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (file == "system.dat") return std::nullopt;
  }
  return folder.string();
}

std::string ExistingPriceTableFolder(const std::string& dataFolder, const std::string& name) {
  const auto folder = PriceTableFolder(dataFolder, name);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return {};
  return *folder;
}

}  // namespace app
