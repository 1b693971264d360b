// A report template: a page in millimetres, bands, and the items on them.
// Templates are our own JSON text (platform/report/README.md), stored in the
// data folder's ReportFile table by name. The form that prints a report
// changes its copy of the template at run time (captions, visibility, memo
// lines, band heights, the paper height) before printing it.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rpt {

// Every failure of the report layer: a damaged template, a missing one, a
// field not in the dataset, a picture that is not one, a printer that does
// not exist. The text names the template, field, file or printer.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The newest template format this program reads.
inline constexpr int kFormatVersion = 1;

enum class ItemKind { Text, Field, Calc, Sum, Memo, RichText, Image, Line, Shape, Barcode };
enum class BandKind { Title, Header, GroupHeader, Detail, GroupFooter, Summary, Footer };
enum class Align { Left, Center, Right };
enum class Symbology { Code39, Code128 };
enum class ShapeKind { Rectangle, Ellipse };

struct Font {
  std::string Family = "DejaVu Sans";
  double Size = 10;  // points
  bool Bold = false, Italic = false;
};

struct Item {
  ItemKind Kind = ItemKind::Text;
  std::string Name;
  double X = 0, Y = 0, Width = 0, Height = 0;  // mm, from the band's top left
  bool Visible = true;
  std::string Caption;        // text items; the text drawn by a bar code with no field
  std::string Field;          // field, sum, image and bar-code items
  std::string Format;         // number format of field and sum items ("#,##0.00")
  std::string Event;          // calc items: the named event that gives the value
  std::string Formula;        // calc items: a formula over the record's fields (report/expression.h),
                              // worked out per record; when given it gives the value instead of Event
  std::string OnPrint;        // any item: a named event run before it is placed
  std::vector<std::string> Lines;  // memo items
  std::string File;           // image and rich-text items: a file read at print time
  Font TextFont;
  Align Alignment = Align::Left;
  bool WordWrap = false;
  double Pen = 0.3;           // lines and shapes, mm
  bool Fill = false;          // shapes
  ShapeKind Shape = ShapeKind::Rectangle;
  Symbology Code = Symbology::Code39;
  bool ShowText = true;       // bar codes: the human-readable text below
};

struct Band {
  BandKind Kind = BandKind::Detail;
  std::string Name;
  double Height = 0;        // mm
  bool Visible = true;
  std::string GroupField;   // group header and footer: the field whose change starts a group
  std::string OnPrint;      // a named event run before the band is placed
  std::vector<Item> Items;
};

struct Columns {
  int Count = 1;
  double Width = 0;          // mm; 0 = the printable width divided by the count
  double Gap = 0;            // mm between columns
  bool Across = false;       // labels: left to right, then down; else down, then across
};

struct Template {
  int Version = kFormatVersion;
  std::string Name;
  std::string Title, Author;          // the PDF's title and author
  double PageWidth = 215.9, PageHeight = 279.4;  // mm
  double MarginLeft = 6.35, MarginTop = 6.35, MarginRight = 6.35, MarginBottom = 6.35;
  Columns Cols;
  std::vector<Band> Bands;
  // The template's own data set: one SELECT over the data folder's tables
  // whose rows feed the detail band when no form hands a dataset ("" = none;
  // the form that prints the template gives the records).
  std::string DataSql;

  // The item or band of that name, case-insensitive; null when none.
  Item* FindItem(const std::string& name);
  Band* FindBand(const std::string& name);
};

// Reads a template from its JSON text. Throws ReportError naming `name`
// for text that is not a template, a newer format version, or an unknown
// kind of band or item.
Template ParseTemplate(const std::string& json, const std::string& name);
// The JSON text of a template (what ParseTemplate reads back).
std::string TemplateToJson(const Template& t);

// The plain text of an RTF document: paragraphs become lines, control
// words and destinations are dropped, \'hh escapes are Windows-1252.
std::string RtfToText(const std::string& rtf);

bool SameName(const std::string& a, const std::string& b);

// The name a band kind goes by where a template is designed, in Spanish or
// in English (the screen's language).
const char* BandKindName(BandKind k, bool english = false);

}  // namespace rpt
