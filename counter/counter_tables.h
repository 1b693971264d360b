#pragma once
// A table of the data folder for the counter's handlers, owned by the main
// window and apart from its own cursors: looking a row up through it never
// moves the ticket in hand or what the window shows.

#include <string>

#include "app/main_window.h"

namespace counter {

inline kdb::TKDBTable* DataFolderTable(app::TPosF& pos, const std::string& name, const std::string& table) {
  auto* t = new kdb::TKDBTable(pos.parts_.get());
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName("vovovovav");
  t->SetTableName(table);
  return t;
}

}  // namespace counter
