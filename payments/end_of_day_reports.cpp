/*
 * Turns one business day's figures into printable lists and sends them to PDF files, a printer or
 * the screen, or mails finished files. The builders fill a ListReport, which is plain text rows
 * with heading and closing lines. WithListReport then lends it out as a live rpt::Report over a
 * temporary memory table, and the write, print and show functions set the output device on it.
 * RunDayReports and ShowDayReports call PostPaymentSplit before BuildDayReports, and share one
 * open ReportFile table across the reports so that a stored layout can replace the built-in one.
 * SendDayMail builds nothing: it attaches the paths it is given.
 */
#include "payments/end_of_day_reports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "app/operator_words.h"
#include "app/schema.h"
#include "app/trim.h"
#include "payments/dayend_templates.h"
#include "platform/report/report.h"
#include "platform/report/store.h"

namespace payments {

// The fraction of `t` is the time of day, rounded to the nearest minute: 0.75 gives 1080 minutes,
// h = 18, so "6:00 PM". The final % 1440 matters in the last half minute of a day, which rounds up
// to 1440 and must wrap to "12:00 AM" instead of giving hour 24.
std::string TimeText(double t) {
  const int minutes = int(std::lround((t - std::floor(t)) * 1440)) % 1440;
  const int h = minutes / 60, m = minutes % 60;
  char buf[16];
  // Hours 0 and 12 both have remainder 0 and print as 12; AM or PM tells them apart.
  std::snprintf(buf, sizeof buf, "%d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? "AM" : "PM");
  return buf;
}

namespace {

// The first pair with this name wins. A missing name gives the same "" as an empty value, so
// callers cannot tell the two apart.
std::string Field(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name) {
  for (const auto& [k, v] : row)
    if (k == name) return v;
  return "";
}

// An empty or missing field counts as zero; it must be caught here because std::stod throws on
// text that does not start with a number.
Currency MoneyField(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name) {
  const std::string v = Field(row, name);
  return v.empty() ? Currency() : Currency::FromDouble(std::stod(v));
}

// The day summary and the payment reports open in a 600 x 600 window at 80 %.
void InWindow(ListReport& r) {
  r.PreviewZoom = 0.8;
  r.PreviewWidth = r.PreviewHeight = 600;
}

bool IsStored(kdb::TDataSet& reportFile, const std::string& name) {
  for (const std::string& n : rpt::StoredTemplateNames(reportFile))
    if (rpt::SameName(n, name)) return true;
  return false;
}

// The heading lines go under the title line, the closing lines into the
// summary; both bands grow to hold them. The paper is the form's choice.
void PlaceLines(rpt::Template& t, const ListReport& r) {
  // Set before `width` is worked out, so that the added lines span the report's own paper and not
  // the width the layout was saved with.
  t.PageWidth = r.PaperWidth;
  // A PaperHeight of 0 keeps the layout's own page height.
  if (r.PaperHeight > 0) t.PageHeight = r.PaperHeight;
  const double width = t.PageWidth - t.MarginLeft - t.MarginRight;
  for (rpt::Band& b : t.Bands) {
    if (b.Kind == rpt::BandKind::Title) {
      for (rpt::Item& i : b.Items)
        if (i.Name == "LabTitle") i.Caption = r.Title;
      // New lines start at the band's present bottom, so nothing already in the layout is covered.
      // A band 20 high with two heading lines gets them at 20 and 25 and grows to 31.
      double y = b.Height;
      for (std::size_t l = 0; l < r.Heading.size(); ++l, y += 5)
        b.Items.push_back(ListText("LabHead" + std::to_string(l + 1), r.Heading[l], 0, y, width, 5));
      if (!r.Heading.empty()) b.Height = y + 1;
    } else if (b.Kind == rpt::BandKind::Summary) {
      // Same stacking as for the heading; without closing lines the summary band keeps its height.
      double y = b.Height;
      for (std::size_t l = 0; l < r.Footing.size(); ++l, y += 5)
        b.Items.push_back(ListText("LabFoot" + std::to_string(l + 1), r.Footing[l], 0, y, width, 5, 9, true));
      if (!r.Footing.empty()) b.Height = y + 1;
    }
  }
  // Columns without titles (a slip of labels and values): the empty title
  // row is left out; a header a shop put text in stays.
  if (std::all_of(r.Columns.begin(), r.Columns.end(), [](const ListReport::Column& c) { return c.Title.empty(); }))
    std::erase_if(t.Bands, [](const rpt::Band& b) {
      // One captioned text, or one item of another kind, keeps the band. A header with no items at
      // all also goes, since all_of is true for an empty list.
      return b.Kind == rpt::BandKind::Header &&
             std::all_of(b.Items.begin(), b.Items.end(), [](const rpt::Item& i) {
               return i.Kind == rpt::ItemKind::Text && i.Caption.empty();
             });
    });
  // No rows: the detail band would print once, empty; leave it out.
  if (r.Rows.empty())
    std::erase_if(t.Bands, [](const rpt::Band& b) { return b.Kind == rpt::BandKind::Detail; });
}

}  // namespace

// The report, its table and its rows exist only while `use` runs, so `use` must finish printing
// before it returns and must not keep the reference. A null `reportFile` means the built-in
// layout.
void WithListReport(kdb::TKDBDatabase& db, const ListReport& r, kdb::TDataSet* reportFile,
                    const std::function<void(rpt::Report&)>& use) {
  // Gives every call its own table name (EodList1, EodList2 and so on), so a call made while
  // another's table still exists does not collide with it.
  static int serial = 0;
  app::TableSpec spec;
  spec.name = "EodList" + std::to_string(++serial);
  spec.store = app::Store::Memory;
  for (std::size_t c = 0; c < r.Columns.size(); ++c) {
    app::FieldSpec f;
    // Columns are named by position, C0, C1 and so on; a layout's fields have to follow the order
    // of the cells in the rows.
    f.name = "C" + std::to_string(c);
    f.type = kdb::ftString;
    f.size = 80;
    spec.fields.push_back(f);
  }
  kdb::TKDBTable t(nullptr);
  t.SetSessionName(db.SessionName());
  t.SetDatabaseName(app::DatabaseNameOf(app::Store::Memory));
  t.SetTableName(spec.name);
  app::CreateTableFrom(spec, t);
  // Removes the work table on every way out, including an exception from `use`. It is declared
  // before `rep`, so the report is destroyed first and never outlives the table it reads. The
  // destructor swallows errors because throwing during unwinding would end the program.
  struct Drop {
    kdb::TKDBTable& t;
    ~Drop() {
      try {
        t.Close();
        t.DeleteTable();
      } catch (...) {
        // Ignored: a work table of this run, in the run's own memory.
      }
    }
  } drop{t};
  t.Open();
  for (const auto& row : r.Rows) {
    t.Append();
    // A row shorter than the column list leaves its last fields unset, and surplus cells are
    // ignored. The cut at 80 matches the field size given above.
    for (std::size_t c = 0; c < r.Columns.size() && c < row.size(); ++c)
      t.FieldByName("C" + std::to_string(c)).SetAsString(row[c].substr(0, 80));
    t.Post();
  }

  rpt::Report rep;
  // A layout stored under the report's name takes precedence over the one built from its columns.
  if (reportFile && IsStored(*reportFile, r.Name))
    rep.LoadFromDatabase(*reportFile, r.Name);
  else
    rep.SetTemplate(ListTemplate(r));
  // Done for stored and built-in layouts alike, since title, heading and totals belong to this
  // run. It changes the loaded copy in `rep`.
  PlaceLines(rep.Layout(), r);
  if (!r.Rows.empty()) rep.SetDataSet(&t);
  rep.Title = "Invoice";
  rep.Author = "Cleaners";
  use(rep);
}

// An empty `printer` selects the file device; any other name selects the printer device. The path
// is set in both cases.
void WriteListReport(kdb::TKDBDatabase& db, const ListReport& r, const std::string& pdfPath,
                     const std::string& printer, kdb::TDataSet* reportFile) {
  WithListReport(db, r, reportFile, [&](rpt::Report& rep) {
    rep.DeviceType = printer.empty() ? rpt::Device::File : rpt::Device::Printer;
    rep.PrinterName = printer;
    rep.FileName = pdfPath;
    rep.Print();
  });
}

void PrintListReport(kdb::TKDBDatabase& db, const ListReport& r, const std::string& printer,
                     kdb::TDataSet* reportFile) {
  WithListReport(db, r, reportFile, [&](rpt::Report& rep) {
    rep.DeviceType = rpt::Device::Printer;
    rep.PrinterName = printer;
    rep.Print();
  });
}

void ShowListReport(kdb::TKDBDatabase& db, const ListReport& r, kdb::TDataSet* reportFile) {
  WithListReport(db, r, reportFile, [&](rpt::Report& rep) {
    rep.DeviceType = rpt::Device::Screen;
    rep.PrinterName = r.Printer;
    rep.PreviewZoom = r.PreviewZoom;
    rep.PreviewWidth = r.PreviewWidth;
    rep.PreviewHeight = r.PreviewHeight;
    rep.Print();
  });
}

// Returns null when the database has no ReportFile table; the callers pass that on and get the
// built-in layouts. The caller owns the open table and must keep it alive while reports load from
// it.
std::unique_ptr<kdb::TKDBTable> OpenReportFile(kdb::TKDBDatabase& db) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(db.SessionName());
  t->SetDatabaseName(db.DatabaseName());
  t->SetTableName("ReportFile");
  if (!t->Exists()) return nullptr;
  t->Open();
  return t;
}

// Adds up Pay per pair of shift and card type. The map's key order sorts the rows by shift, then
// by card type: payments of 10 and 5 in shift 1 with the same type become one row of 15. The
// closing total covers all rows passed in, so any filtering is up to the caller.
ListReport ShiftTotalsReport(const std::vector<JournalRow>& rows, const std::string& name, const std::string& title,
                             const std::vector<std::string>& heading) {
  ListReport r = ListShape(name);
  r.Title = title;
  r.Heading = heading;
  std::map<std::pair<int, int>, Currency> by;
  Currency all;
  for (const JournalRow& j : rows) {
    by[{j.Shift, j.CardType}] += j.Pay;
    all += j.Pay;
  }
  for (const auto& [k, v] : by) r.Rows.push_back({std::to_string(k.first), PayTypeName(k.second), "$" + AmountText(v)});
  r.Footing = {"Total $" + AmountText(all)};
  return r;
}

ListReport JournalListReport(kdb::TKDBDatabase& db, double date, const JournalFilter& filter, bool byInvoice) {
  JournalFilter screen = filter;
  // The operator filter is dropped here, on a copy, so this list can hold more rows than the
  // payments detail made with the same filter.
  screen.Oper.clear();
  std::vector<JournalRow> rows = JournalOf(db, date, screen);
  if (byInvoice)
    std::stable_sort(rows.begin(), rows.end(), [](const JournalRow& a, const JournalRow& b) { return a.InvNum < b.InvNum; });
  ListReport r = ListShape("Journal");
  r.Title = "Transacciones " + DateText(date);
  r.PreviewZoom = 0.8;
  Currency pay, disc, credit;
  for (const JournalRow& j : rows) {
    r.Rows.push_back({std::to_string(j.InvNum), AmountText(j.Pay), AmountText(j.Disc), AmountText(j.Credit), j.Oper,
                      std::to_string(j.Pat), std::to_string(j.Pat2), TimeText(j.Time), std::to_string(j.Wsid),
                      std::to_string(j.Shift), std::to_string(j.Discl), j.Type, PayTypeName(j.CardType)});
    pay += j.Pay, disc += j.Disc, credit += j.Credit;
  }
  r.Footing = {"Pay " + AmountText(pay) + "  Disc " + AmountText(disc) + "  Credit " + AmountText(credit)};
  return r;
}

// Takes the day's journal without a filter; `workstation` only appears in the heading and selects
// no rows.
ListReport DayShiftTotalsReport(kdb::TKDBDatabase& db, double date, int workstation) {
  return ShiftTotalsReport(JournalOf(db, date), "Turnos", "Turnos " + DateText(date),
                           {"Terninal " + std::to_string(workstation)});
}

// Returns the reports in file-name order, EODRep1 to EODRep7. Numbers 2 to 4 are left out unless
// the filter was confirmed, so callers must go by name and not by position.
std::vector<std::pair<std::string, ListReport>> BuildDayReports(kdb::TKDBDatabase& db, const DayReportOptions& o) {
  std::vector<std::pair<std::string, ListReport>> out;
  const std::string day = DateText(o.Date), printed = DateText(o.PrintDate);
  const auto dayRow = DayRowOf(db, o.Date);
  const HistorySums hist = HistoryOf(db, o.Date);
  const std::string wsidText = o.Filter.Wsid ? std::to_string(o.Filter.Wsid) : "Todos";
  const std::string shiftText = o.Filter.Shift ? std::to_string(o.Filter.Shift) : "Todos";
  const std::string operText = o.Filter.Oper.empty() ? "Todos" : o.Filter.Oper;

  {  // 1. day summary: the business day's row only
    ListReport r = ListShape("DaySummary");
    r.Title = "Resumen De Dia";
    InWindow(r);
    r.Heading = {"Fecha: " + day, "Impreso: " + printed};
    const std::pair<const char*, const char*> fields[] = {
        {"Venta", "TotSale"},       {"Cobrado", "TotDollarIn"},   {"Prepaid", "Prepaid"},    {"Pago Bal", "PayToBal"},
        {"Credito", "Credit"},      {"Disc", "Disc"},             {"Reinstaladas", "ReinstInv"}, {"Fac Cambiada", "ChgInv"},
        {"Desc Cupon", "CupDisc"},  {"Cargo Adi", "LineUpch"},    {"Debajo", "LineDownc"},   {"CreditCard", "CreditCard"},
        {"ATM", "ATM"},             {"Cash", "Cash"},             {"Piezas", "ItemQty"},     {"Pieza Entreg", "Cntrout"},
        {"Facturas", "Cliin"},      {"Cobros", "CliOut"},         {"Nuevos Cli", "NewCli"},  {"Tax1", "Tax1"},
        {"Tax2", "Tax2"}};
    for (const auto& [caption, field] : fields) {
      const app::FieldSpec* spec = app::TableOf("day").Field(field);
      // The table's schema decides the format: currency fields print as amounts, others as the
      // row's text, so counts get no decimals.
      const bool money = spec && spec->type == kdb::ftCurrency;
      r.Rows.push_back({caption, money ? AmountText(MoneyField(dayRow, field)) : Field(dayRow, field)});
    }
    // Three separate day-row fields make the total: 100 taken in, 20 prepaid and 5 paid to balance
    // give 125. With 7 of tax in the day row, the last closing line shows 118; the history taxes
    // are only displayed.
    const Currency total = MoneyField(dayRow, "TotDollarIn") + MoneyField(dayRow, "Prepaid") + MoneyField(dayRow, "PayToBal");
    r.Footing = {"TOTAL " + AmountText(total),
                 "Historia Tax1 " + AmountText(hist.Tax1) + "  Tax2 " + AmountText(hist.Tax2),
                 "Total - impuesto " + AmountText(total - (MoneyField(dayRow, "Tax1") + MoneyField(dayRow, "Tax2")))};
    out.emplace_back("EODRep1.pdf", r);
  }
  const std::vector<JournalRow> filtered = JournalOf(db, o.Date, o.Filter);
  if (o.FilterConfirmed) {
    {  // 2. payments detail
      const TenderSplit s = SplitOf(filtered);
      ListReport r = ListShape(o.English ? "ETrans40w" : "Trans40w");
      r.Title = "Reporte Impreso " + printed;
      InWindow(r);
      r.Heading = {"Cobros de: " + day, "Terminal: " + wsidText + "  Turno: " + shiftText + "  Oper: " + operText,
                   "Efectivo " + AmountText(s.Cash) + "  Cheques " + AmountText(s.Check) + "  Targeta " +
                       AmountText(s.CreditCard()) + "  ATM " + AmountText(s.Debit)};
      Currency pay, disc, credit;
      for (const JournalRow& j : filtered) {
        // Cells go by column position: here Credit comes before Disc, unlike in the journal list,
        // and the fifth cell stays blank.
        r.Rows.push_back({std::to_string(j.InvNum), AmountText(j.Pay), AmountText(j.Credit), AmountText(j.Disc), "", j.Type});
        pay += j.Pay, disc += j.Disc, credit += j.Credit;
      }
      r.Footing = {"Pay " + AmountText(pay) + "  Disc " + AmountText(disc) + "  Credit " + AmountText(credit) + "  Filas " +
                   std::to_string(filtered.size())};
      // Receipt paper is cut to the list's length: six rows to the inch plus 3 inches, in
      // millimetres. Twelve rows give (2 + 3) * 25.4 = 127. The cast keeps the division from
      // dropping part of an inch.
      if (o.ReceiptPaper) r.PaperHeight = (double(filtered.size()) / 6 + 3) * 25.4;
      out.emplace_back("EODRep2.pdf", r);
    }
    {  // 3. payments by operator
      ListReport r = ListShape("PayByOper");
      r.Title = "Cobrado por Operador";
      InWindow(r);
      r.Heading = {"Fecha: " + day};
      for (const OperatorPayments& p : PaymentsByOperator(filtered))
        r.Rows.push_back({p.Oper, AmountText(p.Pay), AmountText(p.Disc), AmountText(p.Credit)});
      out.emplace_back("EODRep3.pdf", r);
    }
    {  // 4. sales by operator
      ListReport r = ListShape("SalesByOper");
      r.Title = "Ventas por Operador";
      InWindow(r);
      r.Heading = {"Fecha: " + day};
      // Covers the whole day: the filter's confirmation decides whether this report is built, but
      // its values do not narrow the rows.
      for (const OperatorSales& p : SalesByOperator(db, o.Date))
        r.Rows.push_back({p.Oper, AmountText(p.Total), std::to_string(p.Pieces)});
      r.Footing = {"Total " + AmountText(hist.Total) + "  Piezas " + std::to_string(hist.Pieces)};
      out.emplace_back("EODRep4.pdf", r);
    }
  }
  out.emplace_back("EODRep5.pdf", JournalListReport(db, o.Date, o.Filter, o.JournalByInvoice));
  {  // 6. reduced invoices
    ListReport r = ListShape("Reducidas");
    r.Title = "Reducidas";
    r.PreviewZoom = 0.8;
    r.Heading = {"Impreso: " + printed, "Fecha: " + day};
    // A fixed 7 inches (177.8 mm), whatever the number of rows.
    if (o.ReceiptPaper) r.PaperHeight = 7 * 25.4;
    for (const ReducedInvoice& i : ReducedInvoices(db, o.Date))
      r.Rows.push_back({std::to_string(i.InvNum), i.PatName, AmountText(i.Total), AmountText(i.InitTotal),
                        AmountText(i.Reduced), i.Oper, std::to_string(i.Wsid), TimeText(i.Time)});
    out.emplace_back("EODRep6.pdf", r);
  }
  out.emplace_back("EODRep7.pdf", DayShiftTotalsReport(db, o.Date, o.Workstation));
  return out;
}

// Returns the written paths in report order, ready to attach to the day mail. If one report
// throws, those already written stay in the folder and no list is returned.
std::vector<std::string> RunDayReports(kdb::TKDBDatabase& db, const DayReportOptions& o) {
  // Must come before BuildDayReports, which reads the day row, so that the reports see what was
  // posted.
  PostPaymentSplit(db, o.Date);
  const auto reportFile = OpenReportFile(db);
  std::vector<std::string> files;
  for (const auto& [name, report] : BuildDayReports(db, o)) {
    // File names are fixed, so a second run into the same folder uses the same paths.
    const std::string path = (std::filesystem::path(o.Folder) / name).string();
    WriteListReport(db, report, path, {}, reportFile.get());
    files.push_back(path);
  }
  return files;
}

// Posts first, like RunDayReports, then previews the reports except the journal list (5) and the
// shift totals (7), which are picked out by file name.
void ShowDayReports(kdb::TKDBDatabase& db, const DayReportOptions& o) {
  PostPaymentSplit(db, o.Date);
  const auto reportFile = OpenReportFile(db);
  for (const auto& [name, report] : BuildDayReports(db, o))
    if (name != "EODRep5.pdf" && name != "EODRep7.pdf") ShowListReport(db, report, reportFile.get());
}

void SendDayMail(const DayMail& mail, double date, const std::vector<std::string>& files) {
  devices::MailMessage m;
  // The sender is the mail account's own address: the shop's street line
  // is no address a server would take mail from.
  m.From = mail.FromAddress;
  m.FromName = mail.ShopName;
  std::string cur;
  // The added ";" closes the last address, which would otherwise stay in `cur`. "a; b,,c" gives a,
  // b and c: blanks are trimmed and the empty piece is skipped.
  for (char c : mail.Recipients + ";") {
    if (c == ';' || c == ',') {
      if (std::string to = app::Trim(cur); !to.empty()) m.To.push_back(std::move(to));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Checked before the server is contacted; text made only of separators or blanks ends up here
  // too.
  if (m.To.empty())
    throw devices::MailError(
        app::InScreenLanguage("El correo del dia no tiene destinatarios", "No recipients for the day mail"));
  m.Subject = "Manager Report " + DateText(date);
  m.Body = "Manager Report " + mail.Add1 + "\n";
  // The attachment is named by the bare file name, so the local folder does not show in the mail.
  for (const std::string& f : files) m.Attachments.push_back({f, std::filesystem::path(f).filename().string(), ""});
  devices::SendMail(mail.Server, m);
}

}  // namespace payments
