#include "reports/report_templates.h"

#include "platform/report/store.h"

namespace reports {

namespace {

using rpt::Align;
using rpt::Band;
using rpt::BandKind;
using rpt::Item;
using rpt::ItemKind;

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
Item Field(const std::string& field, double x, double w, const std::string& format = {}, Align align = Align::Left,
           double y = 0) {
  Item i = Text("DB" + field, x, w, {}, 8, false, align, y);
  i.Kind = ItemKind::Field;
  i.Field = field;
  i.Format = format;
  return i;
}
Item Sum(const std::string& field, double x, double w, const std::string& format) {
  Item i = Text("Sum" + field, x, w, {}, 8, true, Align::Right);
  i.Kind = ItemKind::Sum;
  i.Field = field;
  i.Format = format;
  return i;
}
Item Calc(const std::string& event, double x, double w) {
  Item i = Text(event, x, w, {}, 8, true, Align::Right);
  i.Kind = ItemKind::Calc;
  i.Event = event;
  return i;
}
Band MakeBand(BandKind kind, const std::string& name, double height, std::vector<Item> items) {
  Band b;
  b.Kind = kind;
  b.Name = name;
  b.Height = height;
  b.Items = std::move(items);
  return b;
}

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
  double x = 0;
  for (const Column& c : cols) {
    heads.push_back(Text(std::string("T") + c.Field, x, c.Width, c.Title, 8, true, c.Alignment));
    fields.push_back(Field(c.Field, x, c.Width, c.Format, c.Alignment));
    if (std::string(c.Field) == "Total" || std::string(c.Field) == "Toti")
      sums.push_back(Sum(c.Field, x, c.Width, c.Format));
    x += c.Width + 1;
  }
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
  const double w = (215.9 - 2 * 6.35 - (count - 1) * 3) / count;
  std::vector<Item> detail;
  if (barcode) {
    Item b = Text("Bar1", 0, w - 4, {}, 8, false, Align::Left, 6, 12);
    b.Kind = ItemKind::Barcode;
    b.Field = "Num";
    b.Code = rpt::Symbology::Code39;
    detail = {Field("Num", 0, 18), Field("PatName", 19, w - 20), b};
  } else {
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
  rpt::Template wd;
  wd.Name = name;
  wd.Title = title;
  wd.Bands.push_back(MakeBand(BandKind::Title, "Title", 10, {Text("ppLabel12", 0, 120, title, 12, true),
                                                             Text("ppLabelFrom", 125, 30, {}, 9),
                                                             Text("ppLabelTo", 160, 30, {}, 9)}));
  Band ticket = MakeBand(BandKind::GroupHeader, "Ticket", 6,
                         {Field("Num", 0, 16), Field("PatName", 17, 48), Field("Pat2", 66, 6), Field("Pat", 73, 22),
                          Field(withTax, 96, 22, "#,##0.00", Align::Right),
                          Field("Deposit", 119, 20, "#,##0.00", Align::Right), Field("Date", 140, 18, "mm/dd/yyyy"),
                          Field("Ddate", 159, 18, "mm/dd/yyyy"), Field("Conv", 178, 12),
                          Field("Toti", 191, 10, "0", Align::Right)});
  ticket.GroupField = "Num";
  for (Item& i : ticket.Items) i.TextFont.Bold = true;
  wd.Bands.push_back(ticket);
  wd.Bands.push_back(MakeBand(BandKind::Detail, "Lines", 5,
                              {Field("Numi", 10, 10, "0", Align::Right), Field("Desc", 22, 90),
                               Field("Totpc1", 114, 12, "0", Align::Right),
                               Field("Ext", 128, 22, "#,##0.00", Align::Right)}));
  wd.Bands.push_back(MakeBand(BandKind::Summary, "Summary", 12,
                              {Calc(kLinesTotalWithTax, 96, 22), Calc(kLinesTotal, 140, 30), Calc(kLinesPieces, 180, 21),
                               Text("ppPrinted", 0, 60, {}, 8, false, Align::Left, 6)}));
  return wd;
}

std::vector<rpt::Template> ShippedReportTemplates() {
  const std::vector<Column> full = {
      {"Num", "Factura", 16, "", Align::Left},      {"PatName", "Cliente", 48, "", Align::Left},
      {"Date", "Fecha", 18, "mm/dd/yyyy", Align::Left}, {"Ddate", "Prometida", 18, "mm/dd/yyyy", Align::Left},
      {"Oper", "Op", 6, "", Align::Left},           {"Conv", "Conv", 16, "", Align::Left},
      {"Toti", "Pzs", 10, "0", Align::Right},       {"Total", "Total", 22, "#,##0.00", Align::Right},
      {"Deposit", "Deposito", 20, "#,##0.00", Align::Right}};
  const std::vector<Column> english = {
      {"Num", "Invoice", 16, "", Align::Left},      {"PatName", "Customer", 48, "", Align::Left},
      {"Date", "Date", 18, "mm/dd/yyyy", Align::Left}, {"Ddate", "Due", 18, "mm/dd/yyyy", Align::Left},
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
  Item bar = Text("Bar1", 150, 45, {}, 8, false, Align::Left, 0, 9);
  bar.Kind = ItemKind::Barcode;
  bar.Field = "Num";
  bar.ShowText = false;
  t.Bands.push_back(MakeBand(BandKind::Title, "Title", 10,
                             {Text("ppLabel1", 0, 200, "List of Invoices older than last payment by client", 12, true)}));
  t.Bands.push_back(MakeBand(BandKind::Detail, "Detail", 11,
                             {Field("Num", 0, 16), Field("ClientNumber", 17, 22, "", Align::Right), Field("Cli2", 40, 6),
                              Field("ClientName", 47, 45), Field("total", 93, 18, "#,##0.00", Align::Right),
                              Field("DueDate", 112, 18, "mm/dd/yyyy"), Field("LastPmnt", 131, 18, "mm/dd/yyyy"),
                              Field("conv", 196, 12), bar}));
  t.Bands.push_back(MakeBand(BandKind::Footer, "Footer", 6, {Text("ppPrinted", 0, 80, {}, 8)}));
  return t;
}

rpt::Template DayReportTemplate() {
  rpt::Template t;
  t.Name = "RepDay";
  t.Title = "Day report";
  t.PageWidth = 279.4;  // Letter, landscape
  t.PageHeight = 215.9;
  struct Col {
    const char* Title;
    const char* Field;
    double Width;
    bool Money;
  };
  const Col cols[] = {{"Date", "Date", 17, false},       {"Paid", "TotDollarIn", 18, true},
                      {"Prepaid", "Prepaid", 16, true},  {"PayToBal", "PayToBal", 16, true},
                      {"Discount", "Disc", 15, true},    {"Cash", "Cash", 17, true},
                      {"CreditCard", "CreditCard", 17, true}, {"ATM", "ATM", 15, true},
                      {"Out", "CliOut", 8, false},       {"In", "Cliin", 8, false},
                      {"Pcs In", "ItemQty", 10, false},  {"Pcs Out", "Cntrout", 10, false},
                      {"Sale", "TotSale", 18, true},     {"Cupons", "CupDisc", 14, true},
                      {"Credit", "Credit", 15, true},    {"Reins", "ReinstInv", 8, false},
                      {"New", "NewCli", 8, false}};
  Item logo = Text("ppImage1", 0, 30, {}, 8, false, Align::Left, 0, 18);
  logo.Kind = ItemKind::Image;
  logo.Visible = false;  // only when the working folder holds logo.jpg
  std::vector<Item> header = {logo, Text("Name", 40, 180, {}, 14, true, Align::Left, 0, 7),
                              Text("Add1", 40, 180, {}, 10, false, Align::Left, 7, 5),
                              Text("Add2", 40, 180, {}, 10, false, Align::Left, 12, 5)};
  std::vector<Item> detail, sums;
  double x = 0;
  for (const Col& c : cols) {
    const Align a = std::string(c.Field) == "Date" ? Align::Left : Align::Right;
    header.push_back(Text(std::string("T") + c.Field, x, c.Width, c.Title, 7, true, a, 19, 5));
    detail.push_back(Field(c.Field, x, c.Width, std::string(c.Field) == "Date" ? "mm/dd/yyyy" : c.Money ? "#,##0.00" : "0", a));
    if (std::string(c.Field) != "Date") sums.push_back(Sum(c.Field, x, c.Width, c.Money ? "#,##0.00" : "#,##0"));
    x += c.Width + 1;
  }
  for (Item& i : detail) i.TextFont.Size = 7;
  for (Item& i : sums) i.TextFont.Size = 7;
  sums.push_back(Text("TPaidTotal", 0, 30, "Total Paid", 8, true, Align::Left, 6));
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

void StoreShippedReportTemplates(kdb::TDataSet& reportFile) {
  for (const rpt::Template& t : ShippedReportTemplates()) rpt::StoreTemplate(reportFile, t.Name, rpt::TemplateToJson(t));
}

}  // namespace reports
