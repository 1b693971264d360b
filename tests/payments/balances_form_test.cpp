// The balance-payment form driven through its controls from the counter's
// balance button: the cash payment with change, the tender list and its
// journal, the suggestions, typed cents, coins and bill pictures, the
// settings flags, amounts refused, the group view of balances with a card
// on file and the gates of the batch, and a picture of the form.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <sstream>

#include <filesystem>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "counter/counter_payments.h"
#include "customers/client_panel.h"
#include "payments/card_not_present_form.h"
#include "payments/cobro_bal_form.h"
#include "platform/devices/spooler.h"
#include "platform/qt/qt_bridge.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/payments/support/screen_keys.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/support/picture_path.h"

namespace {

using paytest::RowOf;
using payments::TcobroBalf;

// Builds a shop whose only client is 5551234 with the given balance. The flags replace the value
// of an Inv_Text9 entry already in the shop's settings; without such an entry they would have no
// effect. The tests pass 25 characters, and each flag counts by its position in the string.
paytest::Shop ClientOwing(const char* balance, const char* flags = ".........................") {
  paytest::Shop shop;
  paytest::Client c;
  c.Num = 5551234;
  c.Balance = balance;
  shop.clients = {c};
  for (auto& [k, v] : shop.system)
    if (k == "Inv_Text9") v = flags;
  return shop;
}

// Fixture that opens the counter with its own settings store and drives the payment form through
// scripts. The checks on the tables follow the script, once the form has closed and the button's
// handler has returned.
class BalanceForm : public paytest::CounterTest {
 protected:
  // Hides the base class's Open so that a test gives only the shop and a rank. The operator "AA"
  // and the workstation "2" set here are the values expected later in Oper and Wsid of the journal
  // row.
  void Open(const paytest::Shop& shop, int rank = 5) {
    CounterTest::Open(shop, "AA", rank);
    PrintersTakeEverything();  // the receipt asked for by default
    // The counter gets a pointer to the fixture's store, not a copy, so a test can still change a
    // setting after Open, as the missing-printer test does with InvoicePrinter.
    pos->VariablesF = &settings;
    settings.WSIDLab = "2";
    settings.LabelMinDisc = "0";
  }
  // The client of the counter is `num`; the balance button runs `script`.
  void PayBalance(std::function<void(TcobroBalf&)> script, int num = 5551234) {
    // The client table has to be open before Locate can place it on the client to be paid for. If
    // the client is not found, ASSERT_TRUE leaves only PayBalance, and the calling test runs on to
    // its own checks.
    app::OpenIfClosed(*pos->wwTBLPat);
    ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Integer(num), 0));
    // The script is registered before the click because the form runs modally inside the button's
    // handler. The cast is to a reference, so a form of another type throws instead of handing the
    // script a null pointer.
    h.driver.OnModal("TcobroBalf", [script](ui::Form& f) { script(dynamic_cast<TcobroBalf&>(f)); });
    // Scripts may capture the test's locals by reference because they run during this call, while
    // those locals are alive. An ASSERT failing in a script leaves only the script, so its closing
    // button is then not pressed.
    paytest::ControllerOf<counter::TCounterPayments>(*pos)->SBPagoBClick(nullptr);
  }
  app::TVariablesStore settings;
};

// On the screen, the amount selected on entering the paid and handed-over
// cells is replaced by what is typed, never added to.
TEST_F(BalanceForm, TypingOnScreenReplacesTheAmountOfACellEntered) {
  // Qt needs its application object before any window exists, so this comes ahead of the counter
  // and the form.
  ui::qt::EnsureApplication();
  Open(ClientOwing("50"));
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  PayBalance([](TcobroBalf& f) {
    ui::qt::WindowOf(f);
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    ASSERT_FALSE(f.ENPaid.Text().empty()) << "the cell holds an amount to be typed over";
    // Nothing is selected by the test here: it relies on the selection the cell makes on being
    // entered. Without it, "20" would join the amount already in the cell and the next check would
    // fail.
    paytest::TypeOnScreen(f.ENPaid, "20");
    EXPECT_EQ(f.ENPaid.Text(), "20");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    ASSERT_TRUE(f.wwDBEdit3.Focused());
    paytest::TypeOnScreen(f.wwDBEdit3, "25");
    EXPECT_EQ(f.wwDBEdit3.Text(), "25");
    f.PressKey(ui::vk::Tab);
    // Change is the amount handed over less the amount paid: 25 - 20 = 5.00. Only the 20 comes off
    // the balance, so 50 becomes 30 below.
    EXPECT_EQ(f.ENChangeDue.Text(), "5.00");
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "30");
}

// The balance's paid cell takes no minus; its discount (or credit) may
// be negative; neither takes more than two decimals.
TEST_F(BalanceForm, ThePaidAndDiscountCellsTakeOnlyWhatTheirPicturesAllow) {
  ui::qt::EnsureApplication();
  Open(ClientOwing("50"));
  // Each refused key brings a message of its own, so messages are acknowledged as they come
  // instead of one answer being queued.
  h.dialogs.AcknowledgeMessages();
  PayBalance([this](TcobroBalf& f) {
    ui::qt::WindowOf(f);
    ASSERT_TRUE(f.ENDiscount.Focused());
    f.ENDiscount.SelectAll();
    // The count taken before typing keeps earlier messages out of the check, which looks only at
    // those these keys cause.
    size_t said = h.dialogs.Texts().size();
    // The minus, the 2, the point, the 5 and the 0 are taken; the last 5 would be a third decimal
    // and is refused, leaving -2.50 and one message.
    paytest::TypeOnScreen(f.ENDiscount, "-2.505");
    EXPECT_EQ(f.ENDiscount.Text(), "-2.50");
    EXPECT_EQ(h.dialogs.Texts().size() - said, 1u) << "the third decimal refused with a word";
    // A negative discount goes straight on to the paid cell, whereas the positive 15 in the
    // refused-amounts test stops first at the list of reasons.
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    said = h.dialogs.Texts().size();
    // The refused keys are skipped and typing goes on: "-" is dropped, 1 stays, "e" is dropped,
    // then 0.25 follows and the 7 is dropped. That gives 10.25 and three messages.
    paytest::TypeOnScreen(f.ENPaid, "-1e0.257");
    EXPECT_EQ(f.ENPaid.Text(), "10.25");
    EXPECT_EQ(h.dialogs.Texts().size() - said, 3u) << "\"-\", \"e\" and the third decimal refused with a word";
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "50");
}

// Takes the whole keyboard path of a cash payment, checking where the focus lands after each step,
// then follows the same 20 through the client, the journal and the day's totals.
TEST_F(BalanceForm, ACashPaymentWithChangeLowersTheBalance) {
  Open(ClientOwing("50"));
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  PayBalance([](TcobroBalf& f) {
    EXPECT_TRUE(f.ENDiscount.Focused());
    EXPECT_EQ(f.DBEdit1.Text(), "5551234");
    EXPECT_EQ(f.DBEdit2.Text(), "50.00");
    EXPECT_EQ(f.ENBalance.Text(), "50.00");
    EXPECT_EQ(f.Width(), 700);
    f.PressKey(ui::vk::Tab);
    EXPECT_TRUE(f.ENPaid.Focused()) << "no discount: on to the amount paid";
    EXPECT_TRUE(f.PayWarning.Visible());
    f.Type("20");
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.wwDBCBPayM.Focused());
    f.wwDBCBPayM.UserSelect(payments::kCash);
    EXPECT_TRUE(f.wwDBEdit3.Focused()) << "cash goes on to the amount handed over";
    f.Type("25");
    f.PressKey(ui::vk::Tab);
    EXPECT_TRUE(f.BitBtn1.Focused());
    EXPECT_EQ(f.ENChangeDue.Text(), "5.00");
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(h.dialogs.Texts().back(), "Presione Enter para continuar");
  // The client is credited with the 20 paid, not the 25 handed over: Balance goes from 50 to 30
  // and DollarToDate shows 20.
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance", "DollarToDate", "ActivityCount"}),
            (std::map<std::string, std::string>{{"Balance", "30"}, {"DollarToDate", "20"}, {"ActivityCount", "1"}}));
  // Cash in the journal is likewise the amount kept after change, 20, and Discl is 0 because no
  // discount was given.
  EXPECT_EQ(RowOf(data, "trans", "Pat", 5551234, {"InvNum", "Pay", "Cash", "Type", "Wsid", "Oper", "Discl"}),
            (std::map<std::string, std::string>{{"InvNum", "99999999"}, {"Pay", "20"}, {"Cash", "20"}, {"Type", "Ba"},
                                                {"Wsid", "2"}, {"Oper", "AA"}, {"Discl", "0"}}));
  kdb::TKDBTable& day = data.Open("day");
  // The table must stand on its first record before the fields are read. The 20 appears twice
  // there, once as money paid to balances and once in the cash bucket.
  day.First();
  EXPECT_EQ(day.FieldByName("PayToBal").AsString(), "20");
  EXPECT_EQ(day.FieldByName("Cash").AsString(), "20");
  day.Close();
  EXPECT_EQ(pos->CcTrNum, "5551234");
}

// The receipt asked for on a printer the print server does not have: the
// operator is told which printer and why, and the payment stays booked.
TEST_F(BalanceForm, AReceiptOnAPrinterThatIsGoneIsToldAndThePaymentStands) {
  devtest::PrivateCupsd cupsd;  // no queue at all
  Open(ClientOwing("50"));
  // The spooler is handed over to the devices layer and works through the private server's socket,
  // so that server has to live as long as the spooler is installed.
  devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd.Socket()));
  settings.InvoicePrinter = "Muerta";
  h.dialogs.AcknowledgeMessages();
  PayBalance([](TcobroBalf& f) {
    f.RadioGroup2.UserSelect(1);  // print a receipt
    // Setting the focus directly skips the discount cell, so this payment carries no discount and
    // no reason is asked for.
    f.ENPaid.SetFocus();
    f.Type("20");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.Type("20");
    f.PressKey(ui::vk::Tab);
    f.BitBtn1.UserClick();
  });
  // Takes the spooler out while the local print server still exists; it is destroyed at the end of
  // the test, and a spooler left behind would point at a dead socket.
  devices::SetSpooler(nullptr);
  EXPECT_EQ(RowOf(data, "trans", "Pat", 5551234, {"Pay", "Type"}),
            (std::map<std::string, std::string>{{"Pay", "20"}, {"Type", "Ba"}}));
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"})["Balance"], "30");
  const std::vector<std::string>& told = h.dialogs.Texts();
  ASSERT_FALSE(told.empty());
  // The first message is checked, not the last, so the printing failure must be told before
  // anything else. The rows above show that it did not undo the payment.
  EXPECT_EQ(told[0],
            "No se imprimio el recibo del pago en la impresora \"Muerta\": la impresora no existe o no responde. "
            "El pago quedo registrado.");
}

TEST_F(BalanceForm, TheTenderListSetsTheJournalAndTheDayBucket) {
  // The journal and the day do not sort tenders alike. A check of 15 is written to the journal's
  // Card field with CardType 1, yet the day adds it to Cash; debit goes to ATM and Amex to
  // CreditCard.
  struct Case {
    int item;
    const char* cardType;
    const char* bucket;
  } cases[] = {{payments::kCheck, "1", "Cash"}, {payments::kDebit, "5", "ATM"}, {payments::kAmex, "2", "CreditCard"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Each case gets a new data folder, so the single journal row and the bucket of exactly 15
    // come from this payment alone. The counter is therefore opened by hand here instead of
    // through Open.
    apptest::ShopData& folder = Fresh();
    ClientOwing("40").Make(folder);
    pos = &paytest::OpenCounter();
    PrintersTakeEverything();  // the receipt asked for by default
    pos->VariablesF = &settings;
    h.dialogs.Answer(ui::mrOk);
    PayBalance([&](TcobroBalf& f) {
      f.PressKey(ui::vk::Tab);
      f.Type("15");
      f.PressKey(ui::vk::Tab);
      f.wwDBCBPayM.UserSelect(c.item);
      EXPECT_TRUE(f.BitBtn1.Focused()) << "any item but cash goes to the posting button";
      f.BitBtn1.UserClick();
    });
    EXPECT_EQ(RowOf(folder, "trans", "Pat", 5551234, {"Card", "CardType"}),
              (std::map<std::string, std::string>{{"Card", "15"}, {"CardType", c.cardType}}));
    kdb::TKDBTable& day = folder.Open("day");
    day.First();
    EXPECT_EQ(day.FieldByName(c.bucket).AsString(), "15");
    day.Close();
    // Releases this case's forms before the next pass makes another folder; pos is assigned again
    // there before it is used.
    ui::App().FreeForms();
  }
}

TEST_F(BalanceForm, SuggestionsFollowThePaidAmountAndTypedCents) {
  // The shown list holds the four captions after the paid amount alone, the after list those once
  // typed has been entered as the amount handed over. Typed digits act as cents: 35 turns 13 into
  // 13.35. With 25, the first caption stays at 12.3, since 12.25 would not cover the 12.30 due. An
  // empty typed leaves the captions alone.
  struct Case {
    const char* paid;
    std::vector<std::string> shown;
    const char* typed;
    std::vector<std::string> after;
  } cases[] = {
      {"12.30", {"12.3", "13", "15", "20"}, "35", {"12.35", "13.35", "15.35", "20.35"}},
      {"12.30", {"12.3", "13", "15", "20"}, "25", {"12.3", "13.25", "15.25", "20.25"}},
      {"14", {"14", "14", "20", "30"}, "", {"14", "14", "20", "30"}},
      {"9.99", {"9.99", "10", "15", "20"}, "", {"9.99", "10", "15", "20"}},
  };
  // One counter serves all the cases because each ends in cancel: the balance stays 80 and no
  // closing message needs an answer.
  Open(ClientOwing("80"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paid) + " then " + c.typed);
    PayBalance([&](TcobroBalf& f) {
      f.PressKey(ui::vk::Tab);
      f.Type(c.paid);
      f.PressKey(ui::vk::Tab);
      f.wwDBCBPayM.UserSelect(payments::kCash);
      ASSERT_TRUE(f.wwDBEdit3.Focused());
      // Reads the captions anew at each call, in the order of the expected lists, which is not the
      // order of the buttons' numbers.
      auto captions = [&] {
        return std::vector<std::string>{f.SBEdit8.Caption(), f.SBEdit9.Caption(), f.SBEdit5.Caption(),
                                        f.SBEdit7.Caption()};
      };
      EXPECT_EQ(captions(), c.shown);
      f.Type(c.typed);
      EXPECT_EQ(captions(), c.after);
      f.BitBtn4.UserClick();
    });
  }
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0) << "cancel posts nothing";
}

TEST_F(BalanceForm, CoinsBillsAndASuggestionFillTheTenderedAmount) {
  Open(ClientOwing("80"));
  PayBalance([](TcobroBalf& f) {
    // A bill pressed first in the discount field restarts it from 0; again, it adds.
    f.ENDiscount.Text = "7.00";
    f.Image2.UserClick();
    EXPECT_EQ(f.ENDiscount.Text(), "5.00");
    f.Image2.UserClick();
    EXPECT_EQ(f.ENDiscount.Text(), "10.00");
    // Back to zero, so that Tab goes on to the paid cell instead of stopping at the list of
    // reasons for a discount.
    f.ENDiscount.Text = "0";
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    f.Type("20.40");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    ASSERT_TRUE(f.wwDBEdit3.Focused());
    // The amount handed over starts as a copy of the amount paid, which is what the coins then
    // work on.
    EXPECT_EQ(f.wwDBEdit3.Text(), "20.40");
    f.SB25.UserClick();
    EXPECT_EQ(f.wwDBEdit3.Text(), "20.25") << "the first coin replaces the cents";
    f.SB25.UserClick();
    EXPECT_EQ(f.wwDBEdit3.Text(), "20.50");
    EXPECT_EQ(f.ENChangeDue.Text(), "0.10");
    // The suggestion carries the cents entered with the coins: 30 with .50 gives 30.50, and the
    // change is 30.50 - 20.40 = 10.10. Pressing it also moves on to the posting button.
    f.SBEdit7.UserClick();
    EXPECT_TRUE(f.BitBtn1.Focused());
    EXPECT_EQ(f.wwDBEdit3.Text(), "30.50");
    EXPECT_EQ(f.ENChangeDue.Text(), "10.10");
    f.BitBtn4.UserClick();
  });
}

TEST_F(BalanceForm, SettingsFlagsShapeTheForm) {
  // Against the first row, a 7 in the seventh place changes the receipt choice from 1 to 0, and an
  // n in the twenty-third takes two tenders off the list of eight. An 8 in the eighth place locks
  // the paid cell at rank 3 but not at rank 4.
  struct Case {
    const char* flags;
    int rank;
    int receipt;
    int items;
    bool paidReadOnly;
  } cases[] = {
      {".........................", 5, 1, 8, false},
      {"......7..................", 5, 0, 8, false},
      {"......................n..", 5, 1, 6, false},
      {".......8.................", 3, 1, 8, true},
      {".......8.................", 4, 1, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " rank " + std::to_string(c.rank));
    apptest::ShopData& folder = Fresh();
    ClientOwing("10", c.flags).Make(folder);
    pos = &paytest::OpenCounter("AA", c.rank);
    pos->VariablesF = &settings;
    PayBalance([&](TcobroBalf& f) {
      EXPECT_EQ(f.RadioGroup2.ItemIndex(), c.receipt);
      EXPECT_EQ(f.wwDBCBPayM.Items.Count(), c.items);
      EXPECT_EQ(f.ENPaid.ReadOnly(), c.paidReadOnly);
      // The button to the group view depends on the rank alone: shown at 4 and 5, hidden at 3,
      // whatever the flags.
      EXPECT_EQ(f.SpeedButton5.Visible(), c.rank >= 4);
      f.BitBtn4.UserClick();
    });
    ui::App().FreeForms();
  }
}

// A credit of 15 against 10 owed must be refused with nothing written and the form still open;
// corrected to 4, the same form then posts.
TEST_F(BalanceForm, AmountsTheBalanceDoesNotCoverAreRefusedUntilCorrected) {
  Open(ClientOwing("10"));
  h.dialogs.AcknowledgeMessages();
  PayBalance([&](TcobroBalf& f) {
    f.Type("15");  // a credit above what is owed
    f.PressKey(ui::vk::Tab);
    EXPECT_TRUE(f.wwDBLookupCombo1.Focused()) << "a discount asks for its reason";
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    f.BitBtn1.UserClick();
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_NE(h.dialogs.Texts().back().find("No se pudo cobrar"), std::string::npos) << h.dialogs.Texts().back();
    EXPECT_EQ(f.ModalResult(), 0) << "the form stays for a correction";
    EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
    f.ENDiscount.SetFocus();
    f.ENDiscount.Text = "4";
    // The first Tab leaves the discount for its reason, the second leaves the reason for the paid
    // cell. Nothing is typed there, so the journal gets Pay 0 with Disc 4, and the balance falls
    // from 10 to 6.
    f.PressKey(ui::vk::Tab);
    f.PressKey(ui::vk::Tab);
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance", "DiscountAmount"}),
            (std::map<std::string, std::string>{{"Balance", "6"}, {"DiscountAmount", "4"}}));
  EXPECT_EQ(RowOf(data, "trans", "Pat", 5551234, {"Disc", "Discl", "Pay"}),
            (std::map<std::string, std::string>{{"Disc", "4"}, {"Discl", "1"}, {"Pay", "0"}}));
}

// Stands in for the transaction finder of another subsystem: its client box.
class TransFinderStandIn : public ui::Form {
 public:
  TransFinderStandIn() : ui::Form("TTransFindF", "TransFindF") { EditCliNUM.Visible = false; }
  ui::Edit EditCliNUM{this, "EditCliNUM"};
};

TEST_F(BalanceForm, BuscaClienteTakesAnotherClientAndTheTouchKeysTypeTheAmounts) {
  // The counter's client panel is bound: the lookup dialog is the counter's.
  // For this test only: later tests of this binary type client numbers the
  // panel would question ("Cliente no existe desea crearlo?"). The
  // counter's own binders go in first, so that putting the list back
  // keeps them when this test runs first.
  paytest::InstallCounter();
  // Copies the list before BindToCounter can add to it. The destructor puts the copy back even
  // when a failed ASSERT leaves the test early.
  struct BindersBack {
    std::vector<app::TPosFBinder> saved = app::TPosFBinders();
    ~BindersBack() { app::TPosFBinders() = std::move(saved); }
  } bindersBack;
  customers::BindToCounter();
  app::Forms().Register("TTransFindF", [](const app::FormContext&) { return std::make_unique<TransFinderStandIn>(); });
  paytest::Shop shop = ClientOwing("50");
  paytest::Client other;
  other.Num = 5550009;
  other.Num2 = 2;
  other.LastNames = "ZAYAS";
  other.FirstName = "EVA";
  other.Balance = "12.5";
  shop.clients.push_back(other);
  Open(shop);
  h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
  PayBalance([&](TcobroBalf& f) {
    EXPECT_EQ(pos->wwDBECliNum.Text(), "5551234") << "entering the discount writes the client back";
    // The lookup opens from inside the payment form, so its script is registered here, just before
    // the button that shows it. "ZA" is enough to find ZAYAS.
    h.driver.OnModal("TPatLookDlg", [](ui::Form& d) {
      d.Type("ZA");
      d.Find<ui::Button>("OKBtn")->UserClick();
    });
    f.BitBtn2.UserClick();
    // The new client starts the form over at the discount, with the balance and both parts of the
    // client number replaced in the form and on the counter.
    EXPECT_TRUE(f.ENDiscount.Focused());
    EXPECT_EQ(f.DBEdit1.Text(), "5550009");
    EXPECT_EQ(f.DBEdit2.Text(), "12.50");
    EXPECT_EQ(f.wwDBEdit1.Text(), "ZAYAS");
    EXPECT_EQ(f.ENBalance.Text(), "12.50");
    EXPECT_EQ(pos->wwDBECliNum.Text(), "5550009");
    ASSERT_NE(pos->Find<ui::Edit>("EdPatnum2"), nullptr);
    EXPECT_EQ(pos->Find<ui::Edit>("EdPatnum2")->Text(), "2");
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    for (char32_t k : {U'1', U'2', U'.', U'5'}) f.TouchKeys1.KeyOf(k)->UserClick();
    EXPECT_EQ(f.ENPaid.Text(), "12.5");
    EXPECT_TRUE(f.ENPaid.Focused()) << "the keys take no focus";
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    // The keys type into whichever cell has the focus, now the amount handed over: 20 - 12.50 =
    // 7.50 change.
    for (char32_t k : {U'2', U'0'}) f.TouchKeys1.KeyOf(k)->UserClick();
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(f.ENChangeDue.Text(), "7.50");
    // The client's transactions open on the client paid for.
    std::string shownFor;
    h.driver.OnModal("TTransFindF", [&](ui::Form& t) {
      auto* cli = t.Find<ui::Edit>("EditCliNUM");
      // The number is noted only if the box is there and visible; otherwise shownFor stays empty
      // and the check after the click fails.
      if (cli && cli->Visible()) shownFor = cli->Text();
      t.Close();
    });
    f.SpeedButton8.Click();
    EXPECT_EQ(shownFor, "5550009");
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(data, "pat", "Num", 5550009, {"Balance"}), (std::map<std::string, std::string>{{"Balance", "0"}}));
  EXPECT_EQ(RowOf(data, "pat", "Num", 5551234, {"Balance"}), (std::map<std::string, std::string>{{"Balance", "50"}}));
  EXPECT_EQ(RowOf(data, "trans", "Pat", 5550009, {"Pay", "Cash"}),
            (std::map<std::string, std::string>{{"Pay", "12.5"}, {"Cash", "12.5"}}));
}

// Five clients chosen so that the list has something to leave out: 5550002 owes nothing, and
// 5550004 owes 30 but gets no card reference from AddCards.
paytest::Shop GroupShop() {
  paytest::Shop shop = ClientOwing("25.50");
  for (auto [num, num2, balance] : {std::tuple{5550001, 0, "12"}, std::tuple{5550002, 1, "0"},
                                    std::tuple{5550003, 0, "7.25"}, std::tuple{5550004, 0, "30"}}) {
    paytest::Client c;
    c.Num = num;
    c.Num2 = num2;
    c.LastNames = "Cliente" + std::to_string(num % 10);
    c.Balance = balance;
    shop.clients.push_back(c);
  }
  return shop;
}

// Call it after Open, which prepares the data folder, and before the group view reads the cards.
// The rows are deliberately out of client order, so the ascending order the test expects cannot
// come from the table.
void AddCards(apptest::ShopData& data) {
  // 5550004 has no card reference: not listed.
  data.With("PatCC", {{{"Num", "5550003"}, {"Num2", "0"}, {"CardNum", "tok-3"}, {"CardNum2", "1111"}},
                      {{"Num", "5551234"}, {"Num2", "0"}, {"CardNum", "tok-1"}, {"CardNum2", "4242"}},
                      {{"Num", "5550002"}, {"Num2", "1"}, {"CardNum", "tok-2"}, {"CardNum2", "0005"}},
                      {{"Num", "5550004"}, {"Num2", "0"}, {"CardNum2", "9999"}},
                      {{"Num", "5550001"}, {"Num2", "0"}, {"CardNum", "tok-0"}, {"CardNum2", "0004"}}});
}

TEST_F(BalanceForm, TheGroupViewListsBalancesWithACardOnFileAndTheBatchIsGated) {
  Open(GroupShop(), 4);
  AddCards(data);
  PayBalance([&](TcobroBalf& f) {
    // Pressed before the group list is open.
    h.dialogs.Answer(ui::mrOk);
    f.SBCobroTodos.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "Cannot perform this operation on a closed dataset");
    f.SpeedButton5.UserClick();
    // The form grows to take in the grid, so two limits are checked: it must still end within
    // 1024, and it must be wide enough for the whole grid.
    EXPECT_LE(f.Left() + f.Width(), 1024) << "on the counter's screen";
    EXPECT_GE(f.Width(), f.wwDBGrid1.Left() + f.wwDBGrid1.Width());
    EXPECT_TRUE(f.wwDBGrid1.Focused());
    EXPECT_FALSE(f.SBSignature.Visible()) << "the card on file is for rank 5";
    // Of five clients, the zero balance and the one without a card reference drop out, leaving
    // three in order of number. The batch question below must name the same three.
    ASSERT_EQ(f.Group().size(), 3u);
    EXPECT_EQ(f.Group()[0].num, 5550001);
    EXPECT_EQ(f.Group()[1].num, 5550003);
    EXPECT_EQ(f.Group()[2].num, 5551234);
    EXPECT_EQ(f.Group()[2].Balance, payments::ParseMoney("25.50"));
    EXPECT_EQ(f.wwDBGrid1.Items.Count(), 3);
    // The batch asks first; "No" charges nothing.
    h.dialogs.Answer(ui::mrNo);
    f.SBCobroTodos.UserClick();
    EXPECT_NE(h.dialogs.Texts().back().find("Cobrar el balance de 3 clientes"), std::string::npos)
        << h.dialogs.Texts().back();
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(paytest::CountRows(data, "trans"), 0);
}

// At rank 5 the group view's "Entrar Firma en Archivo" opens the stored
// cards' record view on the listed client's card.
TEST_F(BalanceForm, TheCardOnFileButtonOpensTheRecordViewOnTheListedClient) {
  Open(GroupShop(), 5);
  AddCards(data);
  // The checks on the card form sit in its script and would pass unnoticed if that form never
  // opened; the count makes sure it did, exactly once.
  int shown = 0;
  h.driver.OnModal("TCardInfoF", [&](ui::Form& form) {
    auto& v = dynamic_cast<payments::TCardInfoF&>(form);
    ++shown;
    EXPECT_EQ(v.EdNum.Text(), "5550003");
    EXPECT_EQ(v.EdToken.Text(), "****1111") << "the token itself is never shown";
    v.BitBtn1.UserClick();
  });
  PayBalance([&](TcobroBalf& f) {
    f.SpeedButton5.UserClick();
    ASSERT_TRUE(f.SBSignature.Visible());
    // Rows count from 0, so 1 is the second listed client, 5550003, whose CardNum2 is the 1111
    // shown behind the asterisks.
    f.wwDBGrid1.UserSelect(1);
    f.SBSignature.UserClick();
    f.BitBtn4.UserClick();
  });
  EXPECT_EQ(shown, 1);
}

TEST_F(BalanceForm, Picture) {
  Open(ClientOwing("50"));
  const std::string picture = kalvotest::PicturePath("balance_payment_form.png");
  PayBalance([&](TcobroBalf& f) {
    f.PressKey(ui::vk::Tab);
    f.Type("20");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCash);
    f.Type("25");
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(f.ENChangeDue.Text(), "5.00");
    // Saved before the form is cancelled, so the picture shows the payment filled in, with its
    // 5.00 change.
    ui::qt::SaveFormImage(f, picture);
    // Every line of the tender buttons and of the group charge shows
    // whole (the style's border and padding take 14 points of a button).
    for (ui::Control* b : std::initializer_list<ui::Control*>{&f.SBdollar, &f.SBVisa, &f.SBamx, &f.SBmc, &f.SBChk,
                                                              &f.SBdebit, &f.SpeedButton5}) {
      QFont font(QString::fromStdString(b->Font.Name()));
      font.setPointSize(b->Font.Size());
      std::string caption = b->Caption();
      // Carriage returns go first because getline splits only at line feeds; one left at the end
      // of a line would be measured as part of its width.
      for (std::size_t at; (at = caption.find('\r')) != std::string::npos;) caption.erase(at, 1);
      std::stringstream lines(caption);
      for (std::string line; std::getline(lines, line);)
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(QString::fromStdString(line)) + 14, b->Width())
            << b->Name() << ": " << line;
    }
    f.BitBtn4.UserClick();
  });
  EXPECT_TRUE(std::filesystem::exists(picture));
}

}  // namespace
