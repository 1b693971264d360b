/*
 * Turns what the counter types or reads into the forms the client screens need, and moves a client
 * from one number to another throughout the database. Most of the code is plain text or arithmetic
 * work on its arguments and keeps no state between calls. The search fills a query the caller
 * owns. Renumbering is the one part that writes: it first asks for a reason to refuse, then walks
 * a fixed list of tables and columns inside a single transaction, so either every listed table
 * takes the new number or none does.
 */
#include "customers/client_rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "app/price_tables.h"
#include "app/trim.h"
#include "engine/dataset/kdb_table.h"

namespace customers {

namespace {

struct MaskOf {
  int areaCode;
  const char* mask;
};
// Row order matters: NumberMask falls back on the first row for an area code that is not listed,
// so a new row belongs after it.
constexpr MaskOf kMasks[] = {
    {7, "@#[#][#][#][#][#]"},
    {8, "@#[#][#][#][#][#][#]"},
    {9, "@#[#][#][#][#][#][#][#]"},
    {10, "@#[#][#][#][#][#][#][#][#]"},
    {99, "@#[#][#][#][#][#][#][#][#]"},
    {98, "@#[#][#][#][#][#][#][#][#][#][#]"},
};

// The query shares the session and database names of db, so what it runs belongs to the same
// session as the transaction RenumberClient opens there.
std::unique_ptr<kdb::TKDBQuery> QueryOn(kdb::TKDBDatabase& db) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db.SessionName());
  q->SetDatabaseName(db.DatabaseName());
  return q;
}

// Compares names without regard to case, since the spelling in the table list ("Hist2", "inv")
// need not match what the session reports.
bool HasTable(kdb::TKDBDatabase& db, const std::string& name) {
  std::vector<std::string> names;
  db.Session()->GetTableNames(db.DatabaseName(), names);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  });
}

// Table and field names are joined into the SQL as they come, so pass only names fixed in the
// code; the value goes in as a parameter.
int CountRows(kdb::TKDBDatabase& db, const std::string& table, const std::string& field, std::int64_t value) {
  auto q = QueryOn(db);
  q->SetSQL({"select count(*) as N from " + table + " where " + field + " = :V"});
  q->ParamByName("V").SetAsLargeInt(value);
  q->Open();
  const int n = q->FieldByName("N").AsInteger();
  q->Close();
  return n;
}

}  // namespace

// The whole text must be one number: "12a", " 12" and "+12" are refused, "-12" is accepted, and a
// number too large for the type is refused. After a refusal value may still have changed ("12a"
// leaves 12 in it), so test the result before using it.
bool WholeNumber(const std::string& text, int& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool WholeNumber(const std::string& text, std::int64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Stricter than WholeNumber: the digits-only test also refuses a minus sign, and the length limit
// counts leading zeros.
bool TypedClientNumber(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > std::size_t(kClientNumberDigits)) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return WholeNumber(text, value);
}

// Gives 0 for empty, malformed or overflowing text, so a caller cannot tell these from a typed
// "0".
int NumberOf(const std::string& text) {
  int v = 0;
  return WholeNumber(text, v) ? v : 0;
}

std::string NumberMask(int areaCode) {
  for (const MaskOf& m : kMasks)
    if (m.areaCode == areaCode) return m.mask;
  return kMasks[0].mask;
}

// Ten digits already carry their area code and get no prefix: 7875551234 becomes 787-555-1234.
// Shorter numbers take the prefix only if the result fits the column: "787-" with 5551234 gives
// 787-555-1234, 12 characters, but with nine digits it would need 14, so the prefix is dropped.
std::string NewClientTelephone(const std::string& number, const std::string& areaprefix, bool noFormat) {
  constexpr std::size_t kTelephoneColumn = 13;
  const std::size_t n = number.size();
  if (n == 10) return noFormat ? number : number.substr(0, 3) + "-" + number.substr(3, 3) + "-" + number.substr(6);
  if (noFormat || n < 4) {
    const std::string whole = areaprefix + number;
    return whole.size() <= kTelephoneColumn ? whole : number;
  }
  // Seven digits as 555-1234; eight or nine keep their last four apart.
  const std::string grouped = n <= 7 ? number.substr(0, 3) + "-" + number.substr(3) : number.substr(0, n - 4) + "-" + number.substr(n - 4);
  const std::string whole = areaprefix + grouped;
  return whole.size() <= kTelephoneColumn ? whole : grouped;
}

// Upper end of a prefix search: "PER" gives "PERZZ", and PEREZ sorts between the two.
std::string LastNameRangeEnd(const std::string& start) { return start + "ZZ"; }

// Doubles each inner quote so that it does not end the literal: O'Neil becomes 'O''Neil'.
std::string QuotedFilterText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The asterisk is added before quoting so that it falls inside the literal, where it asks for
// names that begin with the typed text.
std::string FirstNameFilter(const std::string& typed) { return "FirstName = " + QuotedFilterText(typed + "*"); }

// Leaves q open on the matches. It is closed first because its SQL is replaced on every search.
// The last name is bounded at both ends, the first name only from below, and the digits may stand
// anywhere in the telephone or in message1.
void RunTelephoneSearch(kdb::TKDBQuery& q, const std::string& lastName, const std::string& firstName,
                        const std::string& digits) {
  q.Close();
  q.SetSQL({"select lastnames, firstname, Num, Num2, VoidActivity as Change", "from pat", "where lastnames >= :LN",
            "and lastnames <= :LNF", "and Firstname >= :Fn", "and ",
            "((telephone like :Tel) or  (message1 like :Tel))", "order by lastnames"});
  const std::string trimmed = app::Trim(digits);
  q.ParamByName("LN").SetAsString(lastName);
  q.ParamByName("LNF").SetAsString(LastNameRangeEnd(lastName));
  q.ParamByName("Fn").SetAsString(firstName);
  q.ParamByName("Tel").SetAsString("%" + trimmed + "%");
  q.Open();
}


// Counts UTF-8 characters, not bytes, so a cut never splits an accented letter; the lead byte
// tells how long each one is. A sequence cut short at the end can push i past the text, hence the
// min.
std::string FirstChars(const std::string& text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, std::min(i, text.size()));
}

// "00901/Apt 2" fills zip and addr2; "00901/Calle 1/Apt 2" fills zip, addr1 and addr2, and further
// slashes stay in addr2. The has flags tell an address part that was given, even empty, from one
// that was not. With chain, a leading slash does not split and the text stays whole in zip.
ZipAddress SplitZipAddress(const std::string& text, bool chain) {
  ZipAddress a;
  const std::size_t p = text.find('/');
  if (p == std::string::npos || (chain && p == 0)) {
    a.zip = FirstChars(text, 20);
    return a;
  }
  a.zip = FirstChars(text.substr(0, p), 20);
  const std::string rest = text.substr(p + 1);
  a.hasAddr2 = true;
  const std::size_t q = rest.find('/');
  if (q == std::string::npos) {
    a.addr2 = FirstChars(rest, 30);
  } else {
    a.hasAddr1 = true;
    a.addr1 = FirstChars(rest.substr(0, q), 30);
    a.addr2 = FirstChars(rest.substr(q + 1), 30);
  }
  return a;
}

// Days run from Monday; a missing flag counts as not set. T, F, T gives "Lu *Mi ****".
std::string RouteDaysText(const std::vector<std::string>& flags) {
  static const char* const kDays[] = {"Lu ", "Ma ", "Mi ", "Ju ", "Vi ", "Sa ", "Do "};
  std::string out;
  for (std::size_t d = 0; d < 7; ++d) out += d < flags.size() && flags[d] == "T" ? kDays[d] : "*";
  return out;
}

// Balances within a tenth of a cent of zero count as settled, so rounding residue in the double
// shows no message.
std::string DebtText(double balance) {
  if (balance <= 0.001 && balance >= -0.001) return {};
  return balance < 0 ? "Credito a favor del cliente" : "Deuda. Click aqui para pagos";
}

std::string DueDayText(double ddate, double time) {
  static const char* const kDays[] = {"Do", "Lu", "Ma", "Mi", "Ju", "Vi", "Sa"};
  // Day 0 of the engine's calendar (30 December 1899) was a Saturday.
  const long day = long(std::floor(ddate));
  // Day 1 was a Sunday, index 0; adding 7 keeps days before it from giving a negative index. For
  // 45000, 44999 % 7 is 3, "Mi".
  const long weekday = ((day - 1) % 7 + 7) % 7;
  // 25569 is the day number of 1 January 1970, where the chrono calendar starts.
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day - 25569}}};
  const long minutes = std::lround((time - std::floor(time)) * 1440.0) % 1440;
  return std::string(kDays[weekday]) + " " + std::to_string(unsigned(ymd.day())) + "   " +
         std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60);
}

double OpenBalance(double total, double deposit, double tax1, double tax2) {
  const double left = total - deposit + tax1 + tax2;
  return left < 0 ? 0 : left;
}

// No message unless flag1 has at least ten characters; any flag2 other than "N", empty included,
// lets it through.
std::optional<PickupSms> PickupMessage(const std::string& flag1, const std::string& flag2, const LastTicket& t) {
  if (flag1.size() <= 9 || flag2 == "N") return std::nullopt;
  PickupSms m;
  m.to = flag1;
  m.subject = "InvNum " + t.lastinv;
  m.body = "Total " + t.LastTotal + " plus tax " + "Paid " + t.LastBalanceP + " Ready by " + t.LastDdate + " Items " +
           t.Lastpcs + " " + t.LastConv;
  return m;
}

bool IsPlainPriceFolder(const std::string& name) { return app::IsPriceTableName(name); }

// A null second column marks a table that holds only the client number. A table with two pairs of
// columns has two entries, each updated on its own.
const std::vector<ClientPairColumns>& TablesWithClientPair() {
  // Every column of the shared folder's tables that holds a client number:
  // the client's own rows, the tickets (their client and the company that
  // pays for them), the journal and its copies, and the account tables
  // (tickets listed to bill, invoices made and issued, vouchers, account
  // lines). A column left out keeps the old number: the client's account
  // work would stay under a number no client has.
  static const std::vector<ClientPairColumns> tables = {
      {"pat", "Num", "Num2"},           {"pat2", "Num", "Num2"},         {"inv", "Pat", "Pat2"},
      {"inv", "WhoP", "WhoP2"},         {"hist", "Pat", "Pat2"},         {"hist", "WhoP", "WhoP2"},
      {"inv2", "Pat", "Pat2"},          {"inv2", "WhoP", "WhoP2"},       {"Hist2", "Pat", "Pat2"},
      {"Hist2", "WhoP", "WhoP2"},       {"trans", "Pat", "Pat2"},        {"Trans2", "Pat", "Pat2"},
      {"TransNI", "Pat", "Pat2"},       {"EmailCli", "Num", "Num2"},     {"Birthday", "Num", "Num2"},
      {"PatCC", "Num", "Num2"},         {"pcProduc", "Cli", "Cli2"},     {"RouteCl", "ClientNum", "ClientNum2"},
      {"RouteDeliv", "ClientNum", "ClientNum2"}, {"ConvVw", "Pat", "Pat2"},
      {"ArInvNum", "ARClient", "ARClient2"}, {"ARLi", "Client", nullptr}, {"Cond", "Company", nullptr},
      {"ARmde", "NumCliente", nullptr}, {"Arinv", "NumCliente", nullptr},
  };
  return tables;
}

// An empty result means the change may go ahead. The new number must be unused in pat, or two
// clients' rows would merge under it.
std::string RenumberRefusal(kdb::TKDBDatabase& db, std::int64_t oldNum, std::int64_t newNum) {
  if (newNum < 10) return "USE bigger number than 10.";
  if (newNum == oldNum) return "El numero nuevo es el mismo";
  if (CountRows(db, "pat", "Num", oldNum) == 0) return "Cliente no existe";
  if (CountRows(db, "pat", "Num", newNum) > 0) return "El numero nuevo ya es de otro cliente";
  return "";
}

// Only the first number changes, so a family keeps its second numbers: 5000/2 becomes 7000/2.
// Throws the refusal text before anything is written.
void RenumberClient(kdb::TKDBDatabase& db, std::int64_t oldNum, std::int64_t newNum, const std::string& telephone,
                    const std::function<void(const std::string&)>& afterTable) {
  const std::string refusal = RenumberRefusal(db, oldNum, newNum);
  if (!refusal.empty()) throw std::runtime_error(refusal);
  // Tables this database lacks are left out, since an update on one would fail and undo the whole
  // change. Each name is taken once although some have two entries.
  std::vector<std::string> present;
  for (const ClientPairColumns& t : TablesWithClientPair())
    if (std::find(present.begin(), present.end(), t.table) == present.end() && HasTable(db, t.table))
      present.push_back(t.table);
  db.StartTransaction(present);
  try {
    for (const ClientPairColumns& t : TablesWithClientPair()) {
      if (std::find(present.begin(), present.end(), t.table) == present.end()) continue;
      auto q = QueryOn(db);
      q->SetSQL({std::string("update ") + t.table + " set " + t.num + " = :NewNum where " + t.num + " = :OldNum"});
      q->ParamByName("NewNum").SetAsLargeInt(newNum);
      q->ParamByName("OldNum").SetAsLargeInt(oldNum);
      q->ExecSQL();
      // The telephone goes to the head of the family only, the row with Num2 0, and is looked up
      // by the new number because pat has just been updated.
      if (std::string(t.table) == "pat" && !telephone.empty()) {
        auto tel = QueryOn(db);
        tel->SetSQL({"update pat set Telephone = :Tel where Num = :NewNum and Num2 = 0"});
        tel->ParamByName("Tel").SetAsString(telephone);
        tel->ParamByName("NewNum").SetAsLargeInt(newNum);
        tel->ExecSQL();
      }
      // Runs inside the transaction, once per entry, so a table with two pairs is reported twice;
      // an exception thrown from it rolls everything back.
      if (afterTable) afterTable(t.table);
    }
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

}  // namespace customers
