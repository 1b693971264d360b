/*
 * Runs the lot-entry form of a ticket and writes its results. When the form is shown it reads the
 * stored suggestion, works out which positions the ticket's pieces would take, and offers them on
 * two buttons. The operator's entries then pass through the exit handlers, which recompute the
 * last position, the summary texts and the Post Lot tick. Accepting builds the tag rows first and
 * then, by a click made in code, the new suggestion; closing hands the counter fields to the main
 * window. The tables are written by WriteLot from these results, so it has to run after the form
 * is accepted.
 */
#include "garments/lots.h"

#include <algorithm>
#include <cctype>

#include "app/form_helpers.h"
#include "app/trim.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

// The cast matters because toupper is undefined for a negative char, which a byte above 127 can be
// where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

using app::Trim;

std::string TwoDigits(int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); }

// FormShow asks this to decide whether the fields come prefilled from the lot counter table or
// start empty.
bool PostsLotCounter(app::TPosF& pos) {
  const int port = pos.wwTblSys->FieldByName("PrtPortRecipt").AsInteger();
  return port == 1 || port == 2;
}

}  // namespace

// Built once, on the first call. The first ten entries stand at the index equal to a lot's last
// digit, which FormShow relies on, so new codes belong at the end. RUSH, SC and SCR lie beyond
// index 9 and are reached only by picking them.
const std::vector<std::string>& LotColours() {
  static const std::vector<std::string> colours = [] {
    std::vector<std::string> c;
    for (const char* s : {"Bl", "Rj", "Vi", "Am", "Rs", "Gr", "Ve", "A", "Ma", "Az", "Rush", "SC", "SCR"})
      c.push_back(Upper(s));
    return c;
  }();
  return colours;
}

std::string DefaultColourName(int lot, bool english) {
  static const char* native[] = {"B", "Ro", "Vi", "Am", "Rs", "Gr", "Ve", "An", "Mar", "Az"};
  static const char* other[] = {"W", "Re", "Vi", "Y", "P", "Gra", "Gre", "O", "Bro", "Blu"};
  // Keeps the index within 0 to 9 for a negative number too: -3 gives -3, then 7, then 7.
  const int d = ((lot % 10) + 10) % 10;
  return english ? other[d] : native[d];
}

// The number is joined as text and then parsed: lot 12 with position 7 gives "12" + "07" = 1207,
// with position 100 it gives 12100. A result too large for an int makes stoi throw.
int TagNumber(int lot, int position) { return std::stoi(std::to_string(lot) + TwoDigits(position)); }

void WriteLot(kdb::TKDBTable& tag, kdb::TKDBTable& lotDef, const std::vector<TagRow>& tags,
              const std::optional<LotDefRow>& advance, double today) {
  if (!tags.empty()) {
    // With no tags the Tag table isn't even opened; the suggestion below is handled on its own, so
    // either part can be absent.
    app::OpenIfClosed(tag);
    for (const TagRow& r : tags) {
      tag.Append();
      tag.FieldByName("InvNum").SetAsInteger(r.InvNum);
      tag.FieldByName("TagNum").SetAsInteger(r.TagNum);
      // Only the first letter of the colour is stored, so "RJ" and "RS" both become "R". An empty
      // colour stays empty.
      tag.FieldByName("Color").SetAsString(r.Color.substr(0, 1));
      tag.FieldByName("NumP").SetAsInteger(r.NumP);
      tag.FieldByName("LotNum").SetAsInteger(r.LotNum);
      tag.FieldByName("Date").SetAsDateTime(today);
      tag.Post();
    }
  }
  if (advance) {
    app::OpenIfClosed(lotDef);
    // The suggestion lives in the first row of LotDef. The refresh comes before that row is
    // chosen, so that Edit starts from current data; an empty table gets its row by Append.
    lotDef.Refresh();
    lotDef.First();
    if (lotDef.Eof()) lotDef.Append();
    else lotDef.Edit();
    lotDef.FieldByName("ColorL").SetAsString(advance->ColorL);
    lotDef.FieldByName("NumL").SetAsInteger(advance->NumL);
    lotDef.FieldByName("StartL").SetAsInteger(advance->StartL);
    lotDef.FieldByName("DateL").SetAsDateTime(today);
    lotDef.Post();
  }
}

TEnterLotF::TEnterLotF(app::TPosF& pos) : ui::Form("TEnterLotF", "EnterLotF"), pos_(pos) {
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  lotDef_ = new kdb::TKDBTable(parts_.get());
  lotDef_->SetSessionName("KDBSession1_1");
  lotDef_->SetDatabaseName("vovovovav");
  lotDef_->SetTableName("LotDef");
  // The form only reads the suggestion through this table. The advance is written by WriteLot
  // through the table its caller passes in.
  lotDef_->SetReadOnly(true);
  Caption = "Lote";
  SetBounds(200, 120, 460, 300);
  Label1.SetBounds(20, 10, 120, 20);
  wwDBComboBox1.SetBounds(20, 32, 120, 30);
  wwDBComboBox1.Style = ui::ComboStyle::DropDownList;
  for (const std::string& c : LotColours()) wwDBComboBox1.Items.Add(c);
  Label2.SetBounds(160, 10, 80, 20);
  wwDBEdit2.SetBounds(160, 32, 80, 30);
  Label3.SetBounds(260, 10, 80, 20);
  wwDBEdit3.SetBounds(260, 32, 80, 30);
  Label4.SetBounds(360, 10, 80, 20);
  wwDBEdit4.SetBounds(360, 32, 80, 30);
  for (ui::Edit* e : {&wwDBEdit2, &wwDBEdit3, &wwDBEdit4}) e->Font.Size = 14;
  Label5.SetBounds(20, 76, 420, 24);
  Label5.Font.Size = 14;
  Label5.Font.Bold = true;
  LabLotInfS.SetBounds(20, 104, 420, 20);
  SpeedButton2.SetBounds(20, 140, 200, 34);
  SpeedButton3.SetBounds(240, 140, 200, 34);
  CheckBox1.SetBounds(20, 190, 120, 20);
  LotOK.SetBounds(240, 200, 200, 50);
  LotOK.Default = true;
  LotOk2.SetBounds(240, 256, 200, 30);
  LotOk2.Visible = false;
  // Never shown to the operator: LotOKClick clicks it in code to work out the suggestion's
  // advance.
  SBSaveLotDef.Visible = false;
  Keypad.KeyOf('\b')->Caption = "<-";
  ui::SpeedButton& enter = *Keypad.KeyOf('\r');
  enter.Caption = "Enter";
  enter.Width = 60;
  enter.Font.Size = 11;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  wwDBComboBox1.OnSelect = [this](ui::Component* s) { wwDBComboBox1CloseUp(s); };
  wwDBEdit2.OnExit = [this](ui::Component* s) { wwDBEdit2Exit(s); };
  wwDBEdit3.OnExit = [this](ui::Component* s) { wwDBEdit3Exit(s); };
  wwDBEdit4.OnExit = [this](ui::Component* s) { wwDBEdit4Exit(s); };
  LotOK.OnClick = [this](ui::Component* s) { LotOKClick(s); };
  LotOK.OnEnter = [this](ui::Component*) { LotOk2.Visible = true; };
  LotOK.OnExit = [this](ui::Component*) {
    // The second button keeps itself shown while it is being clicked.
    if (FocusTarget() != &LotOk2) LotOk2.Visible = false;
  };
  LotOk2.OnClick = [this](ui::Component* s) { LotOKClick(s); };
  LotOk2.OnExit = [this](ui::Component*) {
    // Mirrors the rule of the first button, so that moving the focus between the two doesn't hide
    // the second one before its click arrives.
    if (FocusTarget() != &LotOK) LotOk2.Visible = false;
  };
  // F10 takes the lot, as the OK button's caption says, once the last
  // position is filled.
  KeyPreview = true;
  OnKeyDown = [this](ui::Component*, ui::KeyCode& k, ui::ShiftState) {
    if (k != ui::vk::F10) return;
    // The key is consumed before the check, so F10 does nothing else even while the last position
    // is still empty.
    k = 0;
    if (Filled(wwDBEdit4)) LotOK.Click();
  };
  SBSaveLotDef.OnClick = [this](ui::Component* s) { SBSaveLotDefClick(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  // Digits only in the three numbers; Enter moves on.
  for (ui::Edit* e : {&wwDBEdit2, &wwDBEdit3, &wwDBEdit4}) {
    // The limit holds for typed keys only. Code may put in longer texts, such as a four-digit lot
    // or a last position of 104.
    const size_t most = e == &wwDBEdit2 ? 3 : 2;
    // The edit and its limit are captured by value, because both loop variables are gone by the
    // time a key arrives. Control characters below the blank, such as backspace, pass through, and
    // a digit is still accepted in a full field when all its text is selected, since it then
    // replaces that text.
    e->OnKeyPress = [this, e, most](ui::Component*, char32_t& k) {
      if (k == '\r') {
        k = 0;
        SelectNext();
      } else if (k >= ' ' && (k < '0' || k > '9' || (!e->AllSelected() && e->Text().size() >= most))) {
        k = 0;
      }
    };
  }
}

TEnterLotF::~TEnterLotF() = default;

// Blank text counts as 0. Other text must start with a number, or stoi throws.
int TEnterLotF::Number(const ui::Edit& e) const {
  const std::string t = Trim(e.Text());
  return t.empty() ? 0 : std::stoi(t);
}

std::string TEnterLotF::RangeText(int lot, int first, int last) const {
  // A range past 99 is shown as running into the next lot: lot 12 from 95 to 104 reads "12-95
  // through 13-4".
  if (last > 99)
    return "Lot Num: " + std::to_string(lot) + "-" + std::to_string(first) + " through " + std::to_string(lot + 1) +
           "-" + std::to_string(last - 100);
  return "Lot Num: " + std::to_string(lot) + "-" + std::to_string(first) + " through " + std::to_string(lot) + "-" +
         std::to_string(last);
}

void TEnterLotF::Summary() {
  const std::string first = Trim(wwDBEdit3.Text());
  // The first position is padded to two digits but the last is not: VI, lot 12, 5 to 9 gives "VI
  // 12   05- 9".
  Label5.Caption = Trim(wwDBComboBox1.Text()) + " " + Trim(wwDBEdit2.Text()) + "   " +
                   (first.size() == 1 ? "0" + first : first) + "- " + Trim(wwDBEdit4.Text());
  if (Filled(wwDBEdit2) && Filled(wwDBEdit3) && Filled(wwDBEdit4))
    LabLotInfS.Caption = RangeText(Number(wwDBEdit2), Number(wwDBEdit3), Number(wwDBEdit4));
}

void TEnterLotF::FormShow(ui::Component*) {
  // Results of an earlier showing are dropped first, so the save can't pick up tags or an advance
  // from another ticket. If LotDef has no row, the suggestion stays at lot 0, position 0 with no
  // colour.
  CheckBox1.Checked = true;
  TagRows.clear();
  LotDefAdvance.reset();
  suggestion_ = {};
  app::Guarded([&] {
    app::OpenIfClosed(*lotDef_);
    lotDef_->Refresh();
    lotDef_->First();
    if (!lotDef_->Eof())
      suggestion_ = {lotDef_->FieldByName("ColorL").AsString(), lotDef_->FieldByName("NumL").AsInteger(),
                     lotDef_->FieldByName("StartL").AsInteger()};
  });
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  TotPcs = inv.FieldByName("Toti").AsInteger() + inv.FieldByName("Toti2").AsInteger();
  // The position of the last piece if the ticket starts at the suggestion: start 95 with 10 pieces
  // gives 104.
  TotPcsInLot = suggestion_.StartL + TotPcs - 1;
  // The default never splits a ticket at the suggested start: if the last piece would pass 99, the
  // whole ticket moves to position 0 of the next lot. With start 95 and 10 pieces that is 0 to 9.
  if (TotPcsInLot <= 99) {
    DefaultLot = suggestion_.NumL;
    FirstInThisLot = suggestion_.StartL;
    LastInThisLot = TotPcsInLot;
  } else {
    // Lot numbers run up to 9999 and then start again at 0.
    DefaultLot = suggestion_.NumL + 1 >= 10000 ? 0 : suggestion_.NumL + 1;
    FirstInThisLot = 0;
    LastInThisLot = TotPcs - 1;
  }
  ColorN = std::to_string(DefaultLot % 10);
  ColorV = DefaultColourName(DefaultLot, LotOK.Caption() == "LotOK");
  SpeedButton3.Caption = ColorV + "-" + std::to_string(DefaultLot) + "-" + std::to_string(FirstInThisLot) + "-" +
                         std::to_string(LastInThisLot);
  // This button offers the stored suggestion unchanged, so its last position may exceed 99, unlike
  // the default on the other button.
  SpeedButton2.Caption = suggestion_.ColorL + "-" + std::to_string(suggestion_.NumL) + "-" +
                         std::to_string(suggestion_.StartL) + "-" + std::to_string(suggestion_.StartL + TotPcs - 1);
  Label5.Caption = "";
  LabLotInfS.Caption = "";
  wwDBComboBox1.ItemIndex = -1;
  wwDBComboBox1.Text = "";
  wwDBEdit2.Text = "";
  wwDBEdit3.Text = "";
  wwDBEdit4.Text = "";
  // Hidden but still ticked, so accepting the lot records an advance unless a later handler clears
  // the tick.
  CheckBox1.Visible = false;
  LotOk2.Visible = false;
  if (PostsLotCounter(pos_)) {
    kdb::TKDBTable& lotNum = *pos_.TblLotNum;
    app::Guarded([&] {
      app::OpenIfClosed(lotNum);
      lotNum.Refresh();
      lotNum.First();
    });
    // Without an open table or a row in it, both values fall back to 0 and the form proposes lot 0
    // from position 0.
    const int num1 = lotNum.Active() && !lotNum.Eof() ? lotNum.FieldByName("Num1").AsInteger() : 0;
    const int from1 = lotNum.Active() && !lotNum.Eof() ? lotNum.FieldByName("From1").AsInteger() : 0;
    CheckBox1.Visible = true;
    CheckBox1.Checked = true;
    // The last digit of the lot picks the colour: lot 127 selects index 7, which is "A".
    wwDBComboBox1.ItemIndex = num1 % 10;
    wwDBComboBox1.Text = LotColours()[size_t(num1 % 10)];
    wwDBEdit2.Text = std::to_string(num1);
    wwDBEdit3.Text = std::to_string(from1);
    wwDBEdit4.Text = std::to_string(from1 + TotPcs - 1);
    Summary();
    LotOK.Visible = true;
  }
  wwDBComboBox1.SetFocus();
  wwDBComboBox1.DroppedDown = true;
}

void TEnterLotF::wwDBComboBox1CloseUp(ui::Component*) {
  if (wwDBComboBox1.ItemIndex() >= 0) wwDBComboBox1.Text = wwDBComboBox1.Items[wwDBComboBox1.ItemIndex()];
  Summary();
  const std::string s = Label5.Caption();
  // Summary has to run first, because the colour is looked for in the caption it builds. RUSH and
  // SCR clear the tick; SC alone keeps it.
  CheckBox1.Checked = s.find("RUSH") == std::string::npos && s.find("SCR") == std::string::npos;
  SelectNext();
}

void TEnterLotF::wwDBEdit2Exit(ui::Component*) {
  Summary();
  if (!Filled(wwDBEdit2)) return;
  // A lot below the suggested one would move the suggestion backwards, so the tick is cleared, and
  // the box is shown to let the operator set it again.
  if (Number(wwDBEdit2) < suggestion_.NumL) {
    CheckBox1.Checked = false;
    CheckBox1.Visible = true;
  }
  // Lot 0 after 9999 is the normal wrap-around and not a step back, so the tick cleared just above
  // is set again.
  if (Trim(wwDBEdit2.Text()) == "0" && suggestion_.NumL == 9999) CheckBox1.Checked = true;
}

void TEnterLotF::wwDBEdit3Exit(ui::Component*) {
  if (Filled(wwDBEdit3)) {
    // At most 100 pieces are counted, so a start of 0 never gives more than 99. A start of 95 with
    // 10 pieces gives 104, which brings up the warning and sends the focus back to the colour.
    const int last = Number(wwDBEdit3) + std::min(TotPcs, 100) - 1;
    wwDBEdit4.Text = std::to_string(last);
    Summary();
    if (last >= 100) {
      ui::ShowMessage("ADVERTENCIA Lote > 100");
      wwDBComboBox1.SetFocus();
    }
    return;
  }
  Summary();
}

// Leaving the last position repeats the lot number checks, so the tick is judged again just before
// the lot is accepted.
void TEnterLotF::wwDBEdit4Exit(ui::Component* s) { wwDBEdit2Exit(s); }

void TEnterLotF::SpeedButton2Click(ui::Component*) {
  wwDBComboBox1.Text = suggestion_.ColorL;
  wwDBEdit2.Text = std::to_string(suggestion_.NumL);
  wwDBEdit3.Text = std::to_string(suggestion_.StartL);
  wwDBEdit4.Text = std::to_string(suggestion_.StartL + TotPcs - 1);
  Summary();
}

void TEnterLotF::SpeedButton3Click(ui::Component*) {
  wwDBComboBox1.Text = ColorV;
  wwDBEdit2.Text = std::to_string(DefaultLot);
  wwDBEdit3.Text = std::to_string(FirstInThisLot);
  wwDBEdit4.Text = std::to_string(LastInThisLot);
  Summary();
}

void TEnterLotF::LotOKClick(ui::Component*) {
  Summary();
  // The first empty field gets the focus and the form stays open; nothing has been handed back at
  // this point.
  for (ui::Edit* e : {&wwDBEdit2, &wwDBEdit3, &wwDBEdit4})
    if (!Filled(*e)) {
      e->SetFocus();
      return;
    }
  const int lot = Number(wwDBEdit2), first = Number(wwDBEdit3), last = Number(wwDBEdit4);
  // Cleared so that accepting twice doesn't double the tags.
  TagRows.clear();
  // The tags belong to the ticket in hand; without a number there is no
  // ticket to tag (the summary is still handed back).
  const std::string num = Trim(pos_.wwDBEInvNum.Text());
  // Both ends of the range count: 5 to 9 gives five rows, each with NumP 5. A last position below
  // the first gives none.
  if (!num.empty() && num.find_first_not_of("0123456789") == std::string::npos)
    for (int i = first; i <= last; ++i)
      TagRows.push_back({std::stoi(num), TagNumber(lot, i), last - first + 1, lot, Trim(wwDBComboBox1.Text())});
  pos_.LabLotinfoS.Caption = LabLotInfS.Caption();
  pos_.Label20.Caption = Label5.Caption();
  // Runs SBSaveLotDefClick, so that the advance is decided from the same field values as the tags.
  SBSaveLotDef.Click();
  ModalResult = ui::mrOk;
}

void TEnterLotF::SBSaveLotDefClick(ui::Component*) {
  // Reset before the early returns below, so that a refused advance leaves none behind from an
  // earlier click.
  LotDefAdvance.reset();
  const std::string colour = Trim(wwDBComboBox1.Text());
  if (colour == "RUSH" || !CheckBox1.Checked()) return;
  int start = Number(wwDBEdit4) + 1;
  if (start > 98) start = 0;
  // The last few positions of a lot are kept for a ticket of five pieces
  // or more; a smaller ticket leaves the suggestion where it was.
  if (start >= 96 && start <= 98 && pos_.wwTBLInv->FieldByName("Toti").AsInteger() < 5) return;
  LotDefAdvance = LotDefRow{colour, Number(wwDBEdit2), start};
}

void TEnterLotF::FormClose(ui::Component*, ui::CloseAction&) {
  // Closing hands these fields over whether or not the lot was accepted, from whatever the edits
  // hold at that moment.
  pos_.lotpost = CheckBox1.Checked() ? "P" : "";
  int lot = Number(wwDBEdit2), last = Number(wwDBEdit4);
  // Carries a last position beyond 99 into the next lot, in step with RangeText: lot 12 with 104
  // becomes lot 13, position 4.
  if (last >= 100) lot += 1, last -= 100;
  pos_.LotNumNum1H = lot;
  pos_.LotNumFrom1H = last;
}

}  // namespace garments
