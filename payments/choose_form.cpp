#include "payments/choose_form.h"

#include <cmath>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/shared.h"
#include "engine/dataset/kdb_query.h"
#include "payments/cobro1_form.h"

namespace payments {

namespace {
using kdb::Currency;
}

TChooseF::TChooseF(app::TPosF& pos) : ui::Form("TChooseF", "ChooseF"), pos_(pos) {
  Caption = "Escoje Facturas";
  SetBounds(100, 60, 820, 560);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTblinvbyP = new kdb::TKDBTable(parts_.get());
  wwTblinvbyP->SetName("wwTblinvbyP");
  wwTblinvbyP->SetSessionName("KDBSession1_1");
  wwTblinvbyP->SetDatabaseName("vovovovav");
  wwTblinvbyP->SetTableName("Inv.dat");
  wwTblinvbyP->SetIndexName("Patk");
  wwTblinvbyP->AddField("Balance", kdb::ftCurrency, 0, kdb::fkCalculated);
  wwTblinvbyP->OnCalcFields = [](kdb::TDataSet& ds) {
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
    if (!encobro_ && Visible()) Totals();
  };
  DSSelect = new kdb::TDataSource(parts_.get());
  DSSelect->SetDataSet(wwTblinvbyP);

  Label1.SetBounds(8, 4, 400, 20);
  wwDBGSelect.SetBounds(8, 28, 800, 330);
  wwDBGSelect.Options = ui::dgEditing | ui::dgTitles | ui::dgShowFooter;
  wwDBGSelect.AddColumn("Post", "Pickup", 60);
  wwDBGSelect.AddColumn("Tailor", "Pay", 60);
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
  Cobra.ModalResult = ui::mrNone;
  MarcaToda.SetBounds(220, 470, 180, 60);
  BitBtn1.SetBounds(420, 470, 160, 60);
  BitBtn1.Cancel = true;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  MarcaToda.OnClick = [this](ui::Component* s) { MarcaTodaClick(s); };
  Cobra.OnEnter = [this](ui::Component* s) {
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
}

TChooseF::~TChooseF() = default;

bool TChooseF::LowRankRule() {
  std::string flags;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    app::OpenIfClosed(sys);
    sys.First();
    flags = sys.FieldByName("Inv_Text9").AsString();
  });
  return pos_.OperRank < 4 && app::FlagOn(flags, 27);
}

bool TChooseF::Today(kdb::TDataSet& t) {
  return std::floor(t.FieldByName("Date").AsDateTime()) == app::TodayNumber();
}

TChooseF::Sums TChooseF::Sum(const std::string& condition) {
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName("KDBSession1_1");
  q.SetDatabaseName("vovovovav");
  q.SetSQL({"select sum(i.tax1) tx1, sum(i.tax2) tx2, sum(i.total-i.deposit) tot, count(*) cnt", "from inv i",
            "where i.pat = :ClCode and i.pat2 = :ClCode2" + (condition.empty() ? std::string() : " and " + condition)});
  q.ParamByName("ClCode").SetAsInteger(client_.Num);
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
  CheckBox2.Visible = false;
  CheckBox2.Checked = false;
  pos_.totPrepV = 0;
  pos_.justone.clear();
  // The client: the window's client row, or the ticket in hand's.
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  if (pat.Active() && !pat.IsEmpty() && pat.FieldByName("Num").AsInteger() != 0)
    client_ = app::ClientKeyOf(pat);
  else
    client_ = app::ClientKeyOf(*pos_.wwTBLInv, app::kTicketClientFields);
  app::Guarded([&] { pos_.wwTblInvbyCL->Close(); });
  app::Guarded([&] { pos_.wwTBLInv->Cancel(); });
  kdb::TKDBTable& list = *wwTblinvbyP;
  app::OpenIfClosed(list);
  list.SetRange({kdb::TKDBVariant::Integer(client_.Num), kdb::TKDBVariant::Integer(client_.Num2)},
                {kdb::TKDBVariant::Integer(client_.Num), kdb::TKDBVariant::Integer(client_.Num2)});
  if (list.IsEmpty()) {
    ModalResult = ui::mrCancel;
    return;
  }
  // Every mark cleared, then every ticket marked; today's tickets carry none.
  encobro_ = true;
  MarcaToda.Caption = "&Desmarca";
  MarkStep();
  MarcaToda.Caption = "Marca &Todas";
  MarkStep();
  encobro_ = false;
  Totals();
  SetActiveControl(&wwDBGSelect);
}

void TChooseF::MarkStep() {
  kdb::TKDBTable& list = *wwTblinvbyP;
  const bool marking = MarcaToda.Caption() == "Marca &Todas";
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

void TChooseF::MarcaTodaClick(ui::Component*) { MarkStep(); }

void TChooseF::SB2checkClick(ui::Component*) {
  kdb::TKDBTable& list = *wwTblinvbyP;
  if (list.State() == kdb::dsEdit) list.Post();
  Totals();
}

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
  Totalpaidv = noprepago + (half ? prepago / 2 : prepago);
  Label11.Caption = MoneyText(Totalpaidv);
  Label11st.Caption = MoneyText(noprepagoST + (half ? prepagoST / 2 : prepagoST));
  CheckBox2.Visible = prepago > Currency();
}

void TChooseF::CheckBox2Click(ui::Component*) {
  if (Visible()) Totals();
}

void TChooseF::HandBack(int num, bool post, bool tailor) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  app::OpenIfClosed(inv);
  inv.Cancel();
  inv.Refresh();
  inv.Locate("Num", kdb::TKDBVariant::Integer(num), 0);
  pos_.justone2 = tailor && !post ? "P" : "";
  pos_.justonenopay = post && !tailor ? "a" : "";
  pos_.justone = "1";
  pos_.InvVar1 = std::to_string(num);
}

void TChooseF::CobraClick(ui::Component*) {
  encobro_ = true;
  kdb::TKDBTable& list = *wwTblinvbyP;
  if (list.State() == kdb::dsEdit) list.Post();
  // The rule holds at the handover too.
  if (LowRankRule())
    for (list.First(); !list.Eof(); list.Next())
      if (list.FieldByName("Post").AsBoolean() && !list.FieldByName("Tailor").AsBoolean()) {
        list.Edit();
        list.Post();
      }
  Totals();
  InvNumList.clear();
  int rows = 0, lastNum = 0;
  bool lastPost = false, lastTailor = false;
  for (list.First(); !list.Eof(); list.Next()) {
    ++rows;
    if (list.FieldByName("Tailor").AsBoolean()) InvNumList += ", " + list.FieldByName("Num").AsString();
  }
  if (pos_.VariablesF) pos_.VariablesF->InvNumList = InvNumList;
  pos_.totPrepV = (CheckBox2.Checked() ? prepago / 2 : prepago).ToDouble();
  pos_.prepaidCheck = prepago > Currency() ? "A" : "";
  list.FlushBuffers();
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
  pos_.totupch = (Totalpaidv - noprepago).ToDouble();
  pos_.totalchrg = Totalpaidv.ToDouble();
  app::ShowForm("TCobroTodasF", "Cobrar Facturas", app::FormContext{&pos_, {}});
  ModalResult = ui::mrOk;
}

void TChooseF::BitBtn1Click(ui::Component*) {
  kdb::TKDBTable& list = *wwTblinvbyP;
  app::Guarded([&] { list.Cancel(); });
  ModalResult = ui::mrCancel;
}

void TChooseF::FormClose(ui::Component*, ui::CloseAction&) {
  app::Guarded([&] {
    wwTblinvbyP->Refresh();
    wwTblinvbyP->FlushBuffers();
    wwTblinvbyP->Close();
  });
  app::Guarded([&] { app::OpenIfClosed(*pos_.wwTBLInv); });
  app::Guarded([&] { app::OpenIfClosed(*pos_.wwTblInvbyCL); });
  if (ModalResult() == ui::mrCancel) pos_.wwDBEOperator.SetFocus();
  else if (!pos_.justone.empty()) {
    pos_.wwDBEInvNum.Text = pos_.InvVar1;
    pos_.wwDBEInvNum.SetFocus();
  } else {
    pos_.wwDBEOperator.SetFocus();
  }
}

}  // namespace payments
