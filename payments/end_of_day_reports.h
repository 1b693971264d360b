#pragma once
// The end-of-day reports, written as PDF files, and the day mail that
// carries them. The figures come from payments/end_of_day.h; this file
// lays them out (platform/report) and mails them (platform/devices/mail,
// always over TLS).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "payments/end_of_day.h"
#include "platform/devices/mail.h"
#include "platform/report/report.h"

namespace payments {

// A list report: a title, heading lines, columns, rows and closing lines.
// A time of day as the day papers print it ("3:05 PM").
std::string TimeText(double timeOfDay);

struct ListReport {
  struct Column {
    std::string Title;
    double Width = 25;  // mm
    bool Right = false;
  };
  std::string Name, Title;
  std::vector<std::string> Heading;
  std::vector<Column> Columns;
  std::vector<std::vector<std::string>> Rows;
  std::vector<std::string> Footing;
  // At the foot of every page, with the page number at the right ("" =
  // no page foot): the print date, say.
  std::string PageFoot;
  double PaperWidth = 215.9;  // mm
  double PaperHeight = 0;     // mm; 0 keeps the page's own height
  // On the screen: where the preview starts (0.8 = 80 %; a window of
  // width x height pixels; 0 keeps the preview's own) and the printer its
  // print button goes to ("" = the default).
  double PreviewZoom = 0;
  int PreviewWidth = 0, PreviewHeight = 0;
  std::string Printer;
};

// Lays the report out from the layout stored under its name in
// `reportFile` (payments/dayend_templates.h), or the built-in one when
// `reportFile` is null or holds none, and hands it, ready to print, to
// `use`. The rows go through an in-memory table of the database's session,
// dropped after.
void WithListReport(kdb::TKDBDatabase& db, const ListReport& report, kdb::TDataSet* reportFile,
                    const std::function<void(rpt::Report&)>& use);
// Writes the report as a PDF (author "Cleaners", title "Invoice"); with a
// printer name, it goes to that printer instead (no dialog).
void WriteListReport(kdb::TKDBDatabase& db, const ListReport& report, const std::string& pdfPath,
                     const std::string& printer = {}, kdb::TDataSet* reportFile = nullptr);
// Prints the report on `printer` ("" = the default queue), no dialog.
// Throws rpt::ReportError when it cannot be printed.
void PrintListReport(kdb::TKDBDatabase& db, const ListReport& report, const std::string& printer,
                     kdb::TDataSet* reportFile = nullptr);
// Shows the report in the preview.
void ShowListReport(kdb::TKDBDatabase& db, const ListReport& report, kdb::TDataSet* reportFile);
// The data folder's report templates; null for a folder without them.
std::unique_ptr<kdb::TKDBTable> OpenReportFile(kdb::TKDBDatabase& db);

// Journal Pay per shift and payment type ("Turno", "Card", "Total"), with
// the grand total, on 3.5-inch paper.
ListReport ShiftTotalsReport(const std::vector<JournalRow>& rows, const std::string& name, const std::string& title,
                             const std::vector<std::string>& heading);

struct DayReportOptions {
  double Date = 0;          // the business day
  double PrintDate = 0;     // today
  JournalFilter Filter;     // the report filter (terminal, shift, operator)
  bool FilterConfirmed = true;  // the filter dialog was confirmed: the payment reports print
  int Workstation = 1;
  std::string Folder;       // where the PDF files go
  bool English = false;     // the English interface: the payments detail takes "ETrans40w"
  bool JournalByInvoice = false;  // the journal list by invoice number, not as stored
  // Receipt paper (the system's InvoiceForm "I"): the payments detail is
  // rows / 6 + 3 inches long, the reduced invoices 7 inches.
  bool ReceiptPaper = false;
};

// The journal list of `date` as the form shows it: the terminal and shift
// of the filter (not its operator), in stored order or by invoice number,
// with the payment-type names and the sums; previewed at 80 %.
ListReport JournalListReport(kdb::TKDBDatabase& db, double date, const JournalFilter& filter, bool byInvoice);
// The shift totals of `date` over every terminal, shift and operator: the
// title "Turnos" with the date, the workstation under "Terninal".
ListReport DayShiftTotalsReport(kdb::TKDBDatabase& db, double date, int workstation);

// The seven reports of the day, built (nothing written): the day summary,
// the payments detail, payments by operator, sales by operator, the journal
// list, the reduced invoices and the shift totals.
std::vector<std::pair<std::string, ListReport>> BuildDayReports(kdb::TKDBDatabase& db, const DayReportOptions& o);

// "Reportes": posts the day's payment split into the day row, then writes
// the reports as "EODRep1.pdf" .. "EODRep7.pdf" in the folder (each report
// its own file). With the filter not confirmed, the payments detail and the
// two by-operator reports are left out. Returns the files written.
std::vector<std::string> RunDayReports(kdb::TKDBDatabase& db, const DayReportOptions& o);
// The same posting, then the reports the manager reads on the screen, each
// in the preview in turn (the layouts stored in the data folder): the day
// summary, the three payment reports when the filter was confirmed, and
// the reduced invoices. The journal list and the shift totals have their
// own buttons.
void ShowDayReports(kdb::TKDBDatabase& db, const DayReportOptions& o);

// The day mail: subject and body "Manager Report " and the date / the
// shop's address line, sent from the mail account's own address (the
// shop's name shown) to the addresses of `recipients` (separated by ";" or
// ","), with every file attached. Throws devices::MailError.
struct DayMail {
  devices::MailServer Server;
  std::string FromAddress, ShopName, Add1, Recipients;
};
void SendDayMail(const DayMail& mail, double date, const std::vector<std::string>& files);

}  // namespace payments
