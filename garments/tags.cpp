#include "garments/tags.h"

#include <cctype>

namespace garments {

namespace {

bool Digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

TEnterTgF::TEnterTgF(app::TPosF& pos) : ui::Form("TEnterTgF", "EnterTgF"), pos_(pos) {
  Caption = "Tags";
  SetBounds(200, 120, 460, 220);
  Label1.SetBounds(20, 10, 80, 20);
  wwDBEdit1.SetBounds(20, 32, 80, 30);
  Label2.SetBounds(120, 10, 80, 20);
  wwDBEdit2.SetBounds(120, 32, 80, 30);
  Label4.SetBounds(220, 10, 100, 20);
  wwDBEdit3.SetBounds(220, 32, 100, 30);
  for (ui::Edit* e : {&wwDBEdit1, &wwDBEdit2, &wwDBEdit3}) e->Font.Size = 14;
  Label3.SetBounds(20, 72, 420, 20);
  Label5.SetBounds(20, 100, 420, 40);
  Label5.WordWrap = true;
  BitBtn1.SetBounds(340, 160, 100, 34);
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

void TEnterTgF::FormShow(ui::Component*) {
  Label5.Caption = "";
  Label3.Caption = "";
  TagRows.clear();
  wwDBEdit2.SetFocus();
}

void TEnterTgF::wwDBEdit2Exit(ui::Component*) {
  // An empty piece digit ends the entry; moving to the colour (typed before
  // the digit) or to the tag number does not.
  if (wwDBEdit2.Text().empty() && FocusTarget() != &wwDBEdit3 && FocusTarget() != &wwDBEdit1) ModalResult = ui::mrOk;
}

void TEnterTgF::wwDBEdit3Exit(ui::Component*) {
  wwDBEdit3.Color = ui::clWindow;
  if (!Digits(wwDBEdit2.Text()) || !Digits(wwDBEdit3.Text())) return;
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const std::string num = pos_.wwDBEInvNum.Text();
  TagRow r;
  r.InvNum = Digits(num) ? std::stoi(num) : 0;
  r.TagNum = std::stoi(wwDBEdit2.Text() + wwDBEdit3.Text());
  r.Color = wwDBEdit1.Text();
  r.NumP = inv.FieldByName("Toti").AsInteger() + inv.FieldByName("Toti2").AsInteger();
  TagRows.push_back(r);
  Label5.Caption = Label5.Caption() + "   " + wwDBEdit1.Text() + wwDBEdit2.Text() + " " + wwDBEdit3.Text();
  pos_.Label20.Caption = Label5.Caption();
  wwDBEdit1.Text = "";
  wwDBEdit2.Text = "";
  wwDBEdit3.Text = "";
  wwDBEdit2.SetFocus();
}

}  // namespace garments
