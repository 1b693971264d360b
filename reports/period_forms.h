#pragma once
// The report windows of the period family (period_members.h): one form
// class for all thirty-nine members, made for a member's entry, and the
// transaction summary menu `TTransSumGrF`.
//
// A member opens on its default period and runs its statement; every date
// change closes and reopens the query, so the grid and the chart show the
// rows as they are at that moment. The windows only read.

#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/period_members.h"
#include "reports/report_db.h"

namespace reports {

class TPeriodReportF : public ui::Form {
 public:
  TPeriodReportF(const PeriodMember& member, ReportDb db);
  ~TPeriodReportF() override;

  const PeriodMember& Member() const { return member_; }

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDBDateTFCloseUp(ui::Component* Sender);
  void wwDBDateTTCloseUp(ui::Component* Sender);
  void wwDBDateTFKeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  // Prints the window's picture, without its buttons, once the printer
  // dialog is confirmed. The buttons come back whatever happens.
  void BitBtn1Click(ui::Component* Sender);
  // The history twin of an active-ticket member, on its own default period.
  void Button1Click(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);
  void wwDBGrid1UpdateFooter(ui::Component* Sender);

  // Runs the statement again on the two pickers' dates.
  void Reopen();

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker wwDBDateTF{this, "wwDBDateTF"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker wwDBDateTT{this, "wwDBDateTT"};
  ui::Label Label3{this, "Label3"};
  ui::Label Label4{this, "Label4"};
  ui::Label Label5{this, "Label5"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBChart DBChart1{this, "DBChart1"};
  ui::ChartSeries Series1{&DBChart1, "Series1"};
  ui::ChartSeries Series2{&DBChart1, "Series2"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Print"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Close"};
  ui::Button Button1{this, "Button1", "Click para ver activas e inactivas"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1"};

  std::unique_ptr<kdb::TKDBQuery> Q1, Q2;
  std::unique_ptr<kdb::TDataSource> DS1;

 private:
  void SetDates(kdb::TKDBQuery& q);
  const PeriodMember& member_;
  ReportDb db_;
};

// The transaction summary menu: seven buttons to the journal members, each
// only for an operator of rank 4 or more (below, nothing happens).
class TTransSumGrF : public ui::Form {
 public:
  TTransSumGrF(ReportDb db, std::function<int()> operRank);
  void OpenMember(const std::string& className);

  ui::Label StaticText1{this, "StaticText1", "Resumenes y Graficas De Pagos y Descuentos"};
  ui::BitBtn BitBtn1{this, "BitBtn1"}, BitBtn2{this, "BitBtn2"}, BitBtn3{this, "BitBtn3"}, BitBtn4{this, "BitBtn4"},
      BitBtn5{this, "BitBtn5"}, BitBtn6{this, "BitBtn6"}, BitBtn7{this, "BitBtn7"};
  ui::BitBtn BitBtn8{this, "BitBtn8", "Close"};

 private:
  ReportDb db_;
  std::function<int()> operRank_;
};

// Registers every member and the summary menu with the program's form
// registry (by class name), so the shell's menus, the menu panel and the
// browsers open the real windows.
void RegisterReportForms();

}  // namespace reports
