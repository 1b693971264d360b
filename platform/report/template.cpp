/*
 * Turns JSON text into a report template and back, and holds the helpers that fill in page-number
 * text and strip RTF to plain text. Reading goes from the page to the bands to their items, and
 * the first fault found ends it with a ReportError, so a caller gets a whole template or none.
 * Both directions share the same word tables, so a kind added there is read and written alike. The
 * writer leaves out many values that equal what the reader falls back to, so the defaults of the
 * two must stay in step.
 */
#include "platform/report/template.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>

#include "platform/report/sysvar.h"

namespace rpt {

bool SameName(const std::string& a, const std::string& b) {
  // The size test must come first, as std::equal reads as many characters of `b` as `a` has. The
  // casts keep bytes above 0x7F from reaching tolower as negative values, which is undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Searches in band order, so the first of several items with the same name wins. The pointer leads
// into the template's own vectors and is no longer valid once bands or items are added or removed.
Item* Template::FindItem(const std::string& name) {
  for (Band& b : Bands)
    for (Item& i : b.Items)
      if (SameName(i.Name, name)) return &i;
  return nullptr;
}

Band* Template::FindBand(const std::string& name) {
  for (Band& b : Bands)
    if (SameName(b.Name, name)) return &b;
  return nullptr;
}

namespace {

// Pairs a word of the JSON text with an enum value, held as int so that one type and one lookup
// serve every enum.
struct Names {
  const char* text;
  int value;
};

const Names kBandKinds[] = {{"title", int(BandKind::Title)},         {"header", int(BandKind::Header)},
                            {"groupHeader", int(BandKind::GroupHeader)}, {"detail", int(BandKind::Detail)},
                            {"groupFooter", int(BandKind::GroupFooter)}, {"summary", int(BandKind::Summary)},
                            {"footer", int(BandKind::Footer)}};
// "sysvar" stands for a value just past the last ItemKind enumerator: Barcode is 9, so kSysVarItem
// is 10. A kind added to the enum after Barcode would take the same number.
const Names kItemKinds[] = {{"text", int(ItemKind::Text)},     {"field", int(ItemKind::Field)},
                            {"calc", int(ItemKind::Calc)},     {"sum", int(ItemKind::Sum)},
                            {"memo", int(ItemKind::Memo)},     {"richText", int(ItemKind::RichText)},
                            {"image", int(ItemKind::Image)},   {"line", int(ItemKind::Line)},
                            {"shape", int(ItemKind::Shape)},   {"barcode", int(ItemKind::Barcode)},
                            {"sysvar", int(kSysVarItem)}};
const Names kAligns[] = {{"left", int(Align::Left)}, {"center", int(Align::Center)}, {"right", int(Align::Right)}};
const Names kCodes[] = {{"code39", int(Symbology::Code39)}, {"code128", int(Symbology::Code128)}};
const Names kShapes[] = {{"rectangle", int(ShapeKind::Rectangle)}, {"ellipse", int(ShapeKind::Ellipse)}};

// Reads one template; the name it holds serves the error texts and stands in when the JSON has no
// name of its own.
class Reader {
 public:
  explicit Reader(std::string name) : name_(std::move(name)) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw ReportError("Report template \"" + name_ + "\" is damaged: " + what);
  }

  template <std::size_t N>
  int Enum(const QJsonObject& o, const char* key, const Names (&table)[N], int fallback, const std::string& where) {
    // Only a missing key takes the fallback. A word not in the table fails, and so does a value
    // that is not a string, which reads as "". Unlike component names, these words must match in
    // case.
    if (!o.contains(key)) return fallback;
    const std::string v = o.value(key).toString().toStdString();
    for (const Names& n : table)
      if (v == n.text) return n.value;
    Fail(where + ": unknown " + key + " \"" + v + "\"");
  }

  // A value of the wrong type gives the fallback just as a missing key does, so a mistyped number
  // is not reported.
  static double Num(const QJsonObject& o, const char* key, double fallback) {
    return o.contains(key) ? o.value(key).toDouble(fallback) : fallback;
  }
  static std::string Str(const QJsonObject& o, const char* key) { return o.value(key).toString().toStdString(); }
  static bool Bool(const QJsonObject& o, const char* key, bool fallback) { return o.value(key).toBool(fallback); }

  Item ReadItem(const QJsonObject& o, const std::string& where) {
    Item i;
    i.Name = Str(o, "name");
    // Names the place for error texts, such as: band "Detail" item "Label3".
    const std::string at = where + (i.Name.empty() ? std::string() : " item \"" + i.Name + "\"");
    // Needed because the fallback of 0 passed below would otherwise turn an item without a kind
    // into a text item.
    if (!o.contains("kind")) Fail(at + ": an item without a kind");
    i.Kind = ItemKind(Enum(o, "kind", kItemKinds, 0, at));
    i.X = Num(o, "x", 0);
    i.Y = Num(o, "y", 0);
    i.Width = Num(o, "w", 0);
    i.Height = Num(o, "h", 0);
    i.Visible = Bool(o, "visible", true);
    i.Caption = Str(o, "text");
    i.Field = Str(o, "field");
    i.Format = Str(o, "format");
    i.Event = Str(o, "event");
    i.Formula = Str(o, "formula");
    i.OnPrint = Str(o, "onPrint");
    i.File = Str(o, "file");
    for (const QJsonValue& l : o.value("lines").toArray()) i.Lines.push_back(l.toString().toStdString());
    const QJsonObject f = o.value("font").toObject();
    // Str gives "" for a missing key, which would wipe out the default family, hence the test; the
    // size keeps its default through the fallback.
    if (f.contains("family")) i.TextFont.Family = Str(f, "family");
    i.TextFont.Size = Num(f, "size", i.TextFont.Size);
    i.TextFont.Bold = Bool(f, "bold", false);
    i.TextFont.Italic = Bool(f, "italic", false);
    i.Alignment = Align(Enum(o, "align", kAligns, int(Align::Left), at));
    i.WordWrap = Bool(o, "wordWrap", false);
    i.Pen = Num(o, "pen", i.Pen);
    i.Fill = Bool(o, "fill", false);
    i.Shape = ShapeKind(Enum(o, "shape", kShapes, int(ShapeKind::Rectangle), at));
    i.Code = Symbology(Enum(o, "symbology", kCodes, int(Symbology::Code39), at));
    i.ShowText = Bool(o, "showText", true);
    // A system variable keeps its name under "var" in the JSON but in Field in memory, so this
    // replaces whatever "field" gave above.
    if (i.Kind == kSysVarItem) {
      i.Field = Str(o, "var");
      if (!SysVarNamed(i.Field)) Fail(at + ": unknown var \"" + i.Field + "\"");
    }
    // Only sizes are checked; X and Y may be negative.
    if (i.Width < 0 || i.Height < 0) Fail(at + ": a negative size");
    if (i.Kind == ItemKind::Calc && i.Event.empty() && i.Formula.empty())
      Fail(at + ": a calculated item without an event or a formula");
    if ((i.Kind == ItemKind::Field || i.Kind == ItemKind::Sum) && i.Field.empty()) Fail(at + ": no field");
    return i;
  }

  Template Read(const std::string& json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (err.error != QJsonParseError::NoError) Fail(err.errorString().toStdString());
    if (!doc.isObject()) Fail("not a template object");
    const QJsonObject o = doc.object();
    Template t;
    if (!o.value("format").isDouble()) Fail("no format version");
    // toInt gives 0 for a number that is not whole, so a format of 1.5 is refused below as version
    // 0.
    t.Version = o.value("format").toInt();
    // Tested before the rest is read, and worded apart from damage, so that a template from a
    // newer program is not called damaged.
    if (t.Version > kFormatVersion)
      throw ReportError("Report template \"" + name_ + "\" has format " + std::to_string(t.Version) +
                        ", newer than this program reads (" + std::to_string(kFormatVersion) + ")");
    if (t.Version < 1) Fail("format version " + std::to_string(t.Version));
    // A name in the JSON wins over the one the caller passed, even when it is empty.
    t.Name = o.contains("name") ? Str(o, "name") : name_;
    t.Title = Str(o, "title");
    t.Author = Str(o, "author");
    const QJsonObject page = o.value("page").toObject();
    t.PageWidth = Num(page, "width", t.PageWidth);
    t.PageHeight = Num(page, "height", t.PageHeight);
    const QJsonArray m = page.value("margins").toArray();
    // Missing or empty margins keep the template's defaults; a list of any other length than four
    // is refused, since the numbers are told apart by position alone.
    if (!m.isEmpty()) {
      if (m.size() != 4) Fail("margins are four numbers: left, top, right, bottom");
      t.MarginLeft = m[0].toDouble();
      t.MarginTop = m[1].toDouble();
      t.MarginRight = m[2].toDouble();
      t.MarginBottom = m[3].toDouble();
    }
    if (t.PageWidth <= 0 || t.PageHeight <= 0) Fail("page size");
    const QJsonObject c = o.value("columns").toObject();
    t.Cols.Count = c.value("count").toInt(1);
    t.Cols.Width = Num(c, "width", 0);
    t.Cols.Gap = Num(c, "gap", 0);
    // Anything but "across", a missing order included, means down and then across.
    t.Cols.Across = Str(c, "order") == "across";
    if (t.Cols.Count < 1) Fail("column count");
    // A template written before templates carried a data set has no
    // "dataSet": it keeps taking its records from the form that prints it.
    if (o.contains("dataSet")) {
      if (!o.value("dataSet").isObject()) Fail("a data set that is not an object");
      t.DataSql = Str(o.value("dataSet").toObject(), "sql");
    }
    if (!o.value("bands").isArray()) Fail("no bands");
    for (const QJsonValue& bv : o.value("bands").toArray()) {
      if (!bv.isObject()) Fail("a band that is not an object");
      const QJsonObject bo = bv.toObject();
      Band b;
      b.Name = Str(bo, "name");
      const std::string where = "band" + (b.Name.empty() ? std::string() : " \"" + b.Name + "\"");
      // As with items, the fallback of 0 would silently make this a title band.
      if (!bo.contains("kind")) Fail(where + " without a kind");
      b.Kind = BandKind(Enum(bo, "kind", kBandKinds, 0, where));
      b.Height = Num(bo, "height", 0);
      b.Visible = Bool(bo, "visible", true);
      b.GroupField = Str(bo, "group");
      b.OnPrint = Str(bo, "onPrint");
      if (b.Height < 0) Fail(where + ": a negative height");
      if ((b.Kind == BandKind::GroupHeader || b.Kind == BandKind::GroupFooter) && b.GroupField.empty())
        Fail(where + ": a group band without a group field");
      for (const QJsonValue& iv : bo.value("items").toArray()) {
        if (!iv.isObject()) Fail(where + ": an item that is not an object");
        b.Items.push_back(ReadItem(iv.toObject(), where));
      }
      t.Bands.push_back(std::move(b));
    }
    return t;
  }

 private:
  std::string name_;
};

// The reverse of Reader::Enum: from value to word. A value that is not in the table gives a null
// string, which the reader would refuse as an unknown word.
template <std::size_t N>
QString NameOf(const Names (&table)[N], int v) {
  for (const Names& n : table)
    if (n.value == v) return n.text;
  return {};
}

}  // namespace

Template ParseTemplate(const std::string& json, const std::string& name) { return Reader(name).Read(json); }

// Optional values are written only when they differ from what the reader assumes for a missing
// key, which keeps the text short. A change to a default in the reader therefore changes the
// meaning of templates already stored.
std::string TemplateToJson(const Template& t) {
  QJsonObject o;
  o["format"] = t.Version;
  o["name"] = QString::fromStdString(t.Name);
  if (!t.Title.empty()) o["title"] = QString::fromStdString(t.Title);
  if (!t.Author.empty()) o["author"] = QString::fromStdString(t.Author);
  o["page"] = QJsonObject{{"width", t.PageWidth},
                          {"height", t.PageHeight},
                          {"margins", QJsonArray{t.MarginLeft, t.MarginTop, t.MarginRight, t.MarginBottom}}};
  // Without a "columns" object the reader takes a count of 1, so a single-column template needs
  // none.
  if (t.Cols.Count != 1)
    o["columns"] = QJsonObject{
        {"count", t.Cols.Count}, {"width", t.Cols.Width}, {"gap", t.Cols.Gap}, {"order", t.Cols.Across ? "across" : "down"}};
  if (!t.DataSql.empty()) o["dataSet"] = QJsonObject{{"sql", QString::fromStdString(t.DataSql)}};
  QJsonArray bands;
  for (const Band& b : t.Bands) {
    QJsonObject bo{{"kind", NameOf(kBandKinds, int(b.Kind))}, {"height", b.Height}};
    if (!b.Name.empty()) bo["name"] = QString::fromStdString(b.Name);
    if (!b.Visible) bo["visible"] = false;
    if (!b.GroupField.empty()) bo["group"] = QString::fromStdString(b.GroupField);
    if (!b.OnPrint.empty()) bo["onPrint"] = QString::fromStdString(b.OnPrint);
    QJsonArray items;
    for (const Item& i : b.Items) {
      QJsonObject io{{"kind", NameOf(kItemKinds, int(i.Kind))}, {"x", i.X}, {"y", i.Y}, {"w", i.Width}, {"h", i.Height}};
      // Empty strings are skipped, as the reader gives "" for a missing key anyway.
      auto put = [&io](const char* key, const std::string& v) {
        if (!v.empty()) io[key] = QString::fromStdString(v);
      };
      put("name", i.Name);
      put("text", i.Caption);
      // Mirrors the reader, which takes a system variable's name from "var" and ignores "field"
      // for that kind.
      put(i.Kind == kSysVarItem ? "var" : "field", i.Field);
      put("format", i.Format);
      put("event", i.Event);
      put("formula", i.Formula);
      put("onPrint", i.OnPrint);
      put("file", i.File);
      if (!i.Visible) io["visible"] = false;
      if (!i.Lines.empty()) {
        QJsonArray lines;
        for (const std::string& l : i.Lines) lines.append(QString::fromStdString(l));
        io["lines"] = lines;
      }
      io["font"] = QJsonObject{{"family", QString::fromStdString(i.TextFont.Family)},
                               {"size", i.TextFont.Size},
                               {"bold", i.TextFont.Bold},
                               {"italic", i.TextFont.Italic}};
      if (i.Alignment != Align::Left) io["align"] = NameOf(kAligns, int(i.Alignment));
      if (i.WordWrap) io["wordWrap"] = true;
      // Pen, fill, shape, symbology and showText go out only for the kinds tested here; on other
      // kinds they read back as defaults.
      if (i.Kind == ItemKind::Line || i.Kind == ItemKind::Shape) io["pen"] = i.Pen;
      if (i.Kind == ItemKind::Shape) {
        io["shape"] = NameOf(kShapes, int(i.Shape));
        io["fill"] = i.Fill;
      }
      if (i.Kind == ItemKind::Barcode) {
        io["symbology"] = NameOf(kCodes, int(i.Code));
        io["showText"] = i.ShowText;
      }
      items.append(io);
    }
    bo["items"] = items;
    bands.append(bo);
  }
  o["bands"] = bands;
  return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

std::optional<SysVarKind> SysVarNamed(const std::string& name) {
  if (SameName(name, "PageNo")) return SysVarKind::PageNo;
  if (SameName(name, "PageCount")) return SysVarKind::PageCount;
  if (SameName(name, "PageNoDesc")) return SysVarKind::PageNoDesc;
  return std::nullopt;
}

std::string SysVarText(SysVarKind var, const std::string& format, int page, int pages) {
  // The first number is the page, or the page count for PageCount; the second is used by
  // PageNoDesc alone. On page 2 of 5, "Pagina %d de %d" becomes "Pagina 2 de 5" for PageNoDesc but
  // "Pagina 2 de %d" for PageNo, whose count is 1.
  const int values[2] = {var == SysVarKind::PageCount ? pages : page, pages};
  const int count = var == SysVarKind::PageNoDesc ? 2 : 1;
  const std::string f = !format.empty() ? format : var == SysVarKind::PageNoDesc ? "Page %d of %d" : "%d";
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // Tested before "%d", and both characters are consumed, so "%%d" gives the text "%d" and takes
    // no number. A lone "%" at the end falls through and is copied.
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 'd' && used < count) {
      out += std::to_string(values[used++]);
      ++i;
    } else {
      out += f[i];
    }
  }
  return out;
}

// One pass over the bytes with a stack that tells, for each open group, whether its text is
// hidden. Text is gathered as UTF-16 and turned into UTF-8 at the end, after trailing line breaks
// are dropped.
std::string RtfToText(const std::string& rtf) {
  static const char16_t kCp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (rtf.rfind("{\\rtf", 0) != 0) return rtf;  // plain text stays as it is
  std::u16string out;
  // The first entry stands for the level outside all groups and is never popped, so back() stays
  // valid even with more closing than opening braces.
  std::vector<bool> skip{false};  // per group: its text is not shown
  const std::size_t n = rtf.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = rtf[i];
    if (c == '{') {
      // A nested group starts out as hidden as the group around it; its closing brace brings back
      // the outer state.
      skip.push_back(skip.back());
    } else if (c == '}') {
      if (skip.size() > 1) skip.pop_back();
    } else if (c == '\\' && i + 1 < n) {
      const char d = rtf[i + 1];
      if (d == '\\' || d == '{' || d == '}') {
        if (!skip.back()) out += char16_t(d);
        ++i;
      } else if (d == '\'' && i + 3 < n) {
        // Two hex digits give one character. Windows-1252 and Unicode agree except from 0x80 to
        // 0x9F, so only that range goes through the table, at index v - 0x80.
        const int v = std::stoi(rtf.substr(i + 2, 2), nullptr, 16);
        if (!skip.back()) out += v >= 0x80 && v < 0xA0 ? kCp1252[v - 0x80] : char16_t(v);
        i += 3;
      } else if (d == '*') {
        // This mark opens a group that a reader may ignore, so the text from here to the group's
        // closing brace is dropped.
        skip.back() = true;
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(d))) {
        std::size_t j = i + 1;
        while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
        // A control word is its letters, then an optional number with sign, then one space that
        // belongs to the word and is not text. For "\fs20 Hi" the word is "fs", the number and the
        // space are passed over, and "Hi" is what remains.
        const std::string word = rtf.substr(i + 1, j - i - 1);
        if (j < n && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
          ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j]))) ++j;
        }
        if (j < n && rtf[j] == ' ') ++j;
        // Stops one short, as the loop's own ++i then lands on the first character after the word.
        i = j - 1;
        static const char* kDestinations[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                              "footer", "generator"};
        // These words open groups holding fonts, colours, pictures and the like; their contents
        // would otherwise show up as text.
        for (const char* dst : kDestinations)
          if (word == dst) skip.back() = true;
        // Whole words are compared, so "pard", which resets paragraph settings, adds no line
        // break.
        if (!skip.back() && (word == "par" || word == "line")) out += u'\n';
        if (!skip.back() && word == "tab") out += u'\t';
      } else {
        ++i;  // \~, \-, \_ and the like
      }
    } else if (c != '\r' && c != '\n' && !skip.back()) {
      out += char16_t(static_cast<unsigned char>(c));
    }
  }
  while (!out.empty() && out.back() == u'\n') out.pop_back();
  return QString::fromStdU16String(out).toStdString();
}

// Returns string literals, so the caller has nothing to free; a value outside the enum gives ""
// rather than null.
const char* BandKindName(BandKind k, bool english) {
  switch (k) {
    case BandKind::Title: return english ? "Title" : "Titulo";
    case BandKind::Header: return english ? "Header" : "Encabezado";
    case BandKind::GroupHeader: return english ? "Group header" : "Encabezado de grupo";
    case BandKind::Detail: return english ? "Detail" : "Detalle";
    case BandKind::GroupFooter: return english ? "Group footer" : "Pie de grupo";
    case BandKind::Summary: return english ? "Summary" : "Resumen";
    case BandKind::Footer: return english ? "Page footer" : "Pie de pagina";
  }
  return "";
}

}  // namespace rpt
