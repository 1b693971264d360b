/*
 * Runs the drawer-count window, from typing the counts to printing the papers. FormShow must run
 * first: it opens the voucher table, fills the choices and resets the boxes. After that, leaving a
 * box leads to Recompute, which refreshes the amounts and then the voucher sums; posting or
 * deleting a voucher refreshes the sums directly. The print buttons turn the current choices into
 * a CountScope through Scope, collect rows and figures with the functions of payments/count.h, and
 * hand a ListReport to the printer. The shift read in FormShow is kept in shiftNow_ and used by
 * all of them.
 */
#include "payments/count_form.h"

#include "payments/dayend_templates.h"

#include <cmath>
#include <map>
#include <filesystem>

#include "app/shifts.h"
#include "app/form_helpers.h"
#include "app/schema.h"
#include "app/form_registry.h"
#include "app/settings.h"
#include "app/shared.h"
#include "payments/cobro1_form.h"
#include "payments/dayend_templates.h"
#include "payments/end_of_day_form.h"
#include "payments/posting.h"
#include "platform/devices/device_log.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {
// Must stay in step with kDenominations: the label, the count box and the amount box of row i all
// stand for denomination i.
const char* const kDenominationTexts[13] = {"$1,000.00", "$500.00", "$100.00", "$50.00", "$20.00",
                                            "$10.00",    "$5.00",   "$1.00",   "$0.50",  "$0.25",
                                            "$0.10",     "$0.05",   "$0.01"};
}  // namespace

// The three groups start empty because the caller fills them from the main form's own choices. The
// buttons carry modal results, so pressing one ends ShowModal with that value.
TConfirmF::TConfirmF() : ui::Form("TConfirmF", "ConfirmF") {
  Caption = "Opciones";
  SetBounds(300, 150, 520, 220);
  RGOper.SetBounds(8, 8, 166, 120);
  RGShift.SetBounds(178, 8, 166, 120);
  RGTerm.SetBounds(348, 8, 166, 120);
  OKBtn.SetBounds(150, 150, 90, 27);
  OKBtn.ModalResult = ui::mrOk;
  CancelBtn.SetBounds(260, 150, 90, 27);
  CancelBtn.ModalResult = ui::mrCancel;
}

// Only lays out controls and wires events; the tables are first touched in FormShow. The form
// keeps a reference to pos, which must outlive it.
TCountM2F::TCountM2F(app::TPosF& pos) : ui::Form("TCountM2F", "CountM2F"), pos_(pos) {
  Caption = "Cuadre";
  SetBounds(20, 20, 820, 600);
  for (int i = 0; i < 13; ++i) {
    const int y = 8 + i * 26;
    CountLabels[i] = &Add<ui::Label>("LabD" + std::to_string(i), kDenominationTexts[i]);
    CountLabels[i]->SetBounds(8, y + 3, 70, 16);
    CountBoxes[i] = &Add<ui::Edit>("wwDBEdit" + std::to_string(100 + i));
    CountBoxes[i]->SetBounds(80, y, 60, 21);
    CountBoxes[i]->OnExit = [this](ui::Component* s) { CountExit(s); };
    CountBoxes[i]->OnKeyPress = [](ui::Component*, char32_t& k) {
      // Setting the key to 0 discards it. Backspace and Enter pass; text that arrives without key
      // presses is still filtered by CountOf when it is read.
      if (k != '\b' && k != '\r' && (k < '0' || k > '9')) k = 0;  // digits only
    };
    AmountBoxes[i] = &Add<ui::Edit>("EdAmnt" + std::to_string(i));
    AmountBoxes[i]->SetBounds(146, y, 90, 21);
    AmountBoxes[i]->ReadOnly = true;
    AmountBoxes[i]->TabStop = false;
  }
  Edit2.SetBounds(146, 350, 90, 21);
  Edit1.SetBounds(146, 374, 90, 21);
  Edit3.SetBounds(146, 398, 90, 21);
  // These boxes show results that Recompute writes, so typing in them is blocked.
  for (ui::Edit* e : {&Edit1, &Edit2, &Edit3, &wwDBEdit15, &wwDBEdit16}) e->ReadOnly = true;
  Label14.SetBounds(8, 432, 70, 16);
  wwDBEdit14.SetBounds(80, 430, 90, 21);
  Label17.SetBounds(8, 458, 70, 16);
  wwDBEdit17.SetBounds(80, 456, 90, 21);
  Label18.SetBounds(176, 450, 170, 48);
  Label15.SetBounds(8, 484, 70, 16);
  wwDBEdit15.SetBounds(80, 482, 90, 21);
  Label16.SetBounds(8, 510, 70, 16);
  wwDBEdit16.SetBounds(80, 508, 90, 21);
  wwDBEdit14.OnExit = [this](ui::Component* s) { CountExit(s); };
  // Leaving the withdrawals recomputes too, so Total and Neto never show
  // stale figures.
  wwDBEdit17.OnExit = [this](ui::Component* s) { CountExit(s); };
  Label10.SetBounds(260, 8, 60, 16);
  Label11.SetBounds(330, 8, 60, 16);
  Label12.SetBounds(260, 32, 200, 16);
  wwDBGrid2.SetBounds(260, 52, 250, 180);
  wwDBGrid2.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs;
  wwDBGrid2.AddColumn("TotalP", "Cantidad", 100).DisplayFormat = "#,##0.00";
  wwDBGrid2.AddColumn("PayW", "Tipo", 60);
  wwDBGrid2.OnDblClick = [this](ui::Component* s) { wwDBGrid2DblClick(s); };
  LabVouchers.SetBounds(260, 236, 250, 16);
  wwDBGrid3.SetBounds(260, 258, 250, 120);
  wwDBGrid3.Options = ui::dgTitles | ui::dgShowFooter | ui::dgRowSelect;
  wwDBGrid3.ReadOnly = true;
  wwDBGrid3.AddColumn("PayW", "Tipo", 40);
  wwDBGrid3.AddColumn("Name", "", 80);
  wwDBGrid3.AddColumn("Total", "Total", 100).DisplayFormat = "#,##0.00";
  // The grid asks for its footer when it draws, so the total is kept ready as text in
  // vouchersTotal_ by ShowVoucherSums.
  wwDBGrid3.OnUpdateFooter = [this](ui::Component*) { wwDBGrid3.Column(2).FooterValue = vouchersTotal_; };
  RadioGroup2.SetBounds(530, 8, 270, 70);
  RGShift.SetBounds(530, 84, 270, 90);
  RadioGroup3.SetBounds(530, 180, 270, 50);
  RadioGroup3.Items = {"No", "Si"};
  Label19.SetBounds(530, 240, 80, 16);
  ComboBox1.SetBounds(610, 236, 190, 21);
  CheckBox1.SetBounds(530, 266, 200, 20);
  CheckBox1.Checked = true;
  CBSoloT.SetBounds(530, 290, 200, 20);
  wwdate.SetBounds(530, 316, 130, 24);
  SpeedButton3.SetBounds(530, 350, 130, 40);
  SBOpendrw.SetBounds(670, 350, 130, 40);
  SpeedButton1.SetBounds(530, 400, 130, 28);
  SBPrintTrans.SetBounds(670, 400, 130, 28);
  // Hidden until a count has been printed or CBSoloT is ticked.
  SBPrintTrans.Visible = false;
  SpeedButton5.SetBounds(530, 434, 130, 28);
  SpeedButton2.SetBounds(670, 434, 130, 28);
  SpeedButton7.SetBounds(530, 468, 130, 28);
  SpeedButton6.SetBounds(670, 468, 30, 28);
  Edit4.SetBounds(706, 472, 50, 21);
  Edit4.Text = "14";
  // While this box is hidden its "14" has no effect: OperatorPrintInches reads the text only when
  // told that the box is visible.
  Edit4.Visible = false;
  SBQtrans.SetBounds(766, 468, 34, 28);
  Keyboard1.Layout = "NumPad";
  Keyboard1.SetBounds(0, 352, 797, 210);
  Keyboard1.Visible = false;
  BitBtn1.SetBounds(670, 540, 130, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SBQtrans.OnClick = [this](ui::Component* s) { SBQtransClick(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SBOpendrw.OnClick = [this](ui::Component* s) { SBOpendrwClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SBPrintTrans.OnClick = [this](ui::Component* s) { SBPrintTransClick(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  CBSoloT.OnClick = [this](ui::Component*) { SBPrintTrans.Visible = CBSoloT.Checked(); };
}

// The grids are detached first so that they no longer refer to data sources and tables that are
// about to go. The catch matters because an exception leaving a destructor would end the program.
TCountM2F::~TCountM2F() {
  wwDBGrid2.SetDataSource(nullptr);
  wwDBGrid3.SetDataSource(nullptr);
  if (TypeSums) {
    try {
      TypeSums->Close();
      TypeSums->DeleteTable();
    } catch (const std::exception& e) {
      // A work table of this form in the run's own memory: nothing is lost.
      devices::LogDeviceError(std::string("count: voucher sums: ") + e.what());
    }
  }
  // Both handlers capture this form and would call ShowVoucherSums on it, so they are removed
  // before the members are destroyed.
  if (CountCC) {
    CountCC->AfterPost = nullptr;
    CountCC->AfterDelete = nullptr;
  }
}

void TCountM2F::FormShow(ui::Component*) {
  Keyboard1.Visible = false;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  CountCC = OpenTable(db, "CountCC");
  // Every voucher posted or deleted shows in the sums at once.
  CountCC->AfterPost = [this](kdb::TDataSet&) { ShowVoucherSums(); };
  CountCC->AfterDelete = [this](kdb::TDataSet&) { ShowVoucherSums(); };
  DSCountCC.SetDataSet(CountCC.get());
  wwDBGrid2.SetDataSource(&DSCountCC);
  // The order of the entries is relied on by Scope: 0 is shop and routes, 1 the shop alone, and
  // from 2 on a route whose number stands before the first '-'.
  ComboBox1.Items.Clear();
  ComboBox1.Items.Add("Tienda y Ruta");
  ComboBox1.Items.Add("Tienda");
  app::Guarded([&] {
    auto route = OpenTable(db, "Route");
    for (route->First(); !route->Eof(); route->Next())
      ComboBox1.Items.Add(route->FieldByName("Num").AsString() + "- " + route->FieldByName("Name").AsString());
  });
  ComboBox1.ItemIndex = 0;
  shiftNow_ = app::WorkstationShift(db, dayend::PerWorkstation(pos_), dayend::Workstation(pos_));
  const std::string flags = dayend::SystemText(pos_, "Inv_Text9");
  CBSoloT.Visible = app::FlagOn(flags, 11);
  // Only an 'o' as the 24th character selects "No", meaning all terminals. Any other character, or
  // a text shorter than 24, selects "Si", which limits the count to this terminal.
  RadioGroup3.ItemIndex = flags.size() >= 24 && flags[23] == 'o' ? 0 : 1;
  // The look-ups of clients who no longer have an open ticket are cleared
  // (payments/count.h says why they can go). A clean-up that fails (another
  // workstation holds the table) is logged: the count goes on without it.
  app::Logged("count: conveyor look-ups", [&] { ClearStaleConveyorLookups(db); });
  // Scope goes by the position, not the caption: 0 is every shift, 1 the previous one and 2 the
  // current one. With shiftNow_ at 3 the captions name shifts 2 and 3.
  RGShift.Items = {"Todos los turnos", "Ultimo turno " + std::to_string(shiftNow_ - 1),
                   "Turno activo " + std::to_string(shiftNow_)};
  RGShift.ItemIndex = 0;
  RadioGroup2.Items = {"Todos los operadores", "Operador activo " + pos_.OperatorHolder_};
  // rfind with position 0 tests only the start of the text, so a setting that begins with "R"
  // preselects the active operator.
  RadioGroup2.ItemIndex = dayend::SystemText(pos_, "RepeateOperator").rfind("R", 0) == 0 ? 1 : 0;
  Label11.Caption = pos_.OperatorHolder_;
  // Below rank 4 the date stays on today, which the next line sets each time the form is shown.
  wwdate.Enabled = pos_.OperRank >= 4;
  wwdate.DateTime = dayend::DateTimeOf(app::TodayNumber());
  // The boxes start from zero at each showing, but the vouchers in CountCC are kept; SpeedButton1
  // is what empties them.
  for (ui::Edit* e : CountBoxes) e->Text = "0";
  wwDBEdit14.Text = "0.00";
  wwDBEdit17.Text = "0.00";
  // Comes last because it reads the boxes just reset and needs CountCC open to show the voucher
  // sums.
  Recompute();
}

// Recalculates everything from the texts of the boxes, which are the only store of the counts.
// Nothing is kept between calls, so it can be run at any time and as often as needed.
void TCountM2F::Recompute() {
  std::array<long long, 13> counts{};
  for (int i = 0; i < 13; ++i) {
    // An emptied box is shown as "0" again, which matches the value CountOf would give it.
    if (CountBoxes[i]->Text().empty()) CountBoxes[i]->Text = "0";
    counts[i] = CountOf(CountBoxes[i]->Text());
  }
  const Currency I = ParseMoney(wwDBEdit14.Text()), R = ParseMoney(wwDBEdit17.Text());
  // The last argument, L, is zero here, so Total is the withdrawals plus the counted cash.
  const CountTotals k = ComputeCount(counts, I, R, Currency());
  for (int i = 0; i < 13; ++i) AmountBoxes[i]->Text = AmountText(k.Amounts[i]);
  Edit1.Text = AmountText(k.Coins);
  Edit2.Text = AmountText(k.Bills);
  Edit3.Text = AmountText(k.K);
  wwDBEdit15.Text = AmountText(k.Total);
  wwDBEdit16.Text = AmountText(k.Neto);
  ShowVoucherSums();
}

// Reads the vouchers through a separate table handle, so the row the user is on in CountCC does
// not move. Only posted rows are seen; a voucher still being typed joins the sums after its post,
// through AfterPost.
void TCountM2F::ShowVoucherSums() {
  if (!CountCC) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const std::vector<Voucher> vouchers = VouchersOf(db);
  const VoucherSums v = SumVouchers(vouchers);
  LabVouchers.Caption = "Vouchers " + AmountText(v.S) + "  Cheques " + AmountText(v.Sq);
  // The work table is created at the first call and reused after that. The static serial gives
  // each form instance a table name of its own, so two forms open in one run do not share rows.
  if (!TypeSums) {
    static int serial = 0;
    app::TableSpec spec;
    spec.name = "CountSums" + std::to_string(++serial);
    spec.store = app::Store::Memory;
    app::FieldSpec type, name, total;
    type.name = "PayW", type.type = kdb::ftSmallint;
    name.name = "Name", name.type = kdb::ftString, name.size = 10;
    total.name = "Total", total.type = kdb::ftCurrency;
    spec.fields = {type, name, total};
    TypeSums = std::make_unique<kdb::TKDBTable>(nullptr);
    TypeSums->SetSessionName(db.SessionName());
    TypeSums->SetDatabaseName(app::DatabaseNameOf(app::Store::Memory));
    TypeSums->SetTableName(spec.name);
    app::CreateTableFrom(spec, *TypeSums);
    TypeSums->Open();
    DSTypeSums.SetDataSet(TypeSums.get());
    wwDBGrid3.SetDataSource(&DSTypeSums);
  }
  // Per payment type, in the order of the types, named as the pick list
  // names them.
  std::map<int, Currency> byType;
  // The map creates a missing type with a zero sum and keeps the keys sorted, which gives the grid
  // its order. Vouchers of 20.00 and 30.00 of type 4 become one row of 50.00.
  for (const Voucher& x : vouchers) byType[x.PayW] += x.TotalP;
  static const char* const kNames[] = {"", "Check", "Amx", "MC", "Visa", "Debit"};
  // The grid is detached while the rows are replaced, so it does not follow each delete and post;
  // it is attached again at the end.
  wwDBGrid3.SetDataSource(nullptr);
  TypeSums->First();
  while (!TypeSums->IsEmpty()) TypeSums->Delete();
  for (const auto& [type, sum] : byType) {
    TypeSums->Append();
    TypeSums->FieldByName("PayW").SetAsInteger(type);
    // The range test protects the array index: PayW comes from the table, and a type outside 1 to
    // 5 gets a row with a blank name.
    TypeSums->FieldByName("Name").SetAsString(type >= 1 && type <= 5 ? kNames[type] : "");
    TypeSums->FieldByName("Total").SetAsCurrency(sum);
    TypeSums->Post();
  }
  TypeSums->First();
  // Set before the grid is attached again, so the footer is drawn with the new total.
  vouchersTotal_ = AmountText(v.S);
  wwDBGrid3.SetDataSource(&DSTypeSums);
}

void TCountM2F::CountExit(ui::Component*) { Recompute(); }

void TCountM2F::wwDBGrid2DblClick(ui::Component*) {
  if (!CountCC) return;
  // A voucher still being edited is posted first, so it is saved and summed before the new row
  // opens.
  if (CountCC->State() != kdb::dsBrowse) CountCC->Post();
  CountCC->Append();
}

// Translates the choices on the form into ranges. A group left on its first entry keeps the
// default range of CountScope, 0 to 10000, while a single shift or terminal sets both ends to the
// same number.
CountScope TCountM2F::Scope(bool operatorPrint, int shiftNow) {
  CountScope s;
  s.OperatorPrint = operatorPrint;
  s.Oper = pos_.OperatorHolder_;
  s.Workstation = dayend::Workstation(pos_);
  if (RGShift.ItemIndex() == 1) s.ShiftFrom = s.ShiftTo = shiftNow - 1;
  if (RGShift.ItemIndex() == 2) s.ShiftFrom = s.ShiftTo = shiftNow;
  if (RadioGroup3.ItemIndex() == 1) s.WsidFrom = s.WsidTo = s.Workstation;
  const int route = ComboBox1.ItemIndex();
  if (route == 0) {
    s.RouteFrom = "", s.RouteTo = "ZZZZZZ";
  } else if (route == 1) {
    s.RouteFrom = "", s.RouteTo = "  ";  // shop payments only: no route
  } else if (route > 1) {
    const std::string item = ComboBox1.Items[route];
    // "12- Norte" gives "12" for both ends, so only rows whose route is exactly that text match.
    s.RouteFrom = s.RouteTo = item.substr(0, item.find('-'));
  } else {
    // Reached when nothing is selected in the list, where the index is negative.
    s.RouteFrom = "", s.RouteTo = "ZZZZ";
  }
  return s;
}

// Builds the paper from figures already calculated, but takes the counts, the initial balance and
// the route text from the controls. Those must therefore still hold what k and f were computed
// from.
ListReport TCountM2F::CountReport(const CountTotals& k, const CountReportFigures& f, const std::string& shiftText,
                                  const std::string& wsText, bool operatorPrint, int reduced, int lookups) {
  ListReport r = ListShape("Cuadre");
  r.Title = "Cuadre " + DateText(dayend::DateNumber(wwdate.DateTime()));
  r.Heading = {"Operador " + pos_.OperatorHolder_, "Estacion " + wsText, ComboBox1.Text(), "Turno " + shiftText};
  // 88.9 mm is 3.5 inches; paper sizes in the report are in millimetres.
  if (CheckBox1.Checked()) r.PaperWidth = 88.9;
  if (operatorPrint) {
    int checksRows = 0;  // a folder without the voucher sheet has no rows
    app::Guarded([&] { checksRows = ChecksRowsOf(dayend::Database(pos_), pos_.OperatorHolder_); });
    const double inches = OperatorPrintInches(Edit4.Visible(), Edit4.Text(), CheckBox1.Checked(), checksRows);
    // With the narrow paper and 6 rows in Checks the height is 6 / 6 + 11 = 12 inches, or 304.8
    // mm. At 0 the layout's own height stays.
    if (inches > 0) r.PaperHeight = inches * 25.4;
  }
  for (const CountLine& l : f.Lines)
    r.Rows.push_back({l.Name, AmountText(l.Computer), AmountText(l.Drawer), AmountText(l.Difference)});
  for (int i = 0; i < 13; ++i)
    r.Rows.push_back({kDenominationTexts[i], CountBoxes[i]->Text(), AmountText(k.Amounts[i]), ""});
  // The order matters for reading the paper: "Sobra/Falta" appears three times, and only the lines
  // before it tell whether it is about cash, vouchers or the whole count.
  r.Footing = {"Billetes " + AmountText(k.Bills),
               "Monedas " + AmountText(k.Coins),
               "Tot Efectvo Contado " + AmountText(k.K),
               "Balance Inicial " + wwDBEdit14.Text(),
               "Efect.-Bal Inic " + AmountText(f.CashLessInitial),
               "Retiro contado " + AmountText(f.Withdrawals),
               "Efect. + Retiro Cont " + AmountText(f.CashAndWithdrawals),
               "Efect.+Ret x Computer " + AmountText(f.CashComputer),
               "Sobra/Falta " + AmountText(f.CashOverShort),
               "Caja Chk & Tarj " + AmountText(f.Vouchers),
               "Total x Trans Comp " + AmountText(f.NonCashComputer),
               "Sobra/Falta " + AmountText(f.VoucherOverShort),
               "Tot contado " + AmountText(f.TotalCounted),
               "Contado-Bal ini Incluye Retiros",
               "Total Trans.x Comp " + AmountText(f.JournalTotal),
               "Sobra/Falta " + AmountText(f.OverShort),
               "Veces Impreso " + std::to_string(TimesPrinted),
               "Conveyor vistos " + std::to_string(lookups),
               "Reducidas " + std::to_string(reduced)};
  if (f.TerminalDiffers) r.Footing.push_back("Total del oper. de diferente al  del terminal");
  if (!operatorPrint) r.Footing.push_back("Todos los operadores.");
  return r;
}

// Prints the count in a fixed order: save the pending voucher, confirm the choices, calculate, log
// the print, then send the paper. Cancelling the dialog stops it before the log is written.
void TCountM2F::SpeedButton3Click(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  // The figures come from VouchersOf, which reads the stored table, so a voucher still in edit
  // would be missing from the paper.
  if (CountCC && CountCC->State() != kdb::dsBrowse) CountCC->Post();
  Recompute();
  CBSoloT.Checked = false;
  CBSoloT.Visible = false;
  const int ws = dayend::Workstation(pos_);
  auto dlg = ui::CreateForm<TConfirmF>();
  for (int i = 0; i < RadioGroup2.Items.Count(); ++i) dlg->RGOper.Items.Add(RadioGroup2.Items[i]);
  for (int i = 0; i < RGShift.Items.Count(); ++i) dlg->RGShift.Items.Add(RGShift.Items[i]);
  dlg->RGTerm.Items = {"Todos", "Solo Terminal #  " + std::to_string(ws)};
  dlg->RGOper.ItemIndex = RadioGroup2.ItemIndex();
  dlg->RGShift.ItemIndex = RGShift.ItemIndex();
  dlg->RGTerm.ItemIndex = RadioGroup3.ItemIndex();
  if (dlg->ShowModal() != ui::mrOk) return;  // nothing printed, nothing logged
  // The confirmed choices go back to the form because Scope and the other print buttons read them
  // there, so later papers use the same selection.
  RadioGroup2.ItemIndex = dlg->RGOper.ItemIndex();
  RGShift.ItemIndex = dlg->RGShift.ItemIndex();
  RadioGroup3.ItemIndex = dlg->RGTerm.ItemIndex();

  const bool operatorPrint = RadioGroup2.ItemIndex() == 1;
  const double date = dayend::DateNumber(wwdate.DateTime());
  const CountScope scope = Scope(operatorPrint, shiftNow_);
  const JournalSums j = CountJournal(db, date, scope);
  std::array<long long, 13> counts{};
  for (int i = 0; i < 13; ++i) counts[i] = CountOf(CountBoxes[i]->Text());
  const Currency I = ParseMoney(wwDBEdit14.Text()), R = ParseMoney(wwDBEdit17.Text());
  const CountTotals k = ComputeCount(counts, I, R, Currency());
  const VoucherSums v = SumVouchers(VouchersOf(db));
  LastFigures = CountCells(j, k, I, R, Currency(), v, operatorPrint);
  // Runs before the report is built because its result is printed as "Veces Impreso". The entry
  // carries the current shift, whichever shift was chosen for the count.
  TimesPrinted = RecordCountPrint(db, date, pos_.OperatorHolder_, ws, shiftNow_, app::NowTimeOfDay());
  // The two audit counts are extras of the paper: one that cannot be read
  // keeps its last figure, says why in the log, and the count still prints.
  try {
    Reduced = ReducedInvoices(db, date);
  } catch (const std::exception& e) {
    devices::LogDeviceError(std::string("count: reduced tickets: ") + e.what());
  }
  try {
    ConveyorLookups = ConveyorLookupsOf(db, date);
  } catch (const std::exception& e) {
    devices::LogDeviceError(std::string("count: conveyor look-ups: ") + e.what());
  }
  const std::string shiftText = RGShift.Items[std::max(0, RGShift.ItemIndex())];
  const std::string wsText = RadioGroup3.ItemIndex() == 1 ? std::to_string(ws) : "Todos";
  const ListReport report =
      CountReport(k, LastFigures, shiftText, wsText, operatorPrint, int(Reduced.size()), ConveyorLookups);
  dayend::PrintPaper(pos_, report);
  if (operatorPrint) {
    // The operator's count is followed by the tickets whose total was
    // lowered when they were changed that day.
    ListReport r = ListShape("Reducidas");
    r.Title = "Reducidas";
    r.Heading = {"Impreso: " + DateText(app::TodayNumber()), "Fecha: " + DateText(date)};
    for (const ReducedInvoice& i : Reduced)
      r.Rows.push_back({std::to_string(i.InvNum), i.PatName, AmountText(i.Total), AmountText(i.InitTotal),
                        AmountText(i.Reduced), i.Oper, std::to_string(i.Wsid), TimeText(i.Time)});
    dayend::PrintPaper(pos_, r);
  }
  SBPrintTrans.Visible = true;
}

void TCountM2F::Output(const ListReport& r) {
  // Every count paper comes out of the shop's printer (the default queue
  // when none is named), each with the layout stored under its name.
  dayend::PrintPaper(pos_, r);
}

void TCountM2F::SBPrintTransClick(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const double date = dayend::DateNumber(wwdate.DateTime());
  const bool operatorOnly = RadioGroup2.ItemIndex() == 1;
  const bool cardsOnly = CBSoloT.Checked();
  CountScope scope = Scope(operatorOnly, shiftNow_);
  // The route range applies to both prints here.
  std::vector<JournalRow> rows;
  for (const JournalRow& r : JournalOf(db, date)) {
    // InScope ignores the route in the operator print, so the range is tested again here for both
    // cases.
    if (!InScope(r, scope) || r.Route < scope.RouteFrom || r.Route > scope.RouteTo) continue;
    // With the box ticked only types 1 to 4 stay, which narrows the lines and the totals alike.
    if (cardsOnly && !(r.CardType > 0 && r.CardType < 5)) continue;
    rows.push_back(r);
  }
  // The type totals cover the same rows as the lines under them, so the
  // printed totals always agree with their lines.
  ListReport r = ListShape("DetalleTrans");
  r.Title = "Detalle Trans " + DateText(date);
  r.Heading = {"Oper " + pos_.OperatorHolder_ + (operatorOnly ? "" : " (Todos)"),
               "Turno " + std::to_string(scope.ShiftFrom) + " - " + std::to_string(scope.ShiftTo),
               "Term " + std::to_string(scope.WsidFrom) + " - " + std::to_string(scope.WsidTo), ComboBox1.Text()};
  Currency total;
  // Each type present gets a row with its total, one row per payment and a closing row with
  // discount, credit and number of payments. Types without payments are left out.
  for (int type = 0; type < 8; ++type) {
    Currency pay, disc, credit;
    int n = 0;
    for (const JournalRow& j : rows)
      if (j.CardType == type) pay += j.Pay, disc += j.Disc, credit += j.Credit, ++n;
    if (n == 0) continue;
    r.Rows.push_back({std::to_string(type) + " " + PayTypeName(type), "", AmountText(pay), "", "", ""});
    for (const JournalRow& j : rows)
      if (j.CardType == type)
        r.Rows.push_back({"", std::to_string(j.InvNum), AmountText(j.Pay), "", std::to_string(j.Pat), j.Type});
    r.Rows.push_back({"", "Disc " + AmountText(disc), "Credit: " + AmountText(credit), "", std::to_string(n), ""});
    total += pay;
  }
  r.Footing = {"Total " + AmountText(total)};
  Output(r);
  if (!cardsOnly) {
    // Payment types per shift: every terminal, the operator scope.
    std::vector<JournalRow> shiftRows;
    // The journal is read again because rows has already been narrowed by terminal, route and
    // perhaps card type, while this paper covers all of them.
    for (const JournalRow& j : JournalOf(db, date))
      if (j.Shift >= scope.ShiftFrom && j.Shift <= scope.ShiftTo && (!operatorOnly || j.Oper == scope.Oper))
        shiftRows.push_back(j);
    const ListReport c =
        ShiftTotalsReport(shiftRows, "Cards", "Cards " + DateText(date),
                          {operatorOnly ? "Solo Operador " + pos_.OperatorHolder_ : "Todos los operadores"});
    Output(c);
  }
  // The date is passed as text holding the whole day number; the cast drops any time of day.
  app::ShowForm("TReclPF", SBPrintTrans.Caption(), {&pos_, {{"date", std::to_string(int(date))}}});
}

void TCountM2F::SpeedButton5Click(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const double date = dayend::DateNumber(wwdate.DateTime());
  ListReport r = ListShape("Retiros");
  r.Title = "Retiros " + DateText(date);
  Currency sum;
  // CashOutsOf is also the source of W in CountJournal, so for the same choices this total equals
  // the computer's side of "Retiro". The route chosen makes no difference here.
  for (const CashOutRow& o : CashOutsOf(db, date, Scope(RadioGroup2.ItemIndex() == 1, shiftNow_))) {
    r.Rows.push_back({AmountText(o.Amount), "", o.Description, o.Type});
    sum += o.Amount;
  }
  r.Footing = {"Total " + AmountText(sum)};
  Output(r);
}

void TCountM2F::SpeedButton2Click(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  // The heading below copies the texts of the amount boxes, so they are brought up to date first.
  Recompute();
  ListReport r = ListShape("ContadoSolo");
  r.Title = "Contado " + DateText(dayend::DateNumber(wwdate.DateTime()));
  r.Heading = {"Operator " + pos_.OperatorHolder_};
  // Three notes of twenty give a line that starts "$20.00 x 3 = ", followed by the text of the
  // amount box.
  for (int i = 0; i < 13; ++i) r.Heading.push_back(std::string(kDenominationTexts[i]) + " x " + CountBoxes[i]->Text() +
                                                   " = " + AmountBoxes[i]->Text());
  r.Heading.push_back("Billetes " + Edit2.Text() + "  Monedas " + Edit1.Text() + "  Total " + Edit3.Text());
  Currency sum;
  for (const Voucher& v : VouchersOf(db)) {
    r.Rows.push_back({AmountText(v.TotalP), "", std::to_string(v.PayW)});
    sum += v.TotalP;
  }
  r.Footing = {"Total " + AmountText(sum)};
  Output(r);
}

void TCountM2F::SBOpendrwClick(ui::Component*) {
  // The log entry comes before the drawer opens: should writing it throw, the drawer is not
  // opened.
  dayend::WriteLog(pos_, "D", app::TodayNumber());
  dayend::OpenDrawer(pos_);
}

void TCountM2F::SpeedButton1Click(ui::Component*) {
  if (!CountCC) return;
  if (ui::MessageDlg("Borrar los vouchers contados?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  // All vouchers are about to go, so a half-typed one is dropped instead of posted.
  if (CountCC->State() != kdb::dsBrowse) CountCC->Cancel();
  // A transaction already open belongs to the caller. In that case this method neither commits nor
  // rolls back and leaves the outcome to whoever started it; otherwise the deletes succeed or fail
  // together.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"CountCC"});
  try {
    CountCC->First();
    while (!CountCC->IsEmpty()) CountCC->Delete();
    if (own) db.Commit();
  } catch (...) {
    // After undoing its own transaction the error is passed on, so the refresh and the
    // recalculation below are skipped.
    if (own) db.Rollback();
    throw;
  }
  CountCC->Refresh();
  Recompute();
}

void TCountM2F::SpeedButton7Click(ui::Component*) { Keyboard1.Visible = !Keyboard1.Visible(); }

// Showing the box is what makes its number count as the paper height of the operator print. The
// button's caption shows how often it has been pressed.
void TCountM2F::SpeedButton6Click(ui::Component*) {
  Edit4.Visible = true;
  SpeedButton6.Caption = std::to_string(++SpeedButton6Clicks);
}

// Opens the transactions of the chosen date, shift, terminal and operator as a query, which stays
// open in QTrans. A second press replaces the earlier query. The chosen route is not part of the
// conditions.
void TCountM2F::SBQtransClick(ui::Component*) {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  const CountScope scope = Scope(RadioGroup2.ItemIndex() == 1, shiftNow_);
  QTrans = std::make_unique<kdb::TKDBQuery>(nullptr);
  QTrans->SetSessionName(db.SessionName());
  QTrans->SetDatabaseName(db.DatabaseName());
  QTrans->SetSQL({"select *, Pay + Tax1 + Tax2 as PayPlusTax from Trans where trans.date = :fdate",
                  "and oper >= :fOper and oper <= :tOper and shift >= :shiftf and shift <= :shiftt",
                  "and wsid >= :fwsid and wsid <= :twsid order by date,InvNum"});
  QTrans->ParamByName("fdate").SetAsDate(dayend::DateNumber(wwdate.DateTime()));
  const bool one = scope.OperatorPrint;
  // One SQL text serves both cases: for a single operator both ends are that name, otherwise a
  // wide text range takes its place.
  QTrans->ParamByName("fOper").SetAsString(one ? scope.Oper : "   .");
  QTrans->ParamByName("tOper").SetAsString(one ? scope.Oper : "ZZZ");
  QTrans->ParamByName("shiftf").SetAsInteger(scope.ShiftFrom);
  QTrans->ParamByName("shiftt").SetAsInteger(scope.ShiftTo);
  QTrans->ParamByName("fwsid").SetAsInteger(scope.WsidFrom);
  QTrans->ParamByName("twsid").SetAsInteger(scope.WsidTo);
  QTrans->Open();
}

}  // namespace payments
