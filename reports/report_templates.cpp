/*
 * Builds the layouts of the printed reports as data: bands that hold items placed in millimetres.
 * Small makers produce the items, List and Narrow assemble common page shapes from them, and the
 * public functions use those shapes as they come, replace some of their bands or build their own.
 * Sums are placed by repeating the walk over the column widths, so a width and the sums to its
 * right must change together. One group of templates is also saved as JSON in a report file, and
 * ShowLogo works later, on a report already made from a template.
 */
#include "reports/report_templates.h"

#include "platform/report/sysvar.h"

#include <filesystem>
#include <tuple>

#include "app/operator_words.h"
#include "app/shop_date.h"
#include "platform/report/report.h"
#include "platform/report/store.h"

namespace reports {

namespace {

using rpt::Align;
using rpt::Band;
using rpt::BandKind;
using rpt::Item;
using rpt::ItemKind;

// The other item makers start from this one and then change Kind, so its defaults (8 point, 5
// high, at the top of the band) reach fields, sums and pictures too, unless the caller passes
// others.
Item Text(const std::string& name, double x, double w, const std::string& caption, double size = 8, bool bold = false,
          Align align = Align::Left, double y = 0, double h = 5) {
  Item i;
  i.Kind = ItemKind::Text;
  i.Name = name;
  i.X = x, i.Y = y, i.Width = w, i.Height = h;
  i.Caption = caption;
  i.TextFont.Size = size;
  i.TextFont.Bold = bold;
  i.Alignment = align;
  return i;
}
// The item is named after its field, "Num" giving "DBNum", so placing the same field twice in a
// template gives two items one name.
Item Field(const std::string& field, double x, double w, const std::string& format = {}, Align align = Align::Left,
           double y = 0) {
  Item i = Text("DB" + field, x, w, {}, 8, false, align, y);
  i.Kind = ItemKind::Field;
  i.Field = field;
  i.Format = format;
  return i;
}
// Takes no vertical position: a sum meant for a second row gets its Y set by the caller
// afterwards.
Item Sum(const std::string& field, double x, double w, const std::string& format) {
  Item i = Text("Sum" + field, x, w, {}, 8, true, Align::Right);
  i.Kind = ItemKind::Sum;
  i.Field = field;
  i.Format = format;
  return i;
}
// The event name doubles as the item's name. No field is attached, so the value has to come from
// whoever handles that event.
Item Calc(const std::string& event, double x, double w) {
  Item i = Text(event, x, w, {}, 8, true, Align::Right);
  i.Kind = ItemKind::Calc;
  i.Event = event;
  return i;
}
// The shop's picture at the top left of a title, shown only when the
// working folder holds logo.jpg (see ShowLogo).
Item LogoItem() {
  // The box is 30 wide and 18 high, so a band that holds it needs at least that height, and text
  // beside it starts further right, at 40 in the templates here.
  Item logo = Text("ppImage1", 0, 30, {}, 8, false, Align::Left, 0, 18);
  logo.Kind = ItemKind::Image;
  logo.Visible = false;
  return logo;
}

Band MakeBand(BandKind kind, const std::string& name, double height, std::vector<Item> items) {
  Band b;
  b.Kind = kind;
  b.Name = name;
  b.Height = height;
  b.Items = std::move(items);
  return b;
}

// One printed column; the alignment serves both its heading and its values. It has no position of
// its own: the position follows from the widths before it, plus a gap of 1 after each column.
struct Column {
  const char* Field;
  const char* Title;
  double Width;
  const char* Format;
  Align Alignment;
};

// A one-column list: a title, the column titles on every page, one line a
// ticket and the sums at the end.
rpt::Template List(const std::string& name, const std::string& title, const std::vector<Column>& cols) {
  rpt::Template t;
  t.Name = name;
  t.Title = title;
  std::vector<Item> heads, fields, sums;
  // Left edge of the current column. With widths 16, 48 and 18 the columns start at 0, 17 and 66.
  double x = 0;
  for (const Column& c : cols) {
    heads.push_back(Text(std::string("T") + c.Field, x, c.Width, c.Title, 8, true, c.Alignment));
    fields.push_back(Field(c.Field, x, c.Width, c.Format, c.Alignment));
    // Just these two exact spellings get a sum at the end. A template with other money or count
    // columns has to fill the summary itself, and "toti" in lower case does not match.
    if (std::string(c.Field) == "Total" || std::string(c.Field) == "Toti")
      sums.push_back(Sum(c.Field, x, c.Width, c.Format));
    x += c.Width + 1;
  }
  // Callers reach the title with Bands.front() and the summary with Bands.back(), so these two
  // must stay first and last.
  t.Bands.push_back(MakeBand(BandKind::Title, "Title", 10, {Text("pplabel1", 0, 200, title, 12, true)}));
  t.Bands.push_back(MakeBand(BandKind::Header, "Header", 6, heads));
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", 5, fields));
  t.Bands.push_back(MakeBand(BandKind::Summary, "Summary", 7, sums));
  return t;
}

// Several narrow columns of number, slot and pieces (or a bar code).
rpt::Template Narrow(const std::string& name, const std::string& title, int count, bool barcode) {
  rpt::Template t;
  t.Name = name;
  t.Title = title;
  t.Cols.Count = count;
  t.Cols.Gap = 3;
  // Width of one column on Letter paper, 215.9 wide, after margins of 6.35 on both sides and gaps
  // of 3, the same 3 as Cols.Gap. Four columns get (215.9 - 12.7 - 9) / 4 = 48.55, two get 100.1.
  const double w = (215.9 - 2 * 6.35 - (count - 1) * 3) / count;
  std::vector<Item> detail;
  if (barcode) {
    // The bar code sits under the number and name, from 6 to 18, which is why the detail band is
    // 20 high in this form and 5 in the other.
    Item b = Text("Bar1", 0, w - 4, {}, 8, false, Align::Left, 6, 12);
    b.Kind = ItemKind::Barcode;
    b.Field = "Num";
    b.Code = rpt::Symbology::Code39;
    detail = {Field("Num", 0, 18), Field("PatName", 19, w - 20), b};
  } else {
    // Pat takes what is left of the column: 6.55 with four columns. Five columns would be 38.24
    // wide and make that width negative, so four is the limit for this layout.
    detail = {Field("Num", 0, 14), Field("Conv", 15, 16), Field("Toti", 32, 8, "0", Align::Right),
              Field("Pat", 41, w - 42)};
  }
  t.Bands.push_back(MakeBand(BandKind::Title, "Title", 10, {Text("pplabel1", 0, 150, title, 12, true)}));
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", barcode ? 20 : 5, detail));
  return t;
}

}  // namespace

// Each ticket, its lines under it, the list's sums at the end (given by the
// form through events: a sum over the rows would count a ticket once for
// each of its lines).
rpt::Template TicketsWithLines(const std::string& name, const std::string& title, const std::string& withTax) {
  // `withTax` names the dataset field printed as the ticket's amount, so the same layout can serve
  // datasets that call it differently.
  rpt::Template wd;
  wd.Name = name;
  wd.Title = title;
  wd.Bands.push_back(MakeBand(BandKind::Title, "Title", 10, {Text("ppLabel12", 0, 120, title, 12, true),
                                                             Text("ppLabelFrom", 125, 30, {}, 9),
                                                             Text("ppLabelTo", 160, 30, {}, 9)}));
  Band ticket = MakeBand(BandKind::GroupHeader, "Ticket", 6,
                         {Field("Num", 0, 16), Field("PatName", 17, 48), Field("Pat2", 66, 6), Field("Pat", 73, 22),
                          Field(withTax, 96, 22, "#,##0.00", Align::Right),
                          Field("Deposit", 119, 20, "#,##0.00", Align::Right), Field("Date", 140, 18, app::kShopDateFormat),
                          Field("Ddate", 159, 18, app::kShopDateFormat), Field("Conv", 178, 12),
                          Field("Toti", 191, 10, "0", Align::Right)});
  // The ticket's band is printed when Num changes, so the dataset must keep the lines of a ticket
  // together.
  ticket.GroupField = "Num";
  // Field has no argument for bold, so it is set here. It must happen before the push below, which
  // copies the band.
  for (Item& i : ticket.Items) i.TextFont.Bold = true;
  wd.Bands.push_back(ticket);
  wd.Bands.push_back(MakeBand(BandKind::Detail, "Lines", 5,
                              {Field("Numi", 10, 10, "0", Align::Right), Field("Desc", 22, 90),
                               Field("Totpc1", 114, 12, "0", Align::Right),
                               Field("Ext", 128, 22, "#,##0.00", Align::Right)}));
  // The totals stand under the ticket columns they belong to: the first has the place of the
  // amount with tax, 96 to 118, and the pieces end at 201 like Toti.
  wd.Bands.push_back(MakeBand(BandKind::Summary, "Summary", 12,
                              {Calc(kLinesTotalWithTax, 96, 22), Calc(kLinesTotal, 140, 30), Calc(kLinesPieces, 180, 21),
                               Text("ppPrinted", 0, 60, {}, 8, false, Align::Left, 6)}));
  return wd;
}

std::vector<rpt::Template> ShippedReportTemplates() {
  // This list and the English one below have the same fields, widths and formats and differ in
  // their headings; a column changed in one needs the same change in the other to keep them alike.
  const std::vector<Column> full = {
      {"Num", "Factura", 16, "", Align::Left},      {"PatName", "Cliente", 48, "", Align::Left},
      {"Date", "Fecha", 18, app::kShopDateFormat, Align::Left}, {"Ddate", "Prometida", 18, app::kShopDateFormat, Align::Left},
      {"Oper", "Op", 6, "", Align::Left},           {"Conv", "Conv", 16, "", Align::Left},
      {"Toti", "Pzs", 10, "0", Align::Right},       {"Total", "Total", 22, "#,##0.00", Align::Right},
      {"Deposit", "Deposito", 20, "#,##0.00", Align::Right}};
  const std::vector<Column> english = {
      {"Num", "Invoice", 16, "", Align::Left},      {"PatName", "Customer", 48, "", Align::Left},
      {"Date", "Date", 18, app::kShopDateFormat, Align::Left}, {"Ddate", "Due", 18, app::kShopDateFormat, Align::Left},
      {"Oper", "Op", 6, "", Align::Left},           {"Conv", "Conv", 16, "", Align::Left},
      {"Toti", "Pcs", 10, "0", Align::Right},       {"Total", "Total", 22, "#,##0.00", Align::Right},
      {"Deposit", "Deposit", 20, "#,##0.00", Align::Right}};
  const std::vector<Column> byClient = {
      {"Pat", "Client", 24, "", Align::Left},   {"PatName", "Name", 50, "", Align::Left},
      {"Num", "Invoice", 18, "", Align::Left},  {"Conv", "Conv", 18, "", Align::Left},
      {"Toti", "Pcs", 12, "0", Align::Right},   {"Total", "Total", 24, "#,##0.00", Align::Right}};
  const std::vector<Column> bySlot = {
      {"Conv", "Conv", 20, "", Align::Left},    {"Num", "Invoice", 18, "", Align::Left},
      {"PatName", "Name", 50, "", Align::Left}, {"Toti", "Pcs", 12, "0", Align::Right},
      {"Total", "Total", 24, "#,##0.00", Align::Right}};
  // The names given here are the keys under which StoreShippedReportTemplates saves the templates,
  // so renaming one changes where it is stored.
  std::vector<rpt::Template> v = {
      List("repinv", "Facturas", full),
      List("Erepinv", "Invoices", english),
      Narrow("ERepinv4", "Invoices", 4, false),
      Narrow("ERepinvt4", "Invoices (history)", 4, false),
      List("Econvrxc", "Conveyor by client", byClient),
      List("EConvrxL", "Conveyor by invoice", bySlot),
      Narrow("ERepinv4bc", "Invoices", 2, true),
  };
  v.push_back(TicketsWithLines("InvLinesWD", "Facturas con detalle", "totptax"));
  return v;
}

rpt::Template UncollectedTemplate() {
  rpt::Template t;
  t.Name = "AuditInvByC";
  t.Title = "List of Invoices older than last payment by client";
  // Fills the gap between LastPmnt, which ends at 149, and conv, which starts at 196. Its text is
  // off; the number already prints in the first column.
  Item bar = Text("Bar1", 150, 45, {}, 8, false, Align::Left, 0, 9);
  bar.Kind = ItemKind::Barcode;
  bar.Field = "Num";
  bar.ShowText = false;
  t.Bands.push_back(MakeBand(BandKind::Title, "Title", 10,
                             {Text("ppLabel1", 0, 200, "List of Invoices older than last payment by client", 12, true)}));
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", 11,
                             {Field("Num", 0, 16), Field("ClientNumber", 17, 22, "", Align::Right), Field("Cli2", 40, 6),
                              Field("ClientName", 47, 45), Field("total", 93, 18, "#,##0.00", Align::Right),
                              Field("DueDate", 112, 18, app::kShopDateFormat), Field("LastPmnt", 131, 18, app::kShopDateFormat),
                              Field("conv", 196, 12), bar}));
  t.Bands.push_back(MakeBand(BandKind::Footer, "Footer", 6, {Text("ppPrinted", 0, 80, {}, 8)}));
  return t;
}

rpt::Template JournalListTemplate() {
  rpt::Template t = List("TransList", "Transacciones",
                         {{"Date", "Fecha", 18, app::kShopDateFormat, Align::Left}, {"InvNum", "Factura", 16, "", Align::Left},
                          {"Oper", "Op", 6, "", Align::Left},            {"Pat", "Cli", 20, "", Align::Left},
                          {"Pat2", "Cli2", 6, "", Align::Left},          {"Pay", "Pagado", 18, "#,##0.00", Align::Right},
                          {"Cash", "Efect", 16, "#,##0.00", Align::Right}, {"Card", "Tarje", 16, "#,##0.00", Align::Right},
                          {"CardType", "Trj", 6, "0", Align::Right},     {"Credit", "Credito", 16, "#,##0.00", Align::Right},
                          {"Disc", "Desc", 14, "#,##0.00", Align::Right}, {"Discl", "Dsc", 6, "0", Align::Right},
                          {"Type", "Tipo", 8, "", Align::Left},          {"Route", "Ruta", 14, "", Align::Left}});
  // `title` and `summary` refer into t.Bands. Adding a band while they are in use could move the
  // vector's storage and leave them dangling.
  Band& title = t.Bands.front();
  // Makes room for the second row of labels, which runs from 9 to 14.
  title.Height = 16;
  title.Items.push_back(Text("LabDesde", 0, 60, {}, 9, false, Align::Left, 9));
  title.Items.push_back(Text("LabHasta", 62, 60, {}, 9, false, Align::Left, 9));
  title.Items.push_back(Text("LabTurno", 124, 40, {}, 9, false, Align::Left, 9));
  title.Items.push_back(Text("LabPrinted", 150, 50, {}, 9, false, Align::Right, 0));
  Band& summary = t.Bands.back();
  summary.Items.clear();
  double x = 0;
  // Repeats the widths of the columns above, so both lists must change together. Columns without a
  // sum are walked too, because they move the later ones: Pay lands at 19 + 17 + 7 + 21 + 7 = 71,
  // under its heading.
  for (const auto& [field, width] : std::vector<std::pair<const char*, double>>{
           {"Date", 18}, {"InvNum", 16}, {"Oper", 6}, {"Pat", 20}, {"Pat2", 6}, {"Pay", 18}, {"Cash", 16},
           {"Card", 16}, {"CardType", 6}, {"Credit", 16}, {"Disc", 14}}) {
    const std::string f = field;
    if (f == "Pay" || f == "Cash" || f == "Card" || f == "Credit" || f == "Disc")
      summary.Items.push_back(Sum(f, x, width, "#,##0.00"));
    x += width + 1;
  }
  // The second row starts at 6 and is 5 high; the 7 that List gives the band would not hold it.
  summary.Height = 12;
  Item net = Sum("PayPlusTax", 120, 40, "$#,##0.00");
  net.Y = 6;
  summary.Items.push_back(Text("TNeto", 90, 30, "Sin impuestos", 8, true, Align::Left, 6));
  summary.Items.push_back(net);
  return t;
}

rpt::Template ReceiptTemplate() {
  rpt::Template t;
  t.Name = "TransRecibo";
  t.Title = "RECIBO";
  t.PageWidth = 80;
  t.PageHeight = 120;
  // Leaves 74 of the 80 for printing, which is the width of the centred title and the right edge
  // of the values, 30 + 44.
  t.MarginLeft = t.MarginRight = 3;
  std::vector<Item> items = {Text("ppLabel1", 0, 74, "RECIBO", 14, true, Align::Center, 0, 8)};
  double y = 10;
  for (const auto& [caption, field, format] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"Fecha", "Date", app::kShopDateFormat}, {"Num Fac", "InvNum", ""}, {"Pagado", "Pay", "#,##0.00"},
           {"Descuento", "Disc", "#,##0.00"}, {"Empleado", "Oper", ""}, {"Cliente", "Pat", ""}, {"Hora", "Time", ""}}) {
    items.push_back(Text(std::string("T") + field, 0, 28, caption, 10, false, Align::Left, y, 6));
    items.push_back(Field(field, 30, 44, format, Align::Left, y));
    // items.back() is the field just added; Field gives 8 point and height 5, and the caption
    // beside it has 10 and 6.
    items.back().TextFont.Size = 10;
    items.back().Height = 6;
    y += 7;
  }
  // Seven rows of 7 from 10 on bring y to 59, so the band is 61 high. Two records would need 122
  // and do not fit on one page of 120.
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", y + 2, items));
  return t;
}

rpt::Template TaxReportTemplate() {
  rpt::Template t = List("TaxRep", "Tax Report",
                         {{"Date", "Date", 22, app::kShopDateFormat, Align::Left}, {"Pay", "Pay", 26, "#,##0.00", Align::Right},
                          {"Tax1", "Tax1", 22, "#,##0.00", Align::Right}, {"Tax2", "Tax2", 22, "#,##0.00", Align::Right},
                          {"Route", "Route", 20, "", Align::Left}});
  Band& summary = t.Bands.back();
  // No column here is called Total or Toti, so List leaves the summary empty. The positions are
  // worked out by hand from the widths: Pay at 22 + 1 = 23, Tax1 at 23 + 27 = 50, Tax2 at 50 + 23
  // = 73. This comes before the next push, which may invalidate `summary`.
  summary.Items = {Sum("Pay", 23, 26, "#,##0.00"), Sum("Tax1", 50, 22, "#,##0.00"), Sum("Tax2", 73, 22, "#,##0.00")};
  t.Bands.push_back(MakeBand(BandKind::Footer, "Footer", 6, {Text("ppPrinted", 0, 80, {}, 8)}));
  return t;
}

rpt::Template TaxSummaryTemplate() {
  rpt::Template t;
  t.Name = "TaxSum";
  t.Title = "Tax Report Group by Date";
  t.Bands.push_back(MakeBand(BandKind::Title, "Title", 10, {Text("pplabel1", 0, 200, "Tax Report Group by Date", 12, true)}));
  t.Bands.push_back(MakeBand(BandKind::Header, "Header", 6,
                             {Text("TDate", 0, 24, "Date", 8, true), Text("TTax1", 25, 24, "Tax1", 8, true, Align::Right),
                              Text("TTax2", 50, 24, "Tax2", 8, true, Align::Right)}));
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", 5,
                             {Field("date", 0, 24, app::kShopDateFormat), Field("Tax1", 25, 24, "#,##0.00", Align::Right),
                              Field("Tax2", 50, 24, "#,##0.00", Align::Right)}));
  // Two labels without text, reached by name: the first stands beside "Tributable" at 7, the
  // second below it at 13, ending at 18 in a band of 20.
  Item label47 = Text("ppLabel47", 25, 120, {}, 9, true, Align::Left, 7);
  Item label48 = Text("ppLabel48", 25, 120, {}, 9, false, Align::Left, 13);
  t.Bands.push_back(MakeBand(BandKind::Summary, "Summary", 20,
                             {Sum("Tax1", 25, 24, "$#,##0.00"), Sum("Tax2", 50, 24, "$#,##0.00"),
                              Text("TTributable", 0, 24, "Tributable", 9, true, Align::Left, 7), label47, label48}));
  t.Bands.push_back(MakeBand(BandKind::Footer, "Footer", 6, {Text("ppPrinted", 0, 80, {}, 8)}));
  return t;
}

rpt::Template PiecesByItemTemplate(bool withMoney) {
  // The field names are those of the queries in TTotPcF, including its calculated Menu,
  // Descripcion and Piezas, and must follow any change there. Besides leaving out the money, the
  // second list puts the option before the description.
  std::vector<Column> cols;
  if (withMoney)
    cols = {{"Menu", "Menu", 30, "", Align::Left},          {"menuNum", "Num", 12, "", Align::Right},
            {"Descripcion", "Descripcion", 40, "", Align::Left}, {"menuopt", "Opcion", 14, "", Align::Right},
            {"Sum Of numi", "Facturado", 22, "0", Align::Right}, {"Piezas", "Piezas", 20, "0", Align::Right},
            {"Sum Of ext", "Total", 26, "#,##0.00", Align::Right}};
  else
    cols = {{"Menu", "Menu", 30, "", Align::Left},          {"menuNum", "Num", 12, "", Align::Right},
            {"menuopt", "Opcion", 14, "", Align::Right},     {"Descripcion", "Descripcion", 40, "", Align::Left},
            {"Sum Of numi", "Veces Factur", 24, "0", Align::Right}, {"Piezas", "Piezas", 20, "0", Align::Right}};
  rpt::Template t = List(withMoney ? "TotPcMoney" : "TotPc", "Piezas por articulo", cols);
  // List finds no Total or Toti among these fields, so the sums are made here on the same walk.
  // With money they start at 100, 123 and 144; without, at 100 and 125.
  std::vector<Item> sums;
  double x = 0;
  for (const Column& c : cols) {
    const std::string f = c.Field;
    if (f == "Sum Of numi" || f == "Piezas") sums.push_back(Sum(f, x, c.Width, "0"));
    if (f == "Sum Of ext") sums.push_back(Sum(f, x, c.Width, "#,##0.00"));
    x += c.Width + 1;
  }
  // Sum would name them after the fields, as in "SumSum Of numi". They become Sum0, Sum1 and, with
  // money, Sum2, in column order.
  for (std::size_t i = 0; i < sums.size(); ++i) sums[i].Name = "Sum" + std::to_string(i);
  t.Bands.back().Items = sums;
  return t;
}

rpt::Template InvoiceLinesTemplate() {
  const std::vector<Column> cols = {
      {"date", "Fecha", 18, app::kShopDateFormat, Align::Left}, {"num", "Factura", 14, "", Align::Right},
      {"numi", "Veces", 10, "0", Align::Right},          {"desc", "desc", 44, "", Align::Left},
      {"totchrg", "Facturado", 18, "#,##0.00", Align::Right}, {"upch", "Cargos Adic", 18, "#,##0.00", Align::Right},
      {"toti", "P1", 10, "0", Align::Right},             {"toti2", "P2", 10, "0", Align::Right},
      {"menunum", "Menu #", 12, "", Align::Right},       {"Dist", "Dist", 10, "", Align::Right}};
  rpt::Template t = List("InvlDesglose", "Reporte por Desglose Factura", cols);
  // Swaps List's title band of 10 for one of 20 that can hold the picture, with the title moved
  // right to 40 to clear it.
  t.Bands.front() = MakeBand(BandKind::Title, "Title", 20,
                             {LogoItem(), Text("pplabel1", 40, 160, t.Title, 12, true, Align::Left, 6, 8)});
  std::vector<Item> sums;
  double x = 0;
  for (const Column& c : cols) {
    const std::string f = c.Field;
    if (f == "totchrg") sums.push_back(Sum(f, x, c.Width, "#,##0.00"));
    if (f == "toti" || f == "numi") sums.push_back(Sum(f, x, c.Width, "0"));
    x += c.Width + 1;
  }
  t.Bands.back().Items = sums;
  // The page number comes from a report variable named in Field, not from the dataset; the format
  // takes the page and the page count, as in "Pagina 2 de 5".
  Item page = Text("ppPage", 150, 40, {}, 8, false, Align::Right);
  page.Kind = rpt::kSysVarItem;
  page.Field = "PageNoDesc";
  page.Format = "Pagina %d de %d";
  t.Bands.push_back(MakeBand(BandKind::Footer, "Footer", 6, {Text("ppPrinted", 0, 80, {}, 8), page}));
  return t;
}

rpt::Template ByDepartmentTemplate(bool basePrice) {
  const std::string money = basePrice ? "Cost" : "ext";
  // The column with an empty Field is the money column; the loop below puts "Cost" or "ext" in its
  // place. Its format prints 1234.5 as 1,234.50 and -5 as (5.00).
  const std::vector<Column> cols = {{"conv", "Conv", 14, "", Align::Left},    {"", "Cost", 20, "#,0.00;(#,0.00)", Align::Right},
                                    {"date", "Fecha", 18, "", Align::Left},   {"ddate", "Prometida", 18, "", Align::Left},
                                    {"desc", "desc", 50, "", Align::Left},    {"Dist", "Dist", 10, "", Align::Right},
                                    {"numi", "numi", 10, "", Align::Right},   {"num", "num", 16, "", Align::Right}};
  rpt::Template t;
  t.Name = basePrice ? "ByDepCost" : "ByDepExt";
  t.Title = basePrice ? "Active Invoice By Department on Base Price" : "Active Invoice By Department and invoiced";
  std::vector<Item> heads, fields;
  double x = 0, moneyX = 0;
  for (const Column& c : cols) {
    const std::string field = *c.Field ? c.Field : money;
    // Remembers where the money column starts, 15 with the present widths, so that the
    // department's sum can be put under it. The 20 in that sum repeats the column's width.
    if (!*c.Field) moneyX = x;
    heads.push_back(Text("T" + std::string(c.Title), x, c.Width, c.Title, 8, true, c.Alignment));
    fields.push_back(Field(field, x, c.Width, c.Format, c.Alignment));
    x += c.Width + 1;
  }
  t.Bands.push_back(MakeBand(BandKind::Title, "Title", 12, {Text("Titulo", 0, 190, t.Title, 12, true)}));
  t.Bands.push_back(MakeBand(BandKind::Header, "Header", 6, heads));
  Band head = MakeBand(BandKind::GroupHeader, "DeptHead", 7, {Field("name", 0, 60, "", Align::Left)});
  head.Items[0].TextFont.Bold = true;
  // Header and footer must group on the same field, and the rows must come ordered by Dist;
  // otherwise a department would be split into several groups with partial sums.
  head.GroupField = "Dist";
  t.Bands.push_back(head);
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", 5, fields));
  Band foot = MakeBand(BandKind::GroupFooter, "DeptFoot", 7, {Sum(money, moneyX, 20, "#,0.00;(#,0.00)")});
  foot.GroupField = "Dist";
  t.Bands.push_back(foot);
  return t;
}

rpt::Template DayReportTemplate() {
  rpt::Template t;
  t.Name = "RepDay";
  t.Title = app::InScreenLanguage("Reporte de dias", "Day report");
  t.PageWidth = 279.4;  // Letter, landscape
  t.PageHeight = 215.9;
  struct Col {
    const char* Title;
    const char* Field;
    double Width;
    bool Money;
  };
  // The widths add up to 230 and the 16 gaps make it 246, too wide for upright Letter paper at
  // 215.9, hence the landscape page.
  const Col cols[] = {{"Date", "Date", 17, false},       {"Paid", "TotDollarIn", 18, true},
                      {"Prepaid", "Prepaid", 16, true},  {"PayToBal", "PayToBal", 16, true},
                      {"Discount", "Disc", 15, true},    {"Cash", "Cash", 17, true},
                      {"CreditCard", "CreditCard", 17, true}, {"ATM", "ATM", 15, true},
                      {"Out", "CliOut", 8, false},       {"In", "Cliin", 8, false},
                      {"Pcs In", "ItemQty", 10, false},  {"Pcs Out", "Cntrout", 10, false},
                      {"Sale", "TotSale", 18, true},     {"Cupons", "CupDisc", 14, true},
                      {"Credit", "Credit", 15, true},    {"Reins", "ReinstInv", 8, false},
                      {"New", "NewCli", 8, false}};
  // The shop's lines and the column titles share the page header. The picture ends at 18 and the
  // titles run from 19 to 24, inside the band's 25.
  std::vector<Item> header = {LogoItem(), Text("Name", 40, 180, {}, 14, true, Align::Left, 0, 7),
                              Text("Add1", 40, 180, {}, 10, false, Align::Left, 7, 5),
                              Text("Add2", 40, 180, {}, 10, false, Align::Left, 12, 5)};
  std::vector<Item> detail, sums;
  double x = 0;
  for (const Col& c : cols) {
    const Align a = std::string(c.Field) == "Date" ? Align::Left : Align::Right;
    header.push_back(Text(std::string("T") + c.Field, x, c.Width, c.Title, 7, true, a, 19, 5));
    // Counts print without a thousands separator in the rows but with one in the sums: 1234 in a
    // row, 1,234 at the end. The date gets no sum.
    detail.push_back(Field(c.Field, x, c.Width, std::string(c.Field) == "Date" ? app::kShopDateFormat : c.Money ? "#,##0.00" : "0", a));
    if (std::string(c.Field) != "Date") sums.push_back(Sum(c.Field, x, c.Width, c.Money ? "#,##0.00" : "#,##0"));
    x += c.Width + 1;
  }
  for (Item& i : detail) i.TextFont.Size = 7;
  // Runs before the second row is added, so the column sums shrink to 7 point to fit their narrow
  // columns while the totals below stay at 8.
  for (Item& i : sums) i.TextFont.Size = 7;
  sums.push_back(Text("TPaidTotal", 0, 30, "Total Paid", 8, true, Align::Left, 6));
  // This total and the net further on are worked out by event handlers under these two names; the
  // tax sums between them come straight from the dataset. Calc and Sum take no vertical position,
  // so each gets its Y of 6 by hand.
  Item paid = Calc("ppVariable1Calc", 30, 30);
  paid.Y = 6;
  sums.push_back(paid);
  sums.push_back(Text("TTax1", 70, 12, "Tax1", 8, true, Align::Left, 6));
  Item tax1 = Sum("Tax1", 82, 22, "#,##0.00");
  tax1.Y = 6;
  sums.push_back(tax1);
  sums.push_back(Text("TTax2", 110, 12, "Tax2", 8, true, Align::Left, 6));
  Item tax2 = Sum("Tax2", 122, 22, "#,##0.00");
  tax2.Y = 6;
  sums.push_back(tax2);
  sums.push_back(Text("TNet", 150, 12, "Net", 8, true, Align::Left, 6));
  Item net = Calc("ppVariable2Calc", 162, 30);
  net.Y = 6;
  sums.push_back(net);
  t.Bands.push_back(MakeBand(BandKind::Header, "Header", 25, header));
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", 4.5, detail));
  t.Bands.push_back(MakeBand(BandKind::Summary, "Summary", 12, sums));
  return t;
}

// Saves just the templates of ShippedReportTemplates, each as JSON under its own name. The
// receipt, tax, journal, day and other layouts are not among them and are built from code when
// asked for.
void StoreShippedReportTemplates(kdb::TDataSet& reportFile) {
  for (const rpt::Template& t : ShippedReportTemplates()) rpt::StoreTemplate(reportFile, t.Name, rpt::TemplateToJson(t));
}

// Call it before printing, and for templates built with LogoItem, here the invoice lines and the
// day report, since it looks the picture up by name. With no logo.jpg in the folder the item stays
// hidden and the report prints without it. `folder` comes without a closing slash.
void ShowLogo(rpt::Report& report, const std::string& folder) {
  const std::string logo = folder + "/logo.jpg";
  if (!std::filesystem::exists(logo)) return;
  report.Component("ppImage1").File = logo;
  report.Component("ppImage1").Visible = true;
}

}  // namespace reports
