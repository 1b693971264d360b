/*
 * Turns a report template and its dataset into laid-out pages and passes them to a printer, a PDF
 * file or a preview. Report::Print calls Build, which runs one Layouter: it checks the template,
 * walks the records, places bands at a running position, and fills in page numbers and page footer
 * sums late. The finished Document is then rendered or handed on, and JobOf condenses it into an
 * entry of the recorded job list. That list and the printer, preview and mail handlers are
 * process-wide, shared by all reports. PlainTextLines is a separate way out that turns the same
 * Document into rows of characters.
 */
#include "platform/report/report.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <exception>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/devices/spooler.h"
#include "platform/report/barcode.h"
#include "platform/report/expression.h"
#include "platform/report/render.h"
#include "platform/report/sysvar.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace rpt {

// The return after the switch serves a value outside the three devices and gives an empty name,
// not null.
const char* DeviceName(Device d) {
  switch (d) {
    case Device::Printer: return "Printer";
    case Device::Screen: return "Screen";
    case Device::File: return "File";
  }
  return "";
}

std::string RecordedJob::AllText() const {
  std::string all;
  for (const auto& page : Pages)
    for (const std::string& t : page) all += t + "\n";
  return all;
}

std::vector<RecordedJob>& RecordedJobs() {
  static std::vector<RecordedJob> jobs;
  return jobs;
}
void ClearRecordedJobs() { RecordedJobs().clear(); }

// Keeps the newest 100 jobs. With 100 already held, 100 - 100 + 1 = 1 old job is dropped from the
// front before the new one is added.
void RecordJob(RecordedJob job) {
  constexpr std::size_t kKept = 100;
  auto& jobs = RecordedJobs();
  if (jobs.size() >= kKept) jobs.erase(jobs.begin(), jobs.begin() + std::ptrdiff_t(jobs.size() - kKept + 1));
  jobs.push_back(std::move(job));
}

namespace {
// A static inside the function is built on the first call, so a handler can be set from another
// file's static initialisation. PreviewSlot and MailSlot work the same way.
PrinterSubmit& SubmitSlot() {
  static PrinterSubmit s;
  return s;
}
PreviewShow& PreviewSlot() {
  static PreviewShow s;
  return s;
}
MailSend& MailSlot() {
  static MailSend s;
  return s;
}

// An unreadable file is reported through `ok` and an empty result, not by an exception, so a
// caller must test `ok` to tell it from an empty file.
std::string ReadWholeFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = bool(in);
  std::ostringstream s;
  if (ok) s << in.rdbuf();
  return s.str();
}

// Judges by the format and size that QImageReader reports, without decoding the whole picture. The
// QByteArray borrows the string's memory, so `bytes` must outlive the reader, as it does within
// this call.
bool IsPicture(const std::string& bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  const QByteArray fmt = reader.format();
  return (fmt == "png" || fmt == "jpeg" || fmt == "bmp") && reader.size().isValid();
}

// Without a format, ten significant digits are kept and trailing zeros dropped: 1234.50 gives
// "1234.5", and 0.1 + 0.2 gives "0.3". From eleven integer digits on the text turns to exponent
// form, so large totals need a format.
std::string NumberText(double v, const std::string& format) {
  if (!format.empty()) return ui::FormatDisplayNumber(v, format);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}
}  // namespace

namespace {
// The PDF goes to the program's spooler as a document file; the scheduler
// has taken a copy when the call returns.
void SubmitToSpooler(const std::string& queue, const std::string& pdf, const std::string& title, int copies) {
  std::string path = (std::filesystem::temp_directory_path() / "kalvo-report-XXXXXX").string();
  // mkstemp creates the file and replaces the six X's in place, so `path` holds the real name only
  // after this call.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw ReportError("No temporary file for the print job \"" + title + "\"");
  // A short write counts as failure too, so a truncated PDF is never passed to the spooler.
  const bool written = ::write(fd, pdf.data(), pdf.size()) == ssize_t(pdf.size());
  ::close(fd);
  // The write failure is thrown inside the try so that the catch-all below removes the temporary
  // file. Each way out of this function after mkstemp succeeds has to remove it.
  try {
    if (!written) throw ReportError("The print job \"" + title + "\" could not be written");
    devices::TheSpooler().PrintFile(queue, path, copies, title);
  } catch (const devices::SpoolError& e) {
    std::remove(path.c_str());
    // The spooler's own error rides along, so a caller can tell a missing
    // printer from a failed job.
    std::throw_with_nested(ReportError(e.what()));
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  std::remove(path.c_str());
}
}  // namespace

// An empty handler restores the spooler, so the slot is never left empty by this call.
void SetPrinterSubmit(PrinterSubmit submit) { SubmitSlot() = submit ? std::move(submit) : PrinterSubmit(SubmitToSpooler); }
// Fills the slot on first use, so the result can be called without a test even when
// SetPrinterSubmit was never called.
const PrinterSubmit& GetPrinterSubmit() {
  if (!SubmitSlot()) SubmitSlot() = SubmitToSpooler;
  return SubmitSlot();
}
// An empty handler is allowed here: Report::Print tests the slot and then only records the job.
void SetPreviewShow(PreviewShow show) { PreviewSlot() = std::move(show); }
void SetMailSend(MailSend send) { MailSlot() = std::move(send); }
const MailSend& GetMailSend() { return MailSlot(); }

// Texts come in placing order, not reading order. NewPage places page footers first, so their
// texts stand ahead of the title and header. Bar codes are included, with their data as text.
std::vector<std::string> PageTexts(const Page& page) {
  std::vector<std::string> texts;
  for (const Placed& p : page.Items)
    if (p.Kind != ItemKind::Line && p.Kind != ItemKind::Shape && p.Kind != ItemKind::Image) texts.push_back(p.Text);
  return texts;
}

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9, two bytes, and
// counts as one.
std::size_t CodePoints(const std::string& s) {
  return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `n` characters of UTF-8 text.
std::string FirstCodePoints(const std::string& s, std::size_t n) {
  std::size_t i = 0, seen = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of character n + 1, so the continuation bytes of character n are
      // still included and no character is cut in half.
      if (seen == n) break;
      ++seen;
    }
  }
  return s.substr(0, i);
}

}  // namespace

// Maps millimetres to character columns, cuts each text into pieces of one line, gathers pieces of
// about the same height into rows, and writes each row from left to right. Fonts and word wrap
// play no part: a text breaks only at its own newlines.
std::vector<std::string> PlainTextLines(const Document& doc, int columns) {
  if (columns < 1) columns = 1;
  // Millimetres per character column. A page 80 mm wide in 40 columns has a pitch of 2 mm, so an
  // item at X = 10 starts in column 5. A document without a width is taken as 80 mm wide.
  const double pitch = (doc.Width > 0 ? doc.Width : 80.0) / columns;
  struct Piece {
    double y, x, height;
    int column, width;
    Align align;
    std::string text;
  };
  std::vector<std::string> out;
  for (std::size_t p = 0; p < doc.Pages.size(); ++p) {
    std::vector<Piece> pieces;
    for (const Placed& item : doc.Pages[p].Items) {
      if (item.Kind == ItemKind::Line || item.Kind == ItemKind::Shape || item.Kind == ItemKind::Image) continue;
      if (item.Kind == ItemKind::Barcode && !item.ShowText && item.Text.empty()) continue;
      std::vector<std::string> parts;
      std::string part;
      for (char c : item.Text) {
        if (c == '\r') continue;
        if (c == '\n') {
          parts.push_back(part);
          part.clear();
        } else {
          part += c;
        }
      }
      parts.push_back(part);
      // Lines of one item share its height evenly: three lines in an item 12 mm high at Y = 20 get
      // the tops 20, 24 and 28, so they fall into different rows.
      const double step = parts.size() > 1 ? item.Height / double(parts.size()) : item.Height;
      const int column = std::max(0, int(std::lround(item.X / pitch)));
      const int width = std::max(1, int(std::lround(item.Width / pitch)));
      // Empty lines inside a text of several lines are kept so that they still take a row. An
      // empty text of one line makes no piece.
      for (std::size_t k = 0; k < parts.size(); ++k)
        if (!parts[k].empty() || parts.size() > 1)
          pieces.push_back(Piece{item.Y + double(k) * step, item.X, step, column, width, item.Alignment, parts[k]});
    }
    // The sort is stable, so pieces with equal tops keep the order in which they were placed.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.y < b.y; });
    // A row: the pieces whose tops lie within half a piece's height of the
    // row's first.
    std::size_t i = 0;
    // One empty line separates a page from the one before it.
    if (p > 0) out.push_back(std::string());
    while (i < pieces.size()) {
      std::size_t j = i + 1;
      // Measured from the row's first piece, not from the previous one, so a run of slightly lower
      // pieces can't stretch a row without limit. A first piece 4 mm high takes in tops less than
      // 2 mm below its own.
      const double reach = std::max(0.5, pieces[i].height / 2);
      while (j < pieces.size() && pieces[j].y - pieces[i].y < reach) ++j;
      std::vector<Piece> row(pieces.begin() + long(i), pieces.begin() + long(j));
      std::stable_sort(row.begin(), row.end(), [](const Piece& a, const Piece& b) { return a.x < b.x; });
      std::string line;
      std::size_t used = 0;  // characters in `line`
      for (const Piece& piece : row) {
        std::string text = piece.text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::size_t len = CodePoints(text);
        // Text longer than its item is cut to the item's width, which also keeps the unsigned
        // subtractions for centre and right alignment from wrapping.
        if (len > std::size_t(piece.width)) {
          text = FirstCodePoints(text, std::size_t(piece.width));
          len = std::size_t(piece.width);
        }
        // For a piece at column 10, width 8, with 5 characters, left alignment starts at 10,
        // centre at 10 + 3 / 2 = 11 and right at 10 + 3 = 13.
        std::size_t at = std::size_t(piece.column);
        if (piece.align == Align::Center) at += (std::size_t(piece.width) - len) / 2;
        if (piece.align == Align::Right) at += std::size_t(piece.width) - len;
        // Never over what is already on the line: one blank between.
        if (used > 0 && at <= used) at = used + 1;
        line.append(at - used, ' ');
        line += text;
        // Counted in characters while `line` grows in bytes, so line.size() can't stand in for it
        // once the text holds accents.
        used = at + len;
      }
      out.push_back(line);
      i = j;
    }
  }
  return out;
}

// The bytes are lowered one at a time under the C locale setting. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF.
std::string Report::Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Scans the table from the first record and takes the first match. A dataset that was closed is
// opened and stays open. On success the cursor is left on the matching record; when nothing
// matches it goes back to where it was.
void Report::LoadFromDatabase(kdb::TDataSet& reportFile, const std::string& name) {
  if (!reportFile.Active()) reportFile.Open();
  kdb::TField* repName = reportFile.FindField("RepName");
  kdb::TField* body = reportFile.FindField("Report");
  if (repName == nullptr || body == nullptr) throw ReportError("The report table has no RepName and Report fields");
  // A whole-name comparison without regard to case, whatever the index.
  const kdb::TBookmark keep = reportFile.GetBookmark();
  std::string json;
  bool found = false;
  reportFile.DisableControls();
  try {
    for (reportFile.First(); !reportFile.Eof(); reportFile.Next()) {
      if (SameName(repName->AsString(), name)) {
        json = body->AsString();
        found = true;
        break;
      }
    }
  } catch (...) {
    reportFile.EnableControls();
    throw;
  }
  if (!found && reportFile.BookmarkValid(keep)) reportFile.GotoBookmark(keep);
  reportFile.EnableControls();
  if (!found) throw ReportError("Report template \"" + name + "\" not found");
  // Parsed into a local first, so a template that fails to parse leaves the one already loaded
  // untouched. The name asked for replaces any name in the parsed text.
  Template t = ParseTemplate(json, name);
  t.Name = name;
  template_ = std::move(t);
}

// The reference points into template_, so it must not be used after another template has been
// loaded. BandNamed has the same limit.
Item& Report::Component(const std::string& name) {
  if (Item* i = template_.FindItem(name)) return *i;
  throw ReportError("Report \"" + template_.Name + "\" has no component \"" + name + "\"");
}

Band& Report::BandNamed(const std::string& name) {
  if (Band* b = template_.FindBand(name)) return *b;
  throw ReportError("Report \"" + template_.Name + "\" has no band \"" + name + "\"");
}

// ---------------------------------------------------------------------------
// Laying out.

class Layouter {
 public:
  // Holds references to the report and its template. Sums and cached formulas are keyed by the
  // addresses of the template's bands and items, so these must not move while Run is working.
  explicit Layouter(Report& r) : r_(r), t_(r.template_) {}

  // Serves one run per object, because the document is moved out at the end and the counters
  // aren't reset. Title and author set on the report win over those of the template.
  Document Run() {
    doc_.TemplateName = t_.Name;
    doc_.Title = r_.Title.empty() ? t_.Title : r_.Title;
    doc_.Author = r_.Author.empty() ? t_.Author : r_.Author;
    doc_.Width = t_.PageWidth;
    doc_.Height = t_.PageHeight;
    Check();
    printWidth_ = t_.PageWidth - t_.MarginLeft - t_.MarginRight;
    // Without a set width the columns share what the gaps leave: a print width of 190 with 3
    // columns and a gap of 5 gives (190 - 10) / 3 = 60.
    colWidth_ = t_.Cols.Width > 0 ? t_.Cols.Width : (printWidth_ - t_.Cols.Gap * (t_.Cols.Count - 1)) / t_.Cols.Count;
    // The footer height must be known before the first NewPage, which subtracts it to find the
    // lowest point that bands may reach.
    for (const Band& b : t_.Bands)
      if (b.Kind == BandKind::Footer && Shown(b)) footerHeight_ += b.Height;
    // Sums belong to the group footer, summary or page footer they stand in.
    for (std::size_t bi = 0; bi < t_.Bands.size(); ++bi)
      for (std::size_t ii = 0; ii < t_.Bands[bi].Items.size(); ++ii)
        if (t_.Bands[bi].Items[ii].Kind == ItemKind::Sum) sums_.push_back({&t_.Bands[bi], &t_.Bands[bi].Items[ii], 0});
    NewPage();
    RunDetail();
    // Runs after all records, and nothing resets a summary band's sums on the way, so they hold
    // the total of the whole report.
    for (const Band& b : t_.Bands)
      if (b.Kind == BandKind::Summary) Whole(b);
    // NewPage settles the page before it, so the last page has no later call to do so and is
    // settled here.
    EndPageSums();
    // The second pass: page numbers and the page count, now that every
    // page is laid out.
    const int pages = int(doc_.Pages.size());
    for (const Pending& v : sysVars_)
      doc_.Pages[v.page].Items[v.item].Text = SysVarText(v.var, v.format, int(v.page) + 1, pages);
    return std::move(doc_);
  }

 private:
  // One grouping field with its header and footer band, either of which may be null. `last` is the
  // field's text at the latest record read, compared with the next one to find where a group ends.
  struct Level {
    std::string field;
    const Band* header = nullptr;
    const Band* footer = nullptr;
    std::string last;
  };

  [[noreturn]] void Fail(const std::string& what) const {
    throw ReportError("Report \"" + t_.Name + "\": " + what);
  }
  static bool Shown(const Band& b) { return b.Visible && b.Height > 0; }

  kdb::TField* FieldOf(const std::string& name) const {
    kdb::TDataSet* ds = r_.dataSet_;
    if (ds == nullptr || !ds->Active()) Fail("field \"" + name + "\" has no open dataset");
    kdb::TField* f = ds->FindField(name);
    if (f == nullptr) Fail("field \"" + name + "\" is not in the dataset");
    return f;
  }

  // A calculated item's formula, read once per print.
  const Expression& FormulaOf(const Item& i) {
    auto it = formulas_.find(&i);
    if (it != formulas_.end()) return it->second;
    try {
      return formulas_.emplace(&i, Expression(i.Formula)).first->second;
    } catch (const ReportError& e) {
      Fail("item \"" + i.Name + "\": " + e.what());
    }
  }

  const Event& EventOf(const std::string& name) const {
    auto it = r_.events_.find(Report::Lower(name));
    if (it == r_.events_.end() || !it->second) Fail("event \"" + name + "\" is not bound");
    return it->second;
  }

  // Each file is read and checked once per run. Later placements share the same bytes through the
  // shared pointer.
  std::shared_ptr<const std::string> FilePicture(const std::string& path) {
    auto it = files_.find(path);
    if (it != files_.end()) return it->second;
    bool ok = false;
    auto bytes = std::make_shared<const std::string>(ReadWholeFile(path, ok));
    if (!ok) Fail("picture file \"" + path + "\" cannot be read");
    if (!IsPicture(*bytes)) Fail("picture file \"" + path + "\" is not a BMP, JPEG or PNG picture");
    files_[path] = bytes;
    return bytes;
  }

  // Everything that can be known wrong before a page is laid out.
  void Check() {
    for (const Band& b : t_.Bands) {
      if (!b.GroupField.empty()) FieldOf(b.GroupField);
      if (!b.OnPrint.empty()) EventOf(b.OnPrint);
      for (const Item& i : b.Items) {
        if (!i.OnPrint.empty()) EventOf(i.OnPrint);
        // Items hidden in the template aren't checked beyond their event. If an event makes one
        // visible, its field, file or formula is first tested when it is placed.
        if (!i.Visible) continue;
        if (i.Kind == ItemKind::Calc && !i.Formula.empty()) {
          for (const std::string& f : FormulaOf(i).Fields()) FieldOf(f);
        } else if (i.Kind == ItemKind::Calc) {
          EventOf(i.Event);
        }
        if (!i.Field.empty() && (i.Kind == ItemKind::Field || i.Kind == ItemKind::Sum ||
                                 i.Kind == ItemKind::Image || i.Kind == ItemKind::Barcode))
          FieldOf(i.Field);
        if (i.Kind == ItemKind::Image && i.Field.empty() && !i.File.empty()) FilePicture(i.File);
        if (i.Kind == ItemKind::RichText && !i.File.empty()) {
          bool ok = false;
          ReadWholeFile(i.File, ok);
          if (!ok) Fail("rich text file \"" + i.File + "\" cannot be read");
        }
      }
    }
  }

  // A page footer's sums are the records of its page: written once the page
  // is full, then counted again from zero for the next one.
  void EndPageSums() {
    // The footer items were placed with empty text when the page began. Their stored page and item
    // indexes lead back to them now that the totals are known.
    for (const PageSum& ps : pageSums_)
      doc_.Pages[ps.page].Items[ps.item].Text = NumberText(sums_[ps.sum].total, ps.format);
    pageSums_.clear();
    // Only page footer sums restart here. Sums in group footers and the summary carry on across
    // the page break.
    for (Sum& s : sums_)
      if (s.band->Kind == BandKind::Footer) s.total = 0;
  }

  void NewPage() {
    // Must come before the new page is added and its footers are placed, so that the pending
    // entries still belong only to the page that ends.
    if (!doc_.Pages.empty()) EndPageSums();
    doc_.Pages.emplace_back();
    y_ = t_.MarginTop;
    col_ = 0;
    rowHeight_ = 0;
    // With a page height of 297, a bottom margin of 10 and footers of 7, bands may reach down to
    // 280.
    bottom_ = t_.PageHeight - t_.MarginBottom - footerHeight_;
    double fy = bottom_;
    for (const Band& b : t_.Bands)
      if (b.Kind == BandKind::Footer && Shown(b)) {
        Place(b, t_.MarginLeft, fy);
        fy += b.Height;
      }
    // The title opens the first page, above its header.
    if (doc_.Pages.size() == 1)
      for (const Band& b : t_.Bands)
        if (b.Kind == BandKind::Title && Shown(b)) {
          Place(b, t_.MarginLeft, y_);
          y_ += b.Height;
        }
    for (const Band& b : t_.Bands)
      if (b.Kind == BandKind::Header && Shown(b)) {
        Place(b, t_.MarginLeft, y_);
        y_ += b.Height;
      }
    // Where the body starts, below title and header. Break tests compare y_ with it to tell
    // whether the page holds any body yet.
    pageTop_ = y_;
  }

  // A band across the page (title, header, summary).
  void Whole(const Band& b) {
    if (!Shown(b)) return;
    if (col_ != 0) EndRow();
    // A band breaks to a new page only if something already stands below the header. Without that
    // test a band taller than the page would call for new pages and never fit. The 1e-9 absorbs
    // rounding, so a band that ends exactly at the bottom still fits.
    if (y_ + b.Height > bottom_ + 1e-9 && y_ > pageTop_ + 1e-9 && b.Kind != BandKind::Header) NewPage();
    Place(b, t_.MarginLeft, y_);
    y_ += b.Height;
  }

  void EndRow() {
    // Across: the row ends; down: the columns' bottom is where the last one stopped.
    y_ += t_.Cols.Across ? rowHeight_ : 0;
    col_ = 0;
    rowHeight_ = 0;
    if (!t_.Cols.Across) y_ = std::max(y_, columnsBottom_);
  }

  // A detail or group band, in columns when the template has several.
  void Flow(const Band& b) {
    if (!Shown(b)) return;
    const double h = b.Height;
    if (t_.Cols.Count == 1) {
      if (y_ + h > bottom_ + 1e-9 && y_ > pageTop_ + 1e-9) NewPage();
      Place(b, t_.MarginLeft, y_);
      y_ += h;
      return;
    }
    if (t_.Cols.Across) {
      // The break is decided only when a row starts, so the bands of one row stay on the same
      // page.
      if (col_ == 0 && y_ + h > bottom_ + 1e-9 && y_ > pageTop_ + 1e-9) NewPage();
      Place(b, t_.MarginLeft + col_ * (colWidth_ + t_.Cols.Gap), y_);
      // The tallest band sets the row's height, so the next row starts below all of them.
      rowHeight_ = std::max(rowHeight_, h);
      if (++col_ == t_.Cols.Count) {
        y_ += rowHeight_;
        col_ = 0;
        rowHeight_ = 0;
      }
      return;
    }
    // A negative columnTop_ means that no band has been placed in columns yet. The first one fixes
    // the top that the later columns return to.
    if (col_ == 0 && columnTop_ < 0) columnTop_ = y_;
    if (y_ + h > bottom_ + 1e-9 && y_ > columnTop_ + 1e-9) {
      columnsBottom_ = std::max(columnsBottom_, y_);
      // After the last column a new page starts and the column top is taken again below its
      // header, which can differ from the first page because the title stands only there.
      if (++col_ == t_.Cols.Count) {
        NewPage();
        columnTop_ = y_;
        columnsBottom_ = 0;
      } else {
        y_ = columnTop_;
      }
    }
    Place(b, t_.MarginLeft + col_ * (colWidth_ + t_.Cols.Gap), y_);
    y_ += h;
    // Keeps the lowest point reached in any column, so that EndRow can put the summary below the
    // longest one.
    columnsBottom_ = std::max(columnsBottom_, y_);
  }

  // Walks the dataset once. For each record it closes the groups that ended, opens the new ones,
  // places the detail bands and adds to the sums. The caller's position in the dataset is restored
  // afterwards, also when an error is thrown.
  void RunDetail() {
    std::vector<const Band*> details;
    std::vector<Level> levels;
    auto levelOf = [&levels](const std::string& field) -> Level& {
      for (Level& l : levels)
        if (SameName(l.field, field)) return l;
      levels.push_back({field, nullptr, nullptr, {}});
      return levels.back();
    };
    // Headers are gathered first, so the order of the group headers in the template sets the
    // nesting, outermost first. A footer joins the level with the same field name, or forms an
    // inner level of its own.
    for (const Band& b : t_.Bands) {
      if (b.Kind == BandKind::Detail) details.push_back(&b);
      if (b.Kind == BandKind::GroupHeader) levelOf(b.GroupField).header = &b;
    }
    for (const Band& b : t_.Bands)
      if (b.Kind == BandKind::GroupFooter) levelOf(b.GroupField).footer = &b;

    kdb::TDataSet* ds = r_.dataSet_;
    // A report without a dataset prints its detail bands once, with no groups and no sums added.
    if (ds == nullptr) {
      for (const Band* d : details) Flow(*d);
      if (col_ != 0 || columnTop_ >= 0) EndRow();
      return;
    }
    if (!ds->Active()) Fail("the dataset is not open");
    ds->DisableControls();
    const kdb::TBookmark keep = ds->GetBookmark();
    try {
      bool first = true;
      // The rows are read in windows of a bounded number of rows: a table
      // is read-locked once per window instead of once per read, and a
      // workstation waiting to write waits for one window at most.
      constexpr int kRowsPerWindow = 1000;
      std::optional<kdb::TDataSetReadWindow> window;
      window.emplace(*ds);
      int rowsInWindow = 0;
      for (ds->First(); !ds->Eof(); ds->Next()) {
        if (++rowsInWindow > kRowsPerWindow) {
          // The old window is released before the next is opened; doing both in one step would
          // leave no gap for a waiting writer. The count restarts at 1 because the current record
          // belongs to the new window.
          window.reset();
          window.emplace(*ds);
          rowsInWindow = 1;
        }
        // `changed` ends as the outermost level whose value differs, and all levels inside it
        // change too. With levels customer and order, a new customer gives 0 even if the order
        // number is the same; levels.size() means no group ended.
        std::size_t changed = levels.size();
        for (std::size_t k = 0; k < levels.size(); ++k) {
          const std::string v = ds->FieldByName(levels[k].field).AsString();
          if ((first || v != levels[k].last) && changed == levels.size()) changed = k;
          levels[k].last = v;
        }
        if (!first && changed < levels.size()) {
          // The footers show the group that ends: the record before.
          ds->Prior();
          // Footers run from the innermost level outwards, and the headers below from the outside
          // in, so groups nest properly.
          for (std::size_t k = levels.size(); k-- > changed;)
            if (levels[k].footer) Footer(*levels[k].footer);
          ds->Next();
        }
        for (std::size_t k = changed; k < levels.size(); ++k)
          if (levels[k].header) Flow(*levels[k].header);
        for (const Band* d : details) Flow(*d);
        // Added after the bands of the record are placed. A record that starts a new page
        // therefore counts on that page, and one that starts a new group is not in the footer of
        // the group before.
        for (Sum& s : sums_)
          if (kdb::TField* f = ds->FindField(s.item->Field)) s.total += f->AsFloat();
        first = false;
      }
      if (!first) {
        // The loop ends past the last record, so the cursor goes back to it for the closing
        // footers. An empty dataset skips this and prints no group bands.
        ds->Last();
        for (std::size_t k = levels.size(); k-- > 0;)
          if (levels[k].footer) Footer(*levels[k].footer);
      }
    } catch (...) {
      // The read window lives inside the try block, so it is already released when the position is
      // restored, here and on the normal path.
      if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
      ds->EnableControls();
      throw;
    }
    if (col_ != 0 || columnTop_ >= 0) EndRow();
    if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
    ds->EnableControls();
  }

  // The sums restart only after the band is placed. They do so even when the footer isn't shown,
  // so a hidden footer doesn't carry one group's total into the next.
  void Footer(const Band& b) {
    Flow(b);
    for (Sum& s : sums_)
      if (s.band == &b) s.total = 0;
  }

  // Puts a copy of each visible item on the current page at the given corner. The caller moves y_
  // on by the template band's height, so a band hidden by its event still takes up its space.
  void Place(const Band& source, double x, double y) {
    // Events change a copy, for this placement only; without events the
    // template's band is placed as it is (no copy per record).
    std::optional<Band> changed;
    bool events = !source.OnPrint.empty();
    for (const Item& i : source.Items) events = events || !i.OnPrint.empty() || i.Kind == ItemKind::Calc;
    if (events) changed.emplace(source);
    // The const_cast only gives both cases one type: without events nothing below writes to the
    // band.
    Band& band = events ? *changed : const_cast<Band&>(source);
    if (!band.OnPrint.empty()) {
      EventContext e{r_, &band, nullptr, {}};
      EventOf(band.OnPrint)(e);
      if (!band.Visible) return;
    }
    Page& page = doc_.Pages.back();
    for (std::size_t idx = 0; idx < band.Items.size(); ++idx) {
      std::optional<Item> own;
      if (!band.Items[idx].OnPrint.empty()) own.emplace(band.Items[idx]);
      Item& item = own ? *own : band.Items[idx];
      if (own) {
        EventContext e{r_, &band, &item, {}};
        EventOf(item.OnPrint)(e);
      }
      if (!item.Visible) continue;
      Placed p;
      p.Kind = item.Kind;
      p.Name = item.Name;
      p.X = x + item.X;
      p.Y = y + item.Y;
      p.Width = item.Width;
      p.Height = item.Height;
      p.TextFont = item.TextFont;
      p.Alignment = item.Alignment;
      p.WordWrap = item.WordWrap;
      p.Pen = item.Pen;
      p.Fill = item.Fill;
      p.Shape = item.Shape;
      p.Code = item.Code;
      p.ShowText = item.ShowText;
      if (item.Kind == kSysVarItem)
        sysVars_.push_back({doc_.Pages.size() - 1, page.Items.size(),
                            SysVarNamed(item.Field).value_or(SysVarKind::PageNo), item.Format});
      switch (item.Kind) {
        case ItemKind::Text: p.Text = item.Caption; break;
        case ItemKind::Field: p.Text = ui::FormatFieldText(*FieldOf(item.Field), item.Format); break;
        case ItemKind::Calc: {
          if (!item.Formula.empty()) {
            // Worked out on the source item: the copy placed changes per record.
            ExprValue v;
            try {
              v = FormulaOf(source.Items[idx]).Evaluate([this](const std::string& name) {
                kdb::TField* f = FieldOf(name);
                // A null field enters a formula as empty text, not as zero. Numeric field types
                // enter as numbers, and the others as their text.
                if (f->IsNull()) return ExprValue{true, 0, {}};
                switch (f->DataType()) {
                  case kdb::ftSmallint: case kdb::ftInteger: case kdb::ftWord: case kdb::ftFloat:
                  case kdb::ftCurrency: case kdb::ftBCD: case kdb::ftAutoInc: case kdb::ftLargeint:
                    return ExprValue{false, f->AsFloat(), {}};
                  default:
                    return ExprValue{true, 0, f->AsString()};
                }
              });
            } catch (const ReportError& e) {
              Fail("item \"" + item.Name + "\": " + e.what());
            }
            p.Text = v.IsText ? v.Text : NumberText(v.Number, item.Format);
            break;
          }
          EventContext e{r_, &band, &item, {}};
          EventOf(item.Event)(e);
          p.Text = e.Value;
          break;
        }
        case ItemKind::Sum: {
          if (source.Kind == BandKind::Footer) {
            // Only notes where the text belongs, since the page's records are still to come. The
            // match uses the source band and item, because an event may have put a copy in their
            // place.
            for (std::size_t k = 0; k < sums_.size(); ++k)
              if (sums_[k].band == &source && sums_[k].item == &source.Items[idx])
                pageSums_.push_back({doc_.Pages.size() - 1, page.Items.size(), k, item.Format});
            break;
          }
          double total = 0;
          for (const Sum& s : sums_)
            if (s.band == &source && s.item == &source.Items[idx]) total = s.total;
          p.Text = NumberText(total, item.Format);
          break;
        }
        case ItemKind::Memo: {
          for (std::size_t l = 0; l < item.Lines.size(); ++l) p.Text += (l ? "\n" : "") + item.Lines[l];
          break;
        }
        case ItemKind::RichText: {
          bool ok = true;
          const std::string rtf = item.File.empty() ? item.Caption : ReadWholeFile(item.File, ok);
          if (!ok) Fail("rich text file \"" + item.File + "\" cannot be read");
          p.Text = RtfToText(rtf);
          p.WordWrap = true;
          break;
        }
        case ItemKind::Image: {
          if (!item.Field.empty()) {
            kdb::TField* f = FieldOf(item.Field);
            // A null picture field places nothing at all, not an empty frame. The same holds for
            // an image with neither field nor file.
            if (f->IsNull()) continue;
            auto bytes = std::make_shared<const std::string>(f->AsString());
            if (!IsPicture(*bytes)) Fail("field \"" + item.Field + "\" holds no BMP, JPEG or PNG picture");
            p.Picture = std::move(bytes);
          } else if (!item.File.empty()) {
            p.Picture = FilePicture(item.File);
          } else {
            continue;
          }
          break;
        }
        case ItemKind::Barcode: {
          p.Text = item.Field.empty() ? item.Caption : FieldOf(item.Field)->AsString();
          try {
            // The bars are made from the text as given, before p.Text is replaced by what
            // BarcodeData returns, so the order of these steps matters.
            p.Bars = std::make_shared<const BarcodeShape>(EncodeBarcode(item.Code, p.Text, item.ShowText));
          } catch (const ReportError& e) {
            Fail(std::string("bar code \"") + item.Name + "\": " + e.what());
          }
          p.Text = BarcodeData(item.Code, p.Text);
          break;
        }
        case ItemKind::Line:
        case ItemKind::Shape: break;
      }
      page.Items.push_back(std::move(p));
    }
  }

  struct Pending {  // a system variable placed, filled in once the pages are counted
    std::size_t page, item;
    SysVarKind var;
    std::string format;
  };

  struct PageSum {  // a page footer's sum, written when its page is full
    std::size_t page, item, sum;
    std::string format;
  };

  // A running total for one sum item of the template. It is found again by the addresses of its
  // band and item, not by name.
  struct Sum {
    const Band* band;
    const Item* item;
    double total;
  };

  Report& r_;
  const Template& t_;
  Document doc_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::map<const Item*, Expression> formulas_;
  std::vector<Sum> sums_;
  std::vector<Pending> sysVars_;
  std::vector<PageSum> pageSums_;
  double printWidth_ = 0, colWidth_ = 0, footerHeight_ = 0;
  double y_ = 0, bottom_ = 0, pageTop_ = 0, rowHeight_ = 0;
  double columnTop_ = -1, columnsBottom_ = 0;
  int col_ = 0;
};

Document Report::Build() { return Layouter(*this).Run(); }

// Keeps only the texts of the pages, not their positions or pictures. A copy count below 1 is
// recorded as 1, the same count that PrintDocument passes on.
RecordedJob JobOf(const Document& doc, const std::string& printer, int copies, Device device) {
  RecordedJob job;
  job.TemplateName = doc.TemplateName;
  job.Printer = printer;
  job.Device = DeviceName(device);
  job.Copies = std::max(1, copies);
  job.Title = doc.Title;
  job.PaperWidth = doc.Width;
  job.PaperHeight = doc.Height;
  for (const Page& p : doc.Pages) job.Pages.push_back(PageTexts(p));
  return job;
}

void PrintDocument(const Document& doc, const std::string& printer, int copies) {
  // Submitting comes first, so a job whose handler throws is not recorded. A document without a
  // title is submitted under its template's name.
  GetPrinterSubmit()(printer, RenderPdf(doc), doc.Title.empty() ? doc.TemplateName : doc.Title, std::max(1, copies));
  RecordJob(JobOf(doc, printer, copies, Device::Printer));
}

// The document is laid out before the device is looked at, so layout errors are thrown the same
// way for all three devices and before anything is written or sent.
void Report::Print() {
  Document doc = Build();
  switch (DeviceType) {
    case Device::File: {
      if (FileName.empty()) throw ReportError("Report \"" + template_.Name + "\": no file name for the PDF");
      WritePdfFile(doc, FileName);
      RecordedJob job = JobOf(doc, PrinterName, Copies, Device::File);
      job.FileName = FileName;
      RecordJob(std::move(job));
      return;
    }
    case Device::Printer: PrintDocument(doc, PrinterName, Copies); return;
    case Device::Screen: {
      // Recorded before the preview because the document is moved into the shared pointer on the
      // next line. The job is therefore kept even if no preview handler is set.
      RecordJob(JobOf(doc, PrinterName, Copies, Device::Screen));
      if (PreviewSlot()) PreviewSlot()(*this, std::make_shared<const Document>(std::move(doc)));
      return;
    }
  }
}

bool IsPictureData(const std::string& bytes) { return IsPicture(bytes); }

}  // namespace rpt
