// The counter's pads on the main window, over a small price list built from
// the catalogue: captions, icons and font sizes of the item pad, paging,
// the alterations category, the eleventh button, the up-charge and colour
// pads with their three ways of writing onto the ticket, the colour
// sequence, the up-charge arrows and price-change mode by rank. Every
// press goes through the buttons.

#include <gtest/gtest.h>

#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/enter_price.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "app/icons.h"
#include "counter/pads.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/counter/forms/controllers.h"
#include "tests/app/forms/form_pictures.h"

namespace {

using apptest::Row;
using apptest::Rows;

Row Line(int menu, int pos, const std::string& desc, const std::string& price, const std::string& icon = "",
         const std::string& upch = "50") {
  Row r = {{"Num", std::to_string(menu)}, {"MenuPosition", std::to_string(pos)}, {"Description", desc},
           {"Price", price},          {"UpchMenu", upch},                    {"Class", "3"}};
  if (!icon.empty()) r.push_back({"AddDay", icon});
  return r;
}

// The shop's price list: categories 1 to 21, the alterations menu 9, the
// up-charge menus 50, 60, 899, 900 and 950, colour sets 52 and 53.
Rows Menus() {
  Rows t;
  for (const auto& [num, title] : std::vector<std::pair<int, std::string>>{
           {1, "Camisas"}, {2, "Camisas 2"}, {3, "Pantalones"}, {5, "Vestidos"}, {9, "Satreria"}, {10, "Satreria 2"},
           {20, "Lavado"}, {21, "Por Libra"}, {50, "Cargos"}, {52, "Colores"}, {53, "Patrones"}, {60, "Extras"},
           {899, "Ultimo"}, {900, "Arreglos"}, {950, "Arreglos 2"}})
    t.push_back({{"Num", std::to_string(num)}, {"Title", title}});
  return t;
}

Rows Lines() {
  return {Line(1, 1, "Camisa", "3", "3"),
          Line(1, 2, "Pantalon largo", "5", "-1"),
          Line(1, 3, "0123456789", "2"),
          Line(1, 4, "01234567890", "2", "7"),
          Line(1, 5, "Mas >>", "0", "-1"),
          Line(1, 40, "Fuera", "9", "8"),
          Line(2, 1, "Corbata", "4", "11"),
          Line(2, 2, "Sigue >>", "0"),
          Line(3, 1, "Jeans", "6", "12"),
          Line(9, 1, "Basta", "8", "20"),
          Line(10, 1, "Cierre", "9"),
          Line(20, 1, "Edredon", "25", "30"),
          Line(50, 1, "Almidon", "1", "40"),
          Line(50, 2, "Urgente", "4.5", "41"),
          Line(50, 3, "_Cuidado fragil", "0"),
          Line(50, 4, "Promo ...", "0"),
          Line(60, 1, "Botones", "2"),
          Line(899, 1, "Ultimo", "1"),
          Line(900, 1, "Ruedo", "7"),
          Line(950, 1, "Pinzas", "3"),
          Line(52, 1, "Azul", "0", "50"),
          Line(52, 2, "Rojo", "0", "51"),
          Line(53, 1, "Rayas", "0", "52"),
          Line(53, 2, "Cuadros", "0", "53")};
}

struct Folder {
  explicit Folder(const std::string& flags = "abcdefghijklmnopqrstxyzzzzzzz", const std::string& lastLet = "",
                  const std::string& invoiceForm = "", Rows lines = Lines(), int clients = 1) {
    Rows pats;
    for (int i = 0; i < clients; ++i) pats.push_back({{"Num", std::to_string(1000 + i)}});
    std::map<std::string, Rows> rows = {
        {"system",
         {{{"Name", "Tintoreria"}, {"Inv_Text9", flags}, {"Inv_Text6", "."}, {"BarCodeLastLet", lastLet},
           {"InvoiceForm", invoiceForm}}}},
        {"Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}}},
        {"PriceT", Menus()},
        {"PriceL", lines},
        {"pat", pats},
        {"Department", {{{"Num", "1"}, {"Pieces", "40"}}, {{"Num", "11"}, {"Pieces", "400"}}}}};
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc"}) {
      const app::TableSpec& t = app::TableOf(name);
      auto it = rows.find(t.name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
  }
  apptest::ShopData data;
};

class Pads : public ::testing::Test {
 protected:
  void SetUp() override { countertest::OwnControllers::AddPads(); }
  app::TPosF& Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    pads = nullptr;
    for (const auto& c : pos->Controllers)
      if (auto* p = dynamic_cast<counter::TPads*>(c.get())) pads = p;
    return *pos;
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // A ticket in progress, so that category clicks load.
  void Ticket() {
    pos->wwDBEOperator.Text = "AA";
    pos->wwDBEInvNum.Text = "100";
    pos->wwDBECliNum.Text = pos->wwTBLPat->FieldByName("Num").AsString();
  }
  ui::SpeedButton& MB(int n) { return *pads->Categories.MB[std::size_t(n - 1)]; }
  ui::SpeedButton& TM(int i) { return *pos->TMButtons[std::size_t(i)]; }
  std::vector<std::string> Captions(int from, int to) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) out.push_back(MB(n).Caption());
    return out;
  }
  std::string Icon(int n) { return app::PadIconFiles()[std::size_t(n)]; }

  countertest::OwnControllers controllers;
  ui::ScopedHeadless h;
  app::TPosF* pos = nullptr;
  counter::TPads* pads = nullptr;  // the window's own
};

TEST_F(Pads, ItemPadShowsTheMenuWithIconsFontsAndWrappedCaptions) {
  Folder f;
  Open();
  EXPECT_EQ(TM(0).Caption(), "Camisas");
  EXPECT_EQ(TM(4).Caption(), "Satreria");
  EXPECT_EQ(TM(10).Caption(), "Por Libra");
  const int tags[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 19};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(TM(i).Tag(), tags[i]) << TM(i).Name();
  TM(0).UserClick();  // the first load needs no ticket
  EXPECT_EQ(pads->State.NUMV, 1);
  EXPECT_EQ(pads->Categories.Label11->Caption(), "Camisas");
  EXPECT_EQ(MB(1).Caption(), "Camisa");
  EXPECT_EQ(MB(1).Glyph(), Icon(3));
  EXPECT_EQ(MB(1).Font.Size(), 9);
  EXPECT_EQ(MB(2).Caption(), "Pantalon \r\nlargo") << "icon -1: wrapped at 11 columns";
  EXPECT_EQ(MB(2).Glyph(), "");
  EXPECT_EQ(MB(2).Font.Size(), 6);
  EXPECT_EQ(MB(3).Font.Size(), 9) << "10 characters";
  EXPECT_EQ(MB(3).Glyph(), Icon(0)) << "no icon number: image 0";
  EXPECT_EQ(MB(4).Font.Size(), 6) << "11 characters";
  EXPECT_EQ(MB(4).Glyph(), Icon(7));
  for (int n = 6; n <= 35; ++n) EXPECT_EQ(MB(n).Caption(), "") << "no line at " << n << " (position 40 not shown)";
  EXPECT_EQ(pads->State.UPchrM, 50);
  EXPECT_TRUE(pads->Upcharges.SBAR->Visible());
}

TEST_F(Pads, PagingAndTheTicketChecksBeforeALoad) {
  Folder f;
  Open();
  TM(0).UserClick();
  // Outside a ticket a category click loads nothing.
  TM(1).UserClick();
  EXPECT_EQ(MB(1).Caption(), "Camisa");
  Ticket();
  TM(1).UserClick();
  EXPECT_EQ(MB(1).Caption(), "Jeans");
  TM(0).UserClick();
  MB(5).UserClick();  // ">>": the second menu of the category
  EXPECT_EQ(Captions(1, 2), (std::vector<std::string>{"Corbata", "Sigue >>"}));
  EXPECT_EQ(pads->State.NUMV, 2);
  MB(2).UserClick();  // on the second menu: the next number, the next category
  EXPECT_EQ(MB(1).Caption(), "Jeans");
  EXPECT_EQ(pads->State.NUMV, 3);
  // Menu 4 does not exist: the menu last shown in the editor stands in.
  TM(1).UserClick();
  pos->fromPT = "20";
  pads->State.NUMV = 3;
  pads->State.NextPageFlag = "a";
  pos->wwDBEInvNum.Text = "100";
  TM(0).UserClick();
  EXPECT_EQ(MB(1).Caption(), "Edredon");
  EXPECT_EQ(pads->State.NUMV, 4) << "keeps the number it asked for";
  // Neither exists: the message, and the pads keep what they showed.
  pos->fromPT.clear();
  h.dialogs.Answer(ui::mrOk);
  TM(3).UserClick();  // menu 7
  EXPECT_EQ(h.dialogs.Texts().back(), "Pulse el boton de una categoria");
  EXPECT_EQ(MB(1).Caption(), "Edredon");
}

TEST_F(Pads, ItemPressHandsMenuAndPositionOnBlankButtonsStayInert) {
  Folder f;
  Open();
  std::vector<std::pair<int, int>> handed;
  pads->Categories.AddItemLine = [&](int m, int p) { handed.push_back({m, p}); };
  TM(0).UserClick();
  MB(4).UserClick();
  MB(1).UserClick();
  MB(20).UserClick();  // blank
  EXPECT_EQ(handed, (std::vector<std::pair<int, int>>{{1, 4}, {1, 1}}));
}

TEST_F(Pads, AlterationsCategoryAsksAndLoadsItsUpcharges) {
  {
    Folder f("abcde6ghijklmnopqrstxyzzzzzzz");
    Open();
    TM(0).UserClick();
    Ticket();
    h.dialogs.Answer(ui::mrNo);
    TM(4).UserClick();
    EXPECT_NE(h.dialogs.Texts().back().find("Alteraciones al Ultimo articulo selecionado?"), std::string::npos);
    EXPECT_TRUE(pads->Categories.PanTai->Visible()) << "No: \"Solo Satreria\"";
    EXPECT_TRUE(pads->Categories.PanTai->Showing()) << "on the screen too, while the ticket is entered";
    EXPECT_EQ(pads->Categories.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(pads->State.UPchrM, 900);
    h.dialogs.Answer(ui::mrYes);
    TM(4).UserClick();
    EXPECT_FALSE(pads->Categories.PanTai->Visible());
    EXPECT_EQ(pads->Categories.RadioGroup1->ItemIndex(), 1);
    ui::App().FreeForms();
  }
  Folder f;
  Open();
  TM(0).UserClick();
  Ticket();
  TM(4).UserClick();
  EXPECT_EQ(pads->State.AltProc, " **PROC**");
  EXPECT_EQ(pads->Upcharges.UP[0]->Caption().substr(0, 5), "Ruedo") << "menu 900 on the up-charge pad";
  EXPECT_EQ(pads->State.upchargeMenu, 900);
}

TEST_F(Pads, EleventhButtonLoadsMenu20OrSellsByWeight) {
  {
    Folder f;
    Open();
    TM(0).UserClick();
    Ticket();
    TM(10).UserClick();
    EXPECT_EQ(MB(1).Caption(), "Edredon");
    ui::App().FreeForms();
  }
  Folder f(std::string(30, 'z') + "y");  // sale by weight
  Open();
  int shown = 0;
  pads->Categories.ShowWeightForm = [&](app::TPosF&) {
    ++shown;
    return counter::TCategoryPads::WeightSale{ui::mrOk, "Ropa por libra 0012.50", 18.75};
  };
  // Between tickets the line grid shows the empty lines (as a new ticket
  // leaves it): nothing is weighed.
  pos->wwDSInvL->SetDataSet(pos->wwtblinvlm);
  TM(10).UserClick();
  EXPECT_EQ(shown, 0) << "before the line grid is entered";
  // The line grid entered: it shows the ticket's own lines.
  pos->wwDSInvL->SetDataSet(pos->wwTblInvL);
  TM(10).UserClick();
  ASSERT_EQ(shown, 1);
  kdb::TKDBTable& l = *pos->wwTblInvL;
  l.Cancel();
  l.Last();
  EXPECT_EQ(l.FieldByName("Desc").AsString(), "Ropa por libra 0012.50");
  EXPECT_EQ(l.FieldByName("MenuNum").AsInteger(), 11);
  EXPECT_EQ(l.FieldByName("Dist").AsInteger(), 12);
  EXPECT_EQ(l.FieldByName("UpchMenu").AsInteger(), 33);
  EXPECT_DOUBLE_EQ(l.FieldByName("Chrg").AsFloat(), 18.75);
  EXPECT_DOUBLE_EQ(l.FieldByName("Ext").AsFloat(), 18.75);
}


// The ticket's lines as (quantity, description, unit price, extension),
// with the new empty line the pads leave put away.
struct TicketLine {
  int numi;
  std::string desc;
  double chrg, ext;
  int menuNum, menuOpt;
  bool operator==(const TicketLine&) const = default;
};
std::ostream& operator<<(std::ostream& o, const TicketLine& l) {
  return o << "{" << l.numi << ", \"" << l.desc << "\", " << l.chrg << ", " << l.ext << ", " << l.menuNum << ", "
           << l.menuOpt << "}";
}

class Upcharges : public Pads {
 protected:
  // A shirt on the ticket, as an item press leaves it: posted, with a new
  // empty line open after it.
  void Shirt(const std::string& desc = "CAMISA") {
    kdb::TKDBTable& l = *pos->wwTblInvL;
    if (!l.Active()) l.Open();
    l.Append();
    l.FieldByName("Numi").SetAsInteger(2);
    l.FieldByName("Desc").SetAsString(desc);
    l.FieldByName("Chrg").SetAsFloat(3);
    l.FieldByName("Ext").SetAsFloat(6);
    l.FieldByName("MenuNum").SetAsInteger(1);
    l.FieldByName("MenuOpt").SetAsInteger(1);
    l.Post();
    l.Append();
  }
  std::vector<TicketLine> Lines() {
    kdb::TKDBTable& l = *pos->wwTblInvL;
    if (l.State() == kdb::dsInsert) l.Cancel();
    std::vector<TicketLine> out;
    for (l.First(); !l.Eof(); l.Next())
      out.push_back({l.FieldByName("Numi").AsInteger(), l.FieldByName("Desc").AsString(),
                     l.FieldByName("Chrg").AsFloat(), l.FieldByName("Ext").AsFloat(),
                     l.FieldByName("MenuNum").AsInteger(), l.FieldByName("MenuOpt").AsInteger()});
    return out;
  }
  ui::SpeedButton& UP(int n) { return *pads->Upcharges.UP[std::size_t(n - 1)]; }
  ui::SpeedButton& CLR(int n) { return *pads->Upcharges.CLR[std::size_t(n - 1)]; }
  std::vector<std::string> Colours() {
    return {CLR(1).Caption(), CLR(2).Caption(), CLR(3).Caption()};
  }
};

TEST_F(Upcharges, PadShowsTextPriceIconAndCentsAndLeavesTheRestBlank) {
  Folder f;
  Open();  // showing fills menu 50
  EXPECT_EQ(UP(1).Caption(), "Almidon  \r\n$1.00");
  EXPECT_EQ(UP(1).Tag(), 100);
  EXPECT_EQ(UP(1).Glyph(), Icon(40));
  EXPECT_EQ(UP(2).Caption(), "Urgente  \r\n$4.50");
  EXPECT_EQ(UP(2).Tag(), 450);
  EXPECT_EQ(UP(3).Caption(), "_Cuidado \r\nfragil  \r\n$0.00");
  EXPECT_EQ(UP(13).Name(), "Up13");
  // A menu of four rows: buttons 5 to 24 are blank and add nothing.
  for (int n = 5; n <= 24; ++n) {
    EXPECT_EQ(UP(n).Caption(), "") << n;
    EXPECT_EQ(UP(n).Tag(), 0) << n;
  }
  Shirt();
  UP(7).UserClick();
  EXPECT_EQ(Lines(), (std::vector<TicketLine>{{2, "CAMISA", 3, 6, 1, 1}}));
}

// The three ways of an up-charge press, by the shop's settings.
TEST_F(Upcharges, ThreeWaysOfWritingAnUpcharge) {
  struct Case {
    const char* what;
    std::string lastLet, invoiceForm;
    int menu;  // category on the item pad
    std::string shirt;
    int button;
    std::vector<TicketLine> lines;
  };
  const std::string longShirt = "CAMISA MANGA LARGA";  // 18 characters
  const Case cases[] = {
      {"C: the text before the sign, the charge on the line; Ext follows Chrg", "", "", 1, "CAMISA", 1,
       {{2, "CAMISA Almidon   ", 4, 8, 1, 1}}},
      {"C: a long description goes on a new line", "", "", 1, longShirt, 2,
       {{2, longShirt, 3, 6, 1, 1}, {2, ".     Urgente   ", 4.5, 9, 1, 0}}},
      {"C: up to 24 characters with the wide ticket", "", "L", 1, longShirt, 1,
       {{2, longShirt + " Almidon   ", 4, 8, 1, 1}}},
      {"C: a caption beginning with _ adds characters 2 to 11", "", "", 1, "CAMISA", 3,
       {{2, "CAMISA Cuidado  ", 3, 6, 1, 1}}},
      {"A: a line of its own", "L", "", 1, "CAMISA", 2,
       {{2, "CAMISA", 3, 6, 1, 1}, {2, "   Urgente  \r\n", 4.5, 9, 1, 2}}},
      {"B: the alteration up-charge", "T", "", 10, "CAMISA", 1,
       {{2, "CAMISA", 3, 6, 1, 1}, {2, "     Almidon  \r\n", 1, 2, 10, 1}}},
      {"T outside the alterations: way C", "T", "", 1, longShirt, 1,
       {{2, longShirt + " Almidon   ", 4, 8, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f("abcdefghijklmnopqrstxyzzzzzzz", c.lastLet, c.invoiceForm);
    Open();
    TM(0).UserClick();
    if (c.menu != 1) {
      Ticket();
      TM(4).UserClick();   // menu 9
      MB(1).UserClick();   // nothing to page; the test puts menu 10 on
      pads->State.NUMV = c.menu;
      pads->State.upchargeMenu = c.menu;
      pads->State.AltProc = "   ";
    }
    pos->FillUpch.Click();  // menu 50 back on the pad
    Shirt(c.shirt);
    UP(c.button).UserClick();
    EXPECT_EQ(Lines(), c.lines);
    ui::App().FreeForms();
  }
}

TEST_F(Upcharges, ColourButtonsAddTheNameAndNoCharge) {
  Folder f;
  Open();
  Shirt();
  pads->Upcharges.Quick[0]->UserClick();  // "Azul"
  EXPECT_EQ(Lines(), (std::vector<TicketLine>{{2, "CAMISA Azul", 3, 6, 1, 1}}));
  EXPECT_EQ(Colours(), (std::vector<std::string>{"Azul", "Rojo", ""})) << "set 52 on the colour pad";
  // Colour button 1 is on the colour page with the others, in the first
  // place; the window's hidden one of that name carries its caption.
  EXPECT_EQ(CLR(1).Parent(), CLR(2).Parent());
  EXPECT_EQ(CLR(1).Left(), CLR(4).Left());
  EXPECT_EQ(CLR(1).Top(), CLR(2).Top());
  EXPECT_TRUE(CLR(1).Showing());
  EXPECT_FALSE(pos->Clr1.Visible());
  EXPECT_EQ(pos->Clr1.Caption(), "Azul");
  EXPECT_EQ(pads->Upcharges.PageControl1->ActivePage(), pads->Upcharges.TabSheet4);
  pos->wwTblInvL->Append();
  CLR(2).UserClick();  // "Rojo"
  EXPECT_EQ(Lines().back().desc, "CAMISA Azul Rojo");
  EXPECT_EQ(Lines().back().chrg, 3);
  CLR(3).UserClick();  // blank
  EXPECT_EQ(Lines().back().desc, "CAMISA Azul Rojo");
  // A description of 58 characters keeps the colour's first letter.
  Shirt(std::string(58, 'x'));
  pads->Upcharges.Quick[0]->UserClick();
  EXPECT_EQ(Lines().back().desc, std::string(58, 'x') + " A");
}

TEST_F(Upcharges, MoreColoursAlternatesTheSetsAndTheUpchargePage) {
  Folder f;
  Open();
  auto& u = pads->Upcharges;
  ui::SpeedButton& more = pos->ToolbarButton9730;
  more.UserClick();
  EXPECT_EQ(Colours()[0], "Rayas") << "no item waiting: set 53";
  EXPECT_EQ(u.PageControl1->ActivePage(), u.TabSheet4);
  more.UserClick();
  EXPECT_EQ(u.PageControl1->ActivePage(), u.TabSheet5) << "set 53 on show: back to the up-charges";
  more.UserClick();
  EXPECT_EQ(Colours()[0], "Azul");
  more.UserClick();
  EXPECT_EQ(Colours()[0], "Rayas");
  EXPECT_EQ(pos->fromwhereflag, "MC");
  // An item waiting for its colour: set 52 first.
  pos->FillUpch.Click();
  pads->State.NeedColor = "a";
  more.UserClick();
  EXPECT_EQ(Colours()[0], "Azul");
}

TEST_F(Upcharges, ArrowsWalkTheMenusWithinTheirBounds) {
  Folder f;
  Open();
  auto& u = pads->Upcharges;
  auto& s = pads->State;
  struct Step {
    int numv, from;
    ui::SpeedButton* arrow;
    int to;
    std::string first;
  };
  const Step steps[] = {
      // first, from a menu with lines but no title row (the price editor
      // makes such menus): never onto a garment menu below 50
      {1, 55, u.SBAR, 60, "Botones"},
      {1, 50, u.SBAR, 52, "Azul"},      {1, 60, u.SBAL, 53, "Rayas"},   {1, 50, u.SBAL, 50, "Almidon"},
      {1, 899, u.SBAR, 899, "Ultimo"},  {1, 60, u.SBAR, 899, "Ultimo"}, {9, 900, u.SBAR, 950, "Pinzas"},
      {9, 950, u.SBAR, 950, "Pinzas"},  {9, 900, u.SBAL, 899, "Ultimo"}, {9, 899, u.SBAL, 899, "Ultimo"},
      {1, 55, u.SBAL, 53, "Rayas"},   {1, 51, u.SBAL, 50, "Almidon"},
      {1, 70, u.SBAR, 899, "Ultimo"},
  };
  for (const Step& st : steps) {
    s.NUMV = st.numv;
    s.UPchrM = st.from;
    st.arrow->UserClick();
    EXPECT_EQ(s.UPchrM, st.to) << st.arrow->Name() << " from " << st.from << " with menu " << st.numv;
    EXPECT_EQ(UP(1).Caption().substr(0, st.first.size()), st.first);
  }
  EXPECT_EQ(u.LabUpchName->Caption(), "Ultimo 899");
}

TEST_F(Upcharges, AlterationCommentGoesOnTheLineWithContinuationLines) {
  Folder f("abcdefghijklmnopqistxyzzzzzzz", "T");  // flag 18 on
  Open();
  TM(0).UserClick();
  Ticket();
  TM(4).UserClick();  // menu 9: " **PROC**" and menu 900 on the pad
  Shirt();
  std::string comment;
  for (int i = 0; i < 130; ++i) comment += char('a' + i % 26);
  h.dialogs.AnswerText(comment);
  UP(1).UserClick();  // Ruedo $7.00
  const std::vector<TicketLine> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].desc, ("        Ruedo  \r\n **PROC**__" + comment).substr(0, 60));
  EXPECT_EQ(lines[1].chrg, 7);
  EXPECT_EQ(lines[2], (TicketLine{2, "   " + comment.substr(60, 57), 0, 0, 900, 1}));
  EXPECT_EQ(lines[3], (TicketLine{2, "   " + comment.substr(117), 0, 0, 900, 1}));
  EXPECT_EQ(pos->altmsgV, comment + "\r\n");
  EXPECT_EQ(pads->State.AltProc, "   ");
}

TEST_F(Upcharges, PriceChangeModeByRank) {
  struct Case {
    int rank;
    std::string flags;
    bool inGrid;
    bool on;
    bool message;
  };
  const Case cases[] = {
      {5, "abc", false, true, false}, {4, "abc", false, false, false}, {4, "abc", true, true, false},
      {3, "1bc", false, true, false}, {3, "abc", false, false, true},  {2, "1bc", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rank " + std::to_string(c.rank) + " flags " + c.flags);
    Folder f(c.flags);
    Open();
    pos->OperRank = c.rank;
    pos->Label8.Caption = "5";  // the label is a view: the signed-in rank decides
    if (c.inGrid) pos->wwDBGrid1.SetFocus();
    if (c.message) h.dialogs.Answer(ui::mrOk);
    pos->CambioaMenudePreciios1.Click();
    EXPECT_EQ(pos->CambioaMenudePreciios1.Checked(), c.on);
    EXPECT_EQ(pads->Switch.ExitPriceSB->Visible(), c.on);
    EXPECT_EQ(pads->Categories.CBShowPrice->Visible(), c.on);
    if (c.message) {
      EXPECT_EQ(h.dialogs.Texts().back(), "Entre de nuevo con un operador de rango 5");
    }
    if (c.on) {
      EXPECT_TRUE(pos->ALScrollingText1.Visible()) << "one client on file: the hint";
    }
    EXPECT_EQ(pos->ALScrollingText1.Caption() == pads->Switch.Label28->Caption(), c.on);
    if (c.on) {
      pos->CambioaMenudePreciios1.Click();
      EXPECT_FALSE(pos->CambioaMenudePreciios1.Checked()) << "the second click turns it off";
      EXPECT_FALSE(pads->Switch.ExitPriceSB->Visible());
    }
    ui::App().FreeForms();
  }
}

TEST_F(Upcharges, PriceModeLoadsWithoutTicketShowsPricesAndEditsTheItem) {
  Folder f;
  Open();
  TM(0).UserClick();
  pos->OperRank = 5;
  pos->CambioaMenudePreciios1.Click();
  EXPECT_EQ(pads->Switch.ExitPriceSB->Caption(), "Salir Cambio \r\nPrecio");
  pads->Categories.CBShowPrice->UserClick();
  TM(1).UserClick();  // no ticket needed
  EXPECT_EQ(MB(1).Caption(), "6 Jeans");
  std::vector<std::pair<int, int>> edited, added;
  pads->Switch.OpenEditor = [&](int m, int p) {
    edited.push_back({m, p});
    // The editor changes a title and a capacity; the window reads them back.
    kdb::TKDBTable& t = *pos->TblpriceT;
    t.Locate("Num", kdb::TKDBVariant::Integer(3), 0);
    t.Edit();
    t.FieldByName("Title").SetAsString("Jeans y mas");
    t.Post();
    kdb::TKDBTable& d = *pos->dmDepartment;
    d.Locate("Num", kdb::TKDBVariant::Integer(1), 0);
    d.Edit();
    d.FieldByName("Pieces").SetAsInteger(55);
    d.Post();
  };
  pads->Categories.AddItemLine = [&](int m, int p) { added.push_back({m, p}); };
  MB(1).UserClick();
  EXPECT_EQ(edited, (std::vector<std::pair<int, int>>{{3, 1}}));
  EXPECT_TRUE(added.empty());
  // A blank button opens the editor on its position; a category without
  // its menu opens it on that menu: a new shop's first items and menus.
  MB(20).UserClick();
  TM(3).UserClick();  // menu 7 does not exist
  EXPECT_EQ(edited, (std::vector<std::pair<int, int>>{{3, 1}, {3, 20}, {7, 0}}));
  EXPECT_TRUE(h.dialogs.Texts().empty()) << "no message: the menu is to be made";
  TM(1).UserClick();
  // The title renamed in the editor, sized to its button as at start (a
  // title too long for one line takes two).
  EXPECT_EQ(TM(1).Caption(), "Jeans\ny mas");
  EXPECT_EQ(pos->totalpcpN[1], 55);
  EXPECT_EQ(pos->totalpcp, 400);
  pads->Switch.ExitPriceSB->UserClick();
  EXPECT_FALSE(pos->CambioaMenudePreciios1.Checked());
  EXPECT_FALSE(pads->Categories.CBShowPrice->Checked());
  EXPECT_FALSE(pos->ALScrollingText1.Visible());
  MB(1).UserClick();
  EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST_F(Upcharges, ManyClientsOnFileNoHint) {
  Folder f("abc", "", "", ::Lines(), 200);
  Open();
  pos->OperRank = 5;
  pos->CambioaMenudePreciios1.Click();
  EXPECT_TRUE(pos->CambioaMenudePreciios1.Checked());
  EXPECT_NE(pos->ALScrollingText1.Caption(), pads->Switch.Label28->Caption());
}

}  // namespace

namespace {

// A row of a grid whose first column shows `text`; -1 when none.
int RowOf(ui::DBGrid& g, const std::string& text, int column = 0) {
  for (int r = 0; r < g.RowCount(); ++r)
    if (g.CellText(r, column) == text) return r;
  return -1;
}

// Types into cells of the current row, column by column, as given.
void TypeRow(ui::DBGrid& g, const std::vector<std::pair<int, std::string>>& cells) {
  for (const auto& [column, text] : cells) {
    g.UserClickCell(g.Row(), column);
    g.UserEditCell(text);
  }
  g.PostEditor();
}

TEST(PriceTableFolders, PlainNamesBesideTheDataFolderOnly) {
  const struct {
    std::string data, name;
    std::optional<std::string> folder;
  } cases[] = {
      {"/shop/data", "Precios2", "/shop/Precios2"},
      {"/shop/data/", "hotel_1", "/shop/hotel_1"},
      {"/shop/data", "../etc", std::nullopt},
      {"/shop/data", "a/b", std::nullopt},
      {"/shop/data", "..", std::nullopt},
      {"/shop/data", "", std::nullopt},
      {"/shop/data", "/tmp", std::nullopt},
      {"/shop/data", "x\\y", std::nullopt},
      {"/shop/data", "precios 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::PriceTableFolder(c.data, c.name), c.folder) << c.data << " + " << c.name;
}

// A menu created, edited, duplicated and deleted in the editor, opened from
// an item of the counter in price-change mode, and the pads afterwards.
TEST_F(Pads, EditorChangesShowOnThePads) {
  Folder f;
  Open();
  TM(0).UserClick();
  pos->OperRank = 5;
  pos->CambioaMenudePreciios1.Click();
  int opened = 0;
  h.driver.OnModal("TEnterPriceF", [&](ui::Form& form) {
    ++opened;
    auto& e = static_cast<app::TEnterPriceF&>(form);
    EXPECT_EQ(e.wwTblPriceT->FieldByName("Num").AsInteger(), 1);
    EXPECT_EQ(e.wwTblPriceL->FieldByName("MenuPosition").AsInteger(), 3) << "on the item pressed";
    // The item's description changed.
    TypeRow(e.wwDBGrid1, {{1, "Blusa"}});
    form.PressKey(ui::vk::Down);
    // An edit to position 0 gives the line back as it was; a new line at
    // position 37 is thrown away; at 6 it is kept. Each line refused is said.
    h.dialogs.AcknowledgeMessages();
    const std::string refused = "La posicion de la linea debe ser un boton del 1 al 36: la linea no se guardo.";
    auto last = [&](ui::DBGrid& g) {
      g.UserClickCell(g.RowCount() - 1, 0);
      form.PressKey(ui::vk::Down);  // past the last row: a new line
    };
    e.wwDBGrid1.UserClickCell(RowOf(e.wwDBGrid1, "Mas >>", 1), 0);
    TypeRow(e.wwDBGrid1, {{0, "0"}, {1, "Cambio"}});
    form.PressKey(ui::vk::Up);
    EXPECT_EQ(RowOf(e.wwDBGrid1, "Mas >>", 1), RowOf(e.wwDBGrid1, "5"));
    last(e.wwDBGrid1);
    TypeRow(e.wwDBGrid1, {{0, "37"}, {1, "Fuera rango"}, {2, "9"}});
    form.PressKey(ui::vk::Up);
    EXPECT_EQ(RowOf(e.wwDBGrid1, "Fuera rango", 1), -1);
    EXPECT_EQ(RowOf(e.wwDBGrid1, "37"), -1);
    EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{refused, refused}));
    last(e.wwDBGrid1);
    TypeRow(e.wwDBGrid1, {{0, "6"}, {1, "Saco"}, {2, "12"}, {12, "5"}});
    form.PressKey(ui::vk::Up);
    EXPECT_NE(RowOf(e.wwDBGrid1, "Saco", 1), -1);
    EXPECT_EQ(h.dialogs.Texts().size(), 2u);
    // A new menu 7.
    last(e.wwDBGrid2);
    TypeRow(e.wwDBGrid2, {{0, "7"}, {1, "Abrigos"}});
    form.PressKey(ui::vk::Up);
    // Menu 1 duplicated onto menu 3, which has lines of its own.
    e.wwDBGrid2.UserClickCell(RowOf(e.wwDBGrid2, "1"), 0);
    h.driver.OnModal("TDuplicarf", [&](ui::Form& d) {
      d.PressKey(ui::vk::Return);  // empty: refused
      EXPECT_EQ(d.ModalResult(), ui::mrNone);
      d.Type("x3");
      d.PressKey(ui::vk::Return);
    });
    // Menu 3 is there: its lines go only when the operator says so.
    h.dialogs.Answer(ui::mrYes);
    e.Button1.UserClick();
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_EQ(h.dialogs.Texts().back(),
              "El menu 3 ya existe. ¿Desea reemplazar sus lineas y su titulo con los del menu 1?");
    // Menu 5 deleted.
    e.wwDBGrid2.UserClickCell(RowOf(e.wwDBGrid2, "5"), 0);
    h.dialogs.Answer(ui::mrYes);
    e.Button2.UserClick();
    form.Close();
  });
  MB(3).UserClick();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(pos->fromPT, "1");
  // One menu row per number: the duplicate reused menu 3's.
  kdb::TKDBTable& t = f.data.Open("PriceT");
  std::multiset<int> nums;
  std::map<int, std::string> titles;
  for (t.First(); !t.Eof(); t.Next()) {
    nums.insert(t.FieldByName("Num").AsInteger());
    titles[t.FieldByName("Num").AsInteger()] = t.FieldByName("Title").AsString();
  }
  t.Close();
  EXPECT_EQ(nums.count(3), 1u);
  EXPECT_EQ(nums.count(5), 0u);
  EXPECT_EQ(titles[7], "Abrigos");
  // The category captions are read again after the editor.
  EXPECT_EQ(TM(1).Caption(), "Camisas");
  EXPECT_EQ(TM(2).Caption(), "");
  EXPECT_EQ(TM(3).Caption(), "Abrigos");
  TM(1).UserClick();
  EXPECT_EQ(Captions(1, 6), (std::vector<std::string>{"Camisa", "Pantalon \r\nlargo", "Blusa", "01234567890",
                                                      "Mas >>", "Saco"}));
  EXPECT_EQ(MB(6).Glyph(), Icon(5));
  TM(0).UserClick();
  EXPECT_EQ(MB(3).Caption(), "Blusa");
  TM(3).UserClick();
  EXPECT_EQ(MB(1).Caption(), "");
}

}  // namespace

namespace {

// The picture of a line picked in the editor: icons for any menu, colours
// for menu 51; the picker's three endings.
TEST_F(Pads, EditorPicksALinesPicture) {
  Folder f;
  {
    kdb::TKDBTable& t = f.data.Open("PriceT");
    apptest::ShopData::Append(t, {{"Num", "51"}, {"Title", "Lista colores"}});
    t.Close();
    kdb::TKDBTable& l = f.data.Open("PriceL");
    apptest::ShopData::Append(l, Line(51, 1, "Blanco", "0", "2"));
    l.Close();
  }
  Open();
  auto& e = ui::App().CreateForm<app::TEnterPriceF>(pos);
  e.Show();
  auto addDay = [&] { return e.wwTblPriceL->FieldByName("AddDay").AsString(); };
  struct Case {
    int menuRow;
    std::string picker;
    std::function<void(ui::Form&)> act;
    std::string addDay;
  } cases[] = {
      {0, "TIconsF", [](ui::Form& p) { p.Find<ui::SpeedButton>("Icon12")->UserClick(); }, "12"},
      {0, "TIconsF", [](ui::Form& p) { p.Find<ui::Button>("BtnNone")->UserClick(); }, "-1"},
      {0, "TIconsF", [](ui::Form& p) { p.Find<ui::Button>("BtnClose")->UserClick(); }, "-1"},
      {0, "TIconsF", [](ui::Form& p) { p.ModalResult = ui::mrCancel; }, "39"},
      {-1, "TIconsCF", [](ui::Form& p) { p.Find<ui::SpeedButton>("Icon33")->UserClick(); }, "33"},
  };
  for (const Case& c : cases) {
    e.wwDBGrid2.UserClickCell(c.menuRow < 0 ? RowOf(e.wwDBGrid2, "51") : c.menuRow, 0);
    e.wwDBGrid1.UserClickCell(0, 1);
    std::string shown;
    h.driver.OnModal(c.picker, [&](ui::Form& p) {
      shown = p.ClassName();
      EXPECT_EQ(static_cast<app::TIconsF&>(p).Choices.size(), c.picker == "TIconsF" ? 153u : 40u);
      c.act(p);
    });
    e.SBIcon.UserClick();
    EXPECT_EQ(shown, c.picker);
    EXPECT_EQ(addDay(), c.addDay) << c.picker;
  }
  EXPECT_EQ(e.SBIcon.Glyph(), app::ColourFiles()[33]);
}

}  // namespace

namespace {

// A picture of the counter with the price list on its pads, for a person
// to look at.
// The window with its pads, shown through the Qt bridge offscreen.
struct Shown {
  countertest::OwnControllers controllers;
  bool bound = (countertest::OwnControllers::AddPads(), true);
  ui::ScopedHeadless h;
  Folder f;
  apptest::QtPictures pictures{"kalvo-pads-"};
  app::TPosF& pos = [] () -> app::TPosF& {
    auto& w = ui::App().CreateForm<app::TPosF>();
    w.Show();
    return w;
  }();
};

TEST(PadsPicture, CounterWithThePriceListOnItsPads) {
  Shown s;
  auto& pos = s.pos;
  auto& pictures = s.pictures;
  pos.TMButtons[0]->Click();
  // A shirt with starch on the ticket's lines.
  kdb::TKDBTable& l = *pos.wwTblInvL;
  if (!l.Active()) l.Open();
  l.Append();
  l.FieldByName("Numi").SetAsInteger(2);
  l.FieldByName("Desc").SetAsString("Camisa");
  l.FieldByName("Chrg").SetAsFloat(3);
  l.FieldByName("Ext").SetAsFloat(6);
  l.Post();
  l.Append();
  pos.Find<ui::SpeedButton>("UP1")->Click();
  const std::string path = pictures.Path("counter_pads.png");
  ui::qt::SaveFormImage(pos, path);
  apptest::QtPictures::Check(path, pos.Width(), 759);  // the window and its menu bar
  std::cout << "picture: " << path << "\n";
}

// The editor on the fixture's first menu, for a person to look at.
TEST(PadsPicture, PriceMenuEditor) {
  Shown s;
  auto& pos = s.pos;
  auto& pictures = s.pictures;
  auto& editor = ui::App().CreateForm<app::TEnterPriceF>(&pos);
  editor.Show();
  editor.wwDBGrid1.UserClickCell(0, 0);
  const std::string path = pictures.Picture(editor, "price_editor.png", editor.Width(), editor.Height());
  std::cout << "picture: " << path << "\n";
  for (bool colours : {false, true}) {
    auto& picker = ui::App().CreateForm<app::TIconsF>(colours);
    picker.Show();
    std::cout << "picture: "
              << pictures.Picture(picker, colours ? "colour_picker.png" : "icon_picker.png", picker.Width(),
                                  picker.Height())
              << "\n";
  }
}

}  // namespace
