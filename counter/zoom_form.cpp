#include "counter/zoom_form.h"

#include "app/form_helpers.h"
#include "app/form_registry.h"

namespace counter {

using app::Guarded;
using app::OpenIfClosed;

TZoomGF::TZoomGF(app::TPosF* pos) : ui::Form("TZoomGF", "ZoomGF"), pos_(pos) {
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  countpc = new kdb::TKDBTable(parts_.get());
  countpc->SetName("countpc");
  countpc->SetSessionName("KDBSession1_1");
  countpc->SetDatabaseName("vovovovav");
  countpc->SetTableName("countpc");
  countpc->AddField("Totpcc", kdb::ftInteger, 0, kdb::fkCalculated);
  countpc->OnCalcFields = [](kdb::TDataSet& ds) {
    int total = 0;
    for (int n = 1; n <= 10; ++n) total += ds.FieldByName("Pices" + std::to_string(n)).AsInteger();
    ds.FieldByName("Totpcc").SetAsInteger(total);
  };
  DSCountpc = new kdb::TDataSource(parts_.get());
  DSCountpc->SetDataSet(countpc);

  Caption = "Piezas Prometidas";
  SetBounds(120, 80, 780, 560);
  Label1.SetBounds(12, 8, 756, 24);
  Label1.Font.Size = 12;
  Label1.Font.Bold = true;
  DBChart1.SetBounds(12, 36, 756, 220);
  DBChart1.Title.Assign({"Piezas Prometidas"});
  DBChart1.ShowLegend = false;
  Series1.SeriesColor = ui::clRed;
  Series1.ShowMarks = true;
  Series1.SetDataSource(DSCountpc);
  Series1.SetXValues("DDate");
  Series1.SetXLabels("DateAlfa1");
  Series1.SetYValues("Totpcc");
  DBChart2.SetBounds(12, 262, 756, 236);
  DBChart2.ShowLegend = true;
  Series2.Title = "Piezas";
  Series2.SeriesColor = ui::clRed;
  Series2.ShowMarks = true;
  Series3.Title = "Capacidad";
  Series3.SeriesColor = ui::clBlue;
  Series3.ShowMarks = true;
  BitBtn1.SetBounds(668, 506, 100, 40);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    Guarded([&] {
      countpc->Cancel();
      countpc->Close();
    });
  };
}

TZoomGF::~TZoomGF() {
  Series1.SetDataSource(nullptr);
  Guarded([&] { countpc->Close(); });
}

void TZoomGF::FormShow(ui::Component*) {
  Guarded([&] {
    OpenIfClosed(*countpc);
    countpc->Refresh();
    // The day the counter stands on.
    if (pos_ && pos_->dmCountpc->Active() && !pos_->dmCountpc->Eof())
      countpc->Locate("DDate", kdb::TKDBVariant::DateTime(pos_->dmCountpc->FieldByName("DDate").AsDateTime()), 0);
  });
  FillDay();
}

void TZoomGF::FillDay() {
  Series2.Clear();
  Series3.Clear();
  Guarded([&] {
    if (!countpc->Active() || countpc->Eof()) return;
    Label1.Caption = "Fecha Prometida " + countpc->FieldByName("DDate").AsString() + ": " +
                     countpc->FieldByName("Totpcc").AsString() + " piezas";
    kdb::TKDBTable* dept = pos_ ? pos_->dmDepartment : nullptr;
    if (dept) OpenIfClosed(*dept);
    for (int n = 1; n <= 10; ++n) {
      std::string name = "Dep " + std::to_string(n);
      if (dept && dept->Locate("Num", kdb::TKDBVariant::Integer(n), 0)) name = dept->FieldByName("Name").AsString();
      if (name.size() > 10) name = name.substr(0, 10);
      const int pieces = countpc->FieldByName("Pices" + std::to_string(n)).AsInteger();
      const int capacity = pos_ ? pos_->totalpcpN[std::size_t(n)] : 0;
      Series2.Add(pieces, name, pieces > capacity ? ui::clRed : ui::clGreen);
      Series3.Add(capacity, name);
    }
  });
}

void TZoomGF::Register() {
  app::Forms().Register("TZoomGF", [](const app::FormContext& c) { return std::make_unique<TZoomGF>(c.pos); });
}

}  // namespace counter
