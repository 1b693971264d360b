#include "counter/ticket_entry.h"

#include "app/operator_words.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/trim.h"
#include "counter/category_pads.h"
#include "counter/counter_devices.h"
#include "counter/counter_log.h"
#include "counter/counter_tables.h"
#include "counter/invoice_numbering.h"
#include "counter/zoom_form.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/more_events.h"

namespace counter {

using app::OpenIfClosed;

TTicketEntry::TTicketEntry(app::TPosF& pos) : pos_(pos) {
  pos.DropTicketInHand = [this] {
    DropPendingLine();
    DeleteLinesOfUnsavedTicket();
  };
  for (const auto& c : pos.Controllers)
    if (auto* p = dynamic_cast<TPads*>(c.get())) pads_ = p;
  oper_ = DataFolderTable(pos, "entryOper", "Oper");
  reserved_ = DataFolderTable(pos, "entryReserved", "PriceL.dat");
  reserved_->SetReadOnly(true);
  feeInv_ = DataFolderTable(pos, "feeInv", "Inv.dat");
  feeLines_ = DataFolderTable(pos, "feeLines", "InvL.dat");
  feeHist_ = DataFolderTable(pos, "feeHist", "Hist");
  feeHistLines_ = DataFolderTable(pos, "feeHistLines", "HistL");

  // The line's total, shown in the grid and summed in its footer.
  for (kdb::TKDBTable* t : {pos.wwTblInvL, pos.wwtblinvlm}) {
    if (t->Active() || t->FindField("ExtCalc")) continue;
    t->AddField("ExtCalc", kdb::ftCurrency, 0, kdb::fkCalculated);
    t->OnCalcFields = [](kdb::TDataSet& ds) {
      const kdb::TField& chrg = ds.FieldByName("Chrg");
      const kdb::Currency c = chrg.IsNull() ? kdb::Currency() : chrg.AsCurrency();
      ds.FieldByName("ExtCalc").SetAsCurrency(c * std::int64_t(ds.FieldByName("Numi").AsInteger()));
    };
  }

  // The controls these handlers add to the window: the capacity grid on a
  // "Piezas" page beside the up-charge and colour pages (shown between
  // tickets), the quantity box and the add-line button under the lines.
  if (pads_) {
    TabSheet3 = std::make_unique<ui::TabSheet>(pads_->Upcharges.PageControl1, "TabSheet3", "Piezas");
    PanelGrid = &TabSheet3->Add<ui::Panel>("PanelGrid");
    SpeedButton3 = &TabSheet3->Add<ui::SpeedButton>("SpeedButton3", "&ZOOM");
    SpeedButton3->OnClick = [this](ui::Component* s) { JZoombClick(s); };
  } else {
    PanelGrid = &pos.Add<ui::Panel>("PanelGrid");
  }
  PanelGrid->BevelOuter = ui::Bevel::Lowered;
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 13; ++r) {
      auto& l = PanelGrid->Add<ui::Label>("SG" + std::to_string(c) + "_" + std::to_string(r), "");
      l.Font.Size = 7;
      l.AutoSize = false;
      l.Transparent = false;
      GridCells[std::size_t(c)][std::size_t(r)] = &l;
    }
  wwDBENumi = &pos.Add<ui::Edit>("wwDBENumi");
  wwDBENumi->MaxLength = 9;
  SBAddLine = &pos.Add<ui::SpeedButton>("SBAddLine", "Anadir Linea");
  SBAddLine->Visible = false;
  SBDeleteLine = &pos.Add<ui::SpeedButton>("SBDeleteLine", "Borra Linea");
  SBDeleteLine->Enabled = false;
  NeedColorL = &pos.Add<ui::Label>("NeedColorL", "*******************Escoja Colores**********************'");
  NeedColorL->Visible = false;
  NumLockLab = &pos.Add<ui::Label>("NumLockLab", "NumLock Off");
  NumLockLab->Visible = false;
  PaintGrid(kDayFits);
  Layout();

  pos.wwDBEOperator.OnEnter = [this](ui::Component* s) { wwDBEOperatorEnter(s); };
  pos.wwDBEOperator.OnExit = [this](ui::Component* s) { wwDBEOperatorExit(s); };
  pos.wwDBEOperator.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEOperatorKeyPress(s, k); };
  pos.wwDBEOperator.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) {
    wwDBEOperatorKeyDown(s, k, sh);
  };
  pos.TimerEnterOper.OnTimer = [this](ui::Component* s) { TimerEnterOperTimer(s); };
  pos.Button3.OnClick = [this](ui::Component* s) { CancelaBtnClick(s); };
  pos.Cancela1.OnClick = [this](ui::Component* s) { CancelaBtnClick(s); };
  pos.Button3.OnDblClick = [this](ui::Component* s) { SBCancelDblClick(s); };

  // Entering the ticket-number field ends the client's part of the ticket;
  // the pick-up work, when it is bound, gives the field its full handler.
  if (!pos.wwDBEInvNum.OnEnter)
    pos.wwDBEInvNum.OnEnter = [this](ui::Component*) {
      pos_.fromwhereflag = "I";
      pos_.wwDBEInvNum.Color = ui::clYellow;
      if (pos_.wwDBEOperator.Text().empty()) pos_.wwDBEOperator.Text = State.LastOperator;
      pos_.wwDbdatet.Enabled = true;
    };
  if (!pos.wwDBEInvNum.OnExit)
    pos.wwDBEInvNum.OnExit = [this](ui::Component*) { pos_.wwDBEInvNum.Color = ui::clWindow; };
  pos.wwDbdatet.OnEnter = [this](ui::Component* s) { wwDBDateTEnter(s); };
  pos.wwDbdatet.OnExit = [this](ui::Component* s) { wwDBDateTExit(s); };
  pos.wwDbdatet.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBDateTKeyPress(s, k); };
  pos.wwDbdatet.OnCloseUp = [this](ui::Component* s) { wwDBDateTCloseUp(s); };
  ui::OnMouseEnter(pos.wwDbdatet) = [this](ui::Component* s) { wwDbdatetMouseEnter(s); };
  ui::OnMouseLeave(pos.wwDbdatet) = [this](ui::Component* s) { wwDbdatetMouseLeave(s); };
  pos.TimerDateDTDropdw.OnTimer = [this](ui::Component* s) { TimerDateDTDropdwTimer(s); };
  pos.wwDBComboBox2.OnEnter = [this](ui::Component* s) { wwDBComboBox2Enter(s); };
  pos.wwDBComboBox2.OnSelect = [this](ui::Component* s) { wwDBComboBox2CloseUp(s); };
  pos.wwDBComboBox2.OnExit = [this](ui::Component* s) { wwDBComboBox2Exit(s); };
  // The due time is chosen by pointing at the list: keys pick nothing in it
  // (Tab still moves on, the menu's keys still work).
  pos.wwDBComboBox2.OnKeyDown = [](ui::Component*, ui::KeyCode& k, ui::ShiftState) { k = 0; };
  pos.wwDBComboBox2.OnKeyPress = [](ui::Component*, char32_t& k) { k = 0; };
  pos.SpeedButton1.OnClick = [this](ui::Component* s) { JetButton3Click(s); };
  pos.RecalculaPiezasPrometidas1.OnClick = [this](ui::Component* s) { JetButton3Click(s); };

  pos.wwDBGrid1.OnEnter = [this](ui::Component* s) { wwDBGrid1Enter(s); };
  pos.wwDBGrid1.OnExit = [this](ui::Component* s) { wwDBGrid1Exit(s); };
  pos.wwDBGrid1.OnUpdateFooter = [this](ui::Component* s) { wwDBGrid1UpdateFooter(s); };
  pos.wwDBGrid1.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) {
    wwDBGrid1KeyDown(s, k, sh);
  };
  pos.wwDBGrid1.OnKeyPress = [](ui::Component*, char32_t& k) {
    if (k == '\r') k = 0;
  };
  pos.wwDBGrid1.OnDblClick = [this](ui::Component* s) { SBAddLineClick(s); };
  wwDBENumi->OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBENumiKeyPress(s, k); };
  SBAddLine->OnClick = [this](ui::Component* s) { SBAddLineClick(s); };
  SBDeleteLine->OnClick = [this](ui::Component* s) { SBDeleteLineClick(s); };
  SBDeleteLine->OnDblClick = [this](ui::Component* s) { SBDeleteLineDblClick(s); };
  pos.BorraLinea1.OnClick = [this](ui::Component* s) { BorraLinea1Click(s); };
  pos.wwTblInvL->BeforePost = [this](kdb::TDataSet& ds) { wwTblinvLBeforePost(ds); };
  pos.wwTblInvL->AfterPost = [this](kdb::TDataSet& ds) { wwTblinvLAfterPost(ds); };
  // After the columns on view: the line's pieces (the piece count and the
  // second pieces), its ticket number on red and its "DCWA" mark.
  if (!pos.wwDBGrid1.ColumnByName("Totpc1")) pos.wwDBGrid1.AddColumn("Totpc1", "PP", 40);
  if (!pos.wwDBGrid1.ColumnByName("Totpc2")) pos.wwDBGrid1.AddColumn("Totpc2", "PA", 40);
  if (!pos.wwDBGrid1.ColumnByName("Num")) pos.wwDBGrid1.AddColumn("Num", "Num", 80);
  if (!pos.wwDBGrid1.ColumnByName("DCWA")) pos.wwDBGrid1.AddColumn("DCWA", "DCWA", 40);
  // Titles yellow, the totals' footer red, every other line light green.
  pos.wwDBGrid1.TitleColor = ui::clYellow;
  pos.wwDBGrid1.FooterColor = ui::clRed;
  pos.wwDBGrid1.AlternatingRowColor = ui::clMoneyGreen;
  pos.wwDBGrid1.OnCalcCellColors = [this](ui::Component* s, kdb::TField* f, bool hl, ui::CellColors& c) {
    wwDBGrid1CalcCellColors(s, f, hl, c);
  };
  pos.wwTblDay->OnPostError = [](kdb::TDataSet&, kdb::EDatabaseError&, kdb::TDataAction&) {
    ui::ShowMessage(app::InScreenLanguage("ERROR EN EL ARCHIVO: Day.dat", "ERROR ON FILE: Day.dat"));
  };
  pos.wwTBLInv->OnPostError = [](kdb::TDataSet&, kdb::EDatabaseError&, kdb::TDataAction&) {
    ui::ShowMessage(app::InScreenLanguage("Error en el archivo wwTblinv", "Error on file wwTblinv"));
  };
  // The ticket's client name and the client's hidden route field lead on to
  // the ticket number.
  pos.EdPatName.OnEnter = [this](ui::Component*) { EdPatNameEnter(); };
  pos.EdPatName.OnExit = [this](ui::Component*) { ToInvoiceNumber(); };
  pos.EdPatName.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    ToInvoiceNumber();
  };
  wwDBEdit6 = &pos.Add<ui::DBEdit>("wwDBEdit6");
  wwDBEdit6->Visible = false;
  wwDBEdit6->SetDataSource(pos.wwDSPat);
  wwDBEdit6->SetDataField("Rute");
  wwDBEdit6->OnExit = [this](ui::Component* s) { wwDBEdit6Exit(s); };
  wwDBEdit6->OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    ToInvoiceNumber();
  };

  pos.SBLCharge.OnClick = [this](ui::Component* s) { SBLChargeClick(s); };
  // The stocking fee can also be run by hand: a small flat button without
  // a caption, out of the way of the ticket.
  pos.SBLCharge.SetBounds(1009, 278, 9, 14);  // beside the line buttons
  pos.SBLCharge.Flat = true;
  pos.SBLCharge.Hint = "Cargo por almacenaje";
  pos.SBLCharge.Visible = true;
  pos.SBLoadWarning.OnClick = [this](ui::Component* s) { SBLoadWarningClick(s); };
  pos.SBSetCuponTriger.OnClick = [this](ui::Component* s) { SBSetCuponTrigerClick(s); };
  pos.Memo1.OnClick = [this](ui::Component* s) { Memo1Click(s); };

  if (pads_) {
    pads_->Categories.AddItemLine = [this](int menu, int position) { AddItemLine(menu, position); };
    pads_->Categories.TakeTicketNumber = [this] {
      if (TInvoiceNumbering* n = Numbering()) n->Button2Click(nullptr);
    };
    for (ui::SpeedButton* b : pads_->Categories.MB) {
      ui::NotifyEvent press = b->OnClick;
      b->OnClick = [this, press](ui::Component* s) {
        beforePress_ = {pads_->State.LastItemMenu, pads_->State.LastItemPos};
        if (press) press(s);
      };
    }
  }
}

TTicketEntry::~TTicketEntry() {
  pos_.DropTicketInHand = nullptr;
  for (kdb::TKDBTable* t : {oper_, reserved_, feeInv_, feeLines_, feeHist_, feeHistLines_})
    Guarded([&] {
      if (t->Active() && t->State() != kdb::dsBrowse) t->Cancel();
      t->Close();
    });
}

void TTicketEntry::Layout() {
  // The right-hand column, top to bottom: the lines with the quantity box,
  // the promised-pieces chart, the ticket buttons, the client panel; the
  // colour and area-code strip goes to the bottom row, so nothing overlaps
  // and the shell's row stays clear.
  pos_.wwDBGrid1.SetBounds(708, 158, 312, 116);
  pos_.wwDBGrid1.DefaultRowHeight = 20;
  // The description gives way to the price and the total, which stay in
  // view beside the scroll bar.
  if (pos_.wwDBGrid1.ColumnCount() > 1) pos_.wwDBGrid1.Column(1).Width = 100;
  wwDBENumi->SetBounds(708, 276, 60, 24);
  wwDBENumi->Font.Size = 11;
  SBAddLine->SetBounds(772, 276, 120, 24);
  SBDeleteLine->SetBounds(896, 276, 110, 24);
  // Tall enough for the client's strip (last payment, credit limit) on top
  // and, below it, the chart's title and its bars.
  pos_.PanelChart.SetBounds(708, 302, 312, 92);
  pos_.DBChart1.SetBounds(2, 24, 308, 66);
  pos_.PanelButtons.SetBounds(708, 396, 312, 82);
  pos_.Button2.SetBounds(0, 0, 152, 42);
  pos_.Button3.SetBounds(160, 0, 152, 42);
  pos_.SpeedButton1.SetBounds(0, 44, 120, 38);
  pos_.SpeedButton24.SetBounds(124, 44, 136, 38);
  pos_.SpeedButton24.Font.Size = 8;
  pos_.SBCreaNF6.SetBounds(264, 44, 48, 38);
  if (auto* cli = pos_.Find<ui::Panel>("PanelCli")) cli->SetBounds(704, 482, 320, 160);
  pos_.Panel6.SetBounds(604, 696, 292, 40);
  pos_.AreaCombo.SetBounds(2, 2, 80, 36);
  pos_.Clr1.SetBounds(86, 2, 56, 36);
  pos_.ToolbarButton9730.SetBounds(146, 2, 144, 36);
  pos_.ToolbarButton9730.Font.Size = 8;
  // The capacity grid: the row captions, then one due date a column.
  if (SpeedButton3) SpeedButton3->SetBounds(0, 13 * 17 + 10, 120, 40);
  if (TabSheet3) PanelGrid->SetBounds(0, 0, 240, 13 * 17 + 4);
  else PanelGrid->SetBounds(458, 480, 240, 13 * 17 + 4);
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 13; ++r)
      // The row captions (a department's name, "WeekDay") take the room
      // they need; a day's column holds a count, a date or "Lu.15".
      GridCells[std::size_t(c)][std::size_t(r)]->SetBounds(c == 0 ? 2 : 76 + (c - 1) * 27, 2 + r * 17,
                                                           c == 0 ? 73 : 26, 16);
}

void TTicketEntry::Install() {
  static bool done = false;
  if (done) return;
  done = true;
  BindPadsToEveryWindow();
  TZoomGF::Register();
  app::TPosFBinders().push_back(
      [](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> { return std::make_unique<TTicketEntry>(pos); });
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    TCategoryPads* categories = nullptr;
    for (const auto& c : pos.Controllers)
      if (auto* p = dynamic_cast<TPads*>(c.get())) categories = &p->Categories;
    return std::make_unique<TCounterDevices>(pos, categories);
  });
}

TInvoiceNumbering* TTicketEntry::Numbering() const {
  for (const auto& c : pos_.Controllers)
    if (auto* n = dynamic_cast<TInvoiceNumbering*>(c.get())) return n;
  return nullptr;
}

bool TTicketEntry::SystemOpen() {
  try {
    OpenIfClosed(*pos_.wwTblSys);
    pos_.wwTblSys->First();
    return !pos_.wwTblSys->Eof();
  } catch (const std::exception& e) {
    LogCounterError(std::string("system row: ") + e.what());
    return false;
  }
}

std::string TTicketEntry::SysText(const char* field) {
  if (!SystemOpen()) return {};
  kdb::TField* f = pos_.wwTblSys->FindField(field);
  return f ? f->AsString() : std::string();
}

int TTicketEntry::SysInt(const char* field) {
  if (!SystemOpen()) return 0;
  kdb::TField* f = pos_.wwTblSys->FindField(field);
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

bool TTicketEntry::Flag(int position, char value) {
  SystemOpen();
  return SystemFlag(pos_, position, value);
}

bool TTicketEntry::AccountNameRule() {
  if (Flag(5, '5') || pos_.billto > 0) return true;
  bool hotel = false;
  Guarded([&] {
    if (pos_.wwTBLPat->Active() && !pos_.wwTBLPat->Eof())
      hotel = pos_.wwTBLPat->FieldByName("Statement").AsString() == "H";
  });
  return hotel;
}

void TTicketEntry::EdPatNameEnter() {
  // The name edit is open only for account clients (hotels, companies): for
  // them, entering it chooses the department the ticket is charged to, and
  // the ticket is named after it and the client.
  // For any other client the name is the client's: the keys go on to the
  // ticket number (the client's number and Enter lead there).
  if (pos_.EdPatName.ReadOnly() || !AccountNameRule()) {
    ToInvoiceNumber();
    return;
  }
  const std::string before = pos_.LabDep.Caption();
  pos_.LabDep.Caption = std::string();
  if (app::ShowForm("TDepartF", "Departamentos", {&pos_, {}}) == app::kNotInThisVersion ||
      pos_.LabDep.Caption().empty()) {
    if (pos_.LabDep.Caption().empty()) pos_.LabDep.Caption = before;
    return;
  }
  Guarded([&] {
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    if (!inv.Active() || (inv.State() != kdb::dsEdit && inv.State() != kdb::dsInsert)) return;
    std::string last, first;
    if (pos_.wwTBLPat->Active() && !pos_.wwTBLPat->IsEmpty()) {
      last = app::Trim(pos_.wwTBLPat->FieldByName("LastNames").AsString());
      first = app::Trim(pos_.wwTBLPat->FieldByName("FirstName").AsString());
    }
    inv.FieldByName("PatName").SetAsString(pos_.LabDep.Caption() + " " + last + ", " + first);
  });
}

void TTicketEntry::ApplyAccountNameRule() {
  if (!AccountNameRule()) return;
  pos_.EdPatName.ReadOnly = false;
  pos_.Caption = "Kalvo";
}

void TTicketEntry::PaintGrid(ui::Color c) {
  gridColor_ = c;
  for (int col = 0; col < 7; ++col)
    for (int r = 0; r < 13; ++r) {
      ui::Label& l = *GridCells[std::size_t(col)][std::size_t(r)];
      l.Caption = pos_.StringGrid1[std::size_t(col)][std::size_t(r)];
      // A day's column is narrow: its date shows the day of the month
      // ("2026-12-15": "15") and its week day the day's name ("Ma.15":
      // "Ma"), which together name the day.
      if (col > 0 && r == 0 && l.Caption().size() == 10 && l.Caption()[4] == '-')
        l.Caption = std::to_string(std::atoi(l.Caption().c_str() + 8));
      if (col > 0 && r == 12 && l.Caption().find('.') != std::string::npos)
        l.Caption = l.Caption().substr(0, l.Caption().find('.'));
      l.Color = col == 0 ? ui::clBtnFace : c;
      l.Font.Color = col == 0 ? ui::clBlack : ui::clWhite;
    }
}

}  // namespace counter
