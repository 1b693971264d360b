// What the counter adds around a ticket from reserved lines of the price
// menus: the stocking fee on tickets left uncollected, the claims text and
// the three starch choices, and the automatic coupon's thresholds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/form_helpers.h"
#include "app/shared.h"
#include "counter/counter_log.h"
#include "app/shop_date.h"
#include "app/system_seams.h"
#include "counter/ticket_entry.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/dialogs.h"

namespace counter {

using app::OpenIfClosed;

namespace {

int WholeOr0(const std::string& s) {
  try {
    std::size_t used = 0;
    const int v = std::stoi(s, &used);
    return used == s.size() ? v : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// An engine day number as year, month and day.
std::chrono::year_month_day DateOf(double day) {
  return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(std::llround(std::floor(day)) - 25569)));
}

// "20241231": the digits the coupon code carries.
std::string Digits8(double day) {
  const auto d = DateOf(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return buf;
}

// The short date the coupon prints ("12/31/2024").

}  // namespace

bool TTicketEntry::ReservedLine(int menu, int position, kdb::TKDBTable*& line) {
  // A reserved line that is not there gives nothing: never the values of
  // whatever line the table stood on.
  OpenIfClosed(*reserved_);
  reserved_->Refresh();
  line = reserved_;
  return reserved_->Locate("Num;MenuPosition",
                           {kdb::TKDBVariant::Integer(menu), kdb::TKDBVariant::Integer(position)}, 0);
}

void TTicketEntry::SBLChargeClick(ui::Component*) {
  kdb::TKDBTable* fee = nullptr;
  try {
    if (!ReservedLine(12, 36, fee)) return;
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("No se pudo leer el cargo de almacenaje: ") + e.what());
    return;
  }
  const double today = app::TodayNumber();
  const kdb::Currency price = app::CentsOf(fee->FieldByName("Price").AsFloat());
  const double startDays = fee->FieldByName("BasePrice").AsFloat();
  const std::string text = fee->FieldByName("Description").AsString();
  // The fee row marks the shop's tax rule as the stored price lists set it
  // up: the fee is taxed when its row is not "Yes" (the same reading the
  // tax totals of a ticket make of an untaxed mark), so taxes and the
  // taxed amount follow it.
  const bool taxed = fee->FieldByName("Taxable").AsString() != "Yes";
  kdb::TKDBTable& inv = *feeInv_;
  kdb::TKDBTable& lines = *feeLines_;
  kdb::TKDBTable& hist = *feeHist_;
  kdb::TKDBTable& histLines = *feeHistLines_;
  kdb::TKDBDatabase* db = nullptr;
  bool inTransaction = false;
  try {
    for (kdb::TKDBTable* t : {&inv, &lines, &hist, &histLines}) OpenIfClosed(*t);
    db = inv.Database();
    inv.Refresh();
    SystemOpen();
    const kdb::Currency rate1 = pos_.wwTblSys->FieldByName("Tax1").AsCurrency();
    const kdb::Currency rate2 = pos_.wwTblSys->FieldByName("Tax2").AsCurrency();
    for (inv.First(); !inv.Eof(); inv.Next()) {
      const kdb::TField& ddate = inv.FieldByName("Ddate");
      if (ddate.IsNull()) continue;
      const double late = today - std::floor(ddate.AsDateTime());
      if (startDays > 1 && late < startDays) continue;
      const int months = int(std::floor(late / 30));
      // Cat keeps what it always kept: the periods past due at the last
      // charge, plus one (empty or "0" before the first). The periods
      // charged so far are therefore one less, so the fee comes with every
      // whole 30 days past due (30, 60, 90 ...), as a storage charge by the
      // month should, and never twice in one period.
      int charged = std::max(WholeOr0(inv.FieldByName("Cat").AsString()) - 1, 0);
      const kdb::Currency owed =
          inv.FieldByName("Total").AsCurrency() + inv.FieldByName("Tax1").AsCurrency() + inv.FieldByName("Tax2").AsCurrency();
      if (!(owed > inv.FieldByName("Deposit").AsCurrency())) charged = months;
      if (charged >= months) continue;
      // Each ticket's fee is one change: its line, its amounts and its
      // history copy (which pick-up and the change of client read) are
      // written together or not at all.
      const int num = inv.FieldByName("Num").AsInteger();
      db->StartTransaction({"inv", "invl", "hist", "histl"});
      inTransaction = true;
      inv.Edit();
      inv.FieldByName("Cat").SetAsString(std::to_string(months + 1));
      const kdb::Currency total = inv.FieldByName("Total").AsCurrency();
      if (taxed) {
        // The taxed amount grows by the fee; what it held (tailoring
        // included) stays in it.
        inv.FieldByName("TailoDollar").SetAsCurrency(inv.FieldByName("TailoDollar").AsCurrency() + price);
        inv.FieldByName("Tax1").SetAsCurrency(inv.FieldByName("Tax1").AsCurrency() + app::RoundCents(rate1 * price));
        inv.FieldByName("Tax2").SetAsCurrency(inv.FieldByName("Tax2").AsCurrency() + app::RoundCents(rate2 * price));
      }
      inv.FieldByName("Total").SetAsCurrency(total + price);
      lines.Append();
      lines.FieldByName("Num").SetAsInteger(num);
      lines.FieldByName("Desc").SetAsString(text.substr(0, 60));
      lines.FieldByName("Numi").SetAsInteger(1);
      for (const char* f : {"Chrg", "Ext", "ExtLUpch"}) lines.FieldByName(f).SetAsCurrency(price);
      lines.FieldByName("Dist").SetAsInteger(97);
      lines.Post();
      inv.Post();
      hist.Refresh();
      if (hist.Locate("Num", kdb::TKDBVariant::Integer(num), 0)) {
        hist.Edit();
        for (int i = 0; i < inv.FieldCount() && i < hist.FieldCount(); ++i) hist.Fields()[i]->Assign(*inv.Fields()[i]);
        hist.Post();
        histLines.Append();
        for (int i = 0; i < lines.FieldCount() && i < histLines.FieldCount(); ++i)
          histLines.Fields()[i]->Assign(*lines.Fields()[i]);
        histLines.Post();
      }
      db->Commit();
      inTransaction = false;
    }
    for (kdb::TKDBTable* t : {&lines, &inv, &hist, &histLines}) t->FlushBuffers();
  } catch (const std::exception& e) {
    // The tickets charged so far stay charged; the one that failed is left
    // as it was.
    for (kdb::TKDBTable* t : {&lines, &inv, &hist, &histLines}) Guarded([&] { t->Cancel(); });
    if (inTransaction) Guarded([&] { db->Rollback(); });
    ui::ShowMessage(e.what());
  }
}

void TTicketEntry::SBLoadWarningClick(ui::Component*) {
  // The shop's claims rules, when it keeps them in "warning.txt" in the
  // working folder (where the shop's other documents are), take the place
  // of the layout's own text on the claims paper.
  namespace fs = std::filesystem;
  const app::RealSystem real;
  const app::SystemSeams& sys = pos_.System ? *pos_.System : static_cast<const app::SystemSeams&>(real);
  const fs::path file = fs::path(sys.CurrentFolder()) / "warning.txt";
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    if (in) all << in.rdbuf();
    if (!in || in.bad())
      LogCounterError("warning.txt " + file.string() + ": not read");
    else if (pads_)
      pads_->State.WarningText = all.str();
  }
  Guarded([&] {
    kdb::TKDBTable* l = nullptr;
    if (ReservedLine(50, 1, l)) pos_.NAlmV = l->FieldByName("Description").AsString();
    if (ReservedLine(50, 2, l)) {
      pos_.LAlmV = l->FieldByName("Description").AsString();
      pos_.LAmnt = app::CentsOf(l->FieldByName("Price").AsFloat()).ToDouble();
    }
    if (ReservedLine(50, 3, l)) {
      pos_.XAlmV = l->FieldByName("Description").AsString();
      pos_.xAmnt = app::CentsOf(l->FieldByName("Price").AsFloat()).ToDouble();
    }
  });
}

void TTicketEntry::SBSetCuponTrigerClick(ui::Component*) {
  try {
    kdb::TKDBTable* l = nullptr;
    if (!ReservedLine(11, 36, l)) throw std::runtime_error("no coupon line");
    const double expiry = app::TodayNumber() + l->FieldByName("Pieces").AsInteger();
    State.CuponBarCode = "*1136" + Digits8(expiry);
    State.CuponTitle = l->FieldByName("Description").AsString();
    State.CuponText.clear();
    State.CuponAmt = app::CentsOf(l->FieldByName("Price").AsFloat());
    pos_.CuponTriger = "9999999";
    pos_.CuponTriger2 = "99999999";
    pos_.CuponTriger3 = "99999999";
    const std::string onOff = SysText("Inv_Text5");
    if (onOff != "NO") {
      if (const int v = l->FieldByName("Pieces2").AsInteger(); v > 0) pos_.CuponTriger = std::to_string(v);
      if (const double v = l->FieldByName("BasePrice").AsFloat(); v > 0)
        pos_.CuponTriger2 = app::CentsOf(v).ToString();
      if (const int v = l->FieldByName("UpchMenu").AsInteger(); v > 0) pos_.CuponTriger3 = std::to_string(v);
      State.CuponText = onOff;
      State.CuponExpire = app::ShopDateText(expiry);
    }
  } catch (const std::exception&) {
    ui::ShowMessage("ERROR CUPON");
  }
}

void TTicketEntry::Memo1Click(ui::Component*) {
  ui::MemoDialog memo(&pos_, "wwMemoDialog1");
  memo.Caption = "Memo";
  memo.Execute();
}

}  // namespace counter
