#include "counter/upcharge_pads.h"

#include <algorithm>

#include <cmath>
#include <cstdio>

#include "app/operator_words.h"
#include "app/price_tables.h"
#include "counter/category_pads.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

const std::vector<std::string> kUpchargeSql = {
    "select Description as Desc,Price,menuposition,num, AddDay, PT.Title",
    "from PriceL PL left outer join PriceT PT ",
    "on (PL.num= PT.num)",
    "where (Num = :Pnum)",
    "and",
    "PL.menuposition >0",
    "and PL.menuposition < 37",
    "order by  PL.menuposition"};

const char* kQuickColours[14] = {"Azul",  "AzClaro", "Amarillo", "Rojo",  "Gris",   "Violeta", "Naranja",
                                 "Rosado", "Marron", "Crema",    "Verde", "VeClaro", "Blanco",  "Negro"};

std::string UpName(int n) { return (n == 13 || n == 14 ? "Up" : "UP") + std::to_string(n); }

std::string Money(const std::string& sign, int cents) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%s%d.%02d", cents < 0 ? "-" : "", sign.c_str(), std::abs(cents) / 100,
                std::abs(cents) % 100);
  return buf;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

TUpchargePads::TUpchargePads(app::TPosF& w, PadState& s, ui::ImageList& icons) : w_(w), s_(s), icons_(icons) {
  PageControl1 = &w.Add<ui::PageControl>("PageControl1");
  PageControl1->SetBounds(458, 158, 246, 486);
  // Pages take their page control as parent; the pads own them.
  sheets_[0] = std::make_unique<ui::TabSheet>(PageControl1, "TabSheet5", "Cargos F12");
  sheets_[1] = std::make_unique<ui::TabSheet>(PageControl1, "TabSheet4", "Colores F2");
  TabSheet5 = sheets_[0].get();
  TabSheet4 = sheets_[1].get();
  auto& panel7 = TabSheet5->Add<ui::Panel>("Panel7");
  panel7.SetBounds(0, 0, 240, 430);
  panel7.BevelOuter = ui::Bevel::None;
  auto& panel8 = TabSheet4->Add<ui::Panel>("Panel8");
  panel8.SetBounds(0, 0, 240, 456);
  panel8.BevelOuter = ui::Bevel::None;
  for (int n = 1; n <= 24; ++n) {
    const int x = 4 + ((n - 1) % 3) * 78, y = 2 + ((n - 1) / 3) * 53;
    auto& u = panel7.Add<ui::SpeedButton>(UpName(n), "");
    u.SetBounds(x, y, 76, 52);
    u.Flat = true;
    u.Font.Size = 8;
    u.OnClick = [this](ui::Component* c) { UP1Click(c); };
    UP[std::size_t(n - 1)] = &u;
    // Colour button 1 sits on the pad with the others; the window keeps a
    // hidden one of that name whose caption tells its showing that a
    // colour set was loaded.
    ui::SpeedButton* c = &panel8.Add<ui::SpeedButton>(n == 1 ? "Clr1" : "CLR" + std::to_string(n), "");
    c->SetBounds(x, 2 + ((n - 1) / 3) * 56, 76, 54);
    c->Flat = true;
    c->Font.Size = 8;
    c->OnClick = [this](ui::Component* b) { UP1Click(b); };
    CLR[std::size_t(n - 1)] = c;
  }
  SBAL = &TabSheet5->Add<ui::SpeedButton>("SBAL", "<<");
  SBAL->SetBounds(4, 430, 40, 26);
  SBAR = &TabSheet5->Add<ui::SpeedButton>("SBAR", ">>");
  SBAR->SetBounds(196, 430, 40, 26);
  LabUpchName = &TabSheet5->Add<ui::Label>("LabUpchName");
  LabUpchName->SetBounds(48, 434, 144, 20);
  SBAL->OnClick = [this](ui::Component* c) { SBALClick(c); };
  SBAR->OnClick = [this](ui::Component* c) { SBARClick(c); };
  SBupChLoad = &w.Add<ui::SpeedButton>("SBupChLoad");
  SBrefreshUpg = &w.Add<ui::SpeedButton>("SBrefreshUpg");
  FillCol = &w.Add<ui::SpeedButton>("FillCol");
  for (ui::SpeedButton* b : {SBupChLoad, SBrefreshUpg, FillCol}) b->Visible = false;
  SBupChLoad->OnClick = [this](ui::Component* c) { SBupChLoadClick(c); };
  SBrefreshUpg->OnClick = [this](ui::Component* c) { SBrefreshUpgClick(c); };
  FillCol->OnClick = [this](ui::Component* c) { FillColClick(c); };
  w.FillUpch.OnClick = [this](ui::Component* c) { FillUpchClick(c); };
  w.ToolbarButton9730.OnClick = [this](ui::Component* c) { ToolbarButton9730Click(c); };
  w.Clr1.Visible = false;
  Panel6b = &w.Add<ui::Panel>("Panel6b");
  Panel6b->SetBounds(100, 600, 354, 46);
  Panel6b->BevelOuter = ui::Bevel::None;
  for (int i = 0; i < 14; ++i) {
    auto& q = Panel6b->Add<ui::SpeedButton>("ToolbarButton" + std::to_string(9716 + i), kQuickColours[i]);
    q.SetBounds(2 + (i % 7) * 50, 1 + (i / 7) * 22, 49, 21);
    q.Font.Size = 7;
    q.OnClick = [this](ui::Component* c) { ToolbarButton9719Click(c); };
    Quick[std::size_t(i)] = &q;
  }
  PageControl1->ActivePage = TabSheet5;
  // The touch keyboard's own button stands under the pads while their page
  // control has the focus, and only then: it is the keyboard for the pads.
  w_.SBKBzoom.SetBounds(PageControl1->Left(), 713, 110, 26);
  PageControl1->OnEnter = [this](ui::Component*) {
    w_.SBKBzoom.BringToFront();
    w_.SBKBzoom.Visible = true;
  };
  PageControl1->OnExit = [this](ui::Component*) { w_.SBKBzoom.Visible = false; };
  w_.wwQuery1->SetSQL(kUpchargeSql);
}

std::string PriceFolderOf(const std::string& dataFolder, const std::string& code) {
  // The editor makes price tables beside the data folder; the counter reads
  // them from the same place, by the same rule.
  return app::ExistingPriceTableFolder(dataFolder, code);
}

void TUpchargePads::ReadRows(int pnum) {
  kdb::TKDBQuery& q = *w_.wwQuery1;
  q.Close();
  q.ParamByName("Pnum").SetAsInteger(pnum);
  q.Open();
  q.First();
  // A menu of fewer than 24 rows leaves the rest blank: a button past the
  // last row carries no text and no charge.
  for (std::size_t i = 0; i < 24; ++i) {
    text_[i].clear();
    cents_[i] = 0;
    icon_[i] = 0;
    if (q.Eof()) continue;
    text_[i] = q.FieldByName("Desc").AsString();
    if (!q.FieldByName("Price").IsNull()) cents_[i] = int(std::lround(q.FieldByName("Price").AsFloat() * 100));
    if (!q.FieldByName("AddDay").IsNull()) icon_[i] = q.FieldByName("AddDay").AsInteger();
    q.Next();
  }
}

void TUpchargePads::FillUpcharges() {
  for (std::size_t i = 0; i < 24; ++i) {
    ui::SpeedButton& b = *UP[i];
    const bool blank = text_[i].empty();
    b.Caption = blank ? std::string() : WrapPad(text_[i] + "  " + Money(w_.currSing, cents_[i]), 11, kPadBreaks);
    // The pad's buttons hold a picture over two lines of text, no more: a
    // caption of three lines or more is shown whole, without the picture.
    const bool short_ = std::count(b.Caption().begin(), b.Caption().end(), '\n') < 2;
    b.Glyph = blank || !short_ ? std::string() : icons_.FileOf(icon_[i]);
    b.Tag = blank ? 0 : cents_[i];
  }
}

void TUpchargePads::FillUpchClick(ui::Component*) {
  w_.wwQuery1->Close();
  w_.wwQuery1->SetDatabaseName(w_.wwTBLInv->DatabaseName());
  ReadRows(w_.wwDBEInvNum.Color() == ui::clYellow ? 1234 : 50);
  FillUpcharges();
}

void TUpchargePads::SBupChLoadClick(ui::Component*) {
  ReadRows(s_.UPchrM);
  FillUpcharges();
  s_.upchargeMenu = s_.UPchrM;
}

void TUpchargePads::SBrefreshUpgClick(ui::Component*) {
  PageControl1->ActivePage = TabSheet5;
  kdb::TKDBTable& pl = *PriceLine();
  const int menu = pl.Active() && !pl.Eof() ? pl.FieldByName("UpchMenu").AsInteger() : 0;
  if (menu < 2) {
    ReadRows(50);
    s_.upchargeMenu = 50;
  } else {
    // A hotel client's up-charges come from the hotel's price table (a
    // plain name beside the data folder); the data folder's own otherwise,
    // and when that folder cannot be opened.
    kdb::TKDBQuery& q = *w_.wwQuery1;
    const std::string hotel = PriceFolderOf(w_.DataFolder, w_.HotelPL);
    q.Close();
    q.SetDatabaseName(hotel.empty() ? w_.wwTBLInv->DatabaseName() : hotel);
    try {
      ReadRows(w_.upchmenu);
    } catch (const std::exception&) {
      if (hotel.empty()) throw;
      q.Close();
      q.SetDatabaseName(w_.wwTBLInv->DatabaseName());
      ReadRows(w_.upchmenu);
    }
    s_.upchargeMenu = menu;
  }
  FillUpcharges();
}

void TUpchargePads::ShowArrows() {
  for (ui::Control* c : std::initializer_list<ui::Control*>{SBAL, SBAR, LabUpchName}) c->Visible = true;
}

void TUpchargePads::AfterCategoryLoad(int lastUpchMenu) {
  w_.wwQuery1->Close();
  w_.wwQuery1->SetDatabaseName(w_.wwTBLInv->DatabaseName());
  if (lastUpchMenu > 1) return;
  w_.wwQuery1->ParamByName("Pnum").SetAsInteger(50);
  w_.wwQuery1->Open();
}

void TUpchargePads::Step(bool next) {
  LabUpchName->Visible = true;
  kdb::TKDBQuery& q = *w_.QPricet;
  if (!q.Active()) {
    q.SetDatabaseName(w_.wwTBLInv->DatabaseName());
    q.SetSQL({"select Num, Title from PriceT order by Num"});
    q.Open();
  }
  // The menus are walked in number order from the one on the pad, also
  // when that menu has no title row of its own, and never out of the
  // up-charge menus: next stops at 899 (999 while menu 9, alterations, is
  // on the item pad), previous at 50 (while menu 9 is on the pad it only
  // leaves the alteration menus, 900 and above, for the menu before them).
  const bool alterations = s_.NUMV == 9;
  const int from = s_.UPchrM;
  int to = from;
  const int last = alterations ? 999 : 899;
  for (q.First(); !q.Eof(); q.Next()) {
    const int n = q.FieldByName("Num").AsInteger();
    if (next && n > from && n <= last && (to == from || n < to)) to = n;
    if (!next && n < from && n >= 50 && (!alterations || from > 899) && (to == from || n > to)) to = n;
  }
  const bool titled = q.Locate("Num", kdb::TKDBVariant::Integer(to), 0);
  s_.UPchrM = to;
  LabUpchName->Caption = (titled ? q.FieldByName("Title").AsString() : std::string()) + " " + std::to_string(s_.UPchrM);
  SBupChLoad->Click();
}

void TUpchargePads::SBARClick(ui::Component*) { Step(true); }
void TUpchargePads::SBALClick(ui::Component*) { Step(false); }

void TUpchargePads::FillColClick(ui::Component*) {
  kdb::TKDBQuery& q = *w_.wwQuery1;
  const int previous = q.Active() && !q.IsEmpty() ? q.FieldByName("num").AsInteger() : 0;
  int pnum = 52;
  if (w_.fromwhereflag == "MC" && s_.NeedColor.empty()) pnum = previous == 53 ? 52 : 53;
  ReadRows(pnum);
  for (std::size_t i = 0; i < 24; ++i) {
    CLR[i]->Caption = text_[i];
    CLR[i]->Glyph = text_[i].empty() ? std::string() : icons_.FileOf(icon_[i]);
  }
  w_.Clr1.Caption = text_[0];
}

void TUpchargePads::ToolbarButton9730Click(ui::Component*) {
  kdb::TKDBQuery& q = *w_.wwQuery1;
  const bool set53 = q.Active() && !q.IsEmpty() && q.FieldByName("num").AsInteger() == 53;
  if (set53 && PageControl1->ActivePage() == TabSheet4) {
    w_.fromwhereflag = "MC";
    s_.NeedColor.clear();
    PageControl1->ActivePage = TabSheet5;
    return;
  }
  w_.fromwhereflag = "MC";
  FillCol->Click();
  s_.NeedColor.clear();
  PageControl1->ActivePage = TabSheet4;
}

kdb::TKDBTable& TUpchargePads::CurrentLine() {
  kdb::TKDBTable& l = *w_.wwTblInvL;
  if (!l.Active()) l.Open();
  if (l.State() == kdb::dsInsert && l.RecNo() < 1) {
    l.Cancel();
    l.Last();
  }
  return l;
}

void TUpchargePads::AppendLine() {
  kdb::TKDBTable& l = *w_.wwTblInvL;
  if (l.State() == kdb::dsInsert || l.State() == kdb::dsEdit) l.Post();
  l.Append();
}

void TUpchargePads::SetDesc(kdb::TKDBTable& l, const std::string& desc) {
  if (l.State() != kdb::dsInsert && l.State() != kdb::dsEdit) l.Edit();
  l.FieldByName("Desc").SetAsString(desc.substr(0, 60));
}

bool TUpchargePads::LinesOpen(const char* what) {
  // A colour or a charge goes on a garment of the ticket in hand: with no
  // ticket's lines open it would be stored as a line of no ticket, which
  // the conveyor lists as a garment.
  if (w_.wwDSInvL->DataSet() == w_.wwTblInvL && w_.wwTblInvL->Active()) return true;
  ui::ShowMessage(app::InScreenLanguage(std::string("Abra una factura y escoja la pieza antes del ") + what + ".",
                                        std::string("Open a ticket and choose the garment before the ") +
                                            (what == std::string("color") ? "colour" : "charge") + "."));
  return false;
}

void TUpchargePads::ToolbarButton9719Click(ui::Component* Sender) {
  if (!LinesOpen("color")) return;
  w_.fromwhereflag = "Col";
  PageControl1->ActivePage = TabSheet4;
  FillCol->Click();
  s_.NeedColor.clear();
  s_.LastItemMenu = 0;
  s_.LastItemPos = 0;
  kdb::TKDBTable& l = CurrentLine();
  SetDesc(l, l.FieldByName("Desc").AsString() + " " + static_cast<ui::Control*>(Sender)->Caption());
  AppendLine();
}

void TUpchargePads::UP1Click(ui::Component* Sender) {
  auto* b = static_cast<ui::SpeedButton*>(Sender);
  // A blank button is inert.
  if (b->Caption().empty()) return;
  if (ui::Control* list = w_.Find<ui::Control>("wwDBGridPat2"); list && list->Showing()) {
    ui::ShowMessage("Favor de Cliente del listado");
    return;
  }
  if (w_.wwDBEInvNum.Color() == ui::clYellow) {
    w_.wwDBEInvNum.Text = w_.wwDBEInvNum.Text() + b->Caption();
    // Typed into the number field between tickets: nothing more to write.
    if (w_.wwDSInvL->DataSet() != w_.wwTblInvL) return;
  }
  if (!LinesOpen(b->Name().find('U') != std::string::npos ? "cargo" : "color")) return;
  s_.LastItemMenu = 0;
  s_.LastItemPos = 0;
  const std::string t = b->Caption();
  const std::string name = b->Name();
  const bool upcharge = name.find('U') != std::string::npos;
  const std::string lastLet = w_.wwTblSys->Active() ? w_.wwTblSys->FieldByName("BarCodeLastLet").AsString() : "";
  const std::string invoiceForm = w_.wwTblSys->Active() ? w_.wwTblSys->FieldByName("InvoiceForm").AsString() : "";
  const bool hasSign = !w_.currSing.empty() && t.find(w_.currSing) != std::string::npos;
  const std::string before = TextBeforeSign(t, w_.currSing);
  kdb::TKDBTable& pl = *PriceLine();
  const bool haveItem = pl.Active() && !pl.IsEmpty();
  const std::string itemDesc = haveItem ? pl.FieldByName("Description").AsString() : std::string();
  const int itemClass = haveItem ? pl.FieldByName("Class").AsInteger() : 0;
  const int opt = std::atoi(name.substr(2).c_str());

  // The charge, its menu and department on the line being written; the
  // extension grows with the charge, so that it keeps agreeing with it.
  auto charge = [&](kdb::TKDBTable& l, bool withMenuOpt) {
    if (l.State() != kdb::dsInsert && l.State() != kdb::dsEdit) l.Edit();
    const double add = b->Tag() / 100.0;
    if (add != 0) {
      const kdb::Currency c = kdb::Currency::FromDouble(add);
      l.FieldByName("Chrg").SetAsCurrency(l.FieldByName("Chrg").AsCurrency() + c);
      const int numi = l.FieldByName("Numi").AsInteger();
      l.FieldByName("Ext").SetAsCurrency(l.FieldByName("Ext").AsCurrency() + kdb::Currency::FromDouble(add * numi));
    }
    if (withMenuOpt) l.FieldByName("MenuOpt").SetAsInteger(opt);
    if (l.FieldByName("MenuNum").AsInteger() == 0) l.FieldByName("MenuNum").SetAsInteger(s_.upchargeMenu);
    if (l.FieldByName("Dist").AsInteger() == 0) l.FieldByName("Dist").SetAsInteger(itemClass);
  };
  auto newLineWithQty = [&](kdb::TKDBTable& l, int q) {
    AppendLine();
    l.FieldByName("Numi").SetAsInteger(q);
  };

  if (upcharge && (lastLet == "L" || ((s_.NUMV == 9 || s_.NUMV == 10) && lastLet == "T"))) {
    const bool wayA = lastLet == "L";
    kdb::TKDBTable& l = CurrentLine();
    const int q = l.FieldByName("Numi").AsInteger();
    newLineWithQty(l, q);
    if (wayA) {
      if (hasSign) SetDesc(l, l.FieldByName("Desc").AsString() + "   " + before);
      s_.WarningFlag = itemDesc.find('_') != std::string::npos ? "a" : s_.WarningFlag;
      s_.PromoFlag = PromoFlagOf(itemDesc, s_.PromoFlag);
      const int lineWr = invoiceForm == "L" ? 24 : 15;
      if (int(l.FieldByName("Desc").AsString().size()) > lineWr) {
        newLineWithQty(l, q);
        SetDesc(l, ".    ");
      }
      charge(l, true);
      s_.WarningFlag = itemDesc.find('_') != std::string::npos ? "a" : s_.WarningFlag;
      s_.PromoFlag = PromoFlagOf(itemDesc, s_.PromoFlag);
      AppendLine();
      if (SystemFlag(w_, 18, 'i') && (s_.NUMV == 9 || s_.NUMV == 10)) AddComment(false, 3);
    } else {
      if (hasSign) {
        const std::string d = l.FieldByName("Desc").AsString();
        SetDesc(l, s_.AltProc != "   " ? "   " + d + "     " + before + s_.AltProc : d + "     " + before);
        s_.AltProc = "   ";
      }
      charge(l, true);
      AppendLine();
      if (SystemFlag(w_, 18, 'i')) AddComment(true, 4);
    }
    return;
  }

  // Way C: the text goes onto the current line.
  kdb::TKDBTable& l = CurrentLine();
  const int q = l.FieldByName("Numi").AsInteger();
  int lineWr = lastLet == "T" ? 140 : 15;
  if (invoiceForm == "L") lineWr = 24;
  if (int(l.FieldByName("Desc").AsString().size()) > lineWr) {
    newLineWithQty(l, q);
    SetDesc(l, ".    ");
  }
  if (l.State() != kdb::dsInsert && l.State() != kdb::dsEdit) l.Edit();
  if (l.FieldByName("MenuNum").AsInteger() == 0) l.FieldByName("MenuNum").SetAsInteger(s_.upchargeMenu);
  std::string d = l.FieldByName("Desc").AsString();
  if (!t.empty() && t[0] == '_') {
    if (d.size() > 20) {
      newLineWithQty(l, q);
      d.clear();
    }
    d += " " + t.substr(1, 10);
  } else if (hasSign) {
    d += " " + before;
  } else {
    d += " " + t;
  }
  SetDesc(l, ReplaceAll(d, "\r\n", " "));
  if (t.find('_') != std::string::npos) s_.WarningFlag = "a";
  s_.PromoFlag = PromoFlagOf(t, s_.PromoFlag);
  charge(l, false);
  AppendLine();
}

void TUpchargePads::AddComment(bool wayB, int maxFollow) {
  const std::string comment = ui::InputBox("", "Comment", "");
  kdb::TKDBTable& l = CurrentLine();
  if (l.State() != kdb::dsEdit) l.Edit();
  const std::string own = l.FieldByName("Desc").AsString() + (wayB ? "__" : "") + comment;
  SetDesc(l, own);
  if (w_.DM && w_.DM->TblAltMsg) {
    kdb::TKDBTable& m = *w_.DM->TblAltMsg;
    if (!m.Active()) m.Open();
    m.Append();
    m.FieldByName("Desc").SetAsString(comment.substr(0, 60));
    m.Post();
  }
  w_.altmsgV += comment + "\r\n";
  // Continuation lines: copies of the up-charge line at no charge, each
  // with three blanks and the next 57 characters of the comment.
  if (comment.size() > 60) {
    l.Post();
    const int numi = l.FieldByName("Numi").AsInteger(), menu = l.FieldByName("MenuNum").AsInteger(),
              opt = l.FieldByName("MenuOpt").AsInteger(), dist = l.FieldByName("Dist").AsInteger();
    std::string rest = comment.substr(0, std::size_t(maxFollow) * 60);
    for (int k = 0; k < maxFollow && rest.size() > 60; ++k) {
      rest = "   " + rest.substr(60);
      l.Append();
      l.FieldByName("Numi").SetAsInteger(numi);
      l.FieldByName("MenuNum").SetAsInteger(menu);
      l.FieldByName("MenuOpt").SetAsInteger(opt);
      l.FieldByName("Dist").SetAsInteger(dist);
      for (const char* f : {"Chrg", "Ext", "ExtLUpch"}) l.FieldByName(f).SetAsCurrency(kdb::Currency());
      l.FieldByName("Desc").SetAsString(rest.substr(0, 60));
      l.Post();
    }
  }
  AppendLine();
}

}  // namespace counter
