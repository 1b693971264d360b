// Prints the CREATE TABLE and CREATE INDEX statements of every table the
// program keeps in its data folder, made by the program's own script
// writer from the schema catalogue, so that the SQL script tests run on
// tables of exactly the program's layouts.
//
//   kdbsql_schema > schema.sql

#include <iostream>
#include <string>

#include "app/schema.h"
#include "app/schema_scripts.h"

int main() {
  try {
    for (const app::TableSpec& t : app::Catalogue()) {
      if (t.store != app::Store::Data) continue;
      std::cout << app::CreateTableStatement(t, t.name, false) << "\n";
      for (const std::string& index : app::CreateIndexStatements(t, t.name)) std::cout << index << "\n";
      std::cout << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "kdbsql_schema: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
