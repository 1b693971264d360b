#include "payments/recl_form.h"

#include <filesystem>

#include "app/form_helpers.h"
#include "payments/end_of_day_form.h"
#include "payments/end_of_day_reports.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace payments {

namespace {
const char* const kPickList[] = {"Cash", "Check", "AMX", "MC", "Visa", "Debit", "CC"};
}  // namespace

TReclPF::TReclPF(app::TPosF& pos, double date) : ui::Form("TReclPF", "ReclPF"), Date(date), pos_(pos) {
  Caption = "Modificar forma de pago";
  SetBounds(60, 40, 720, 480);
  DateTimePicker1.SetBounds(8, 8, 130, 24);
  wwDBGrid1.SetBounds(8, 40, 480, 380);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  for (auto [f, t] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Date", "Date"}, {"InvNum", "Num"}, {"Pay", "Pay"}, {"Oper", "Op"}, {"Pat", "Cli"}, {"Type", "Tp"},
           {"CardType", "FP"}})
    wwDBGrid1.AddColumn(f, t, std::string(f) == "Date" ? 80 : 64);
  wwDBGrid1.ColumnByName("Pay")->DisplayFormat = "#,##0.00";
  Label1.SetBounds(500, 44, 30, 16);
  ComboBox1.SetBounds(540, 40, 100, 21);
  for (const char* n : kPickList) ComboBox1.Items.Add(n);
  BtnCambia.SetBounds(540, 70, 100, 25);
  MemoTotals.SetBounds(500, 110, 200, 200);
  MemoTotals.ReadOnly = true;
  BtnPrint.SetBounds(500, 320, 100, 25);
  SBsum.SetBounds(500, 352, 110, 25);
  SBfiltro.SetBounds(614, 352, 86, 25);
  SBsum.OnClick = [this](ui::Component*) { Reload(); };
  SBfiltro.OnClick = [this](ui::Component*) { SBfiltroClick(); };
  BitBtn1.SetBounds(500, 420, 100, 25);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  DateTimePicker1.OnChange = [this](ui::Component* s) { DateTimePicker1Change(s); };
  BtnCambia.OnClick = [this](ui::Component* s) { BtnCambiaClick(s); };
  BtnPrint.OnClick = [this](ui::Component* s) { BtnPrintClick(s); };
}

TReclPF::~TReclPF() { wwDBGrid1.SetDataSource(nullptr); }

void TReclPF::FormShow(ui::Component*) {
  if (Date <= 0) Date = app::TodayNumber();
  DateTimePicker1.DateTime = dayend::DateTimeOf(Date);
  // Only a manager changes payment types; the others look.
  const bool may = pos_.OperRank >= kCorrectionRank;
  ComboBox1.Enabled = may;
  BtnCambia.Enabled = may;
  Reload();
}

void TReclPF::DateTimePicker1Change(ui::Component*) {
  Date = dayend::DateNumber(DateTimePicker1.DateTime());
  Reload();
}

void TReclPF::Reload() {
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  wwDBGrid1.SetDataSource(nullptr);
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
  const TenderSplit s = SplitOf(JournalOf(db, Date));
  MemoTotals.Lines.Clear();
  MemoTotals.Lines.Add("Cash " + AmountText(s.Cash));
  MemoTotals.Lines.Add("Check " + AmountText(s.Check));
  MemoTotals.Lines.Add("Tarjetas " + AmountText(s.CreditCard()));
  MemoTotals.Lines.Add("Debit " + AmountText(s.Debit));
  MemoTotals.Lines.Add("Total " + AmountText(s.Total));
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
