// The operator field: giving it the focus prepares a fresh ticket, leaving
// it signs the operator in; the cancel of a ticket, the keys of the field
// and the timer that opens the menus again once a ticket is prepared.

#include "app/data_module.h"
#include "app/form_helpers.h"
#include "app/main_shell.h"
#include "app/operators.h"
#include "counter/counter_log.h"
#include "counter/category_pads.h"
#include "counter/invoice_numbering.h"
#include "counter/ticket_entry.h"
#include "counter/upcharge_pads.h"
#include "platform/ui/dialogs.h"

namespace counter {

using app::OpenIfClosed;

namespace {

constexpr const char* kCancelQuestion = "Cancelar la Factura?";

void Flush(kdb::TKDBTable& t) {
  if (t.Active()) t.FlushBuffers();
}

}  // namespace

void TTicketEntry::ShowEmptyLines() {
  pos_.wwDSInvL->SetDataSet(pos_.wwtblinvlm);
  linesOpen_ = false;
  Guarded([&] { OpenIfClosed(*pos_.wwtblinvlm); });
  for (int i = 0; i < pos_.wwDBGrid1.ColumnCount(); ++i) pos_.wwDBGrid1.Column(i).FooterValue.clear();
  State.TicketSum = kdb::Currency();
  warnedPieces_ = -1;
  // The screen shows the emptied totals too, not the last ticket's.
  pos_.wwDBGrid1.Invalidate();
}

void TTicketEntry::ShowOverDue() {
  Guarded([&] {
    kdb::TKDBTable& c = *pos_.dmCountpc;
    OpenIfClosed(c);
    c.Refresh();
    if (c.Locate("DDate", kdb::TKDBVariant::DateTime(app::TodayNumber()), 0))
      pos_.SBOverDue.Caption =
          std::to_string(c.FieldByName("TotalpcC").AsInteger() - c.FieldByName("Totalpc").AsInteger());
  });
}

void TTicketEntry::DropPendingLine() {
  // The line being typed goes with its ticket, a value the grid refused
  // included: left pending it would hold its record, and be posted (and
  // asked about again) on whatever ticket came next.
  Guarded([&] {
    kdb::TKDBTable& l = *pos_.wwTblInvL;
    if (l.Active() && l.State() != kdb::dsBrowse) l.Cancel();
  });
}

void TTicketEntry::DeleteLinesOfUnsavedTicket() {
  // Lines are posted as they are entered, before their ticket is saved: a
  // ticket never saved takes its lines with it. A saved ticket being
  // changed stands on a stored row and keeps them.
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  if (!inv.Active() || inv.State() != kdb::dsInsert) return;
  const kdb::TField& num = inv.FieldByName("Num");
  if (num.IsNull() || num.AsInteger() == 0) return;
  const int n = num.AsInteger();
  // A saved ticket's number typed or offered into the new ticket's field
  // does not make that ticket's lines the new one's.
  TInvoiceNumbering* numbering = NumberingOf(pos_);
  if (numbering && numbering->Saved(n)) return;
  kdb::TKDBTable& lines = *feeLines_;
  OpenIfClosed(lines);
  lines.Refresh();
  while (lines.Locate("Num", kdb::TKDBVariant::Integer(n), 0)) lines.Delete();
  lines.FlushBuffers();
  if (pos_.wwTblInvL->Active()) pos_.wwTblInvL->Refresh();
  // Dropped: other counters may use the number, unless it is the one in
  // hand that F5 offers again.
  if (n != pos_.NumInvHolder && numbering) numbering->LetGo(n);
}

void TTicketEntry::wwDBEOperatorEnter(ui::Component*) {
  // 1-2. the hand-over fields of the last ticket
  pos_.fromCobro1.clear();
  SBFillGridClick(nullptr);
  Guarded([&] { OpenIfClosed(*pos_.TblTrans); });
  for (std::string* s : {&pos_.MRFastTicket, &pos_.FastTicket, &pos_.justonenopay, &pos_.justone2, &pos_.showconv,
                         &pos_.FromColorSB, &pos_.fromwhereflag2, &pos_.ChangeInv})
    s->clear();
  pos_.PriceTable.clear();
  priceToldFor_.clear();
  if (pads_) pads_->State.NeedColor.clear();
  pos_.SBMenu.Enabled = true;
  pos_.wwDBEInvNum.Text = std::string();
  pos_.LabDep.Caption = "";
  // 3.
  const bool repeat = SysText("RepeateOperator") == "R";
  pos_.SBChangeOper.Visible = repeat;
  pos_.ImageChO.Visible = repeat;
  // 4.
  pos_.CambiaNC.Enabled = true;
  pos_.SBShowConv.Visible = false;
  pos_.ImageShowConv.Visible = false;
  pos_.Panel6.Visible = false;
  if (pads_) {
    pads_->Categories.CntrLab->Visible = false;
    pads_->State.LastItemMenu = 0;
    pads_->State.LastItemPos = 0;
  }
  pos_.wwDBGrid1.Color = ui::clWindow;
  // 5.
  try {
    OpenIfClosed(*pos_.wwTblSys);
    pos_.wwTblSys->First();
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("Error en el archivo del sistema: ") + e.what());
  }
  // 6-9.
  ApplyAccountNameRule();
  Guarded([&] {
    if (pos_.wwTblPatL->Active()) pos_.wwTblPatL->Cancel();
  });
  pos_.FooterCalcFlag = "D";
  DropPendingLine();
  ShowEmptyLines();
  pos_.fromwhereflag.clear();
  if (pads_) pads_->State.PromoFlag.clear(), pads_->State.WarningFlag.clear();
  // 10. Nobody signed in has no rank, whatever a label last showed.
  if (pos_.OperatorHolder_.empty()) pos_.OperRank = 0;
  pos_.Label8.Caption = std::to_string(pos_.OperRank);
  // The settings, closed while a ticket's lines were open, are offered again.
  pos_.InfomacionCompania1.Enabled = true;
  // 11-13. this workstation's pending changes go to disk for the others
  Guarded([&] {
    Flush(*pos_.wwTBLInv);
    Flush(*pos_.wwTblInvL);
    Flush(*pos_.TblTrans);
    Flush(*pos_.wwTblHist);
    Flush(*pos_.wwTblHistL);
  });
  ShowOverDue();
  // 13. The last ticket's client is let go: a row left in edit would stay
  // locked against every other workstation until this one took another
  // client. (A blank client a cancel put in insert mode stays on screen.)
  Guarded([&] {
    if (pos_.wwTBLPat->Active() && pos_.wwTBLPat->State() == kdb::dsEdit) pos_.wwTBLPat->Cancel();
  });
  // The last client's birthday goes with the client: the client's panel
  // opens the table again on the next client (a new client's row, never
  // stored, is dropped with the ticket).
  Guarded([&] {
    if (pos_.TblBirthday->Active()) pos_.TblBirthday->Close();
  });
  // 14-15.
  pos_.Label19.Caption = "nn";
  pos_.Operadores1.Enabled = pos_.OperRank >= 5;
  Guarded([&] { OpenIfClosed(*pos_.wwTBLInv); });
  pos_.fromwhereflag2.clear();
  // 16.
  Guarded([&] { DeleteLinesOfUnsavedTicket(); });
  // 19.
  pos_.invtotH = 0;
  // 20-21.
  pos_.wwDBGrid1.Enabled = false;
  pos_.ALScrollingText1.Visible = false;
  pos_.wwDbdatet.Color = ui::clWhite;
  pos_.wwDbdatet.Font.Color = ui::clBlack;
  // The client's own fields open only while a new client is typed: a
  // ticket dropped half-way through one closes them again.
  for (const char* name : {"wwDBENombre", "wwDBLookupCombo1", "wwDBEdit3", "wwDBedit4", "wwDBEdit5", "StarchCombo"})
    if (ui::Control* c = pos_.Find<ui::Control>(name)) c->Enabled = false;
  // 21. the promised pieces page between tickets
  if (TabSheet3) pads_->Upcharges.PageControl1->ActivePage = TabSheet3.get();
  // 22.
  pos_.wwDBEOperator.Text = repeat ? pos_.OperatorHolder_ : std::string();
  // 23.
  pos_.BorraLinea1.Caption = "Selecciona Factura Cobro";
  pos_.BorraLinea1.Enabled = false;
  // The ticket in hand is dropped for a fresh one (a change of client left
  // half-way, a ticket whose lines were open when the window started over):
  // the header its lines or its change shut opens again for the next one.
  pos_.ChangeInv.clear();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&pos_.wwDBEOperator, &pos_.wwDBECliNum, &pos_.wwDBEInvNum})
    c->Enabled = true;
  pos_.EntreNumFactura1.Enabled = true;
  // The last ticket's second number goes with it: left behind, the next
  // client typed would be looked up as that family member.
  if (auto* second = pos_.Find<ui::Edit>("EdPatnum2")) second->Text = std::string();
  // 25-26.
  pos_.SBCreaNF6.Enabled = false;
  pos_.wwDBEOperator.Color = ui::clYellow;
  // From here the ticket decides: a box the pointer closed is the ticket's
  // to open or keep closed.
  if (pos_.SplitOper.empty()) pos_.wwDbdatet.Enabled = false;
  else if (dateOffUnderMouse_) pos_.wwDbdatet.Enabled = true;
  dateOffUnderMouse_ = false;
  pos_.wwDBComboBox2.Enabled = false;
  pos_.wwDBComboBox2.DroppedDown = false;
  pos_.wwDBGrid3.Visible = false;
  SBAddLine->Visible = false;
  SBDeleteLine->Enabled = false;
  // 27. a blank ticket in insert mode
  Guarded([&] {
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    inv.Cancel();
    inv.Append();
    pos_.wwDBEOperator.Text = repeat ? pos_.OperatorHolder_ : std::string();
  });
  // 28.
  Guarded([&] {
    pos_.dmCountpc->Refresh();
    pos_.ShowPromisedPieces();
  });
  // 29.
  pos_.ShowOperatorColumn(true);
  pos_.Label19.Caption = "mm";
  pos_.Operadores1.Enabled = pos_.OperRank > 4;
  // 30.
  if (pads_ && pads_->State.NUMV != 1) {
    pads_->State.NUMV = 1;
    LoadFirstCategory();
  }
  // 31. one operator at the counter: on to the client at once
  const bool stop = !pos_.stopOnOper.empty();
  pos_.stopOnOper.clear();
  // 33.
  pos_.TimerEnterOper.Enabled = false;
  pos_.TimerEnterOper.Enabled = true;
  if (!pos_.OperatorHolder_.empty() && repeat && !stop) {
    pos_.SelectNext();
    return;
  }
  // 32. a follow-on ticket for the same client: taken up once, when the
  // save hands it over. The operator coming back to this field drops it,
  // so that another operator or another client can start the next ticket.
  // Each save hands over afresh: a follow-on of a follow-on is taken up
  // like the first, never taken for the operator coming back.
  if (pos_.SplitOper.empty()) {
    splitTaken_ = false;
  } else if (splitTaken_ && splitTakenAfter_ == pos_.lastinv) {
    splitTaken_ = false;
    for (std::string* f : {&pos_.splitcli, &pos_.Splitcli2, &pos_.SplitOper, &pos_.SplitTime, &pos_.SplitDate})
      f->clear();
    pos_.wwDbdatet.Enabled = false;
  } else {
    splitTaken_ = true;
    splitTakenAfter_ = pos_.lastinv;
    pos_.wwDBEOperator.Text = pos_.SplitOper;
    pos_.OperatorHolder_ = pos_.SplitOper;
    if (!repeat) pos_.SelectNext();
  }
}

int TTicketEntry::RankOfCode(const std::string& code) {
  OpenIfClosed(*oper_);
  oper_->Refresh();
  if (!oper_->Locate("Code", kdb::TKDBVariant::String(code), 0)) return -1;
  return oper_->FieldByName("Number").AsInteger();
}

void TTicketEntry::SignOut() {
  pos_.OperRank = 0;
  pos_.OperatorHolder_.clear();
  pos_.Label8.Caption = "0";
  if (pos_.VariablesF) pos_.VariablesF->OperRankLab.clear();
}

void TTicketEntry::LoadFirstCategory() {
  // A new shop's first category button is blank until its menu is made:
  // there is nothing to load, and no "press a category" to say to an
  // operator who pressed none (nor, in price-change mode, an editor to
  // open on a menu nobody asked for).
  Guarded([&] {
    OpenIfClosed(*pos_.TblpriceT);
    if (pos_.TblpriceT->Locate("Num", kdb::TKDBVariant::Integer(pos_.TMButtons[0]->Tag()), 0))
      pos_.TMButtons[0]->Click();
  });
}

void TTicketEntry::BackToOperator() {
  if (pos_.wwDBEOperator.CanFocus()) pos_.wwDBEOperator.SetFocus();
}

void TTicketEntry::wwDBEOperatorExit(ui::Component*) {
  // 1-3.
  if (pos_.VariablesF) State.wsidvar3 = std::atoi(pos_.VariablesF->WSIDLab.c_str());
  pos_.SBMenu.Enabled = false;
  pos_.ShowOperatorColumn(false);
  Guarded([&] {
    OpenIfClosed(*pos_.wwTBLInv);
    OpenIfClosed(*pos_.wwTblDay);
    OpenIfClosed(*pos_.wwTBLPat);
  });
  const std::string code = app::UpperText(pos_.wwDBEOperator.Text());
  if (code.empty()) {
    BackToOperator();
    return;
  }
  // There is no built-in service code: every sign-in is an operator of the
  // operators table with that operator's own password and rank.
  if (code != pos_.OperatorHolder_) {
    std::optional<int> rank;
    if (SysText("PasswordOptions") == "N") {
      // No password asked, but the code must still be an operator's, and
      // the rank is that operator's: a code never inherits the rank of the
      // operator signed in before.
      const int r = RankOfCode(code);
      if (r >= 0) rank = r;
    } else {
      auto dlg = ui::CreateForm<app::TOperPasswf>();
      dlg->SetHost(&pos_);
      dlg->ModalResult = ui::mrNone;
      const int result = dlg->ShowModal();
      const std::string typed = dlg->MaskEdit1.Text();
      dlg.reset();
      if (result == ui::mrOk) {
        OpenIfClosed(*oper_);
        oper_->Refresh();
        rank = app::CheckOperator(*oper_, code, typed);
      }
    }
    if (!rank) {
      // A cancelled dialog, an unknown code or a wrong password: nobody is
      // signed in until a good sign-in.
      SignOut();
      BackToOperator();
      return;
    }
    pos_.OperRank = *rank;
    if (pos_.VariablesF) pos_.VariablesF->OperRankLab = std::to_string(*rank);
    pos_.Operadores1.Enabled = *rank >= 5;
  }
  // 10.
  pos_.OperatorHolder_ = code;
  State.LastOperator = code;
  pos_.Label8.Caption = std::to_string(pos_.OperRank);
  pos_.wwDBEOperator.Color = ui::clWindow;
  ApplyAccountNameRule();
}

void TTicketEntry::wwDBEOperatorKeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    Key = 0;
    pos_.SelectNext();
  }
}

void TTicketEntry::wwDBEOperatorKeyDown(ui::Component*, ui::KeyCode& Key, ui::ShiftState) {
  if (Key == ui::vk::Home) {
    Key = 0;
    if (pos_.wwDBEInvNum.CanFocus()) pos_.wwDBEInvNum.SetFocus();
  } else if (Key == ui::vk::End) {
    Key = 0;
    pos_.wwDBEOperator.Text = std::string();
    SignOut();
  }
}

void TTicketEntry::TimerEnterOperTimer(ui::Component*) {
  pos_.TimerEnterOper.Enabled = false;
  // A ticket quick enough to reach its lines before the first tick (a
  // follow-on ticket, a fast hand) keeps what the lines set: the save open,
  // and closed the menus that would move the window off the ticket in hand
  // (a reprint, a change or a payment of another ticket would put that
  // ticket's number on this one, or change rows this one holds).
  if (linesOpen_) return;
  // Between tickets nothing is saved and no line deleted: the buttons wait
  // for the next ticket's lines (entering the grid opens them again).
  pos_.Guarda1.Enabled = false;
  pos_.Button2.Enabled = false;
  if (SBDeleteLine) SBDeleteLine->Enabled = false;
  for (ui::MenuItem* m : {&pos_.BuscaClente, &pos_.PagoDeuda1, &pos_.RecalculaPiezasPrometidas1, &pos_.Clientes1,
                          &pos_.Listados1, &pos_.InfSistema1, &pos_.CobrarFact1, &pos_.Salir1, &pos_.Cambia1,
                          &pos_.Reimprime1, &pos_.PagoaBalance1, &pos_.PagoAdelantado1})
    m->Enabled = true;
}

void TTicketEntry::CancelaBtnClick(ui::Component*) {
  // 1.
  LoadFirstCategory();
  // 2.
  if (pos_.FastTicket3.empty() && pos_.ChangeInv == "A") {
    ui::ShowMessage(app::kRevisedTicketNoCancel);
    return;
  }
  // 3.
  ui::Control* focused = pos_.ActiveControl();
  const bool fromLines = focused == &pos_.wwDBGrid1 || focused == wwDBENumi ||
                         (focused == &pos_.Button3 && cancelFromLines_);
  cancelFromLines_ = false;
  if (fromLines) {
    if (ui::MessageDlgPos(kCancelQuestion, ui::MsgType::Confirmation, ui::mbYesNo, 400, 200) != ui::mrYes) {
      if (pos_.wwDBGrid1.CanFocus()) pos_.wwDBGrid1.SetFocus();
      return;
    }
  }
  // 4-6.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&pos_.wwDBEOperator, &pos_.wwDBECliNum,
                                                            &pos_.wwDBEInvNum, &pos_.Button3})
    c->Enabled = true;
  pos_.EntreNumFactura1.Enabled = true;
  DropPendingLine();
  ShowEmptyLines();
  Guarded([&] {
    pos_.dmCountpc->Refresh();
    pos_.ShowPromisedPieces();
  });
  pos_.fromwhereflag = "SBCancel";
  // 7-9.
  Guarded([&] { DeleteLinesOfUnsavedTicket(); });
  Guarded([&] {
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    OpenIfClosed(inv);
    inv.Cancel();
    inv.Append();
  });
  // The client area shows a blank client: left on the cancelled ticket's
  // client, its name would sit beside the next ticket as if it were his.
  Guarded([&] {
    kdb::TKDBTable& pat = *pos_.wwTBLPat;
    kdb::TKDBTable& list = *pos_.wwTblPatL;
    if (pat.Active()) pat.Cancel();
    if (list.Active()) list.Close();
    OpenIfClosed(pat);
    OpenIfClosed(list);
    pat.Append();
    list.Append();
  });
  // 10.
  pos_.wwDBECliNum.Text = std::string();
  pos_.wwDBEOperator.Text = State.LastOperator;
  pos_.wwDBEOperator.Enabled = true;
  if (pos_.wwDBEOperator.Focused()) return;
  BackToOperator();
}

void TTicketEntry::SBCancelDblClick(ui::Component*) {
  Guarded([&] { pos_.wwDBEOperator.SetFocus(); });
  pos_.Shell->Reconnect();
}

}  // namespace counter
