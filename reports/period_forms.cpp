/*
 * One window class serves a whole family of date-range reports by building itself from a table
 * entry that gives its statement, columns, chart, keys and printing style. Showing it sets the
 * default dates, and each later date change ends in the same reopening of the main query, which
 * feeds both grid and chart. The made-and-collected entries add a second query for footer totals
 * and a recovery factor. A small menu opens some of these reports for operators of sufficient
 * rank. The registration at the end connects class names to factories, which take their database
 * from the opener's context, and must run before a form is opened by name.
 */
#include "reports/period_forms.h"

#include "app/data_module.h"
#include "app/form_registry.h"
#include "app/main_window.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "reports/analysis_forms.h"
#include "reports/by_department.h"
#include "reports/day_browser.h"
#include "reports/history_prints.h"
#include "reports/invoice_browser.h"
#include "reports/invoice_lines.h"
#include "reports/pieces_by_item.h"
#include "reports/sequence_check.h"
#include "reports/transaction_browser.h"
#include "reports/window_print.h"

namespace reports {

namespace {

constexpr int kCharWidth = 8;  // pixels a grid character takes

}  // namespace

// The form name is the class name without its first letter, so "TDayIvPByWF" becomes "DayIvPByWF";
// an empty class name would throw. The entry is kept by reference and read again by later events,
// so it must outlive the window.
TPeriodReportF::TPeriodReportF(const PeriodMember& member, ReportDb db)
    : ui::Form(member.ClassName, member.ClassName.substr(1)), member_(member), db_(std::move(db)) {
  Caption = member.Caption;
  SetBounds(120, 80, 760, 540);
  ShowHint = member.MadeAndCollected;
  Label1.SetBounds(8, 12, 40, 16);
  wwDBDateTF.SetBounds(52, 8, 120, 21);
  Label2.SetBounds(190, 12, 40, 16);
  wwDBDateTT.SetBounds(234, 8, 120, 21);
  // The note is wider than the window: it takes two lines above the grid.
  Label3.SetBounds(8, 30, 744, 32);
  Label3.WordWrap = true;
  Label3.Caption = member.Label3;
  Label3.Font.Bold = true;
  Label4.SetBounds(8, 63, 500, 16);
  Label4.Caption = member.Label4;
  Label4.Visible = !member.Label4.empty() || member.MadeAndCollected;
  Label5.SetBounds(520, 63, 200, 16);
  Label5.Visible = member.MadeAndCollected;
  if (member.MadeAndCollected) {
    Label4.Caption = member.ClassName == "TDayIvPByWF" ? "Factor de recuperacion..." : "Factor de recuperacion";
    const char* hint =
        "Determina el porciento de facturas cobradas y pagadas en el lapso de tiempo seleccionado. Recomendamos "
        "se tomen muestras de 3 semanas o mas. Un factor por debajo del 95% es malo. 98 o mas es aceptable.";
    Label4.Hint = hint;
    Label5.Hint = hint;
  }

  // The statement is only prepared here. It first runs in FormShow, once the pickers hold the
  // dates its parameters need.
  Q1 = std::make_unique<kdb::TKDBQuery>();
  Q1->SetSessionName(db_.Session);
  Q1->SetDatabaseName(db_.Database);
  Q1->SetSQLText(member.Sql);
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(Q1.get());

  const bool chart = member.Chart != ChartKind::None;
  // Both layouts end at the same right edge: the narrow grid stops at 368 and the chart runs from
  // 376 to 748, while a grid without a chart reaches 8 + 740 = 748.
  wwDBGrid1.SetBounds(8, 80, chart ? 360 : 740, 400);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize | ui::dgRowSelect |
                      (member.MadeAndCollected ? ui::dgShowFooter : 0u);
  wwDBGrid1.ReadOnly = true;
  for (const PeriodColumn& c : member.Columns) wwDBGrid1.AddColumn(c.Field, c.Title, c.Width * kCharWidth);
  wwDBGrid1.SetDataSource(DS1.get());

  DBChart1.SetBounds(376, 80, 372, 400);
  DBChart1.Visible = chart;
  // A bar chart gets no legend even if the entry asks for one.
  DBChart1.ShowLegend = member.ChartLegend && member.Chart != ChartKind::Bar;
  Series1.SeriesColor = ui::clRed;
  Series1.ShowMarks = member.ChartMarks;
  Series2.Active = false;
  if (chart) {
    if (member.Chart == ChartKind::HorizBar) Series1.SetKind(ui::SeriesKind::HorizBar);
    Series1.SetDataSource(DS1.get());
    // This kind plots two fixed fields over one shared X field, so the entry's ChartY and
    // ChartLabels are not used. Both series read the main query's source and follow the same rows.
    if (member.Chart == ChartKind::MadeAndCollected) {
      Series1.Title = "Fac_Hechas";
      Series1.SetXValues(member.ChartX);
      Series1.SetYValues("Fac_Hechas");
      Series2.Active = true;
      Series2.Title = "Fac_Cobradas";
      Series2.SeriesColor = ui::clGreen;
      Series2.SetDataSource(DS1.get());
      Series2.SetXValues(member.ChartX);
      Series2.SetYValues("Fac_Cobradas");
    } else {
      // X values and labels are optional in an entry, but the Y field is always applied, so a
      // charted entry has to name one.
      if (!member.ChartX.empty()) Series1.SetXValues(member.ChartX);
      if (!member.ChartLabels.empty()) Series1.SetXLabels(member.ChartLabels);
      Series1.SetYValues(member.ChartY);
    }
  }

  BitBtn1.SetBounds(8, 496, 90, 30);
  BitBtn2.SetBounds(110, 496, 90, 30);
  BitBtn2.ModalResult = ui::mrCancel;
  Button1.SetBounds(220, 496, 240, 30);
  Button1.Visible = !member.Twin.empty();
  SpeedButton1.SetBounds(470, 496, 30, 30);
  SpeedButton1.Visible = member.RedTextButton;

  // The totals query exists only for these entries. Others leave Q2 null and have no footer
  // handler.
  if (member.MadeAndCollected) {
    Q2 = std::make_unique<kdb::TKDBQuery>();
    Q2->SetSessionName(db_.Session);
    Q2->SetDatabaseName(db_.Database);
    Q2->SetSQLText(kMadeCollectedTotalsSql);
    wwDBGrid1.OnUpdateFooter = [this](ui::Component* s) { wwDBGrid1UpdateFooter(s); };
  }

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  wwDBDateTF.OnCloseUp = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTT.OnCloseUp = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  // One handler serves all the key settings; the entry only decides which controls it listens on.
  auto keys = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) { wwDBDateTFKeyDown(s, k, sh); };
  switch (member.Enter) {
    case EnterKeys::BothPickers:
      wwDBDateTF.OnKeyDown = keys;
      wwDBDateTT.OnKeyDown = keys;
      break;
    case EnterKeys::FromOnly:
      wwDBDateTF.OnKeyDown = keys;
      break;
    case EnterKeys::WholeWindow:
      // The form must see keys before the focused control does, otherwise Enter would be noticed
      // only when the form itself had the focus.
      KeyPreview = true;
      OnKeyDown = keys;
      break;
    case EnterKeys::None:
      break;
  }
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
}

// The sources and queries are declared after the controls and so are destroyed first. Detaching
// the grid and both series here keeps them from pointing at a source that is already gone.
TPeriodReportF::~TPeriodReportF() {
  wwDBGrid1.SetDataSource(nullptr);
  Series1.SetDataSource(nullptr);
  Series2.SetDataSource(nullptr);
  if (Q1) Q1->Close();
  if (Q2) Q2->Close();
}

void TPeriodReportF::FormShow(ui::Component*) {
  const ui::DateTime today = Today();
  // The entry sets how far back the first run looks: with DefaultDays at 7 the range goes from a
  // week ago to today.
  wwDBDateTF.DateTime = today - std::chrono::days(member_.DefaultDays);
  wwDBDateTT.DateTime = today;
  if (member_.FocusFrom) wwDBDateTF.SetFocus();
  // The pause belongs to the whole application, not to this window, so the long reading time
  // affects other windows' hints until FormClose writes 2000.
  if (member_.LongHints) ui::App().HintPause = 9000;
  Reopen();
}

void TPeriodReportF::FormClose(ui::Component*, ui::CloseAction&) {
  if (member_.LongHints) ui::App().HintPause = 2000;
}

// Shared by the main and the totals query so that both cover the same range. Each statement must
// therefore have parameters named Fdate and Tdate.
void TPeriodReportF::SetDates(kdb::TKDBQuery& q) {
  q.ParamByName("Fdate").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
  q.ParamByName("Tdate").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
}

// Binds the dates while the query is closed, then opens it. The columns for an entry without a
// list are added after opening, when the result's fields are at hand, and only while the grid has
// none; otherwise each date change would append the same set again.
void TPeriodReportF::Reopen() {
  Q1->Close();
  SetDates(*Q1);
  Q1->Open();
  // A member without a column list shows every field of its result.
  if (member_.Columns.empty() && wwDBGrid1.ColumnCount() == 0)
    for (int i = 0; i < Q1->FieldCount(); ++i) wwDBGrid1.AddColumn(Q1->Fields()[i]->FieldName());
}

// The From date wins: an empty To takes its value, and an earlier To is moved up. With From on the
// 20th and To on the 10th, To becomes the 20th and the report covers that single day.
void TPeriodReportF::wwDBDateTFCloseUp(ui::Component*) {
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  Reopen();
}

void TPeriodReportF::wwDBDateTTCloseUp(ui::Component*) {
  // Entries differ in how a To date before From is treated. With From on the 20th and To on the
  // 10th, A and B move To to the 20th, while C leaves the pair reversed and runs the statement on
  // it. B also tests for an empty To.
  switch (member_.Check) {
    case ToCheck::A:
      if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
      break;
    case ToCheck::B:
      if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
      if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
      break;
    case ToCheck::C:
      break;
  }
  Reopen();
}

void TPeriodReportF::wwDBDateTFKeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState) {
  if (Key != ui::vk::Return) return;
  // Clearing the key marks Enter as used up. The From rule is then applied whichever control had
  // the focus, so Enter in the To box does not go through the entry's own To check.
  Key = 0;
  wwDBDateTFCloseUp(Sender);
}

void TPeriodReportF::BitBtn1Click(ui::Component*) {
  // The print helper is given the buttons to leave out of the picture, and the entry decides
  // whether the twin button is among them. The entry also chooses the picture size, either scaled
  // from the window's own size or stretched.
  std::vector<ui::Control*> hidden = {&BitBtn2, &BitBtn1};
  if (member_.HidesButton1) hidden.push_back(&Button1);
  PrintWindowWithoutButtons(*this, hidden,
                            member_.Print == PrintKind::FormScale
                                ? ScreenScaledPictureSize(Width(), Height(), kPrinterDpi)
                                : StretchedPictureSize(false, kPrinterDpi));
}

void TPeriodReportF::Button1Click(ui::Component*) {
  if (member_.Twin.empty()) return;
  // Twin must be the class name of an existing entry, since the result is used directly. The twin
  // window lives on the stack and is gone once its modal run ends, while this one keeps its dates
  // and rows.
  const PeriodMember* twin = FindPeriodMember(member_.Twin);
  TPeriodReportF form(*twin, db_);
  form.ShowModal();
}

void TPeriodReportF::SpeedButton1Click(ui::Component*) { wwDBGrid1.Font.Color = ui::clRed; }

// Runs the totals statement again on each footer update, so the figures follow the pickers. The
// two totals go into neighbouring cells and also feed the recovery factor in Label5.
void TPeriodReportF::wwDBGrid1UpdateFooter(ui::Component*) {
  if (!Q2) return;
  Q2->Close();
  SetDates(*Q2);
  Q2->Open();
  const kdb::TField& made = Q2->FieldByName("Tot_Hechas");
  const kdb::TField& collected = Q2->FieldByName("Tot_cobradas");
  // A null total gives an empty cell rather than a zero. Fractions are cut off, not rounded.
  const std::string madeText = made.IsNull() ? std::string() : std::to_string(static_cast<long long>(made.AsFloat()));
  const std::string collectedText =
      collected.IsNull() ? std::string() : std::to_string(static_cast<long long>(collected.AsFloat()));
  // Under the other language the weekly comparison writes one column
  // further right, the second total beyond the last column.
  int first = 1;
  if (member_.ClassName == "TDayIvPByWF" && Label1.Caption() != "Desde") first = 2;
  // Old totals are wiped first, leaving column 0 alone. The bounds checks then matter for the
  // shifted case: with three columns and first at 2, the made total goes into column 2 and the
  // collected one, due in column 3, is dropped.
  for (int i = 1; i < wwDBGrid1.ColumnCount(); ++i) wwDBGrid1.Column(i).FooterValue.clear();
  if (first < wwDBGrid1.ColumnCount()) wwDBGrid1.Column(first).FooterValue = madeText;
  if (first + 1 < wwDBGrid1.ColumnCount()) wwDBGrid1.Column(first + 1).FooterValue = collectedText;
  if (!made.IsNull() && !collected.IsNull()) {
    const std::string factor = RecoveryFactorText(static_cast<long long>(made.AsFloat()),
                                                  static_cast<long long>(collected.AsFloat()));
    if (!factor.empty()) Label5.Caption = factor;
  }
  // Closing comes last because made and collected refer to fields of this query and are read up to
  // the factor above.
  Q2->Close();
}

TTransSumGrF::TTransSumGrF(ReportDb db, std::function<int()> operRank)
    : ui::Form("TTransSumGrF", "TransSumGrF"), db_(std::move(db)), operRank_(std::move(operRank)) {
  Caption = "TransSumGrF";
  SetBounds(200, 120, 420, 400);
  StaticText1.SetBounds(10, 8, 400, 20);
  // Entries are paired with buttons by position, so the summary list may hold at most seven. Tops
  // are 44 apart: the seventh starts at 36 + 6 * 44 = 300 and ends at 338, above the close button
  // at 350.
  ui::BitBtn* buttons[] = {&BitBtn1, &BitBtn2, &BitBtn3, &BitBtn4, &BitBtn5, &BitBtn6, &BitBtn7};
  int i = 0;
  for (const SummaryButton& b : TransSummaryButtons()) {
    ui::BitBtn* btn = buttons[i];
    btn->Caption = b.Caption;
    btn->SetBounds(10, 36 + i * 44, 300, 38);
    // The class name is copied into the click handler, so it stays valid after the loop and does
    // not depend on the list entry.
    const std::string cls = b.ClassName;
    btn->OnClick = [this, cls](ui::Component*) { OpenMember(cls); };
    ++i;
  }
  BitBtn8.SetBounds(320, 350, 90, 30);
  BitBtn8.ModalResult = ui::mrCancel;
}

// The rank is asked for at each click, so a change of operator counts without reopening the menu.
// The name must belong to an existing entry, because the lookup result is used directly.
void TTransSumGrF::OpenMember(const std::string& className) {
  // The gate reads the signed-in operator's rank; below 4 it refuses silently.
  if (!operRank_ || operRank_() < 4) return;
  TPeriodReportF form(*FindPeriodMember(className), db_);
  form.ShowModal();
}

namespace {

// Reports use the session and database of the main window's invoice table, so they look at the
// same data as the opener. Without a main window or that table, the default data database is used.
ReportDb DbOf(const app::FormContext& c) {
  if (c.pos != nullptr && c.pos->wwTBLInv != nullptr)
    return ReportDb{c.pos->wwTBLInv->SessionName(), c.pos->wwTBLInv->DatabaseName()};
  return ReportDb{"", app::kDataDatabase};
}

}  // namespace

void RegisterReportForms() {
  app::FormRegistry& forms = app::Forms();
  for (const PeriodMember& m : PeriodMembers()) {
    // The factory keeps a pointer to the entry itself and runs long after this loop, so the
    // entries must stay in place for as long as forms can be opened.
    const PeriodMember* member = &m;
    forms.Register(m.ClassName, [member](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
      return std::make_unique<TPeriodReportF>(*member, DbOf(c));
    });
  }
  forms.Register("TTransSumGrF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    app::TPosF* pos = c.pos;
    // The main window pointer is copied out of the context, which is only a reference for this
    // call, and the rank is read through it when asked. Without a main window the rank is 0, which
    // the menu's gate of 4 refuses.
    return std::make_unique<TTransSumGrF>(DbOf(c), [pos] { return pos ? pos->OperRank : 0; });
  });
  forms.Register("TDayVF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    app::TPosF* pos = c.pos;
    auto form = std::make_unique<TDayVF>(DbOf(c), [pos] { return pos ? pos->OperRank : 0; });
    if (pos != nullptr) form->System = pos->System;
    return form;
  });
  // The route print takes the opener's dates ("from", "to": engine date
  // numbers) when given.
  forms.Register("TPrtInvlDF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto form = std::make_unique<TPrtInvlDF>(DbOf(c));
    auto date = [&](const char* name, ui::DateTimePicker& p) {
      auto it = c.args.find(name);
      // A date left out by the opener keeps the form's own value. Text that is no number is read
      // by atof as 0.
      if (it != c.args.end()) p.DateTime = DateOfNumber(std::atof(it->second.c_str()));
    };
    date("from", form->DateTimePicker1);
    date("to", form->DateTimePicker2);
    return form;
  });
  forms.Register("TAuditInvByCF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TAuditInvByCF>(DbOf(c));
  });
  forms.Register("TtransVF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    app::TPosF* pos = c.pos;
    // The printer name is fixed when the form is made, unlike the rank, which is looked up each
    // time.
    const std::string printer = pos && pos->VariablesF ? pos->VariablesF->InvoicePrinter : std::string();
    auto form = std::make_unique<TtransVF>(DbOf(c), [pos] { return pos ? pos->OperRank : 0; }, printer);
    if (pos != nullptr) form->System = pos->System;
    form->Pos = pos;
    return form;
  });
  forms.Register("TTrasRecnumF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto form = std::make_unique<TTrasRecnumF>(DbOf(c));
    form->Pos = c.pos;
    return form;
  });
  for (const bool history : {false, true})
    forms.Register(history ? "TTotPcHF" : "TTotPcF", [history](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
      // One class serves both names, with the flag telling active from history. The rank is passed
      // as a plain number here, so it stays what it was when the form was opened.
      return std::make_unique<TTotPcF>(DbOf(c), history, c.pos ? c.pos->OperRank : 0);
    });
  // The invoice browser: the opener names the mode ("A" active, "H" all),
  // the usual due time and whether "&Imprime" is hidden (below rank 4).
  forms.Register("TInvvF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto arg = [&](const char* name) {
      auto it = c.args.find(name);
      return it == c.args.end() ? std::string() : it->second;
    };
    // A missing argument and an empty one read the same, and either gives the active mode "A".
    const std::string mode = arg("fromMenu").empty() ? "A" : arg("fromMenu");
    auto form = std::make_unique<TInvvF>(DbOf(c), c.pos, c.pos ? c.pos->OperRank : 0, mode, arg("deftimeo"));
    // Only the exact text "1" hides the button; another value or no argument leaves it visible.
    if (arg("printHidden") == "1") form->SpeedButton1.Visible = false;
    return form;
  });  forms.Register("TinvlvF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TinvlvF>(DbOf(c), c.pos, c.pos ? c.pos->OperRank : 0);
  });
  forms.Register("TByDepF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TByDepF>(DbOf(c));
  });
  // The analysis forms receive the same database rule, so they follow the opener's data too.
  RegisterAnalysisForms(DbOf);
}

}  // namespace reports
