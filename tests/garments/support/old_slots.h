// A slot table of the old layout (Num, InvNum, Date) with slots 00012 of
// ticket 2002 and 00013 of ticket 2003, both dated `date`.
#pragma once

#include <utility>

#include "engine/dataset/kdb_table.h"

namespace garmtest {

inline void MakeOldSlotTable(kdb::TKDBDatabase& db, double date) {
  kdb::TKDBTable old(nullptr);
  old.SetSessionName(db.SessionName());
  old.SetDatabaseName(db.DatabaseName());
  old.SetTableName("Conv");
  old.FieldDefs().Add("Num", kdb::ftString, 5, false, "");
  old.FieldDefs().Add("InvNum", kdb::ftInteger, 0, false, "");
  old.FieldDefs().Add("Date", kdb::ftDate, 0, false, "");
  old.CreateTable();
  old.Open();
  for (auto [slot, num] : {std::pair{"00012", 2002}, {"00013", 2003}}) {
    old.Append();
    old.FieldByName("Num").SetAsString(slot);
    old.FieldByName("InvNum").SetAsInteger(num);
    old.FieldByName("Date").SetAsDateTime(date);
    old.Post();
  }
}

}  // namespace garmtest
