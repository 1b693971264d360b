// Pictures of the shell through the Qt bridge on the offscreen platform:
// the main window with each of its menus open, the menu panel's six pages,
// the settings form's three pages and the about box. Each picture is
// checked for its size and for being drawn; KALVO_KEEP_FORM_PNG=<folder>
// keeps them for a person to look at.

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/menu_panel.h"
#include "app/settings_form.h"
#include "platform/qt/qt_bridge.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/forms/shell_support.h"

namespace {

using namespace shelltest;
namespace fs = std::filesystem;

class ShellPictures : public ShellTest {
 protected:
  std::string Picture(ui::Form& form, const std::string& name) {
    return pictures.Picture(form, name, form.Width(), form.Height());
  }
  apptest::QtPictures pictures{"kalvo_shell_png_"};
};

TEST_F(ShellPictures, MainWindowWithEachMenuOpen) {
  ShellFolder f;
  Open();
  // The window's picture holds its menu bar above the client area.
  const std::string base = pictures.Path("main_window_shell.png");
  ui::qt::SaveFormImage(*pos, base);
  const int height = QImage(QString::fromStdString(base)).height();
  EXPECT_GT(height, pos->Height());
  apptest::QtPictures::Check(base, pos->Width(), height);
  // The window that carries the menu bar.
  QMenuBar* bar = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && !bar) bar = top->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QWidget* window = bar->window();
  ASSERT_NE(bar, nullptr);
  const auto actions = bar->actions();
  ASSERT_EQ(actions.size(), 7);
  int n = 0;
  for (QAction* a : actions) {
    QMenu* menu = a->menu();
    ASSERT_NE(menu, nullptr) << a->text().toStdString();
    menu->ensurePolished();
    menu->adjustSize();
    const QPixmap items = menu->grab();
    ASSERT_FALSE(items.isNull());
    // The window's picture with the menu dropped under its title.
    QImage img(QString::fromStdString(base));
    const QPoint at = bar->mapTo(window, bar->actionGeometry(a).bottomLeft());
    {
      QPainter p(&img);
      p.drawPixmap(at, items);
    }
    const std::string path = pictures.Path("main_window_menu_" + std::to_string(++n) + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    apptest::QtPictures::Check(path, img.width(), img.height());
    EXPECT_GT(items.height(), 20 * (menu->actions().size() / 2)) << "every item drawn";
  }
}

TEST_F(ShellPictures, MenuPanelPages) {
  ShellFolder f;
  Open();
  auto panel = ui::CreateForm<app::TMenuF>(*pos);
  panel->Show();
  for (ui::TabSheet* page :
       {&panel->SetUp, &panel->Process, &panel->Reports, &panel->Clents, &panel->Invoices, &panel->Graphics}) {
    panel->PageControl1.ActivePage = page;
    Picture(*panel, "menu_panel_" + page->Name() + ".png");
  }
  panel->Hide();
  panel.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ShellPictures, SettingsFormPagesAndAboutBox) {
  ShellFolder f({{"system", {{{"Name", "Tintoreria La Estrella"}, {"Inv_Text9", "1.3..6"}, {"Inv_Text6", ".....6"},
                              {"InvoiceForm", "L"}, {"CashDrawer", "2"}, {"TagSubrutine", "B"}}}},
                 {"Discount", {{{"Desc", "Jubilado"}}, {{"Desc", "Empleado"}}}}});
  apptest::WriteFile(sys.CommonIni(), "[Printers]\r\nInvoice=recibos\r\n[WSID]\r\nWSId=1\r\n");
  store.InvoicePrinter = "recibos";
  Open();
  SignIn(5);
  auto form = ui::CreateForm<app::TEnterSysTF>(pos);
  form->Show();
  for (ui::TabSheet* page : {&form->TabSheet1, &form->TabSheet2, &form->TabSheet3}) {
    form->PageControl1.ActivePage = page;
    Picture(*form, "settings_form_" + page->Name() + ".png");
  }
  form->Close();
  form.reset();
  auto about = ui::CreateForm<app::TAboutBoxF>(pos);
  about->Version.Caption = app::kVersionText;
  about->Show();
  Picture(*about, "about_box.png");
  about->Hide();
  about.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
