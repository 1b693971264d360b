// Prints the CREATE TABLE and CREATE INDEX statements of every table the
// program keeps in its data folder, from the schema catalogue, so that the
// SQL script tests run on tables of exactly the program's layouts.
//
//   kdbsql_schema > schema.sql

#include <iostream>
#include <string>

#include "app/schema.h"

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string Columns(const std::string& fields) {
  std::string out;
  std::size_t start = 0;
  while (start <= fields.size()) {
    std::size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    out += (out.empty() ? "" : ",") + Quoted(fields.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string TypeOf(const app::FieldSpec& f) {
  switch (f.type) {
    case kdb::ftInteger: return "INTEGER";
    case kdb::ftSmallint: return "SMALLINT";
    case kdb::ftAutoInc: return "AUTOINC";
    case kdb::ftFixedChar: return "CHARACTER(" + std::to_string(f.size) + ")";
    case kdb::ftString: return "VARCHAR(" + std::to_string(f.size) + ")";
    case kdb::ftCurrency: return "MONEY";
    case kdb::ftFloat: return "FLOAT";
    case kdb::ftBoolean: return "BOOLEAN";
    case kdb::ftDate: return "DATE";
    case kdb::ftTime: return "TIME";
    case kdb::ftDateTime: return "TIMESTAMP";
    case kdb::ftMemo: return "MEMO";
    case kdb::ftBlob: return "BLOB";
    default: throw std::runtime_error("no SQL type for the column " + f.name);
  }
}

}  // namespace

int main() {
  try {
    for (const app::TableSpec& t : app::Catalogue()) {
      if (t.store != app::Store::Data) continue;
      std::cout << "CREATE TABLE " << Quoted(t.name) << "\n(\n";
      for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const app::FieldSpec& f = t.fields[i];
        std::cout << "   " << Quoted(f.name) << " " << TypeOf(f);
        if (!f.def.empty()) std::cout << " DEFAULT '" << f.def << "'";
        if (f.required) std::cout << " NOT NULL";
        std::cout << (i + 1 < t.fields.size() || t.Primary() ? ",\n" : "\n");
      }
      if (const app::IndexSpec* key = t.Primary())
        std::cout << "PRIMARY KEY (" << Columns(key->fields) << ")" << (key->compressed ? " COMPRESS FULL" : "")
                  << "\n";
      std::cout << ");\n";
      for (const app::IndexSpec& x : t.indexes) {
        if (x.primary) continue;
        std::cout << "CREATE " << (x.unique ? "UNIQUE " : "") << (x.noCase ? "NOCASE " : "") << "INDEX "
                  << Quoted(x.name) << " ON " << Quoted(t.name) << " (" << Columns(x.fields) << ")"
                  << (x.compressed ? " COMPRESS FULL" : "") << ";\n";
      }
      std::cout << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "kdbsql_schema: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
