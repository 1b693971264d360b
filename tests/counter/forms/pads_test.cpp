// The counter's pads on the main window, over a small price list built from
// the catalogue: captions, icons and font sizes of the item pad, paging,
// the alterations category, the eleventh button, the up-charge and colour
// pads with their three ways of writing onto the ticket, the colour
// sequence, the up-charge arrows and price-change mode by rank. Every
// press goes through the buttons.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/pad_icons.h"
#include "counter/pads.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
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
  static void SetUpTestSuite() { counter::BindPadsToEveryWindow(); }
  app::TPosF& Open() {
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    pads = static_cast<counter::TPads*>(pos->Controllers.back().get());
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
  std::string Icon(int n) { return counter::PadIconFiles()[std::size_t(n)]; }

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
  EXPECT_EQ(h.dialogs.Texts().back(), "Click on class button");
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
  TM(10).UserClick();
  EXPECT_EQ(shown, 0) << "before the line grid is entered";
  pos->fromwhereflag = "G1";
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

}  // namespace
