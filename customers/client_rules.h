#pragma once
// The rules about client numbers and names that the counter, the finder and
// the renumbering share, free of any form: the number field's mask by the
// shop's number format, the last-name range, the telephone search, filter
// texts from typed names, and moving a client to a new number.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_session_component.h"

namespace customers {

// A typed text that is a whole number, and its value; false for anything
// else (blank, letters, a number with other text after it).
bool WholeNumber(const std::string& text, int& value);
// The same for a client number, which is 64-bit: the client's telephone
// with its area code (7875551234) is one.
bool WholeNumber(const std::string& text, std::int64_t& value);
// A client number as typed in an account's box: digits only, one to ten of
// them (a telephone with its area code, which needs 64 bits).
inline constexpr int kClientNumberDigits = 10;
bool TypedClientNumber(const std::string& text, std::int64_t& value);
// The whole number a text holds, or 0.
int NumberOf(const std::string& text);

// The number field's input mask by the system row's AreaCode (7, 8, 9, 10,
// 99, 98; any other keeps 7 digits). How many digits the shop's numbers
// have is app::ClientNumberDigits; nothing typed is ever cut to it.
std::string NumberMask(int areaCode);

// The telephone a new client starts with, made from the client number as
// typed: the area-code prefix ("787-", or "000-" when none was chosen) and
// the number as 555-1234, or with the "none" format the prefix and the
// number as typed. A number of ten digits already holds its area code, so
// it becomes 787-555-1234 (7875551234 with "none"). No digit of the number
// is ever dropped: a prefix that would not leave room in the telephone
// column (13 characters) is left off instead.
std::string NewClientTelephone(const std::string& number, const std::string& areaprefix, bool noFormat);

// The last names the finder lists for a typed start: from the text to the
// text followed by "ZZ" (GAR lists GARCIA and GARZA, not GASPAR).
std::string LastNameRangeEnd(const std::string& start);

// A typed text inside single quotes for a filter: quotes doubled, so that
// O'BRIEN stays one value.
std::string QuotedFilterText(const std::string& text);

// The filter of first names that begin with the typed text.
std::string FirstNameFilter(const std::string& typed);

// Runs the telephone search on q: clients whose telephone or first message
// holds the digits, within the last-name range and from the first name on,
// ordered by last names. The typed texts are parameters, never statement text.
void RunTelephoneSearch(kdb::TKDBQuery& q, const std::string& lastName, const std::string& firstName,
                        const std::string& digits);

// Zip and address lines typed as one text "zip/address 1/address 2". In
// the client panel's zip field (`chain`) a text that starts with "/" is
// kept whole as the zip; the address question splits it too. Each part is
// cut to its field: the zip to 20 characters, the lines to 30.
struct ZipAddress {
  std::string zip, addr1, addr2;
  bool hasAddr1 = false, hasAddr2 = false;  // which lines the text gave
};
ZipAddress SplitZipAddress(const std::string& text, bool chain);

// The first `n` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, std::size_t n);

// A route stop's days, Monday to Sunday: "Lu " for a day flagged "T", "*"
// for any other ("Lu ******" for Mondays only).
std::string RouteDaysText(const std::vector<std::string>& flags);

// What the client panel says of a balance: "" when it is within a tenth
// of a cent of nothing, "Credito a favor del cliente" below that,
// "Deuda. Click aqui para pagos" above.
std::string DebtText(double balance);

// The due day of an open ticket as its grid shows it: the two-letter
// weekday, a blank, the day of the month, three blanks, hour ":" minutes,
// numbers without leading zeros ("Lu 3   14:5"). ddate is an engine day
// number, time a fraction of a day.
std::string DueDayText(double ddate, double time);
// What is left to pay on an open ticket: total less deposit plus taxes,
// never below 0.
double OpenBalance(double total, double deposit, double tax1, double tax2);

// The pick-up message sent as an SMS when a ticket is saved.
struct PickupSms {
  std::string to, subject, body;
};
// The message for the last saved ticket, or nothing when the client takes
// no SMS: an address of 9 characters or fewer ("@" marks a client who
// declined) or Flag2 "N".
struct LastTicket {
  std::string lastinv, LastTotal, LastBalanceP, LastDdate, Lastpcs, LastConv;
};
std::optional<PickupSms> PickupMessage(const std::string& flag1, const std::string& flag2, const LastTicket& t);

// A price table's name taken from a client's field: letters and digits
// only, as many as the client's column holds (app/price_tables.h), so that
// it stays a plain name beside the data folder.
bool IsPlainPriceFolder(const std::string& name);

// Every table column that holds a client number, with the field of the
// pair's second part (nullptr where the table keeps only the number).
struct ClientPairColumns {
  const char* table;
  const char* num;
  const char* num2;
};
const std::vector<ClientPairColumns>& TablesWithClientPair();

// Why a renumbering cannot start; empty when it can.
std::string RenumberRefusal(kdb::TKDBDatabase& db, std::int64_t oldNum, std::int64_t newNum);

// Gives client oldNum (every row of the number: the head and the family)
// the number newNum in every column that holds a client number, in one
// transaction: a failure part-way rolls everything back and escapes.
// telephone: when not empty, the head row's new telephone. afterTable runs
// after each table is moved (tests inject failures there).
void RenumberClient(kdb::TKDBDatabase& db, std::int64_t oldNum, std::int64_t newNum, const std::string& telephone = {},
                    const std::function<void(const std::string& table)>& afterTable = {});

}  // namespace customers
