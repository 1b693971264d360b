// The designer's page: an item dragged on the page is chosen in the lists
// and shown in the boxes, changes made through the boxes and on the page
// are undone and redone from the buttons and the keyboard, and the stored
// template prints the item where it was dropped (the PDF read back with
// pdftotext). A picture of the designer editing a page is kept under the
// build folder.
#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QScrollBar>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "platform/report/report.h"
#include "platform/report/store.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/testing.h"
#include "reports/designer.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/forms/text_fit.h"
#include "tests/app/support/shop_data.h"

namespace designer_page_test {

using reports::TemplateLibrary;
using reports::TRepDesignerF;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

rpt::Template Notice() {
  rpt::Template t;
  t.Name = "Aviso";
  rpt::Band title{rpt::BandKind::Title, "Title1", 30};
  rpt::Item first;
  first.Name = "LabFirst";
  first.Caption = "PRIMERO";
  first.X = 0, first.Y = 2, first.Width = 40, first.Height = 6;
  rpt::Item second = first;
  second.Name = "LabSecond";
  second.Caption = "SEGUNDO";
  second.Y = 12;
  title.Items = {first, second};
  rpt::Band summary{rpt::BandKind::Summary, "Summary1", 10};
  t.Bands = {title, summary};
  return t;
}

// The left and top of a word in the PDF, in points (pdftotext -bbox).
std::pair<double, double> WordAt(const std::string& bbox, const std::string& word) {
  std::smatch m;
  const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>" + word + "</word>");
  if (!std::regex_search(bbox, m, re)) return {-1, -1};
  return {std::stod(m[1]), std::stod(m[2])};
}

class DesignerPage : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("ReportFile").With("rbFolder").With("rbItem").With("invl");
    kdb::TKDBTable& rf = data.Open("ReportFile");
    rpt::StoreTemplate(rf, "Aviso", rpt::TemplateToJson(Notice()));
    rf.Close();
  }
  void TearDown() override { EXPECT_TRUE(h.Problems().empty()); }
  reports::ReportDb Db() { return {data.Table("ReportFile").SessionName(), "vovovovav"}; }
  std::pair<double, double> Mid(TRepDesignerF& d, int band, int item) {
    const ui::PageRect r = d.Page.ItemRect(band, item);
    return {r.X + r.W / 2, r.Y + r.H / 2};
  }

  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
};

TEST_F(DesignerPage, AnItemDraggedOnThePageIsStoredAndPrintsWhereItWasDropped) {
  TemplateLibrary library(Db());
  auto d = ui::CreateForm<TRepDesignerF>(library, "Aviso");
  d->Show();
  const double k = d->Page.Scale;
  EXPECT_FALSE(d->SBUndo.Enabled());
  // SEGUNDO dragged 50 mm right and 12 mm up, above PRIMERO.
  auto [x, y] = Mid(*d, 0, 1);
  d->Page.UserDrag(x, y, x + 50 * k, y - 12 * k);
  const rpt::Item& second = d->Layout().Bands[0].Items[1];
  EXPECT_DOUBLE_EQ(second.X, 50);
  EXPECT_DOUBLE_EQ(second.Y, 0);
  EXPECT_TRUE(d->Modified());
  // The lists and boxes follow the page.
  EXPECT_EQ(d->LBBands.ItemIndex(), 0);
  EXPECT_EQ(d->LBItems.ItemIndex(), 1);
  EXPECT_EQ(d->EdX.Text(), "50.0");
  EXPECT_EQ(d->EdText.Text(), "SEGUNDO");
  // And the page follows the lists: choosing PRIMERO in the list chooses it there.
  d->LBItems.UserSelect(0);
  ASSERT_EQ(d->Page.Selection().size(), 1u);
  EXPECT_EQ(d->Page.Selection()[0], (ui::PageItemRef{0, 0}));
  // A change through the boxes is a step too: Ctrl+Z on the page takes it back.
  ui::UserReplaceText(d->EdW, "60");
  d->SBApply.UserClick();
  EXPECT_DOUBLE_EQ(d->Layout().Bands[0].Items[0].Width, 60);
  d->Page.SetFocus();
  d->PressKey('Z', ui::ssCtrl);
  EXPECT_DOUBLE_EQ(d->Layout().Bands[0].Items[0].Width, 40);
  EXPECT_EQ(d->EdW.Text(), "40.0");
  // The drag, undone and redone with the buttons.
  d->SBUndo.UserClick();
  EXPECT_DOUBLE_EQ(d->Layout().Bands[0].Items[1].X, 0);
  EXPECT_FALSE(d->SBUndo.Enabled());
  d->SBRedo.UserClick();
  EXPECT_DOUBLE_EQ(d->Layout().Bands[0].Items[1].X, 50);
  // The arrow keys move what is chosen one grid step; Ctrl+Z takes it back.
  d->Page.Select(0, 1);
  d->PressKey(ui::vk::Right);
  EXPECT_DOUBLE_EQ(d->Layout().Bands[0].Items[1].X, 52.5);
  EXPECT_EQ(d->EdX.Text(), "52.5");
  d->PressKey('Z', ui::ssCtrl);
  EXPECT_DOUBLE_EQ(d->Layout().Bands[0].Items[1].X, 50);
  // The summary band made taller by its bottom edge.
  const ui::PageRect s = d->Page.BandRect(1);
  d->Page.UserDrag(s.X + 100 * k, s.Y + s.H, s.X + 100 * k, s.Y + s.H + 5 * k);
  EXPECT_DOUBLE_EQ(d->Layout().Bands[1].Height, 15);
  EXPECT_EQ(d->LBBands.ItemIndex(), 1);
  EXPECT_EQ(d->EdBandH.Text(), "15.0");

  h.dialogs.AcknowledgeMessages();
  d->SBSave.UserClick();
  EXPECT_FALSE(d->Modified());
  d.reset();

  // What the reports print from: the stored template, by name.
  kdb::TKDBTable& rf = data.Open("ReportFile");
  rpt::Report rep;
  rep.LoadFromDatabase(rf, "Aviso");
  rf.Close();
  EXPECT_DOUBLE_EQ(rep.Layout().FindItem("LabSecond")->X, 50);
  EXPECT_DOUBLE_EQ(rep.Layout().Bands[1].Height, 15);
  rep.DeviceType = rpt::Device::File;
  rep.FileName = data.Folder() + "/aviso.pdf";
  rep.Print();
  const std::string bbox = Shell("pdftotext -bbox " + rep.FileName + " -");
  const auto [fx, fy] = WordAt(bbox, "PRIMERO");
  const auto [sx, sy] = WordAt(bbox, "SEGUNDO");
  ASSERT_GE(fx, 0) << bbox;
  ASSERT_GE(sx, 0) << bbox;
  // 50 mm (142 points) to the right of PRIMERO, and now above it.
  EXPECT_NEAR(sx - fx, 50 * 72 / 25.4, 3) << bbox;
  EXPECT_LT(sy, fy) << bbox;
}

// A calculation typed with a formula of its own: a formula that makes no
// sense is refused with its reason, the one that does is stored and works
// out each line's value when the stored template prints.
// Every change undone leaves nothing to save: the designer closes without
// asking; a change left in asks.
TEST_F(DesignerPage, ADesignerWhoseChangesWereAllUndoneClosesWithoutAsking) {
  TemplateLibrary library(Db());
  auto d = ui::CreateForm<TRepDesignerF>(library, "Aviso");
  d->Show();
  auto [x, y] = Mid(*d, 0, 1);
  d->Page.UserDrag(x, y, x + 20 * d->Page.Scale, y);
  d->Page.Select(0, 1);
  d->PressKey(ui::vk::Right);
  EXPECT_TRUE(d->Modified());
  d->SBUndo.UserClick();
  d->SBUndo.UserClick();
  EXPECT_FALSE(d->Modified());
  const std::size_t asked = h.dialogs.Shown().size();
  d->Close();
  EXPECT_FALSE(d->Visible());
  EXPECT_EQ(h.dialogs.Shown().size(), asked) << "nothing to lose, nothing asked";
  d->Show();
  d->SBRedo.UserClick();
  h.dialogs.Answer(ui::mrNo);  // "Cerrar sin guardar los cambios?"
  d->Close();
  EXPECT_TRUE(d->Visible()) << "a change left in is asked about";
}

TEST_F(DesignerPage, ACalculationsFormulaTypedInItsBoxPrintsForEachRecord) {
  rpt::Template t = Notice();
  t.Name = "Lineas";
  rpt::Band detail{rpt::BandKind::Detail, "Detail1", 6};
  rpt::Item desc;
  desc.Kind = rpt::ItemKind::Field;
  desc.Name = "EdDesc";
  desc.Field = "Desc";
  desc.Width = 40, desc.Height = 5;
  detail.Items = {desc};
  t.Bands.insert(t.Bands.begin() + 1, detail);
  kdb::TKDBTable& rf = data.Open("ReportFile");
  rpt::StoreTemplate(rf, "Lineas", rpt::TemplateToJson(t));
  rf.Close();

  TemplateLibrary library(Db());
  auto d = ui::CreateForm<TRepDesignerF>(library, "Lineas");
  d->Show();
  h.dialogs.AcknowledgeMessages();
  d->LBBands.UserSelect(1);
  ui::UserChooseText(d->CBKind, "Calculo");
  d->SBAdd.UserClick();
  EXPECT_TRUE(d->EdFormula.Enabled());
  ui::UserReplaceText(d->EdX, "50");
  ui::UserReplaceText(d->EdText, "");
  ui::UserReplaceText(d->EdFormula, "Ext * (2");
  d->SBApply.UserClick();
  const rpt::Item& calc = d->Layout().Bands[1].Items.back();
  EXPECT_EQ(calc.Formula, "");
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(),
            "La formula \"Ext * (2\" no se entiende: revise parentesis, comillas y signos");
  ui::UserReplaceText(d->EdFormula, "Ext * 2");
  d->SBApply.UserClick();
  EXPECT_EQ(calc.Formula, "Ext * 2");
  EXPECT_DOUBLE_EQ(calc.X, 50);
  // The page shows it where the boxes put it; undo takes the formula away.
  EXPECT_DOUBLE_EQ(d->Page.ItemRect(1, 1).X, (d->Layout().MarginLeft + 50) * d->Page.Scale);
  d->SBUndo.UserClick();
  EXPECT_EQ(d->Layout().Bands[1].Items.back().Formula, "");
  d->SBRedo.UserClick();
  EXPECT_EQ(d->EdFormula.Text(), "Ext * 2");
  d->SBSave.UserClick();
  d.reset();

  kdb::TKDBTable& stored = data.Open("ReportFile");
  rpt::Report rep;
  rep.LoadFromDatabase(stored, "Lineas");
  stored.Close();
  kdb::TKDBTable& lines = data.Open("invl");
  apptest::ShopData::Append(lines, {{"Num", "1"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Ext", "5.25"}});
  apptest::ShopData::Append(lines, {{"Num", "1"}, {"Numi", "1"}, {"Desc", "Saco"}, {"Ext", "12.5"}});
  rep.SetDataSet(&lines);
  rep.DeviceType = rpt::Device::File;
  rep.FileName = data.Folder() + "/lineas.pdf";
  rep.Print();
  lines.Close();
  const std::string text = Shell("pdftotext -layout " + rep.FileName + " -");
  EXPECT_NE(text.find("10.5"), std::string::npos) << text;
  EXPECT_NE(text.find("25"), std::string::npos) << text;
  EXPECT_LT(text.find("Camisa"), text.find("10.5")) << text;
}

// The columns the detail flows into are set up through their boxes: a
// step undone and redone like any other, refused with its reason when they
// would not fit the paper, drawn on the page and stored with the template.
TEST_F(DesignerPage, TheColumnsAreSetUpThroughTheirBoxes) {
  TemplateLibrary library(Db());
  auto d = ui::CreateForm<TRepDesignerF>(library, "Aviso");
  d->Show();
  EXPECT_EQ(d->EdColCount.Text(), "1");
  d->CBBandKind.UserSelect(d->CBBandKind.Items.IndexOf("Detalle"));
  d->SBAddBand.UserClick();
  int detail = -1;
  for (int b = 0; b < int(d->Layout().Bands.size()); ++b)
    if (d->Layout().Bands[std::size_t(b)].Kind == rpt::BandKind::Detail) detail = b;
  ASSERT_GE(detail, 0);
  h.dialogs.AcknowledgeMessages();
  std::size_t said = h.dialogs.Texts().size();
  struct Refused {
    const char *count, *width, *gap, *why;
  };
  // Letter paper, 6.35 mm margins: 203.2 mm to print on.
  for (const Refused& r : {Refused{"0", "0", "0", "de 1 a 20"}, Refused{"2.5", "0", "0", "de 1 a 20"},
                           Refused{"3", "-1", "0", "0 o mas"}, Refused{"3", "70", "0", "no caben"},
                           Refused{"3", "0", "110", "no caben"}}) {
    ui::UserReplaceText(d->EdColCount, r.count);
    ui::UserReplaceText(d->EdColWidth, r.width);
    ui::UserReplaceText(d->EdColGap, r.gap);
    d->SBColumns.UserClick();
    ASSERT_EQ(h.dialogs.Texts().size(), said + 1) << r.count << " " << r.width << " " << r.gap;
    EXPECT_NE(h.dialogs.Texts().back().find(r.why), std::string::npos) << h.dialogs.Texts().back();
    EXPECT_EQ(d->Layout().Cols.Count, 1);
    h.dialogs.AcknowledgeMessages();
    said = h.dialogs.Texts().size();
  }
  ui::UserReplaceText(d->EdColCount, "3");
  ui::UserReplaceText(d->EdColWidth, "60");
  ui::UserReplaceText(d->EdColGap, "5");
  d->CBColOrder.UserSelect(1);  // across, as labels
  d->SBColumns.UserClick();
  EXPECT_EQ(h.dialogs.Texts().size(), said);
  EXPECT_EQ(d->Layout().Cols.Count, 3);
  EXPECT_DOUBLE_EQ(d->Layout().Cols.Width, 60);
  EXPECT_DOUBLE_EQ(d->Layout().Cols.Gap, 5);
  EXPECT_TRUE(d->Layout().Cols.Across);
  ASSERT_EQ(d->Page.ColumnRects(detail).size(), 3u);
  EXPECT_DOUBLE_EQ(d->Page.ColumnRects(detail)[1].W, 60 * d->Page.Scale);
  // Undone and redone from the buttons; the boxes follow.
  d->SBUndo.UserClick();
  EXPECT_EQ(d->Layout().Cols.Count, 1);
  EXPECT_EQ(d->EdColCount.Text(), "1");
  EXPECT_EQ(d->CBColOrder.ItemIndex(), 0);
  EXPECT_TRUE(d->Page.ColumnRects(detail).empty());
  d->SBRedo.UserClick();
  EXPECT_EQ(d->EdColCount.Text(), "3");
  EXPECT_EQ(d->CBColOrder.ItemIndex(), 1);
  d->SBSave.UserClick();
  const rpt::Template stored = library.Load("Aviso");
  EXPECT_EQ(stored.Cols.Count, 3);
  EXPECT_DOUBLE_EQ(stored.Cols.Width, 60);
  EXPECT_TRUE(stored.Cols.Across);
}

TEST_F(DesignerPage, PictureOfTheDesignerEditingAPage) {
  apptest::QtPictures qt("report-designer-page");
  TemplateLibrary library(Db());
  auto d = ui::CreateForm<TRepDesignerF>(library, "Aviso");
  d->Show();
  const double k = d->Page.Scale;
  auto [x, y] = Mid(*d, 0, 1);
  d->Page.UserDrag(x, y, x + 50 * k, y - 12 * k);
  auto [fx, fy] = Mid(*d, 0, 0);
  d->Page.UserDrag(fx, fy, fx, fy, ui::ssCtrl);  // both chosen
  // A detail in two columns, its columns drawn on its band.
  d->CBBandKind.UserSelect(d->CBBandKind.Items.IndexOf("Detalle"));
  d->SBAddBand.UserClick();
  ui::UserReplaceText(d->EdColCount, "2");
  ui::UserReplaceText(d->EdColGap, "5");
  d->SBColumns.UserClick();
  d->LBBands.UserSelect(1);
  ui::UserReplaceText(d->EdBandH, "25");
  d->SBBandHeight.UserClick();
  // SEGUNDO dropped into the detail, inside its first column (each record
  // prints in one column, from the column's left).
  const ui::PageRect col = d->Page.ColumnRects(1)[0];
  auto [sx, sy] = Mid(*d, 0, 1);
  d->Page.UserDrag(sx, sy, col.X + 20 * k, col.Y + 8 * k);
  ASSERT_EQ(d->Layout().Bands[1].Items.size(), 1u);
  d->Page.Select(0, 0);
  d->Page.Select(1, 0, true);
  const std::string path = qt.Picture(*d, "designer_page.png", 1016, 700);
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  // Kept under the build folder, where a person looks at it.
  const std::filesystem::path keep = exe.parent_path().parent_path() / "pictures";
  std::filesystem::create_directories(keep);
  std::filesystem::copy_file(path, keep / "designer_page.png", std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(d->Page.Selection().size(), 2u);
}

// The counter's screen is 1024 by 768 (the main window's client area
// 1024 by 740): the designer fits inside it with every control, the whole
// width of a letter page shows without scrolling across, and undo and redo
// stand under the page; no caption is cut off, in either language.
TEST_F(DesignerPage, TheDesignerFitsTheCountersScreenWithItsPageUndoAndRedo) {
  apptest::QtPictures qt("report-designer-fit");
  TemplateLibrary library(Db());
  for (const char* ext : {"ntv", "ENU"}) {
    SCOPED_TRACE(ext);
    ui::App().localizer().SwitchToExt(ext);
    auto d = ui::CreateForm<TRepDesignerF>(library, "Aviso");
    d->Show();
    EXPECT_LE(d->Left() + d->Width(), 1024);
    EXPECT_LE(d->Top() + d->Height(), 740);
    EXPECT_EQ(apptest::ControlsOutside(*d), std::vector<std::string>{});
    EXPECT_EQ(apptest::ClippedTexts(*d), std::vector<std::string>{});
    auto* view = qobject_cast<QGraphicsView*>(ui::qt::WidgetOf(d->Page));
    ASSERT_NE(view, nullptr);
    EXPECT_LE(view->sceneRect().width(), view->viewport()->width() + 0.5) << "the page's width shows whole";
    for (ui::Control* c : {static_cast<ui::Control*>(&d->SBUndo), static_cast<ui::Control*>(&d->SBRedo)}) {
      EXPECT_GE(c->Top(), d->Page.Top() + d->Page.Height()) << c->Name() << " under the page";
      EXPECT_TRUE(ui::qt::WidgetOf(*c)->isVisible()) << c->Name();
    }
    // Undo and redo reached with the mouse: a step taken and given back.
    d->Page.UserDrag(d->Page.ItemRect(0, 0).X + 4, d->Page.ItemRect(0, 0).Y + 4, d->Page.ItemRect(0, 0).X + 40,
                     d->Page.ItemRect(0, 0).Y + 4);
    const double moved = d->Layout().Bands[0].Items[0].X;
    ASSERT_GT(moved, 0);
    d->SBUndo.UserClick();
    EXPECT_EQ(d->Layout().Bands[0].Items[0].X, 0);
    d->SBRedo.UserClick();
    EXPECT_EQ(d->Layout().Bands[0].Items[0].X, moved);
  }
  ui::App().localizer().SwitchToExt("ntv");
}

}  // namespace designer_page_test
