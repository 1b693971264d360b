#pragma once
// The card on file of a client (`PatCC`, one row per client pair). The row
// keeps what charging the card again needs and nothing more: the gateway's
// reference of the card (`CardNum`, the token), its last four digits
// (`CardNum2`) and its expiry. Never the card number, never the
// verification value, never a track. Free of Qt; the forms check the
// operator's rank (4 or more) before they open or store a card.

#include <cstdint>
#include <string>

#include "engine/dataset/kdb_table.h"

namespace payments {

struct StoredCard {
  bool Found = false;
  std::string Token;   // CardNum: the gateway's reference ("" none)
  std::string Last4;   // CardNum2: the last four digits
  int ExpMonth = 0, ExpYear = 0;
  std::string FirstName, LastName, Address, City, State, Zip, Country, Phone, Email, Currency;
};

// The client's row, or Found false.
StoredCard ReadStoredCard(kdb::TKDBDatabase& db, std::int64_t num, int num2);
// Writes the client's row (edits it, or appends one). Last4 keeps only the
// last four digits of what it is given.
void StoreCard(kdb::TKDBDatabase& db, std::int64_t num, int num2, const StoredCard& card);

// A typed or swiped card number (12 to 19 digits, blanks ignored), as
// opposed to a gateway reference.
bool LooksLikeCardNumber(const std::string& text);

}  // namespace payments
