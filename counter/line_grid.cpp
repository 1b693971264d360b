// The ticket's line grid: entering it opens the ticket for lines (the
// client's price folder, the header locked), its footer totals with the
// piece warnings, the checks made when a line is posted (the price lock and
// permanent-tag bar codes), adding and deleting lines and the coupon typed
// in the quantity box.

#include "app/operator_words.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/shared.h"
#include "counter/counter_log.h"
#include "counter/counter_words.h"
#include "counter/save_totals.h"
#include "app/trim.h"
#include "counter/category_pads.h"
#include "counter/ticket_entry.h"
#include "counter/upcharge_pads.h"
#include "payments/save_dialog.h"
#include "platform/ui/dialogs.h"

namespace counter {

using app::OpenIfClosed;

namespace {

std::string LowerPriceRefused() {
  return app::InScreenLanguage(
      "Su nivel de operador no permite bajar el precio de una linea. Pida a un operador de nivel 4.",
      "Your operator level does not allow lowering a line's price. Ask an operator of level 4.");
}

// What one ticket line and the whole ticket may hold. The grid and the
// receipt print a quantity in five places, a unit price in seven and totals
// in nine ("999999.99"); a larger value would be stored and then printed
// across its neighbour.
constexpr kdb::Currency kMaxPrice = kdb::Currency::FromRaw(9'999'99LL * 100);
constexpr kdb::Currency kMaxTotal = kdb::Currency::FromRaw(999'999'99LL * 100);

kdb::Currency Abs(kdb::Currency c) { return c < kdb::Currency() ? -c : c; }

using app::Trim;

std::string Money2(kdb::Currency c) {
  const double v = c.RoundToCents().ToDouble();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string TTicketEntry::PriceFolder(const std::string& code) const { return PriceFolderOf(pos_.DataFolder, code); }

void TTicketEntry::PointPrices(const std::string& folder) {
  kdb::TKDBTable& pl = *pos_.TblPriceL;
  if (pl.Active() && folder == priceFolder_) return;
  pl.Close();
  pl.SetDatabaseName(folder.empty() ? "vovovovav" : folder);
  priceFolder_ = folder;
  pl.Open();
}

void TTicketEntry::wwDBGrid1Enter(ui::Component*) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const bool editing = inv.Active() && (inv.State() == kdb::dsEdit || inv.State() == kdb::dsInsert);
  // 2. a follow-on ticket takes the due date and time of the one before
  if (!pos_.SplitOper.empty()) {
    pos_.SplitOper.clear();
    Guarded([&] {
      if (!editing) return;
      if (const auto day = payments::HandedOverDateTime(pos_.SplitDate)) inv.FieldByName("Ddate").SetAsDateTime(*day);
      if (const auto time = payments::HandedOverDateTime(pos_.SplitTime))
        inv.FieldByName("Timeout").SetAsDateTime(*time);
    });
  }
  for (std::string* s : {&pos_.splitcli, &pos_.Splitcli2, &pos_.SplitOper, &pos_.SplitOper2, &pos_.SplitTime,
                         &pos_.SplitDate})
    s->clear();
  splitTaken_ = false;  // the follow-on is used up: the next save hands over afresh
  // 3-5.
  pos_.Timer1.Enabled = false;
  pos_.SBChangeOper.Visible = false;
  pos_.ImageChO.Visible = false;
  pos_.Panel6.Visible = true;
  Guarded([&] {
    if (editing) inv.FieldByName("Conv").SetAsString("");
  });
  pos_.wwDBGrid1.Color = ui::clWindow;
  pos_.FooterCalcFlag.clear();
  // 6-7. the client's own price list, else the hotel's, else the shop's;
  // a folder that cannot be read falls back to the shop's
  std::string ptable;
  Guarded([&] {
    if (pos_.wwTBLPat->Active() && !pos_.wwTBLPat->Eof()) ptable = Trim(pos_.wwTBLPat->FieldByName("PTable").AsString());
  });
  std::string folder;
  bool own = false;
  // A client's own price list that is not there is said, once a ticket: the
  // ticket is charged the shop's prices, and the operator must know it
  // before quoting them.
  std::string missing;
  // A hotel's missing table has a message of its own, below, and is no
  // client's: the codes are told apart by where they come from.
  for (const std::string* code : {&ptable, &pos_.PriceTable, &pos_.HotelPL}) {
    if (code->empty()) continue;
    own = true;
    if (std::string f = PriceFolder(*code); !f.empty()) folder = f;
    else if (code != &pos_.HotelPL) missing = *code;
  }
  if (!missing.empty() && folder.empty() && missing != priceToldFor_) {
    priceToldFor_ = missing;
    ui::ShowMessage(app::InScreenLanguage(
        "No se encontro la tabla de precios \"" + missing + "\" del cliente: se cobran los precios de la tienda.",
        "The client's price table \"" + missing + "\" was not found: the shop's prices are charged."));
  }
  try {
    PointPrices(folder);
  } catch (const std::exception& e) {
    // The shop's own prices stand in for a price folder that cannot be read.
    LogCounterError("price folder " + folder + ": " + e.what());
    Guarded([&] { PointPrices(""); });
    folder.clear();
  }
  if (own && folder.empty() && !pos_.HotelPL.empty()) ui::ShowMessage(app::InScreenLanguage("No se encontro la tabla de precios del hotel", "Hotel Price table not found"));
  if (!folder.empty()) {
    pos_.wwDBGrid1.Color = ui::clSkyBlue;
    Guarded([&] { pos_.TMButtons[0]->Click(); });
  }
  // 8-9. The grid reads the ticket's stored lines now, before the empty
  // line is appended: a switch between two open tables tells it nothing,
  // and it would go on from the empty table's rows, showing the new line
  // alone with the stored ones out of sight (a ticket moved to another
  // client, or brought to hand by its number).
  pos_.wwDSInvL->SetDataSet(pos_.wwTblInvL);
  Guarded([&] {
    if (pos_.wwTblInvL->Active() && pos_.wwTblInvL->State() == kdb::dsBrowse) pos_.wwTblInvL->Last();
  });
  pos_.wwDBGrid1.Invalidate();
  linesOpen_ = true;
  Guarded([&] {
    OpenIfClosed(*pos_.wwTblInvL);
    OpenIfClosed(*pos_.wwTBLPat);
  });
  // 10. the ticket's name
  Guarded([&] {
    if (!editing || !inv.FieldByName("PatName").AsString().empty()) return;
    kdb::TKDBTable& pat = *pos_.wwTBLPat;
    pat.Cancel();
    if (pat.Locate("Num", kdb::TKDBVariant::Int64(std::stoll(pos_.wwDBECliNum.Text())), 0))
      inv.FieldByName("PatName").SetAsString(Trim(pat.FieldByName("LastNames").AsString()) + ", " +
                                             pat.FieldByName("FirstName").AsString());
  });
  // 12. the header is locked while lines are entered
  for (ui::Control* c : std::initializer_list<ui::Control*>{&pos_.wwDBEOperator, &pos_.wwDBECliNum, &pos_.wwDBEInvNum})
    c->Enabled = false;
  pos_.EntreNumFactura1.Enabled = false;
  // 14. an empty line for the next item
  Guarded([&] {
    kdb::TKDBTable& l = *pos_.wwTblInvL;
    if (l.State() == kdb::dsInsert && !l.Modified()) return;
    if (l.State() != kdb::dsBrowse) l.Post();
    l.Append();
  });
  // 15-18.
  pos_.PagoAdelantado1.Enabled = false;
  pos_.SBExit.Enabled = false;
  pos_.Guarda1.Enabled = true;
  pos_.Button2.Enabled = true;
  pos_.wwDBGrid3.Visible = false;
  if (pads_) pads_->Upcharges.PageControl1->ActivePage = pads_->Upcharges.TabSheet5;
  SBAddLine->Visible = true;
  SBDeleteLine->Enabled = true;
  pos_.BorraLinea1.Caption = "Borra Linea";
  pos_.BorraLinea1.Enabled = true;
  for (ui::MenuItem* m : {&pos_.BuscaClente, &pos_.PagoDeuda1, &pos_.CambiaNC, &pos_.RecalculaPiezasPrometidas1,
                          &pos_.Clientes1, &pos_.Listados1, &pos_.CobrarFact1, &pos_.Salir1, &pos_.Cambia1,
                          &pos_.Reimprime1, &pos_.PagoaBalance1, &pos_.InfomacionCompania1, &pos_.Operadores1})
    m->Enabled = false;
  pos_.fromwhereflag = "G1";
  Guarded([&] { pos_.wwDBGrid1.SetSelectedField("Numi"); });
  pos_.InfSistema1.Enabled = true;
  pos_.CambioaMenudePreciios1.Enabled = true;
  pos_.wwDBGrid1.Invalidate();
}

void TTicketEntry::wwDBGrid1Exit(ui::Component*) {
  cancelFromLines_ = pos_.FocusTarget() == &pos_.Button3;
  pos_.BorraLinea1.Caption = "Selecciona Factura Cobro";
  Guarded([&] { pos_.wwDBGrid1.SetSelectedField("Desc"); });
}

void TTicketEntry::FooterFromSums() {
  kdb::TKDBQuery& q = *pos_.wwSumQuery1;
  q.Close();
  q.SetSQL({"select sum((chrg*numi)),sum(totpc1*numi),sum(totpc2*numi), Sum(if(menuNum=9 then (totpc1*numi) else 0)) "
            "as Tailor1,",
            "Sum(if((menuNum>12 and menuNum <17) then (totpc1*numi) else 0)) as POnly,",
            "Sum(if((menuNum= 1 or menuNum =2) then (totpc1*numi) else 0)) as DC  from Invl", "where Num = :INVnum"});
  const kdb::TField& num = pos_.wwTBLInv->FieldByName("Num");
  q.ParamByName("INVnum").SetAsInteger(num.IsNull() ? 0 : num.AsInteger());
  q.Open();
  const kdb::TField& sum = q.FieldByName("Sum Of Expr");
  State.TicketSum = sum.IsNull() ? kdb::Currency() : sum.AsCurrency();
  const long long pieces = q.FieldByName("Sum Of Expr_1").IsNull() ? 0 : q.FieldByName("Sum Of Expr_1").AsLargeInt();
  const long long pieces2 = q.FieldByName("Sum Of Expr_2").IsNull() ? 0 : q.FieldByName("Sum Of Expr_2").AsLargeInt();
  for (int i = 0; i < pos_.wwDBGrid1.ColumnCount(); ++i) {
    ui::GridColumn& c = pos_.wwDBGrid1.Column(i);
    if (c.FieldName == "ExtCalc") c.FooterValue = Money2(State.TicketSum);
    if (c.FieldName == "Desc") c.FooterValue = std::to_string(pieces) + "    " + std::to_string(pieces2);
  }
  // The piece warnings come once per change of the count, not at every
  // redraw of the footer; they refuse nothing (the save enforces them).
  if (pieces == warnedPieces_) return;
  warnedPieces_ = pieces;
  const int limit = SysInt("NumTitleLett");
  if (limit > 0 && pieces > limit)
    ui::ShowMessage(TooManyPiecesText(limit));
  if (SysText("TagSubrutine") == "L" && pieces > 100) ui::ShowMessage(app::InScreenLanguage("Aviso: mas de 100 piezas", "Warning More than 100 pieces"));
}

void TTicketEntry::wwDBGrid1UpdateFooter(ui::Component*) {
  if (pos_.FooterCalcFlag == "D") return;
  if (pos_.FooterCalcFlag == "1") pos_.FooterCalcFlag = "D";
  if (pos_.wwDSInvL->DataSet() != pos_.wwTblInvL) return;
  Guarded([&] { FooterFromSums(); });
}

void TTicketEntry::wwTblinvLBeforePost(kdb::TDataSet& l) {
  CheckPostedLine(l);
  // Whatever changed the quantity or the charge (the pads, the up-charges,
  // a starch, a cell typed in the grid), the stored total follows.
  KeepLineTotal(l);
}

void TTicketEntry::CheckPostedLine(kdb::TDataSet& l) {
  // The price lock reads the signed-in operator's rank, not the label
  // that shows it.
  const int rank = pos_.OperatorHolder_.empty() ? 0 : pos_.OperRank;
  kdb::TField& chrg = l.FieldByName("Chrg");
  if (Flag(8, '8') && rank < 4 && l.State() == kdb::dsEdit) {
    const kdb::TKDBVariant old = chrg.OldValue();
    if (!old.IsNull() && !chrg.IsNull() && kdb::Currency::FromRaw(old.ToCurrencyUnits()) > chrg.AsCurrency()) {
      // Refused with its reason (the error is shown once, where the post
      // was asked for); the edit stays pending.
      throw std::runtime_error(LowerPriceRefused());
    }
  }
  kdb::TField& numi = l.FieldByName("Numi");
  if (!numi.IsNull() && numi.AsInteger() > kAskQuantityAbove && numi.AsInteger() <= kMaxQuantity) {
    // A large quantity typed in the grid is asked about once, when it is
    // typed over a smaller one (the quantity box asked already for its own).
    const kdb::TKDBVariant old = l.State() == kdb::dsEdit ? numi.OldValue() : kdb::TKDBVariant::Null();
    const std::int64_t before = old.IsNull() ? 0 : old.ToInt64();
    const int now = numi.AsInteger();
    const bool asked = now == quantityConfirmed_;
    quantityConfirmed_ = 0;
    if (!asked && before <= kAskQuantityAbove && !QuantityConfirmed(now))
      throw std::runtime_error(app::InScreenLanguage("Cantidad " + std::to_string(now) + " no aceptada: corrijala.",
                                                     "Quantity " + std::to_string(now) + " not taken: correct it."));
  }
  if (numi.IsNull() || numi.AsInteger() <= kMaxQuantity) return CheckLineFits(l);
  const int piece = numi.AsInteger();
  kdb::TKDBTable& pc = *pos_.TblPcProduc;
  OpenIfClosed(pc);
  if (!pc.Locate("Num", kdb::TKDBVariant::Integer(piece), 0)) {
    // Not a tag: the number is refused as a quantity below.
    ui::MessageDlgPos("No Barcode", ui::MsgType::Confirmation, ui::mbYes, 400, 200);
    return CheckLineFits(l);
  }
  l.FieldByName("UpchMenu").SetAsInteger(piece);
  numi.SetAsInteger(1);
  l.FieldByName("Desc").SetAsString(pc.FieldByName("Desc").AsString());
  l.FieldByName("Dist").SetAsInteger(pc.FieldByName("Dep").AsInteger());
  l.FieldByName("MenuNum").SetAsInteger(pc.FieldByName("Menu").AsInteger());
  l.FieldByName("MenuOpt").SetAsInteger(pc.FieldByName("Opt").AsInteger());
  l.FieldByName("DifRate").SetAsFloat(pc.FieldByName("Dif").AsFloat());
  l.FieldByName("Totpc1").SetAsInteger(1);
  const kdb::Currency price = pc.FieldByName("Price").AsCurrency();
  for (const char* f : {"Ext", "Chrg", "ExtLUpch"}) l.FieldByName(f).SetAsCurrency(price);
  const int numv = pads_ ? pads_->State.NUMV : 0;
  if (numv == 7 || numv == 9) chrg.SetAsCurrency(pc.FieldByName("PricePO").AsCurrency());
  CheckLineFits(l);
}

bool TTicketEntry::QuantityConfirmed(int quantity) {
  if (quantity <= kAskQuantityAbove) return true;
  const std::string n = std::to_string(quantity);
  const bool yes =
      ui::MessageDlg(app::InScreenLanguage("Cantidad " + n + ": es correcta? Cada pieza lleva su etiqueta.",
                                           "Quantity " + n + ": is it right? Every piece gets its own tag."),
                     ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes;
  quantityConfirmed_ = yes ? quantity : 0;
  return yes;
}

app::FieldCheck TTicketEntry::QuantityCheck() {
  return app::IntegerField(app::InScreenLanguage("Cantidad", "Quantity"), 1, kMaxQuantity);
}

app::FieldCheck TTicketEntry::PriceCheck(bool menuLine) {
  // Discounts and coupons come from their price menus with negative prices;
  // a price typed on a line of its own never is.
  const double most = kMaxPrice.ToDouble();
  return app::MoneyField(app::InScreenLanguage("Precio", "Price"), menuLine ? -most : 0, most);
}

void TTicketEntry::CheckLineFits(kdb::TDataSet& l) {
  const kdb::TField& numi = l.FieldByName("Numi");
  const kdb::TField& chrg = l.FieldByName("Chrg");
  const kdb::TField& menu = l.FieldByName("MenuNum");
  const kdb::Currency price = chrg.IsNull() ? kdb::Currency() : chrg.AsCurrency();
  // A line without a price is a note (a colour, a remark); one with a price
  // needs a quantity, or its charge would vanish from the ticket's total.
  if (numi.IsNull() && price == kdb::Currency()) return;
  if (numi.IsNull()) throw std::runtime_error(app::Missing(QuantityCheck()));
  if (const std::string why = app::Refusal(QuantityCheck(), numi.AsString()); !why.empty())
    throw std::runtime_error(why);
  const std::int64_t quantity = std::int64_t(numi.AsLargeInt());
  const bool menuLine = !menu.IsNull() && menu.AsInteger() != 0;
  if (const std::string why = app::Refusal(PriceCheck(menuLine), chrg.AsString()); !why.empty())
    throw std::runtime_error(why);
  const kdb::Currency line = price * quantity;
  kdb::Currency before;
  if (l.State() == kdb::dsEdit) {
    const kdb::TKDBVariant oldPrice = chrg.OldValue(), oldQuantity = numi.OldValue();
    if (!oldPrice.IsNull() && !oldQuantity.IsNull())
      before = kdb::Currency::FromRaw(oldPrice.ToCurrencyUnits()) * oldQuantity.ToInt64();
  }
  const kdb::Currency ticket = State.TicketSum - before + line;
  if (Abs(line) > kMaxTotal || Abs(ticket) > kMaxTotal)
    throw std::runtime_error(app::InScreenLanguage(
        "El total de la factura no puede pasar de " + Money2(kMaxTotal) +
            ": no cabe en el recibo. Revise la cantidad y el precio.",
        "The ticket's total cannot go over " + Money2(kMaxTotal) +
            ": it does not fit on the receipt. Check the quantity and the price."));
}

void TTicketEntry::wwTblinvLAfterPost(kdb::TDataSet& l) {
  const kdb::TField& chrg = l.FieldByName("Chrg");
  const kdb::Currency c = chrg.IsNull() ? kdb::Currency() : chrg.AsCurrency();
  pos_.lastamntxqty = (c * std::int64_t(l.FieldByName("Numi").AsInteger())).ToDouble();
}

void TTicketEntry::wwDBGrid1KeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState) {
  if (Key != ui::vk::Return) return;
  Key = 0;
  SBAddLineClick(Sender);
}

void TTicketEntry::SBAddLineClick(ui::Component*) {
  try {
    // What was typed in the current cell belongs to the line being left.
    if (pos_.wwDBGrid1.EditorModified()) pos_.wwDBGrid1.PostEditor();
    kdb::TKDBTable& l = *pos_.wwTblInvL;
    if (l.State() == kdb::dsInsert && !l.Modified()) l.Cancel();
    else if (l.State() != kdb::dsBrowse) l.Post();
    l.Append();
  } catch (const std::exception& e) {
    // A refused line stays open to be mended; the operator is told why.
    ui::ShowMessage(e.what());
  }
  Guarded([&] { pos_.wwDBGrid1.SetSelectedField("Numi"); });
}

void TTicketEntry::wwDBENumiKeyPress(ui::Component*, char32_t& Key) {
  if (pads_) pads_->State.LastItemMenu = 0;
  if (Key == '#') {
    Key = 0;
    return;
  }
  if (Key != '*') return;
  Key = 0;
  std::string code;
  ui::InputQuery("Cupon", app::InScreenLanguage("Cupon", "Coupon"), code);  // a label even without a title bar
  // A code read off a printed coupon may come with its bar code's start
  // character.
  if (!code.empty() && code.front() == '*') code.erase(0, 1);
  if (code.empty()) {
    // No code: the star was a press of the pad's first button.
    if (pads_) Guarded([&] { pads_->Categories.MB[0]->Click(); });
    return;
  }
  State.CuponCode = code;
  // The coupon names its own menu and position: it goes on the ticket
  // whatever the pad shows, a blank first button included.
  if (pads_) {
    beforePress_ = {pads_->State.LastItemMenu, pads_->State.LastItemPos};
    try {
      AddItemLine(pads_->State.upchargeMenu, 1);
    } catch (const std::exception& e) {
      State.CuponCode.clear();
      ui::ShowMessage(app::InScreenLanguage("Cupon " + code + " no aplicado: ", "Coupon " + code + " not applied: ") +
                      e.what());
      return;
    }
  }
  // Still here: the ticket was not ready for lines.
  if (!State.CuponCode.empty())
    ui::ShowMessage(app::InScreenLanguage("Cupon " + code + " no aplicado: la factura no esta lista para lineas.",
                                          "Coupon " + code + " not applied: the ticket is not ready for lines."));
  State.CuponCode.clear();
}

void TTicketEntry::HideItemBadge() {
  // The count shown on an item's button is its line's: a deleted line takes
  // it away, and the next press of that item starts a line of its own.
  if (!pads_) return;
  pads_->Categories.CntrLab->Visible = false;
  pads_->Categories.CntrLab->Caption = "";
  pads_->State.LastItemMenu = 0;
  pads_->State.LastItemPos = 0;
}

void TTicketEntry::SBDeleteLineClick(ui::Component*) {
  HideItemBadge();
  Guarded([&] {
    kdb::TKDBTable& l = *pos_.wwTblInvL;
    if (!l.Active()) return;
    if (l.State() == kdb::dsInsert) {
      l.Cancel();
    } else {
      if (l.State() == kdb::dsEdit) l.Cancel();
      if (!l.IsEmpty()) l.Delete();
    }
    if (l.IsEmpty()) pos_.altmsgV.clear();
  });
  pos_.wwDBGrid1.Invalidate();
}

void TTicketEntry::SBDeleteLineDblClick(ui::Component*) {
  Guarded([&] {
    kdb::TKDBTable& l = *pos_.wwTblInvL;
    if (!l.Active()) return;
    if (l.State() != kdb::dsBrowse) l.Cancel();
    if (!l.IsEmpty()) l.Delete();
    if (l.IsEmpty()) pos_.altmsgV.clear();
  });
  HideItemBadge();
  pos_.wwDBGrid1.Invalidate();
}

void TTicketEntry::BorraLinea1Click(ui::Component*) {
  // A ticket whose lines are open (the grid shows them from its entry until
  // the next ticket or a cancel) is the one F4 works on, wherever the focus
  // went meanwhile: a colour, a pad or a field of the window moves the
  // ticket's flow marker, and the chooser would drop the ticket in hand for
  // a saved one whose lines the grid would then change.
  if (!linesOpen_) {
    // Between tickets F4 picks tickets of the client to collect, unless
    // another workstation holds that client: trying the row's lock is how
    // this workstation learns it (the lock is let go again at once, the
    // chooser's payments write the client themselves).
    bool heldElsewhere = false;
    Guarded([&] {
      kdb::TKDBTable& pat = *pos_.wwTBLPat;
      if (!pat.Active()) return;
      pat.Cancel();
      if (pat.IsEmpty() || pat.FieldByName("Num").AsLargeInt() == 0) return;
      try {
        pat.Edit();
      } catch (const std::exception& e) {
        LogCounterError(std::string("client held by another workstation: ") + e.what());
        heldElsewhere = true;
      }
      pat.Cancel();
    });
    if (heldElsewhere) {
      ui::ShowMessage("Cliente es usado por otro terminal use otro cliente.007");
      pos_.wwDBEOperator.FocusIfCan();
      return;
    }
    app::ShowForm("TChooseF", "Selecciona Factura Cobro", app::FormContext{&pos_, {}});
    return;
  }
  HideItemBadge();
  Guarded([&] {
    kdb::TKDBTable& l = *pos_.wwTblInvL;
    if (l.State() == kdb::dsInsert) l.Cancel();
    else if (l.State() == kdb::dsEdit) l.Cancel();
    if (!l.Eof() || !l.Bof()) l.Delete();
    if (l.IsEmpty()) pos_.altmsgV.clear();
  });
  pos_.wwDBGrid1.Invalidate();
}

// ---- cell colours and the fields around the lines ----

void TTicketEntry::wwDBGrid1CalcCellColors(ui::Component*, kdb::TField* Field, bool, ui::CellColors& Colors) {
  if (!Field) return;
  const std::string name = Field->FieldName();
  if (name == "Desc" && Field->AsString().rfind("--", 0) == 0) Colors.Font = ui::clRed;
  // The line's first two fields, its record and ticket numbers.
  if (Field->FieldNo() == 1 || Field->FieldNo() == 2) Colors.Background = ui::clRed;
}

void TTicketEntry::ToInvoiceNumber() {
  if (pos_.wwDBEInvNum.CanFocus()) pos_.wwDBEInvNum.SetFocus();
}

void TTicketEntry::wwDBEdit6Exit(ui::Component*) {
  Guarded([&] {
    kdb::TKDBTable& pat = *pos_.wwTBLPat;
    if (pat.State() == kdb::dsEdit || pat.State() == kdb::dsInsert) pat.Post();
  });
  ToInvoiceNumber();
}

}  // namespace counter
