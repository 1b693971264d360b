// An item press on the item pad: the item of the menu on the pads at the
// button's position goes on the ticket's current line (a repeated press of
// the same item raises its quantity), with the markers its description
// carries, the client's starch, alterations, percentage discounts and
// coupons; then the footers, the up-charge pad and a new empty line.

#include <charconv>
#include <cstdio>
#include <ctime>

#include "app/form_helpers.h"
#include "app/trim.h"
#include "app/shared.h"
#include "counter/counter_log.h"
#include "counter/category_pads.h"
#include "counter/ticket_entry.h"
#include "counter/upcharge_pads.h"
#include "platform/ui/dialogs.h"

namespace counter {

using app::OpenIfClosed;

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

ui::Color BadgeColor(int numi, ui::Color current) {
  if (numi == 1) return ui::clCream;
  if (numi == 2) return ui::clAqua;
  if (numi == 3) return ui::clLime;
  if (numi == 4) return ui::clSilver;
  if (numi == 5) return ui::clYellow;
  if (numi >= 6 && numi <= 9) return ui::clWhite;
  if (numi >= 10) return ui::clRed;
  return current;
}

int Digits(const std::string& s, std::size_t from, std::size_t count) {
  const std::string part = s.substr(from, count);
  if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) throw std::invalid_argument(part);
  return std::stoi(part);
}

// A valid calendar day as an engine day number.
double DayNumber(int y, int m, int d) {
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > len[m - 1] + (m == 2 && leap ? 1 : 0)) throw std::invalid_argument("date");
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(m)),
                                        std::chrono::day(unsigned(d))};
  return double(std::chrono::sys_days(ymd).time_since_epoch().count()) + 25569.0;
}

}  // namespace

void TTicketEntry::AddItemLine(int menu, int position) {
  if (!pads_) return;
  PadState& s = pads_->State;
  TCategoryPads& cat = pads_->Categories;
  ui::SpeedButton& button = *cat.MB[std::size_t(position - 1)];
  const std::pair<int, int> last = beforePress_;
  // The menu on the item pad (the up-charge pad may since show another).
  int numv = s.NUMV > 0 ? s.NUMV : menu;
  int p = position;
  // The last item stays what it was until this press puts its item on the
  // ticket (a press that ends early changes nothing).
  s.LastItemMenu = last.first;
  s.LastItemPos = last.second;
  // 1, 3, 5.
  s.AltProc = "   ";
  cat.CntrLab->Caption = "";
  pads_->Upcharges.PageControl1->ActivePage = pads_->Upcharges.TabSheet5;
  Guarded([&] {
    OpenIfClosed(*pos_.TblPriceL);
    OpenIfClosed(*pos_.TblpriceT);
  });
  // 6. the ticket must be ready for lines
  if (pos_.wwDBEOperator.Text().empty() || pos_.wwDBECliNum.Text().empty()) return;
  std::int64_t client = 0;  // ten digits with the area code
  try {
    client = std::stoll(pos_.wwDBECliNum.Text());
  } catch (const std::exception&) {
    return;
  }
  bool sameClient = true;
  Guarded([&] { sameClient = pos_.wwTBLPat->Active() && pos_.wwTBLPat->FieldByName("Num").AsLargeInt() == client; });
  if (!sameClient) {
    pos_.wwDBECliNum.FocusIfCan();
    return;
  }
  if (pos_.wwDBEInvNum.Text().empty()) {
    if (pos_.wwDBECliNum.Color() == ui::clYellow && pos_.wwDBEInvNum.CanFocus()) pos_.wwDBEInvNum.SetFocus();
    if (pos_.wwDBGrid3.Visible()) return;
    if (cat.TakeTicketNumber) cat.TakeTicketNumber();
    return;
  }
  if (pos_.wwDbdatet.Color() == ui::clYellow) {
    pos_.wwDBComboBox2.FocusIfCan();
    return;
  }
  if (pos_.wwDBComboBox2.Color() == ui::clYellow) pos_.wwDBGrid1.Enabled = true;
  if (pos_.wwDBGrid1.CanFocus() && !pos_.wwDBGrid1.Focused()) pos_.wwDBGrid1.SetFocus();
  kdb::TKDBTable& l = *pos_.wwTblInvL;
  if (pos_.wwDSInvL->DataSet() != &l || !l.Active()) return;
  // 8. the same item again: one more on the line that holds it
  auto showBadge = [&](ui::SpeedButton& b, int numi) {
    cat.CntrLab->Left = b.Left() + 55;
    cat.CntrLab->Top = b.Top();
    cat.CntrLab->Caption = std::to_string(numi);
  };
  if (last.first == numv && last.second == p) {
    if (l.State() == kdb::dsInsert) l.Cancel();
    l.Last();
    if (l.Eof() && l.Bof()) return;
    l.Edit();
    l.FieldByName("Numi").SetAsInteger(l.FieldByName("Numi").AsInteger() + 1);
    showBadge(button, l.FieldByName("Numi").AsInteger());
  } else {
    if (Flag(26, 'q') && s.NeedColor == "a") {
      ui::MessageDlgPos(NeedColorL->Caption(), ui::MsgType::Information, ui::mbOK, button.Left() + 200,
                        button.Top() + 5);
      return;
    }
    // Another item fills the pending new line. After a line was deleted the
    // current line is a garment already on the ticket, never written over:
    // the item gets a line of its own.
    if (l.State() != kdb::dsInsert && !l.IsEmpty() && !l.FieldByName("Desc").AsString().empty()) l.Append();
    const int numi = l.FieldByName("Numi").AsInteger();
    showBadge(button, numi > 0 ? numi : 1);
  }
  // 9-10.
  s.NeedColor = "a";
  cat.CntrLab->Color = BadgeColor(l.FieldByName("Numi").AsInteger(), cat.CntrLab->Color());
  cat.CntrLab->Visible = true;
  if (cat.PanTai->Visible()) cat.CntrLab->Color = ui::clYellow;
  // 11. a coupon typed in the quantity box names its menu and position;
  // one that cannot be used is told, never dropped in silence
  std::string coupon;
  bool couponMenuRow = true;  // the coupon's menu has its row (a title)
  if (!State.CuponCode.empty()) {
    const std::string code = coupon = State.CuponCode;
    State.CuponCode.clear();
    if (code.size() != 4 && code.size() != 12) {
      ui::ShowMessage("Cupon " + code + " no valido.");
      return;
    }
    try {
      // The code is read and checked whole before anything changes: a
      // coupon refused leaves the pads, their menu and the new line as they
      // were, so the next item press still adds what the pads show.
      double lastDay = 0;
      int cuponMenu = 0, cuponPos = 0;
      if (code.size() == 12) {
        cuponMenu = Digits(code, 0, 2);
        cuponPos = Digits(code, 2, 2);
        lastDay = DayNumber(Digits(code, 4, 4), Digits(code, 8, 2), Digits(code, 10, 2));
      } else {
        cuponMenu = Digits(code, 0, 1);
        cuponPos = Digits(code, 1, 2);
        lastDay = DayNumber(3099, 1, 1);
      }
      if (app::TodayNumber() > lastDay) {
        ui::ShowMessage("Cupon " + code + " vencido.");
        return;
      }
      // The coupon's line is what it redeems; its menu needs no title (a
      // new shop's coupon menu has none): a menu without its row is not
      // brought onto the pads, and the line is read from the lines alone.
      couponMenuRow = pos_.TblpriceT->Locate("Num", kdb::TKDBVariant::Integer(cuponMenu), 0);
      kdb::TKDBTable* couponLine = nullptr;
      const bool found = couponMenuRow ? pos_.TblPriceL->Locate("Num;MenuPosition",
                                                                {kdb::TKDBVariant::Integer(cuponMenu),
                                                                 kdb::TKDBVariant::Integer(cuponPos)},
                                                                0)
                                       : ReservedLine(cuponMenu, cuponPos, couponLine);
      if (!found) {
        ui::ShowMessage("Cupon " + code + " no existe en los menus de precios.");
        return;
      }
      numv = cuponMenu;
      p = cuponPos;
      if (couponMenuRow) {
        // The coupon's menu comes onto the pads as if its category was
        // pressed. (A menu without its row stays off the pads, which keep
        // the menu they show for the next item.)
        s.NUMV = numv;
        auto category = [&](int tag) -> ui::SpeedButton* {
          for (std::size_t i = 0; i < 10; ++i)
            if (pos_.TMButtons[i]->Tag() == tag) return pos_.TMButtons[i];
          return nullptr;
        };
        if (numv == 20) {
          pos_.TMButtons[10]->Click();
        } else if (numv % 2 == 1 && numv <= 19) {
          if (ui::SpeedButton* b = category(numv)) b->Click();
        } else if (numv % 2 == 0 && numv >= 2) {
          s.NUMV = numv - 1;
          s.NextPageFlag = "a";
          if (ui::SpeedButton* b = category(numv - 1)) b->Click();
        }
        s.NUMV = numv;
        if (pos_.TblpriceT->Locate("Num", kdb::TKDBVariant::Integer(numv), 0))
          cat.Label11->Caption = pos_.TblpriceT->FieldByName("Title").AsString();
      }
      if (l.State() == kdb::dsBrowse) l.Edit();
      l.FieldByName("Numi").SetAsInteger(1);
    } catch (const std::exception&) {
      ui::ShowMessage("Cupon " + code + " no valido.");
      return;
    }
  }
  // 12. the item itself; a missing menu or position adds nothing (but for
  // a coupon whose menu has no row: its line stands on the lines alone)
  kdb::TKDBTable& pt = *pos_.TblpriceT;
  kdb::TKDBTable* line = pos_.TblPriceL;
  const bool fromLines = !coupon.empty() && !couponMenuRow;
  if (fromLines ? !ReservedLine(numv, p, line)
                : !pt.Locate("Num", kdb::TKDBVariant::Integer(numv), 0) ||
                      !line->Locate("Num;MenuPosition",
                                    {kdb::TKDBVariant::Integer(numv), kdb::TKDBVariant::Integer(p)}, 0)) {
    if (!coupon.empty()) ui::ShowMessage("Cupon " + coupon + " no existe en los menus de precios.");
    return;
  }
  kdb::TKDBTable& pl = *line;
  // 13-14.
  s.LastItemMenu = numv;
  s.LastItemPos = p;
  if (l.State() == kdb::dsBrowse) l.Edit();
  // 15.
  kdb::TField& numiF = l.FieldByName("Numi");
  if (numiF.AsInteger() < 1) {
    // The box holds a quantity or nothing (one); letters, signs and numbers
    // out of range are refused whole, never read as another quantity.
    // Zero or less typed in the line's own quantity cell is refused as
    // typed; an empty box is one.
    const std::string text = numiF.IsNull() ? app::Trim(wwDBENumi->Text()) : numiF.AsString();
    if (const std::string why = app::Refusal(QuantityCheck(), text); !why.empty()) {
      wwDBENumi->Text = std::string();
      ui::ShowMessage(why);
      return;
    }
    const int quantity = text.empty() ? 1 : int(app::NumberTyped(text));
    if (!QuantityConfirmed(quantity)) {
      wwDBENumi->Text = std::string();
      return;
    }
    numiF.SetAsInteger(quantity);
  }
  wwDBENumi->Text = std::string();
  const int numi = numiF.AsInteger();
  // 16-18.
  const std::string description = pl.FieldByName("Description").AsString();
  // The starch marker ",," asks for the client's starch; it is no text of
  // the garment's, and never reaches the line or the receipt.
  std::string plain = description;
  for (std::size_t at; (at = plain.find(",,")) != std::string::npos;) plain.erase(at, 2);
  std::string desc = plain.substr(0, 12);
  if (Contains(description, "_")) s.WarningFlag = "a";
  s.PromoFlag = PromoFlagOf(description, s.PromoFlag);
  if (cat.RadioGroup1->ItemIndex() == 1) {
    l.FieldByName("Totpc1").SetAsInteger(0);
    l.FieldByName("Totpc2").SetAsInteger(0);
    desc += " **PROC**";
    if (numi > 1) desc = std::to_string(numi) + " " + desc;
  } else if (numv == 11 && p == 36) {
    // The automatic coupon's row keeps its days of validity and its visits
    // in the piece counts: a coupon redeemed is no garment.
    l.FieldByName("Totpc1").SetAsInteger(0);
    l.FieldByName("Totpc2").SetAsInteger(0);
  } else {
    l.FieldByName("Totpc1").SetAsInteger(pl.FieldByName("Pieces").AsInteger());
    l.FieldByName("Totpc2").SetAsInteger(pl.FieldByName("Pieces2").AsInteger());
  }
  // 19-20.
  l.FieldByName("Dist").SetAsInteger(pl.FieldByName("Class").AsInteger());
  const kdb::Currency price = app::CentsOf(pl.FieldByName("Price").AsFloat());
  kdb::Currency chrg = price;
  // 21. starch, by the client's choice, on items that offer it
  if (Contains(button.Caption(), ",,")) {
    std::string starch;
    Guarded([&] { starch = pos_.wwTBLPat->FieldByName("StarchCode").AsString(); });
    auto append = [&](const std::string& text) {
      if (!text.empty() && !Contains(desc, text.c_str())) desc += text;
    };
    if (starch == "N") {
      append(pos_.NAlmV);
    } else if (starch == "L") {
      chrg = price + app::CentsOf(pos_.LAmnt);
      append(pos_.LAlmV);
    } else if (starch == "X") {
      chrg = price + app::CentsOf(pos_.xAmnt);
      append(pos_.XAlmV);
    }
  }
  // 22.
  l.FieldByName("Ext").SetAsCurrency(price * std::int64_t(numi));
  l.FieldByName("ExtLUpch").SetAsCurrency(app::CentsOf(pl.FieldByName("BasePrice").AsFloat()));
  l.FieldByName("Taxable").SetAsBoolean(pl.FieldByName("Taxable").AsString() == "Yes");
  // 23. a percentage of the ticket (or of the last line) as a discount line
  if (pl.FieldByName("Num").AsInteger() == 11) {
    if (Contains(desc, "%")) {
      const double base = Contains(button.Caption(), "%%") ? pos_.lastamntxqty : State.TicketSum.ToDouble();
      chrg = -app::CentsOf(pl.FieldByName("Price").AsFloat() / 100.0 * base);
    } else {
      chrg = price;
    }
  }
  l.FieldByName("Chrg").SetAsCurrency(chrg);
  // 24-25.
  l.FieldByName("DifRate").SetAsFloat(pl.FieldByName("DificultyRate").AsFloat());
  l.FieldByName("MenuNum").SetAsInteger(pl.FieldByName("Num").AsInteger());
  l.FieldByName("MenuOpt").SetAsInteger(pl.FieldByName("MenuPosition").AsInteger());
  // The menu's title marks the line; a coupon of a menu without one is
  // its own description.
  if (!fromLines) desc = cat.Label11->Caption().substr(0, 2) + " " + desc;
  l.FieldByName("Desc").SetAsString(desc.substr(0, 60));
  // 26. footers and the ticket's piece totals
  Guarded([&] {
    FooterFromSums();
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    if (inv.State() == kdb::dsBrowse) inv.Edit();
    inv.FieldByName("Toti").SetAsInteger(int(pos_.wwSumQuery1->FieldByName("Sum Of Expr_1").AsInteger()));
    inv.FieldByName("Toti2").SetAsInteger(int(pos_.wwSumQuery1->FieldByName("Sum Of Expr_2").AsInteger()));
  });
  // 27. the up-charge pad shows the item's up-charge menu
  Guarded([&] {
    pos_.upchmenu = pl.FieldByName("UpchMenu").AsInteger();
    pads_->Upcharges.SBrefreshUpgClick(nullptr);
  });
  // 28.
  if (numi == 1) cat.CntrLab->Color = ui::clCream;
  if (cat.PanTai->Visible()) cat.CntrLab->Color = ui::clYellow;
  // 29. the line is stored; a new empty line waits for the next item
  l.Append();
}

}  // namespace counter
