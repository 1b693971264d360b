/*
 * Turns clock times into day numbers and date text, makes a second table object on the session and
 * database of an existing one, and copies store details into report items. DateText goes through
 * DayNumberOf, so both drop the time of day in the same way.
 */
#include "customers/customer_forms.h"

#include <chrono>
#include <cstdlib>

#include "app/data_module.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/shop_date.h"
#include "platform/ui/controls.h"

namespace customers {

double DayNumberOf(ui::DateTime t) {
  // 25569 is the distance in days from 1899-12-30 to 1970-01-01, where the system clock's count
  // starts: 1970-01-02 at noon floors to day 1 and gives 25570.0.
  return double(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count()) + 25569.0;
}

std::string DateText(ui::DateTime t) { return app::ShopDateText(DayNumberOf(t)); }

std::unique_ptr<kdb::TKDBTable> SiblingTable(const kdb::TKDBTable& like, const std::string& name) {
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(like.SessionName());
  t->SetDatabaseName(like.DatabaseName());
  t->SetTableName(name);
  return t;
}

void FillStoreHeader(rpt::Report& rep, kdb::TKDBTable& sys) {
  app::Guarded([&] {
    app::OpenIfClosed(sys);
    sys.First();
    rep.Component("StoreName").Caption = sys.FieldByName("Name").AsString();
    for (const char* f : {"Add1", "Add2", "Add3"}) rep.Component(f).Caption = sys.FieldByName(f).AsString();
  });
}

bool VerifyMailCertificate(const app::TPosF& pos) {
  return pos.DM ? pos.DM->IdSMTP1.VerifyServerCertificate : true;
}

void ShowClientTransactions(app::TPosF& pos, const std::string& caption, const std::string& number, bool allDays) {
  app::ShowForm("TTransFindF", caption, {&pos, {{"EditCliNUM", number}}}, [number, allDays](ui::Form& f) {
    if (auto* cli = f.Find<ui::Edit>("EditCliNUM")) {
      cli->Visible = true;
      cli->Text = number;
    }
    if (!allDays) return;
    if (auto* only = f.Find<ui::CheckBox>("CheckBox1")) only->Checked = false;
  });
}

}  // namespace customers
