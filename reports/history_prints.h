#pragma once
// Two small print forms: `TPrtInvlDF`, the history tickets of a range of
// dates (optionally of one route) each with its lines; and `TAuditInvByCF`,
// the active tickets promised before their client's last transaction (the
// ones a client left behind when coming back), each with a bar code.

#include <memory>
#include <string>

#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "reports/report_db.h"

namespace reports {

class TPrtInvlDF : public ui::Form {
 public:
  explicit TPrtInvlDF(ReportDb db);
  ~TPrtInvlDF() override;

  // Prints the tickets of the range (and route) with their lines to the
  // screen. The route is a parameter of the statement: a typed quote is
  // part of the name and cannot change the statement.
  void SpeedButton1Click(ui::Component*);

  ui::DateTimePicker DateTimePicker1{this, "DateTimePicker1"};
  ui::DateTimePicker DateTimePicker2{this, "DateTimePicker2"};
  ui::Label Label1{this, "Label1", "Route"};
  ui::Edit Edit1{this, "Edit1"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Print"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  std::unique_ptr<kdb::TKDBQuery> Qhist;

 private:
  ReportDb db_;
};

class TAuditInvByCF : public ui::Form {
 public:
  explicit TAuditInvByCF(ReportDb db);
  ~TAuditInvByCF() override;

  void FormShow(ui::Component*);
  void SpeedButton1Click(ui::Component*);
  // The result names the client number and the client name both "Cli"; the
  // engine renames the later one, so the columns are taken by position:
  // the number (second column) narrow, the name (fourth) wide.
  std::string NumberField() const;
  std::string NameField() const;

  ui::Label Label1{this, "Label1", "Invoice not been pickup by client"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Print"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};
  std::unique_ptr<kdb::TKDBQuery> KDBQuery1;
  std::unique_ptr<kdb::TDataSource> DataSource1;

 private:
  ReportDb db_;
};

}  // namespace reports
