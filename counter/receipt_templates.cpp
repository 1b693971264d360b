/*
 * Builds the print layouts of receipts, work tickets, tags, coupons and notices in code and writes
 * them to a report file dataset. Small helpers make one item each, MakeBand gathers items into a
 * band, Page starts an empty sheet, and a builder per kind of document puts the bands together.
 * ShippedTemplates calls the builders and returns the whole set, which the lookup by name and the
 * two storing functions then walk. Items, fields and events are tied to the printing only by
 * strings, so a misspelt name still compiles and can only show up when a layout is loaded or
 * printed.
 */
#include "counter/receipt_templates.h"

#include "platform/report/store.h"

namespace counter {

namespace {

using rpt::Align;
using rpt::Band;
using rpt::BandKind;
using rpt::Item;
using rpt::ItemKind;

// Paper widths in millimetres: an 80 mm roll, a 3.5 inch roll (3.5 x 25.4 = 88.9) and a letter
// sheet (8.5 x 25.4 = 215.9).
constexpr double kRoll80 = 80.0, kRoll35 = 88.9, kLetter = 215.9;

// The base of the other text-like helpers: they call it for name, place and font, then change
// Kind. Position and size are in millimetres, counted from the corner of the band and not of the
// page.
Item Text(const std::string& name, double x, double y, double w, double h, const std::string& caption,
          double size = 9, bool bold = false, Align align = Align::Left) {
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
// The caption stays empty because the text comes from the dataset column named by field. An empty
// format leaves the value without a display pattern.
Item Field(const std::string& name, const std::string& field, double x, double y, double w, double h,
           double size = 9, Align align = Align::Left, const std::string& format = {}) {
  Item i = Text(name, x, y, w, h, {}, size, false, align);
  i.Kind = ItemKind::Field;
  i.Field = field;
  i.Format = format;
  return i;
}
// Event is the name of the handler that works out the text at print time. It is separate from the
// item's own name and often differs from it, so look up the event string, not the item name, when
// tracing a value.
Item Calc(const std::string& name, const std::string& event, double x, double y, double w, double h,
          double size = 9, bool bold = false, Align align = Align::Left) {
  Item i = Text(name, x, y, w, h, {}, size, bold, align);
  i.Kind = ItemKind::Calc;
  i.Event = event;
  return i;
}
// Sums are fixed to bold and right-aligned, so they line up with the amount column above them.
Item Sum(const std::string& name, const std::string& field, double x, double y, double w, double h,
         const std::string& format, double size = 9) {
  Item i = Text(name, x, y, w, h, {}, size, true, Align::Right);
  i.Kind = ItemKind::Sum;
  i.Field = field;
  i.Format = format;
  return i;
}
// Starts with no text: whatever prints the layout has to find the memo by name and fill it.
Item Memo(const std::string& name, double x, double y, double w, double h, double size = 8) {
  Item i = Text(name, x, y, w, h, {}, size);
  i.Kind = ItemKind::Memo;
  i.WordWrap = true;
  return i;
}
Item Rich(const std::string& name, double x, double y, double w, double h, const std::string& text) {
  Item i = Text(name, x, y, w, h, text, 10);
  i.Kind = ItemKind::RichText;
  i.WordWrap = true;
  return i;
}
// A horizontal line from the left edge of the band. It gets no name, so it cannot be looked up by
// name as the other items can.
Item Rule(double y, double w) {
  Item i;
  i.Kind = ItemKind::Line;
  i.Y = y, i.Width = w, i.Pen = 0.3;
  return i;
}
// Sets the look of the bar code but not its content, which has to be supplied by item name before
// printing. Code 39 holds digits, capital letters and a few signs, so the value must keep to
// those.
Item Bar(const std::string& name, double x, double y, double w, double h) {
  Item i;
  i.Kind = ItemKind::Barcode;
  i.Name = name;
  i.X = x, i.Y = y, i.Width = w, i.Height = h;
  i.Code = rpt::Symbology::Code39;
  i.ShowText = true;
  return i;
}
// Takes the item by value so that it can wrap a helper call inside an item list. The item stays in
// the layout, switched off, and can be shown later through its name.
Item Hidden(Item i) {
  i.Visible = false;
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
// One margin serves all four sides. Builders lay out in the width that is left, page width less
// twice the margin, so a changed margin must be changed in their arithmetic too.
rpt::Template Page(const std::string& name, const std::string& title, double width, double height,
                   double margin) {
  rpt::Template t;
  t.Name = name;
  t.Title = title;
  t.Author = "Kalvo";
  t.PageWidth = width, t.PageHeight = height;
  t.MarginLeft = t.MarginRight = t.MarginTop = t.MarginBottom = margin;
  return t;
}

// The captions of one language. The two tables below are filled by position and every member has
// the same type, so a word added or moved in only one place still compiles but prints under the
// wrong heading.
struct Words {
  const char *Invoice, *Client, *Phone, *Due, *Qty, *Desc, *Amount, *Pieces, *Subtotal, *Balance, *Reprint,
      *Deposit, *Department;
};
constexpr Words kEs{"FACTURA", "Cliente", "Tel.", "Entrega", "Cant", "Descripcion", "Importe", "Piezas",
                    "Subtotal", "Balance", "REIMPRESION", "Abono", "Departamento"};
constexpr Words kEn{"INVOICE", "Client", "Phone", "Due", "Qty", "Description", "Amount", "Pieces",
                    "Subtotal", "Balance due", "REPRINT", "Deposit", "Department"};

// Decides which bands Receipt builds: Full prints lines and totals, Quick stops after the title
// and a piece count, and Summary adds department and price menu groups plus totals for the whole
// ticket.
enum class Style { Full, Quick, Summary, Departments };

// A receipt: the shop, the ticket and its client, the lines, the totals.
rpt::Template Receipt(const std::string& name, double width, bool english, Style style = Style::Full) {
  const Words& w = english ? kEn : kEs;
  // Only the letter sheet is wider than 100; both rolls, 80 and 88.9, take the narrow margins and
  // smaller fonts.
  const bool letter = width > 100;
  const double margin = letter ? 6.35 : 3;
  // The printable width, from which the columns are derived: 80 - 6 = 74 on the thermal roll, 88.9
  // - 6 = 82.9 on the wide roll, 215.9 - 12.7 = 203.2 on a letter sheet.
  const double W = width - 2 * margin;
  const double big = letter ? 16 : 12, body = letter ? 10 : 8;
  // The height is 11 inches for a letter sheet and a nominal 200 mm for a roll. The roll's figure
  // counts when the printing sets no paper height of its own for the number of lines.
  rpt::Template t = Page(name, std::string(w.Invoice), width, letter ? 279.4 : 200, margin);

  // The fixed reprint caption and the computed ppVariable45 share the place at 14 mm, which is why
  // the caption starts hidden. Item and event numbers do not match here: ppVariable1, the due
  // date, runs ppVariable4Calc, while ppVariable4 in the detail band runs ppVariable1Calc.
  std::vector<Item> head = {
      Text("LabShop", 0, 0, W, 6, "", big, true, Align::Center),
      Text("LabAddr1", 0, 6, W, 4, "", body, false, Align::Center),
      Text("LabAddr2", 0, 10, W, 4, "", body, false, Align::Center),
      Hidden(Text("ReprintLab", 0, 14, W, 5, w.Reprint, big, true, Align::Center)),
      Calc("ppVariable45", "ppVarReprintCalc", 0, 14, W, 5, body, true, Align::Center),
      Text("LabInvoice", 0, 19, W / 2, 6, w.Invoice, big, true),
      Calc("ppInvNum", "ppInvNVarCalc", W / 2, 19, W / 2, 6, big, true, Align::Right),
      Bar("ppDBBarCode2", W * 0.1, 26, W * 0.8, 12),
      Text("LabClient", 0, 40, 16, 4, std::string(w.Client) + ":", body),
      Calc("ppPatV", "ppPatVCalc", 16, 40, 20, 4, body),
      Calc("ppPatNameV", "ppPatNameVCalc", 36, 40, W - 36, 4, body, true),
      Text("LabPhone", 0, 44, 16, 4, std::string(w.Phone), body),
      Text("ppTelephone", 16, 44, W - 16, 4, "", body),
      Text("LabDue", 0, 48, 22, 5, std::string(w.Due) + ":", body + 1, true),
      Calc("ppVariable1", "ppVariable4Calc", 22, 48, 24, 5, body + 1, true),
      Calc("ppEspecial2", "ppSpecialCalc", 40, 48, W - 40, 5, body, true, Align::Right),
      Calc("ppvariable6", "ppVariable6Calc", 0, 53, W, 4, body),
      Calc("ppVarStarch", "ppVarStarchCalc", 0, 57, 10, 4, body, true),
      Calc("ppVarMessg2", "ppVarMessg2Calc", 10, 57, W - 10, 4, body),
      Hidden(Memo("ppDBMemo1", 0, 61, W, 14, body)),
      Rule(62, W),
  };
  if (letter) head.push_back(Text("ppTelephone2", W - 60, 0, 60, 5, "", body, false, Align::Right));
  // The title must be the first band pushed: ShippedTemplates adds the logo to Bands.front() and
  // relies on finding this band there.
  t.Bands.push_back(MakeBand(BandKind::Title, "ppTitleBand1", 63, head));

  if (style == Style::Quick) {
    // A detail band with no items and no height, so the ticket's lines add nothing to the length
    // of the paper.
    t.Bands.push_back(MakeBand(BandKind::Detail, "ppDetailBand1", 0, {}));
    // The piece count uses the item name ppLabPcsS, the same as in the group footer of the longer
    // receipt and on the work ticket, so one lookup by name serves all three.
    t.Bands.push_back(MakeBand(
        BandKind::Summary, "ppSummaryBand1", 22,
        {Text("LabPcs", 0, 0, 30, 6, w.Pieces, big, true),
         Text("ppLabPcsS", 30, 0, W - 30, 6, "", big, true, Align::Right),
         Calc("ppVarLasLineAdd", "ppVarLasLineAddCalc", 0, 12, W, 5, body, false, Align::Center)}));
    // Quick receipts end here and have no column headings, groups, amounts or balance. Anything
    // added below does not reach them.
    return t;
  }

  // Quantity takes 12 percent, amount 25 percent and the description the rest. On the 80 mm roll,
  // with W = 74, that is 8.88, 18.5 and 46.62 mm, so the amount column starts at 55.5.
  const double qty = W * 0.12, amt = W * 0.25, desc = W - qty - amt;
  std::vector<Item> header = {Text("LabQty", 0, 0, qty, 5, w.Qty, body, true),
                              Text("LabDesc", qty, 0, desc, 5, w.Desc, body, true),
                              Text("LabAmt", qty + desc, 0, amt, 5, w.Amount, body, true, Align::Right)};
  if (style == Style::Summary)
    header = {Text("LabQty", 0, 0, qty, 5, w.Qty, body, true),
              Text("LabDesc", qty, 0, desc - 21, 5, w.Desc, body, true),
              Text("LabPcs", qty + desc - 20, 0, 18, 5, w.Pieces, body, true, Align::Right),
              Text("LabAmt", qty + desc, 0, amt, 5, w.Amount, body, true, Align::Right)};
  t.Bands.push_back(MakeBand(BandKind::Header, "ppHeaderBand1", 6, header));
  // Prints nothing itself, but opens the group on Num that ppGroupFooterBand1 closes with the
  // ticket's pieces and subtotal. Both bands must name the same field.
  Band g = MakeBand(BandKind::GroupHeader, "ppGroupHeaderBand1", 0, {});
  g.GroupField = "Num";
  t.Bands.push_back(g);
  if (style == Style::Summary) {
    // The ticket's lines by department, and within it by price menu.
    Band dept = MakeBand(BandKind::GroupHeader, "ppGroupHeaderDept", 6,
                         {Field("ppDBTextDept", "Name", 0, 0.5, W, 5, body + 1, Align::Left)});
    dept.Items[0].TextFont.Bold = true;
    // The break is on Dist while the heading prints Name, so two departments that share a name
    // still get separate groups. The menu band below works the same way, with MenuNum and Title.
    dept.GroupField = "Dist";
    t.Bands.push_back(dept);
    Band menu = MakeBand(BandKind::GroupHeader, "ppGroupHeaderMenu", 5,
                         {Field("ppDBTextTitle", "Title", 3, 0, W - 3, 4.5, body, Align::Left)});
    menu.Items[0].TextFont.Italic = true;
    menu.GroupField = "MenuNum";
    t.Bands.push_back(menu);
  }

  // Price and pieces share the right end of the description column. With that column ending at
  // 55.5 on the 80 mm roll, pieces run from 35.5 to 40.5 and the price from 40.5 to 55.5; the
  // description stops at 34.5, which is why its width is desc - 21.
  Item price = Field("ppDBText10", "Chrg", qty + desc - 15, 0, 15, 4.5, body, Align::Right, "#,##0.00");
  price.OnPrint = "ppDBText10GetText";
  Item pieces = Field("ppDBText16", "Totpc1", qty + desc - 20, 0, 5, 4.5, body, Align::Right);
  pieces.OnPrint = "ppDBText16GetText";
  std::vector<Item> detail = {
      Field("ppDBText1", "Numi", 0, 0, qty, 4.5, body),
      Field("ppDBText2", "Desc", qty, 0, desc - 21, 4.5, body),
      pieces,
      price,
      Calc("ppVariable4", "ppVariable1Calc", qty + desc, 0, amt, 4.5, body, false, Align::Right),
  };
  // Only this pair of layouts has the extra marks and the band event that goes with them. The
  // comparison is exact, including capitals, so renaming the layouts in ShippedTemplates without
  // changing both tests would drop the marks silently.
  if (name == "inv40TMi" || name == "Einv40TMi") {
    detail.push_back(Calc("ppVariable8", "ppVariable8Calc", qty + desc - 28, 0, 4, 4.5, body, true));
    detail.push_back(Hidden(Text("pplabel7", qty + desc - 32, 0, 4, 4.5, "*", body, true)));
  }
  // Replaces the whole list rather than adding to it, so a summary has no unit price and its
  // pieces column can be 18 mm wide instead of 5. The columns must match the header built above
  // for this style.
  if (style == Style::Summary)
    // The group's lines: quantity, description, pieces (none printed for a
    // line of no pieces) and amount.
    detail = {Field("ppDBText1", "Numi", 0, 0, qty, 4.5, body),
              Field("ppDBText2", "Desc", qty, 0, desc - 21, 4.5, body),
              Field("ppDBText14", "Totpc1", qty + desc - 20, 0, 18, 4.5, body, Align::Right),
              Calc("ppVariable4", "ppVariable1Calc", qty + desc, 0, amt, 4.5, body, false, Align::Right)};
  Band d = MakeBand(BandKind::Detail, "ppDetailBand1", 5, detail);
  if (name == "inv40TMi" || name == "Einv40TMi") d.OnPrint = "ppDetailBand1BeforePrint";
  if (style == Style::Summary) d.OnPrint = "wwDSinvlRBDataChange";
  t.Bands.push_back(d);
  // This footer goes in before the ticket's own footer, so that the inner group closes first. A
  // department has no footer of its own; its subtotals are printed per price menu.
  if (style == Style::Summary) {
    // What the group's lines come to.
    Band menuFoot = MakeBand(
        BandKind::GroupFooter, "ppGroupFooterMenu", 6,
        {Rule(0.3, W), Calc("ppVarSumQty", "ppVarSumQtyCalc", 0, 1, qty, 4.5, body, true),
         Text("LabSumGroup", qty, 1, desc - 21, 4.5, w.Subtotal, body, true),
         Calc("ppVarSumPcs", "ppVarSumPcsCalc", qty + desc - 20, 1, 18, 4.5, body, true, Align::Right),
         Calc("ppVarSumAmt", "ppVarSumAmtCalc", qty + desc, 1, amt, 4.5, body, true, Align::Right)});
    menuFoot.GroupField = "MenuNum";
    t.Bands.push_back(menuFoot);
  }

  // Closes the group opened on Num. The subtotal adds up the Ext column of the records, while the
  // piece count is an empty text that has to be filled in by name.
  Band gf = MakeBand(BandKind::GroupFooter, "ppGroupFooterBand1", 6,
                     {Rule(0.5, W), Text("LabPieces", 0, 1, 16, 5, w.Pieces, body, true),
                      Text("ppLabPcsS", 16, 1, 7, 5, "", body, true, Align::Right),
                      Text("LabSubtotal", qty + desc - 24, 1, 24, 5, w.Subtotal, body, true, Align::Right),
                      Sum("ppDBCalcExt", "Ext", qty + desc, 1, amt, 5, "#,##0.00", body)});
  gf.GroupField = "Num";
  t.Bands.push_back(gf);

  // Left edge of the totals' captions, chosen so that a 40 mm caption ends where the amounts
  // begin: on the 80 mm roll 74 - 18.5 - 40 = 15.5, and 15.5 + 40 = 55.5. The larger balance
  // caption starts 10 mm earlier and is 10 mm wider, so it ends at the same place.
  const double lx = W - amt - 40;
  // Tax, credit and balance are computed by events, but the deposit and Label20 are plain texts
  // that stay blank until they are filled. The cut mark and second reprint caption start hidden
  // yet keep their room at the bottom.
  std::vector<Item> foot = {
      Calc("ppVariable19", "ppVariable19Calc", lx, 0, 40, 4.5, body, false, Align::Right),
      Calc("ppVariable15", "vrTaxTotalCalc", W - amt, 0, amt, 4.5, body, false, Align::Right),
      Calc("ppVariable25", "ppVariable20Calc", lx, 4.5, 40, 4.5, body, false, Align::Right),
      Calc("ppVariable18", "ppVariable18Calc", W - amt, 4.5, amt, 4.5, body, false, Align::Right),
      Text("LabDeposit", lx, 9, 40, 4.5, w.Deposit, body, false, Align::Right),
      Text("ppDeposit", W - amt, 9, amt, 4.5, "", body, false, Align::Right),
      Text("LabBalance", lx - 10, 14, 50, 6, w.Balance, body + 1.5, true, Align::Right),
      Calc("ppVariable17", "vrBalanceCalc", W - amt, 14, amt, 6, body + 1.5, true, Align::Right),
      Calc("ppvarCreditL", "ppVarCreditLCalc", 0, 20.5, W - amt, 4.5, body),
      Calc("ppvarCredit", "ppVarCreditCalc", W - amt, 20.5, amt, 4.5, body, false, Align::Right),
      Text("Label20", 0, 25.5, W, 5, "", body + 1, true, Align::Center),
      Memo("ppDBMemo5", 0, 30.5, W, 12, body - 1),
      Calc("ppVarLasLineAdd", "ppVarLasLineAddCalc", 0, 42.5, W, 5, body, false, Align::Center),
      Text("ppDBText38", 0, 47.5, W, 4, "", body - 1, false, Align::Center),
      Hidden(Text("ccCutPaper", 0, 51.5, W, 4, "- - - - - - - - - - - - - - - -", body, false, Align::Center)),
      Hidden(Text("ReprintLab2", 0, 55.5, W, 5, w.Reprint, big, true, Align::Center)),
  };
  // Covers the lowest item, the reprint caption that ends at 55.5 + 5 = 60.5. An item placed lower
  // needs a larger height here.
  double footHeight = 61;
  if (style == Style::Summary) {
    // The summary of the whole ticket: how many groups, pieces and money.
    for (Item& i : foot) i.Y += 16;
    // Must grow by the same 16 mm that the items were just moved down. The three ticket totals and
    // their rule at 15.2 fit in the space this opens, and the band becomes 77 mm high.
    footHeight += 16;
    const char* groups = english ? "Groups" : "Grupos";
    std::vector<Item> sum = {
        Text("LabSumGroups", 0, 0, 40, 4.5, groups, body, true),
        Calc("ppVarSumGroups", "ppVarSumGroupsCalc", 40, 0, 20, 4.5, body, true, Align::Right),
        Text("LabSumPcs", 0, 5, 40, 4.5, w.Pieces, body, true),
        Calc("ppVarSumTotPcs", "ppVarSumTotPcsCalc", 40, 5, 20, 4.5, body, true, Align::Right),
        Text("LabSumAmt", 0, 10, 40, 4.5, "Total", body, true),
        Calc("ppVarSumTotAmt", "ppVarSumTotAmtCalc", 40, 10, 20, 4.5, body, true, Align::Right),
        Rule(15.2, W)};
    // The ticket totals go before the usual foot items, and the joined list then replaces foot, so
    // the one MakeBand call below serves both styles.
    sum.insert(sum.end(), foot.begin(), foot.end());
    foot = std::move(sum);
  }
  t.Bands.push_back(MakeBand(BandKind::Summary, "ppSummaryBand1", footHeight, foot));
  return t;
}

// The work ticket the shop keeps with the garments.
rpt::Template WorkTicket(const std::string& name, bool english) {
  const Words& w = english ? kEn : kEs;
  // Work tickets are laid out for the 80 mm roll whatever paper the receipt uses; 6 is twice the 3
  // mm margin passed to Page.
  const double W = kRoll80 - 6;
  rpt::Template t = Page(name, english ? "Work ticket" : "Orden de trabajo", kRoll80, 150, 3);
  t.Bands.push_back(MakeBand(
      BandKind::Title, "ppTitleBand1", 52,
      {Text("LabShop", 0, 0, W, 5, "", 10, true, Align::Center),
       Text("LabWork", 0, 5, W, 5, english ? "WORK TICKET" : "ORDEN DE TRABAJO", 10, true, Align::Center),
       Calc("ppInvNum", "ppInvNVarCalc", 0, 10, W, 10, 22, true, Align::Center),
       Bar("ppDBBarCode2", W * 0.1, 21, W * 0.8, 11),
       Calc("ppPatNameV", "ppPatNameVCalc", 0, 33, W, 5, 10, true),
       Text("LabDue", 0, 38, 22, 6, w.Due, 11, true), Calc("ppVariable1", "ppVariable4Calc", 22, 38, 24, 6, 11, true),
       Text("LabPcs", 48, 38, 16, 6, w.Pieces, 9), Text("ppLabPcsS", 62, 38, 12, 6, "", 11, true, Align::Right),
       Text("ppLabel35", 0, 44, W, 5, "", 9, false, Align::Center), Rule(50, W)}));
  t.Bands.push_back(MakeBand(BandKind::Detail, "ppDetailBand1", 5,
                             {Field("ppDBText1", "Numi", 0, 0, 8, 4.5, 9),
                              Field("ppDBText2", "Desc", 9, 0, W - 20, 4.5, 9),
                              Field("ppDBText16", "Totpc1", W - 10, 0, 10, 4.5, 9, Align::Right)}));
  return t;
}

// Garment tags on the tag printer: the ticket number, due day and client.
rpt::Template Tag(const std::string& name, bool barcode) {
  const double W = kRoll35 - 4;
  // The page is 38 mm high with 2 mm margins, which leaves exactly the 34 mm of the detail band,
  // so one record fills one tag. Change the two heights together.
  rpt::Template t = Page(name, "Tags", kRoll35, 38, 2);
  std::vector<Item> items = {
      Calc("ppInvNum", "ppInvNVarCalc", 0, 0, W * 0.6, 9, 20, true),
      Calc("ppVariable2", "ppVariable2Calc", W * 0.6, 0, W * 0.4, 9, 12, true, Align::Right),
      Calc("ppPatNameV", "ppPatNameVCalc", 0, 10, W, 5, 9),
      Calc("ppVarStarch", "ppVarStarchCalc", 0, 15, 10, 5, 9, true),
      Calc("ppVarPO", "ppVarPOCalc", W - 10, 15, 10, 5, 9, true, Align::Right),
      Calc("ppVarNum2", "ppVarNum2Calc", W * 0.4, 15, W * 0.3, 5, 9, true, Align::Center),
  };
  // The bar code takes the strip from 20 to 32 mm, which the items above leave free, so the plain
  // tag is the same layout with that strip empty.
  if (barcode) items.push_back(Bar("ppDBBarCode1", 4, 20, W - 8, 12));
  t.Bands.push_back(MakeBand(BandKind::Detail, "ppDetailBand1", 34, items));
  return t;
}

// A strip of the ticket's tag rows (one per piece, then the closing rows).
rpt::Template TagList(const std::string& name, double rowHeight) {
  const double W = kRoll35 - 4;
  // At this height 96 mm are usable between the margins: five rows of 18 mm or eight of 12.
  rpt::Template t = Page(name, "Tags", kRoll35, 100, 2);
  t.Bands.push_back(MakeBand(
      BandKind::Detail, "ppDetailBand1", rowHeight,
      {Field("ppDBTextNum", "Num", 0, 0, W * 0.5, 7, 16, Align::Left),
       Text("ppLabDdateDOW", W * 0.5, 0, W * 0.3, 7, "", 11, true, Align::Right),
       Field("ppDBTextWsid", "Wsid", W * 0.8, 0, W * 0.2, 7, 11, Align::Right),
       Field("ppDBText84", "PatName", 0, 7, W * 0.8, 5, 9), Field("ppDBTextConv", "Conv", W * 0.8, 7, W * 0.2, 5, 11,
                                                                    Align::Right),
       Text("ppLabel18", 0, 12, 8, 4, "", 8, true)}));
  return t;
}

// For short documents of one detail band on the 80 mm roll. The page is the band plus both 3 mm
// margins, so a band of 70 gives a page of 76; the caller must pass a height that covers its
// lowest item.
rpt::Template Simple(const std::string& name, const std::string& title, std::vector<Item> items, double height) {
  rpt::Template t = Page(name, title, kRoll80, height + 6, 3);
  t.Bands.push_back(MakeBand(BandKind::Detail, "ppDetailBand1", height, std::move(items)));
  return t;
}

}  // namespace

// Builds the full set anew on each call and hands the caller its own copy, so changing a returned
// layout does not affect later calls.
std::vector<rpt::Template> ShippedTemplates() {
  std::vector<rpt::Template> all;
  // Adds the Spanish layout and then the English one. An empty English name means that the layout
  // exists in Spanish only, as with FastTu200.
  auto pair = [&](const std::string& es, const std::string& en, double width, Style style = Style::Full) {
    all.push_back(Receipt(es, width, false, style));
    if (!en.empty()) all.push_back(Receipt(en, width, true, style));
  };
  // Thermal 80 mm receipt printers.
  pair("inv40generic", "Einv40generi", kRoll80);
  pair("Inv40TM2", "Einv40TM2", kRoll80);
  pair("Inv40TMT", "Einv40TMT", kRoll80);
  pair("88iiiA", "E88iiiA", kRoll80);
  pair("Inv40TMTiii", "EInv40TMTiii", kRoll80);
  pair("inv40TMi", "Einv40TMi", kRoll80);
  pair("posx", "Eposx", kRoll80);
  all.push_back(Receipt("Eposx2", kRoll80, true));
  pair("88IIIMX", "E88IIIMX", kRoll80);
  pair("TMT88SUMAR", "ETMT88SUMAR", kRoll80, Style::Summary);
  pair("FastTicket", "EFastTicket", kRoll80, Style::Quick);
  pair("FastT_A", "EFastT_A", kRoll80, Style::Quick);
  pair("FastTu200", "", kRoll80, Style::Quick);
  // 3.5 in rolls: label and impact printers.
  pair("zebra", "Ezebra", kRoll35);
  // The loop below takes the last three layouts in the list, which are zebra, Ezebra and this one.
  // A layout added between here and the loop would get the logo, and zebra would lose it.
  all.push_back(Receipt("EZEBRAshort", kRoll35, true, Style::Quick));
  // The zebra receipts carry the shop's logo in the top corner, shown when
  // the shop keeps a "logoprt.bmp" (the printing fills in the file).
  for (std::size_t i = all.size() - 3; i < all.size(); ++i) {
    Item logo;
    logo.Kind = ItemKind::Image;
    logo.Name = kZebraLogoItem;
    logo.Width = 18, logo.Height = 12;
    // Hidden until a picture is supplied, so a shop without a logo file prints no empty frame. The
    // item name is a shared constant because the printing has to find this item again.
    logo.Visible = false;
    all[i].Bands.front().Items.push_back(logo);
  }
  pair("inv40eps", "Einv40eps", kRoll35);
  pair("Dot80", "Edot80", kRoll35);
  // Letter sheets.
  pair("Lazer", "ELazer", kLetter);
  pair("Lazer_5/16", "", kLetter);
  all.push_back(Receipt("ELazerF", kLetter, true));
  pair("Dobleind", "Edobleind", kLetter);
  pair("Dobleind1", "Edoblein", kLetter);

  all.push_back(WorkTicket(kWorkTicketTemplate, false));
  all.push_back(WorkTicket(kEWorkTicketTemplate, true));
  all.push_back(Tag(kTagStripTemplate, false));
  all.push_back(Tag(kTagStripBTemplate, true));
  all.push_back(Tag(kTagJTemplate, true));
  // The strip and star lists differ only in name and row height, 18 mm for the normal ones and 12
  // for the small ones.
  all.push_back(TagList(kTagListTemplate, 18));
  all.push_back(TagList(kTagListSmTemplate, 12));
  all.push_back(TagList(kTagStarTemplate, 18));
  all.push_back(TagList(kTagStarSTemplate, 12));
  all.push_back(Simple(kTagBlankTemplate, "Tags",
                       {Calc("ppVariable67", "ppVariable67Calc", 0, 0, 20, 5, 9),
                        Calc("ppVariable68", "ppVariable68Calc", 0, 12, 20, 5, 9)},
                       18));
  const double W = kRoll80 - 6;
  // The rich text box is empty here and is filled by its item name. It ends at 15 + 60 = 75,
  // inside the 77 mm band.
  all.push_back(Simple(kWarningTemplate, "Warning",
                       {Text("ppLabRelevo", 0, 0, W, 6, "Normas de reclamacion", 11, true, Align::Center),
                        Calc("ppInvNum", "ppInvNVarCalc", 0, 7, W, 6, 12, true, Align::Center),
                        Rich("ppRichText1", 0, 15, W, 60, "")},
                       77));
  all.push_back(Simple(kPromoTemplate, "Promotion",
                       {Text("LabShop", 0, 0, W, 6, "", 11, true, Align::Center),
                        Rich("ppRichText3", 0, 8, W, 60, "")},
                       70));
  // The coupon's bar code is its code (menu 11, position 36 and the last
  // valid day), which the counter's coupon entry reads back.
  all.push_back(Simple(kCouponTemplate, "Coupon",
                       {Text("LabShop", 0, 0, W, 6, "", 11, true, Align::Center),
                        Text("LabAddr1", 0, 6, W, 4, "", 8, false, Align::Center),
                        Text("LabAddr2", 0, 10, W, 4, "", 8, false, Align::Center),
                        Text("LabAddr3", 0, 14, W, 4, "", 8, false, Align::Center),
                        Text("ppLabLCup1", 0, 19, W, 7, "Coupon  Promo", 14, true, Align::Center),
                        Text("ppLabLCup2", 0, 26, W, 6, "", 11, true, Align::Center),
                        Text("LabCuponAmt", 0, 32, W, 9, "", 20, true, Align::Center),
                        Text("ppLabLCup3", 0, 41, W, 5, "", 9, false, Align::Center),
                        Calc("ppPatNameV", "ppPatNameVCalc", 0, 46, W, 5, 9, false, Align::Center),
                        Bar("ppBarCode5", W * 0.1, 52, W * 0.8, 13),
                        Text("ppLabel24", 0, 69, W * 0.4, 5, "Expira", 9, true, Align::Right),
                        Text("ppLabExpire", W * 0.42, 69, W * 0.58, 5, "", 9, true, Align::Left),
                        [&] {
                          // The Text helper has no argument for word wrap, so the item is made in
                          // a lambda called on the spot, which sets the flag and still fits in the
                          // list. Without wrapping, this long sentence would not break across the
                          // 10 mm high box.
                          Item i = Text("ppLabel25", 0, 75, W, 10,
                                        "Valido para su proxima visita. Entregue al momento de hacer la proxima "
                                        "factura.",
                                        8, false, Align::Center);
                          i.WordWrap = true;
                          return i;
                        }()},
                       88));
  all.push_back(Simple(kDrawerTemplate, "Cash Drawer",
                       {Text("LabShop", 0, 0, W, 6, "", 11, true, Align::Center),
                        Text("LabCaja", 0, 7, W, 6, "Caja", 11, false, Align::Center)},
                       16));
  all.push_back(Simple(kAltMsgTemplate, "Message",
                       {Text("ppLabAltMsgInvNum", 0, 0, W, 6, "", 11, true, Align::Center),
                        Memo("ppMemo1", 0, 7, W, 50, 9)},
                       58));
  return all;
}

// Returns a copy of the first layout whose name matches under rpt::SameName. An unknown name
// throws ReportError instead of giving an empty layout, so callers that only want to test for a
// name must catch it.
rpt::Template ShippedTemplate(const std::string& name) {
  for (rpt::Template& t : ShippedTemplates())
    if (rpt::SameName(t.Name, name)) return t;
  throw rpt::ReportError("Report template \"" + name + "\" not found");
}

// Stores every layout without first looking at what the file holds. Use
// StoreMissingShippedTemplates where layouts already in the file have to be kept.
void StoreShippedTemplates(kdb::TDataSet& reportFile) {
  for (const rpt::Template& t : ShippedTemplates())
    rpt::StoreTemplate(reportFile, t.Name, rpt::TemplateToJson(t), t.Title.substr(0, 20));
}

// Adds only the layouts whose names are not yet in the file, so those a shop has changed stay as
// they are. Returns the names added, which is an empty list when nothing was missing.
std::vector<std::string> StoreMissingShippedTemplates(kdb::TDataSet& reportFile) {
  // Read once, before anything is stored: the names are compared with what the file held at the
  // start, not with layouts added during the loop.
  const std::vector<std::string> stored = rpt::StoredTemplateNames(reportFile);
  std::vector<std::string> added;
  for (const rpt::Template& t : ShippedTemplates()) {
    bool present = false;
    for (const std::string& name : stored) present = present || rpt::SameName(name, t.Name);
    if (present) continue;
    // The description is the title cut to 20 characters; a shorter title is stored whole, since
    // substr stops at the end of the string.
    rpt::StoreTemplate(reportFile, t.Name, rpt::TemplateToJson(t), t.Title.substr(0, 20));
    added.push_back(t.Name);
  }
  return added;
}

// The event names a layout may refer to. The list covers every event used by the layouts above and
// also names that none of them uses, such as ppVarTelefonoCalc, so an entry is not dead just
// because no builder here mentions it. A new event in a builder should be added here as well.
const std::vector<std::string>& ReceiptEventNames() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid and callers need not copy the list.
  static const std::vector<std::string> names = {
      "ppInvNVarCalc", "ppPatVCalc",        "ppPatNameVCalc",   "ppVariable4Calc",   "ppSpecialCalc",
      "ppVariable6Calc", "ppVarStarchCalc", "ppVarMessg2Calc",  "ppVariable1Calc",   "vrTaxTotalCalc",
      "vrBalanceCalc",  "ppVariable19Calc", "ppVariable20Calc", "ppVariable18Calc",  "ppVarLasLineAddCalc",
      "ppVarReprintCalc", "ppVarCreditCalc", "ppVarCreditLCalc", "ppVariable8Calc",  "ppVariable2Calc",
      "ppVarPOCalc",    "ppVariable67Calc", "ppVariable68Calc", "ppDBText10GetText", "ppDBText16GetText",
      "ppDetailBand1BeforePrint", "ppVarNum2Calc", "ppVarNumA4Calc", "ppVarNum1Calc", "ppVarNumA5Calc",
      "ppVariable11Calc", "ppTotoiVCalc", "ppVarTelefonoCalc", "ppVarMessage2Calc", "ppVariable9Calc",
      "ppVarInkActvCCalc", "ccCut2Calc", "ppVariableTax2Calc", "ppVariable30Calc", "ppVTax1TxtCalc",
      "ppVariabletax2tCalc", "ppEspecialCalc", "ppEspecial2Calc", "ppVarLotinfoSCalc", "ppVariCMess2Calc",
      "ppVariaROCalc", "ppVariaRoutNCalc", "ppVaribCaddrCalc", "ppVarROrderCalc", "ppVariable21Calc",
      "ppVariable22Calc", "VarDepCalc", "ppDBText14GetText", "ppVariable22Print", "ppVariable26Print",
      "ppDBText10Print", "ReprintLabPrint", "ppReport4bkStartFirstPass", "ppTitleBand3BeforeGenerate",
      "ppTitleBand3AfterGenerate", "ppReport5StartFirstPass", "ppRepPrintInv2BeforeOpenDataPipelines",
      "wwDSinvlRBDataChange", "ppVarSumQtyCalc", "ppVarSumPcsCalc", "ppVarSumAmtCalc", "ppVarSumGroupsCalc",
      "ppVarSumTotPcsCalc", "ppVarSumTotAmtCalc"};
  return names;
}

}  // namespace counter
