#pragma once
// The owner's audits against misuse at the counter (`TAuditF`): tickets
// whose client's conveyor slot was looked up but never picked up, tickets
// lowered after their first save, down-charged lines, discounts at pick-up,
// operator check-outs and drawer openings; it also opens the related
// forms. `TIvuF` lists, prints and clears the sales rows not yet sent to
// the sales-tax service (`TransNI`). `TRepBuilderF` opens the report
// explorer.
//
// Opened by class name (app::ShowForm "TAuditF", "TIvuF", "TRepBuilderF");
// the openers gate TAuditF and TRepBuilderF at rank 4, and the forms read
// the signed-in operator's rank again for their own gates.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/form_registry.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/report_db.h"

namespace reports {

// One audit as it is run and printed: its statement (parameters :dateF and
// :dateT, both inclusive; audit 1 takes :fdate and :today), its title and
// its columns; `group` names the field whose change starts a group.
struct AuditReport {
  std::string Code, Title, Sql, Group;
  std::vector<std::string> Columns;
};
// The date-range audits by code ("qch", "qDch", "qDchO", "qhCh", "qTD",
// "qL", "qLL"); null for another code.
const AuditReport* FindAudit(const std::string& code);
// Audit 1: tickets due by today of clients whose slot was looked up.
const AuditReport& NotReportedAudit();

// Prints `rows` as a list titled `title` with a column per name in
// `columns`, grouped on `group` when given, each page's foot holding the
// print time and "Page i of n". To the printer `printer` ("" = default).
void PrintAuditList(kdb::TDataSet& rows, const std::string& name, const std::string& title,
                    const std::vector<std::string>& columns, const std::string& group, const std::string& printer,
                    const std::vector<std::string>& headings = {});

class TAuditF : public ui::Form {
 public:
  TAuditF(ReportDb db, std::function<int()> operRank, app::FormContext context = {});
  ~TAuditF() override;

  void FormShow(ui::Component*);
  void SBNotReportedClick(ui::Component*);  // audit 1, printed at once
  void DateRangeClick(const std::string& code, int days, bool showLabels);
  void BtnPrintReportClick(ui::Component*);
  // Opens another form by class name, after the rank gate (0: none).
  void OpenGated(const std::string& className, const std::string& caption, int rank);

  std::string fromv;     // the date-range audit chosen
  std::string Printer;   // "" = the default printer

  ui::SpeedButton SBNotReported{this, "SBNotReported", "Invoices Not reported \r\npaid but conveyor location \r\nrevealed"};
  ui::SpeedButton SBLowerTotal{this, "SBLowerTotal", "Changed Invoices with \r\nlower total  than first total"};
  ui::SpeedButton SBDowncharges{this, "SBDowncharges", "Downcharges\r\nItems with lower price\r\nthan base price"};
  ui::SpeedButton SBOnStock{this, "SBOnStock",
                            "Invoices on stock \r\nthat client been on \r\nstore but didn't pick \r\nthe order"};
  ui::SpeedButton SBChanged{this, "SBChanged", "List of  changed Invoices"};
  ui::SpeedButton SBDiscounts{this, "SBDiscounts", "List of discouts \r\nat pickup"};
  ui::SpeedButton SBCheckouts{this, "SBCheckouts", "Summaryt of  operators\r\ncheckouts by day"};
  ui::SpeedButton SBSequence{this, "SBSequence",
                             "Payment transaction date \r\nnot in order with it's \r\ntransaction number "};
  ui::SpeedButton SBOrdersPickups{this, "SBOrdersPickups", "Order made \r\nVs \r\nPickups"};
  ui::SpeedButton SBDownchargeOper{this, "SBDownchargeOper", "Downcharge \r\nby \r\nOperators"};
  ui::SpeedButton SBInvoiceDetail{this, "SBInvoiceDetail", "Invoice detail \r\nand \r\ntransactions on invoice"};
  ui::SpeedButton SBDrawerLog{this, "SBDrawerLog", "Log of  end of day \r\nand\r\nCash drawer open"};
  ui::SpeedButton SBTaxNotSent{this, "SBTaxNotSent", "Tax not sent"};
  ui::DateTimePicker MCalendarF{this, "MCalendarF"};
  ui::DateTimePicker MCalendarT{this, "MCalendarT"};
  ui::Label LabFrom{this, "LabFrom", "From"};
  ui::Label LabTo{this, "LabTo", "To"};
  ui::Label LabHint{this, "LabHint", "Seleccione Fechas y  de click a Imprimir"};
  ui::Button BtnPrintReport{this, "BtnPrintReport", "Print Report"};
  ui::BitBtn BitBtnClose{this, "BitBtnClose", "Close"};

 private:
  std::unique_ptr<kdb::TKDBQuery> QueryOf(const std::string& sql);

  ReportDb db_;
  std::function<int()> operRank_;
  app::FormContext context_;
};

class TIvuF : public ui::Form {
 public:
  TIvuF(ReportDb db, std::function<int()> operRank);
  ~TIvuF() override;

  void FormShow(ui::Component*);
  void DateChange(ui::Component*);
  void ImprimirClick(ui::Component*);
  void BorrarClick(ui::Component*);

  std::string Printer;  // "" = the default printer

  ui::DateTimePicker DateTF{this, "DateTF"};
  ui::DateTimePicker DateTT{this, "DateTT"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Button Imprimir{this, "Imprimir", "Imprimir"};
  ui::Button Borrar{this, "Borrar", "Borrar "};
  ui::BitBtn BitBtnClose{this, "BitBtnClose", "Close"};

  std::unique_ptr<kdb::TKDBQuery> Query1;
  std::unique_ptr<kdb::TDataSource> DS1;

 private:
  struct Key {
    double date;
    int recNum, invNum;
  };
  void Open();

  ReportDb db_;
  std::function<int()> operRank_;
  std::vector<Key> printed_;  // the rows the last print held: only these are cleared
};

class TRepBuilderF : public ui::Form {
 public:
  TRepBuilderF(std::function<int()> operRank, app::FormContext context = {});
  void LaunchClick(ui::Component*);

  ui::Memo Memo1{this, "Memo1"};
  ui::Button Launch{this, "Launch", "Launch"};
  ui::BitBtn BitBtnClose{this, "BitBtnClose", "Close"};

 private:
  std::function<int()> operRank_;
  app::FormContext context_;
};

// Registers TAuditF, TIvuF, TRepBuilderF and the report explorer
// (TRepExplorerF) with the program's forms.
void RegisterAuditForms();

}  // namespace reports
