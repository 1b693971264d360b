#pragma once
// A data folder made by an older program lacks the tables added to the
// catalogue since; the forms that use them would stop on a table they
// cannot find. Start-up makes each such table, empty, with the catalogue's
// layout. A table whose files are there (even a damaged one) is never made
// again: its rows are the shop's.
//
// The one-row settings tables (system row, number series, scale settings)
// are read as "the first row" everywhere; with no row the forms that edit
// them edit nothing and the counter numbers from nothing. Such a table,
// made here or found empty, gets one row of the catalogue's defaults and
// SetOneRowDefaults'.

#include <string>
#include <vector>

namespace kdb {
class TKDBTable;
}

namespace app {

// Makes every data table of the catalogue that the database `databaseName`
// of session `sessionName` lacks; answers their names in catalogue order.
// A table that cannot be made (a read-only folder, a full disk) is passed
// over, so the rest of the counter still starts; with `failed`, each is
// named there with the reason.
std::vector<std::string> CreateMissingDataTables(const std::string& sessionName, const std::string& databaseName,
                                                 std::vector<std::string>* failed = nullptr);

// The same for the one-row settings tables alone, each made with its row:
// start-up opens them (the counters, the system row) before the other
// missing tables are made.
std::vector<std::string> CreateMissingOneRowTables(const std::string& sessionName, const std::string& databaseName,
                                                   std::vector<std::string>* failed = nullptr);

// Stores into the appended row of the one-row settings table `table` the
// values a shop's first day needs beyond the catalogue's defaults: the
// system row's receipt layout, drawer and client-number digits, and 0 as
// the last number of each counter (NULL would show blank boxes in the
// settings form).
void SetOneRowDefaults(const std::string& table, kdb::TKDBTable& t);

// The one-row settings tables.
const std::vector<std::string>& OneRowSettingsTables();
// Gives each one-row settings table of the database that holds no row its
// row of defaults, under a table lock so that two workstations starting
// together make one row; answers the tables that got one. A table that
// cannot be opened is passed over (named in `failed` when given).
std::vector<std::string> FillEmptyOneRowTables(const std::string& sessionName, const std::string& databaseName,
                                               std::vector<std::string>* failed = nullptr);

}  // namespace app
