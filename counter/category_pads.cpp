#include "counter/category_pads.h"

#include "counter/price_switch.h"
#include "counter/upcharge_pads.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace counter {

namespace {

void OpenIfClosed(kdb::TDataSet& t) {
  if (!t.Active()) t.Open();
}

}  // namespace

TCategoryPads::TCategoryPads(app::TPosF& w, PadState& s, ui::ImageList& icons) : w_(w), s_(s), icons_(icons) {
  Panel2 = &w.Add<ui::Panel>("Panel2");
  Panel2->SetBounds(100, 158, 354, 440);
  Panel2->BevelOuter = ui::Bevel::None;
  for (int n = 1; n <= 35; ++n) {
    auto& b = Panel2->Add<ui::SpeedButton>("MB" + std::to_string(n), "");
    b.SetBounds(2 + ((n - 1) % 5) * 70, 2 + ((n - 1) / 5) * 62, 70, 62);
    b.Font.Size = 9;
    b.OnClick = [this](ui::Component* c) { MBClick(c); };
    MB[std::size_t(n - 1)] = &b;
  }
  Panel2->OnEnter = [](ui::Component*) { ui::App().SetScreenCursor(ui::Cursor::HandPoint); };
  Panel2->OnExit = [](ui::Component*) { ui::App().SetScreenCursor(ui::Cursor::Default); };
  Label11 = &w.Add<ui::Label>("Label11");
  Label11->Visible = false;
  CBShowPrice = &w.Add<ui::CheckBox>("CBShowPrice", "Show Price");
  CBShowPrice->SetBounds(8, 600, 88, 20);
  CBShowPrice->Visible = false;
  // On the left strip, not in the operator panel: that panel is hidden
  // while items are entered, which is when this label must show.
  PanTai = &w.Add<ui::Panel>("PanTai");
  PanTai->Caption = "Solo Satreria";
  PanTai->Color = ui::clYellow;
  PanTai->SetBounds(4, 544, 92, 20);
  PanTai->Visible = false;
  RadioGroup1 = &w.Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->Items.Assign({"uno", "dos"});
  RadioGroup1->ItemIndex = 0;
  RadioGroup1->Visible = false;
  CntrLab = &Panel2->Add<ui::Label>("CntrLab");
  CntrLab->SetBounds(320, 2, 30, 18);
  CntrLab->Visible = false;
  Label25 = &w.Add<ui::Label>("Label25", "Alteraciones al Ultimo articulo selecionado?");
  Label25->Visible = false;

  const int tags[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 19};
  for (int i = 0; i < 11; ++i) {
    ui::SpeedButton& b = *w.TMButtons[std::size_t(i)];
    b.Tag = tags[i];
    if (i < 10)
      b.OnClick = [this](ui::Component* c) { TM1Click(c); };
    else
      b.OnClick = [this](ui::Component* c) { TM11Click(c); };
  }
}

bool SystemFlag(const app::TPosF& w, int position, char value) {
  if (!w.wwTblSys->Active()) return false;
  const std::string flags = w.wwTblSys->FieldByName("Inv_Text9").AsString();
  return int(flags.size()) >= position && flags[std::size_t(position - 1)] == value;
}

bool TCategoryPads::MayLoad(ui::Component* Sender) {
  if (Switch && Switch->PriceMode()) return true;
  if (MB[0]->Caption().empty()) {
    s_.NUMV = 1;
    return true;
  }
  (void)Sender;
  if (w_.wwDBEOperator.Text().empty()) return false;
  if (w_.wwTBLPat->Active() && w_.wwDBECliNum.Text() != w_.wwTBLPat->FieldByName("Num").AsString()) return false;
  if (w_.wwDBEInvNum.Text().empty()) {
    if (w_.wwDBECliNum.Color() == ui::clYellow && w_.wwDBEInvNum.CanFocus()) w_.wwDBEInvNum.SetFocus();
    if (w_.wwDBGrid3.Showing() && w_.wwDBGrid3.DataSource() != nullptr) return false;
    if (TakeTicketNumber) TakeTicketNumber();
    return false;
  }
  if (w_.wwDbdatet.Color() == ui::clYellow) {
    if (w_.wwDBComboBox2.CanFocus()) w_.wwDBComboBox2.SetFocus();
    return false;
  }
  if (w_.wwDBComboBox2.Color() == ui::clYellow) {
    w_.wwDBGrid1.Enabled = true;
    if (w_.wwDBGrid1.CanFocus()) w_.wwDBGrid1.SetFocus();
  }
  return true;
}

void TCategoryPads::TM1Click(ui::Component* Sender) {
  // 1. reset
  PanTai->Visible = false;
  if (Upcharges) Upcharges->LabUpchName->Caption = "";
  RadioGroup1->ItemIndex = 0;
  CntrLab->Visible = false;
  CntrLab->Color = ui::clBtnFace;
  // 2. whether to load
  if (!MayLoad(Sender)) return;
  Load(Sender);
}

void TCategoryPads::Load(ui::Component* Sender) {
  OpenIfClosed(*w_.TblpriceT);
  OpenIfClosed(*w_.TblPriceL);
  std::array<std::string, 35> caption{};
  std::array<int, 35> icon{};
  // 4. the menu number
  if (s_.NextPageFlag.empty() && Sender != &w_) s_.NUMV = Sender->Tag();
  if (w_.frombalbtn == "a") s_.NUMV = 20;
  w_.frombalbtn.clear();
  if (s_.NextPageFlag == "a") s_.NUMV += 1;
  s_.NextPageFlag.clear();
  // 5. the menu, or the one last shown in the editor
  kdb::TKDBTable& pt = *w_.TblpriceT;
  if (!pt.Locate("Num", kdb::TKDBVariant::Integer(s_.NUMV), 0)) {
    const int fallback = std::atoi(w_.fromPT.c_str());
    // In price-change mode a category without its menu is a menu still to
    // be made: the editor opens on it (a new shop's first menu).
    if (Switch && Switch->PriceMode() && Sender != &w_ && s_.NUMV > 0) {
      for (ui::SpeedButton* b : MB) b->Caption = "", b->Glyph = "";
      Label11->Caption = "";
      s_.upchargeMenu = s_.NUMV;
      if (Switch->OpenEditor) {
        Switch->OpenEditor(s_.NUMV, 0);
        Switch->ReloadAfterEditor();
        if (pt.Locate("Num", kdb::TKDBVariant::Integer(s_.NUMV), 0)) Load(Sender);
      }
      return;
    }
    if (w_.fromPT.empty() || !pt.Locate("Num", kdb::TKDBVariant::Integer(fallback), 0)) {
      ui::ShowMessage(ui::App().localizer().English() ? "Click on class button"
                                                       : "Pulse el boton de una categoria");
      return;
    }
  }
  // 6.
  s_.upchargeMenu = pt.FieldByName("Num").AsInteger();
  Label11->Caption = pt.FieldByName("Title").AsString();
  // 7. the lines, in position order (the detail follows the menu)
  kdb::TKDBTable& pl = *w_.TblPriceL;
  pl.First();
  int lastUpch = 0;
  while (!pl.Eof()) {
    const int p = pl.FieldByName("MenuPosition").AsInteger();
    lastUpch = pl.FieldByName("UpchMenu").AsInteger();
    if (p >= 1 && p <= 35) {
      const std::string desc = pl.FieldByName("Description").AsString();
      if (CBShowPrice->Checked()) {
        char price[32];
        std::snprintf(price, sizeof price, "%g", pl.FieldByName("Price").AsFloat());
        caption[std::size_t(p - 1)] = std::string(price) + " " + desc;
      } else {
        caption[std::size_t(p - 1)] = desc;
      }
      if (!pl.FieldByName("AddDay").IsNull()) icon[std::size_t(p - 1)] = pl.FieldByName("AddDay").AsInteger();
    }
    if (p >= 35) break;
    pl.Next();
  }
  // 8. the buttons
  for (std::size_t i = 0; i < 35; ++i) {
    ui::SpeedButton& b = *MB[i];
    b.Caption = caption[i];
    b.Font.Size = caption[i].size() > 10 ? 6 : 9;
    b.Glyph = "";
    if (icon[i] == -1) {
      b.Caption = WrapPad(caption[i], 11, kPadBreaks);
    } else {
      b.Glyph = icons_.FileOf(icon[i]);
    }
  }
  // 9. the alterations category
  if (s_.NUMV == 9) {
    if (Flag(6, '6')) {
      const int answer = ui::MessageDlg(" ********?    " + Label25->Caption() + "   ********    ",
                                        ui::MsgType::Confirmation, ui::mbYesNo);
      RadioGroup1->ItemIndex = answer == ui::mrYes ? 1 : 0;
    }
    PanTai->Visible = RadioGroup1->ItemIndex() == 0;
    if (PanTai->Visible()) CntrLab->Color = ui::clYellow;
    s_.UPchrM = 900;
    if (Upcharges) Upcharges->ShowArrows();
    if (!Flag(6, '6')) {
      s_.AltProc = " **PROC**";
      if (Upcharges) Upcharges->SBupChLoad->Click();
    }
  } else {
    s_.UPchrM = 50;
    if (Upcharges) Upcharges->ShowArrows();
  }
  // 10. the up-charge query waits for the next item when the menu's last
  // line names an up-charge menu of its own
  if (Upcharges) Upcharges->AfterCategoryLoad(lastUpch);
}

void TCategoryPads::TM11Click(ui::Component*) {
  const bool byWeight = Flag(31, 'y');
  // A bag is weighed onto a ticket whose lines are open: the line grid has
  // been entered for it (it then shows the ticket's own lines). The colour
  // and quick-colour buttons, pressed since, leave it so.
  if (byWeight && w_.wwDSInvL->DataSet() != w_.wwTblInvL) return;
  if (w_.wwDbdatet.DroppedDown() || w_.wwDBComboBox2.DroppedDown()) return;
  if (!byWeight) {
    w_.frombalbtn = "a";
    w_.TMButtons[0]->Click();
    return;
  }
  if (!ShowWeightForm) return;
  const WeightSale sale = ShowWeightForm(w_);
  if (sale.result != ui::mrOk) return;
  kdb::TKDBTable& l = *w_.wwTblInvL;
  OpenIfClosed(l);
  // The empty line the grid keeps open for the next item is no line of the
  // ticket: the bag's line takes its place.
  const bool blank = l.State() == kdb::dsInsert && l.FieldByName("Desc").AsString().empty() &&
                     l.FieldByName("Chrg").IsNull();
  if (blank) l.Cancel();
  else if (l.State() == kdb::dsInsert || l.State() == kdb::dsEdit) l.Post();
  l.Append();
  l.FieldByName("UpchMenu").SetAsInteger(33);
  l.FieldByName("Numi").SetAsInteger(1);
  l.FieldByName("Desc").SetAsString(sale.weightText.substr(0, 60));
  l.FieldByName("Dist").SetAsInteger(12);
  l.FieldByName("MenuNum").SetAsInteger(11);
  l.FieldByName("MenuOpt").SetAsInteger(1);
  l.FieldByName("Totpc1").SetAsInteger(0);
  const kdb::Currency total = kdb::Currency::FromDouble(sale.total);
  for (const char* f : {"ExtLUpch", "Ext", "Chrg"}) l.FieldByName(f).SetAsCurrency(total);
  l.FieldByName("DifRate").SetAsFloat(sale.total);
  l.Append();
}

void TCategoryPads::MBClick(ui::Component* Sender) {
  auto* b = dynamic_cast<ui::SpeedButton*>(Sender);
  if (!b) return;
  const int pos = std::atoi(b->Name().substr(2, 2).c_str());
  // In price-change mode every button opens the editor on its position, a
  // blank one too: that is how a shop puts its first items on a menu.
  if (Switch && Switch->PriceMode() && b->Caption().find(">>") == std::string::npos) {
    Switch->CambioaMenudePreciios1Click(b);
    return;
  }
  // A blank button carries nothing.
  if (b->Caption().empty()) return;
  if (b->Caption().find(">>") != std::string::npos) {
    s_.NUMV = s_.upchargeMenu;
    if (w_.TblpriceT->Active()) s_.NUMV = w_.TblpriceT->FieldByName("Num").AsInteger();
    s_.NextPageFlag = "a";
    w_.TMButtons[0]->Click();
    return;
  }
  s_.LastItemMenu = s_.upchargeMenu;
  s_.LastItemPos = pos;
  if (AddItemLine) AddItemLine(s_.upchargeMenu, pos);
}

}  // namespace counter
