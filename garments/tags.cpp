#include "garments/tags.h"

#include <cctype>

#include "app/form_helpers.h"
#include "platform/ui/dialogs.h"
#include "app/trim.h"
#include "garments/form_bits.h"

namespace garments {

namespace {

bool Digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

TEnterTgF::TEnterTgF(app::TPosF& pos, bool fromTagList)
    : ui::Form("TEnterTgF", "EnterTgF"), pos_(pos), fromTagList_(fromTagList) {
  Caption = "Tags";
  SetBounds(200, 120, 460, 360);
  Keyboard.KeyOf('\b')->Caption = "<-";
  Keyboard.KeyOf('\r')->Caption = "Enter";
  Keyboard.KeyOf('\r')->Width = 83;
  // The ticket number first when the tags are added from the tag list.
  Label6.SetBounds(20, 10, 100, 20);
  wwDBEdit4.SetBounds(20, 32, 100, 30);
  const int x = fromTagList_ ? 130 : 20;
  Label1.SetBounds(x, 10, 80, 20);
  wwDBEdit1.SetBounds(x, 32, 70, 30);
  Label2.SetBounds(x + 80, 10, 80, 20);
  wwDBEdit2.SetBounds(x + 80, 32, 70, 30);
  Label4.SetBounds(x + 160, 10, 100, 20);
  wwDBEdit3.SetBounds(x + 160, 32, 100, 30);
  for (ui::Edit* e : {&wwDBEdit1, &wwDBEdit2, &wwDBEdit3, &wwDBEdit4}) e->Font.Size = 14;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Label6, &wwDBEdit4, &Label3}) c->Visible = fromTagList_;
  wwDBEdit4.OnExit = [this](ui::Component* s) { wwDBEdit4Exit(s); };
  wwDBEdit4.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      wwDBEdit1.SetFocus();
    } else if (k >= ' ' && (k < '0' || k > '9')) {
      k = 0;
    }
  };
  Label3.SetBounds(20, 72, 420, 20);
  Label5.SetBounds(20, 100, 310, 80);
  Label5.WordWrap = true;
  BitBtn1.SetBounds(340, 140, 100, 34);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  wwDBEdit2.OnExit = [this](ui::Component* s) { wwDBEdit2Exit(s); };
  wwDBEdit3.OnExit = [this](ui::Component* s) { wwDBEdit3Exit(s); };
  wwDBEdit3.OnEnter = [this](ui::Component*) { wwDBEdit3.Color = ui::clYellow; };
  // The colour in upper case and the piece digit, one character each, move
  // on by themselves; the tag number takes up to three digits.
  wwDBEdit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k < ' ' || k > 127) return;
    k = char32_t(std::toupper(int(k)));
    wwDBEdit1.Text = std::string(1, char(k));
    k = 0;
    SelectNext();
  };
  wwDBEdit2.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k < ' ') return;
    if (k < '0' || k > '9') {
      k = 0;
      return;
    }
    wwDBEdit2.Text = std::string(1, char(k));
    k = 0;
    SelectNext();
  };
  wwDBEdit3.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      wwDBEdit2.SetFocus();
    } else if (k >= ' ' && (k < '0' || k > '9' || (!wwDBEdit3.AllSelected() && wwDBEdit3.Text().size() >= 3))) {
      k = 0;
    }
  };
}

TEnterTgF::~TEnterTgF() = default;

void TEnterTgF::FormShow(ui::Component*) {
  Label5.Caption = "";
  Label3.Caption = "";
  TagRows.clear();
  ticket_ = ticketPieces_ = 0;
  if (fromTagList_)
    wwDBEdit4.SetFocus();
  else
    wwDBEdit2.SetFocus();
}

// The ticket the tags are for, among the open tickets; an unknown number
// keeps the focus until it is corrected or the form is closed.
void TEnterTgF::wwDBEdit4Exit(ui::Component*) {
  if (FocusTarget() == &BitBtn1) return;
  ticket_ = ticketPieces_ = 0;
  Label3.Caption = "";
  const std::string typed = wwDBEdit4.Text();
  if (typed.empty() || typed.size() > 9 || typed.find_first_not_of("0123456789") != std::string::npos) {
    if (!typed.empty()) wwDBEdit4.SetFocus();
    return;
  }
  kdb::TComponent owner(nullptr);
  kdb::TKDBTable* inv = NewDataTable(&owner, "TblInvTg", "inv");
  bool found = false;
  try {
    inv->Open();
    found = inv->Locate("Num", kdb::TKDBVariant::Integer(std::stoi(typed)), 0);
    if (found) {
      ticket_ = std::stoi(typed);
      ticketPieces_ = inv->FieldByName("Toti").AsInteger() + inv->FieldByName("Toti2").AsInteger();
      Label3.Caption = app::TrimRight(inv->FieldByName("PatName").AsString());
    }
  } catch (const std::exception& e) {
    ui::ShowMessage("No se pudo leer la factura " + typed + ": " + e.what());
  }
  if (!found) wwDBEdit4.SetFocus();
}

void TEnterTgF::wwDBEdit2Exit(ui::Component*) {
  // An empty piece digit ends the entry; moving to the colour (typed before
  // the digit) or to the tag number does not. From the tag list the Close
  // button ends it.
  if (fromTagList_) return;
  if (wwDBEdit2.Text().empty() && FocusTarget() != &wwDBEdit3 && FocusTarget() != &wwDBEdit1) ModalResult = ui::mrOk;
}

void TEnterTgF::wwDBEdit3Exit(ui::Component*) {
  wwDBEdit3.Color = ui::clWindow;
  if (!Digits(wwDBEdit2.Text()) || !Digits(wwDBEdit3.Text())) return;
  if (fromTagList_ && ticket_ == 0) {
    // A tag of the list belongs to a ticket on file.
    if (FocusTarget() != &BitBtn1) wwDBEdit4.SetFocus();
    return;
  }
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const std::string num = pos_.wwDBEInvNum.Text();
  TagRow r;
  r.InvNum = fromTagList_ ? ticket_ : Digits(num) ? std::stoi(num) : 0;
  r.TagNum = std::stoi(wwDBEdit2.Text() + wwDBEdit3.Text());
  r.Color = wwDBEdit1.Text();
  r.NumP = fromTagList_ ? ticketPieces_ : inv.FieldByName("Toti").AsInteger() + inv.FieldByName("Toti2").AsInteger();
  TagRows.push_back(r);
  Label5.Caption = Label5.Caption() + "   " + wwDBEdit1.Text() + wwDBEdit2.Text() + " " + wwDBEdit3.Text();
  // The counter's tag line is the ticket in hand's; tags added from the
  // list belong to another ticket.
  if (!fromTagList_) pos_.Label20.Caption = Label5.Caption();
  wwDBEdit1.Text = "";
  wwDBEdit2.Text = "";
  wwDBEdit3.Text = "";
  if (fromTagList_ && FocusTarget() != &BitBtn1)
    wwDBEdit4.SetFocus();
  else if (!fromTagList_)
    wwDBEdit2.SetFocus();
}

}  // namespace garments
