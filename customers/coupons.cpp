/*
 * Coupons are laid out as JSON report templates built from strings, then filled by component name
 * and sent to a device. The maker form collects header, text lines, picture, code and date in
 * plain edits, and one report object serves the PDF, the screen and the printer in turn. The
 * second form, opened modally from the first, edits two stored rows through data-bound controls on
 * tables of its own. Its tables open when it is shown, its save writes both rows in one
 * transaction, and closing it makes the counter load its coupon again.
 */
#include "customers/coupons.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/transaction.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

namespace fs = std::filesystem;
using app::Guarded;
using app::OpenIfClosed;

namespace {

// One coupon's items at (x, y) of its band, w by h millimetres.
std::string CouponItems(int n, double x, double y, double w, bool cut) {
  // The coupon's number ends every component name, so that a page can hold several sets: coupon 3
  // has "Store3", "Line1_3" and "Bar3". The print button finds the components by these same names,
  // so a change here must be made there too.
  const std::string s = std::to_string(n);
  auto num = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return std::string(b);
  };
  // Offsets are relative to the coupon's own corner; the corner is added here and nowhere else.
  auto at = [&](double dx, double dy) { return "\"x\": " + num(x + dx) + ", \"y\": " + num(y + dy); };
  std::string items;
  const char* store[] = {"Store", "SAdd1", "SAdd2", "SAdd3"};
  for (int i = 0; i < 4; ++i)
    items += std::string("{\"kind\": \"text\", \"name\": \"") + store[i] + s + "\", " + at(0, i * 4.2) +
             ", \"w\": " + num(w) + ", \"h\": 4.2, \"align\": \"center\", \"font\": {\"size\": " +
             (i == 0 ? "10, \"bold\": true" : "7") + "}},";
  // The lines take 60% of the width and the picture starts at 62%. With w = 98 the text ends at
  // 58.8 and the picture runs from 60.76 to 98.
  for (int i = 0; i < 4; ++i)
    items += "{\"kind\": \"text\", \"name\": \"Line" + std::to_string(i + 1) + "_" + s + "\", " + at(0, 18 + i * 5) +
             ", \"w\": " + num(w * 0.6) + ", \"h\": 5, \"font\": {\"size\": 9}},";
  // Hidden in the template; it is made visible only when a picture file is set.
  items += "{\"kind\": \"image\", \"name\": \"Pic" + s + "\", " + at(w * 0.62, 18) + ", \"w\": " + num(w * 0.38) +
           ", \"h\": 20, \"visible\": false},";
  items += "{\"kind\": \"barcode\", \"name\": \"Bar" + s + "\", \"symbology\": \"code39\", \"showText\": false, " +
           at(2, 40) + ", \"w\": " + num(w - 4) + ", \"h\": 14},";
  // The last item every coupon has, so it ends without a comma. The optional cut line below brings
  // its own leading comma, which keeps the JSON list valid either way.
  items += "{\"kind\": \"text\", \"name\": \"Expira" + s + "\", " + at(0, 55) + ", \"w\": " + num(w) +
           ", \"h\": 5, \"align\": \"center\"}";
  if (cut)
    items += ",{\"kind\": \"text\", \"name\": \"Cut" + s + "\", " + at(0, 61) + ", \"w\": " + num(w) +
             ", \"h\": 4, \"text\": \"________________________________________\", \"font\": {\"size\": 7}}";
  return items;
}

std::string EightCoupons() {
  std::string items;
  for (int i = 0; i < 8; ++i) {
    if (i) items += ",";
    items += CouponItems(i + 1, (i % 2) * 101.6, (i / 2) * 66, 98, true);
  }
  return R"({"format": 1, "title": "Cupones",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [{"kind": "title", "name": "Page", "height": 266, "items": [)" +
         items + "]}]}";
}

// The width 70.2 is the card's 76.2 less both margins of 3. The single coupon is number 1, so the
// loop that fills the sheet serves the card as well, and it has no cut line.
std::string SmallCoupon() {
  return R"({"format": 1, "title": "Promo",
  "page": {"width": 76.2, "height": 88.9, "margins": [3, 3, 3, 3]},
  "bands": [{"kind": "title", "name": "Page", "height": 82, "items": [)" +
         CouponItems(1, 0, 0, 70.2, false) + "]}]}";
}

}  // namespace

// The year takes four digits, so "*110220080101" with 9 March 2024 becomes "*110220240309". As the
// first five characters stay, choosing another date replaces the old one instead of adding to it.
// A code shorter than five characters is kept whole.
std::string CouponCode(const std::string& code, int year, int month, int day) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "%04d%02d%02d", year, month, day);
  return code.substr(0, 5) + tail;
}

TCuponMakerF::TCuponMakerF(app::TPosF& pos) : ui::Form("TCuponMakerF", "CuponMakerF"), pos_(pos) {
  Caption = "Cupones";
  SetBounds(150, 80, 640, 460);
  int y = 12;
  // The store header's edits (6 to 9) are placed above the coupon's text lines (1 to 4), in the
  // order they print.
  for (ui::Edit* e : {&Edit6, &Edit7, &Edit8, &Edit9, &Edit1, &Edit2, &Edit3, &Edit4}) {
    e->SetBounds(12, y, 300, 24);
    y += 30;
  }
  Edit1.Text = std::string("Linea1");
  Edit2.Text = std::string("Linea2");
  Edit3.Text = std::string("Linea3");
  Edit4.Text = std::string("Linea4");
  Edit5.SetBounds(12, y, 300, 24);
  Edit5.Text = std::string("*110220080101");
  Label1.SetBounds(330, 12, 180, 20);
  wwDBDateTimePicker1.SetBounds(330, 36, 140, 24);
  Image1.SetBounds(330, 70, 200, 140);
  RadioGroup1.SetBounds(330, 220, 200, 90);
  RadioGroup1.Items = std::vector<std::string>{"8 por pagina", "1 pequeno", "1 Mas Texto"};
  RadioGroup1.ItemIndex = 0;
  SpeedButton1.SetBounds(330, 320, 100, 40);
  SpeedButton2.SetBounds(440, 320, 90, 40);
  SpeedButton3.SetBounds(330, 366, 200, 40);
  BitBtn1.SetBounds(520, 412, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  wwDBDateTimePicker1.OnCloseUp = [this](ui::Component* s) { DateCloseUp(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
}

void TCuponMakerF::FormShow(ui::Component*) {
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  // The expiry starts 30 days from today. It is set ahead of the guarded read, so it does not
  // depend on the system table.
  wwDBDateTimePicker1.DateTime = ui::DateTime(today + std::chrono::days(30));
  Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    // The table belongs to the main window and may already be open. Its values are copied into
    // plain edits, so changing them here alters the coupon and not the stored row.
    OpenIfClosed(sys);
    sys.First();
    Edit6.Text = sys.FieldByName("Name").AsString();
    Edit7.Text = sys.FieldByName("Add1").AsString();
    Edit8.Text = sys.FieldByName("Add2").AsString();
    Edit9.Text = sys.FieldByName("Add3").AsString();
  });
}

void TCuponMakerF::DateCloseUp(ui::Component*) {
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(wwDBDateTimePicker1.DateTime())};
  Edit5.Text = CouponCode(Edit5.Text(), int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
}

void TCuponMakerF::SpeedButton1Click(ui::Component*) {
  const auto file = ui::OpenFileDialog("Grafica", "Pictures (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.jpeg;*.png");
  // Cancelling the dialog keeps the picture already loaded.
  if (file) Image1.Picture = *file;
}

void TCuponMakerF::SpeedButton2Click(ui::Component*) {
  const std::string code = Edit5.Text();
  // Without an asterisk the method stops before a report exists, so nothing is shown, printed or
  // written.
  if (code.find('*') == std::string::npos) {
    ui::ShowMessage("El codigo de barra debe comensar con un asterisco *");
    return;
  }
  const bool eight = RadioGroup1.ItemIndex() == 0;
  rpt::Report rep(rpt::ParseTemplate(eight ? EightCoupons() : SmallCoupon(), eight ? "ppCupon8" : "ppCupon1"));
  const std::string expiry = DateText(wwDBDateTimePicker1.DateTime());
  for (int i = 1; i <= (eight ? 8 : 1); ++i) {
    const std::string s = std::to_string(i);
    rep.Component("Store" + s).Caption = Edit6.Text();
    rep.Component("SAdd1" + s).Caption = Edit7.Text();
    rep.Component("SAdd2" + s).Caption = Edit8.Text();
    rep.Component("SAdd3" + s).Caption = Edit9.Text();
    rep.Component("Line1_" + s).Caption = Edit1.Text();
    rep.Component("Line2_" + s).Caption = Edit2.Text();
    rep.Component("Line3_" + s).Caption = Edit3.Text();
    rep.Component("Line4_" + s).Caption = Edit4.Text();
    rep.Component("Bar" + s).Caption = code;
    rep.Component("Expira" + s).Caption = "Expira " + expiry;
    if (!Image1.Picture().empty()) {
      rep.Component("Pic" + s).File = Image1.Picture();
      rep.Component("Pic" + s).Visible = true;
    }
  }
  if (!eight) {
    // The card is kept as the PDF the mail form sends.
    const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
    // The PDF is written before the preview and the print dialog, so it is there even when
    // printing is cancelled.
    rep.DeviceType = rpt::Device::File;
    rep.FileName = (folder / "Promo.pdf").string();
    rep.Title = "Promo";
    rep.Print();
  }
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
  // Local copies: a printer chosen in the dialog serves this run only and leaves PrinterName as it
  // was.
  std::string printer = PrinterName;
  int copies = 1;
  if (ui::PrintDialog(printer, copies)) {
    rep.DeviceType = rpt::Device::Printer;
    rep.PrinterName = printer;
    rep.Copies = copies;
    rep.Print();
  }
}

void TCuponMakerF::SpeedButton3Click(ui::Component*) {
  TCuponPromoF f(pos_);
  f.ShowModal();
}

// ---- automatic coupon ----

TCuponPromoF::TCuponPromoF(app::TPosF& pos) : ui::Form("TCuponPromoF", "CuponPromoF"), pos_(pos) {
  Caption = "Cupon Automatico";
  SetBounds(200, 120, 460, 360);
  int y = 12;
  for (auto [l, e] : std::initializer_list<std::pair<ui::Label*, ui::DBEdit*>>{
           {&Label1, &EdDescription}, {&Label2, &EdPrice}, {&Label3, &EdPieces}, {&Label4, &EdPieces2},
           {&Label5, &EdBasePrice}, {&Label6, &EdUpchMenu}, {&Label7, &EdComment}}) {
    l->SetBounds(12, y + 2, 180, 30);
    e->SetBounds(200, y, 200, 24);
    y += 34;
  }
  // Placed to the right of the second row (y = 46), so the percent sign reads as the unit of the
  // price field.
  LabPecC.SetBounds(405, 50, 20, 20);
  Label8.SetBounds(12, y, 300, 34);
  Button1.SetBounds(12, y + 40, 100, 30);
  BitBtn1.SetBounds(340, y + 40, 100, 30);
  BitBtn1.ModalResult = ui::mrClose;
  line_ = std::make_unique<kdb::TKDBTable>(nullptr);
  sys_ = std::make_unique<kdb::TKDBTable>(nullptr);
  // Own table objects on the main window's session and database: moving or editing here leaves the
  // main window's cursors alone.
  for (auto* t : {line_.get(), sys_.get()}) {
    t->SetSessionName(pos.wwTBLPat->SessionName());
    t->SetDatabaseName(pos.wwTBLPat->DatabaseName());
  }
  line_->SetTableName("PriceL");
  sys_->SetTableName("system");
  lineSource_ = std::make_unique<kdb::TDataSource>();
  sysSource_ = std::make_unique<kdb::TDataSource>();
  lineSource_->SetDataSet(line_.get());
  sysSource_->SetDataSet(sys_.get());
  for (auto [e, f] : std::initializer_list<std::pair<ui::DBEdit*, const char*>>{
           {&EdDescription, "Description"}, {&EdPrice, "Price"}, {&EdPieces, "Pieces"}, {&EdPieces2, "Pieces2"},
           {&EdBasePrice, "BasePrice"}, {&EdUpchMenu, "UpchMenu"}}) {
    e->SetDataSource(lineSource_.get());
    e->SetDataField(f);
  }
  EdComment.SetDataSource(sysSource_.get());
  EdComment.SetDataField("Inv_Text5");
  EdDescription.OnChange = [this](ui::Component*) {
    LabPecC.Caption = EdDescription.Text().find('%') != std::string::npos ? "%" : "";
  };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
}

// The tables and sources are declared after the edits and so are destroyed before them. The edits
// are detached first, or they would still refer to sources already gone.
TCuponPromoF::~TCuponPromoF() {
  EdComment.SetDataSource(nullptr);
  for (ui::DBEdit* e : {&EdDescription, &EdPrice, &EdPieces, &EdPieces2, &EdBasePrice, &EdUpchMenu})
    e->SetDataSource(nullptr);
  Guarded([&] { line_->Close(); });
  Guarded([&] { sys_->Close(); });
}

void TCuponPromoF::FormShow(ui::Component*) {
  line_->Open();
  // The coupon is the row with Num 11 and MenuPosition 36. When there is none, a row with only
  // this key is posted at once, so the edits have a row to work on; it stays even if the user
  // saves nothing.
  if (!line_->Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(11), kdb::TKDBVariant::Integer(36)}, 0)) {
    line_->Append();
    line_->FieldByName("Num").SetAsInteger(11);
    line_->FieldByName("MenuPosition").SetAsInteger(36);
    line_->Post();
  }
  LabPecC.Caption = line_->FieldByName("Description").AsString().find('%') != std::string::npos ? "%" : "";
  sys_->Open();
  sys_->First();
}

void TCuponPromoF::Button1Click(ui::Component*) {
  // The coupon's line and its printed comment are one setting: written
  // together or not at all.
  try {
    // An edit begun before the transaction holds its row outside of it: the
    // row is let go, what was typed kept, and taken again inside. A value a
    // field refuses is raised here, before anything is locked: a post that
    // failed inside the transaction left the table "system" held after the
    // rollback, and the next save waited for it and failed.
    struct Typed {
      kdb::TKDBTable* table;
      kdb::TDataSetState state;
      std::vector<std::pair<kdb::TField*, kdb::TKDBVariant>> values;
    };
    std::vector<Typed> typed;
    for (kdb::TKDBTable* t : {line_.get(), sys_.get()}) {
      // A table in neither edit nor insert state has nothing typed and is passed over.
      if (t->State() != kdb::dsEdit && t->State() != kdb::dsInsert) continue;
      // Brings text still in the controls into the fields, so that the values collected below are
      // complete.
      t->UpdateRecord();
      Typed w{t, t->State(), {}};
      for (int i = 0; i < t->FieldCount(); ++i) {
        kdb::TField* f = t->Fields().Fields(i);
        // A new row keeps all its data fields, an edited one only those that differ from their old
        // value. If only the description changed, one pair is kept. Calculated and other non-data
        // fields are skipped.
        if (f->FieldKind() == kdb::fkData && (w.state == kdb::dsInsert || !(f->Value() == f->OldValue())))
          w.values.push_back({f, f->Value()});
      }
      typed.push_back(std::move(w));
    }
    // Runs only after both tables have been read, since Cancel discards what the fields hold.
    for (Typed& w : typed) w.table->Cancel();
    app::InTransaction(*line_->Database(), {"PriceL", "system"}, [&] {
      for (Typed& w : typed) {
        if (w.state == kdb::dsInsert) w.table->Append();
        else w.table->Edit();
        for (auto& [f, v] : w.values) f->SetValue(v);
        w.table->Post();
      }
    }, true);
  } catch (...) {
    // The fields show again what the tables hold.
    for (kdb::TKDBTable* t : {line_.get(), sys_.get()})
      app::Ignored([&] {
        // Each table is restored by itself, so trouble with one neither stops the other nor
        // replaces the failure being reported. An open edit is dropped before the rows are read
        // again.
        if (t->State() != kdb::dsBrowse) t->Cancel();
        t->Refresh();
      });
    // The first failure goes on to the caller, and the step to the next control is not reached.
    throw;
  }
  SelectNext();
}

void TCuponPromoF::FormClose(ui::Component*, ui::CloseAction&) {
  // Closing without saving drops what was typed, before the counter is told to read the settings.
  Guarded([&] { line_->Cancel(); });
  Guarded([&] { sys_->Cancel(); });
  // The counter reads its coupon from the stored settings again: one rule
  // for its code and triggers.
  pos_.SBSetCuponTriger.Click();
}

}  // namespace customers
