#pragma once
// Where a price table lives: one rule for the price-menu editor that makes
// and lists price tables, the counter that charges a client's or a hotel's
// prices from one, and the forms that read a company's prices.
//
// A price table is a folder of its own beside the data folder (in its
// parent), named by a plain name, holding its own PriceL (and PriceT) table.
// A name is resolved there and nowhere else, so typed text or a client's
// field can never reach a folder elsewhere.

#include <optional>
#include <string>

namespace app {

// A new price table's name is what a client's record can hold (its PTable
// column): up to this many letters or digits.
int PriceTableNameWidth();

// True when `name` is a name a client's record can hold and the editor may
// make: 1 to PriceTableNameWidth() letters or digits.
bool IsPriceTableName(const std::string& name);

// The folder of a price table called `name`: a plain name (letters, digits,
// "_" and "-", up to 30 characters) kept beside the data folder, in its
// parent. Any other name answers nothing, so typed text can never reach a
// folder elsewhere; nor does a folder there that is a shop's data folder
// (it holds a system table). The folder need not exist.
std::optional<std::string> PriceTableFolder(const std::string& dataFolder, const std::string& name);

// The folder of price table `name` when it is there; "" when the name is
// not plain or there is no such folder.
std::string ExistingPriceTableFolder(const std::string& dataFolder, const std::string& name);

}  // namespace app
