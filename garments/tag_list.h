#pragma once
// The tag list `TViewTagF`, opened from the counter's "&Tags" button when
// the shop tags by lots or typed tags: every row of Tag by tag number, a
// search by tag number that lands on its row (and so on its ticket), a lot
// filter, the purge of tags older than 180 days, adding and editing rows,
// and a click on a row opening the ticket's history.
//
// The purge deletes shared rows: it needs an operator of rank 4 or more and
// a confirmation. The lot filter takes a number only.

#include <memory>
#include <string>

#include "app/main_window.h"
#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace garments {

class TViewTagF : public ui::Form {
 public:
  explicit TViewTagF(app::TPosF& pos);
  ~TViewTagF() override;

  void FormShow(ui::Component* Sender);
  void SearchChange(ui::Component* Sender);               // incremental search on TagNum
  void Edit1KeyPress(ui::Component* Sender, char32_t& Key);  // the lot filter
  void SBPurgeClick(ui::Component* Sender);               // "Borrar Tags de mas de &6 meses"
  void SBAddClick(ui::Component* Sender);                 // "&ANADIR"
  void SBEditClick(ui::Component* Sender);                // "&EDITAR"
  void SBFindClick(ui::Component* Sender);                // "&Buscar Tag"
  void GridClick(ui::Component* Sender);                  // opens the ticket's history

  kdb::TKDBTable* TblTag = nullptr;
  kdb::TDataSource* DSTag = nullptr;

  ui::Label Label1{this, "Label1", "Busca Tag #"};
  ui::Edit EdSearch{this, "EdSearch"};
  ui::Label Label2{this, "Label2", "Lote"};
  ui::Edit Edit1{this, "Edit1"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::SpeedButton SBPurge{this, "SBPurge", "Borrar Tags de mas de &6 meses"};
  ui::SpeedButton SBAdd{this, "SBAdd", "&ANADIR"};
  ui::SpeedButton SBEdit{this, "SBEdit", "&EDITAR"};
  ui::SpeedButton SBFind{this, "SBFind", "&Buscar Tag"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "Close"};

 private:
  void Writable(bool on);

  app::TPosF& pos_;
  std::unique_ptr<kdb::TComponent> parts_;
};

// The tag rows dated more than 180 days before `today` are deleted; the
// number deleted.
int PurgeOldTags(kdb::TKDBDatabase& db, double today);

// Registers TViewTagF by class name.
void RegisterTagList();

}  // namespace garments
