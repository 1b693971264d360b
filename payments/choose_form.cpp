/*
 * Lets the operator choose which of one client's tickets are picked up and paid, and hands the
 * choice to the main window. The marks live in the rows of Inv.dat, not in memory, and the amounts
 * come from SQL over the same table, so a pending edit has to be posted before the sums are read.
 * FormShow finds the client and sets the starting marks, the handlers change them and call Totals,
 * and CobraClick returns a single ticket or opens the form that charges several. FormClose then
 * gives the window its tables back. While encobro_ is set, the table's events stay quiet during
 * walks over the list.
 */
#include "payments/choose_form.h"

#include <cmath>

#include "app/shifts.h"
#include "app/form_helpers.h"
#include "app/transaction.h"
#include "app/print_failures.h"
#include "app/form_registry.h"
#include "app/shared.h"
#include "app/time_clock_form.h"
#include "engine/dataset/kdb_query.h"
#include "payments/cobro1_form.h"
#include "payments/end_of_day_reports.h"
#include "platform/devices/device_log.h"
#include "platform/ui/dialogs.h"

#include <algorithm>

namespace payments {

namespace {
using kdb::Currency;
}

TChooseF::TChooseF(app::TPosF& pos) : ui::Form("TChooseF", "ChooseF"), pos_(pos) {
  Caption = "Escoje Facturas";
  SetBounds(100, 60, 820, 560);
  // The table and the data source are created with parts_ as their owner; the raw pointers are not
  // deleted in this code.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTblinvbyP = new kdb::TKDBTable(parts_.get());
  wwTblinvbyP->SetName("wwTblinvbyP");
  wwTblinvbyP->SetSessionName("KDBSession1_1");
  wwTblinvbyP->SetDatabaseName("vovovovav");
  wwTblinvbyP->SetTableName("Inv.dat");
  // FormShow's range gives the client pair as its key values, so it depends on this index.
  wwTblinvbyP->SetIndexName("Patk");
  wwTblinvbyP->AddField("Balance", kdb::ftCurrency, 0, kdb::fkCalculated);
  wwTblinvbyP->OnCalcFields = [](kdb::TDataSet& ds) {
    // A total of 40 with a deposit of 10 and taxes of 2 and 1 gives a balance of 33.
    ds.FieldByName("Balance").SetAsCurrency(ds.FieldByName("Total").AsCurrency() -
                                            ds.FieldByName("Deposit").AsCurrency() +
                                            ds.FieldByName("Tax1").AsCurrency() + ds.FieldByName("Tax2").AsCurrency());
  };
  // Whatever marks a row (a click, the space bar, "Marca Todas"), a
  // low-rank operator never hands out an unpaid ticket.
  wwTblinvbyP->BeforePost = [this](kdb::TDataSet& ds) {
    if (LowRankRule() && !ds.FieldByName("Tailor").AsBoolean()) ds.FieldByName("Post").SetAsBoolean(false);
  };
  wwTblinvbyP->AfterPost = [this](kdb::TDataSet&) {
    // Each mark posted by hand refreshes the sums. Walks that post many rows set encobro_ and call
    // Totals once at the end, which spares the queries per row.
    if (!encobro_ && Visible()) Totals();
  };
  // The half prepayment is chosen for the list as it stands: moving to
  // another ticket outside the handover takes the choice back.
  wwTblinvbyP->AfterScroll = [this](kdb::TDataSet&) {
    if (encobro_ || !Visible() || !CheckBox2.Checked()) return;
    CheckBox2.Checked = false;
    Totals();
  };
  DSSelect = new kdb::TDataSource(parts_.get());
  DSSelect->SetDataSet(wwTblinvbyP);

  Label1.SetBounds(8, 4, 400, 20);
  wwDBGSelect.SetBounds(8, 28, 800, 330);
  wwDBGSelect.Options = ui::dgEditing | ui::dgTitles | ui::dgShowFooter;
  // The marks are tick boxes: a click or the space bar turns them over.
  CBPost.Visible = false;
  CBTailor.Visible = false;
  // Post is the pickup mark and Tailor the pay mark; the sums, the low-rank rule and the handover
  // all read them in that sense.
  wwDBGSelect.AddColumn("Post", "Pickup", 60).Editor = &CBPost;
  wwDBGSelect.AddColumn("Tailor", "Pay", 60).Editor = &CBTailor;
  wwDBGSelect.AddColumn("Num", "Num", 90).ReadOnly = true;
  wwDBGSelect.AddColumn("Total", "Total", 90).ReadOnly = true;
  wwDBGSelect.AddColumn("Balance", "Balance", 90).ReadOnly = true;
  wwDBGSelect.AddColumn("Toti", "Pz", 40).ReadOnly = true;
  wwDBGSelect.AddColumn("Conv", "Conv", 120).ReadOnly = true;
  wwDBGSelect.AddColumn("Deposit", "Deposit", 90).ReadOnly = true;
  wwDBGSelect.AddColumn("Selected", "Cobrar?", 60);
  wwDBGSelect.SetDataSource(DSSelect);
  Label12.SetBounds(8, 370, 80, 20);
  Label8.SetBounds(96, 370, 100, 20);
  Label9.SetBounds(200, 370, 100, 20);
  Label14.SetBounds(8, 396, 80, 20);
  Label10.SetBounds(96, 396, 100, 20);
  Label15.SetBounds(8, 422, 80, 20);
  Label11.SetBounds(96, 422, 100, 20);
  Label11st.SetBounds(200, 422, 100, 20);
  CheckBox2.SetBounds(320, 370, 200, 24);
  Cobra.SetBounds(8, 470, 200, 60);
  // The button does not close the form by itself: CobraClick sets the result when the handover is
  // done.
  Cobra.ModalResult = ui::mrNone;
  MarcaToda.SetBounds(220, 470, 180, 60);
  BitBtn1.SetBounds(420, 470, 160, 60);
  BitBtn1.Cancel = true;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  MarcaToda.OnClick = [this](ui::Component* s) { MarcaTodaClick(s); };
  Cobra.OnEnter = [this](ui::Component* s) {
    // Reaching the button, by Tab or through the menu, posts the last mark and refreshes the
    // amounts before they are charged.
    SB2checkClick(s);
    Cobra.Font.Color = ui::clYellow;
    Cobra.Font.Size = 14;
  };
  Cobra.OnExit = [this](ui::Component*) {
    Cobra.Font.Color = ui::clWindowText;
    Cobra.Font.Size = 8;
  };
  Cobra.OnClick = [this](ui::Component* s) { CobraClick(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  CheckBox2.OnClick = [this](ui::Component* s) { CheckBox2Click(s); };
  SpeedButton1.SetBounds(600, 370, 200, 28);
  SpeedButton2.SetBounds(600, 402, 200, 28);
  LabTax.SetBounds(320, 400, 90, 20);
  EdTax.SetBounds(410, 398, 90, 24);
  LabTaxTotal.SetBounds(320, 426, 90, 20);
  EdTaxTotal.SetBounds(410, 424, 90, 24);
  EdTax.ReadOnly = true;
  EdTaxTotal.ReadOnly = true;
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  // These three menu entries only move the focus to their button, which still has to be pressed;
  // "Calc Tax" acts at once.
  MarcaTodas1.OnClick = [this](ui::Component*) { MarcaToda.SetFocus(); };
  Cobra1.OnClick = [this](ui::Component*) { Cobra.SetFocus(); };
  Cancela1.OnClick = [this](ui::Component*) { BitBtn1.SetFocus(); };
  CalcTax1.OnClick = [this](ui::Component* s) { CalcTax1Click(s); };
  Menu = &MainMenu1;
  wwDBGSelect.OnClick = [this](ui::Component* s) { GridClick(s); };
  // Today's tickets in white on red; hidden slots in the cell's own colour.
  wwDBGSelect.OnCalcCellColors = [this](ui::Component*, kdb::TField* field, bool, ui::CellColors& colors) {
    colors.Font = ui::clBlack;
    if (wwTblinvbyP->Active() && !wwTblinvbyP->IsEmpty() && Today(*wwTblinvbyP)) {
      colors.Font = ui::clWhite;
      colors.Background = ui::clRed;
    }
    // SlotsHidden comes last because it goes to the settings table, and this runs for the cells as
    // they are drawn.
    if (field && field->FieldName() == "Conv" && pos_.showconv.empty() && SlotsHidden())
      // The window colour as a font may be drawn as text colour: an
      // explicit white hides the slot on a plain row.
      colors.Font = colors.Background == ui::clWindow ? ui::clWhite : colors.Background;
  };
}

// Tests one position of the Inv_Text9 flags in the first settings row. The row is read at each
// call, so a changed setting counts at once, and the window's own settings cursor is moved to that
// row. If the read does not get through, flags is still empty when it is tested.
bool TChooseF::Option(int position) {
  std::string flags;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    app::OpenIfClosed(sys);
    sys.First();
    flags = sys.FieldByName("Inv_Text9").AsString();
  });
  return app::FlagOn(flags, position);
}

bool TChooseF::SlotsHidden() { return Option(9); }

// Lifts the hiding of the conveyor numbers for the main window and logs which tickets were looked
// at, one ConvVw row per ticket. With currentOnly it takes just the current ticket; otherwise it
// takes the whole list and sets alreadyv_, so further calls do nothing until the form is shown
// again. Today's tickets are left out of the log.
void TChooseF::Reveal(bool currentOnly) {
  if (alreadyv_) return;
  // Taken before showconv is filled, because afterwards the test would be false and nothing would
  // be logged.
  const bool audited = SlotsHidden() && pos_.showconv.empty();
  pos_.showconv = "a";
  kdb::TKDBTable& list = *wwTblinvbyP;
  if (list.State() == kdb::dsEdit) list.Post();
  std::vector<std::pair<std::int64_t, int>> looked;  // Pat, Pat2 of each ticket looked at
  if (currentOnly) {
    if (!list.IsEmpty() && !Today(list))
      looked.push_back({list.FieldByName("Pat").AsLargeInt(), list.FieldByName("Pat2").AsInteger()});
  } else {
    // The walk moves the cursor, so the bookmark brings the operator back to the same row.
    const kdb::TBookmark at = list.GetBookmark();
    for (list.First(); !list.Eof(); list.Next())
      if (!Today(list)) looked.push_back({list.FieldByName("Pat").AsLargeInt(), list.FieldByName("Pat2").AsInteger()});
    list.GotoBookmark(at);
    alreadyv_ = true;
  }
  if (!audited) return;
  try {
    kdb::TKDBDatabase& db = app::ShopDatabase(pos_);
    const std::string wsText = pos_.VariablesF ? pos_.VariablesF->WSIDLab : std::string();
    // An empty workstation label counts as workstation 1.
    const int ws = wsText.empty() ? 1 : std::atoi(wsText.c_str());
    // Stays 0 in the log when the shift look-up does not succeed.
    int shift = 0;
    app::Guarded([&] { shift = app::WorkstationShift(db, app::ShiftsPerWorkstation(pos_), ws); });
    // The look-ups of one reveal are one change: all their rows or none.
    app::InTransaction(db, {"ConvVw"}, [&] {
      auto log = OpenTable(db, "ConvVw");
      for (const auto& [pat, pat2] : looked) {
        log->Append();
        log->FieldByName("Date").SetAsDateTime(app::TodayNumber() + app::NowTimeOfDay());
        log->FieldByName("Pat").SetAsLargeInt(pat);
        log->FieldByName("Pat2").SetAsInteger(pat2);
        log->FieldByName("Oper").SetAsString(pos_.OperatorHolder());
        log->FieldByName("Time").SetAsDateTime(app::NowTimeOfDay());
        log->FieldByName("Wsid").SetAsInteger(ws);
        log->FieldByName("Shift").SetAsInteger(shift);
        log->Post();
      }
    });
  } catch (const std::exception& e) {
    ui::ShowMessage("Proble with TConvVw call support: " + std::string(e.what()));
  }
}

void TChooseF::SpeedButton2Click(ui::Component*) { Reveal(false); }

void TChooseF::SpeedButton1Click(ui::Component*) {
  // Printing shows the conveyor numbers too, so it goes through the same reveal and log as the
  // screen.
  Reveal(false);
  kdb::TKDBTable& list = *wwTblinvbyP;
  std::vector<std::string> lines;
  const kdb::TBookmark at = list.GetBookmark();
  for (list.First(); !list.Eof(); list.Next())
    lines.push_back(list.FieldByName("Conv").AsString() + "    " + list.FieldByName("Num").AsString());
  list.GotoBookmark(at);
  // The lines are sorted as text, by conveyor first: "10" comes before "9".
  std::sort(lines.begin(), lines.end());
  ListReport r;
  r.Name = "ConvList";
  r.Title = "Conveyor";
  r.Columns = {{"", 120}};
  for (const std::string& l : lines) r.Rows.push_back({l});
  // Every five lines add 25.4 to a base of 25.4, so 12 lines give (2.4 + 1) * 25.4 = 86.36.
  // Without the cast to double the division would drop the 0.4.
  r.PaperHeight = (double(lines.size()) / 5 + 1) * 25.4;
  const std::string printer = pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string();
  try {
    PrintListReport(app::ShopDatabase(pos_), r, printer);
  } catch (const std::exception& e) {
    devices::LogDeviceError(r.Name + ": " + e.what());
    ui::ShowMessage(app::PrintFailureText("No se imprimieron los numeros de conveyor",
                                          "The conveyor numbers were not printed", "", printer, e));
  }
}

void TChooseF::CalcTax1Click(ui::Component*) {
  kdb::TKDBTable& list = *wwTblinvbyP;
  if (list.State() == kdb::dsEdit) list.Post();
  // Refreshes totalchrg, which is added to the tax below; the post before it lets the query see
  // the last "Cobrar?" mark.
  Totals();
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName("KDBSession1_1");
  q.SetDatabaseName("vovovovav");
  // A ticket with a deposit adds no tax. With taxes of 3 on a ticket without deposit and 4 on one
  // with a deposit, the sum is 3; if totalchrg is 100, the second box shows 103.
  q.SetSQL({"select sum(IF(deposit>0 then 0 else tax1+tax2)) x", "from inv",
            "where pat = :ClCode and pat2 = :ClCode2 and selected = :isYes"});
  q.ParamByName("ClCode").SetAsLargeInt(client_.Num);
  q.ParamByName("ClCode2").SetAsInteger(client_.Num2);
  q.ParamByName("isYes").SetAsString("Yes");
  q.Open();
  const Currency tax = q.FieldByName("x").AsCurrency();
  q.Close();
  EdTax.Text = MoneyText(tax);
  EdTaxTotal.Text = MoneyText(totalchrg + tax);
}

// A click on any column reveals the current ticket's conveyor number and settles its marks; only
// the Num column goes on to open the ticket's history.
void TChooseF::GridClick(ui::Component*) {
  Reveal(true);
  SB2checkClick(this);
  const ui::GridColumn* num = wwDBGSelect.ColumnByName("Num");
  const int col = wwDBGSelect.SelectedIndex();
  if (!num || col < 0 || num != &wwDBGSelect.Column(col)) return;
  const std::string ticket = wwTblinvbyP->FieldByName("Num").AsString();
  app::ShowForm("THistInvF", "Historial de Facturas", app::FormContext{&pos_, {{"Num", ticket}}});
}

TChooseF::~TChooseF() = default;

bool TChooseF::LowRankRule() {
  // The rank is tested first, so higher ranks do not cause a settings read.
  return pos_.OperRank < 4 && Option(27);
}

bool TChooseF::Today(kdb::TDataSet& t) {
  // The floor drops the time of day: 45000.75 is compared as 45000.
  return std::floor(t.FieldByName("Date").AsDateTime()) == app::TodayNumber();
}

// Adds up the client's tickets that meet the condition. tot is total less deposit without taxes,
// so callers wanting the full amount add tx1 and tx2. The condition goes into the SQL as it stands
// and must remain fixed text from this code; the client pair goes in as parameters.
TChooseF::Sums TChooseF::Sum(const std::string& condition) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName("KDBSession1_1");
  q.SetDatabaseName("vovovovav");
  q.SetSQL({"select sum(i.tax1) tx1, sum(i.tax2) tx2, sum(i.total-i.deposit) tot, count(*) cnt", "from inv i",
            "where i.pat = :ClCode and i.pat2 = :ClCode2" + (condition.empty() ? std::string() : " and " + condition)});
  q.ParamByName("ClCode").SetAsLargeInt(client_.Num);
  q.ParamByName("ClCode2").SetAsInteger(client_.Num2);
  q.Open();
  Sums s;
  s.tx1 = q.FieldByName("tx1").AsCurrency();
  s.tx2 = q.FieldByName("tx2").AsCurrency();
  s.tot = q.FieldByName("tot").AsCurrency();
  s.count = q.FieldByName("cnt").AsInteger();
  q.Close();
  return s;
}

void TChooseF::FormShow(ui::Component*) {
  encobro_ = false;
  alreadyv_ = false;
  EdTax.Text = "";
  EdTaxTotal.Text = "";
  SpeedButton2.Visible = SlotsHidden();
  CheckBox2.Visible = false;
  CheckBox2.Checked = false;
  // What an earlier choice left in the window is cleared first, since FormClose decides by justone
  // where the focus goes.
  pos_.totPrepV = 0;
  pos_.justone.clear();
  // The client: the window's client row, or the ticket in hand's.
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  // A client number of 0 counts as no client, and the ticket's own client fields are used instead.
  if (pat.Active() && !pat.IsEmpty() && pat.FieldByName("Num").AsLargeInt() != 0)
    client_ = app::ClientKeyOf(pat);
  else
    client_ = app::ClientKeyOf(*pos_.wwTBLInv, app::kTicketClientFields);
  app::Guarded([&] { pos_.wwTblInvbyCL->Close(); });
  // Has to be read before the Cancel below, which ends the insert state; FormClose uses it to
  // decide whether to append a new blank ticket.
  ticketWasNew_ = pos_.wwTBLInv->Active() && pos_.wwTBLInv->State() == kdb::dsInsert;
  // Dropping the blank ticket moves the window's ticket table onto one of
  // the client's stored tickets: the operator box, bound to it, would show
  // that ticket's operator as if signed in. It shows the one signed in.
  if (!operatorBoxSource_ && pos_.wwDBEOperator.DataSource()) {
    // Saved only while nothing is held, so the source to be restored is not replaced by the empty
    // one set on the next line.
    operatorBoxSource_ = pos_.wwDBEOperator.DataSource();
    pos_.wwDBEOperator.SetDataSource(nullptr);
    pos_.wwDBEOperator.Text = pos_.OperatorHolder();
  }
  app::Guarded([&] { pos_.wwTBLInv->Cancel(); });
  kdb::TKDBTable& list = *wwTblinvbyP;
  app::OpenIfClosed(list);
  // The client number is the telephone (ten digits): 64 bits, never cut.
  list.SetRange({kdb::TKDBVariant::Int64(client_.Num), kdb::TKDBVariant::Integer(client_.Num2)},
                {kdb::TKDBVariant::Int64(client_.Num), kdb::TKDBVariant::Integer(client_.Num2)});
  if (list.IsEmpty()) {
    ModalResult = ui::mrCancel;
    return;
  }
  // Every mark cleared, then every ticket marked; today's tickets carry none.
  encobro_ = true;
  // MarkStep takes its direction from the button's caption, so setting the caption chooses what
  // each pass does. The clearing pass is also the one that resets "Cobrar?", which the marking
  // pass leaves alone.
  MarcaToda.Caption = "&Desmarca";
  MarkStep();
  MarcaToda.Caption = "Marca &Todas";
  MarkStep();
  encobro_ = false;
  Totals();
  SetActiveControl(&wwDBGSelect);
}

// Marks or clears the whole list and then turns the caption round for the next press. The caption
// is the only record of the direction, so its two texts must match those set in FormShow.
void TChooseF::MarkStep() {
  kdb::TKDBTable& list = *wwTblinvbyP;
  const bool marking = MarcaToda.Caption() == "Marca &Todas";
  // FormShow calls this with encobro_ already set, so the earlier value is put back instead of
  // false.
  const bool wasEncobro = encobro_;
  encobro_ = true;
  for (list.First(); !list.Eof(); list.Next()) {
    list.Edit();
    list.FieldByName("Tailor").SetAsBoolean(marking);
    if (!marking) {
      list.FieldByName("Selected").SetAsString("No");
      list.FieldByName("Post").SetAsBoolean(false);
    } else {
      list.FieldByName("Post").SetAsBoolean(true);
    }
    // Comes after the general marking so that it overrides it for today's tickets in either
    // direction.
    if (Today(list)) {
      list.FieldByName("Post").SetAsBoolean(false);
      list.FieldByName("Tailor").SetAsBoolean(false);
    }
    list.Post();
  }
  list.First();
  encobro_ = wasEncobro;
  MarcaToda.Caption = marking ? "&Desmarca" : "Marca &Todas";
  Totals();
}

void TChooseF::MarcaTodaClick(ui::Component*) {
  Reveal(false);
  MarkStep();
}

void TChooseF::SB2checkClick(ui::Component*) {
  kdb::TKDBTable& list = *wwTblinvbyP;
  // A mark just toggled is still a pending edit, and the queries in Totals read the table.
  if (list.State() == kdb::dsEdit) list.Post();
  Totals();
}

// Splits the marked tickets into three groups. Take balances, taxes included, of 30 marked for
// pickup and pay, 20 for pay only and 15 for pickup only: noprepago is 30, prepago 20 and
// creditvar 15. Totalpaidv is then 50, or 40 with the half prepayment chosen, and totalselect is
// 3. The fields ending in ST hold the same amounts without taxes.
void TChooseF::Totals() {
  const Sums all = Sum("");
  if (auto* c = wwDBGSelect.ColumnByName("Balance")) c->FooterValue = MoneyText(all.tot + all.tx1 + all.tx2);
  if (auto* c = wwDBGSelect.ColumnByName("Num")) c->FooterValue = MoneyText(all.tot);
  totalselect = Sum("(post = true or tailor = true)").count;
  const Sums prep = Sum("post = false and tailor = true");
  prepago = prep.tot + prep.tx1 + prep.tx2;
  prepagoST = prep.tot;
  Label8.Caption = MoneyText(prepago);
  Label9.Caption = MoneyText(prepago / 2);
  const Sums both = Sum("post = true and tailor = true");
  noprepago = both.tot + both.tx1 + both.tx2;
  noprepagoST = both.tot;
  Label10.Caption = MoneyText(noprepago);
  const Sums credit = Sum("post = true and tailor = false");
  pos_.creditvar = (credit.tot + credit.tx1 + credit.tx2).ToDouble();
  const bool half = CheckBox2.Checked();
  // Only the prepayment is halved; tickets being picked up are charged in full.
  Totalpaidv = noprepago + (half ? prepago / 2 : prepago);
  Label11.Caption = MoneyText(Totalpaidv);
  Label11st.Caption = MoneyText(noprepagoST + (half ? prepagoST / 2 : prepagoST));
  CheckBox2.Visible = prepago > Currency();
  // The "Cobrar?" marks: their count, and the running amount of the marked
  // tickets before their taxes ("Calc Tax" adds the taxes still owed).
  const Sums charged = Sum("selected = 'Yes'");
  chargeCount = charged.count;
  totalchrg = charged.tot;
}

void TChooseF::CheckBox2Click(ui::Component*) {
  if (Visible()) Totals();
}

// Puts the window's own ticket table on the chosen ticket and leaves the kind of choice in its
// fields: justone2 is "P" for pay without pickup, justonenopay is "a" for pickup without pay, and
// both are empty when the two marks agree.
void TChooseF::HandBack(int num, bool post, bool tailor) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  inv.Cancel();
  // The marks were written through this form's cursor, so the window's table is read again before
  // the ticket is looked up.
  inv.Refresh();
  inv.Locate("Num", kdb::TKDBVariant::Integer(num), 0);
  pos_.justone2 = tailor && !post ? "P" : "";
  pos_.justonenopay = post && !tailor ? "a" : "";
  pos_.justone = "1";
  pos_.InvVar1 = std::to_string(num);
}

// Settles the marks, passes the amounts to the window and then takes one of two ways: a single
// ticket goes back through HandBack, anything else opens the form that charges them together.
// encobro_ stays set until the next FormShow.
void TChooseF::CobraClick(ui::Component*) {
  encobro_ = true;
  kdb::TKDBTable& list = *wwTblinvbyP;
  if (list.State() == kdb::dsEdit) list.Post();
  // The rule holds at the handover too.
  if (LowRankRule())
    for (list.First(); !list.Eof(); list.Next())
      if (list.FieldByName("Post").AsBoolean() && !list.FieldByName("Tailor").AsBoolean()) {
        // The edit changes nothing itself: posting the row runs BeforePost, which takes the pickup
        // mark off.
        list.Edit();
        list.Post();
      }
  Totals();
  InvNumList.clear();
  int rows = 0, lastNum = 0;
  bool lastPost = false, lastTailor = false;
  for (list.First(); !list.Eof(); list.Next()) {
    ++rows;
    // The list begins with its separator: tickets 101 and 102 give ", 101, 102".
    if (list.FieldByName("Tailor").AsBoolean()) InvNumList += ", " + list.FieldByName("Num").AsString();
  }
  if (pos_.VariablesF) pos_.VariablesF->InvNumList = InvNumList;
  pos_.totPrepV = (CheckBox2.Checked() ? prepago / 2 : prepago).ToDouble();
  pos_.prepaidCheck = prepago > Currency() ? "A" : "";
  // Written out before another form or table reads the marks.
  list.FlushBuffers();
  // A client's sole ticket is handed back even without marks; in a longer list exactly one must
  // carry a pickup or pay mark.
  if (rows == 1 || totalselect == 1) {
    for (list.First(); !list.Eof(); list.Next())
      if (rows == 1 || list.FieldByName("Post").AsBoolean() || list.FieldByName("Tailor").AsBoolean()) {
        lastNum = list.FieldByName("Num").AsInteger();
        lastPost = list.FieldByName("Post").AsBoolean();
        lastTailor = list.FieldByName("Tailor").AsBoolean();
        break;
      }
    HandBack(lastNum, lastPost, lastTailor);
    ModalResult = ui::mrOk;
    return;
  }
  pos_.CcTrNum = list.FieldByName("Num").AsString();
  // What remains is the prepayment part: 40 less 30 gives 10 when half of 20 was chosen.
  pos_.totupch = (Totalpaidv - noprepago).ToDouble();
  // The window's totalchrg receives the amount to pay, not this form's totalchrg, which sums the
  // "Cobrar?" tickets.
  pos_.totalchrg = Totalpaidv.ToDouble();
  app::ShowForm("TCobroTodasF", "Cobrar Facturas", app::FormContext{&pos_, {}});
  // Set whatever came of the charging form; justone is still empty here, so FormClose sends the
  // focus to the operator box.
  ModalResult = ui::mrOk;
}

void TChooseF::BitBtn1Click(ui::Component*) {
  kdb::TKDBTable& list = *wwTblinvbyP;
  // An edit still pending is dropped, not posted. Pickup and pay marks already posted stay in the
  // table until the next showing resets them.
  app::Guarded([&] { list.Cancel(); });
  // A cancelled choice leaves no ticket marked to be charged.
  if (chargeCount > 0) {
    encobro_ = true;
    for (list.First(); !list.Eof(); list.Next())
      if (list.FieldByName("Selected").AsString() == "Yes") {
        list.Edit();
        list.FieldByName("Selected").SetAsString("No");
        list.Post();
      }
    encobro_ = false;
    chargeCount = 0;
    totalchrg = Currency();
  }
  ModalResult = ui::mrCancel;
}

void TChooseF::FormClose(ui::Component*, ui::CloseAction&) {
  if (operatorBoxSource_) {
    // Reconnects the box that FormShow detached; clearing the saved pointer lets the next showing
    // save it again.
    pos_.wwDBEOperator.SetDataSource(operatorBoxSource_);
    operatorBoxSource_ = nullptr;
  }
  app::Guarded([&] {
    wwTblinvbyP->Refresh();
    wwTblinvbyP->FlushBuffers();
    wwTblinvbyP->Close();
  });
  app::Guarded([&] { app::OpenIfClosed(*pos_.wwTBLInv); });
  // FormShow closed this table, so it is opened again however the form ends.
  app::Guarded([&] { app::OpenIfClosed(*pos_.wwTblInvbyCL); });
  // Cancelled, the counter gets back the blank ticket dropped at the
  // showing. Left on the client's stored ticket, the client typed next went
  // into that ticket, whose marks this form had just written through its
  // own cursor: the engine refused the edit (changed by another cursor).
  if (ModalResult() == ui::mrCancel && ticketWasNew_)
    app::Guarded([&] {
      kdb::TKDBTable& inv = *pos_.wwTBLInv;
      inv.Cancel();
      inv.Append();
    });
  // A ticket in hand closes the top fields: the focus then stays with it.
  if (ModalResult() == ui::mrCancel) {
    pos_.wwDBEOperator.FocusIfCan();
  } else if (!pos_.justone.empty()) {
    // HandBack left the number of the single ticket in InvVar1.
    pos_.wwDBEInvNum.Text = pos_.InvVar1;
    pos_.wwDBEInvNum.FocusIfCan();
  } else {
    pos_.wwDBEOperator.FocusIfCan();
  }
}

}  // namespace payments
