/*
 * Shows the tickets hanging on the conveyor from two queries over the same join, one sorted by
 * slot and one by ticket number. FormShow checks the operator's rank, opens both and shows the
 * slot order; the order buttons then only move the shared data source from one open query to the
 * other. shown_ remembers which one is current, and filtering, printing and opening a ticket all
 * act on it. FormClose clears it.
 */
#include "reports/conveyor_list.h"

#include "app/form_helpers.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"
#include "reports/analysis_common.h"
#include "reports/drill_down.h"

namespace reports {

rpt::Template ConveyorReportTemplate() {
  TableLayout layout;
  layout.Name = "RepConv3";
  layout.Title = "Conveyor Report";
  layout.ColumnCount = 3;
  layout.ColumnWidth = 67.733;
  // The fields take 14 + 16 + 34 = 64 mm, which fits the 67.733 mm column; widening one has to
  // stay within the remaining 3.7 mm.
  layout.Columns = {{"num", "Num", 14}, {"invnum", "InvNum", 16}, {"PatName", "ClientName", 34}};
  rpt::Template t = TableTemplate(layout);
  t.MarginBottom = 3.81;
  // The title sits in a box.
  rpt::Item box = TextItem("TitleBox", 0, 0, 70, "");
  box.Kind = rpt::ItemKind::Shape;
  box.Height = 8;
  // The band pointer is used unchecked, so TableTemplate has to supply a band named "Title".
  t.FindBand("Title")->Items.push_back(box);
  return t;
}

TConvRF::TConvRF(ReportDb db, app::TPosF* pos, std::function<int()> operRank)
    : ui::Form("TConvRF", "ConvRF"), db_(std::move(db)), pos_(pos), operRank_(std::move(operRank)) {
  Caption = "Conveyor";
  SetBounds(80, 60, 460, 560);
  // An inner join: a slot whose invnum matches no row in inv is left out of both lists.
  auto query = [&](const char* order) {
    return NewQuery(db_, std::string("select c.num, c.invnum,i.date,i.PatName\nfrom conv c, inv i\nwhere c.invnum = i.num\n") +
                             order);
  };
  QConv = query("order by c.num");
  QInv = query("order by invnum");
  DS1 = std::make_unique<kdb::TDataSource>();
  CovOrder.SetBounds(8, 8, 90, 28);
  InvOrder.SetBounds(104, 8, 90, 28);
  MasEspecifico.SetBounds(200, 8, 110, 28);
  Imprime.SetBounds(316, 8, 80, 28);
  Titles.SetBounds(402, 8, 20, 28);
  wwDBGrid1.SetBounds(8, 44, 444, 460);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("num", "Conv", 60);
  wwDBGrid1.AddColumn("invnum", "invnum", 90);
  wwDBGrid1.AddColumn("date", "date", 90);
  wwDBGrid1.AddColumn("PatName", "PatName", 120);
  wwDBGrid1.SetDataSource(DS1.get());
  BitBtn1.SetBounds(360, 516, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  CovOrder.OnClick = [this](ui::Component* s) { CovOrderClick(s); };
  InvOrder.OnClick = [this](ui::Component* s) { InvOrderClick(s); };
  MasEspecifico.OnClick = [this](ui::Component* s) { MasEspecificoClick(s); };
  Imprime.OnClick = [this](ui::Component* s) { PrintClick(s); };
  Titles.OnClick = [this](ui::Component* s) { TitlesClick(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1Click(s); };
}

// Reuses FormClose for a form destroyed without being closed. The action is only there to fill the
// parameter, since FormClose ignores it.
TConvRF::~TConvRF() {
  ui::CloseAction a = ui::CloseAction::caHide;
  FormClose(nullptr, a);
}

void TConvRF::FormShow(ui::Component*) {
  // Every slot at once is what the invoice browser hides below rank 4.
  if (!operRank_ || operRank_() < 4) {
    ui::ShowMessage("Operator not allowed");
    ModalResult = ui::mrCancel;
    return;
  }
  app::Guarded([&] {
    ReopenWaiting(*QConv, {});
    ReopenWaiting(*QInv, {});
  });
  CovOrderClick(nullptr);
}

// Clearing shown_ turns the filter, print and row handlers into no-ops until ShowList runs again.
void TConvRF::FormClose(ui::Component*, ui::CloseAction&) {
  wwDBGrid1.SetDataSource(nullptr);
  app::Guarded([&] { QConv->Close(); });
  app::Guarded([&] { QInv->Close(); });
  shown_ = nullptr;
}

// Attaches the grid each time because FormClose detaches it, and the form may be shown again.
void TConvRF::ShowList(kdb::TKDBQuery* q) {
  shown_ = q;
  DS1->SetDataSet(q);
  wwDBGrid1.SetDataSource(DS1.get());
}

void TConvRF::CovOrderClick(ui::Component*) { ShowList(QConv.get()); }
void TConvRF::InvOrderClick(ui::Component*) { ShowList(QInv.get()); }

void TConvRF::MasEspecificoClick(ui::Component*) {
  if (shown_ == nullptr || !shown_->Active()) return;
  // The dialog starts from the filter in force, or empty when none is. The filter belongs to the
  // query shown, so switching the order shows the other list with its own filter.
  const auto filter = ui::AskFilter(*shown_, "num", shown_->Filtered() ? shown_->Filter() : std::string());
  if (!filter) return;
  // Filtering is off while the text changes, so the new condition takes effect in one step.
  // Confirming an empty text leaves all rows showing.
  shown_->SetFiltered(false);
  shown_->SetFilter(*filter);
  shown_->SetFiltered(!filter->empty());
}

void TConvRF::PrintClick(ui::Component*) {
  if (shown_ == nullptr || !shown_->Active()) return;
  rpt::Report rep(ConveyorReportTemplate());
  // Printing from shown_ carries the chosen order and filter onto paper.
  rep.SetDataSet(shown_);
  PreviewReport(rep);
}

void TConvRF::TitlesClick(ui::Component*) {
  // Positions follow the AddColumn order in the constructor; column 0, the slot, keeps its title.
  wwDBGrid1.Column(1).Title = "Inv Num";
  wwDBGrid1.Column(2).Title = "Date";
  wwDBGrid1.Column(3).Title = "Client";
}

void TConvRF::wwDBGrid1Click(ui::Component*) {
  // An empty list has no current row to read a ticket number from.
  if (shown_ == nullptr || !shown_->Active() || shown_->IsEmpty()) return;
  OpenTicketHistory(pos_, shown_->FieldByName("invnum").AsString());
}

}  // namespace reports
