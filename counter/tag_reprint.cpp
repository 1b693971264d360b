#include "counter/tag_reprint.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/form_helpers.h"
#include "app/operator_words.h"
#include "app/form_registry.h"
#include "counter/counter_log.h"
#include "counter/counter_tables.h"
#include "app/trim.h"
#include "counter/receipt_events.h"
#include "counter/receipt_printing.h"
#include "counter/receipt_templates.h"
#include "counter/tag_printing.h"
#include "garments/raw_tags.h"
#include "platform/devices/device_log.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

constexpr const char* kReprintError = "Error printing tags. Check tag printer and setting on the printer control panel";


bool Digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

TReprintTF::TReprintTF() : ui::Form("TReprintTF", "ReprintTF") {
  Caption = "Cuantos Tags?";
  SetBounds(300, 200, 300, 340);
  Label1.SetBounds(12, 12, 200, 18);
  Label2.SetBounds(12, 34, 280, 18);
  Label2.Visible = false;
  Edit1.SetBounds(210, 8, 60, 24);
  Edit1.MaxLength = 3;
  // Only digits reach the count.
  Edit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      ModalResult = ui::mrOk;
    } else if (k >= 32 && (k < '0' || k > '9')) {
      k = 0;
    }
  };
  BitBtn1.SetBounds(40, 80, 100, 32);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn3.SetBounds(160, 80, 100, 32);
  BitBtn3.ModalResult = ui::mrCancel;
  Keypad.KeyOf('\b')->Caption = "<-";
  Keypad.KeyOf('\r')->Caption = "OK";
  OnShow = [this](ui::Component*) { Edit1.SetFocus(); };
}

TNoInvNDlgF::TNoInvNDlgF() : ui::Form("TNoInvNDlgF", "NoInvNDlgF") {
  Caption = "Tags";
  SetBounds(300, 200, 360, 140);
  Label1.SetBounds(12, 16, 330, 18);
  BitBtn1.SetBounds(40, 60, 120, 32);
  BitBtn1.ModalResult = ui::mrCancel;
  BtnCorta.SetBounds(190, 60, 120, 32);
  BtnCorta.ModalResult = ui::mrOk;
  BtnCorta.Visible = false;
  OnShow = [this](ui::Component*) { BitBtn1.SetFocus(); };
}

// The items belong to the window's menu; the window clears its
// controllers before its menu goes and no item is clicked after.
TTagReprint::TTagReprint(app::TPosF& pos) : pos_(pos) {
  SBTags = &pos_.Facturas1.AddItem("SBTags", "&Tags", [this](ui::Component* s) { SBTagsClick(s); });
  SBReprintLastInv = &pos_.Facturas1.AddItem("SBReprintLastInv", "Reimprime Ultima factura",
                                             [this](ui::Component* s) { SBReprintLastInvClick(s); });
}

void TTagReprint::SBReprintLastInvClick(ui::Component*) {
  // The ticket-number field is the ticket in hand's number: while the
  // reprint is closed (a ticket's lines are open) the last ticket's number
  // written there would become this ticket's, and its save would fail.
  if (!pos_.Reimprime1.Enabled()) return;
  pos_.wwDBEInvNum.Text = pos_.lastinv;
  pos_.Reimprime1.Click();
}

void TTagReprint::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TTagReprint>(pos);
  });
}

void TTagReprint::SpeedButton31Click(ui::Component*) {
  if (!pos_.VariablesF) return;
  // The feed and the cut go as one job, so no other job lands between them.
  garments::SendRawTags(*pos_.VariablesF, {{{false, "2", " .     "},
                                            {false, "1", " .     "},
                                            {false, "1", " ." + std::string(49, ' ')},
                                            {false, "cut", "."}}});
}

void TTagReprint::SBTagsClick(ui::Component*) {
  pos_.fromwhereflag = "tag";
  // A signed-in operator; rank 3 when the shop's address line 3 asks so.
  const std::string add3 = SystemField(pos_, "Add3");
  if (pos_.OperRank < 1 || pos_.OperatorHolder().empty()) return;
  if (add3.find("*,", 1) != std::string::npos && pos_.OperRank < 3) return;
  const std::string method = app::TrimRight(SystemField(pos_, "TagSubrutine"));
  if (method == "L" || method == "T") {
    app::ShowForm("TViewTagF", "Tags", app::FormContext{&pos_, {}});
    pos_.fromwhereflag.clear();
    return;
  }
  const std::string typed = pos_.wwDBEInvNum.Text();
  if (typed.empty()) {
    TNoInvNDlgF notice;
    notice.BtnCorta.Visible = method == "C";
    if (notice.ShowModal() == ui::mrOk && method == "C") {
      try {
        SpeedButton31Click(nullptr);
      } catch (const std::exception& e) {
        devices::LogDeviceError(std::string("tag cut: ") + e.what());
        ui::ShowMessage(kReprintError);
      }
    }
    return;
  }
  if (!Digits(typed) || typed.size() > 9) return;
  // While a ticket's lines are open (the reprint closed with them) the
  // number is the ticket in hand's: cancelling that ticket to look it up
  // dropped it, and the lines still open then stood on whichever saved
  // ticket the table fell back to, for F4 and the save to change.
  const int ticket = std::atoi(typed.c_str());
  // Said, never a press that does nothing: the ticket in hand has its tags
  // printed when it is saved.
  const auto notSaved = [&] {
    ui::ShowMessage(app::InScreenLanguage(
        "La factura " + std::to_string(ticket) + " no esta guardada: sus tags se imprimen al guardarla.",
        "Ticket " + std::to_string(ticket) + " is not saved: its tags print when it is saved."));
  };
  if (!pos_.Reimprime1.Enabled()) {
    notSaved();
    return;
  }
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  // A number no open ticket carries (a new ticket's own, its lines open or
  // not yet) has no tags to print: the ticket in hand is not dropped for it,
  // nor the window left on another ticket whose rows its next line would
  // change.
  bool onFile = false;
  Guarded([&] {
    if (!invByNum_) invByNum_ = DataFolderTable(pos_, "tagsInvByNum", "Inv.dat");
    app::OpenIfClosed(*invByNum_);
    invByNum_->Refresh();
    onFile = invByNum_->Locate("Num", kdb::TKDBVariant::Integer(ticket), 0);
  });
  if (!onFile) {
    notSaved();
    return;
  }
  Guarded([&] {
    if (inv.State() == kdb::dsEdit || inv.State() == kdb::dsInsert) inv.Cancel();
  });
  pos_.wwDBEInvNum.Text = typed;
  bool found = false;
  Guarded([&] {
    app::OpenIfClosed(inv);
    found = inv.Locate("Num", kdb::TKDBVariant::Integer(ticket), 0);
  });
  if (!found) return;
  TReprintTF ask;
  if (ask.ShowModal() != ui::mrOk || !Digits(ask.Edit1.Text())) return;
  PrintCount(ticket, std::atoi(ask.Edit1.Text().c_str()));
}

void TTagReprint::PrintCount(int ticket, int count) {
  const std::string method = app::TrimRight(SystemField(pos_, "TagSubrutine"));
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const int toti = inv.FieldByName("Toti").AsInteger();
  TTagPrinting* layouts = nullptr;
  for (const auto& c : pos_.Controllers)
    if (auto* p = dynamic_cast<TTagPrinting*>(c.get())) layouts = p;
  try {
    if (toti > 0 && layouts) {
      if (method == "F") layouts->PrintLayout(kTagStripTemplate, ticket, count, false);
      if (method == "B") layouts->PrintLayout(kTagStripBTemplate, ticket, count, false);
      if (method == "J") layouts->PrintLayout(kTagJTemplate, ticket, count, false);
    }
    if (method == "C") {
      if (!pos_.VariablesF) throw std::runtime_error("no tag printer settings");
      garments::RawTagTicket t;
      t.Number = std::to_string(ticket);
      t.Pieces = toti + inv.FieldByName("Toti2").AsInteger();
      t.DueDate = inv.FieldByName("Ddate").AsDateTime();
      t.Client = inv.FieldByName("Pat").AsString();
      t.Name = pos_.VariablesF->Tag_Linea1v == "C" ? app::TrimRight(SystemField(pos_, "Name"))
                                                   : app::TrimRight(inv.FieldByName("PatName").AsString());
      const bool flagY = CharAt(SystemField(pos_, "Inv_Text9"), 31) == 'y';
      garments::SendRawTags(*pos_.VariablesF, garments::RawTagJobs(t, count, method, flagY));
    }
    if ((method == "A" || method == "R" || method == "5") && toti > 0 && layouts) {
      layouts->BuildReprintTagList(method, ticket, count);
      const bool z = CharAt(SystemField(pos_, "Inv_Text9"), 32) == 'z';
      if (method == "5") {
        layouts->PrintLayout(kTagStarTemplate, ticket, 1, true);
      } else if (method == "R" || z) {
        layouts->PrintLayout(kTagListSmTemplate, ticket, 1, true);
      } else {
        layouts->PrintLayout(kTagListTemplate, ticket, count, true);
        layouts->PrintLayout(kTagBlankTemplate, ticket, 2, false);
      }
    }
  } catch (const std::exception& e) {
    devices::LogDeviceError(std::string("tag reprint: ") + e.what());
    ui::ShowMessage(kReprintError);
  }
}

}  // namespace counter
