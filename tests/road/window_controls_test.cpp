// The main window's openers and controls with every controller the program
// installs, driven by keys, clicks and the mouse: the card on file, the
// debt label, the conveyor grid's corner button, the route and store
// buttons on the ticket panel, the due-date box under the mouse, the
// client finder's right click, a ticket number that cannot be one, the
// focus after a cancel, the delivered-ticket window's close, Enter in the
// due-date calendar, and a new shop's coupon.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/enter_price.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "counter/counter_payments.h"
#include "counter/pads.h"
#include "counter/receipt_templates.h"
#include "counter/ticket_entry.h"
#include "counter/ticket_panel.h"
#include "customers/card_on_file.h"
#include "customers/client_finder.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "garments/history_form.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/save_dialog.h"
#include "platform/report/report.h"
#include <QApplication>
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/more_events.h"
#include "platform/ui/testing.h"
#include "shop/startup.h"
#include "tests/app/forms/text_fit.h"
#include "tests/app/support/shop_data.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

namespace window_controls {
namespace {

using apptest::Row;
using apptest::Rows;
using roadtest::Fields;
using Tables = std::map<std::string, Rows>;

// The day of a picker's value, as the engine counts days.
long DayOf(ui::DateTime t) { return long(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count()); }

Tables ShopRows() {
  using roadtest::PriceLine;
  Tables rows;
  rows["system"] = {{{"Name", "Tintoreria Sol"}, {"InvoiceLetter", "7"}, {"CashDrawer", "N"}, {"InvoiceForm", "T"},
                     {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0"}, {"DueDays", "1"},
                     {"DueHour", "17:00:00"}, {"Inv_Text9", "."}, {"Inv_Text6", "."}}};
  rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}},
                  {{"Code", "BB"}, {"Password", "Y"}, {"Number", "3"}}};
  rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}};
  rows["PriceL"] = {PriceLine("1", "1", "Camisa", "2.50"), PriceLine("1", "3", "Blusa", "4.00"),
                    {{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon"}, {"Price", "-2"},
                     {"Pieces", "30"}, {"Pieces2", "0"}, {"BasePrice", "0"}, {"UpchMenu", "0"}}};
  auto client = [](const char* num, const char* last, const char* balance) {
    return Row{{"Num", num},     {"Num2", "0"},          {"LastNames", last},      {"FirstName", "ANA"},
               {"Balance", balance}, {"DollarToDate", "0"}, {"DollarQuarter", "0"}, {"ActivityCount", "0"},
               {"DiscountPerc", "0"}, {"Addr1", "Calle 1"}};
  };
  rows["pat"] = {client("5551234", "GARCIA", "0"), client("5559999", "LOPEZ", "0")};
  roadtest::AddSeries(rows);
  rows["CCMrchnt"] = {{{"LoginId", "tienda-sol"}, {"MerchantEmail", "pagos@sol.invalid"}, {"Currency", "USD"}}};
  return rows;
}

// One counter: the program's main window with every controller.
class Window : public roadtest::CounterWindow {
 public:
  // onScreen: the window through the Qt bridge (offscreen), driven by Qt's
  // own key and focus events as a person drives it.
  explicit Window(const Tables& rows, bool onScreen = false)
      : CounterWindow(rows, roadtest::CounterTables({"PatCC", "CCMrchnt"}), onScreen) {
    for (const auto& c : pos->Controllers) {
      if (auto* p = dynamic_cast<counter::TCounterPayments*>(c.get())) payments = p;
      if (auto* p = dynamic_cast<counter::TTicketPanel*>(c.get())) panel = p;
      if (auto* p = dynamic_cast<customers::TClientPanel*>(c.get())) client = p;
    }
  }
  // Keys sent to the widget that has Qt's focus, as the keyboard sends them.
  static void Key(int key, const QString& text = {}) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
    QCoreApplication::processEvents();
  }
  static void Keys(const std::string& text) {
    for (char ch : text) {
      if (ch == '\r') Key(Qt::Key_Return, "\r");
      else Key(ch >= 'a' && ch <= 'z' ? Qt::Key_A + (ch - 'a') : ch >= 'A' && ch <= 'Z' ? Qt::Key_A + (ch - 'A') : ch,
               QString(QChar(ch)));
    }
  }
  // A click that gives a field the focus on screen.
  static void ClickInto(ui::Control& c) {
    QWidget* w = ui::qt::WidgetOf(c);
    ASSERT_NE(w, nullptr) << c.Name();
    w->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
  }

  void SignIn(const std::string& code = "AA", const std::string& password = "X") {
    if (!pos->wwDBEOperator.Enabled()) pos->PressKey(ui::vk::F3);
    pos->wwDBEOperator.UserClick();
    pos->Type(code);
    if (pos->OperatorHolder_ != code)
      h.driver.OnModal("TOperPasswf", [password](ui::Form& d) { d.Type(password + "\r"); });
    pos->Type("\r");
    h.clock.Advance(std::chrono::milliseconds(200));
  }
  void UpToNumber(const std::string& number = "5551234") {
    SignIn();
    pos->wwDBECliNum.SetFocus();
    pos->Type(number + "\r");
    pos->wwDBEInvNum.UserClick();
  }

  counter::TCounterPayments* payments = nullptr;
  counter::TTicketPanel* panel = nullptr;
  customers::TClientPanel* client = nullptr;
};

// The card on file opens from the client menu for an operator of rank 4 or
// more with a client in hand, on that client; otherwise it says what is
// missing and opens nothing.
TEST(WindowControls, TheCardOnFileOpensFromTheClientMenu) {
  struct Case {
    const char* who;
    const char* password;
    const char* client;
    bool opens;
    const char* message;
  } cases[] = {{"BB", "Y", "5551234", false, "Nivel 4 o mas para la tarjeta en archivo"},
               {"AA", "X", "", false, "Entre el cliente antes de su tarjeta en archivo."},
               {"AA", "X", "5551234", true, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.who) + " " + k.client);
    Window w(ShopRows());
    w.SignIn(k.who, k.password);
    if (*k.client) {
      w.pos->wwDBECliNum.SetFocus();
      w.pos->Type(std::string(k.client) + "\r");
    }
    ui::MenuItem* item = nullptr;
    for (ui::MenuItem* i : w.pos->Clientes1.Items())
      if (i->Name() == "TarjetaArchivo1") item = i;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), "Tarjeta en Archivo");
    std::string merchant, last;
    int shown = 0;
    w.h.driver.OnModal("TCCF", [&](ui::Form& f) {
      auto& card = dynamic_cast<customers::TCCF&>(f);
      ++shown;
      merchant = card.edtLoginID.Text();
      card.SBFill.UserClick();
      last = card.edtLastName.Text();
      card.BitBtn1.UserClick();
    });
    const std::size_t before = w.Messages().size();
    ASSERT_TRUE(item->EnabledChain());
    item->Click();
    EXPECT_EQ(shown, k.opens ? 1 : 0);
    if (k.opens) {
      EXPECT_EQ(merchant, "tienda-sol");
      EXPECT_EQ(last, "GARCIA") << "the client in hand";
      EXPECT_EQ(w.Messages().size(), before) << w.AllMessages();
    } else {
      ASSERT_EQ(w.Messages().size(), before + 1) << w.AllMessages();
      EXPECT_EQ(w.Messages().back(), k.message);
    }
  }
}

// A click on the client's debt opens the payment on the balance, as the
// menu items do; with nobody signed in it opens nothing.
TEST(WindowControls, AClickOnTheClientsDebtOpensTheBalancePayment) {
  Tables rows = ShopRows();
  rows["pat"][1] = {{"Num", "5559999"}, {"Num2", "0"},   {"LastNames", "LOPEZ"},   {"FirstName", "EVA"},
                    {"Balance", "25"},  {"DollarToDate", "0"}, {"DollarQuarter", "0"}, {"ActivityCount", "0"},
                    {"DiscountPerc", "0"}};
  Window w(rows);
  w.UpToNumber("5559999");
  ui::Label& debt = *w.pos->Find<ui::Label>("DeudaScr2");
  ASSERT_TRUE(debt.Showing()) << "the debt shows";
  EXPECT_EQ(debt.Caption(), "Deuda. Click aqui para pagos");
  int shown = 0;
  w.h.driver.OnModal("TcobroBalf", [&](ui::Form& f) {
    ++shown;
    f.Close();
  });
  debt.UserClick();
  EXPECT_EQ(shown, 1);
  // Signed out (End in the operator field): the label opens nothing.
  w.pos->wwDBEOperator.UserClick();
  w.pos->PressKey(ui::vk::End);
  debt.Visible = true;
  debt.UserClick();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(w.h.Problems().empty()) << ::testing::PrintToString(w.h.Problems());
}

// A ticket number is 1 to 9 digits above 0: anything else is told, and the
// field keeps the focus.
TEST(WindowControls, ATicketNumberThatCannotBeOneIsTold) {
  Window w(ShopRows());
  for (const char* typed : {"1234567890", "0"}) {
    SCOPED_TRACE(typed);
    w.UpToNumber();
    ASSERT_EQ(w.Focus(), "wwDBEInvNum");
    w.pos->wwDBEInvNum.Text = std::string();
    w.pos->Type(typed);
    const std::size_t before = w.Messages().size();
    w.pos->PressKey(ui::vk::Tab);
    ASSERT_EQ(w.Messages().size(), before + 1) << w.AllMessages();
    EXPECT_EQ(w.Messages().back(),
              "Numero de factura no valido: " + std::string(typed) + ". Entre de 1 a 9 digitos, mayor que 0.");
    EXPECT_EQ(w.Focus(), "wwDBEInvNum");
    EXPECT_TRUE(w.RowsOf("inv").empty()) << "no ticket started on it";
  }
}

// The shop with client 5551234 on route 3, stop 12; 5559999 has no stop.
Tables RouteRows() {
  Tables rows = ShopRows();
  rows["RouteCl"] = {{{"ClientNum", "5551234"}, {"ClientNum2", "0"}, {"Num", "3"}, {"Order", "12"},
                      {"Monday", "T"}, {"Thursday", "T"}}};
  return rows;
}

// What the route and store boxes show follows the client: a client with a
// stop on a route gets the route, ticked; a client without one (known or
// new, after a route client too) picks up at the store, with the choice
// hidden and the store's box ticked, never neither.
TEST(WindowControls, TheRouteChoiceFollowsTheClientsStop) {
  Window w(RouteRows());
  auto expect = [&](const char* client, bool route) {
    SCOPED_TRACE(client);
    EXPECT_EQ(w.pos->PanRouteStore.Showing(), route);
    EXPECT_EQ(w.pos->CBRoute.Checked(), route);
    EXPECT_EQ(w.pos->CBStore.Checked(), !route);
    EXPECT_EQ(w.pos->Croute, route ? "3" : "");
  };
  w.UpToNumber("5559999");
  expect("5559999", false);
  w.pos->PressKey(ui::vk::F3);
  w.UpToNumber("5551234");
  expect("5551234", true);
  EXPECT_EQ(w.client->LabRInfo.Caption().rfind("R 3  12  Lu ", 0), 0u) << w.client->LabRInfo.Caption();
  // A new client after the route client: no route of the client before.
  w.pos->PressKey(ui::vk::F3);
  w.h.dialogs.Answer(ui::mrNo);  // "Cliente no existe desea crearlo?"
  w.SignIn();
  w.pos->wwDBECliNum.SetFocus();
  w.pos->Type("5550001\r");
  EXPECT_EQ(w.Messages().back(), "Cliente no existe desea crearlo?") << w.AllMessages();
  EXPECT_FALSE(w.pos->PanRouteStore.Visible());
  EXPECT_FALSE(w.pos->CBRoute.Checked());
  EXPECT_TRUE(w.pos->CBStore.Checked());
  EXPECT_EQ(w.pos->Croute, "");
}

// Whether a text shows whole in a control on screen: its width in the
// control's font, with the frame and padding the control draws around it.
::testing::AssertionResult ShowsWhole(ui::Control& c, const std::string& text, int frame) {
  QWidget* w = ui::qt::WidgetOf(c);
  if (w == nullptr) return ::testing::AssertionFailure() << c.Name() << " has no widget";
  const int need = QFontMetrics(w->font()).horizontalAdvance(QString::fromStdString(text)) + frame;
  if (need <= w->width()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << c.Name() << ": \"" << text << "\" needs " << need << " px, has "
                                       << w->width();
}

// On screen, a new shop's counter shows its texts whole: a client's
// telephone, every row caption of the capacity grid (a department not made
// yet by its number) and the payment form's buttons.
TEST(WindowControls, OnScreenTheCountersTextsShowWhole) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"PasswordOptions", "N"});
  rows["pat"][0].push_back({"Telephone", "787-555-1234"});
  Window w(rows, true);
  Window::ClickInto(w.pos->wwDBEOperator);
  Window::Keys("AA\r5551234\r");
  ASSERT_EQ(w.Focus(), "wwDBEInvNum");
  // A line edit draws a border, padding and a margin on each side.
  const int editFrame = 2 * (1 + 3 + 2);
  EXPECT_EQ(w.client->wwDBEdit5.Text(), "787-555-1234");
  EXPECT_TRUE(ShowsWhole(w.client->wwDBEdit5, "787-555-1234", editFrame));
  std::vector<std::string> captions = {"Fecha", "Lavado"};
  for (int n = 2; n <= 10; ++n) captions.push_back("Dep. " + std::to_string(n));
  captions.push_back("Total");
  captions.push_back("WeekDay");
  for (std::size_t r = 0; r < captions.size(); ++r) {
    ui::Label& cell = *w.entry->GridCells[0][r];
    EXPECT_EQ(cell.Caption(), captions[r]) << "row " << r;
    EXPECT_TRUE(ShowsWhole(cell, cell.Caption(), 0));
  }
  // Price-change mode's way out: each line of its caption.
  w.pos->CambioaMenudePreciios1.Click();
  QCoreApplication::processEvents();
  // Its hint, whole and still: every word of it inside the strip.
  {
    auto* hint = qobject_cast<QLabel*>(ui::qt::WidgetOf(w.pos->ALScrollingText1));
    ASSERT_NE(hint, nullptr);
    const std::string whole =
        "Pulse el boton con icono del articulo que desea modificar el precio o agregar articulos en su menu.";
    w.h.clock.Advance(std::chrono::seconds(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.pos->ALScrollingText1.Caption(), whole) << "it stands still";
    EXPECT_TRUE(hint->wordWrap());
    EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << "every line shows";
    EXPECT_LE(w.pos->ALScrollingText1.Left() + w.pos->ALScrollingText1.Width(), w.pos->Width());
    EXPECT_LE(w.pos->ALScrollingText1.Top() + w.pos->ALScrollingText1.Height(), w.pos->Height());
  }
  auto& exitPrice = *w.pos->Find<ui::SpeedButton>("ExitPriceSB");
  ASSERT_TRUE(exitPrice.Showing());
  std::string caption = exitPrice.Caption();
  for (std::size_t at; (at = caption.find("\r\n")) != std::string::npos;) {
    EXPECT_TRUE(ShowsWhole(exitPrice, caption.substr(0, at), 2 * (1 + 6)));
    caption.erase(0, at + 2);
  }
  EXPECT_TRUE(ShowsWhole(exitPrice, caption, 2 * (1 + 6)));
  exitPrice.UserClick();
  // The payment form: its buttons' captions inside their borders.
  auto pay = ui::CreateForm<payments::Tcobro1F>(*w.pos);
  const std::string picture =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "walkthrough" / "payment_buttons.png").string();
  std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
  ui::qt::SaveFormImage(*pay, picture);
  const int buttonFrame = 2 * (1 + 6);
  for (ui::SpeedButton* b : {&pay->SpeedButton4, &pay->SBShowCnv})
    EXPECT_TRUE(ShowsWhole(*b, b->Caption(), buttonFrame));
  // Buttons of more than one line: every line across, all of them down.
  for (ui::SpeedButton* b : {&pay->SpeedButton33, &pay->SpeedButton7, &pay->SpeedButton5, &pay->SpeedButton6}) {
    std::string rest = b->Caption();
    int lines = 1;
    for (std::size_t at; (at = rest.find("\r\n")) != std::string::npos; ++lines) {
      EXPECT_TRUE(ShowsWhole(*b, rest.substr(0, at), buttonFrame));
      rest.erase(0, at + 2);
    }
    EXPECT_TRUE(ShowsWhole(*b, rest, buttonFrame));
    QWidget* widget = ui::qt::WidgetOf(*b);
    ASSERT_NE(widget, nullptr);
    EXPECT_LE(lines * QFontMetrics(widget->font()).lineSpacing() + 2 * (1 + 2), widget->height()) << b->Name();
  }
  // No button over another (the two pay buttons that take turns excepted;
  // the touch keys too), and all inside the form.
  std::vector<ui::Control*> buttons;
  for (ui::Component* c : pay->Components())
    if (auto* k = dynamic_cast<ui::Control*>(c);
        k && k->ParentControl() == pay.get() && (dynamic_cast<ui::SpeedButton*>(k) || dynamic_cast<ui::BitBtn*>(k)))
      buttons.push_back(k);
  ASSERT_GE(buttons.size(), 10u);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ui::Control& a = *buttons[i];
    EXPECT_LE(a.Left() + a.Width(), pay->Width()) << a.Name();
    EXPECT_LE(a.Top() + a.Height(), pay->Height()) << a.Name();
    for (std::size_t j = i + 1; j < buttons.size(); ++j) {
      const ui::Control& b = *buttons[j];
      if (&a == &pay->BitBtnPrepago || &b == &pay->BitBtnPrepago) continue;
      EXPECT_TRUE(a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                  a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top())
          << a.Name() << " / " << b.Name();
    }
  }
}

// The keyboard's own button under the pads shows while their page control
// has the focus, and only then; it brings the touch keyboard up and down.
TEST(WindowControls, TheKeyboardButtonShowsWhileThePadsHaveTheFocus) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"PasswordOptions", "N"});
  Window w(rows);
  w.UpToNumber();
  w.pos->PressKey(ui::vk::F5);
  w.pos->Type("\r");
  w.pos->wwDBComboBox2.UserSelect(9);
  ASSERT_EQ(w.Focus(), "wwDBGrid1");
  ui::PageControl& pads = *w.pads->Upcharges.PageControl1;
  EXPECT_FALSE(w.pos->SBKBzoom.Showing());
  pads.UserClick();
  ASSERT_TRUE(pads.Focused()) << w.Focus();
  ASSERT_TRUE(w.pos->SBKBzoom.Showing());
  const ui::Control& z = w.pos->SBKBzoom;
  EXPECT_LE(z.Top() + z.Height(), w.pos->Height()) << "inside the window";
  EXPECT_GE(z.Top(), pads.Top() + pads.Height()) << "under the pads";
  w.pos->SBKBzoom.UserClick();
  EXPECT_TRUE(w.pos->Keyboard1.Showing());
  w.pos->SBKBzoom.UserClick();
  EXPECT_FALSE(w.pos->Keyboard1.Showing());
  w.pos->wwDBGrid1.UserClick();
  EXPECT_FALSE(w.pos->SBKBzoom.Showing()) << "gone with the focus";
}

// On screen the widest amounts the counter takes show whole: the line
// grid's price and total, the payment form's boxes (the change of a large
// note on a small ticket), and the start-up window says its text whole.
TEST(WindowControls, OnScreenLargeAmountsAndTheSplashShowWhole) {
  Window w(ShopRows(), true);
  QWidget* grid = ui::qt::WidgetOf(w.pos->wwDBGrid1);
  ASSERT_NE(grid, nullptr);
  auto* view = grid->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  const QFontMetrics cells(view->font());
  const int cellFrame = 2 * 4;  // the cell's padding on each side
  for (const auto& [field, amount] : {std::pair{"Chrg", "9,999.99"}, std::pair{"ExtCalc", "99,999.99"}}) {
    const int need = cells.horizontalAdvance(amount) + cellFrame;
    EXPECT_LE(need, w.pos->wwDBGrid1.ColumnByName(field)->Width) << field << " \"" << amount << "\"";
  }
  // The total's column stands whole in view, beside the scroll bar.
  view->verticalScrollBar()->setVisible(true);
  const int last = view->model()->columnCount() > 3 ? 3 : view->model()->columnCount() - 1;
  EXPECT_EQ(view->model()->headerData(last, Qt::Horizontal).toString(), "Total");
  EXPECT_LE(view->columnViewportPosition(last) + view->columnWidth(last),
            grid->width() - view->verticalScrollBar()->sizeHint().width() - 2 * view->frameWidth());
  auto pay = ui::CreateForm<payments::Tcobro1F>(*w.pos);
  pay->Show();
  QCoreApplication::processEvents();
  for (ui::CustomEdit* e : std::vector<ui::CustomEdit*>{&pay->ENTotal, &pay->ENBalance, &pay->ENpaid, &pay->ENChangeDue, &pay->ENDeposit}) {
    e->Text = "99,994.72";
    EXPECT_TRUE(ShowsWhole(*e, e->Text(), 2 * (1 + 3 + 2))) << e->Name();
  }
  EXPECT_EQ(apptest::ClippedTexts(*pay), std::vector<std::string>{});
  pay->Hide();
  auto splash = ui::CreateForm<app::TSplashF>();
  splash->Show();
  QCoreApplication::processEvents();
  // Its text across the window, wrapped rather than cut where a screen's
  // font is wider.
  EXPECT_TRUE(splash->Label1.WordWrap());
  EXPECT_LE(splash->Label1.Width(), splash->Width());
  EXPECT_GE(splash->Label1.Width(), splash->Width() - 20);
  splash->Hide();
}

// The price editor's grids show each column's title whole.
TEST(WindowControls, OnScreenThePriceEditorsTitlesShowWhole) {
  Window w(ShopRows(), true);
  auto editor = ui::CreateForm<app::TEnterPriceF>(w.pos);
  editor->Show();
  QCoreApplication::processEvents();
  const std::string picture =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "walkthrough" / "price_editor.png").string();
  std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
  ui::qt::SaveFormImage(*editor, picture);
  int columns = 0;
  for (ui::DBGrid* g : {&editor->wwDBGrid1, &editor->wwDBGrid2, &editor->wwDBGrid3}) {
    QWidget* widget = ui::qt::WidgetOf(*g);
    ASSERT_NE(widget, nullptr) << g->Name();
    auto* view = widget->findChild<QTableView*>();
    ASSERT_NE(view, nullptr) << g->Name();
    QHeaderView* header = view->horizontalHeader();
    // The title's margins on both sides and the section's own line.
    const int frame = 2 * (header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2) + 2;
    for (int c = 0; c < g->ColumnCount(); ++c, ++columns) {
      const std::string title = g->Column(c).Title;
      const int need = QFontMetrics(header->font()).horizontalAdvance(QString::fromStdString(title)) + frame;
      EXPECT_LE(need, header->sectionSize(c)) << g->Name() << " \"" << title << "\"";
    }
  }
  EXPECT_GE(columns, 19) << "every column looked at";
  EXPECT_TRUE(editor->wwDBGrid1.HorizontalScrollBar()) << "the columns past the grid's edge within reach";
  editor->Hide();
}

// The client record fits the counter's 1024x768 screen, its touch keys'
// last row included.
TEST(WindowControls, OnScreenTheClientRecordFitsTheCountersScreen) {
  Tables rows = ShopRows();
  Window w(rows, true);
  auto record = ui::CreateForm<customers::TEnterClF>(w.pos, 5551234, 0, true);
  record->Show();
  QCoreApplication::processEvents();
  QWidget* window = ui::qt::WindowOf(*record);
  ASSERT_NE(window, nullptr);
  EXPECT_LE(record->Left() + record->Width(), 1024);
  EXPECT_LE(record->Top() + record->Height(), 768);
  int keys = 0;
  for (ui::Component* c : record->Components()) {
    auto* k = dynamic_cast<ui::Control*>(c);
    if (!k || !k->Showing()) continue;
    QWidget* widget = ui::qt::WidgetOf(*k);
    if (!widget) continue;
    const QPoint corner = widget->mapTo(window, QPoint(widget->width(), widget->height()));
    EXPECT_LE(corner.x(), window->width()) << k->Name();
    EXPECT_LE(corner.y(), window->height()) << k->Name();
    if (k->Name().rfind("Key", 0) == 0) ++keys;
  }
  EXPECT_GE(keys, 40) << "the touch keys were looked at";
  record->Hide();
}

// "Ruta" and "Tienda" are on the ticket's action panel, shown while the
// number has the focus; choosing keeps the focus there, and the boxes only
// show the choice.
TEST(WindowControls, RouteAndStoreAreOnTheTicketPanel) {
  Window w(RouteRows());
  w.UpToNumber();
  ASSERT_EQ(w.Focus(), "wwDBEInvNum");
  ASSERT_TRUE(w.pos->Panel9.Showing());
  EXPECT_TRUE(w.pos->PanRouteStore.Showing());
  EXPECT_EQ(w.pos->PanRouteStore.ParentControl(), &w.pos->Panel9);
  // Every control of the panel inside it, none over another.
  std::vector<ui::Control*> kids;
  std::function<void(ui::Control&, int, int)> walk = [&](ui::Control& box, int left, int top) {
    for (ui::Component* c : box.Components())
      if (auto* k = dynamic_cast<ui::Control*>(c); k && k->ParentControl() == &box && k->Visible()) {
        EXPECT_TRUE(k->Left() >= 0 && k->Top() >= 0 && k->Left() + k->Width() <= box.Width() &&
                    k->Top() + k->Height() <= box.Height())
            << k->Name() << " leaves " << box.Name();
        if (&box == &w.pos->Panel9) kids.push_back(k);
        walk(*k, left + k->Left(), top + k->Top());
      }
  };
  walk(w.pos->Panel9, 0, 0);
  for (std::size_t i = 0; i < kids.size(); ++i)
    for (std::size_t j = i + 1; j < kids.size(); ++j) {
      const ui::Control& a = *kids[i];
      const ui::Control& b = *kids[j];
      EXPECT_TRUE(a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                  a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top())
          << a.Name() << " / " << b.Name();
    }
  w.pos->SBRoute.UserClick();
  EXPECT_TRUE(w.pos->CBRoute.Checked());
  EXPECT_FALSE(w.pos->CBStore.Checked());
  EXPECT_EQ(w.Focus(), "wwDBEInvNum");
  EXPECT_TRUE(w.pos->Panel9.Showing());
  w.pos->CBStore.UserClick();  // a box takes no click
  EXPECT_FALSE(w.pos->CBStore.Checked());
  EXPECT_EQ(w.Focus(), "wwDBEInvNum");
  w.pos->SBStore.UserClick();
  EXPECT_FALSE(w.pos->CBRoute.Checked());
  EXPECT_TRUE(w.pos->CBStore.Checked());
  EXPECT_EQ(w.pos->ROrder, "");
  EXPECT_EQ(w.pos->Croute, "");
  // Numbered, the ticket moves on and the panel goes.
  w.pos->PressKey(ui::vk::F5);
  EXPECT_FALSE(w.pos->Panel9.Showing());
}

// The inventory grid's corner button, "Quita este listado", hides it.
TEST(WindowControls, TheInventoryGridsCornerButtonHidesIt) {
  Tables rows = ShopRows();
  for (const char* num : {"900", "901"})
    rows["inv"].push_back({{"Num", num},           {"Pat", "5551234"}, {"Pat2", "0"},    {"Date", "2026-01-02"},
                           {"Ddate", "2026-01-06"}, {"Total", "5"},     {"Toti", "2"},    {"Oper", "AA"}});
  Window w(rows);
  w.UpToNumber();
  ui::DBGrid& grid = w.pos->wwDBGrid3;
  ASSERT_TRUE(grid.Showing()) << "the client's open tickets";
  ASSERT_TRUE(ui::HasIButton(grid));
  EXPECT_EQ(ui::IButtonHint(grid), "Quita este listado");
  ui::UserIButtonClick(grid);
  EXPECT_FALSE(grid.Showing());
}

// On screen the corner button sits at the grid's top left with its hint,
// and its click is the grid's (never the view's select-all).
TEST(WindowControls, OnScreenTheInventoryGridsCornerButtonHidesIt) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"PasswordOptions", "N"});
  for (const char* num : {"900", "901"})
    rows["inv"].push_back({{"Num", num},           {"Pat", "5551234"}, {"Pat2", "0"},    {"Date", "2026-01-02"},
                           {"Ddate", "2026-01-06"}, {"Total", "5"},     {"Toti", "2"},    {"Oper", "AA"}});
  Window w(rows, true);
  Window::ClickInto(w.pos->wwDBEOperator);
  Window::Keys("AA\r5551234\r");
  ASSERT_TRUE(w.pos->wwDBGrid3.Showing());
  QWidget* grid = ui::qt::WidgetOf(w.pos->wwDBGrid3);
  ASSERT_NE(grid, nullptr);
  auto* view = grid->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  auto* corner = view->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->toolTip().toStdString(), "Quita este listado");
  corner->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.pos->wwDBGrid3.Showing());
}

// While the ticket has no number the due date is disabled under the
// pointer and enabled again when it leaves; a numbered ticket's stays open,
// and a ticket dropped under the pointer keeps it closed.
TEST(WindowControls, TheDueDateIsClosedUnderThePointerUntilTheTicketHasANumber) {
  Window w(ShopRows());
  ui::DateTimePicker& date = w.pos->wwDbdatet;
  w.UpToNumber();
  ASSERT_TRUE(date.Enabled());
  ui::UserMouseEnter(date);
  EXPECT_FALSE(date.Enabled());
  date.UserClick();
  EXPECT_EQ(w.Focus(), "wwDBEInvNum") << "no click reaches it";
  ui::UserMouseLeave(date);
  EXPECT_TRUE(date.Enabled());
  // Dropped while under the pointer: the next ticket's box stays closed.
  ui::UserMouseEnter(date);
  w.pos->PressKey(ui::vk::F3);
  ui::UserMouseLeave(date);
  EXPECT_FALSE(date.Enabled());
  // Numbered: the pointer changes nothing.
  w.UpToNumber();
  w.pos->PressKey(ui::vk::F5);
  ASSERT_FALSE(w.pos->wwDBEInvNum.Text().empty());
  ui::UserMouseEnter(date);
  EXPECT_TRUE(date.Enabled());
  ui::UserMouseLeave(date);
  EXPECT_TRUE(date.Enabled());
}

// A right click on the finder's list opens the record of the client the
// list stands on; a left press does not.
TEST(WindowControls, ARightClickOnTheFindersListOpensTheClientsRecord) {
  Window w(ShopRows());
  w.SignIn();
  std::vector<std::string> records;
  w.h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    records.push_back(r.EditLast.Text());
    r.BtnClose.UserClick();
  });
  w.h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    f.Type("LOP\r");
    ui::UserMouseDown(k.wwDBGrid1, ui::MouseButton::Left);
    EXPECT_TRUE(records.empty());
    ui::UserMouseDown(k.wwDBGrid1, ui::MouseButton::Right);
    EXPECT_EQ(k.ModalResult(), ui::mrNone) << "nobody chosen";
    k.Close();
  });
  w.pos->wwDBECliNum.UserClick();
  w.pos->PressKey(ui::vk::F1);
  EXPECT_EQ(records, (std::vector<std::string>{"LOPEZ"}));
}

// F3 with a new client half typed: the next ticket starts in the operator
// field and the keys go there, not along the client's fields; signed in,
// F5 numbers no ticket without a client.
TEST(WindowControls, CancellingANewClientLeavesTheKeysInTheOperatorField) {
  for (const char* typed : {"L", "LUZ\r", "LUZ\rSOL\r", "LUZ\rSOL\rlava en seco\r"}) {
    SCOPED_TRACE(typed);
    Window w(ShopRows());
    w.SignIn();
    w.pos->wwDBECliNum.SetFocus();
    w.h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
    w.pos->Type("5551357\r");
    ASSERT_EQ(w.Focus(), "wwDBENombre");
    w.pos->Type(typed);
    w.pos->PressKey(ui::vk::F3);
    EXPECT_EQ(w.Focus(), "wwDBEOperator");
    w.pos->wwDBEOperator.UserClick();
    w.pos->Type("AA");
    EXPECT_EQ(w.pos->wwDBEOperator.Text(), "AA");
    EXPECT_EQ(w.pos->Find<ui::DBEdit>("wwDBEdit3")->Text(), "") << "nothing typed into the message";
    EXPECT_EQ(w.pos->Find<ui::DBEdit>("wwDBEdit5")->Text(), "") << "nor into the telephone";
    // Signed in, the next ticket waits in the client field: F5 there is a
    // client number, never a ticket's.
    w.pos->Type("\r");
    ASSERT_EQ(w.Focus(), "wwDBECliNum");
    w.pos->PressKey(ui::vk::F5);
    EXPECT_EQ(w.pos->wwDBEInvNum.Text(), "") << "no ticket numbered without a client";
    EXPECT_TRUE(w.RowsOf("inv").empty());
    EXPECT_EQ(w.RowsOf("pat").size(), 2u) << "the client typed was not stored";
  }
}

// The same with Qt's own keys and focus on the window as a person drives it.
TEST(WindowControls, OnScreenCancellingANewClientLeavesTheKeysInTheOperatorField) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"PasswordOptions", "N"});
  Window w(rows, true);
  Window::ClickInto(w.pos->wwDBEOperator);
  Window::Keys("AA\r");
  ASSERT_EQ(w.Focus(), "wwDBECliNum");
  w.h.dialogs.Answer(ui::mrYes);
  Window::Keys("5551357\r");
  ASSERT_EQ(w.Focus(), "wwDBENombre");
  Window::Keys("L");
  Window::Key(Qt::Key_F3);
  EXPECT_EQ(w.Focus(), "wwDBEOperator");
  Window::ClickInto(w.pos->wwDBEOperator);
  EXPECT_EQ(QApplication::focusWidget(), ui::qt::WidgetOf(w.pos->wwDBEOperator)) << "the caret is where the keys go";
  Window::Keys("AA");
  EXPECT_EQ(w.pos->wwDBEOperator.Text(), "AA");
}

// The due-date calendar the window drops down takes the keys: an arrow
// moves the day and Enter takes it, on to the due time.
TEST(WindowControls, OnScreenEnterInTheDueDateCalendarTakesTheDay) {
  Tables rows = ShopRows();
  rows["system"][0].push_back({"PasswordOptions", "N"});
  Window w(rows, true);
  Window::ClickInto(w.pos->wwDBEOperator);
  Window::Keys("AA\r5551234\r");
  ASSERT_EQ(w.Focus(), "wwDBEInvNum");
  Window::Key(Qt::Key_F5);
  w.h.clock.Advance(std::chrono::milliseconds(200));
  QCoreApplication::processEvents();
  ASSERT_EQ(w.Focus(), "wwDbdatet");
  ASSERT_TRUE(w.pos->wwDbdatet.DroppedDown());
  auto* box = qobject_cast<QDateTimeEdit*>(ui::qt::WidgetOf(w.pos->wwDbdatet));
  ASSERT_NE(box, nullptr);
  QWidget* popup = box->calendarWidget()->window();
  ASSERT_TRUE(popup->isVisible());
  const long proposed = DayOf(w.pos->wwDbdatet.DateTime());
  // A pop-up has the keyboard: the keys go to its focused part.
  for (auto [key, text] : std::vector<std::pair<int, QString>>{{Qt::Key_Right, {}}, {Qt::Key_Return, "\r"}}) {
    QWidget* to = popup->focusWidget() ? popup->focusWidget() : popup;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(DayOf(w.pos->wwDbdatet.DateTime()), proposed + 1);
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(w.Focus(), "wwDBComboBox2");
}

// A delivered ticket's number opens the history window, which closes with
// Escape and with its "Cerrar" button.
TEST(WindowControls, TheHistoryWindowClosesWithEscapeAndCerrar) {
  Tables rows = ShopRows();
  rows["hist"] = {{{"Num", "900"}, {"Pat", "5551234"}, {"Pat2", "0"}, {"Date", "2026-01-02"},
                   {"DateP", "2026-01-03"}, {"Total", "5"}, {"Toti", "2"}, {"Oper", "AA"}}};
  Window w(rows);
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Cerrar");
    bool shown = false;
    w.h.driver.OnModal("THistInvF", [&](ui::Form& f) {
      shown = true;
      auto& hist = dynamic_cast<garments::THistInvF&>(f);
      EXPECT_EQ(hist.BitBtnClose.Caption(), "Cerrar");
      if (escape) f.PressKey(ui::vk::Escape);
      else hist.BitBtnClose.UserClick();
      EXPECT_NE(f.ModalResult(), ui::mrNone) << "closed";
    });
    w.UpToNumber();
    w.pos->Type("900");
    w.pos->PressKey(ui::vk::Tab);
    EXPECT_TRUE(shown);
  }
}

// A new shop's coupon menu has no title (no row of its own): the coupon is
// redeemed from its line, and the pads keep the menu they show.
TEST(WindowControls, ACouponWhoseMenuHasNoTitleIsRedeemed) {
  Window w(ShopRows());
  w.UpToNumber();
  w.pos->PressKey(ui::vk::F5);
  w.pos->Type("\r");
  w.pos->wwDBComboBox2.UserSelect(2);
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  w.h.dialogs.AnswerText("113620260204");
  w.entry->wwDBENumi->UserClick();
  w.pos->Type("*");
  // No message about the coupon (the input box asking for it aside).
  for (const auto& d : w.h.dialogs.Shown())
    if (d.caption != "Cupon") EXPECT_NE(d.text.rfind("Cupon", 0), 0u) << d.text;
  w.MB(3).UserClick();
  w.h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
  w.pos->PressKey(ui::vk::F10);
  std::vector<std::string> lines;
  for (const Fields& l : w.RowsOf("invl")) lines.push_back(l.at("Desc") + " " + l.at("Chrg") + " " + l.at("Totpc1"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Ca Camisa 2.5 1", "Cupon -2 0", "Ca Blusa 4 1"}))
      << "the coupon's days are no pieces";
  ASSERT_EQ(w.RowsOf("inv").size(), 1u);
  EXPECT_EQ(w.RowsOf("inv")[0].at("Toti"), "2");
}

// A new shop has no menus yet: a cancel or a save (each loads the first
// category) has nothing to load and nothing to say.
TEST(WindowControls, ACancelOnAShopWithoutMenusSaysNothing) {
  Tables rows = ShopRows();
  rows["PriceT"].clear();
  rows["PriceL"].clear();
  Window w(rows);
  w.UpToNumber();
  const std::size_t before = w.Messages().size();
  w.pos->PressKey(ui::vk::F3);
  EXPECT_EQ(w.Messages().size(), before) << w.AllMessages();
  EXPECT_EQ(w.Focus(), "wwDBEOperator");
  // Nor does a save (a ticket without lines is a ticket).
  w.UpToNumber();
  w.pos->PressKey(ui::vk::F5);
  w.pos->Type("\r");
  w.pos->wwDBComboBox2.UserSelect(2);
  w.h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
  w.pos->PressKey(ui::vk::F10);
  EXPECT_EQ(w.RowsOf("inv").size(), 1u) << w.AllMessages();
  for (const std::string& m : w.Messages()) EXPECT_EQ(m.find("categoria"), std::string::npos) << m;
}

}  // namespace
}  // namespace window_controls
