/*
 * Keeps report templates in the database and lets an operator file, preview and edit them.
 * TemplateLibrary holds the ReportFile, rbFolder and rbItem tables open and joins templates to
 * folders by name, so its writes to ReportFile and rbItem go through Whole together. The explorer
 * lists what the library gives and opens the editor on the same library. The editor changes its
 * own copy, t_, which Page also points to; edits from the boxes end in Page.Commit, and nothing
 * reaches the tables until Save. Previews work on altered copies, with records only when the
 * template has its own SQL.
 */
#include "reports/designer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <map>
#include <optional>
#include <sstream>

#include "app/data_module.h"
#include "app/error_texts.h"
#include "app/main_window.h"
#include "app/operator_words.h"
#include "app/schema.h"
#include "app/transaction.h"
#include "engine/dataset/kdb_session_component.h"
#include "platform/report/expression.h"
#include "platform/report/preview.h"
#include "platform/report/render.h"
#include "platform/report/store.h"
#include "platform/ui/dialogs.h"

namespace reports {

namespace {

// The designer's own messages follow the screen's language, as the other
// forms' do.
std::string DesignerSays(const std::string& spanish, const std::string& english) {
  return app::InScreenLanguage(spanish, english);
}

std::string Lower(std::string s) {
  // std::tolower is defined only for unsigned char values and EOF; without the cast a byte above
  // 127 could arrive as a negative number.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What the SQL box's label says of a template without a data set.
std::string NoDataOfItsOwn() {
  return DesignerSays("Sin datos propios: la forma que imprime da los registros",
                      "No data of its own: the form that prints it gives the records");
}

// The table comes back named but not opened: the caller decides whether to open it, ask Exists or
// only read its field definitions.
std::unique_ptr<kdb::TKDBTable> TableOn(const ReportDb& db, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>();
  t->SetSessionName(db.Session);
  t->SetDatabaseName(db.Database);
  t->SetTableName(name);
  return t;
}

// Replaces bytes with the whole file. An empty file is a success with empty bytes, because the
// failed insertion marks the string stream and not the file; only a file that cannot be opened or
// read gives false.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return bool(in) || in.eof();
}

// Tells only whether the file opens. An empty path gives false, which DesignView relies on for
// pictures that have no file yet.
bool Readable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bool(in);
}

// One decimal, so 12.34 shows as "12.3". snprintf cuts a number too long for the buffer and still
// ends it with a zero byte.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A number typed into one of the editor's boxes; nullopt when it is not one.
std::optional<double> TypedNumber(const std::string& text) {
  try {
    size_t used = 0;
    // stod skips leading blanks, stops at the first character it cannot use and throws when there
    // is no number at all, which the catch turns into nullopt. The text counts only if nothing but
    // blanks follows: "12.5 " gives 12.5, "12mm" gives nothing.
    const double v = std::stod(text, &used);
    while (used < text.size() && text[used] == ' ') ++used;
    // Written as !(v >= 0 && ...) so that a NaN, which fails every comparison, is refused too. 0
    // and 9999.9 pass; -1 and 10000 do not.
    if (used != text.size() || !(v >= 0 && v < 10000)) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// A kind of item as the screens name it.
const char* ItemKindName(rpt::ItemKind k) {
  const bool en = app::EnglishScreens();
  switch (k) {
    case rpt::ItemKind::Text: return en ? "Text" : "Texto";
    case rpt::ItemKind::Field: return en ? "Field" : "Campo";
    case rpt::ItemKind::Calc: return en ? "Calculation" : "Calculo";
    case rpt::ItemKind::Sum: return en ? "Sum" : "Suma";
    case rpt::ItemKind::Memo: return en ? "Memo" : "Memo";
    case rpt::ItemKind::RichText: return en ? "Rich text" : "Texto RTF";
    case rpt::ItemKind::Image: return en ? "Picture" : "Imagen";
    case rpt::ItemKind::Line: return en ? "Line" : "Linea";
    case rpt::ItemKind::Shape: return en ? "Shape" : "Figura";
    case rpt::ItemKind::Barcode: return en ? "Bar code" : "Codigo de barras";
  }
  return "";
}

// The kinds the editor adds, as CBKind lists them.
constexpr rpt::ItemKind kAddable[] = {rpt::ItemKind::Text,    rpt::ItemKind::Field, rpt::ItemKind::Image,
                                      rpt::ItemKind::Barcode, rpt::ItemKind::Line,  rpt::ItemKind::Calc,
                                      rpt::ItemKind::Sum,     rpt::ItemKind::Memo};

// The bands the editor adds, as CBBandKind lists them; a group stands for
// its header and footer.
// `caption` also names the band added ("Band" + caption), in the
// template: the same in either language.
struct AddableBand {
  const char* caption;
  const char* english;  // as the English screens list it
  rpt::BandKind kind;
  // True makes SBAddBandClick add two bands joined by a group field; false adds one band, and only
  // when the template has none of that kind.
  bool group;
};
// CBBandKind's index is used directly as an index into this table, so both must keep the same
// order. The constructor of the editor starts on index 2, the group.
constexpr AddableBand kAddableBands[] = {{"Titulo", "Title", rpt::BandKind::Title, false},
                                         {"Encabezado", "Header", rpt::BandKind::Header, false},
                                         {"Grupo", "Group", rpt::BandKind::GroupHeader, true},
                                         {"Detalle", "Detail", rpt::BandKind::Detail, false},
                                         {"Resumen", "Summary", rpt::BandKind::Summary, false},
                                         {"Pie de pagina", "Page footer", rpt::BandKind::Footer, false}};

// The captions of a form's own controls, written in Spanish, in the
// English screens: each control with its English caption.
void CaptionsInScreenLanguage(std::initializer_list<std::pair<ui::Control*, const char*>> english) {
  if (!app::EnglishScreens()) return;
  for (const auto& [control, text] : english) control->Caption = std::string(text);
}

// Where a band stands in a page's order.
int BandRank(rpt::BandKind k) {
  // SBAddBandClick inserts by these ranks, so the numbers must grow down the page. Group headers
  // share one rank and group footers another; their nesting comes from the order in which they
  // stand.
  switch (k) {
    case rpt::BandKind::Title: return 0;
    case rpt::BandKind::Header: return 1;
    case rpt::BandKind::GroupHeader: return 2;
    case rpt::BandKind::Detail: return 3;
    case rpt::BandKind::GroupFooter: return 4;
    case rpt::BandKind::Summary: return 5;
    case rpt::BandKind::Footer: return 6;
  }
  // A kind outside the list is placed like a detail band.
  return 3;
}

// A field or event name: letters, digits and "_", not starting with a digit.
bool IsPlainIdentifier(const std::string& name) {
  // Letters are compared as plain ASCII ranges, so accented letters are refused whatever the
  // locale: "Cust_2" passes, "2nd" and "Total pc" do not.
  if (name.empty() || name.size() > 60 || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

// The rule for names that are newly stored: 1 to 20 characters, where a leading digit and "-" are
// allowed, unlike in a field name. Dots and slashes are refused, so such a name with ".json" added
// stays a single file name.
bool IsPlainTemplateName(const std::string& name) {
  if (name.empty() || name.size() > 20) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// ---------------------------------------------------------------------------
// The library.

TemplateLibrary::TemplateLibrary(ReportDb db) : db_(std::move(db)) {
  // The three tables stay open as long as the library lives, and the methods walk them with their
  // own cursors. A method that calls another one, as Copy calls Templates, must therefore not
  // count on a cursor staying where it was.
  reportFile_ = TableOn(db_, "ReportFile");
  folders_ = TableOn(db_, "rbFolder");
  items_ = TableOn(db_, "rbItem");
  // A data folder made before the explorer has no folder tables yet.
  for (auto* t : {folders_.get(), items_.get()})
    if (!t->Exists()) app::CreateTableFrom(app::TableOf(t->TableName()), *t);
  reportFile_->Open();
  folders_->Open();
  items_->Open();
}

TemplateLibrary::~TemplateLibrary() {
  for (auto* t : {reportFile_.get(), folders_.get(), items_.get()}) t->Close();
}

// Runs work as one transaction over ReportFile and rbItem, so a template and its filing row change
// together or not at all. After a failure both tables are reopened to drop what they had read, and
// the error goes on to the caller. rbFolder is not part of it; AddFolder writes one row by itself.
template <class F>
void TemplateLibrary::Whole(F work) {
  try {
    app::InTransaction(*reportFile_->Database(), {"ReportFile", "rbItem"}, work, true);
  } catch (...) {
    // The open tables show the rows as they are again.
    for (auto* t : {reportFile_.get(), items_.get()}) {
      t->Close();
      t->Open();
    }
    throw;
  }
}

// Called on a name about to be written, before the first write. The names of templates already
// stored are not checked, so one that breaks the rule can still be loaded, renamed or removed.
void TemplateLibrary::CheckName(const std::string& name) const {
  if (!IsPlainTemplateName(name))
    throw rpt::ReportError(DesignerSays("\"" + name + "\" no es un nombre de plantilla: use letras, digitos, \"_\" y \"-\", 20 como maximo",
                                        "\"" + name + "\" is not a template name: use letters, digits, \"_\" and \"-\", at most 20"));
}

// Gives the folders in display order, depth first and by name among siblings, with Depth for the
// indent. For Bills (id 1, parent 0), Old (id 2, parent 1) and Misc (id 3, parent 9, which is
// gone) the result is Bills at 0, Old at 1, Misc at 0.
std::vector<TemplateFolder> TemplateLibrary::Folders() {
  std::vector<TemplateFolder> all;
  for (folders_->First(); !folders_->Eof(); folders_->Next())
    all.push_back({folders_->FieldByName("FolderId").AsInteger(), folders_->FieldByName("Name").AsString(),
                   folders_->FieldByName("ParentId").AsInteger(), 0});
  std::sort(all.begin(), all.end(), [](const TemplateFolder& a, const TemplateFolder& b) {
    return Lower(a.Name) < Lower(b.Name);
  });
  std::map<int, bool> known;
  for (const TemplateFolder& f : all) known[f.Id] = true;
  std::vector<TemplateFolder> out;
  std::map<int, bool> placed;
  // Each folder under its parent; one whose parent is gone stands at the
  // top, and a loop of parents is broken where it is met.
  std::function<void(int, int)> under = [&](int parent, int depth) {
    for (const TemplateFolder& f : all) {
      const int p = known.count(f.ParentId) && f.ParentId != f.Id ? f.ParentId : 0;
      // The placed mark keeps the recursion finite: a folder already listed is not entered again,
      // even when its parents form a ring.
      if (p != parent || placed[f.Id]) continue;
      placed[f.Id] = true;
      TemplateFolder shown = f;
      shown.Depth = depth;
      out.push_back(shown);
      under(f.Id, depth + 1);
    }
  };
  under(0, 0);
  // What is still unplaced hangs in a ring of parents and was not reached from the top. If A and B
  // name each other as parent, A comes first by name and stands at depth 0, and B follows under it
  // at depth 1.
  for (const TemplateFolder& f : all)
    if (!placed[f.Id]) {
      placed[f.Id] = true;
      out.push_back(f);
      under(f.Id, 1);
    }
  return out;
}

// Adds a folder under parentId, where 0 is the top level, and returns its id. The same name is
// refused only beside the same parent, so "2024" may exist under two different folders. The parent
// is looked up again because it may be gone since the caller listed it.
int TemplateLibrary::AddFolder(const std::string& name, int parentId) {
  if (name.empty() || name.size() > 60) throw rpt::ReportError(DesignerSays("Un nombre de carpeta tiene de 1 a 60 caracteres",
                                                                            "A folder name has 1 to 60 characters"));
  bool parentFound = parentId == 0;
  for (const TemplateFolder& f : Folders()) {
    if (f.Id == parentId) parentFound = true;
    if (f.ParentId == parentId && rpt::SameName(f.Name, name))
      throw rpt::ReportError(DesignerSays("La carpeta \"" + name + "\" ya existe",
                                          "The folder \"" + name + "\" already exists"));
  }
  if (!parentFound) throw rpt::ReportError(DesignerSays("La carpeta que debia contener \"" + name + "\" ya no existe",
                                                        "The folder to hold \"" + name + "\" no longer exists"));
  folders_->Append();
  folders_->FieldByName("Name").SetAsString(name);
  folders_->FieldByName("ParentId").SetAsInteger(parentId);
  folders_->Post();
  // FolderId is not set by this method; after Post the record holds the id it was given, and it is
  // read from there.
  return folders_->FieldByName("FolderId").AsInteger();
}

// A negative folderId gives all templates, 0 those filed nowhere, another value those of that
// folder. ReportFile decides what exists: a template without an rbItem row counts as folder 0, and
// an rbItem row without a template is not listed.
std::vector<TemplateEntry> TemplateLibrary::Templates(int folderId) {
  std::map<std::string, int> filed;
  // Keyed by the name in small letters, the same form the lookup below uses, so a difference in
  // case does not lose a template's folder.
  for (items_->First(); !items_->Eof(); items_->Next())
    filed[Lower(items_->FieldByName("Name").AsString())] = items_->FieldByName("FolderId").AsInteger();
  std::vector<TemplateEntry> out;
  for (reportFile_->First(); !reportFile_->Eof(); reportFile_->Next()) {
    TemplateEntry e;
    e.Name = reportFile_->FieldByName("RepName").AsString();
    e.Description = reportFile_->FieldByName("Description").AsString();
    // Measured on the stored text itself, not taken from rbItem's Size, so it is right for
    // templates that have no rbItem row.
    e.Size = int(reportFile_->FieldByName("Report").AsString().size());
    auto it = filed.find(Lower(e.Name));
    e.FolderId = it == filed.end() ? 0 : it->second;
    if (folderId < 0 || folderId == e.FolderId) out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(),
            [](const TemplateEntry& a, const TemplateEntry& b) { return Lower(a.Name) < Lower(b.Name); });
  return out;
}

bool TemplateLibrary::Exists(const std::string& name) {
  for (const std::string& n : rpt::StoredTemplateNames(*reportFile_))
    if (rpt::SameName(n, name)) return true;
  return false;
}

std::string TemplateLibrary::Text(const std::string& name) { return rpt::StoredTemplateText(*reportFile_, name); }

rpt::Template TemplateLibrary::Load(const std::string& name) {
  // The name asked for replaces the one inside the JSON: Copy stores the text unchanged, so a copy
  // still carries its source's name in it.
  rpt::Template t = rpt::ParseTemplate(Text(name), name);
  t.Name = name;
  return t;
}

// Writes or adds the rbItem row of a template. A folderId of -1 leaves an existing row's folder as
// it is and files a new row under 0; 0 or more is stored in both cases. Its callers run it inside
// Whole, next to the change in ReportFile.
void TemplateLibrary::FileItem(const std::string& name, int folderId, int size) {
  bool found = false;
  for (items_->First(); !items_->Eof(); items_->Next())
    if (rpt::SameName(items_->FieldByName("Name").AsString(), name)) {
      found = true;
      break;
    }
  if (found) items_->Edit();
  else items_->Append();
  try {
    items_->FieldByName("Name").SetAsString(name);
    if (folderId >= 0 || !found) items_->FieldByName("FolderId").SetAsInteger(std::max(folderId, 0));
    items_->FieldByName("Size").SetAsInteger(size);
    items_->FieldByName("ItemType").SetAsInteger(1);
    // The clock's seconds become days, shifted by 25569: 43200 seconds after the clock's epoch
    // gives 0.5 + 25569 = 25569.5, where the fraction is the time of day.
    items_->FieldByName("Modified").SetAsDateTime(
        std::chrono::duration<double>(ui::App().clock().Now().time_since_epoch()).count() / 86400.0 + 25569.0);
    items_->Post();
  } catch (...) {
    // Drops the half-filled record, so the table is not left in edit or insert state when Whole
    // closes and reopens it.
    items_->Cancel();
    throw;
  }
}

void TemplateLibrary::Save(const std::string& name, const rpt::Template& t, int folderId) {
  CheckName(name);
  const std::string json = rpt::TemplateToJson(t);
  // Asked before the write, because afterwards the name exists in any case. Saving over a template
  // passes -1 and keeps its folder; folderId counts only for a new one.
  const bool existed = Exists(name);
  Whole([&] {
    rpt::StoreTemplate(*reportFile_, name, json);
    FileItem(name, existed ? -1 : folderId, int(json.size()));
  });
}

// The text is copied as stored, without parsing it, and filed in the folder of its source. Both
// are read before the transaction begins, and a source without an rbItem row gives folder 0.
void TemplateLibrary::Copy(const std::string& from, const std::string& to) {
  CheckName(to);
  if (Exists(to)) throw rpt::ReportError(DesignerSays("La plantilla \"" + to + "\" ya existe",
                                                      "Report template \"" + to + "\" already exists"));
  const std::string json = Text(from);
  int folder = 0;
  for (const TemplateEntry& e : Templates())
    if (rpt::SameName(e.Name, from)) folder = e.FolderId;
  Whole([&] {
    rpt::StoreTemplate(*reportFile_, to, json);
    FileItem(to, folder, int(json.size()));
  });
}

void TemplateLibrary::Rename(const std::string& from, const std::string& to) {
  CheckName(to);
  Whole([&] {
    rpt::RenameStoredTemplate(*reportFile_, from, to);
    // The rbItem row must take the new name in the same transaction, because Templates joins by
    // name: left under the old one, the template would show up without its folder.
    for (items_->First(); !items_->Eof(); items_->Next())
      if (rpt::SameName(items_->FieldByName("Name").AsString(), from)) {
        items_->Edit();
        items_->FieldByName("Name").SetAsString(to);
        items_->Post();
        break;
      }
  });
}

void TemplateLibrary::Remove(const std::string& name) {
  Whole([&] {
    if (!rpt::DeleteStoredTemplate(*reportFile_, name))
      throw rpt::ReportError(DesignerSays("La plantilla \"" + name + "\" no existe",
                                          "Report template \"" + name + "\" not found"));
    // Removes each row of that name, not just the first. Delete already stands on the following
    // record, so Next is called only when nothing was deleted; calling it both times would skip a
    // record.
    items_->First();
    while (!items_->Eof()) {
      if (rpt::SameName(items_->FieldByName("Name").AsString(), name)) items_->Delete();
      else items_->Next();
    }
  });
}

void TemplateLibrary::MoveTo(const std::string& name, int folderId) {
  // The text is read first, since FileItem rewrites Size along with the folder. folderId must be 0
  // or more here: -1 would leave an existing row where it is.
  const int size = int(Text(name).size());
  Whole([&] { FileItem(name, folderId, size); });
}

void TemplateLibrary::Import(const std::string& path, const std::string& name, int folderId) {
  CheckName(name);
  // The file's own text is stored byte for byte; the parsed form is thrown away and serves only as
  // a test. Importing over an existing template keeps that template's folder, as Save does.
  std::string json;
  if (!ReadFile(path, json)) throw rpt::ReportError(DesignerSays("El archivo \"" + path + "\" no se puede leer",
                                                                 "The file \"" + path + "\" cannot be read"));
  rpt::ParseTemplate(json, name);  // a file that is not a template stops here, before anything is written
  const bool existed = Exists(name);
  Whole([&] {
    rpt::StoreTemplate(*reportFile_, name, json);
    FileItem(name, existed ? -1 : folderId, int(json.size()));
  });
}

void TemplateLibrary::Export(const std::string& name, const std::string& path) {
  const std::string json = Text(name);
  // Through a temporary file beside the chosen one: a failed write leaves
  // no half file under the chosen name.
  std::string tmp = path + ".XXXXXX";
  // mkstemp creates the file and writes the chosen letters into tmp in place of the X's, so tmp
  // names a file that did not exist before. It lies in the target's own folder, which keeps the
  // rename below inside one file system.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    // The system's reason goes with it (the message box words it in the
    // screen's language).
    const std::string why = std::strerror(errno);
    throw rpt::ReportError(DesignerSays("El archivo \"" + path + "\" no se puede escribir: ",
                                        "The file \"" + path + "\" cannot be written: ") + why);
  }
  ::close(fd);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << json;
    // Closed before the test, because the last buffered bytes are written only then; a full disk
    // may not show until this point.
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      throw rpt::ReportError(DesignerSays("El archivo \"" + path + "\" no se puede escribir",
                                          "The file \"" + path + "\" cannot be written"));
    }
  }
  std::error_code ec;
  // The rename puts the complete file in place in one step and replaces an older file of that
  // name. If it fails, the temporary file is removed and the older one is untouched.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw rpt::ReportError(DesignerSays("El archivo \"" + path + "\" no se puede escribir",
                                        "The file \"" + path + "\" cannot be written"));
  }
}

// ---------------------------------------------------------------------------
// Previews without data.

// A calculation previewed without the form that prints it: an event of the
// program's gives its value only when a form prints the template, so it
// previews empty; a formula of its own is worked out over a sample record
// whose fields are empty (an empty value counts as nothing in arithmetic),
// so it shows a value as it prints, in its format, not its name. A formula
// that cannot be worked out so previews empty.
void SampleCalculation(rpt::Item& i, bool withData) {
  // With records at hand a formula is left alone and the report works it out on each row. Without
  // them, or for an event, the item is changed here into something that needs neither.
  if (!i.Formula.empty() && withData) return;  // worked out on the records
  if (!i.Formula.empty()) {
    try {
      // Each field name is answered with an empty text, so a formula made only of constants still
      // gives its true value.
      const rpt::ExprValue v =
          rpt::Expression(i.Formula).Evaluate([](const std::string&) { return rpt::ExprValue{true, 0, ""}; });
      if (v.IsText) {
        // The result goes back as a formula that is a constant: the text it's becomes 'it''s',
        // with the inner quote doubled so the expression reader does not end the text there. The
        // item stays a calculation and so keeps its format.
        std::string quoted = "'";
        for (char c : v.Text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        i.Formula = quoted + "'";
      } else {
        char buf[64];
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
        std::snprintf(buf, sizeof buf, "%.15g", v.Number);
        i.Formula = buf;
      }
      i.Event.clear();
      return;
    } catch (const std::exception&) {
      // Arithmetic on a text of the sample record: nothing to show.
    }
  }
  // Reached by an event without a formula and by a formula that failed: the item becomes an empty
  // text, so nothing is looked up by name when the page is built.
  i.Kind = rpt::ItemKind::Text;
  i.Caption.clear();
  i.Formula.clear();
  i.Event.clear();
}

// Takes the template by value and changes only that copy, so the one being edited or stored keeps
// its fields and events. In the result fields and sums are plain texts, and no band has a group
// field, since there are no records for a group to break on.
rpt::Template DesignView(rpt::Template t) {
  for (rpt::Band& b : t.Bands) {
    b.OnPrint.clear();
    b.GroupField.clear();
    for (rpt::Item& i : b.Items) {
      i.OnPrint.clear();
      switch (i.Kind) {
        case rpt::ItemKind::Field:
          i.Kind = rpt::ItemKind::Text;
          // The field's name stands in for its value: an item on Price shows as "[Price]".
          i.Caption = "[" + i.Field + "]";
          break;
        case rpt::ItemKind::Calc:
          SampleCalculation(i, false);
          break;
        case rpt::ItemKind::Sum:
          i.Kind = rpt::ItemKind::Text;
          i.Caption = "[" + DesignerSays("Suma ", "Sum ") + i.Field + "]";
          break;
        case rpt::ItemKind::Image:
          // A picture that comes from a field, or whose file does not open, is drawn as a
          // rectangle of the same size, so its place on the page can still be seen.
          if (!i.Field.empty() || !Readable(i.File)) {
            i.Kind = rpt::ItemKind::Shape;
            i.Shape = rpt::ShapeKind::Rectangle;
          }
          break;
        case rpt::ItemKind::Barcode:
          // A fixed number replaces a code taken from a field or left empty; a code typed into the
          // template is drawn as it is.
          if (!i.Field.empty() || i.Caption.empty()) i.Caption = "12345";
          i.Field.clear();
          break;
        case rpt::ItemKind::RichText:
          // A rich text whose file does not open shows the file's name in brackets instead.
          if (!i.File.empty() && !Readable(i.File)) {
            i.Caption = "[" + i.File + "]";
            i.File.clear();
          }
          break;
        default:
          break;
      }
    }
  }
  return t;
}

rpt::Document PreviewDocument(const rpt::Template& t) {
  rpt::Report r(DesignView(t));
  return r.Build();
}

// ---------------------------------------------------------------------------
// A template's own data set.

namespace {

// True when `word` stands in `text` as a word of its own, in any case.
bool DataSqlHoldsWord(const std::string& text, const std::string& word) {
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const std::string lower = Lower(text);
  // Only the text is lowered, so word must be given in small letters. A match counts when neither
  // neighbour is a letter, digit or "_": "INTO t" holds "into", while "pinto" and "into_date" do
  // not. The search goes on one character further after a match that fails.
  for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
    const bool before = at > 0 && isWordChar(lower[at - 1]);
    const bool after = at + word.size() < lower.size() && isWordChar(lower[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

}  // namespace

// Opens q on sql only if it is one SELECT that writes nothing, and throws a ReportError otherwise.
// The tests run from cheap to costly: blank text, the word INTO, a second statement, then the type
// that Prepare finds. On success q is left open on its records and the caller closes it.
void OpenDataSetQuery(kdb::TKDBQuery& q, const ReportDb& db, const std::string& sql) {
  if (sql.find_first_not_of(" \t\r\n") == std::string::npos)
    throw rpt::ReportError(DesignerSays("El conjunto de datos del reporte no tiene SQL",
                                        "The report's data set has no SQL"));
  // Looked for in the whole text, strings and comments too: a text the
  // engine could read as SELECT ... INTO never runs, at the price of
  // refusing the word inside a quoted value.
  if (DataSqlHoldsWord(sql, "into"))
    throw rpt::ReportError(DesignerSays("El conjunto de datos de un reporte solo lee: \"INTO\" escribiria sus registros en una tabla",
                                        "A report's data set only reads: \"INTO\" would write its rows into a table"));
  // The statements as the query component itself splits the text: after
  // the first one (and the blanks and comments behind its ";") nothing may
  // remain, or opening would run the rest too.
  {
    kdb::TKDBParams scan("DataSet");
    std::size_t pos = 0;
    int lastColumn = 1, lastLine = 1, column = 1, line = 1;
    // ParseSQL moves pos past the first statement. In "select 1; delete from t" it stops before
    // "delete", pos is smaller than the size and the text is refused; a single statement ending in
    // ";" reaches the end.
    scan.ParseSQL(sql, pos, false, lastColumn, lastLine, column, line);
    if (pos < sql.size()) throw rpt::ReportError(DesignerSays("El conjunto de datos de un reporte es una sola sentencia SELECT, no varias",
                                                              "A report's data set is one SELECT statement, not several"));
  }
  // q may still hold an earlier statement, so it is closed and unprepared before session, database
  // and text are changed.
  q.Close();
  q.UnPrepare();
  q.SetSessionName(db.Session);
  q.SetDatabaseName(db.Database);
  q.SetReadOnly(true);
  q.SetRequestLive(false);
  q.SetSQLText(sql);
  try {
    q.Prepare();
  } catch (const std::exception& e) {
    throw rpt::ReportError(DesignerSays("El conjunto de datos del reporte no se puede leer: ",
                                        "The report's data set cannot be read: ") + e.what());
  }
  // Prepare has read the statement but run nothing, so anything but a SELECT is turned away before
  // it can act. This test must stay ahead of Open.
  if (q.SQLStatementType() != kdb::TSQLStatementType::stSelect) {
    q.UnPrepare();
    throw rpt::ReportError(DesignerSays("El conjunto de datos de un reporte solo lee: escriba una sola sentencia SELECT",
                                        "A report's data set only reads: write one SELECT statement"));
  }
  try {
    q.Open();
  } catch (const std::exception& e) {
    q.UnPrepare();
    throw rpt::ReportError(DesignerSays("El conjunto de datos del reporte no se puede leer: ",
                                        "The report's data set cannot be read: ") + e.what());
  }
}

rpt::Document DataPreviewDocument(const rpt::Template& t, const ReportDb& db) {
  // Without SQL of its own the template has no records to show here, and the page is built from
  // placeholders.
  if (t.DataSql.empty()) return PreviewDocument(t);
  // The forms' events are not bound here: their calculations preview empty,
  // formulas are worked out on the rows, and nothing runs before a band or
  // item is placed.
  rpt::Template view = t;
  for (rpt::Band& b : view.Bands) {
    // Unlike in DesignView, GroupField stays: there are records, and groups break on them as they
    // do in print. Field and sum items are left unchanged for the same reason.
    b.OnPrint.clear();
    for (rpt::Item& i : b.Items) {
      i.OnPrint.clear();
      if (i.Kind == rpt::ItemKind::Calc) {
        SampleCalculation(i, true);
      } else if (i.Kind == rpt::ItemKind::Image && i.Field.empty() && !Readable(i.File)) {
        i.Kind = rpt::ItemKind::Shape;
        i.Shape = rpt::ShapeKind::Rectangle;
      } else if (i.Kind == rpt::ItemKind::Barcode && i.Field.empty() && i.Caption.empty()) {
        i.Caption = "12345";  // the number a printing form would give
      }
    }
  }
  // Declared before the report that points to it, so it is destroyed after it. The document is
  // complete before the query closes, so the caller needs neither of them.
  kdb::TKDBQuery q(nullptr);
  OpenDataSetQuery(q, db, t.DataSql);
  rpt::Report r(view);
  r.SetDataSet(&q);
  rpt::Document doc = r.Build();
  q.Close();
  return doc;
}

// ---------------------------------------------------------------------------
// The explorer.

TRepExplorerF::TRepExplorerF(ReportDb db, std::function<int()> operRank)
    : ui::Form("TRepExplorerF", "RepExplorerF"), db_(std::move(db)), operRank_(std::move(operRank)) {
  Caption = DesignerSays("Explorador de reportes", "Report Explorer");
  SetBounds(40, 30, 980, 640);
  library_ = std::make_unique<TemplateLibrary>(db_);
  ToolBar.SetBounds(0, 0, 980, 34);
  int x = 4;
  // The nine buttons start 104 apart: the first at 4, the last at 4 + 8 x 104 = 836, ending at 936
  // inside the bar's 980.
  for (ui::SpeedButton* b : {&SBNewFolder, &SBMove, &SBCopy, &SBRename, &SBDelete, &SBImport, &SBExport, &SBPreview,
                             &SBDesign}) {
    b->SetBounds(x, 4, 100, 26);
    x += 104;
  }
  LabFolders.SetBounds(8, 40, 180, 18);
  LBFolders.SetBounds(8, 60, 180, 520);
  LabItems.SetBounds(196, 40, 200, 18);
  LBItems.SetBounds(196, 60, 200, 520);
  LabInfo.SetBounds(404, 40, 568, 18);
  PageImage.SetBounds(404, 60, 568, 520);
  PageImage.Proportional = true;
  PageImage.Stretch = true;
  PageImage.Center = true;
  BitBtnClose.SetBounds(880, 596, 90, 30);
  BitBtnClose.ModalResult = ui::mrCancel;
  CaptionsInScreenLanguage({{&LabFolders, "Folders"},
                            {&LabItems, "Templates"},
                            {&SBNewFolder, "New folder"},
                            {&SBMove, "Move"},
                            {&SBCopy, "Copy"},
                            {&SBRename, "Rename"},
                            {&SBDelete, "Delete"},
                            {&SBImport, "Import"},
                            {&SBExport, "Export"},
                            {&SBPreview, "Preview"},
                            {&SBDesign, "Design"},
                            {&BitBtnClose, "Close"}});
  std::string pattern = (std::filesystem::temp_directory_path() / "kalvo-explorer-XXXXXX").string();
  // mkdtemp writes the chosen letters into pattern and creates the folder. If it fails,
  // pictureFolder_ stays empty and ShowPicture gives the description without a page picture.
  if (::mkdtemp(pattern.data()) != nullptr) pictureFolder_ = pattern;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  LBFolders.OnClick = [this](ui::Component* s) { LBFoldersClick(s); };
  LBItems.OnClick = [this](ui::Component* s) { LBItemsClick(s); };
  LBItems.OnDblClick = [this](ui::Component* s) { SBDesignClick(s); };
  SBNewFolder.OnClick = [this](ui::Component* s) { SBNewFolderClick(s); };
  SBMove.OnClick = [this](ui::Component* s) { SBMoveClick(s); };
  SBCopy.OnClick = [this](ui::Component* s) { SBCopyClick(s); };
  SBRename.OnClick = [this](ui::Component* s) { SBRenameClick(s); };
  SBDelete.OnClick = [this](ui::Component* s) { SBDeleteClick(s); };
  SBImport.OnClick = [this](ui::Component* s) { SBImportClick(s); };
  SBExport.OnClick = [this](ui::Component* s) { SBExportClick(s); };
  SBPreview.OnClick = [this](ui::Component* s) { SBPreviewClick(s); };
  SBDesign.OnClick = [this](ui::Component* s) { SBDesignClick(s); };
}

TRepExplorerF::~TRepExplorerF() {
  // The folder was made by this window and holds its page pictures. The error code form of
  // remove_all is used so that a failed removal does not throw out of a destructor.
  if (!pictureFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(pictureFolder_, ec);
  }
}

void TRepExplorerF::FormShow(ui::Component*) {
  LBFolders.ItemIndex = 0;
  Reload();
}

// Reads folders and templates again and rebuilds both lists, then chooses name, or the first
// template when name is empty or not in the folder shown. The folder keeps its position in the
// list, cut back to the last row if the list became shorter.
void TRepExplorerF::Reload(const std::string& name) {
  const int folderIndex = std::max(0, LBFolders.ItemIndex());
  folders_ = library_->Folders();
  LBFolders.Items.Clear();
  LBFolders.Items.Add(DesignerSays("(todas)", "(all)"));
  LBFolders.Items.Add(DesignerSays("(sin carpeta)", "(no folder)"));
  for (const TemplateFolder& f : folders_) LBFolders.Items.Add(std::string(std::size_t(f.Depth) * 3, ' ') + f.Name);
  LBFolders.ItemIndex = std::min(folderIndex, LBFolders.Items.Count() - 1);
  const int i = LBFolders.ItemIndex();
  // The first two rows are not folders: row 0 asks for all templates (-1), row 1 for those without
  // a folder (0), and row 3 stands for folders_[1]. The click handlers use the same shift of two.
  entries_ = library_->Templates(i == 0 ? -1 : i == 1 ? 0 : folders_[size_t(i - 2)].Id);
  LBItems.Items.Clear();
  int chosen = entries_.empty() ? -1 : 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    LBItems.Items.Add(entries_[k].Name);
    if (!name.empty() && rpt::SameName(entries_[k].Name, name)) chosen = int(k);
  }
  LBItems.ItemIndex = chosen;
  ShowPicture();
}

// Empty when nothing is chosen; the handlers take that as the sign to do nothing.
std::string TRepExplorerF::Selected() const {
  const int i = LBItems.ItemIndex();
  return i >= 0 && i < int(entries_.size()) ? entries_[size_t(i)].Name : std::string();
}

void TRepExplorerF::LBFoldersClick(ui::Component*) { Reload(); }
void TRepExplorerF::LBItemsClick(ui::Component*) { ShowPicture(); }

void TRepExplorerF::ShowPicture() {
  const std::string name = Selected();
  PageImage.Picture = std::string();
  if (name.empty()) {
    LabInfo.Caption = std::string();
    return;
  }
  // A name that is not empty means Selected found the index inside entries_, so it needs no second
  // check.
  const TemplateEntry& e = entries_[size_t(LBItems.ItemIndex())];
  LabInfo.Caption = e.Name + (e.Description.empty() ? "" : " - " + e.Description) + " (" + std::to_string(e.Size) +
                    " bytes)";
  if (pictureFolder_.empty()) return;
  try {
    const rpt::Document doc = PreviewDocument(library_->Load(name));
    if (doc.Pages.empty()) return;
    // A new file each time, so the picture shown is never an old one kept.
    static int n = 0;
    // The counter is static, so the numbers go on rising across all explorer windows. The pictures
    // pile up in pictureFolder_ until the destructor removes it.
    const std::string file = pictureFolder_ + "/page" + std::to_string(++n) + ".png";
    if (rpt::RenderPageImage(doc, 0, 1.0).save(QString::fromStdString(file), "PNG")) PageImage.Picture = file;
  } catch (const std::exception& ex) {
    // The label says why the page cannot be drawn in the screen's words.
    LabInfo.Caption = LabInfo.Caption() + ": " + app::ScreenErrorText(ex);
  }
}

// name goes in as the suggestion and comes back as typed. False means cancelled or refused; a
// refused name has already been reported, so callers just return.
bool TRepExplorerF::AskName(const std::string& caption, std::string& name) {
  if (!ui::InputQuery(caption, DesignerSays("Nombre de la plantilla", "Template name"), name)) return false;
  if (!IsPlainTemplateName(name)) {
    ui::ShowMessage(DesignerSays("\"" + name + "\" no es un nombre de plantilla: use letras, digitos, \"_\" y \"-\", 20 como maximo",
                                 "\"" + name + "\" is not a template name: use letters, digits, \"_\" and \"-\", at most 20"));
    return false;
  }
  return true;
}

void TRepExplorerF::SBNewFolderClick(ui::Component*) {
  std::string name;
  if (!ui::InputQuery(DesignerSays("Nueva carpeta", "New folder"), DesignerSays("Nombre de la carpeta", "Folder name"),
                      name))
    return;
  // Inside the folder chosen; at the top when none is.
  const int i = LBFolders.ItemIndex();
  const int parent = i >= 2 && i - 2 < int(folders_.size()) ? folders_[std::size_t(i - 2)].Id : 0;
  try {
    library_->AddFolder(name, parent);
    Reload(Selected());
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBMoveClick(ui::Component*) {
  const std::string name = Selected();
  if (name.empty()) return;
  std::string folder;
  if (!ui::InputQuery(DesignerSays("Mover", "Move"), DesignerSays("Carpeta (vacio: sin carpeta)", "Folder (empty: no folder)"),
                      folder))
    return;
  // 0 files the template nowhere, while -1 marks a folder name that was not found. The -1 must not
  // reach MoveTo, where it would mean keeping the present folder.
  int id = 0;
  if (!folder.empty()) {
    id = -1;
    for (const TemplateFolder& f : folders_)
      if (rpt::SameName(f.Name, folder)) id = f.Id;
    if (id < 0) {
      ui::ShowMessage(DesignerSays("La carpeta \"" + folder + "\" no existe",
                                   "The folder \"" + folder + "\" does not exist"));
      return;
    }
  }
  try {
    library_->MoveTo(name, id);
    Reload(name);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBCopyClick(ui::Component*) {
  const std::string from = Selected();
  if (from.empty()) return;
  // 15 characters and the 5 of "_copy" make 20, the longest name allowed: "DepartmentReport01" is
  // offered as "DepartmentRepor_copy".
  std::string to = from.substr(0, 15) + "_copy";
  if (!AskName(DesignerSays("Copiar ", "Copy ") + from, to)) return;
  try {
    library_->Copy(from, to);
    Reload(to);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBRenameClick(ui::Component*) {
  const std::string from = Selected();
  if (from.empty()) return;
  std::string to = from;
  // The same name typed again counts as a cancel, so nothing is asked or written.
  if (!AskName(DesignerSays("Renombrar ", "Rename ") + from, to) || to == from) return;
  // The printing forms load templates by name: a renamed one is no longer
  // found under its old name, so the operator confirms.
  if (ui::MessageDlg(DesignerSays("Renombrar \"" + from + "\" a \"" + to + "\"? Las formas que imprimen \"" + from +
                              "\" ya no la encontraran.",
                          "Rename \"" + from + "\" to \"" + to + "\"? Forms that print \"" + from +
                              "\" will no longer find it."),
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  try {
    library_->Rename(from, to);
    Reload(to);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBDeleteClick(ui::Component*) {
  const std::string name = Selected();
  if (name.empty()) return;
  if (ui::MessageDlg(DesignerSays("Borrar la plantilla \"" + name + "\"? No se puede deshacer.",
                                  "Delete the template \"" + name + "\"? This cannot be undone."), ui::MsgType::Confirmation,
                     ui::mbYesNo) != ui::mrYes)
    return;
  try {
    library_->Remove(name);
    Reload();
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBImportClick(ui::Component*) {
  auto path = ui::OpenFileDialog(DesignerSays("Importar plantilla", "Import template"),
                                 DesignerSays("Plantillas (*.json)|*.json|Todos (*.*)|*.*",
                                              "Templates (*.json)|*.json|All files (*.*)|*.*"));
  if (!path) return;
  // The name offered is the file's own name; it is checked like any typed name.
  std::string name = std::filesystem::path(*path).stem().string();
  if (!AskName(DesignerSays("Importar ", "Import ") + std::filesystem::path(*path).filename().string(), name)) return;
  if (library_->Exists(name) &&
      ui::MessageDlg(DesignerSays("Reemplazar la plantilla \"" + name + "\"?",
                                  "Replace the template \"" + name + "\"?"), ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  const int i = LBFolders.ItemIndex();
  try {
    // The chosen folder counts only for a new template. With "(all)" or "(no folder)" chosen it is
    // filed under 0.
    library_->Import(*path, name, i >= 2 ? folders_[size_t(i - 2)].Id : 0);
    Reload(name);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBExportClick(ui::Component*) {
  const std::string name = Selected();
  if (name.empty()) return;
  // The file name offered comes from a stored name: offered only when it is
  // a plain name, so it can never lead the dialog elsewhere.
  auto path = ui::SaveFileDialog(DesignerSays("Exportar plantilla", "Export template"),
                                 DesignerSays("Plantillas (*.json)|*.json", "Templates (*.json)|*.json"), {},
                                 IsPlainTemplateName(name) ? name + ".json" : std::string());
  if (!path) return;
  try {
    library_->Export(name, *path);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBPreviewClick(ui::Component*) {
  const std::string name = Selected();
  if (name.empty()) return;
  try {
    // The document is built completely, with its query run and closed, before the window opens; an
    // error in the SQL is therefore shown as a message and no preview appears.
    auto doc = std::make_shared<const rpt::Document>(DataPreviewDocument(library_->Load(name), db_));
    auto f = ui::CreateForm<rpt::TReportPreviewF>(std::move(doc));
    f->ShowModal();
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepExplorerF::SBDesignClick(ui::Component*) {
  const std::string name = Selected();
  if (name.empty()) return;
  try {
    // The editor works on this window's own library and its open tables; ShowModal returns before
    // library_ can go away.
    auto f = ui::CreateForm<TRepDesignerF>(*library_, name, operRank_);
    f->ShowModal();
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
  // Outside the try, so list and picture are read again after a failed opening as well as after an
  // edit.
  Reload(name);
}

// ---------------------------------------------------------------------------
// The data dictionary.

std::vector<std::string> DictionaryTables(const ReportDb& db) {
  std::vector<std::string> out;
  for (const app::TableSpec& spec : app::Catalogue()) {
    // Only tables kept in the data store and present in this folder are offered, so an older
    // folder does not list tables it lacks.
    if (spec.store != app::Store::Data) continue;
    if (TableOn(db, spec.name)->Exists()) out.push_back(spec.name);
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  return out;
}

std::vector<std::string> DictionaryFields(const ReportDb& db, const std::string& table) {
  // The fields as the folder's table has them, which an older folder may
  // hold otherwise than the catalogue.
  auto t = TableOn(db, table);
  // The definitions are read without opening the table, so no records are touched for a list of
  // names.
  t->FieldDefs().Update();
  std::vector<std::string> out;
  for (int i = 0; i < t->FieldDefs().Count(); ++i) out.push_back(t->FieldDefs().FieldDefs(i)->Name());
  return out;
}

// ---------------------------------------------------------------------------
// The editor.

TRepDesignerF::TRepDesignerF(TemplateLibrary& library, const std::string& name, std::function<int()> operRank)
    : ui::Form("TRepDesignerF", "RepDesignerF"),
      library_(library),
      operRank_(std::move(operRank)),
      name_(name),
      t_(library.Load(name)) {
  // t_ was loaded in the initialiser list, so a template that cannot be read throws before any
  // control is set up, and SBDesignClick shows the message.
  Caption = DesignerSays("Disenar ", "Design ") + name;
  // The counter's screen is 1024 by 768: the boxes on the left, the page
  // on the right with undo and redo under it, all inside the screen.
  SetBounds(0, 0, 1016, 700);
  LabBands.SetBounds(8, 8, 150, 18);
  LBBands.SetBounds(8, 26, 150, 112);
  LabBandH.SetBounds(8, 146, 90, 18);
  EdBandH.SetBounds(8, 164, 60, 22);
  SBBandHeight.SetBounds(74, 162, 84, 26);
  LabItems.SetBounds(8, 194, 150, 18);
  LBItems.SetBounds(8, 212, 150, 130);
  CBKind.SetBounds(166, 8, 126, 24);
  CBKind.Style = ui::ComboStyle::DropDownList;
  for (rpt::ItemKind k : kAddable) CBKind.Items.Add(ItemKindName(k));
  CBKind.ItemIndex = 0;
  SBAdd.SetBounds(298, 7, 100, 26);
  SBDeleteItem.SetBounds(404, 7, 100, 26);
  // Place and size two to a row, then the texts across the column.
  int y = 40;
  // The left column is at 166 and the right one at 336; y moves down only after the right one. X
  // and Y stand at 40, width and height at 68, and the texts begin at 96. Followed down, Apply
  // ends at 330, above the dictionary at 350.
  for (auto [lab, ed, x] : {std::tuple{&LabX, &EdX, 166}, std::tuple{&LabY, &EdY, 336}, std::tuple{&LabW, &EdW, 166},
                            std::tuple{&LabH, &EdH, 336}}) {
    lab->SetBounds(x, y + 3, 70, 18);
    ed->SetBounds(x + 72, y, 94, 22);
    if (x == 336) y += 28;
  }
  for (auto [lab, ed] : {std::pair{&LabText, &EdText}, std::pair{&LabField, &EdField}, std::pair{&LabFormula, &EdFormula}}) {
    lab->SetBounds(166, y + 3, 70, 18);
    ed->SetBounds(238, y, 266, 22);
    y += 28;
  }
  LabSize.SetBounds(166, y + 3, 70, 18);
  EdFontSize.SetBounds(238, y, 60, 22);
  CBBold.SetBounds(310, y, 120, 22);
  y += 28;
  LabMemo.SetBounds(166, y + 3, 70, 18);
  MemoLines.SetBounds(238, y, 266, 56);
  y += 62;
  SBPicture.SetBounds(166, y, 90, 26);
  LabPicture.SetBounds(262, y + 4, 242, 18);
  y += 32;
  SBApply.SetBounds(238, y, 120, 28);
  // The dictionary and the bands to add, under them.
  LabDict.SetBounds(8, 350, 240, 18);
  CBTable.SetBounds(8, 368, 240, 24);
  CBTable.Style = ui::ComboStyle::DropDownList;
  for (const std::string& t : DictionaryTables(library_.Db())) CBTable.Items.Add(t);
  LBFields.SetBounds(8, 396, 240, 112);
  LabBandKind.SetBounds(264, 350, 240, 18);
  CBBandKind.SetBounds(264, 368, 240, 24);
  CBBandKind.Style = ui::ComboStyle::DropDownList;
  for (const AddableBand& b : kAddableBands) CBBandKind.Items.Add(DesignerSays(b.caption, b.english));
  CBBandKind.ItemIndex = 2;
  LabGroup.SetBounds(264, 398, 240, 18);
  EdGroupField.SetBounds(264, 416, 240, 22);
  SBAddBand.SetBounds(264, 446, 116, 26);
  SBDeleteBand.SetBounds(388, 446, 116, 26);
  // The template's own data set.
  LabSql.SetBounds(8, 514, 400, 18);
  MemoSql.SetBounds(8, 532, 380, 70);
  MemoSql.SetText(t_.DataSql);
  // Without a rank function nobody may edit the SQL. This sets the box once, when the editor
  // opens; SBDataSqlClick asks for the rank again before it acts.
  MemoSql.ReadOnly = !operRank_ || operRank_() < kDataSetRank;
  SBDataSql.SetBounds(394, 532, 110, 28);
  LabSqlInfo.SetBounds(8, 606, 496, 18);
  LabSqlInfo.Caption = t_.DataSql.empty() ? NoDataOfItsOwn() : std::string();
  // The page, and what acts on the whole template under it.
  Page.SetBounds(512, 8, 496, 616);
  SBUndo.SetBounds(512, 632, 92, 30);
  SBRedo.SetBounds(608, 632, 92, 30);
  SBPreview.SetBounds(716, 632, 100, 30);
  SBSave.SetBounds(820, 632, 92, 30);
  BitBtnClose.SetBounds(916, 632, 92, 30);
  BitBtnClose.ModalResult = ui::mrCancel;
  // The columns, along the foot.
  LabCols.SetBounds(8, 636, 62, 18);
  EdColCount.SetBounds(72, 632, 36, 22);
  LabColWidth.SetBounds(114, 636, 48, 18);
  EdColWidth.SetBounds(164, 632, 48, 22);
  LabColGap.SetBounds(218, 636, 76, 18);
  EdColGap.SetBounds(296, 632, 44, 22);
  CBColOrder.SetBounds(346, 632, 110, 24);
  CBColOrder.Style = ui::ComboStyle::DropDownList;
  CBColOrder.Items.Add(DesignerSays("Hacia abajo", "Down"));
  CBColOrder.Items.Add(DesignerSays("A lo ancho", "Across"));
  SBColumns.SetBounds(8, 664, 140, 28);
  SBColumns.OnClick = [this](ui::Component* s) { SBColumnsClick(s); };
  // Called once the order box has its two rows, since it chooses one of them by index.
  ShowColumns();
  CaptionsInScreenLanguage({{&LabBands, "Bands"},
                            {&LabBandH, "Band height"},
                            {&SBBandHeight, "Apply"},
                            {&LabItems, "Items"},
                            {&SBAdd, "Add"},
                            {&SBDeleteItem, "Remove"},
                            {&LabW, "Width"},
                            {&LabH, "Height"},
                            {&LabText, "Text"},
                            {&LabFormula, "Formula"},
                            {&LabField, "Field"},
                            {&LabSize, "Letter (pt)"},
                            {&CBBold, "Bold"},
                            {&LabMemo, "Lines"},
                            {&LabBandKind, "New band"},
                            {&LabGroup, "Group field"},
                            {&SBAddBand, "Add band"},
                            {&SBDeleteBand, "Remove band"},
                            {&LabDict, "Data dictionary"},
                            {&LabSql, "Report data (SQL, SELECT only)"},
                            {&SBDataSql, "Use SQL"},
                            {&SBPicture, "Picture..."},
                            {&SBApply, "Apply"},
                            {&SBPreview, "Preview"},
                            {&SBSave, "Save"},
                            {&BitBtnClose, "Close"},
                            {&SBUndo, "Undo"},
                            {&SBRedo, "Redo"},
                            {&LabCols, "Columns"},
                            {&LabColWidth, "Width"},
                            {&LabColGap, "Gap"},
                            {&SBColumns, "Apply columns"}});
  Page.Scale = 2.1;  // a letter page fits the width beside its scroll bar
  // Page keeps a pointer to t_, so boxes and page edit one template. Code that changes t_ directly
  // has to call Page.Commit afterwards, which Touched does.
  Page.SetTemplate(&t_);
  Page.OnChange = [this](ui::Component* s) { PageChange(s); };
  Page.OnSelect = [this](ui::Component* s) { PageSelect(s); };
  SBUndo.OnClick = [this](ui::Component* s) { SBUndoClick(s); };
  SBRedo.OnClick = [this](ui::Component* s) { SBRedoClick(s); };

  LBBands.OnClick = [this](ui::Component* s) { LBBandsClick(s); };
  LBItems.OnClick = [this](ui::Component* s) { LBItemsClick(s); };
  SBAdd.OnClick = [this](ui::Component* s) { SBAddClick(s); };
  SBDeleteItem.OnClick = [this](ui::Component* s) { SBDeleteItemClick(s); };
  SBApply.OnClick = [this](ui::Component* s) { SBApplyClick(s); };
  SBPicture.OnClick = [this](ui::Component* s) { SBPictureClick(s); };
  SBSave.OnClick = [this](ui::Component* s) { SBSaveClick(s); };
  SBPreview.OnClick = [this](ui::Component* s) { SBPreviewClick(s); };
  SBBandHeight.OnClick = [this](ui::Component* s) { SBBandHeightClick(s); };
  SBAddBand.OnClick = [this](ui::Component* s) { SBAddBandClick(s); };
  SBDeleteBand.OnClick = [this](ui::Component* s) { SBDeleteBandClick(s); };
  CBTable.OnChange = [this](ui::Component* s) { CBTableChange(s); };
  LBFields.OnClick = [this](ui::Component* s) { LBFieldsClick(s); };
  SBDataSql.OnClick = [this](ui::Component* s) { SBDataSqlClick(s); };
  // Only a "yes" lets a changed template go; any other answer keeps the editor open.
  OnCloseQuery = [this](ui::Component*, bool& canClose) {
    if (Modified() && ui::MessageDlg(DesignerSays("Cerrar sin guardar los cambios?",
                                                 "Close without saving the changes?"), ui::MsgType::Confirmation, ui::mbYesNo) !=
                         ui::mrYes)
      canClose = false;
  };

  ListBands(0);
  ShowUndo();
  // The template as JSON at the moment of loading. SBSaveClick takes it again after each save that
  // succeeds.
  saved_ = rpt::TemplateToJson(t_);
}

// Rebuilds the band list from t_ and chooses the given row, cut to the rows there are, so a caller
// may pass an index just past the end. LBBandsClick is called directly to bring height box and
// item list into line.
void TRepDesignerF::ListBands(int choose) {
  LBBands.Items.Clear();
  for (const rpt::Band& b : t_.Bands)
    LBBands.Items.Add(std::string(rpt::BandKindName(b.Kind, app::EnglishScreens())) + (b.Name.empty() ? "" : " (" + b.Name + ")") +
                      (b.GroupField.empty() ? "" : " [" + b.GroupField + "]"));
  LBBands.ItemIndex = t_.Bands.empty() ? -1 : std::clamp(choose, 0, int(t_.Bands.size()) - 1);
  LBBandsClick(nullptr);
}

void TRepDesignerF::SBAddBandClick(ui::Component*) {
  const int k = CBBandKind.ItemIndex();
  if (k < 0 || k >= int(std::size(kAddableBands))) return;
  const AddableBand& want = kAddableBands[k];
  // Gives the place after the bands whose rank is not above the given one. With Title, Header,
  // Detail and Footer (0, 1, 3, 6), a Summary of rank 5 goes to index 3, before the Footer. This
  // relies on the bands already standing in rank order.
  auto firstAfter = [this](int rank) {
    std::size_t at = 0;
    while (at < t_.Bands.size() && BandRank(t_.Bands[at].Kind) <= rank) ++at;
    return at;
  };
  if (!want.group) {
    for (const rpt::Band& b : t_.Bands)
      if (b.Kind == want.kind) {
        ui::ShowMessage(DesignerSays(std::string("La plantilla ya tiene la banda ") + rpt::BandKindName(want.kind),
                                     std::string("The template has a ") + rpt::BandKindName(want.kind, true) + " band already"));
        return;
      }
    rpt::Band b;
    b.Kind = want.kind;
    b.Name = std::string("Band") + want.caption;
    // Blanks are taken out of the name: "Pie de pagina" gives "BandPiedepagina".
    b.Name.erase(std::remove(b.Name.begin(), b.Name.end(), ' '), b.Name.end());
    b.Height = want.kind == rpt::BandKind::Detail ? 5 : 10;
    const std::size_t at = firstAfter(BandRank(want.kind));
    t_.Bands.insert(t_.Bands.begin() + std::ptrdiff_t(at), b);
    Touched();
    ListBands(int(at));
    return;
  }
  const std::string field = EdGroupField.Text();
  if (!IsPlainIdentifier(field)) {
    ui::ShowMessage(DesignerSays("Un grupo empieza de nuevo donde cambia un campo: nombre el campo",
                                 "A group starts again where a field changes: name the field"));
    return;
  }
  // The number must be free for header and footer alike, so the pair gets the same one even if
  // half of an older pair is left.
  int n = 1;
  while (t_.FindBand("GroupHeader" + std::to_string(n)) || t_.FindBand("GroupFooter" + std::to_string(n))) ++n;
  // The new group is the innermost: its header right before the detail,
  // its footer right after it.
  rpt::Band head;
  head.Kind = rpt::BandKind::GroupHeader;
  head.Name = "GroupHeader" + std::to_string(n);
  head.GroupField = field;
  head.Height = 6;
  // The footer starts as a copy of the header and so shares its GroupField, by which
  // SBDeleteBandClick finds the other half.
  rpt::Band foot = head;
  foot.Kind = rpt::BandKind::GroupFooter;
  foot.Name = "GroupFooter" + std::to_string(n);
  const std::size_t headAt = firstAfter(BandRank(rpt::BandKind::GroupHeader));
  t_.Bands.insert(t_.Bands.begin() + std::ptrdiff_t(headAt), head);
  // Counted after the header went in, which moved the detail down by one. From Title,
  // GroupHeader1, Detail, GroupFooter1 the new header goes to 2, the detail moves to 3 and the
  // footer goes to 4, before GroupFooter1; counted earlier it would land ahead of the detail.
  const std::size_t footAt = firstAfter(BandRank(rpt::BandKind::Detail));
  t_.Bands.insert(t_.Bands.begin() + std::ptrdiff_t(footAt), foot);
  Touched();
  ListBands(int(headAt));
}

void TRepDesignerF::SBDeleteBandClick(ui::Component*) {
  const int i = LBBands.ItemIndex();
  if (i < 0 || i >= int(t_.Bands.size())) return;
  // A copy, because the band's name, kind and group field are still needed after the erase.
  const rpt::Band gone = t_.Bands[std::size_t(i)];
  if (ui::MessageDlg(DesignerSays("Quitar la banda \"" + gone.Name + "\" y sus elementos?",
                                  "Remove the band \"" + gone.Name + "\" and its items?"), ui::MsgType::Confirmation, ui::mbYesNo) !=
      ui::mrYes)
    return;
  t_.Bands.erase(t_.Bands.begin() + i);
  // A group goes whole: its other band too.
  if (gone.Kind == rpt::BandKind::GroupHeader || gone.Kind == rpt::BandKind::GroupFooter) {
    const rpt::BandKind other =
        gone.Kind == rpt::BandKind::GroupHeader ? rpt::BandKind::GroupFooter : rpt::BandKind::GroupHeader;
    // Takes the first band of the other kind with the same group field and stops, since erase
    // makes the iterator useless for going on.
    for (auto it = t_.Bands.begin(); it != t_.Bands.end(); ++it)
      if (it->Kind == other && it->GroupField == gone.GroupField) {
        t_.Bands.erase(it);
        break;
      }
  }
  Touched();
  ListBands(i);
}

void TRepDesignerF::CBTableChange(ui::Component*) {
  // Emptied first, so a table that cannot be read leaves no fields of the table chosen before.
  LBFields.Items.Clear();
  const int i = CBTable.ItemIndex();
  if (i < 0) return;
  try {
    for (const std::string& f : DictionaryFields(library_.Db(), CBTable.Items[i])) LBFields.Items.Add(f);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepDesignerF::SBDataSqlClick(ui::Component*) {
  // The gate reads the signed-in operator's rank now, not the memo's state.
  if (!operRank_ || operRank_() < kDataSetRank) {
    ui::ShowMessage("Operator not allowed");
    return;
  }
  std::string sql;
  for (int i = 0; i < MemoSql.Lines.Count(); ++i) sql += (i ? "\n" : "") + MemoSql.Lines[i];
  while (!sql.empty() && (sql.back() == '\n' || sql.back() == ' ')) sql.pop_back();
  if (sql.find_first_not_of(" \t\r\n") == std::string::npos) {
    // An empty box takes the data set away: the template then prints from the records of the form
    // that uses it. It is an edit like any other and can be undone.
    t_.DataSql.clear();
    Page.Commit();
    ShowUndo();
    LabSqlInfo.Caption = NoDataOfItsOwn();
    return;
  }
  // The text is run before it is taken over. If it is refused or fails, t_.DataSql keeps its
  // former value and only the box differs.
  kdb::TKDBQuery q(nullptr);
  try {
    OpenDataSetQuery(q, library_.Db(), sql);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
    return;
  }
  int rows = 0;
  for (q.First(); !q.Eof(); q.Next()) ++rows;
  // The fields the statement gives replace the dictionary's list, so a click puts a name the
  // report can really find into EdField. The table box is emptied because the list no longer
  // belongs to a table.
  LBFields.Items.Clear();
  for (int i = 0; i < q.FieldCount(); ++i) LBFields.Items.Add(q.Fields()[i]->FieldName());
  CBTable.ItemIndex = -1;
  q.Close();
  t_.DataSql = sql;
  Page.Commit();
  ShowUndo();
  LabSqlInfo.Caption = std::to_string(rows) + DesignerSays(" registros, ", " records, ") +
                       std::to_string(LBFields.Items.Count()) + DesignerSays(" campos", " fields");
}

void TRepDesignerF::LBFieldsClick(ui::Component*) {
  const int i = LBFields.ItemIndex();
  // Fills only the box; the item takes the field when Apply is pressed.
  if (i >= 0) EdField.Text = LBFields.Items[i];
}

TRepDesignerF::~TRepDesignerF() = default;

// Null when no band is chosen. The pointer leads into t_.Bands and does not survive a band being
// added or removed, so callers fetch it again each time.
rpt::Band* TRepDesignerF::Band() {
  const int i = LBBands.ItemIndex();
  return i >= 0 && i < int(t_.Bands.size()) ? &t_.Bands[size_t(i)] : nullptr;
}

// Null when no band or no item is chosen; like Band, it points into a vector and lasts only until
// that vector changes.
rpt::Item* TRepDesignerF::Item() {
  rpt::Band* b = Band();
  const int i = LBItems.ItemIndex();
  return b && i >= 0 && i < int(b->Items.size()) ? &b->Items[size_t(i)] : nullptr;
}

void TRepDesignerF::ListItems() {
  // The same row is chosen again after the rebuild, or the last one if the list became shorter;
  // for an empty list that is -1. LBBandsClick sets -1 beforehand so that a row number is not
  // carried over to another band.
  const int keep = LBItems.ItemIndex();
  LBItems.Items.Clear();
  if (rpt::Band* b = Band())
    for (const rpt::Item& i : b->Items)
      LBItems.Items.Add((i.Name.empty() ? DesignerSays("(sin nombre)", "(no name)") : i.Name) + " - " + ItemKindName(i.Kind));
  LBItems.ItemIndex = std::min(keep, LBItems.Items.Count() - 1);
  ShowItem();
}

// Fills the boxes from the chosen item, or empties them without one. It also brings the page's
// selection into line, except while syncing_ is set, when the page is the source; otherwise
// several items chosen on the page would shrink to one.
void TRepDesignerF::ShowItem() {
  const rpt::Item* i = Item();
  // The page chooses what the boxes show.
  if (!syncing_ && LBBands.ItemIndex() >= 0 &&
      !(i && Page.Selection().size() == 1 && Page.IsSelected(LBBands.ItemIndex(), LBItems.ItemIndex())))
    Page.Select(LBBands.ItemIndex(), i ? LBItems.ItemIndex() : -1);
  EdX.Text = i ? Number(i->X) : std::string();
  EdY.Text = i ? Number(i->Y) : std::string();
  EdW.Text = i ? Number(i->Width) : std::string();
  EdH.Text = i ? Number(i->Height) : std::string();
  // A calculation shows the name of the event that gives its value.
  EdText.Text = i ? (i->Kind == rpt::ItemKind::Calc ? i->Event : i->Caption) : std::string();
  MemoLines.Lines.Clear();
  if (i && i->Kind == rpt::ItemKind::Memo)
    for (const std::string& l : i->Lines) MemoLines.Lines.Add(l);
  MemoLines.Enabled = i && i->Kind == rpt::ItemKind::Memo;
  EdField.Text = i ? i->Field : std::string();
  EdFormula.Text = i && i->Kind == rpt::ItemKind::Calc ? i->Formula : std::string();
  EdFormula.Enabled = i && i->Kind == rpt::ItemKind::Calc;
  EdFontSize.Text = i ? Number(i->TextFont.Size) : std::string();
  CBBold.Checked = i ? i->TextFont.Bold : false;
  LabPicture.Caption = i && i->Kind == rpt::ItemKind::Image ? i->File : std::string();
  SBPicture.Enabled = i && i->Kind == rpt::ItemKind::Image;
}

void TRepDesignerF::LBBandsClick(ui::Component*) {
  // Must come before the items are listed: ListItems would otherwise choose the old row number in
  // the new band.
  LBItems.ItemIndex = -1;
  if (!syncing_ && LBBands.ItemIndex() >= 0) Page.Select(LBBands.ItemIndex(), -1);
  const rpt::Band* b = Band();
  EdBandH.Text = b ? Number(b->Height) : std::string();
  ListItems();
}

void TRepDesignerF::SBBandHeightClick(ui::Component*) {
  rpt::Band* b = Band();
  const auto h = TypedNumber(EdBandH.Text());
  if (b == nullptr) return;
  if (!h) {
    ui::ShowMessage(DesignerSays("La altura de una banda es un numero de milimetros",
                                 "A band's height is a number of millimetres"));
    return;
  }
  // 0 is accepted, as TypedNumber allows it; a negative height or one of 10000 and more does not
  // get this far.
  b->Height = *h;
  Touched();
}

void TRepDesignerF::LBItemsClick(ui::Component*) {
  // The page is told first, so ShowItem then finds the item chosen there and does not select it a
  // second time.
  if (!syncing_ && LBBands.ItemIndex() >= 0) Page.Select(LBBands.ItemIndex(), LBItems.ItemIndex());
  ShowItem();
}

// Called at the start and again from PageChange, so the boxes do not keep numbers that t_ no
// longer has.
void TRepDesignerF::ShowColumns() {
  EdColCount.Text = std::to_string(t_.Cols.Count);
  EdColWidth.Text = Number(t_.Cols.Width);
  EdColGap.Text = Number(t_.Cols.Gap);
  CBColOrder.ItemIndex = t_.Cols.Across ? 1 : 0;
}

void TRepDesignerF::SBColumnsClick(ui::Component*) {
  const auto count = TypedNumber(EdColCount.Text());
  const auto width = TypedNumber(EdColWidth.Text());
  const auto gap = TypedNumber(EdColGap.Text());
  // Compared with its floor because the box takes decimals: 2.5 is refused, 2.0 is taken as 2.
  if (!count || *count < 1 || *count > 20 || *count != std::floor(*count)) {
    ui::ShowMessage(DesignerSays("Las columnas son de 1 a 20", "Columns go from 1 to 20"));
    return;
  }
  if (!width || *width < 0 || !gap || *gap < 0) {
    ui::ShowMessage(DesignerSays("El ancho y la separacion de las columnas son milimetros (0 o mas)",
                                 "The columns' width and gap are millimetres (0 or more)"));
    return;
  }
  // Every column on the paper: the report would place the last ones off it.
  const int n = int(*count);
  const double printable = t_.PageWidth - t_.MarginLeft - t_.MarginRight;
  // A width of 0 shares out what the gaps leave. On 200 mm with 3 columns and a gap of 5, each
  // gets (200 - 10) / 3 = 63.3. A typed width of 70 needs 3 x 70 + 10 = 220 and is refused.
  const double each = *width > 0 ? *width : (printable - *gap * (n - 1)) / n;
  // The small allowance lets shared-out widths pass when rounding puts their sum a hair above the
  // printable width.
  if (each <= 0 || each * n + *gap * (n - 1) > printable + 1e-6) {
    ui::ShowMessage(DesignerSays("Las columnas no caben en el ancho imprimible (" + Number(printable) + " mm)",
                                 "The columns do not fit the printable width (" + Number(printable) + " mm)"));
    return;
  }
  t_.Cols.Count = n;
  // Stored as typed, so 0 stays 0 and keeps its meaning of equal shares; the computed width is not
  // written into the template.
  t_.Cols.Width = *width;
  t_.Cols.Gap = *gap;
  t_.Cols.Across = CBColOrder.ItemIndex() == 1;
  Touched();
}

// Ends an edit that the boxes made in t_: Page records the new state, then the undo buttons
// follow. An edit without it would not become an undo step of its own.
void TRepDesignerF::Touched() {
  Page.Commit();
  ShowUndo();
}

void TRepDesignerF::ShowUndo() {
  SBUndo.Enabled = Page.CanUndo();
  SBRedo.Enabled = Page.CanRedo();
}

void TRepDesignerF::PageChange(ui::Component*) {
  ShowColumns();
  const int band = Page.SelectedBand() >= 0 ? Page.SelectedBand() : LBBands.ItemIndex();
  // ListBands ends in LBBandsClick, which would set the page's selection to the band alone. The
  // flag is a plain bool that PageSelect clears at its own end, so PageSelect is called only after
  // this stretch is over.
  syncing_ = true;
  ListBands(band);
  syncing_ = false;
  PageSelect(nullptr);
  ShowUndo();
}

// Carries the page's selection into the lists. syncing_ is on throughout, so the list handlers
// called here do not select on the page again and undo what the operator just chose there.
void TRepDesignerF::PageSelect(ui::Component*) {
  syncing_ = true;
  const int band = Page.SelectedBand();
  if (band >= 0 && band < int(t_.Bands.size()) && band != LBBands.ItemIndex()) {
    LBBands.ItemIndex = band;
    LBBandsClick(nullptr);
  }
  // The item the boxes show: the last one chosen on the band.
  int item = -1;
  // With items on several bands chosen, only those on the listed band count, and the last one
  // wins. None leaves -1, which empties the boxes.
  for (const ui::PageItemRef& r : Page.Selection())
    if (r.Band == LBBands.ItemIndex()) item = r.Item;
  LBItems.ItemIndex = item;
  ShowItem();
  syncing_ = false;
}

void TRepDesignerF::SBUndoClick(ui::Component*) {
  Page.Undo();
  ShowUndo();
}

void TRepDesignerF::SBRedoClick(ui::Component*) {
  Page.Redo();
  ShowUndo();
}

void TRepDesignerF::SBAddClick(ui::Component*) {
  rpt::Band* b = Band();
  const int k = CBKind.ItemIndex();
  if (b == nullptr || k < 0 || k >= int(std::size(kAddable))) return;
  rpt::Item i;
  i.Kind = kAddable[k];
  // A name no other item of the template has.
  for (int n = 1;; ++n) {
    const std::string name = std::string(i.Kind == rpt::ItemKind::Image ? "Logo" : "Item") + std::to_string(n);
    if (t_.FindItem(name) == nullptr) {
      i.Name = name;
      break;
    }
  }
  i.Width = i.Kind == rpt::ItemKind::Barcode ? 50 : 40;
  // A line has height 0 and so lies flat; pictures and bar codes start 15 high, the rest 5, and a
  // memo is raised to 15 below.
  i.Height = i.Kind == rpt::ItemKind::Line ? 0 : i.Kind == rpt::ItemKind::Image || i.Kind == rpt::ItemKind::Barcode ? 15 : 5;
  if (i.Kind == rpt::ItemKind::Text) i.Caption = DesignerSays("Texto", "Text");
  if (i.Kind == rpt::ItemKind::Barcode) i.Caption = "12345";
  if (i.Kind == rpt::ItemKind::Sum) {
    i.Format = "#,##0.00";
    i.Alignment = rpt::Align::Right;
  }
  if (i.Kind == rpt::ItemKind::Memo) {
    i.Lines = {DesignerSays("Linea 1", "Line 1")};
    i.Height = 15;
    i.WordWrap = true;
  }
  b->Items.push_back(i);
  Touched();
  LBItems.ItemIndex = int(b->Items.size()) - 1;
  ListItems();
  // Set again because the list box does not hold the new row until ListItems has rebuilt it;
  // without this another item could stay chosen.
  LBItems.ItemIndex = int(b->Items.size()) - 1;
  ShowItem();
}

void TRepDesignerF::SBDeleteItemClick(ui::Component*) {
  rpt::Band* b = Band();
  const int i = LBItems.ItemIndex();
  if (b == nullptr || i < 0 || i >= int(b->Items.size())) return;
  b->Items.erase(b->Items.begin() + i);
  Touched();
  // The row number stays, so the item that moved up into it is chosen next, or the last one when
  // the end was removed.
  ListItems();
}

// Takes the boxes into the chosen item. Each test comes before the first assignment, so a refused
// entry leaves the item exactly as it was and the operator can correct the box.
void TRepDesignerF::SBApplyClick(ui::Component*) {
  rpt::Item* i = Item();
  if (i == nullptr) return;
  const auto x = TypedNumber(EdX.Text()), y = TypedNumber(EdY.Text()), w = TypedNumber(EdW.Text()),
             h = TypedNumber(EdH.Text()), size = TypedNumber(EdFontSize.Text());
  if (!x || !y || !w || !h || !size || *size < 1) {
    ui::ShowMessage(DesignerSays("Posicion, tamano y tamano de letra son numeros de milimetros y puntos",
                                 "Place, size and letter size are numbers of millimetres and points"));
    return;
  }
  const std::string field = EdField.Text();
  // Only these four kinds can read a field. For the others a filled field box is refused, not
  // silently dropped.
  const bool takesField = i->Kind == rpt::ItemKind::Field || i->Kind == rpt::ItemKind::Sum ||
                          i->Kind == rpt::ItemKind::Barcode || i->Kind == rpt::ItemKind::Image;
  if (!field.empty() && !takesField) {
    ui::ShowMessage(DesignerSays("Un elemento " + std::string(ItemKindName(i->Kind)) + " no lleva campo",
                                 "A " + std::string(ItemKindName(i->Kind)) + " item takes no field"));
    return;
  }
  if (i->Kind == rpt::ItemKind::Sum && !IsPlainIdentifier(field)) {
    ui::ShowMessage(DesignerSays("Una suma totaliza un campo: nombre el campo",
                                 "A sum adds up a field: name the field"));
    return;
  }
  // A calculation's own formula, when it has one, gives its value; it is
  // read now so a formula that makes no sense never reaches a print.
  const std::string formula = i->Kind == rpt::ItemKind::Calc ? EdFormula.Text() : std::string();
  if (formula.find_first_not_of(' ') != std::string::npos) {
    try {
      // Only the reading matters here; the object is thrown away. Whether the fields in the
      // formula exist is not known at this point.
      rpt::Expression check(formula);
    } catch (const rpt::ReportError&) {
      // Handled: the user reads why in the screen's language and types again.
      ui::ShowMessage(DesignerSays("La formula \"" + formula + "\" no se entiende: revise parentesis, comillas y signos",
                                   "The formula \"" + formula + "\" makes no sense: check its brackets, quotes and signs"));
      return;
    }
  }
  const bool hasFormula = formula.find_first_not_of(' ') != std::string::npos;
  // A calculation needs an event name or a formula. A formula with an empty name passes; a name,
  // with or without a formula, must be a plain identifier; neither of them is refused. A formula
  // of blanks counts as none.
  if (i->Kind == rpt::ItemKind::Calc && !(hasFormula && EdText.Text().empty()) && !IsPlainIdentifier(EdText.Text())) {
    ui::ShowMessage(DesignerSays("Un calculo lleva el nombre del evento que da su valor",
                                 "A calculation takes the name of the event that gives its value"));
    return;
  }
  i->X = *x, i->Y = *y, i->Width = *w, i->Height = *h;
  if (i->Kind == rpt::ItemKind::Calc) {
    // For a calculation the text box holds the event's name, for other kinds the caption; ShowItem
    // fills it by the same rule.
    i->Event = EdText.Text();
    i->Formula = hasFormula ? formula : std::string();
  } else
    i->Caption = EdText.Text();
  if (i->Kind == rpt::ItemKind::Memo) {
    i->Lines.clear();
    for (int n = 0; n < MemoLines.Lines.Count(); ++n) i->Lines.push_back(MemoLines.Lines[n]);
  }
  if (takesField) i->Field = field;
  i->TextFont.Size = *size;
  i->TextFont.Bold = CBBold.Checked();
  Touched();
  ListItems();
}

void TRepDesignerF::SBPictureClick(ui::Component*) {
  rpt::Item* i = Item();
  if (i == nullptr || i->Kind != rpt::ItemKind::Image) return;
  auto path = ui::OpenFileDialog(DesignerSays("Imagen", "Picture"),
                                 DesignerSays("Imagenes (*.png;*.jpg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp",
                                              "Pictures (*.png;*.jpg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp"));
  if (!path) return;
  // The picture is read at print time from the file chosen; a file that is
  // not a picture is refused now rather than at the counter.
  std::string bytes;
  if (!ReadFile(*path, bytes) || !rpt::IsPictureData(bytes)) {
    ui::ShowMessage(DesignerSays("\"" + *path + "\" no es una imagen BMP, JPEG o PNG",
                                 "\"" + *path + "\" is not a BMP, JPEG or PNG picture"));
    return;
  }
  i->File = *path;
  // The item now has a file as its source, so a field named earlier is cleared; DesignView, for
  // one, would go by the field first and draw a rectangle.
  i->Field.clear();
  Touched();
  ShowItem();
}

void TRepDesignerF::SBSaveClick(ui::Component*) {
  try {
    library_.Save(name_, t_);
    // Reached only when Save did not throw, so after a failed save the changes still count as
    // unsaved.
    saved_ = rpt::TemplateToJson(t_);
    ui::ShowMessage(DesignerSays("Plantilla \"" + name_ + "\" guardada", "Template \"" + name_ + "\" saved"));
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TRepDesignerF::SBPreviewClick(ui::Component*) {
  try {
    // Previews t_ as it stands, saved or not. SQL typed into the box takes part only after
    // SBDataSqlClick has accepted it into t_.
    auto doc = std::make_shared<const rpt::Document>(DataPreviewDocument(t_, library_.Db()));
    auto f = ui::CreateForm<rpt::TReportPreviewF>(std::move(doc));
    f->ShowModal();
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void RegisterDesignerForms() {
  app::Forms().Register("TRepExplorerF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    app::TPosF* pos = c.pos;
    // Read on each call and not once, so the SQL gate sees the rank of whoever is signed in at
    // that moment. Without a main window the rank is 0. The lambda keeps the bare pointer, so the
    // main window must outlive the explorer.
    auto rank = [pos] { return pos ? pos->OperRank : 0; };
    // The explorer uses the session and database of the main window's own table when there is one,
    // so both work on the same data; otherwise it falls back on the program's data database.
    if (c.pos != nullptr && c.pos->wwTBLInv != nullptr)
      return std::make_unique<TRepExplorerF>(
          ReportDb{c.pos->wwTBLInv->SessionName(), c.pos->wwTBLInv->DatabaseName()}, rank);
    return std::make_unique<TRepExplorerF>(ReportDb{"", app::kDataDatabase}, rank);
  });
}

}  // namespace reports
