#include "garments/tag_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/transaction.h"
#include "garments/form_bits.h"
#include "garments/lots.h"
#include "garments/tags.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace garments {

namespace {

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// All or nothing: a row that cannot be deleted (held at another
// workstation) leaves every tag where it was.
int PurgeOldTags(kdb::TKDBDatabase& db, double today) {
  return app::InTransaction(db, {"Tag"}, [&] {
    kdb::TKDBTable tag(nullptr);
    tag.SetSessionName(db.SessionName());
    tag.SetDatabaseName(db.DatabaseName());
    tag.SetTableName("Tag");
    tag.Open();
    const double limit = std::floor(today) - 180;
    int deleted = 0;
    for (tag.First(); !tag.Eof();) {
      if (!tag.FieldByName("Date").IsNull() && tag.FieldByName("Date").AsDateTime() < limit) {
        tag.Delete();
        ++deleted;
      } else {
        tag.Next();
      }
    }
    return deleted;
  });
}

TViewTagF::TViewTagF(app::TPosF& pos) : ui::Form("TViewTagF", "ViewTagF"), pos_(pos) {
  Caption = "Tags";
  SetBounds(120, 80, 730, 480);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  TblTag = NewDataTable(parts_.get(), "TblTag", "Tag");
  TblTag->SetIndexName("TagNum");
  DSTag = NewDataSource(parts_.get(), TblTag);
  Label1.SetBounds(8, 10, 80, 20);
  EdSearch.SetBounds(90, 8, 120, 24);
  EdSearch.Hint = "Tag de 3 piezas y tag # 555 = 3555";
  EdSearch.ShowHint = true;
  Label2.SetBounds(230, 10, 40, 20);
  Edit1.SetBounds(272, 8, 80, 24);
  wwDBGrid1.SetBounds(8, 40, 470, 390);
  // Read-only until "&ANADIR" or "&EDITAR"; then its cells take typing.
  // Ctrl+Delete removes a tag only when the operator confirms it; a new row
  // left untouched goes when the grid is left.
  wwDBGrid1.Options = ui::dgEditing | ui::dgTitles | ui::dgColumnResize | ui::dgConfirmDelete | ui::dgCancelOnExit;
  wwDBGrid1.AddColumn("TagNum", "Tag #", 80);
  wwDBGrid1.AddColumn("InvNum", "Factura", 80);
  wwDBGrid1.AddColumn("Color", "Color", 50);
  wwDBGrid1.AddColumn("NumP", "Piezas", 60);
  wwDBGrid1.AddColumn("LotNum", "Lote", 60);
  wwDBGrid1.AddColumn("Date", "Fecha", 90);
  wwDBGrid1.SetDataSource(DSTag);
  // A row added in the grid is dated today, as every tag row is, so the
  // purge finds it in its time.
  TblTag->OnNewRecord = [](kdb::TDataSet& ds) { ds.FieldByName("Date").SetAsDateTime(app::TodayNumber()); };
  wwDBGrid1.ReadOnly = true;
  SBPurge.SetBounds(490, 40, 230, 44);
  SBAdd.SetBounds(490, 94, 230, 30);
  SBEdit.SetBounds(490, 130, 230, 30);
  SBFind.SetBounds(490, 166, 230, 30);
  BitBtn1.SetBounds(490, 400, 230, 30);
  BitBtn1.ModalResult = ui::mrClose;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  EdSearch.OnChange = [this](ui::Component* s) { SearchChange(s); };
  EdSearch.OnEnter = [this](ui::Component*) { TblTag->SetFiltered(false); };
  Edit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { Edit1KeyPress(s, k); };
  SBPurge.OnClick = [this](ui::Component* s) { SBPurgeClick(s); };
  SBAdd.OnClick = [this](ui::Component* s) { SBAddClick(s); };
  SBEdit.OnClick = [this](ui::Component* s) { SBEditClick(s); };
  SBFind.OnClick = [this](ui::Component* s) { SBFindClick(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { GridClick(s); };
}

TViewTagF::~TViewTagF() { wwDBGrid1.SetDataSource(nullptr); }

void TViewTagF::FormShow(ui::Component*) {
  app::OpenIfClosed(*TblTag);
  TblTag->Refresh();
  Writable(false);
  EdSearch.SetFocus();
}

void TViewTagF::Writable(bool on) { wwDBGrid1.ReadOnly = !on; }

void TViewTagF::SearchChange(ui::Component*) {
  const std::string typed = EdSearch.Text();
  if (!AllDigits(typed)) return;
  // The first tag number at or after the typed one, found through the
  // TagNum index: a key typed costs one look-up however many tags the
  // shop keeps. Past the largest tag (or past any tag number) the last tag.
  app::Guarded([&] {
    if (typed.size() > 10 || std::stoll(typed) > std::numeric_limits<std::int32_t>::max()) {
      TblTag->Last();
      return;
    }
    TblTag->FindNearest({kdb::TKDBVariant::Integer(static_cast<std::int32_t>(std::stoll(typed)))});
    if (TblTag->Eof()) TblTag->Last();
  });
}

void TViewTagF::Edit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') {
    TblTag->SetFiltered(false);
    return;
  }
  Key = 0;
  const std::string lot = Edit1.Text();
  if (lot.empty()) {
    TblTag->SetFiltered(false);
    return;
  }
  // Only a number reaches the filter.
  if (!AllDigits(lot) || lot.size() > 9) {
    ui::ShowMessage("El lote es un numero: " + lot);
    return;
  }
  TblTag->SetFiltered(false);
  TblTag->SetFilter("LotNum = " + std::to_string(std::stoll(lot)));
  TblTag->SetFiltered(true);
  TblTag->First();
}

void TViewTagF::SBPurgeClick(ui::Component*) {
  if (pos_.OperRank < 4) {
    ui::ShowMessage("No tiene autorizacion para esta rutina");
    return;
  }
  if (ui::MessageDlg("Borrar los tags de mas de 6 meses (180 dias)?", ui::MsgType::Confirmation, ui::mbYesNo) !=
      ui::mrYes)
    return;
  app::OpenIfClosed(*TblTag);
  kdb::TKDBDatabase& db = *TblTag->Database();
  TblTag->Close();
  std::string told;
  try {
    told = std::to_string(PurgeOldTags(db, app::TodayNumber())) + " tags borrados";
  } catch (const std::exception& e) {
    told = std::string("No se borro ningun tag: ") + e.what();
  }
  TblTag->Open();
  ui::ShowMessage(told);
}

void TViewTagF::SBAddClick(ui::Component*) {
  TEnterTgF entry(pos_, /*fromTagList=*/true);
  entry.ShowModal();
  if (!entry.TagRows.empty()) {
    kdb::TKDBTable lotDef(nullptr);  // no lot suggestion moves here
    try {
      // The tags typed at once are one change: all of them or none.
      app::OpenIfClosed(*TblTag);
      app::InTransaction(*TblTag->Database(), {"Tag"},
                         [&] { WriteLot(*TblTag, lotDef, entry.TagRows, std::nullopt, app::TodayNumber()); });
    } catch (const std::exception& e) {
      app::Guarded([&] { TblTag->Cancel(); });
      ui::ShowMessage(std::string("No se pudo guardar el tag: ") + e.what());
    }
  }
  TblTag->Refresh();
  Writable(true);
  TblTag->Append();
  wwDBGrid1.SetFocus();
}

void TViewTagF::SBEditClick(ui::Component*) {
  TblTag->Refresh();
  Writable(true);
  wwDBGrid1.SetFocus();
}

// The locate dialog on the tag number: the text anywhere in it, "Primero"
// and "Siguiente".
void TViewTagF::SBFindClick(ui::Component*) {
  app::OpenIfClosed(*TblTag);
  ui::AskLocate(*TblTag, "TagNum");
}

void TViewTagF::GridClick(ui::Component*) {
  if (!TblTag->Active() || TblTag->IsEmpty() || TblTag->State() != kdb::dsBrowse) return;
  const std::string num = TblTag->FieldByName("InvNum").AsString();
  if (num.empty() || num == "0") return;
  app::ShowForm("THistInvF", "Historial de Facturas", app::FormContext{&pos_, {{"Num", num}}});
}

void RegisterTagList() {
  app::Forms().Register("TViewTagF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TViewTagF>(*c.pos);
  });
}

}  // namespace garments
