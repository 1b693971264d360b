/*
 * Ties tickets to their hanging slots in the shop's tables, and builds the slot, announcement and
 * label texts used around that. SlotText gives the key under which AssignSlot and HolderOf search
 * Conv, and JoinedConv gives the text that AssignSlot stores in inv and hist. The functions that
 * edit the existing tables open them inside the lambda passed to InTransaction, with the tables
 * they write named in its list. The rest fills Conv2 from an old slot table, splits a ticket into
 * piece rows and reprices such rows.
 */
#include "garments/conveyor.h"

#include <cctype>
#include <cmath>
#include <memory>

#include "app/schema.h"
#include "app/transaction.h"
#include "payments/posting.h"

namespace garments {

namespace {

using kdb::TKDBVariant;


// Empty text counts as not numeric. The cast matters because isdigit is undefined for negative
// char values, which accented letters can give.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// JoinedConv drops or cuts slots to stay within this width, and MarkCompleted leaves its mark out
// when it would not fit.
constexpr size_t kConvWidth = 32;

}  // namespace

// Doubles as the transaction's table list for AssignSlot, MarkCompleted and PurgeOldSlots, so a
// further table written by one of them has to be named to InTransaction too, as AssignSlot does
// with ConvOverw.
const std::vector<std::string> kConveyorTables = {"Conv", "inv", "hist"};

std::string SlotText(const std::string& typed, char rack) {
  std::string s = typed;
  // "12" becomes "00012", and with rack 'B' then "B0012"; "12345" with rack 'C' becomes "C2345".
  // The padding also guarantees that s[0] exists when nothing was typed. Running the result
  // through again with the same rack changes nothing, so callers may normalise twice.
  if (s.size() < 5) s = std::string(5 - s.size(), '0') + s;
  if (rack >= 'A' && rack <= 'E') s[0] = rack;
  return s;
}

std::string SpokenCharacters(const std::string& text, bool onlyLast) {
  std::string t = text;
  // Zeros are dropped from purely numeric text: "00120" gives "120" and "00000" gives "0". "0A12"
  // keeps its zero because of the letter.
  if (!t.empty() && t[0] == '0' && AllDigits(t)) {
    size_t i = t.find_first_not_of('0');
    t = i == std::string::npos ? "0" : t.substr(i);
  }
  // A position counted from 1, chosen by the length left after the zeros are gone. "B0012" has
  // five characters and gives "012", "123456" gives "456", and "00012" has already shrunk to "12"
  // and is spoken whole.
  size_t first = 1;
  if (onlyLast) {
    if (t.size() >= 6) first = 4;
    else if (t.size() == 5) first = 3;
    else if (t.size() == 4) first = 2;
  }
  return first - 1 < t.size() ? t.substr(first - 1) : std::string();
}

int PauseAfter(char c) { return c == '0' ? 700 : 600; }

std::string JoinedConv(const std::string& held, const std::string& slot, bool join) {
  if (!join || held.empty()) return slot.substr(0, kConvWidth);
  // Four slots of five characters take 26 with their separators. A fifth makes 33, so the first is
  // dropped and the text is back to 26.
  std::string joined = held + ", " + slot;
  // Drop the oldest slots until the text fits.
  while (joined.size() > kConvWidth) {
    const size_t comma = joined.find(", ");
    // With no separator left, the new slot alone is wider than the column, and cutting it is the
    // last resort.
    if (comma == std::string::npos) return slot.substr(0, kConvWidth);
    joined = joined.substr(comma + 2);
  }
  return joined;
}

SlotResult AssignSlot(kdb::TKDBDatabase& db, const SlotAssignment& a) {
  std::vector<std::string> tables = kConveyorTables;
  if (a.LogReplaced) tables.push_back("ConvOverw");
  return app::InTransaction(db, tables, [&] {
    SlotResult out;
    auto inv = payments::OpenTable(db, "inv");
    // The ticket is looked up before the first write, so an unknown number leaves the tables
    // untouched and returns TicketFound false.
    if (!inv->Locate("Num", TKDBVariant::Integer(a.InvNum), 0)) return out;
    out.TicketFound = true;
    if (a.LogReplaced) {
      auto log = payments::OpenTable(db, "ConvOverw");
      log->Append();
      log->FieldByName("Date").SetAsDateTime(a.Now);
      log->FieldByName("InvNum").SetAsInteger(a.InvNum);
      log->FieldByName("Oper").SetAsString(a.Oper);
      log->Post();
    }
    auto conv = payments::OpenTable(db, "Conv");
    const bool had = conv->Locate("Num", TKDBVariant::String(a.Slot), 0);
    // A slot that already has a row keeps it unless TakeOver is set. The ticket's own Conv text
    // below gets the slot either way, so RowWritten is how a caller can tell the two outcomes
    // apart.
    if (!had || a.TakeOver) {
      if (had) conv->Edit();
      else conv->Append();
      conv->FieldByName("Num").SetAsString(a.Slot);
      conv->FieldByName("InvNum").SetAsInteger(a.InvNum);
      conv->FieldByName("Date").SetAsDateTime(a.Today);
      conv->FieldByName("Time").SetAsDateTime(a.TimeOfDay);
      conv->FieldByName("Oper").SetAsString(a.Oper);
      conv->Post();
      out.RowWritten = true;
    }
    // Worked out once from what inv holds, so that inv and hist end up with the same text.
    out.Conv = JoinedConv(inv->FieldByName("Conv").AsString(), a.Slot, a.JoinWithHeld);
    inv->Edit();
    inv->FieldByName("Conv").SetAsString(out.Conv);
    inv->Post();
    auto hist = payments::OpenTable(db, "hist");
    if (hist->Locate("Num", TKDBVariant::Integer(a.InvNum), 0)) {
      hist->Edit();
      hist->FieldByName("Conv").SetAsString(out.Conv);
      hist->Post();
    }
    return out;
  });
}

int ClearReplacedSlotLog(kdb::TKDBDatabase& db) {
  return app::InTransaction(db, {"ConvOverw"}, [&] {
    auto log = payments::OpenTable(db, "ConvOverw");
    int deleted = 0;
    // There is no Next because Delete leaves the cursor on the following row. The count drops by
    // one each pass until a single row remains; an empty table or one row gives 0.
    for (log->First(); log->RecordCount() > 1; ++deleted) log->Delete();
    return deleted;
  });
}

int ChangePiecePrices(kdb::TKDBDatabase& db, const std::string& filter, PriceChange how, bool pressingPrice,
                      kdb::Currency amount) {
  return app::InTransaction(db, {"pcProduc"}, [&] {
    auto pieces = payments::OpenTable(db, "pcProduc");
    if (!filter.empty()) {
      pieces->SetFilter(filter);
      pieces->SetFiltered(true);
    }
    // The matching pieces first: a changed price may take a piece out of a
    // filter on that price, and the walk must still reach every one once.
    std::vector<kdb::TBookmark> matching;
    for (pieces->First(); !pieces->Eof(); pieces->Next()) matching.push_back(pieces->GetBookmark());
    // The filter goes off before the first edit, so a bookmarked piece can still be reached after
    // its price stops matching.
    pieces->SetFiltered(false);
    // One reference serves the whole loop, since a field object reads and writes the row the table
    // currently stands on.
    kdb::TField& price = pieces->FieldByName(pressingPrice ? "PricePO" : "Price");
    int changed = 0;
    for (const kdb::TBookmark& b : matching) {
      pieces->GotoBookmark(b);
      ++changed;
      const kdb::Currency was = price.AsCurrency();
      pieces->Edit();
      // Multiplying can give fractions of a cent, so that case alone is rounded: 4.99 times 1.10
      // is 5.489 and is stored as 5.49. A piece counts as changed even when the new price equals
      // the old.
      price.SetAsCurrency(how == PriceChange::Replace    ? amount
                          : how == PriceChange::Multiply ? (was * amount).RoundToCents()
                                                          : was + amount);
      pieces->Post();
    }
    return changed;
  });
}

bool MarkCompleted(kdb::TKDBDatabase& db, int invNum, char rack) {
  return app::InTransaction(db, kConveyorTables, [&] {
    auto inv = payments::OpenTable(db, "inv");
    if (!inv->Locate("Num", TKDBVariant::Integer(invNum), 0)) return false;
    std::string conv = inv->FieldByName("Conv").AsString();
    // A rack letter replaces the whole text, earlier slots included. Otherwise ",," is added if it
    // fits: 30 characters grow to 32, while 31 stay as they are and the result is still true.
    if (rack >= 'A' && rack <= 'E') conv = std::string(1, rack);
    else if (conv.size() + 2 <= kConvWidth) conv += ",,";
    inv->Edit();
    inv->FieldByName("Conv").SetAsString(conv);
    inv->Post();
    return true;
  });
}

SlotHolder HolderOf(kdb::TKDBDatabase& db, const std::string& slot) {
  SlotHolder h;
  auto conv = payments::OpenTable(db, "Conv");
  // No row leaves the defaults: not taken, ticket 0. A row whose ticket is missing from inv gives
  // Taken without Open, which the form treats as a slot free for reuse.
  if (!conv->Locate("Num", TKDBVariant::String(slot), 0)) return h;
  h.Taken = true;
  h.InvNum = conv->FieldByName("InvNum").AsInteger();
  auto inv = payments::OpenTable(db, "inv");
  if (inv->Locate("Num", TKDBVariant::Integer(h.InvNum), 0)) {
    h.Open = true;
    h.PatName = inv->FieldByName("PatName").AsString();
  }
  return h;
}

int PurgeOldSlots(kdb::TKDBDatabase& db, double today) {
  return app::InTransaction(db, kConveyorTables, [&] {
    auto conv = payments::OpenTable(db, "Conv");
    auto inv = payments::OpenTable(db, "inv");
    int gone = 0;
    conv->First();
    while (!conv->Eof()) {
      // The floor drops a time of day from the stored date. With today 45000 the limit is 44817: a
      // row dated 44816 is old, one dated 44817 is not.
      const bool old = std::floor(conv->FieldByName("Date").AsDateTime()) < today - 183;
      if (old && !inv->Locate("Num", TKDBVariant::Integer(conv->FieldByName("InvNum").AsInteger()), 0)) {
        // Delete brings the next row under the cursor, so Next belongs to the other branch alone;
        // calling it here too would skip a row.
        conv->Delete();
        ++gone;
      } else {
        conv->Next();
      }
    }
    return gone;
  });
}

}  // namespace garments

namespace garments {

bool CarryOverOldSlots(kdb::TKDBDatabase& db) {
  {
    kdb::TKDBTable probe(nullptr);
    probe.SetSessionName(db.SessionName());
    probe.SetDatabaseName(db.DatabaseName());
    probe.SetTableName("Conv");
    if (!probe.Exists()) return false;  // no slots yet: nothing to carry
  }
  auto conv = payments::OpenTable(db, "Conv");
  // The present layout has at least the five fields AssignSlot writes: Num, InvNum, Date, Time and
  // Oper.
  if (conv->Fields().Count() >= 5) return false;
  kdb::TKDBTable conv2(nullptr);
  conv2.SetSessionName(db.SessionName());
  conv2.SetDatabaseName(db.DatabaseName());
  conv2.SetTableName("Conv2");
  if (!conv2.Exists()) {
    // Takes the present definition of Conv and changes just the name, so Conv2 can later stand in
    // for it.
    app::TableSpec spec = app::TableOf("Conv");
    spec.name = "Conv2";
    app::CreateTableFrom(spec, conv2);
  }
  conv2.Open();
  for (conv->First(); !conv->Eof(); conv->Next()) {
    const std::string slot = conv->FieldByName("Num").AsString();
    // Slots already in Conv2 are skipped, so showing the form again before the files are swapped
    // adds no duplicates, and an interrupted run is completed by the next one.
    if (conv2.Locate("Num", TKDBVariant::String(slot), 0)) continue;
    conv2.Append();
    conv2.FieldByName("Num").SetAsString(slot);
    conv2.FieldByName("InvNum").SetAsInteger(conv->FieldByName("InvNum").AsInteger());
    if (!conv->FieldByName("Date").IsNull()) conv2.FieldByName("Date").SetAsDateTime(conv->FieldByName("Date").AsDateTime());
    conv2.Post();
  }
  return true;
}

std::vector<std::string> SlotLabelNumbers(int from, int to, bool tens) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) {
    // From 5 to 30 with tens gives "0010", "0020" and "0030". Numbers of five digits or more are
    // not cut.
    if (tens && n % 10 != 0) continue;
    std::string s = std::to_string(n);
    if (s.size() < 4) s = std::string(4 - s.size(), '0') + s;
    out.push_back(s);
  }
  return out;
}

int SplitIntoPieces(kdb::TKDBDatabase& db, int invNum, bool& onFile) {
  onFile = false;
  return app::InTransaction(db, {"pcProduc", "inv", "invl"}, [&] {
    int written = 0;
    auto pieces = payments::OpenTable(db, "pcProduc");
    // One existing piece row is enough to refuse, which keeps a second call from doubling the
    // ticket's pieces.
    if (pieces->Locate("InvNum", TKDBVariant::Integer(invNum), 0)) {
      onFile = true;
    } else {
      auto inv = payments::OpenTable(db, "inv");
      if (inv->Locate("Num", TKDBVariant::Integer(invNum), 0)) {
        auto lines = payments::OpenTable(db, "invl");
        // The range is set on the fields of the current index, so the index on Num has to be
        // chosen first.
        lines->SetIndexFieldNames("Num");
        lines->SetRange({TKDBVariant::Integer(invNum)}, {TKDBVariant::Integer(invNum)});
        for (lines->First(); !lines->Eof(); lines->Next()) {
          const int menu = lines->FieldByName("MenuNum").AsInteger();
          // A line with Numi 2, Totpc1 3 and Totpc2 1 gives 8 rows. A product of zero or less
          // writes none.
          const int count = lines->FieldByName("Numi").AsInteger() *
                            (lines->FieldByName("Totpc1").AsInteger() + lines->FieldByName("Totpc2").AsInteger());
          for (int i = 0; i < count; ++i) {
            pieces->Append();
            pieces->FieldByName("Desc").SetAsString(lines->FieldByName("Desc").AsString());
            pieces->FieldByName("Cli").SetAsLargeInt(inv->FieldByName("Pat").AsLargeInt());
            pieces->FieldByName("Cli2").SetAsInteger(inv->FieldByName("Pat2").AsInteger());
            pieces->FieldByName("Date").SetAsDateTime(inv->FieldByName("Date").AsDateTime());
            pieces->FieldByName("Time").SetAsDateTime(inv->FieldByName("TimeIn").AsDateTime());
            pieces->FieldByName("InvNum").SetAsInteger(invNum);
            pieces->FieldByName("Menu").SetAsInteger(menu);
            pieces->FieldByName("Opt").SetAsInteger(lines->FieldByName("MenuOpt").AsInteger());
            pieces->FieldByName("Dif").SetAsFloat(lines->FieldByName("DifRate").AsFloat());
            pieces->FieldByName("Dep").SetAsInteger(lines->FieldByName("Dist").AsInteger());
            const kdb::Currency chrg = lines->FieldByName("Chrg").AsCurrency();
            // Menu decides which price field is filled: 13 and 15 put the line's Chrg in PricePO,
            // 11 and 9 leave both unset, other values use Price. These are the two fields
            // ChangePiecePrices works on.
            if (menu != 13 && menu != 15 && menu != 11 && menu != 9) pieces->FieldByName("Price").SetAsCurrency(chrg);
            if (menu == 13 || menu == 15) pieces->FieldByName("PricePO").SetAsCurrency(chrg);
            pieces->Post();
            ++written;
          }
        }
      }
    }
    return written;
  });
}

}  // namespace garments
