/*
 * Turns a fixed table of column lists into printable layouts for the day's close and the drawer
 * count, and writes those layouts to the report store as JSON. ListShape copies a table entry into
 * a ListReport, and ListTemplate builds the bands from such a report. DayEndReportTemplates runs
 * every entry through both, and StoreDayEndReportTemplates stores the results by name.
 * ListTemplate also takes a report whose title, paper height or foot text a caller has filled in.
 */
#include "payments/dayend_templates.h"

#include <stdexcept>

#include "payments/end_of_day_reports.h"
#include "platform/report/store.h"
#include "platform/report/sysvar.h"

namespace payments {

rpt::Item ListText(const std::string& name, const std::string& text, double x, double y, double w, double h,
                   double size, bool bold, bool right) {
  rpt::Item i;
  i.Kind = rpt::ItemKind::Text;
  i.Name = name;
  i.Caption = text;
  i.X = x, i.Y = y, i.Width = w, i.Height = h;
  i.TextFont.Size = size;
  i.TextFont.Bold = bold;
  if (right) i.Alignment = rpt::Align::Right;
  return i;
}

namespace {

constexpr double kLetter = 215.9, kReceipt = 88.9;  // mm
constexpr double kListColumnGap = 3;                 // mm

// Columns run left to right with widths in mm; the third value marks a right-aligned column, used
// here for amounts and counts.
struct Shape {
  const char* Name;
  std::vector<ListReport::Column> Columns;
  double PaperWidth;
};

// The table is built on the first call and kept from then on, so the returned reference stays
// valid between calls.
const std::vector<Shape>& Shapes() {
  const std::vector<ListReport::Column> payDetail = {{"InvNum", 25},   {"Pay", 25, true}, {"Credit", 25, true},
                                                     {"Discount", 25, true}, {"", 5},          {"Type", 15}};
  static const std::vector<Shape> shapes = {
      {"DaySummary", {{"Concepto", 60}, {"Valor", 40, true}}, kLetter},
      {"Trans40w", payDetail, kLetter},
      // The English interface's twin; a shop may restyle either.
      {"ETrans40w", payDetail, kLetter},
      {"PayByOper", {{"Oper", 20}, {"Pagos", 30, true}, {"Desc", 30, true}, {"Creditp", 30, true}}, kLetter},
      {"SalesByOper", {{"Oper", 20}, {"Facturado", 30, true}, {"Piezas", 20, true}}, kLetter},
      {"Journal",
       {{"InvNum", 18}, {"Pay", 20, true}, {"Disc", 16, true}, {"Credit", 16, true}, {"Oper", 10}, {"Client", 20},
        {"Pat2", 10}, {"Time", 18}, {"Wsid", 10}, {"Shift", 10}, {"Discl", 10}, {"Type", 10}, {"PayW", 12}},
       kLetter},
      {"Reducidas",
       {{"Num", 18}, {"Client", 40}, {"Total", 22, true}, {"Inicial", 22, true}, {"Reducido", 22, true},
        {"Oper", 12}, {"Term", 12}, {"Hora", 20}},
       kLetter},
      {"Turnos", {{"Turno", 15}, {"Card", 20}, {"Total", 30, true}}, kReceipt},
      {"Cuadre", {{"", 32}, {"Computadora", 25, true}, {"Caja", 22, true}, {"Dif", 22, true}}, kLetter},
      {"DetalleTrans", {{"Tipo", 22}, {"Num", 22}, {"Pay", 24, true}, {"", 4}, {"Cli", 26}, {"Type", 12}}, kLetter},
      {"Cards", {{"Turno", 15}, {"Card", 20}, {"Total", 30, true}}, kReceipt},
      {"Retiros", {{"Cantidad", 25, true}, {"", 4}, {"Descripcion", 55}, {"Cl", 10}}, kReceipt},
      {"ContadoSolo", {{"TotalP", 30, true}, {"", 4}, {"PayW", 20}}, kReceipt},
  };
  return shapes;
}

}  // namespace

// The name must match an entry exactly, case included. The caller gets a copy, so filling it in
// does not change the table.
ListReport ListShape(const std::string& name) {
  for (const Shape& s : Shapes())
    if (name == s.Name) {
      ListReport r;
      r.Name = s.Name;
      r.Columns = s.Columns;
      r.PaperWidth = s.PaperWidth;
      return r;
    }
  throw std::out_of_range("No list report named \"" + name + "\"");
}

rpt::Template ListTemplate(const ListReport& r) {
  rpt::Template tpl;
  tpl.Name = r.Name;
  tpl.Title = "Invoice";
  tpl.Author = "Cleaners";
  tpl.PageWidth = r.PaperWidth;
  // Without a positive height the template keeps the page height it starts with.
  if (r.PaperHeight > 0) tpl.PageHeight = r.PaperHeight;
  const double width = r.PaperWidth - tpl.MarginLeft - tpl.MarginRight;
  rpt::Band title;
  title.Kind = rpt::BandKind::Title;
  title.Name = "Title";
  title.Items.push_back(ListText("LabTitle", r.Title, 0, 0, width, 8, 14, true));
  title.Height = 10;
  rpt::Band header;
  header.Kind = rpt::BandKind::Header;
  header.Name = "Header";
  header.Height = 6;
  rpt::Band detail;
  detail.Kind = rpt::BandKind::Detail;
  detail.Name = "Detail";
  detail.Height = 5;
  // x is the left edge of the current column. In "Journal" the first four columns take 18 + 20 +
  // 16 + 16 = 70 mm, so Oper, left aligned after the right-aligned Credit, starts at 73 with 7 mm
  // of width, and Client still starts at 80.
  double x = 0;
  for (std::size_t c = 0; c < r.Columns.size(); ++c) {
    const auto& col = r.Columns[c];
    // Fields are numbered by column position, so moving a column in Shapes renumbers them while a
    // layout already stored keeps the old numbers.
    const std::string field = "C" + std::to_string(c);
    // A left-aligned column after a right-aligned one starts a little in,
    // or an amount and the text after it read as one ("0.00AA").
    const double gap = (c > 0 && r.Columns[c - 1].Right && !col.Right) ? kListColumnGap : 0;
    header.Items.push_back(ListText("Lab" + field, col.Title, x + gap, 0, col.Width - gap, 5, 9, true, col.Right));
    // The value gets the same box and alignment as its column title, so the two line up on paper.
    rpt::Item f = ListText("DB" + field, "", x + gap, 0, col.Width - gap, 5, 9, false, col.Right);
    f.Kind = rpt::ItemKind::Field;
    f.Field = field;
    detail.Items.push_back(f);
    x += col.Width;
  }
  rpt::Band summary;
  summary.Kind = rpt::BandKind::Summary;
  summary.Name = "Summary";
  summary.Height = 1;
  tpl.Bands = {title, header, detail, summary};
  // The foot text takes the left half of the width and the page number the right half. A report
  // without foot text gets neither.
  if (!r.PageFoot.empty()) {
    rpt::Band foot;
    foot.Kind = rpt::BandKind::Footer;
    foot.Name = "PageFoot";
    foot.Height = 6;
    foot.Items.push_back(ListText("LabPageFoot", r.PageFoot, 0, 1, width / 2, 5, 8, false));
    rpt::Item page = ListText("PageNo", "", width / 2, 1, width / 2, 5, 8, false, true);
    page.Kind = rpt::kSysVarItem;
    page.Field = "PageNoDesc";
    foot.Items.push_back(page);
    tpl.Bands.push_back(foot);
  }
  return tpl;
}

std::vector<rpt::Template> DayEndReportTemplates() {
  std::vector<rpt::Template> v;
  for (const Shape& s : Shapes()) v.push_back(ListTemplate(ListShape(s.Name)));
  return v;
}

// Running this again puts the built-in layouts back over any that a shop restyled under the same
// names.
void StoreDayEndReportTemplates(kdb::TDataSet& reportFile) {
  for (const rpt::Template& t : DayEndReportTemplates())
    rpt::StoreTemplate(reportFile, t.Name, rpt::TemplateToJson(t));
}

}  // namespace payments
