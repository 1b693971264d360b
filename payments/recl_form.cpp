#include "payments/recl_form.h"

#include <cmath>
#include <filesystem>

#include "app/form_helpers.h"
#include "payments/end_of_day_form.h"
#include "payments/end_of_day_reports.h"
#include "payments/posting.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace payments {

namespace {
const char* const kPickList[] = {"Cash", "Check", "AMX", "MC", "Visa", "Debit", "CC"};
}  // namespace

TReclPF::TReclPF(app::TPosF& pos, double date) : ui::Form("TReclPF", "ReclPF"), Date(date), pos_(pos) {
  Caption = "Modificar forma de pago";
  SetBounds(60, 40, 900, 580);
  // The days, each with its totals: moving to a day shows its journal.
  wwDBGrid3.SetBounds(8, 8, 884, 150);
  wwDBGrid3.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid3.ReadOnly = true;
  for (auto [f, t] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Date", "Fecha"}, {"TotDollarIn", "Cobrado"}, {"Prepaid", "Prepagado"}, {"PayToBal", "Pago a Bal"},
           {"Credit", "No Cobrado"}, {"Cash", "Efectivo"}, {"CreditCard", "Tarjeta Cr"}, {"ATM", "ATH"},
           {"TotSale", "Venta"}}) {
    ui::GridColumn& c = wwDBGrid3.AddColumn(f, t, std::string(f) == "Date" ? 90 : 86);
    if (std::string(f) != "Date") c.DisplayFormat = "#,##0.00";
  }
  wwDBGrid1.SetBounds(8, 166, 480, 370);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  for (auto [f, t] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Date", "Date"}, {"InvNum", "Num"}, {"Pay", "Pay"}, {"Oper", "Op"}, {"Pat", "Cli"}, {"Type", "Tp"},
           {"CardType", "FP"}})
    wwDBGrid1.AddColumn(f, t, std::string(f) == "Date" ? 80 : 64);
  wwDBGrid1.ColumnByName("Pay")->DisplayFormat = "#,##0.00";
  // "FP" reads as the pick list names the payment types; a type is
  // changed through the list and "Cambia FP" only (new journal rows).
  wwDBGrid1.ColumnByName("CardType")->Editor = &PayTypeNames;
  wwDBGrid1.ReadOnly = true;
  Label1.SetBounds(500, 170, 30, 16);
  ComboBox1.SetBounds(540, 166, 100, 21);
  for (const char* n : kPickList) ComboBox1.Items.Add(n);
  BtnCambia.SetBounds(540, 196, 100, 25);
  // The day's payments per type: the type, its name, the total.
  wwDBGrid2.SetBounds(500, 232, 260, 180);
  wwDBGrid2.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid2.ReadOnly = true;
  PayTypeNames.MapList = true;
  PayTypeNames.Visible = false;
  for (int i = 0; i < 7; ++i) PayTypeNames.Items.Add(std::string(kPickList[i]) + "\t" + std::to_string(i));
  PayTypeNames.Items.Add("CC\t7");
  wwDBGrid2.AddColumn("PT", "", 40);
  wwDBGrid2.AddColumn("PD", "", 90).Editor = &PayTypeNames;
  wwDBGrid2.AddColumn("Total", "Total", 100).DisplayFormat = "#,##0.00";
  BtnPrint.SetBounds(500, 420, 100, 25);
  SBsum.SetBounds(500, 452, 110, 25);
  SBfiltro.SetBounds(614, 452, 86, 25);
  SBsum.OnClick = [this](ui::Component* s) { SBsumClick(s); };
  SBfiltro.OnClick = [this](ui::Component*) { SBfiltroClick(); };
  BitBtn1.SetBounds(500, 510, 100, 25);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnCambia.OnClick = [this](ui::Component* s) { BtnCambiaClick(s); };
  BtnPrint.OnClick = [this](ui::Component* s) { BtnPrintClick(s); };
  DSDay.OnDataChange = [this](kdb::TDataSource&, kdb::TField* field) {
    // A move to another record (not a field's change, nor a grid's read
    // for drawing).
    if (field == nullptr && !ui::ReadingForDrawing()) DSDayDataChange();
  };
}

TReclPF::~TReclPF() {
  DSDay.OnDataChange = nullptr;
  wwDBGrid1.SetDataSource(nullptr);
  wwDBGrid2.SetDataSource(nullptr);
  wwDBGrid3.SetDataSource(nullptr);
  DSDay.SetDataSet(nullptr);
}

void TReclPF::FormShow(ui::Component*) {
  // Only a manager changes payment types; the others look.
  const bool may = pos_.OperRank >= kCorrectionRank;
  ComboBox1.Enabled = may;
  BtnCambia.Enabled = may;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  // The day rows are only read here: the day's split is posted again from
  // the journal by the day's close.
  wwDBGrid3.SetDataSource(nullptr);
  TblD = OpenTable(db, "day");
  TblD->Close();
  TblD->SetReadOnly(true);
  TblD->Open();
  const double wanted = std::floor(Date);
  Date = -1;  // nothing shown yet: the first day row shown loads its journal
  if (wanted <= 0 || !TblD->Locate("Date", kdb::TKDBVariant::DateTime(wanted), 0)) TblD->Last();
  DSDay.SetDataSet(TblD.get());
  wwDBGrid3.SetDataSource(&DSDay);
  DSDayDataChange();
}

void TReclPF::DSDayDataChange() {
  if (!TblD || !TblD->Active()) return;
  // A folder without day rows shows no journal and no totals.
  const double day = TblD->IsEmpty() || TblD->FieldByName("Date").IsNull()
                         ? 0
                         : std::floor(TblD->FieldByName("Date").AsDateTime());
  if (day == Date) return;
  Date = day;
  Reload();
}

void TReclPF::SBsumClick(ui::Component*) {
  // The days as they stand now too (the day's close may have posted its
  // split since), on the same day.
  if (TblD && TblD->Active()) TblD->Refresh();
  Reload();
}

void TReclPF::Reload() {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  wwDBGrid1.SetDataSource(nullptr);
  wwDBGrid2.SetDataSource(nullptr);
  QTrans = std::make_unique<kdb::TKDBQuery>(nullptr);
  QTrans->SetSessionName(db.SessionName());
  QTrans->SetDatabaseName(db.DatabaseName());
  QTrans->SetSQL({"select RecNum, Date, InvNum, Pay, CardType, Oper, Pat, Type, Shift, Wsid from trans where date = :d"});
  QTrans->ParamByName("d").SetAsDate(Date);
  QTrans->Open();
  if (!Filter.empty()) {
    QTrans->SetFilter(Filter);
    QTrans->SetFiltered(true);
  }
  DSTrans.SetDataSet(QTrans.get());
  wwDBGrid1.SetDataSource(&DSTrans);
  // "Calcula Totales": every payment type of the day's journal once, with
  // the sum of its payments (the filter of the list leaves them whole).
  QSum = std::make_unique<kdb::TKDBQuery>(nullptr);
  QSum->SetSessionName(db.SessionName());
  QSum->SetDatabaseName(db.DatabaseName());
  QSum->SetSQL({"select CardType PT, CardType PD, sum(Pay) Total from trans where date = :Ftoday",
                "group by CardType order by CardType"});
  QSum->ParamByName("Ftoday").SetAsDate(Date);
  QSum->Open();
  DSSum.SetDataSet(QSum.get());
  wwDBGrid2.SetDataSource(&DSSum);
}

void TReclPF::BtnCambiaClick(ui::Component*) {
  if (pos_.OperRank < kCorrectionRank) {
    ui::ShowMessage("No tiene autorizacion para esta rutina");
    return;
  }
  if (!QTrans || QTrans->IsEmpty() || ComboBox1.ItemIndex() < 0) return;
  Correction c;
  c.RecNum = QTrans->FieldByName("RecNum").AsInteger();
  c.NewCardType = ComboBox1.ItemIndex();
  c.Rank = pos_.OperRank;
  c.Time = app::NowTimeOfDay();
  CorrectPaymentType(dayend::Database(pos_), c);
  // The corrected day's totals at once; the day row itself waits for the
  // day's close to post the split again.
  Reload();
}

void TReclPF::SBfiltroClick() {
  if (!QTrans) return;
  // The operator builds the filter; a typed value only ever compares with
  // its field. Cancel leaves the list as it was.
  const auto f = ui::AskFilter(*QTrans, "CardType", Filter);
  if (!f) return;
  Filter = *f;
  Reload();
}

void TReclPF::BtnPrintClick(ui::Component*) {
  // The journal rows shown (as filtered), each with a line to write on.
  ListReport r;
  r.Name = "ReclP";
  r.Title = "Formas de pago " + DateText(Date);
  r.Heading = {"ADVERTENCIA", "  Este reporte puede excluir informacion."};
  r.Columns = {{"Num", 25}, {"Pagado", 25, true}, {"CC", 12}, {"Sh", 10}, {"Ws", 10}, {"", 40}};
  Currency sum;
  if (QTrans && QTrans->Active()) {
    wwDBGrid1.SetDataSource(nullptr);
    for (QTrans->First(); !QTrans->Eof(); QTrans->Next()) {
      const Currency pay = QTrans->FieldByName("Pay").AsCurrency();
      sum += pay;
      r.Rows.push_back({QTrans->FieldByName("InvNum").AsString(), AmountText(pay),
                        QTrans->FieldByName("CardType").AsString(), QTrans->FieldByName("Shift").AsString(),
                        QTrans->FieldByName("Wsid").AsString(), "____________________"});
    }
    QTrans->First();
    wwDBGrid1.SetDataSource(&DSTrans);
  }
  r.Footing = {"Total " + AmountText(sum), std::to_string(r.Rows.size()) + " transacciones"};
  dayend::PrintPaper(pos_, r, false);
}

}  // namespace payments
