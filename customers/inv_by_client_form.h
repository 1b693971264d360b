#pragma once
// Invoices by client `TInvByCliF`: one client's tickets over a date range
// (delivered ones from the history, or the open ones), a pie chart of the
// client's spending by department, the order summary printed (plain or
// with each ticket's lines) or mailed as a PDF, the same summary for every
// account client in one run, and the list exported as escaped "rep.html".
//
// The summary goes by mail over TLS with the server's certificate checked,
// attached as a PDF; a message that did not go is told.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace customers {

// How far back the form looks when it opens: a year, 90 days for a client
// with more than 300 tickets in that year, 30 days for more than 600.
int DaysBackFor(int ticketsInYear);

class TInvByCliF : public ui::Form {
 public:
  explicit TInvByCliF(app::TPosF& pos);
  ~TInvByCliF() override;

  void FormShow(ui::Component* Sender);
  void BuscaClick(ui::Component* Sender);
  void ZoomClick(ui::Component* Sender);
  void ExportClick(ui::Component* Sender);
  void ImprimeClick(ui::Component* Sender);
  void AllClientsClick(ui::Component* Sender);
  void EmailClick(ui::Component* Sender);
  // The unlabelled buttons: the summary with each ticket's journal rows (up
  // to 20 days after the range), and with each ticket's lines.
  void JournalClick(ui::Component* Sender);
  void LinesClick(ui::Component* Sender);
  // A click on a ticket opens its history.
  void wwDBGrid1Click(ui::Component* Sender);

  std::int64_t Patvar = 0;  // the client number: a telephone, ten digits do not fit 32 bits
  int PatVar2 = 0;
  std::string Dontask1, Dontask2, FromEmail;
  std::string Title = "Resumen de Ordenes";
  // Where "rep.html" and the mailed PDF go; the current folder when empty.
  std::string WorkFolder;
  std::string MailCaFile;
  std::string PrinterName;

  ui::Label Label1{this, "Label1", "Desde"};
  ui::DateTimePicker DateF{this, "DateF"};
  ui::Label Label2{this, "Label2", "Hasta"};
  ui::DateTimePicker DateT{this, "DateT"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Solo las activas"};
  ui::CheckBox CheckBox2{this, "CheckBox2", "Nuevas primero"};
  ui::CheckBox CheckBox3{this, "CheckBox3", "Detallada"};
  ui::Button BtnBusca{this, "BtnBusca", "Busca Facturas"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::DBChart DBChart2{this, "DBChart2"};
  ui::ChartSeries Series1{&DBChart2, "Series1", ui::SeriesKind::Pie};
  ui::Button BtnZoom{this, "BtnZoom", "Zoom PieChart"};
  ui::Button BtnExport{this, "BtnExport", "Exportar Data"};
  ui::Button BtnImprime{this, "BtnImprime", "Imprime "};
  ui::Button BtnAll{this, "BtnAll", "Imprime todos Clientes \r\nmarcados con Estados"};
  ui::Button BtnEmail{this, "BtnEmail", "Email"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Cerrar"};

  kdb::TKDBQuery& List() { return *list_; }

 private:
  void RunList();
  void FillChart();
  enum class Kind { Plain, Detailed, Journal, Lines };
  // The summary of the list as it stands (to the printer, or into `pdf`).
  void Summary(const std::string& pdf);
  void Summary(const std::string& pdf, Kind kind);
  // The title question of a print, unless `Dontask1` says not to ask.
  void AskTitle();
  app::TPosF& pos_;
  std::unique_ptr<kdb::TKDBQuery> list_;
  std::unique_ptr<kdb::TDataSource> source_;
  std::string addr1_, addr2_, addr3_;
};

}  // namespace customers
