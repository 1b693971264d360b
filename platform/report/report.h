// The report a form prints: a template (loaded by name from ReportFile or
// given), a dataset for its detail band, named events the form binds, and
// where it goes (printer, screen, PDF file).
//
//   rpt::Report rep;
//   rep.LoadFromDatabase(*TblReports, "EInv40TMTiii");   // throws rpt::ReportError when missing
//   rep.SetDataSet(&wwTblinvl);
//   rep.Component("Label3").Caption = "Invoice";
//   rep.Component("Memo1").Lines = {"line 1", "line 2"};
//   rep.BandNamed("Detail").Height = 6;
//   rep.SetPaperHeight(150.5);
//   rep.On("ppVarTaxCalc", [&](rpt::EventContext& e) { e.Value = TaxText(); });
//   rep.DeviceType = rpt::Device::Printer;
//   rep.PrinterName = "tm88";
//   rep.Copies = 2;
//   rep.Print();
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/template.h"

namespace kdb {
class TDataSet;
}

namespace rpt {

// ---- the laid-out document: what each page holds, in millimetres ----

struct Placed {
  ItemKind Kind = ItemKind::Text;
  std::string Name;
  double X = 0, Y = 0, Width = 0, Height = 0;  // on the page, mm
  std::string Text;                             // text, field, calc, sum, memo, rich text; bar-code data
  Font TextFont;
  Align Alignment = Align::Left;
  bool WordWrap = false;
  double Pen = 0.3;
  bool Fill = false;
  ShapeKind Shape = ShapeKind::Rectangle;
  Symbology Code = Symbology::Code39;
  bool ShowText = true;
  std::shared_ptr<const std::string> Picture;  // image bytes (shared between pages)
  std::shared_ptr<const struct BarcodeShape> Bars;  // bar codes, encoded while laying out
};

struct Page {
  std::vector<Placed> Items;
};

struct Document {
  std::string TemplateName, Title, Author;
  double Width = 215.9, Height = 279.4;  // mm
  std::vector<Page> Pages;
};

// ---- where a report goes ----

enum class Device { Printer, Screen, File };
const char* DeviceName(Device d);  // "Printer", "Screen", "File"

// One print job as tests read it: the template, the printer and copies,
// the device, and the text of each item placed, page by page.
struct RecordedJob {
  std::string TemplateName, Printer, Device, FileName, Title;
  int Copies = 1;
  double PaperWidth = 0, PaperHeight = 0;  // mm
  std::vector<std::vector<std::string>> Pages;
  // Every text placed on every page, joined by "\n" (for searching).
  std::string AllText() const;
};

// The jobs of this process, oldest first; the most recent 100 are kept, so
// a program that prints all day does not grow with it.
std::vector<RecordedJob>& RecordedJobs();
void ClearRecordedJobs();
void RecordJob(RecordedJob job);

// Printing: how a PDF reaches a printer queue; an empty queue name means the
// default destination. By default the PDF goes to the program's spooler
// (devices::TheSpooler(), CUPS); setting an empty function restores that.
// The function throws ReportError naming a printer that does not exist.
using PrinterSubmit =
    std::function<void(const std::string& queue, const std::string& pdfBytes, const std::string& title, int copies)>;
void SetPrinterSubmit(PrinterSubmit submit);
const PrinterSubmit& GetPrinterSubmit();

// Showing on screen: the Qt preview installs itself here; without one
// (headless) a screen report is only recorded.
class Report;
using PreviewShow = std::function<void(Report& report, std::shared_ptr<const Document> doc)>;
void SetPreviewShow(PreviewShow show);

// Sending a report by mail from the preview: the program sets it (the mail
// connection); the preview offers the button only when it is set.
struct MailRequest {
  std::string Subject, PdfName, PdfBytes;
};
using MailSend = std::function<void(const MailRequest& request)>;
void SetMailSend(MailSend send);
const MailSend& GetMailSend();

// ---- the report ----

struct EventContext {
  class Report& Report;
  Band* CurrentBand = nullptr;  // the band being placed (a copy; changes last for this placement)
  Item* CurrentItem = nullptr;  // the item being placed (a copy), or null for a band event
  std::string Value;            // calc items: the text the event gives
};
using Event = std::function<void(EventContext& e)>;

class Report {
 public:
  Report() = default;
  explicit Report(Template t) : template_(std::move(t)) {}

  // Reads the template stored under `name` in the ReportFile dataset
  // (RepName, Report); the name compares without regard to case. Throws
  // ReportError "Report template "<name>" not found" when there is none.
  void LoadFromDatabase(kdb::TDataSet& reportFile, const std::string& name);
  void SetTemplate(Template t) { template_ = std::move(t); }
  Template& Layout() { return template_; }
  const std::string& TemplateName() const { return template_.Name; }

  // The named item or band of the template; throws ReportError naming it.
  Item& Component(const std::string& name);
  Band& BandNamed(const std::string& name);
  void SetPaperHeight(double mm) { template_.PageHeight = mm; }
  void SetPaperWidth(double mm) { template_.PageWidth = mm; }

  // The detail band's records (all of them, from the first); none: the
  // detail band prints once.
  void SetDataSet(kdb::TDataSet* ds) { dataSet_ = ds; }
  kdb::TDataSet* DataSet() const { return dataSet_; }

  // Binds a named event of the template (a calc item's event, an onPrint).
  void On(const std::string& eventName, Event e) { events_[Lower(eventName)] = std::move(e); }

  Device DeviceType = Device::Printer;
  std::string PrinterName;  // "" = the default printer
  int Copies = 1;
  std::string FileName;     // Device::File: the PDF written
  // The PDF's title and author; the template's when left empty.
  std::string Title, Author;
  // Device::Screen: where the preview starts, the zoom (0.8 = 80 %) and the
  // window's size in pixels; 0 keeps the preview's own (100 %, sized to
  // the page).
  double PreviewZoom = 0;
  int PreviewWidth = 0, PreviewHeight = 0;

  // Lays the report out. Everything is checked before anything goes out:
  // fields in the dataset, events bound, pictures readable. Throws
  // ReportError naming the template and what is wrong.
  Document Build();
  // Builds and sends to the device; records the job once it went out.
  void Print();

 private:
  static std::string Lower(std::string s);

  Template template_;
  kdb::TDataSet* dataSet_ = nullptr;
  std::map<std::string, Event> events_;
  friend class Layouter;
};

// True for the bytes of a BMP, JPEG or PNG picture that can be read: what
// image items draw.
bool IsPictureData(const std::string& bytes);

// The text of each item of one page, in placing order (bar codes give their data).
std::vector<std::string> PageTexts(const Page& page);
// The document as plain text lines, for a printer that prints the bytes it
// gets as they are: the items of one row of the page share a line, each at
// the column its place on the page gives (`columns` characters across the
// page) and aligned in its box as on paper; the lines of a memo go one
// under another; pictures, lines and shapes are left out and a bar code
// gives its data. Pages are parted by an empty line. UTF-8 in, UTF-8 out.
std::vector<std::string> PlainTextLines(const Document& doc, int columns = 42);
// The record of a laid-out document going to `device`.
RecordedJob JobOf(const Document& doc, const std::string& printer, int copies, Device device);
// Sends a laid-out document as a PDF to a printer queue ("" = the default)
// through the printer connection, then records the job. Throws ReportError.
void PrintDocument(const Document& doc, const std::string& printer, int copies);

}  // namespace rpt
