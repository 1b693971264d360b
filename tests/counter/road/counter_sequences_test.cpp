// The counter through sequences a shop runs into, on the main window with
// every controller the program installs, headless and on screen (Qt's own
// key events on the real widgets): a value the line grid refuses and then
// F3, with the next ticket for another client; "OK  y nueva" and the due
// day and time the next ticket takes over; on a shop without a usual due
// time, the time chosen kept to the save and a ticket saved without one
// promised the list's first; a ticket saved straight from its
// number ("99") and answered No; a refused line left pending at F10; the
// stored line totals of typed quantities, starch and up-charges; a deposit
// at the save paid on the ticket in hand; F11 while a ticket is written; F4
// after a colour, and the menu timer after a follow-on ticket's lines
// opened, with the ticket's lines open; "Cambia Factura" from the payment
// form, "Reinicia" with the lines open and the chooser of F4 cancelled
// between tickets, each with the next ticket. The
// money check closes each, where money moved.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_shell.h"
#include "app/main_window.h"
#include "counter/counter_payments.h"
#include "counter/pads.h"
#include "counter/receipt_events.h"
#include "counter/ticket_entry.h"
#include "payments/cobro1_form.h"
#include "payments/choose_form.h"
#include "payments/cobro_bal_shared.h"
#include "payments/save_dialog.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

namespace counter_sequences {
namespace {

using apptest::Row;
using apptest::Rows;
using roadtest::Fields;
using Tables = std::map<std::string, Rows>;

Tables ShopRows() {
  const auto line = roadtest::PriceLine;
  Tables rows;
  rows["system"] = {{{"Name", "Tintoreria Sol"}, {"InvoiceLetter", "7"}, {"CashDrawer", "N"}, {"InvoiceForm", "T"},
                     {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Tax2", "0"}, {"DueDays", "1"},
                     {"DueHour", "17:00:00"}, {"Inv_Text9", "."}, {"Inv_Text6", "."}}};
  rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  rows["PriceT"] = {{{"Num", "1"}, {"Title", "Camisas"}}, {{"Num", "50"}, {"Title", "Almidon"}}};
  // The second shirt asks the client's starch (",,"); menu 50 holds the
  // up-charges an item without its own shows.
  rows["PriceL"] = {line("1", "1", "Camisa", "2.50"), line("1", "2", "Camisa alm,,", "2.50"),
                    line("1", "3", "Blusa", "4.00"), line("50", "1", " Botones", "0.75"),
                    line("50", "2", " Almidon ligero", "0.25")};
  auto client = [](const char* num, const char* last, const char* starch) {
    return Row{{"Num", num},          {"Num2", "0"},          {"LastNames", last},      {"FirstName", "ANA"},
               {"Balance", "0"},      {"DollarToDate", "0"},  {"DollarQuarter", "0"},   {"ActivityCount", "0"},
               {"DiscountPerc", "0"}, {"StarchCode", starch}};
  };
  rows["pat"] = {client("5551234", "GARCIA", ""), client("5559999", "LOPEZ", "L")};
  roadtest::AddSeries(rows);
  return rows;
}

// One counter: the main window with every controller; on screen, through
// the Qt bridge (offscreen) and driven by Qt's own key events.
class Counter : public roadtest::CounterWindow {
 public:
  explicit Counter(bool onScreen, const Tables& rows = ShopRows())
      : CounterWindow(rows, roadtest::CounterTables(), onScreen) {}

  // A key as the keyboard gives it: Qt's events to the widget with Qt's
  // focus on screen, the window's key handling headless.
  void Key(int qtKey, ui::KeyCode key, char ch = 0) {
    if (!onScreen_) {
      if (ch) pos->Type(std::string(1, ch));
      else pos->PressKey(key);
      return;
    }
    const QString text = ch ? QString(QChar(ch)) : QString();
    // The window is the active one and the control with the form's focus
    // has Qt's, as after a click on it.
    QApplication::setActiveWindow(ui::qt::WindowOf(*pos));
    if (ui::Control* c = pos->ActiveControl())
      if (QWidget* cw = ui::qt::WidgetOf(*c); cw && !cw->hasFocus() && !cw->isAncestorOf(QApplication::focusWidget()))
        cw->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    // The due-time list, open, has the keyboard, as under a real X server,
    // where it grabs it.
    QWidget* w = QApplication::activePopupWidget();
    if (w && w->parentWidget() != ui::qt::WidgetOf(pos->wwDBComboBox2)) w = nullptr;
    if (w && w->focusWidget()) w = w->focusWidget();
    if (!w) w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr) << "no widget has the focus";
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    if (QApplication::focusWidget()) QApplication::sendEvent(QApplication::focusWidget(), &release);
    QCoreApplication::processEvents();
  }
  void Keys(const std::string& text) {
    for (char ch : text) {
      if (ch == '\r') Key(Qt::Key_Return, ui::vk::Return, '\r');
      else if (ch >= '0' && ch <= '9') Key(Qt::Key_0 + (ch - '0'), 0, ch);
      else if (ch == '.') Key(Qt::Key_Period, 0, ch);
      else Key(Qt::Key_A + (std::toupper(static_cast<unsigned char>(ch)) - 'A'), 0, ch);
    }
  }
  void F(int n) { Key(Qt::Key_F1 + (n - 1), ui::KeyCode(ui::vk::F1 + (n - 1))); }

  // The operator, the client, an F5 number, the proposed day and its first
  // time: the grid takes the lines.
  void UpToLines(const std::string& client) {
    SignIn();
    roadtest::ClientNumberAndDay(*pos, client);
    if (onScreen_) QCoreApplication::processEvents();
  }
  // The follow-on ticket of "OK  y nueva", numbered: its day and time (the
  // last ticket's) taken as they are, on to its lines.
  void FollowOnToLines() {
    if (!pos->wwDBGrid1.Focused()) {
      pos->Type("\r");
      if (pos->wwDBComboBox2.Focused()) pos->Type("\r");
    }
    if (!pos->wwDBGrid1.Focused()) pos->wwDBGrid1.UserClick();
  }
  // The next modal form of that class, when it comes, handed to `act`:
  // headless by the driver; on screen from inside the form's own event loop.
  void OnModal(const std::string& name, std::function<void(ui::Form&)> act) {
    if (!onScreen_) {
      h.driver.OnModal(name, std::move(act));
      return;
    }
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
      for (ui::Form* f : ui::App().Forms()) {
        QWidget* win = f->ClassName() == name && f->Visible() ? ui::qt::WindowOf(*f) : nullptr;
        if (!win || !win->isVisible()) continue;
        timer->stop();
        timer->deleteLater();
        act(*f);
        return;
      }
    });
    timer->start();
  }
  // The save dialog, when it comes, answered with one of its buttons: a
  // click headless; on screen, Qt's own mouse press and release on the
  // button's widget.
  void AnswerSave(ui::BitBtn payments::TSaveInvF::*button) {
    OnModal("TSaveInvF", [this, button](ui::Form& f) {
      ++saveDialogs;
      ui::BitBtn& btn = static_cast<payments::TSaveInvF&>(f).*button;
      QWidget* b = onScreen_ ? ui::qt::WidgetOf(btn) : nullptr;
      if (!b) return btn.UserClick();
      const QPointF at(b->width() / 2.0, b->height() / 2.0);
      QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(b, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(b, &release);
    });
  }
  // A new ticket for `client` with a shirt and a blouse, its lines open:
  // its number.
  std::string ShirtAndBlouseInHand(const std::string& client) {
    UpToLines(client);
    const std::string num = pos->wwDBEInvNum.Text();
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    MB(3).UserClick();
    return num;
  }
  // `client`'s ticket of a shirt and a blouse, saved, then opened again
  // for changes with "Cambia Fac" (after its client is changed to 5559999)
  // up to its line grid: its number.
  std::string SavedTicketOpenForChanges(const std::string& client) {
    const std::string num = ShirtAndBlouseInHand(client);
    AnswerSave(&payments::TSaveInvF::BitBtn1);
    pos->Button2.UserClick();
    EXPECT_EQ(RowsWith("invl", "Num", num).size(), 2u);
    OnModal("TChangeInvFF", [&](ui::Form& form) {
      auto& d = dynamic_cast<counter::TChangeInvFF&>(form);
      d.wwDBEdit1.Text = num;
      d.PressKey(ui::vk::Return);
      d.Edit2.Text = "";
      d.Type("5559999\r");
      d.BitBtn1.UserClick();
    });
    SignIn();
    pos->Cambia1.Click();
    EXPECT_EQ(pos->ChangeInv, "A") << AllMessages();
    pos->Type("\r");
    pos->wwDBComboBox2.UserSelect(2);
    return num;
  }
  // A ticket of one shirt for `client`, saved and left open: its number.
  std::string SavedShirtTicket(const std::string& client) {
    UpToLines(client);
    const std::string num = pos->wwDBEInvNum.Text();
    pos->TMButtons[0]->UserClick();
    MB(1).UserClick();
    AnswerSave(&payments::TSaveInvF::BitBtn1);
    pos->Button2.UserClick();
    return num;
  }
  void SignIn() {
    pos->wwDBEOperator.UserClick();
    pos->Type("AA");
    if (pos->OperatorHolder_.empty()) OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
    pos->Type("\r");
    h.clock.Advance(std::chrono::milliseconds(200));
  }
  // Signed in, the client typed, then a saved ticket's number and Tab: the
  // payment form (or what the number opens) comes.
  void SavedTicketByNumber(const std::string& client, const std::string& ticket) {
    SignIn();
    pos->wwDBECliNum.UserClick();
    Keys(client + "\r");
    ASSERT_EQ(Focus(), "wwDBEInvNum") << AllMessages();
    Keys(ticket);
    Key(Qt::Key_Tab, ui::vk::Tab);
  }
  int saveDialogs = 0;
};

bool Mentions(const std::vector<std::string>& texts, const std::string& part, std::size_t from = 0) {
  for (std::size_t i = from; i < texts.size(); ++i)
    if (texts[i].find(part) != std::string::npos) return true;
  return false;
}

// A value the grid refuses, then F3 and Yes: the refused line goes with its
// ticket, a stored line left in edit too (posted after its ticket's lines
// were deleted, it met the engine's "changed or deleted" and the next
// ticket got no number). The next ticket, for another client, is asked
// nothing about it, shows its own client, draws a number and saves; the
// first ticket left nothing behind. Twice in a row, headless and on screen.
TEST(CounterSequences, ARefusedValueThenF3LeavesTheNextTicketToAnyClient) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> cells;  // column, text typed
    std::string refused;                             // a word of the grid's refusal
    bool storedLine = false;                         // typed over the stored shirt, not the new line
  } cases[] = {{"quantity 500 answered No", {{0, "500"}}, "500"},
               {"price 99999", {{0, "1"}, {1, "Arreglo"}, {2, "99999"}}, "99999"},
               {"quantity 500 over the stored shirt's, answered No", {{0, "500"}}, "500", true},
               {"letters over the stored shirt's quantity", {{0, "AA"}}, "AA", true}};
  for (const bool onScreen : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (onScreen ? ", on screen" : ", headless"));
      Counter w(onScreen);
      for (const std::string& client : {std::string("5551234"), std::string("5559999")}) {
        SCOPED_TRACE("ticket for " + client);
        w.UpToLines(client);
        ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
        const std::string first = w.pos->wwDBEInvNum.Text();
        w.pos->TMButtons[0]->UserClick();
        w.MB(1).UserClick();  // a shirt stored
        ASSERT_EQ(w.RowsWith("invl", "Num", first).size(), 1u);
        for (const auto& [col, text] : c.cells) {
          w.pos->wwDBGrid1.UserClickCell(c.storedLine ? 0 : w.pos->wwDBGrid1.Row(), col);
          if (onScreen) w.Keys(text);
          else w.pos->wwDBGrid1.UserEditCell(text);
        }
        if (c.refused == "500") w.h.dialogs.Answer(ui::mrNo);  // the quantity's question
        w.Key(Qt::Key_Return, ui::vk::Return, '\r');
        ASSERT_TRUE(Mentions(w.Messages(), c.refused)) << w.AllMessages();
        if (c.storedLine) ASSERT_EQ(w.pos->wwTblInvL->State(), kdb::dsEdit) << "the refused edit is pending";
        const std::size_t before = w.Messages().size();
        w.h.dialogs.Answer(ui::mrYes);
        w.F(3);
        EXPECT_EQ(w.Messages().size(), before + 1) << w.AllMessages();
        EXPECT_EQ(w.Messages().back(), "Cancelar la Factura?");
        EXPECT_EQ(w.Focus(), "wwDBEOperator");
        EXPECT_EQ(w.pos->wwTblInvL->State(), kdb::dsBrowse) << "nothing of the line is pending";
        EXPECT_TRUE(w.RowsWith("invl", "Num", first).empty()) << "the cancelled ticket left no line";

        // The next ticket, for the other client.
        const std::string other = client == "5551234" ? "5559999" : "5551234";
        w.UpToLines(other);
        EXPECT_FALSE(Mentions(w.Messages(), c.refused, before + 1)) << w.AllMessages();
        EXPECT_EQ(w.pos->EdPatName.Text(), other == "5559999" ? "LOPEZ, ANA" : "GARCIA, ANA");
        const std::string num = w.pos->wwDBEInvNum.Text();
        ASSERT_FALSE(num.empty()) << "F5 gives a number " << w.AllMessages();
        w.pos->TMButtons[0]->UserClick();
        w.MB(3).UserClick();  // a blouse
        w.AnswerSave(&payments::TSaveInvF::BitBtn1);
        w.pos->Button2.UserClick();
        const Fields saved = roadtest::Only(w.RowsOf("inv"), "Num", num);
        EXPECT_EQ(saved.at("Pat"), other);
        EXPECT_EQ(saved.at("Total"), "4");
        EXPECT_FALSE(Mentions(w.Messages(), "8708", before + 1)) << w.AllMessages();
        EXPECT_FALSE(Mentions(w.Messages(), "no se guardo", before + 1)) << w.AllMessages();
      }
      moneycheck::ExpectMoneyAddsUp(*w.data);
    }
}

// "OK  y nueva": the next ticket, for the same client, takes the due day
// and time of the one just saved: while it is entered and when it is saved.
TEST(CounterSequences, OkAndNewHandsTheDueDayAndTimeToTheNextTicket) {
  Counter w(false);
  w.UpToLines("5551234");
  w.pos->wwDBComboBox2.UserSelect(3);  // a later time than the shop's usual
  ASSERT_EQ(w.Focus(), "wwDBGrid1");
  const std::string first = w.pos->wwDBEInvNum.Text();
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  w.AnswerSave(&payments::TSaveInvF::BitBtn5);
  w.pos->Button2.UserClick();
  const Fields saved = roadtest::Only(w.RowsOf("inv"), "Num", first);
  ASSERT_FALSE(saved.at("Ddate").empty());
  ASSERT_FALSE(saved.at("Timeout").empty());

  // The follow-on ticket: the same client and operator; the number, then
  // the day (shown as the first's) and on to its lines.
  EXPECT_EQ(w.pos->wwDBECliNum.Text(), "5551234");
  w.pos->wwDBEInvNum.UserClick();
  w.pos->SpeedButton24.UserClick();
  const std::string next = w.pos->wwDBEInvNum.Text();
  ASSERT_NE(next, first);
  EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Ddate").AsString(), saved.at("Ddate"));
  const double pickerDay =
      double(std::chrono::floor<std::chrono::days>(w.pos->wwDbdatet.DateTime()).time_since_epoch().count()) + 25569.0;
  EXPECT_EQ(pickerDay, std::floor(w.pos->wwTBLInv->FieldByName("Ddate").AsDateTime())) << "the picker shows that day";
  w.FollowOnToLines();
  ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
  w.pos->TMButtons[0]->UserClick();
  w.MB(3).UserClick();
  EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Ddate").AsString(), saved.at("Ddate"));
  EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Timeout").AsString(), saved.at("Timeout"));
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->Button2.UserClick();
  const Fields second = roadtest::Only(w.RowsOf("inv"), "Num", next);
  EXPECT_EQ(second.at("Ddate"), saved.at("Ddate"));
  EXPECT_EQ(second.at("Timeout"), saved.at("Timeout"));
  EXPECT_EQ(second.at("Pat"), "5551234");
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// "OK  y nueva" twice in a row, on screen, each follow-on ticket taken
// through with the keyboard alone: F5, Enter on the day, Enter on the time
// list. The list opens on the time handed over, so Enter keeps it (it
// opened on the shop's usual hour, and Enter stored that); every ticket is
// stored with the time the clerk chose for the first, for its client, with
// its own line.
TEST(CounterSequences, OkAndNewTwiceThroughTheKeyboardKeepsTheTimeHandedOver) {
  for (const bool onScreen : {false, true}) {
  SCOPED_TRACE(onScreen ? "on screen" : "headless");
  Counter w(onScreen);
  w.UpToLines("5551234");
  ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
  const std::string chosen = w.pos->wwTBLInv->FieldByName("Timeout").AsString();
  ASSERT_NE(chosen, "17:00") << "a time other than the shop's usual";
  std::vector<std::string> nums{w.pos->wwDBEInvNum.Text()};
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("ticket " + std::to_string(round + 1));
    w.AnswerSave(round < 3 ? &payments::TSaveInvF::BitBtn5 : &payments::TSaveInvF::BitBtn1);
    w.F(10);
    if (round == 3) break;
    ASSERT_EQ(w.saveDialogs, round) << w.AllMessages();
    EXPECT_EQ(w.pos->wwDBECliNum.Text(), "5551234");
    ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
    w.F(5);
    const std::string num = w.pos->wwDBEInvNum.Text();
    ASSERT_FALSE(num.empty()) << "F5 gives a number " << w.AllMessages();
    ASSERT_EQ(std::find(nums.begin(), nums.end(), num), nums.end()) << num;
    ASSERT_EQ(w.Focus(), "wwDbdatet") << w.AllMessages();
    w.Key(Qt::Key_Return, ui::vk::Return, '\r');
    ASSERT_EQ(w.Focus(), "wwDBComboBox2") << w.AllMessages();
    EXPECT_EQ(w.pos->wwDBComboBox2.Text().rfind(chosen, 0), 0u)
        << w.pos->wwDBComboBox2.Text() << ": the list opens on the time handed over";
    // The second follow-on: the list closed with Esc, and the item pressed
    // at once is the ticket's first line.
    const bool esc = round == 2;
    if (onScreen) {
      w.Key(esc ? Qt::Key_Escape : Qt::Key_Return, esc ? ui::vk::Escape : ui::vk::Return, esc ? 27 : '\r');
      if (!esc) EXPECT_EQ(w.Focus(), "wwDBGrid1") << "Enter on the list goes on to the lines";
      if (esc) EXPECT_FALSE(w.pos->wwDBComboBox2.DroppedDown()) << "Esc closed the list: it takes no more keys";
    } else if (!esc) {
      w.pos->wwDBGrid1.UserClick();  // headless the list takes no keys
    }
    nums.push_back(num);
    w.pos->TMButtons[0]->UserClick();
    w.MB(3).UserClick();
    EXPECT_EQ(w.RowsWith("invl", "Num", num).size(), 1u) << "the item pressed is on the ticket " << w.AllMessages();
  }
  for (const std::string& num : nums) {
    SCOPED_TRACE("ticket " + num);
    const Fields inv = roadtest::Only(w.RowsOf("inv"), "Num", num);
    EXPECT_EQ(inv.at("Timeout"), chosen);
    EXPECT_EQ(inv.at("Pat"), "5551234");
    EXPECT_EQ(w.RowsWith("invl", "Num", num).size(), 1u);
  }
  moneycheck::ExpectMoneyAddsUp(*w.data);
  }
}

// A colour or an up-charge pressed while no ticket has its lines open is
// said to need one and stores nothing: it was stored as a line of no
// ticket (" Rojo"), which the conveyor listed as a garment. Between
// tickets and on a numbered ticket before its lines; then the ticket goes
// on and its garment takes the colour.
TEST(CounterSequences, AColourWithNoTicketLinesStoresNothing) {
  Counter w(false);
  const auto press = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (ui::SpeedButton* b : {w.pads->Upcharges.Quick[3], w.pads->Upcharges.UP[0]}) {
      const std::size_t said = w.Messages().size();
      b->UserClick();
      if (!b->Showing() || !b->EnabledChain() || b->Caption().empty()) continue;
      EXPECT_EQ(w.Messages().size(), said + 1) << b->Name() << ": " << w.AllMessages();
    }
    EXPECT_TRUE(w.RowsOf("invl").empty()) << "a line of no ticket: " << w.RowsOf("invl").at(0).at("Desc");
  };
  w.SignIn();
  press("between tickets");
  w.pos->wwDBECliNum.SetFocus();
  w.pos->Type("5551234\r");
  w.pos->wwDBEInvNum.UserClick();
  w.pos->SpeedButton24.UserClick();
  const std::string num = w.pos->wwDBEInvNum.Text();
  ASSERT_FALSE(num.empty());
  press("numbered, before its lines");
  w.pos->Type("\r");
  w.pos->wwDBComboBox2.UserSelect(2);
  ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  w.pads->Upcharges.Quick[3]->UserClick();
  const auto lines = w.RowsWith("invl", "Num", num);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].at("Desc").find("Camisa Rojo"), std::string::npos) << lines[0].at("Desc");
  EXPECT_EQ(w.RowsOf("invl").size(), 1u);
}

// "Cambia Fac": the saved ticket moved to another client opens its lines
// with the garments it holds in sight, first to last, and the empty line
// after them (the grid opened scrolled past them: it looked empty while its
// footer counted them, and a clerk added the garments again). Headless
// and on screen.
TEST(CounterSequences, AChangedTicketsLinesShowFromTheFirst) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen);
    w.SavedTicketOpenForChanges("5551234");
    ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
    if (onScreen) QCoreApplication::processEvents();
    ui::DBGrid& g = w.pos->wwDBGrid1;
    int desc = -1;
    for (int c = 0; c < g.ColumnCount(); ++c)
      if (g.Column(c).FieldName == "Desc") desc = c;
    ASSERT_GE(desc, 0);
    ASSERT_GE(g.RowCount(), 3) << "both garments and the new line in sight";
    EXPECT_NE(g.CellText(0, desc).find("Camisa"), std::string::npos) << g.CellText(0, desc);
    EXPECT_NE(g.CellText(1, desc).find("Blusa"), std::string::npos) << g.CellText(1, desc);
    EXPECT_EQ(g.CellText(2, desc), "");
    EXPECT_EQ(g.Row(), 2) << "on the new line";
  }
}

// A saved ticket opened for changes stores its new lines as they are
// pressed: starting over then left the added line on the saved ticket with
// no history copy. Starting over is refused as cancelling is, twice, and
// the ticket saved afterwards carries the added line in its history too.
TEST(CounterSequences, StartingOverIsRefusedWhileASavedTicketIsOpenForChanges) {
  Counter w(false);
  auto* again = w.pos->Find<ui::SpeedButton>("SpeedButton11");
  ASSERT_NE(again, nullptr);
  const std::string num = w.SavedTicketOpenForChanges("5551234");
  ASSERT_EQ(w.RowsWith("histl", "Num", num).size(), 2u);
  ASSERT_EQ(w.pos->ChangeInv, "A") << w.AllMessages();
  w.MB(1).UserClick();  // a third garment, stored at once
  ASSERT_EQ(w.RowsWith("invl", "Num", num).size(), 3u) << w.AllMessages();
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    const std::size_t before = w.h.dialogs.Texts().size();
    again->UserClick();
    const auto texts = w.h.dialogs.Texts();
    ASSERT_GT(texts.size(), before) << "said nothing";
    EXPECT_EQ(texts.back(), app::kRevisedTicketNoCancel);
    EXPECT_EQ(w.pos->ChangeInv, "A") << "the ticket stays open for its changes";
  }
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->Button2.UserClick();
  EXPECT_EQ(w.RowsWith("histl", "Num", num).size(), 3u) << w.AllMessages();
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// The client field emptied and left: the client panel and the ticket keep
// no client (the last client's name and details stayed beside the empty
// field). Twice, with another client typed after the first time.
TEST(CounterSequences, AnEmptiedClientFieldShowsNoClient) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen);
    w.SignIn();
    for (const char* client : {"5551234", "5559999"}) {
      SCOPED_TRACE(client);
      w.pos->wwDBECliNum.UserClick();
      w.Keys(std::string(client) + "\r");
      ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
      ASSERT_FALSE(w.pos->EdPatName.Text().empty());
      w.pos->wwDBECliNum.UserClick();
      w.pos->wwDBECliNum.Text = std::string();
      w.Key(Qt::Key_Return, ui::vk::Return, '\r');
      if (onScreen) QCoreApplication::processEvents();
      EXPECT_EQ(w.pos->EdPatName.Text(), "") << "the last client's name";
      auto* first = w.pos->Find<ui::Control>("wwDBENombre");
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(dynamic_cast<ui::DBEdit&>(*first).Text(), "") << "the last client's details";
      EXPECT_TRUE(w.pos->wwTBLInv->FieldByName("Pat").IsNull() || w.pos->wwTBLInv->FieldByName("Pat").AsLargeInt() == 0)
          << w.pos->wwTBLInv->FieldByName("Pat").AsString();
      EXPECT_EQ(w.pos->wwTBLInv->FieldByName("PatName").AsString(), "");
    }
    EXPECT_TRUE(w.RowsOf("inv").empty());
  }
}

// An item pressed twice shows its count on its button; its line deleted
// (F4, or "Borra Linea"), the count goes with it, and the item pressed
// again starts a line of its own at one. The ticket saves what is left.
TEST(CounterSequences, ADeletedLineTakesItsItemCountAway) {
  Counter w(false);
  for (const char* way : {"F4", "Borra Linea"}) {
    SCOPED_TRACE(way);
    w.UpToLines("5551234");
    const std::string num = w.pos->wwDBEInvNum.Text();
    w.pos->TMButtons[0]->UserClick();
    w.MB(1).UserClick();
    w.MB(1).UserClick();
    ui::Label& badge = *w.pads->Categories.CntrLab;
    ASSERT_TRUE(badge.Visible());
    ASSERT_EQ(badge.Caption(), "2");
    w.pos->wwDBGrid1.UserClickCell(0, 0);
    if (way == std::string("F4")) w.pos->PressKey(ui::vk::F4);
    else w.pos->Find<ui::SpeedButton>("SBDeleteLine")->UserClick();
    ASSERT_TRUE(w.RowsWith("invl", "Num", num).empty()) << w.AllMessages();
    EXPECT_FALSE(badge.Visible() && !badge.Caption().empty()) << "the deleted line's count: " << badge.Caption();
    w.MB(1).UserClick();
    const auto lines = w.RowsWith("invl", "Num", num);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("Numi"), "1");
    EXPECT_EQ(badge.Caption(), "1");
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    w.pos->Button2.UserClick();
    EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", num).at("Total"), "2.5");
  }
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// In the ticket-number field Ctrl on its own asks for a price table;
// Ctrl with a letter (select all, copy, paste) asks nothing and takes no
// price table.
TEST(CounterSequences, OnlyCtrlOnItsOwnAsksForAPriceTable) {
  Counter w(false);
  w.SignIn();
  w.pos->wwDBECliNum.SetFocus();
  w.pos->Type("5551234\r");
  ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
  const auto shown = [&] { return w.h.dialogs.Shown().size(); };
  for (const ui::KeyCode key : {ui::KeyCode('A'), ui::KeyCode('C'), ui::KeyCode('V')}) {
    const std::size_t before = shown();
    w.pos->PressKey(key, ui::ssCtrl);
    EXPECT_EQ(shown(), before) << "Ctrl+" << char(key) << ": " << w.AllMessages();
  }
  EXPECT_EQ(w.pos->PriceTable, "");
  w.h.dialogs.AnswerText("HOTEL1");
  w.pos->PressKey(ui::vk::Control, ui::ssCtrl);
  ASSERT_FALSE(w.h.dialogs.Shown().empty());
  EXPECT_EQ(w.h.dialogs.Texts().back(), "Price Table");
  EXPECT_EQ(w.pos->PriceTable, "HOTEL1");
  EXPECT_EQ(w.h.dialogs.Pending(), 0u);
}

// A shop whose system row has no usual due time, as a starter folder's.
Tables NoDueHourRows() {
  Tables rows = ShopRows();
  std::erase_if(rows["system"][0], [](const auto& f) { return f.first == "DueHour"; });
  return rows;
}

// On a shop without a usual due time: a ticket saved with "OK  y nueva"
// straight from its number ("99"), never through the due time, is promised
// the due-time list's first time, not midnight. Its follow-on ticket keeps
// the time the clerk chose for it (not the one handed over) through F5
// pressed twice with its lines open, a colour, a client number typed while
// the grid has the focus, and the save; and so does the next follow-on,
// with another time. Headless and on screen.
TEST(CounterSequences, AChosenDueTimeStaysOnAShopWithoutAUsualOne) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen, NoDueHourRows());
    w.SignIn();
    w.pos->wwDBECliNum.SetFocus();
    w.pos->Type("5551234\r");
    w.pos->wwDBEInvNum.UserClick();
    w.AnswerSave(&payments::TSaveInvF::BitBtn5);
    w.Keys("99\r");
    ASSERT_EQ(w.saveDialogs, 1);
    ASSERT_EQ(w.RowsOf("inv").size(), 1u) << w.AllMessages();
    EXPECT_EQ(w.RowsOf("inv")[0].at("Timeout"), "08:00") << "the list's first time";
    for (const auto& [item, time] : {std::pair{2, "10:00"}, {1, "09:00"}}) {
      SCOPED_TRACE(std::string("chosen ") + time);
      EXPECT_EQ(w.pos->wwDBECliNum.Text(), "5551234");
      w.pos->wwDBEInvNum.UserClick();
      w.pos->SpeedButton24.UserClick();
      const std::string num = w.pos->wwDBEInvNum.Text();
      ASSERT_TRUE(w.pos->wwDbdatet.Focused()) << w.Focus();
      w.pos->Type("\r");
      ASSERT_TRUE(w.pos->wwDBComboBox2.Focused()) << w.Focus();
      w.pos->wwDBComboBox2.UserSelect(item);
      ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
      w.pos->TMButtons[0]->UserClick();
      w.MB(1).UserClick();
      for (int i = 0; i < 2; ++i) {
        w.F(5);
        w.pos->wwDBEInvNum.UserClick();
        w.pos->SpeedButton24.UserClick();
      }
      w.pads->Upcharges.Quick[0]->UserClick();  // a colour
      w.pos->wwDBGrid1.UserClick();
      w.pos->wwDBECliNum.UserClick();  // shut: the number goes to the grid
      w.h.dialogs.Answer(ui::mrYes);  // "No Barcode"
      w.Keys("5559999\r");
      EXPECT_EQ(w.pos->wwDBEInvNum.Text(), num);
      EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Timeout").AsString(), time);
      EXPECT_EQ(w.pos->wwDBComboBox2.ItemIndex(), item) << "the list shows the ticket's time";
      w.AnswerSave(&payments::TSaveInvF::BitBtn5);
      w.F(10);
      EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", num).at("Timeout"), time) << w.AllMessages();
    }
    moneycheck::ExpectMoneyAddsUp(*w.data);
  }
}

// On a shop without a usual due time, a ticket that reaches the save
// without a due time is promised the due-time list's first time, never
// midnight: "99" in its number field, the first time and again after a
// ticket saved with a time chosen.
TEST(CounterSequences, ATicketSavedWithoutADueTimeIsPromisedTheListsFirst) {
  Counter w(false, NoDueHourRows());
  for (const char* way : {"99", "chosen", "99"}) {
    SCOPED_TRACE(way);
    w.SignIn();
    w.pos->wwDBECliNum.SetFocus();
    w.pos->Type("5551234\r");
    w.pos->wwDBEInvNum.UserClick();
    const std::size_t before = w.RowsOf("inv").size();
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    if (way == std::string("99")) {
      w.pos->Type("99\r");
    } else {
      w.pos->SpeedButton24.UserClick();
      w.pos->Type("\r");
      w.pos->wwDBComboBox2.UserSelect(4);
      w.pos->TMButtons[0]->UserClick();
      w.MB(1).UserClick();
      w.pos->PressKey(ui::vk::F10);
    }
    const std::vector<Fields> rows = w.RowsOf("inv");
    ASSERT_EQ(rows.size(), before + 1) << w.AllMessages();
    EXPECT_EQ(rows.back().at("Timeout"), way == std::string("chosen") ? "12:00" : "08:00");
  }
}

// A client's "99" in the ticket field saves the ticket straight away; No in
// the save dialog leaves the ticket where it stands, without a word, and
// the counter goes on. Headless and on screen, twice.
TEST(CounterSequences, NinetyNineThenNoInTheSaveDialogGoesOnQuietly) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      w.SignIn();
      w.pos->wwDBECliNum.SetFocus();
      w.pos->Type("5551234\r");
      w.pos->wwDBEInvNum.UserClick();
      const std::size_t before = w.Messages().size();
      const int shown = w.saveDialogs;
      w.AnswerSave(&payments::TSaveInvF::BitBtn2);
      if (onScreen) QCoreApplication::processEvents();
      EXPECT_FALSE(w.pos->wwDBComboBox2.DroppedDown()) << "no time list left open by the last ticket";
      w.Keys("99\r");
      ASSERT_EQ(w.saveDialogs, shown + 1) << "the save dialog was shown";
      EXPECT_EQ(w.Messages().size(), before) << w.AllMessages();
      EXPECT_NE(w.Focus(), "<none>");
      EXPECT_TRUE(w.RowsOf("hist").empty()) << "nothing saved";
      w.F(3);
    }
    for (const auto& p : w.h.Problems()) ADD_FAILURE() << p;
  }
}

// A line the grid refuses, left pending at F10, stops the save with one
// message before the save dialog; mended, the ticket saves.
TEST(CounterSequences, ARefusedLineLeftPendingStopsTheSaveWithOneMessage) {
  Counter w(false);
  w.UpToLines("5551234");
  const std::string num = w.pos->wwDBEInvNum.Text();
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  w.pos->wwDBGrid1.UserClickCell(w.pos->wwDBGrid1.Row(), 0);
  w.pos->wwDBGrid1.UserEditCell("1");
  w.pos->wwDBGrid1.UserClickCell(w.pos->wwDBGrid1.Row(), 1);
  w.pos->wwDBGrid1.UserEditCell("Arreglo");
  w.pos->wwDBGrid1.UserClickCell(w.pos->wwDBGrid1.Row(), 2);
  w.pos->wwDBGrid1.UserEditCell("99999");
  const std::size_t before = w.Messages().size();
  const std::size_t modals = w.h.driver.ModalLog().size();
  w.pos->PressKey(ui::vk::F10);
  EXPECT_EQ(w.h.driver.ModalLog().size(), modals) << "no save dialog";
  EXPECT_EQ(w.saveDialogs, 0);
  ASSERT_EQ(w.Messages().size(), before + 1) << w.AllMessages();
  EXPECT_EQ(w.Messages().back().rfind("La factura no se guardo: Precio: \"99999\"", 0), 0u) << w.Messages().back();
  EXPECT_EQ(w.Focus(), "wwDBGrid1");
  EXPECT_TRUE(w.RowsOf("hist").empty());
  // Mended: the price typed again.
  w.pos->wwDBGrid1.UserClickCell(w.pos->wwDBGrid1.Row(), 2);
  w.pos->wwDBGrid1.UserEditCell("9.50");
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->PressKey(ui::vk::F10);
  EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", num).at("Total"), "12");
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// The stored total of each line follows its quantity and charge whichever
// way they changed: a quantity typed over a pressed shirt, a starch shirt
// for a light-starch client, an up-charge on a blouse. The history's lines
// (what the history form shows) and the receipt's subtotal read it.
TEST(CounterSequences, LineTotalsFollowTypedQuantitiesStarchAndUpcharges) {
  Counter w(false);
  w.UpToLines("5559999");  // LOPEZ: light starch
  const std::string num = w.pos->wwDBEInvNum.Text();
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();  // a shirt, 2.50
  // its quantity typed over in the grid: 2
  w.pos->wwDBGrid1.UserClickCell(0, 0);
  w.pos->wwDBGrid1.UserEditCell("2");
  w.pos->Type("\r");
  w.pos->TMButtons[0]->UserClick();
  w.MB(2).UserClick();  // a starch shirt: 2.50 and the client's light starch
  w.MB(3).UserClick();  // a blouse, 4.00 ...
  w.pads->Upcharges.UP[0]->UserClick();  // ... with buttons, 0.75
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->Button2.UserClick();
  const Fields saved = roadtest::Only(w.RowsOf("inv"), "Num", num);
  std::vector<std::string> lines;
  for (const Fields& l : w.RowsWith("histl", "Num", num))
    if (!l.at("Chrg").empty()) lines.push_back(l.at("Numi") + " x " + l.at("Chrg") + " = " + l.at("Ext"));
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("2 x 2.5 = 5")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has("1 x 2.75 = 2.75")) << "the starch shirt " << ::testing::PrintToString(lines);
  EXPECT_TRUE(has("1 x 4.75 = 4.75")) << ::testing::PrintToString(lines);
  EXPECT_EQ(saved.at("Total"), "12.5") << ::testing::PrintToString(lines);
  // The starch shirt's line: its name and the client's starch, without the
  // item's starch marker, stored and on the receipt.
  bool starchLine = false;
  for (const Fields& l : w.RowsWith("histl", "Num", num)) {
    EXPECT_EQ(l.at("Desc").find(",,"), std::string::npos) << l.at("Desc");
    starchLine = starchLine || l.at("Desc").find("Almidon ligero") != std::string::npos;
  }
  EXPECT_TRUE(starchLine);
  // The receipt printed at the save: its subtotal is the ticket's total.
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  const rpt::RecordedJob& receipt = rpt::RecordedJobs().front();
  EXPECT_EQ(receipt.AllText().find(",,"), std::string::npos) << receipt.AllText();
  EXPECT_NE(receipt.AllText().find("Subtotal\n" + counter::MoneyText(kdb::Currency::FromDouble(std::stod(saved.at("Total"))))),
            std::string::npos)
      << receipt.AllText();
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// F4 with a ticket's lines open deletes the current line, wherever the focus
// went meanwhile (a colour pressed): the ticket in
// hand stays, never swapped for one of the client's saved tickets through
// the chooser. The saved ticket keeps its lines; the ticket in hand saves
// with what is left of its own.
TEST(CounterSequences, F4OffTheGridDeletesALineOfTheTicketInHand) {
  Counter w(false);
  // A saved, open ticket of the client, for the chooser to offer.
  const std::string saved = w.SavedShirtTicket("5551234");
  ASSERT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u);

  // Twice: the second ticket after the first was saved.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string num = w.ShirtAndBlouseInHand("5551234");
    ASSERT_NE(num, saved);
    w.pads->Upcharges.Quick[0]->UserClick();  // a colour: the focus leaves the grid
    const std::size_t lines = w.RowsWith("invl", "Num", num).size();
    ASSERT_GE(lines, 2u);
    const auto choosers = [&] {
      const auto& log = w.h.driver.ModalLog();
      return std::count(log.begin(), log.end(), "TChooseF");
    };
    const auto before = choosers();
    // Were it shown, the chooser is closed as the clerk would: Cancel.
    if (before == 0) w.h.driver.OnModal("TChooseF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
    w.pos->PressKey(ui::vk::F4);
    EXPECT_EQ(choosers(), before) << "no chooser with a ticket in hand";
    EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Num").AsString(), num) << "the ticket in hand stays";
    EXPECT_EQ(w.RowsWith("invl", "Num", num).size(), lines - 1) << "one line of its own deleted";
    EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u) << "the saved ticket's lines untouched";
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    w.pos->Button2.UserClick();
    EXPECT_EQ(w.RowsWith("histl", "Num", num).size(), lines - 1);
    EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", num).at("Pat"), "5551234");
  }
  EXPECT_EQ(w.RowsWith("histl", "Num", saved).size(), 1u);
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// "&Tags" pressed (twice) while a ticket's lines are open leaves the ticket
// in hand as it was: F4 after it deletes a line of that ticket, never one of
// the client's saved ticket, and the ticket saves with the rest of its own.
TEST(CounterSequences, TagsWithTheLinesOpenLeavesTheTicketInHand) {
  Counter w(false);
  const std::string saved = w.SavedShirtTicket("5551234");
  ASSERT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u) << w.AllMessages();

  const std::string num = w.ShirtAndBlouseInHand("5551234");
  ASSERT_NE(num, saved);
  ASSERT_EQ(w.RowsWith("invl", "Num", num).size(), 2u);
  ui::MenuItem* tags = nullptr;
  for (ui::MenuItem* m : w.pos->Facturas1.Items())
    if (m->Name() == "SBTags") tags = m;
  ASSERT_NE(tags, nullptr);
  for (int i = 0; i < 2; ++i) {
    const std::size_t said = w.Messages().size();
    tags->Click();
    ASSERT_EQ(w.Messages().size(), said + 1) << "said, not a press that does nothing " << w.AllMessages();
    EXPECT_NE(w.Messages().back().find("no esta guardada"), std::string::npos) << w.Messages().back();
  }
  EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Num").AsString(), num) << "the ticket in hand stays";
  EXPECT_EQ(w.pos->wwDBEInvNum.Text(), num);
  w.pos->PressKey(ui::vk::F4);
  EXPECT_EQ(w.RowsWith("invl", "Num", num).size(), 1u) << "one line of its own deleted";
  EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u) << "the saved ticket's lines untouched";
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->Button2.UserClick();
  EXPECT_EQ(w.RowsWith("histl", "Num", num).size(), 1u) << w.AllMessages();
  EXPECT_EQ(w.RowsWith("histl", "Num", saved).size(), 1u);
  EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u);
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// A follow-on ticket ("OK  y nueva") reaches its lines before the menu
// timer's first tick: the tick leaves the lines' menus as the lines set
// them. F7 and "Reimprime Ultima factura" then reprint nothing over the
// ticket in hand (its number stays its own) and the ticket saves under its
// own number.
TEST(CounterSequences, TheMenuTimerAfterTheLinesOpenedLeavesThemLocked) {
  Counter w(false);
  w.UpToLines("5551234");
  const std::string first = w.pos->wwDBEInvNum.Text();
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  w.AnswerSave(&payments::TSaveInvF::BitBtn5);
  w.pos->Button2.UserClick();
  ASSERT_EQ(w.RowsWith("inv", "Num", first).size(), 1u) << w.AllMessages();
  // The follow-on: number, day and time, lines, all before the tick.
  w.pos->wwDBEInvNum.UserClick();
  w.pos->SpeedButton24.UserClick();
  const std::string next = w.pos->wwDBEInvNum.Text();
  ASSERT_NE(next, first);
  w.FollowOnToLines();
  ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
  w.pos->TMButtons[0]->UserClick();
  w.MB(3).UserClick();
  w.h.clock.Advance(std::chrono::milliseconds(300));
  for (ui::MenuItem* m : {&w.pos->Reimprime1, &w.pos->Cambia1, &w.pos->CobrarFact1, &w.pos->PagoaBalance1})
    EXPECT_FALSE(m->Enabled()) << m->Name() << " open beside the lines";
  EXPECT_TRUE(w.pos->Guarda1.Enabled());
  w.pos->PressKey(ui::vk::F7);
  EXPECT_EQ(w.pos->wwDBEInvNum.Text(), next);
  // "Reimprime Ultima factura" hands the last number to the reprint, closed.
  for (ui::MenuItem* m : w.pos->Facturas1.Items())
    if (m->Name() == "SBReprintLastInv") m->Click();
  EXPECT_EQ(w.pos->wwDBEInvNum.Text(), next) << "the last ticket's number put on the ticket in hand";
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->PressKey(ui::vk::F10);
  EXPECT_FALSE(Mentions(w.Messages(), "no se guardo")) << w.AllMessages();
  EXPECT_EQ(w.RowsWith("histl", "Num", next).size(), 1u);
  EXPECT_EQ(w.RowsWith("histl", "Num", first).size(), 1u);
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// F5 pressed again and again while the ticket's lines are open gives the
// ticket no other number: its lines stay its own and it saves with them.
TEST(CounterSequences, F5WithTheLinesOpenKeepsTheTicketsNumber) {
  Counter w(false);
  w.UpToLines("5551234");
  const std::string num = w.pos->wwDBEInvNum.Text();
  w.pos->TMButtons[0]->UserClick();
  w.MB(1).UserClick();
  for (int i = 0; i < 5; ++i) {
    w.pos->PressKey(ui::vk::F5);
    w.pos->SpeedButton24.UserClick();
  }
  EXPECT_EQ(w.pos->wwDBEInvNum.Text(), num);
  EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Num").AsString(), num);
  w.MB(3).UserClick();
  w.AnswerSave(&payments::TSaveInvF::BitBtn1);
  w.pos->PressKey(ui::vk::F10);
  EXPECT_EQ(w.RowsWith("histl", "Num", num).size(), 2u) << w.AllMessages();
  EXPECT_EQ(w.RowsOf("invl").size(), 2u) << "no line left on another number";
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// A line typed in the grid and refused (a client number typed there), then
// F5 after the number in hand was offered its last time: the ticket keeps
// its number on screen and in its row, and the line typed next, and every
// other, is saved with that ticket. A fresh number here stored the line
// under the old number while the ticket was saved without it.
TEST(CounterSequences, F5WithARefusedLineInTheGridKeepsTheTicketsNumber) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen);
    w.UpToLines("5551234");
    const std::string num = w.pos->wwDBEInvNum.Text();
    ASSERT_FALSE(num.empty()) << w.AllMessages();
    // The number in hand offered again up to its last time: still the same.
    for (int i = 0; i < 3; ++i) w.pos->SpeedButton24.UserClick();
    ASSERT_EQ(w.pos->wwDBEInvNum.Text(), num);
    w.pos->wwDBGrid1.UserClick();
    w.pos->wwDBECliNum.UserClick();  // shut: the number goes to the grid
    w.h.dialogs.Answer(ui::mrYes);   // "No Barcode"
    w.Keys("5559999\r");
    w.h.dialogs.Answer(ui::mrYes);   // "No Barcode", if the line is tried again
    w.pos->SpeedButton24.UserClick();
    EXPECT_EQ(w.pos->wwDBEInvNum.Text(), num);
    EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Num").AsString(), num);
    // The refused line mended, then a shirt.
    if (!w.pos->wwDBGrid1.Focused()) w.pos->wwDBGrid1.UserClick();
    w.Keys("2\r");
    w.pos->TMButtons[0]->UserClick();
    w.MB(1).UserClick();
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    w.pos->PressKey(ui::vk::F10);
    ASSERT_EQ(w.RowsOf("inv").size(), 1u) << w.AllMessages();
    EXPECT_EQ(w.RowsOf("inv")[0].at("Num"), num);
    const auto lines = w.RowsOf("invl");
    EXPECT_FALSE(lines.empty());
    for (const Fields& l : lines) EXPECT_EQ(l.at("Num"), num) << "a line stored under another number";
    EXPECT_EQ(w.RowsWith("histl", "Num", num).size(), lines.size());
    moneycheck::ExpectMoneyAddsUp(*w.data);
  }
}

// A card slip that does not print is told as the payment's receipt is (the
// charge stands); the second copy's failure goes to the log.
TEST(CounterSequences, ACardSlipThatDoesNotPrintIsTold) {
  devtest::PrivateCupsd cupsd;  // no queue named "Receipts"
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  Counter w(false);
  const std::size_t before = w.Messages().size();
  testing::internal::CaptureStderr();
  payments::PrintCardReceipts(*w.pos, payments::CardReceipt{"Tintoreria Sol", "Calle 1", "San Juan", "5551234",
                                                            kdb::Currency::FromInt(10), "4444", "A1", "R1", ""});
  const std::string log = testing::internal::GetCapturedStderr();
  devices::SetSpooler(nullptr);
  const std::vector<std::string> all = w.Messages();
  ASSERT_EQ(all.size(), before + 1) << w.AllMessages();
  EXPECT_EQ(all.back(),
            "No se imprimio el comprobante de la tarjeta en la impresora \"Receipts\": la impresora no existe o no "
            "responde. El pago quedo registrado.");
  EXPECT_NE(log.find("comprobante de la tarjeta"), std::string::npos) << log;
}


// A deposit taken at the save is the saved ticket's own, however the
// ticket came to hand: a ticket moved to another client ("Cambia Fac", its
// number never typed in the number field) and saved with "&Pago Adelanta"
// is the one the payment form pays, not the ticket last typed there; and
// no ticket carries a deposit its journal does not show.
TEST(CounterSequences, APrepaymentAtTheSavePaysTheTicketInHand) {
  Counter w(false);
  std::vector<std::string> nums;
  for (const char* client : {"5551234", "5559999"}) {
    w.UpToLines(client);
    nums.push_back(w.pos->wwDBEInvNum.Text());
    w.pos->TMButtons[0]->UserClick();
    w.MB(3).UserClick();  // a blouse, 4.00
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    w.pos->Button2.UserClick();
  }
  // The first ticket goes to the second client.
  w.OnModal("TChangeInvFF", [&](ui::Form& form) {
    auto& d = dynamic_cast<counter::TChangeInvFF&>(form);
    d.wwDBEdit1.Text = nums[0];
    d.PressKey(ui::vk::Return);
    d.Edit2.Text = "";
    d.Type("5559999\r");
    d.BitBtn1.UserClick();
  });
  w.SignIn();
  w.pos->Cambia1.Click();
  ASSERT_EQ(w.pos->ChangeInv, "A");
  w.pos->Type("\r");
  w.pos->wwDBComboBox2.UserSelect(2);
  ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
  std::string paying;
  w.OnModal("Tcobro1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::Tcobro1F&>(form);
    paying = w.pos->wwTBLInv->FieldByName("Num").AsString();
    f.ENpaid.SetFocus();
    f.Type("3");
    f.BitBtnPrepago.UserClick();
  });
  const std::size_t before = w.Messages().size();
  w.AnswerSave(&payments::TSaveInvF::BitBtn3);
  w.pos->Button2.UserClick();
  EXPECT_EQ(paying, nums[0]);
  EXPECT_FALSE(Mentions(w.Messages(), "no se guardo", before)) << w.AllMessages();
  EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", nums[0]).at("Deposit"), "3");
  EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", nums[1]).at("Deposit"), "0");
  std::vector<std::string> prepaid;
  for (const Fields& r : w.RowsOf("trans"))
    if (r.at("Type") == "PP") prepaid.push_back(r.at("InvNum"));
  EXPECT_EQ(prepaid, std::vector<std::string>{nums[0]});
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// F11 (the advance payment) while a ticket is being written, its number
// and operator fields shut: nothing starts, nothing is said (no error of
// the toolkit's), no mark is left for a payment form, and the ticket stays
// in hand. Headless and on screen.
TEST(CounterSequences, F11WhileATicketIsWrittenStartsNoPayment) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen);
    // A quick clerk: the ticket's lines reached before the menus' unlock
    // (a tenth of a second after the operator field) has come.
    w.pos->wwDBEOperator.UserClick();
    w.OnModal("TOperPasswf", [](ui::Form& d) { d.Type("X\r"); });
    w.pos->Type("AA\r");
    w.pos->wwDBECliNum.SetFocus();
    w.pos->Type("5551234\r");
    w.pos->wwDBEInvNum.UserClick();
    w.pos->SpeedButton24.UserClick();
    w.pos->Type("\r");
    w.pos->wwDBComboBox2.UserSelect(2);
    ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
    const std::string num = w.pos->wwDBEInvNum.Text();
    w.h.clock.Advance(std::chrono::milliseconds(200));
    if (onScreen) QCoreApplication::processEvents();
    w.pos->TMButtons[0]->UserClick();
    w.MB(1).UserClick();
    ASSERT_NE(w.entry, nullptr);
    w.entry->wwDBENumi->UserClick();
    const std::size_t before = w.Messages().size();
    w.F(11);
    EXPECT_EQ(w.Messages().size(), before) << w.AllMessages();
    EXPECT_NE(w.pos->fromwhereflag, "SBPagoAd");
    EXPECT_EQ(w.Focus(), "wwDBENumi");
    EXPECT_EQ(w.pos->wwDBEInvNum.Text(), num) << "the same ticket in hand";
    EXPECT_EQ(w.pos->wwTBLInv->State(), kdb::dsInsert);
    for (const auto& p : w.h.Problems()) ADD_FAILURE() << p;
  }
}

}  // namespace
// A saved ticket's number typed into a new ticket's number field, then the
// operator asked for again: the new ticket is dropped, the saved one keeps
// its lines. Twice, the second time after the first.
TEST(CounterSequences, ASavedTicketsNumberInANewTicketKeepsItsLinesAtTheNextOperator) {
  Counter w(false);
  const std::string saved = w.SavedShirtTicket("5551234");
  ASSERT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    w.SignIn();
    w.pos->wwDBECliNum.UserClick();
    w.pos->Type("5551234\r");
    ASSERT_TRUE(w.pos->wwDBEInvNum.Focused());
    w.pos->Type(saved);
    w.pos->TBOperb16.UserClick();
    EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u) << "the saved ticket's line stays";
  }
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

}  // namespace counter_sequences

namespace counter_sequences {
namespace {

// "Tags" from the menu on a new ticket, its lines open or just numbered:
// the number in the ticket field is the ticket in hand's, not a saved
// one's to print tags for. The ticket stays in hand with its number; its
// lines are its own, never written under the ticket the window would have
// moved to; F3 drops it whole and the saved ticket keeps its one line.
TEST(CounterSequences, TagsOnANewTicketLeavesItInHand) {
  Counter w(false);
  const std::string saved = w.SavedShirtTicket("5551234");
  ASSERT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u) << w.AllMessages();
  auto* tags = w.pos->Find<ui::MenuItem>("SBTags");
  ASSERT_NE(tags, nullptr);
  for (const bool linesOpen : {true, false, true}) {
    SCOPED_TRACE(linesOpen ? "lines open" : "just numbered");
    std::string num;
    if (linesOpen) {
      w.UpToLines("5559999");
      num = w.pos->wwDBEInvNum.Text();
      w.pos->TMButtons[0]->UserClick();
      w.MB(1).UserClick();
      tags->Click();
    } else {
      w.SignIn();
      w.pos->wwDBECliNum.SetFocus();
      w.pos->Type("5559999\r");
      w.pos->wwDBEInvNum.UserClick();
      w.pos->SpeedButton24.UserClick();
      num = w.pos->wwDBEInvNum.Text();
      tags->Click();
      w.pos->Type("\r");
      w.pos->wwDBComboBox2.UserSelect(2);
      ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
      w.pos->TMButtons[0]->UserClick();
      w.MB(1).UserClick();
    }
    ASSERT_NE(num, saved);
    EXPECT_EQ(w.pos->wwDBEInvNum.Text(), num);
    EXPECT_EQ(w.pos->wwTBLInv->State(), kdb::dsInsert) << "the ticket in hand";
    EXPECT_EQ(w.pos->wwTBLInv->FieldByName("Num").AsString(), num);
    w.MB(3).UserClick();
    EXPECT_EQ(w.RowsWith("invl", "Num", num).size(), 2u);
    EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u) << "no line on the saved ticket";
    w.h.dialogs.Answer(ui::mrYes);
    w.F(3);
    EXPECT_TRUE(w.RowsWith("invl", "Num", num).empty()) << w.AllMessages();
    EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u);
  }
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

}  // namespace
}  // namespace counter_sequences

namespace counter_sequences {
namespace {
// "Cambia Factura" on the payment form of a ticket taken up by its
// number: the change goes on to the ticket's due day, never back to the
// operator field as after a payment (that dropped the change and left the
// client and number fields it shut closed: the next sign-in went on to the
// client's name, and no ticket could start). Left there for the operator
// field, the change is dropped: the sign-in goes on to the client's number
// and a new ticket for another client starts. Headless and on screen,
// twice.
TEST(CounterSequences, AChangeFromThePaymentFormLeavesTheNextTicketToAnyClient) {
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen ? "on screen" : "headless");
    Counter w(onScreen);
    const std::string saved = w.SavedShirtTicket("5551234");
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      w.OnModal("Tcobro1F", [](ui::Form& f) { dynamic_cast<payments::Tcobro1F&>(f).SpeedButton6.UserClick(); });
      bool changed = false;
      w.OnModal("TChangeInvFF", [&](ui::Form& f) {
        auto& d = dynamic_cast<counter::TChangeInvFF&>(f);
        EXPECT_EQ(d.wwDBEdit1.Text(), saved);
        d.PressKey(ui::vk::Return);  // the ticket and its client
        d.Type("\r");                // that client taken
        changed = d.BitBtn1.Visible();
        d.BitBtn1.UserClick();
      });
      w.SavedTicketByNumber("5551234", saved);
      ASSERT_TRUE(changed) << w.AllMessages();
      EXPECT_EQ(w.pos->ChangeInv, "A");
      EXPECT_EQ(w.Focus(), "wwDbdatet") << "the changed ticket's due day";

      w.pos->wwDBEOperator.UserClick();
      w.SignIn();
      EXPECT_EQ(w.pos->ChangeInv, "");
      ASSERT_EQ(w.Focus(), "wwDBECliNum") << w.AllMessages();
      w.Keys("5559999\r");
      EXPECT_EQ(w.pos->EdPatName.Text(), "LOPEZ, ANA");
      ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
      w.pos->SpeedButton24.UserClick();
      EXPECT_FALSE(w.pos->wwDBEInvNum.Text().empty()) << "F5 gives a number";
      EXPECT_EQ(w.Focus(), "wwDbdatet");
      w.F(3);
    }
    EXPECT_EQ(roadtest::Only(w.RowsOf("inv"), "Num", saved).at("Pat"), "5551234");
    moneycheck::ExpectMoneyAddsUp(*w.data);
  }
}

// A payment from the ticket field writes the client's balance through the
// posting's own cursor. The client's row the counter shows is then read
// again: the starch box clicked next edits the row as it is stored (kept
// stale, the engine refused the edit: "otro usuario ... cambio o borro el
// registro"), and the books still agree. Twice: the second payment
// follows the first's edit.
TEST(CounterSequences, AClientFieldClickedAfterAPaymentEditsTheRowAsStored) {
  Counter w(false);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string saved = w.SavedShirtTicket("5551234");
    w.OnModal("Tcobro1F", [](ui::Form& f) {
      auto& c = dynamic_cast<payments::Tcobro1F&>(f);
      c.SBEdit5.UserClick();
      c.BitBtn1.UserClick();
    });
    w.SavedTicketByNumber("5551234", saved);
    const std::size_t said = w.Messages().size();
    auto* starch = w.pos->Find<ui::DBCheckBox>("DBCheckBox1");
    ASSERT_NE(starch, nullptr);
    const bool was = starch->Checked();
    starch->UserClick();
    EXPECT_EQ(w.Messages().size(), said) << w.AllMessages();
    EXPECT_NE(starch->Checked(), was) << "the click took";
    w.F(3);
    moneycheck::ExpectMoneyAddsUp(*w.data);
  }
}

// F4 between tickets opens the chooser of the client's saved tickets, which
// marks them through its own cursor. Cancelled, it gives the counter back
// its blank ticket: with the focus held meanwhile by a month the birthday
// field refused (taken back with Esc), the client typed next starts a new
// ticket (the counter was left on the client's stored ticket, and typing
// the client put that ticket in edit and met the engine's "otro usuario
// ... cambio o borro el registro" on 'Inv'). The stored ticket keeps its
// client, money and lines. On screen, twice.
TEST(CounterSequences, AChooserCancelledBetweenTicketsLeavesTheNextTicketNew) {
  Tables rows = ShopRows();
  rows["Birthday"] = {{{"Num", "5551234"}, {"Num2", "0"}, {"BMonth", "5"}, {"BDay", "12"}}};
  Counter w(true, rows);
  const std::string saved = w.SavedShirtTicket("5551234");
  const Fields stored = roadtest::Only(w.RowsOf("inv"), "Num", saved);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    w.UpToLines("5551234");
    // A month the birthday field refuses holds the focus past F3 and the
    // chooser, until Esc takes the month back.
    auto* month = w.pos->Find<ui::DBEdit>("wwDBEdit7");
    ASSERT_NE(month, nullptr);
    month->UserClick();
    ASSERT_EQ(w.Focus(), "wwDBEdit7") << w.AllMessages();
    w.Keys("abc");
    w.F(3);
    bool chosen = false;
    w.OnModal("TChooseF", [&](ui::Form& f) {
      chosen = true;
      dynamic_cast<payments::TChooseF&>(f).BitBtn1.UserClick();
    });
    w.F(4);
    ASSERT_TRUE(chosen) << w.AllMessages();
    w.Key(Qt::Key_Escape, ui::vk::Escape);
    w.pos->wwDBECliNum.UserClick();
    ASSERT_EQ(w.Focus(), "wwDBECliNum") << w.AllMessages();
    const std::size_t said = w.Messages().size();
    w.Keys("5551234\r");
    EXPECT_EQ(w.Messages().size(), said) << w.AllMessages();
    EXPECT_EQ(w.pos->EdPatName.Text(), "GARCIA, ANA");
    ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
    w.pos->SpeedButton24.UserClick();
    const std::string num = w.pos->wwDBEInvNum.Text();
    EXPECT_FALSE(num.empty()) << "F5 gives a number";
    EXPECT_NE(num, saved);
    EXPECT_EQ(w.Focus(), "wwDbdatet");
    w.F(3);
  }
  const Fields after = roadtest::Only(w.RowsOf("inv"), "Num", saved);
  // Every field as saved but the chooser's own marks.
  for (const auto& [field, value] : stored)
    if (field != "Tailor" && field != "Post" && field != "Selected") EXPECT_EQ(after.at(field), value) << field;
  EXPECT_EQ(w.RowsWith("invl", "Num", saved).size(), 1u);
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

// "Reinicia" with a ticket's lines open: the window starts over on a fresh
// ticket, and the header the lines shut opens again (it stayed shut, the
// operator field too: nothing could take the focus). The dropped ticket's
// lines go with it: the next client's F5, offered the same number, got
// them on his ticket (saved and printed as his). Twice in a row; every
// line stored belongs to a saved ticket, and the saved ticket holds only
// what was pressed for its own client.
TEST(CounterSequences, StartingOverWithTheLinesOpenLeavesNothingToTheNextTicket) {
  Counter w(false);
  auto* again = w.pos->Find<ui::SpeedButton>("SpeedButton11");
  ASSERT_NE(again, nullptr);
  std::vector<std::string> saved;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dropped = w.ShirtAndBlouseInHand("5551234");
    ASSERT_FALSE(dropped.empty());
    ASSERT_EQ(w.RowsWith("invl", "Num", dropped).size(), 2u) << "the dropped ticket's lines were stored";
    ASSERT_FALSE(w.pos->wwDBEOperator.Enabled()) << "the lines shut the header";
    again->UserClick();
    EXPECT_TRUE(w.RowsWith("invl", "Num", dropped).empty()) << "the dropped ticket's lines stay behind";
    w.SignIn();
    ASSERT_EQ(w.Focus(), "wwDBECliNum") << w.AllMessages();
    w.pos->Type("5559999\r");
    EXPECT_EQ(w.pos->EdPatName.Text(), "LOPEZ, ANA");
    ASSERT_EQ(w.Focus(), "wwDBEInvNum") << w.AllMessages();
    w.pos->SpeedButton24.UserClick();
    const std::string num = w.pos->wwDBEInvNum.Text();
    ASSERT_FALSE(num.empty()) << "F5 gives a number";
    EXPECT_EQ(w.Focus(), "wwDbdatet");
    w.pos->Type("\r");
    w.pos->wwDBComboBox2.UserSelect(2);
    ASSERT_EQ(w.Focus(), "wwDBGrid1") << w.AllMessages();
    const std::string mine = w.pos->wwDBEInvNum.Text();
    EXPECT_EQ(mine, num);
    EXPECT_TRUE(w.RowsWith("invl", "Num", mine).empty()) << "the new ticket starts with no line";
    w.pos->TMButtons[0]->UserClick();
    w.MB(3).UserClick();  // LOPEZ's blouse, nothing else
    w.AnswerSave(&payments::TSaveInvF::BitBtn1);
    w.pos->Button2.UserClick();
    const Fields inv = roadtest::Only(w.RowsOf("inv"), "Num", mine);
    EXPECT_EQ(inv.at("Pat"), "5559999");
    EXPECT_EQ(inv.at("Total"), "4");
    const auto lines = w.RowsWith("invl", "Num", mine);
    ASSERT_EQ(lines.size(), 1u) << "only LOPEZ's own line";
    EXPECT_NE(lines[0].at("Desc").find("Blusa"), std::string::npos) << lines[0].at("Desc");
    saved.push_back(mine);
  }
  for (const Fields& l : w.RowsOf("invl"))
    EXPECT_NE(std::find(saved.begin(), saved.end(), l.at("Num")), saved.end())
        << "a line under " << l.at("Num") << ", no saved ticket's: " << l.at("Desc");
  moneycheck::ExpectMoneyAddsUp(*w.data);
}

}  // namespace
}  // namespace counter_sequences
