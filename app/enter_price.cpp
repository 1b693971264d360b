#include "app/enter_price.h"

#include "app/field_checks.h"

#include <algorithm>
#include <filesystem>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/transaction.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace fs = std::filesystem;

TDuplicarf::TDuplicarf() : ui::Form("TDuplicarf", "Duplicarf") {
  Caption = "Duplicar";
  SetBounds(0, 0, 260, 130);
  Label1.SetBounds(12, 14, 100, 20);
  Edit1.SetBounds(120, 10, 80, 26);
  Edit1.MaxLength = 4;
  BitBtn1.SetBounds(40, 60, 80, 30);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.Default = true;
  BitBtn2.SetBounds(140, 60, 80, 30);
  BitBtn2.ModalResult = ui::mrCancel;
  BitBtn2.Cancel = true;
  // The number takes digits only; leaving the edit empty is not allowed
  // unless the dialog is being cancelled.
  Edit1.OnKeyPress = [](ui::Component*, char32_t& key) {
    if (key >= 32 && (key < '0' || key > '9')) key = 0;
  };
  BitBtn1.OnClick = [this](ui::Component*) {
    if (Edit1.Text().empty()) {
      ModalResult = ui::mrNone;
      Edit1.SetFocus();
    }
  };
  SetActiveControl(&Edit1);
}

TIconsF::TIconsF(bool colours) : ui::Form(colours ? "TIconsCF" : "TIconsF", colours ? "IconsCF" : "IconsF") {
  const std::vector<std::string>& files = colours ? ColourFiles() : PadIconFiles();
  const int columns = colours ? 8 : 9;
  const int rows = (int(files.size()) + columns - 1) / columns;
  Caption = colours ? "Colores" : "Iconos";
  for (int n = 0; n < int(files.size()); ++n) {
    auto& b = Add<ui::SpeedButton>("Icon" + std::to_string(n), "");
    b.SetBounds(8 + (n % columns) * 40, 8 + (n / columns) * 36, 38, 34);
    b.Glyph = files[std::size_t(n)];
    b.Tag = n;
    b.OnClick = [this](ui::Component* c) {
      PLicon = c->Tag();
      ModalResult = ui::mrOk;
    };
    Choices.push_back(&b);
  }
  const int bottom = 16 + rows * 36;
  Label1.SetBounds(8, bottom, 360, 20);
  if (colours) Label1.Caption = "Para activar cambios en colores debe salir del programa";
  BtnNone.SetBounds(8, bottom + 24, 120, 30);
  BtnNone.OnClick = [this](ui::Component*) {
    PLicon = -1;
    ModalResult = ui::mrOk;
  };
  BtnClose.SetBounds(columns * 40 - 112, bottom + 24, 120, 30);
  BtnClose.ModalResult = ui::mrNo;
  SetBounds(0, 0, 16 + columns * 40, bottom + 64);
}

namespace {

kdb::TKDBTable* Table(kdb::TComponent* owner, const std::string& name, const std::string& table) {
  auto* t = new kdb::TKDBTable(owner);
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName("vovovovav");
  t->SetTableName(table);
  return t;
}

kdb::TDataSource* Source(kdb::TComponent* owner, kdb::TDataSet* ds) {
  auto* s = new kdb::TDataSource(owner);
  s->SetDataSet(ds);
  return s;
}

}  // namespace

TEnterPriceF::TEnterPriceF(TPosF* pos) : ui::Form("TEnterPriceF", "EnterPriceF"), pos_(pos) {
  Caption = "Menus de Precios";
  SetBounds(0, 0, 1000, 640);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTblPriceT = Table(parts_.get(), "wwTblPriceT", "PriceT");
  wwTblPriceL = Table(parts_.get(), "wwTblPriceL", "PriceL");
  wwTblUpch = Table(parts_.get(), "wwTblUpch", "PriceL");
  DSPriceT = Source(parts_.get(), wwTblPriceT);
  DSPriceL = Source(parts_.get(), wwTblPriceL);
  DSUpch = Source(parts_.get(), wwTblUpch);
  wwTblPriceT->SetIndexName("NumK");
  wwTblPriceL->SetIndexFieldNames("Num;MenuPosition");
  wwTblPriceL->SetMasterSource(DSPriceT);
  wwTblPriceL->SetMasterFields("Num");
  // The up-charge a line carries over its base price, shown beside it.
  wwTblPriceL->AddField("Upch", kdb::ftCurrency, 0, kdb::fkCalculated);
  wwTblPriceL->OnCalcFields = [](kdb::TDataSet& ds) {
    const double base = ds.FieldByName("BasePrice").AsFloat();
    ds.FieldByName("Upch").SetAsFloat(base != 0 ? ds.FieldByName("Price").AsFloat() - base : 0);
  };
  wwTblUpch->SetIndexFieldNames("Num;MenuPosition");

  // A line is kept only at a button position, 1 to 36; any other position
  // (or none) throws the pending change away, and the operator is told: a
  // new line goes, an edited line gets back what it held.
  wwTblPriceL->BeforeEdit = [this](kdb::TDataSet& ds) { RememberLine(ds, lineUndo_); };
  wwTblPriceL->BeforePost = [this](kdb::TDataSet& ds) { CheckLinePosition(ds, lineUndo_); };
  // An up-charge line without a position takes the next free one after the
  // menu's lines; it belongs to the up-charge menu and to the department of
  // the line it serves.
  wwTblUpch->BeforeEdit = [this](kdb::TDataSet& ds) { RememberLine(ds, upchUndo_); };
  wwTblUpch->BeforePost = [this](kdb::TDataSet& ds) {
    if (ds.FieldByName("Num").IsNull()) {
      const int menu = wwTblPriceL->FieldByName("UpchMenu").AsInteger();
      ds.FieldByName("Num").SetAsInteger(menu > 0 ? menu : 9999);
    }
    if (ds.FieldByName("MenuPosition").IsNull()) {
      // The positions taken by the menu's other lines.
      std::vector<bool> taken(38, false);
      int last = 0;
      kdb::TKDBTable others(parts_.get());
      others.SetSessionName(wwTblUpch->SessionName());
      others.SetDatabaseName(wwTblUpch->DatabaseName());
      others.SetTableName("PriceL");
      others.SetIndexFieldNames("Num;MenuPosition");
      others.Open();
      const int menu = ds.FieldByName("Num").AsInteger();
      others.SetRange({kdb::TKDBVariant::Integer(menu)}, {kdb::TKDBVariant::Integer(menu)});
      for (others.First(); !others.Eof(); others.Next()) {
        const int p = others.FieldByName("MenuPosition").AsInteger();
        if (p >= 1 && p <= 36) taken[std::size_t(p)] = true;
        last = std::max(last, p);
      }
      others.Close();
      int free = last + 1;
      if (free < 1 || free > 36 || taken[std::size_t(free)]) {
        free = 0;
        for (int p = 1; p <= 36 && free == 0; ++p)
          if (!taken[std::size_t(p)]) free = p;
      }
      if (free > 0) ds.FieldByName("MenuPosition").SetAsInteger(free);
    }
    ds.FieldByName("Class").SetAsInteger(wwTblPriceL->FieldByName("Class").AsInteger());
    CheckLinePosition(ds, upchUndo_);
  };
  wwTblPriceL->AfterScroll = [this](kdb::TDataSet&) { FollowUpchargeMenu(); };
  wwTblPriceL->AfterPost = [this](kdb::TDataSet& ds) {
    TakeLineBack(ds, lineUndo_);
    FollowUpchargeMenu();
  };

  LabMenus.SetBounds(8, 8, 200, 20);
  wwDBGrid2.SetBounds(8, 30, 170, 300);
  wwDBGrid2.AddColumn("Num", "Num", 44);
  wwDBGrid2.AddColumn("Title", "Title", 106);
  wwDBGrid2.SetDataSource(DSPriceT);
  wwDBGrid1.SetBounds(184, 30, 828, 300);
  wwDBGrid1.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs;
  // Every title whole: the columns are wider together than the grid, so the
  // last of them are reached by the scroll bar under the rows.
  wwDBGrid1.HorizontalScrollBar = true;
  const std::pair<const char*, std::pair<const char*, int>> cols[] = {
      {"MenuPosition", {"Posision Menu", 100}},  {"Description", {"Descripcion", 120}},
      {"Price", {"Precio", 64}},                {"BasePrice", {"Precio Base", 84}},
      {"Upch", {"Cargo Adicional", 108}},       {"Pieces", {"Piezas", 50}},
      {"Pieces2", {"Piezas2", 58}},             {"UpchMenu", {"Menu Cargo Adic", 114}},
      {"DCWA", {"DCWA", 52}},                   {"Class", {"Dep.", 40}},
      {"DificultyRate", {"Factor Dific", 82}},  {"Taxable", {"No Trib", 56}},
      {"AddDay", {"Icono", 50}}};
  for (const auto& [field, col] : cols) wwDBGrid1.AddColumn(field, col.first, col.second);
  wwDBGrid1.SetDataSource(DSPriceL);
  LabUpch.SetBounds(184, 338, 130, 20);
  wwDBGrid3.SetBounds(184, 362, 360, 200);
  wwDBGrid3.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs;
  wwDBGrid3.AddColumn("Description", "Descripcion", 130);
  wwDBGrid3.AddColumn("Price", "Precio", 70);
  wwDBGrid3.AddColumn("AddDay", "Icono", 60);
  wwDBGrid3.AddColumn("Class", "Class", 60);
  wwDBGrid3.SetDataSource(DSUpch);
  Button1.SetBounds(842, 358, 170, 34);
  Button2.SetBounds(842, 396, 170, 34);
  BtnVerMenu.SetBounds(842, 434, 170, 34);
  BitBtn1.SetBounds(842, 656, 170, 34);
  SBIcon.SetBounds(842, 596, 40, 40);
  SBIcon.OnClick = [this](ui::Component* s) { SBIconClick(s); };
  BitBtn1.ModalResult = ui::mrNo;
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  Button2.OnClick = [this](ui::Component* s) { Button2Click(s); };
  BtnVerMenu.OnClick = [this](ui::Component* s) { VerMenuClick(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  MakeTools();

  // Creation: the tables open shared and writable; the first that fails
  // is named and the rest stay closed.
  for (kdb::TKDBTable* t : {wwTblPriceT, wwTblPriceL, wwTblUpch, TblDepartment}) {
    try {
      t->Open();
    } catch (const std::exception&) {
      ui::ShowMessage("Error opening " + t->Name());
      break;
    }
  }
  if (wwTblUpch->Active()) FollowUpchargeMenu();
  GuardLines();
}

void TEnterPriceF::GuardLines() {
  // A price is an amount in cents, below nothing on discount and coupon
  // menus, within what the counter's line takes; pieces are counted whole.
  for (kdb::TKDBTable* t : {wwTblPriceL, wwTblUpch}) {
    if (!t->Active()) continue;
    GuardField(*t, "Price", MoneyField(InScreenLanguage("Precio", "Price"), -9999.99, 9999.99));
    GuardField(*t, "BasePrice", MoneyField(InScreenLanguage("Precio Base", "Base price"), -9999.99, 9999.99));
    GuardField(*t, "Pieces", IntegerField(InScreenLanguage("Piezas", "Pieces"), 0, 9999));
    GuardField(*t, "Pieces2", IntegerField(InScreenLanguage("Piezas2", "Pieces2"), 0, 9999));
  }
}

TEnterPriceF::~TEnterPriceF() {
  // The tables are freed one by one: a detail losing its master moves, and
  // its handlers must not reach tables already gone.
  for (kdb::TKDBTable* t : {wwTblPriceL, wwTblUpch, wwTblPriceT, DeptTax}) {
    if (!t) continue;
    t->AfterScroll = nullptr;
    t->AfterPost = nullptr;
    t->BeforePost = nullptr;
    t->BeforeEdit = nullptr;
  }
  wwDBGrid1.SetDataSource(nullptr);
  wwDBGrid2.SetDataSource(nullptr);
  wwDBGrid3.SetDataSource(nullptr);
  wwDBGrid4.SetDataSource(nullptr);
  EdUpchTitle.SetDataSource(nullptr);
}

void TEnterPriceF::RememberLine(kdb::TDataSet& ds, LineUndo& u) {
  u.before.clear();
  for (int i = 0; i < ds.FieldCount(); ++i) {
    kdb::TField& f = *ds.Fields()[i];
    if (f.Calculated()) continue;
    u.before.push_back({f.FieldName(), f.IsNull() ? std::nullopt : std::optional<std::string>(f.AsString())});
  }
}

void TEnterPriceF::CheckLinePosition(kdb::TDataSet& ds, LineUndo& u) {
  if (u.restoring) {
    // What the line held is given back as it was, even a position that an
    // older folder left out of range.
    u.pending = false;
    return;
  }
  const kdb::TField& position = ds.FieldByName("MenuPosition");
  u.position = position.IsNull() ? std::nullopt : std::optional<int>(position.AsInteger());
  u.pending = !u.position || *u.position < 1 || *u.position > 36;
  u.insert = ds.State() == kdb::dsInsert;
  u.menu = ds.FieldByName("Num").AsInteger();
}

void TEnterPriceF::TakeLineBack(kdb::TDataSet& ds, LineUndo& u) {
  if (!u.pending) return;
  u.pending = false;
  if (u.insert) {
    // The line just posted is the current one; a line without a position
    // cannot be found by it.
    const kdb::TField& position = ds.FieldByName("MenuPosition");
    const bool current = !ds.IsEmpty() && ds.FieldByName("Num").AsInteger() == u.menu &&
                         position.IsNull() == !u.position && (!u.position || position.AsInteger() == *u.position);
    if (current || (u.position && ds.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(u.menu),
                                                                 kdb::TKDBVariant::Integer(*u.position)},
                                             0)))
      ds.Delete();
  } else {
    const auto before = u.before;
    u.restoring = true;
    try {
      ds.Edit();
      for (const auto& [name, value] : before)
        if (value)
          ds.FieldByName(name).SetAsString(*value);
        else
          ds.FieldByName(name).Clear();
      ds.Post();
    } catch (...) {
      u.restoring = false;
      throw;
    }
    u.restoring = false;
  }
  ui::ShowMessage(InScreenLanguage("La posicion de la linea debe ser un boton del 1 al 36: la linea no se guardo.",
                                   "A line's position must be a button from 1 to 36: the line was not saved."));
}

void TEnterPriceF::FollowUpchargeMenu() {
  if (wwTblPriceL->Active() && !wwTblPriceL->IsEmpty()) {
    const bool colour = wwTblPriceL->FieldByName("Num").AsInteger() == 51;
    const int n = wwTblPriceL->FieldByName("AddDay").AsInteger();
    const auto& files = colour ? ColourFiles() : PadIconFiles();
    SBIcon.Glyph = n >= 0 && n < int(files.size()) ? files[std::size_t(n)] : std::string();
  }
  if (!wwTblUpch->Active() || wwTblUpch->State() != kdb::dsBrowse) return;
  const int menu = wwTblPriceL->Active() && !wwTblPriceL->IsEmpty() ? wwTblPriceL->FieldByName("UpchMenu").AsInteger() : 0;
  wwTblUpch->SetRange({kdb::TKDBVariant::Integer(menu)}, {kdb::TKDBVariant::Integer(menu)});
  FollowStarchOptions();
  if (wwTblUpchT) ShowUpchargeTitle(menu);
}

void TEnterPriceF::FollowStarchOptions() {
  // The starch options are up-charge menu 50: light and extra starch carry
  // their prices to the counter.
  if (!pos_ || !wwTblUpch->Active() || wwTblPriceL->IsEmpty() ||
      wwTblPriceL->FieldByName("UpchMenu").AsInteger() != 50)
    return;
  const kdb::TBookmark at = wwTblUpch->GetBookmark();
  for (wwTblUpch->First(); !wwTblUpch->Eof(); wwTblUpch->Next()) {
    const std::string text = wwTblUpch->FieldByName("Description").AsString();
    const double price = wwTblUpch->FieldByName("Price").AsFloat();
    switch (wwTblUpch->FieldByName("MenuPosition").AsInteger()) {
      case 1: pos_->NAlmV = text; break;
      case 2: pos_->LAlmV = text; pos_->LAmnt = price; break;
      case 3: pos_->XAlmV = text; pos_->xAmnt = price; break;
      default: break;
    }
  }
  wwTblUpch->GotoBookmark(at);
}

void TEnterPriceF::SBIconClick(ui::Component*) {
  if (!wwTblPriceL->Active() || wwTblPriceL->IsEmpty()) return;
  TIconsF picker(wwTblPriceL->FieldByName("Num").AsInteger() == 51);
  picker.PLicon = 39;
  if (picker.ShowModal() == ui::mrNo) return;
  if (wwTblPriceL->State() == kdb::dsBrowse) wwTblPriceL->Edit();
  wwTblPriceL->FieldByName("AddDay").SetAsInteger(picker.PLicon);
  wwTblPriceL->Post();
}

void TEnterPriceF::StartOn(int menu, int position) {
  if (!wwTblPriceT->Active() || !wwTblPriceL->Active() || menu <= 0) return;
  if (!wwTblPriceT->Locate("Num", kdb::TKDBVariant::Integer(menu), 0)) {
    // The menu row is stored at once: its lines hang from its number.
    wwTblPriceT->Append();
    wwTblPriceT->FieldByName("Num").SetAsInteger(menu);
    wwTblPriceT->Post();
    wwTblPriceT->Locate("Num", kdb::TKDBVariant::Integer(menu), 0);
    newMenu_ = menu;
    wwDBGrid2.SetSelectedField("Title");
    SetActiveControl(&wwDBGrid2);
  }
  if (position < 1 || position > 36) return;
  if (wwTblPriceL->Locate("MenuPosition", kdb::TKDBVariant::Integer(position), 0)) {
    wwDBGrid1.SetSelectedField("Price");
  } else {
    wwTblPriceL->Append();
    wwTblPriceL->FieldByName("Num").SetAsInteger(menu);
    wwTblPriceL->FieldByName("MenuPosition").SetAsInteger(position);
    wwDBGrid1.SetSelectedField("Description");
  }
  if (newMenu_ != menu) SetActiveControl(&wwDBGrid1);
}

bool TEnterPriceF::MenuInUse(int menu) {
  if (wwTblPriceT->Locate("Num", kdb::TKDBVariant::Integer(menu), 0)) return true;
  std::unique_ptr<kdb::TKDBTable> lines(Table(nullptr, "PriceLUsed", "PriceL"));
  lines->SetDatabaseName(wwTblPriceL->DatabaseName());
  lines->Open();
  const bool used = lines->Locate("Num", kdb::TKDBVariant::Integer(menu), 0);
  lines->Close();
  return used;
}

void TEnterPriceF::DuplicateTo(int target) {
  const int source = wwTblPriceT->FieldByName("Num").AsInteger();
  const std::string title = wwTblPriceT->FieldByName("Title").AsString();
  if (target == source) return;
  std::unique_ptr<kdb::TKDBTable> all(Table(nullptr, "PriceLAll", "PriceL"));
  all->SetDatabaseName(wwTblPriceL->DatabaseName());
  all->SetIndexFieldNames("Num;MenuPosition");
  all->Open();
  // The source's lines are read whole before anything is written: a delete
  // moves the cursor (onto the row before when the last row goes), so a
  // scan that deleted as it read would meet a source line twice when the
  // target's lines come right after the source's.
  std::vector<std::vector<std::pair<std::string, std::string>>> copies;
  for (all->First(); !all->Eof(); all->Next()) {
    if (all->FieldByName("Num").AsInteger() != source) continue;
    std::vector<std::pair<std::string, std::string>> row;
    for (int i = 0; i < all->FieldCount(); ++i) {
      kdb::TField& f = *all->Fields()[i];
      if (!f.IsNull()) row.push_back({f.FieldName(), f.AsString()});
    }
    copies.push_back(std::move(row));
  }
  // The lines: the target's own go, copies of the source's take their place.
  auto replaceLines = [&] {
    while (all->Locate("Num", kdb::TKDBVariant::Integer(target), 0)) all->Delete();
    for (const auto& row : copies) {
      all->Append();
      for (const auto& [field, value] : row) all->FieldByName(field).SetAsString(value);
      all->FieldByName("Num").SetAsInteger(target);
      all->Post();
    }
  };
  // The menu row: an existing one of that number is reused, never doubled.
  auto writeMenuRow = [&] {
    if (wwTblPriceT->Locate("Num", kdb::TKDBVariant::Integer(target), 0)) {
      wwTblPriceT->Edit();
    } else {
      wwTblPriceT->Append();
      wwTblPriceT->FieldByName("Num").SetAsInteger(target);
    }
    wwTblPriceT->FieldByName("Title").SetAsString(title);
    wwTblPriceT->Post();
  };
  try {
    LinesAndMenuRow(*all->Database(), replaceLines, writeMenuRow);
  } catch (...) {
    all->Close();
    throw;
  }
  all->Close();
  wwTblPriceL->Refresh();
}

void TEnterPriceF::LinesAndMenuRow(kdb::TKDBDatabase& linesDb, const std::function<void()>& lines,
                                   const std::function<void()>& menuRow) {
  // Lines and menu row are one change. Lines kept in a price-table folder
  // live in another database than the menus: the menu row is then written
  // last inside the lines' transaction, so a menu row that fails takes the
  // lines' change back with it.
  kdb::TKDBDatabase* menusDb = wwTblPriceT->Database();
  try {
    if (&linesDb == menusDb) {
      InTransaction(linesDb, {"PriceL", "PriceT"}, [&] {
        lines();
        menuRow();
      }, true);
    } else {
      InTransaction(linesDb, {"PriceL"}, [&] {
        lines();
        InTransaction(*menusDb, {"PriceT"}, menuRow, true);
      }, true);
    }
  } catch (...) {
    // The grids go back to what the tables hold.
    for (kdb::TKDBTable* t : {wwTblPriceL, wwTblPriceT})
      Ignored([&] {
        if (t->State() != kdb::dsBrowse) t->Cancel();
        t->Refresh();
      });
    throw;
  }
}

void TEnterPriceF::Button1Click(ui::Component*) {
  if (wwTblPriceL->State() != kdb::dsBrowse) wwTblPriceL->Cancel();
  if (wwTblPriceT->State() != kdb::dsBrowse) wwTblPriceT->Post();
  TDuplicarf dialog;
  if (dialog.ShowModal() != ui::mrOk) return;
  const int target = std::stoi(dialog.Edit1.Text());
  const int source = wwTblPriceT->FieldByName("Num").AsInteger();
  if (target == source) return;
  // A menu that is there loses its lines and its title: the operator says
  // so first.
  const kdb::TBookmark at = wwTblPriceT->GetBookmark();
  const bool inUse = MenuInUse(target);
  wwTblPriceT->GotoBookmark(at);
  if (inUse) {
    const std::string to = std::to_string(target), from = std::to_string(source);
    const std::string ask = InScreenLanguage("El menu " + to + " ya existe. ¿Desea reemplazar sus lineas y su titulo con los del menu " + from + "?",
                                             "Menu " + to + " already exists. Replace its lines and title with those of menu " + from + "?");
    if (ui::MessageDlg(ask, ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  }
  DuplicateTo(target);
}

void TEnterPriceF::Button2Click(ui::Component*) {
  if (wwTblPriceT->IsEmpty()) return;
  if (ui::MessageBox("Usted desea Borrar este Menu?", "Favor de confirmar", ui::mbYesNoCancel) != ui::mrYes) return;
  if (wwTblPriceL->State() != kdb::dsBrowse) wwTblPriceL->Cancel();
  // The menu goes whole, its lines with its row, or not at all.
  LinesAndMenuRow(
      *wwTblPriceL->Database(),
      [&] {
        wwTblPriceL->First();
        while (!wwTblPriceL->IsEmpty()) wwTblPriceL->Delete();
      },
      [&] { wwTblPriceT->Delete(); });
  wwTblPriceT->First();
}

void TEnterPriceF::VerMenuClick(ui::Component*) {
  if (pos_ && pos_->CambioaMenudePreciios1.Checked()) {
    if (wwTblPriceL->State() != kdb::dsBrowse) wwTblPriceL->Post();
    pos_->upchmenu = wwTblPriceL->IsEmpty() ? 0 : wwTblPriceL->FieldByName("UpchMenu").AsInteger();
    // The counter reads its lines again and shows the first category.
    Logged("price lines refresh", [&] {
      if (pos_->TblPriceL->Active()) pos_->TblPriceL->Refresh();
    });
    if (pos_->TMButtons[0]) pos_->TMButtons[0]->Click();
    Close();
    return;
  }
  if (wwDBGrid1.CanFocus()) wwDBGrid1.SetFocus();
}

void TEnterPriceF::FormClose(ui::Component*, ui::CloseAction&) {
  // A line begun on an empty button and left without a description is no
  // item: it is dropped rather than stored as a blank button.
  Guarded([&] {
    if (wwTblPriceL->Active() && wwTblPriceL->State() == kdb::dsInsert &&
        wwTblPriceL->FieldByName("Description").AsString().find_first_not_of(' ') == std::string::npos)
      wwTblPriceL->Cancel();
  });
  if (pos_ && wwTblPriceT->Active() && !wwTblPriceT->IsEmpty())
    pos_->fromPT = wwTblPriceT->FieldByName("Num").AsString();
  // A price left unsaved at closing is lost: the operator is told.
  for (kdb::TKDBTable* t : {wwTblPriceL, wwTblUpch, wwTblPriceT, wwTblUpchT}) {
    Shown("No se guardo un cambio de la tabla de precios", "A change to the price table was not saved", [&] {
      if (t->Active() && t->State() != kdb::dsBrowse) t->Post();
    });
  }
}

void RegisterEnterPrice() {
  Forms().Register("TEnterPriceF", [](const FormContext& c) { return std::make_unique<TEnterPriceF>(c.pos); });
}

}  // namespace app
