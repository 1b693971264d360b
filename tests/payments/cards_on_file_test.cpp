// The card on file of the client on the main window, driven through its
// controls: a swipe typed as the reader types it into the card-number box
// or the first-name box (15-, 16- and 19-digit cards), the tail of the
// swipe thrown away, the defaults from the client, storing (twice, one
// row), a stored card shown by its last four digits, a typed reference,
// and the rank gate. PatCC and every file of the data folder hold no card
// number, track or verification value afterwards.

#include <gtest/gtest.h>

#include "app/form_registry.h"
#include "customers/card_on_file.h"
#include "platform/qt/qt_bridge.h"
#include "tests/payments/support/gateway_stub.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using customers::TCCF;
using paytest::RowOf;

// Fixture for driving the card form from a counter window. A test calls OpenShop first, because
// that sets the `pos` Show passes on as the form's context; Show then runs the test's script
// inside the modal form. Once the form closes, the test compares the client's PatCC row and the
// collected dialog texts with what it typed.
class CardOnFile : public paytest::CounterTest {
 protected:
  void OpenShop(int rank = 5, bool storedCard = false) {
    customers::RegisterCardOnFile();
    paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
    shop.Make(*owned);
    owned->With("CCMrchnt", {{{"LoginId", "login1"}, {"MerchantEmail", "caja@sol.example"}, {"Currency", "USD"},
                              {"Athorization Code", "s3cr&t"}}});
    // The stored row carries Num 5551234, the same number put in the client box below, so the form
    // finds it. Without storedCard the table holds no row for the client.
    if (storedCard)
      owned->With("PatCC", {{{"Num", "5551234"}, {"Num2", "0"}, {"FirstName", "Ana"}, {"CardNum", "TOK-77"},
                             {"CardNum2", "4444"}, {"ExpMonth", "12"}, {"ExpYear", "2027"}}});
    else
      owned->With("PatCC");
    pos = &paytest::OpenCounter("AA", rank);
    pos->wwTBLPat->Open();
    pos->wwTBLPat->First();
    pos->wwDBECliNum.Text = "5551234";
  }
  void TearDown() override {
    CounterTest::TearDown();
    // "RIVERA/ANA" with the slash appears only in the swiped track, so the last name RIVERA may
    // stay in PatCC. "8642" is the CV2 typed by the swipe test. ADD_FAILURE does not stop the
    // loop, so every offending file is named.
    for (const std::string& f : cardtest::FilesHolding(
             owned->Folder(), {"378282246310005", "5555555555554444", "4000000000000000006", "RIVERA/ANA", "8642"}))
      ADD_FAILURE() << f;
  }
  int Show(std::function<void(TCCF&)> script) {
    // The script has to be registered before ShowForm, which runs the form modally. Casting to a
    // reference throws if the form is not a TCCF, rather than handing the script a null.
    h.driver.OnModal("TCCF", [script](ui::Form& f) { script(dynamic_cast<TCCF&>(f)); });
    return app::ShowForm("TCCF", "Credit Card", app::FormContext{pos, {}});
  }
};

TEST_F(CardOnFile, ASwipeFillsTheFormAndStoringKeepsTheLastFourAndTheExpiryOnly) {
  struct Case {
    const char* name;
    std::string number, last4;
    bool intoFirstName;
  } cases[] = {{"15 digits", "378282246310005", "0005", false},
               {"16 digits", "5555555555554444", "4444", true},
               {"19 digits", "4000000000000000006", "0006", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    OpenShop();
    Show([&](TCCF& f) {
      EXPECT_EQ(f.edtLoginID.Text(), "login1");
      EXPECT_TRUE(f.SBFill.Visible()) << "no card on file yet";
      if (c.intoFirstName) f.edtFirstName.SetFocus();
      else f.SpeedButton2.UserClick();
      // Both tracks are typed, each ended by Enter. The expiry follows the second ^ as year then
      // month: 2709 becomes year 2027 and month 09.
      f.Type("%B" + c.number + "^RIVERA/ANA^2709101000000?\r;" + c.number + "=27091010000?\r");
      EXPECT_EQ(f.Label17.Caption(), c.last4);
      EXPECT_EQ(f.edtCardNumber.PasswordChar(), "*") << "the number is not shown";
      EXPECT_EQ(f.edtCV2.Text(), "") << "the tail of the swipe is thrown away";
      EXPECT_EQ(f.edtLastName.Text(), "RIVERA");
      EXPECT_EQ(f.edtFirstName.Text(), "ANA");
      EXPECT_EQ(f.edtExpYear.Text(), "2027");
      EXPECT_EQ(f.edtExpMonth.Text(), "09");
      // The country default differs with the box that received the swipe: USA by way of the first
      // name, empty by way of the card number.
      EXPECT_EQ(f.edtCountry.Text(), c.intoFirstName ? "USA" : "");
      EXPECT_EQ(f.edtAddress.Text(), "No address");
      EXPECT_EQ(f.edtZip.Text(), "0000");
      EXPECT_EQ(f.edtPhone.Text(), "5551234");
      EXPECT_EQ(f.edtPurchaserEmail.Text(), customers::kNoEmail);
      f.Type("\r");  // a second Enter in the CV2 box moves on
      EXPECT_FALSE(f.edtCV2.Focused());
      // Set only after the box was seen empty, so this value comes from the test and not from the
      // swipe.
      f.edtCV2.Text = "8642";
      // Each store says what the client's row now holds.
      h.dialogs.Answer(ui::mrOk).Answer(ui::mrOk);
      f.SpeedButton1.UserClick();
      f.SpeedButton1.UserClick();
      f.BitBtn1.UserClick();
    });
    EXPECT_EQ(h.dialogs.Texts().back(), "Tarjeta en archivo guardada: termina en " + c.last4 + ", vence 09/2027.");
    auto row = RowOf(*owned, "PatCC", "Num", 5551234,
                     {"Num2", "CardNum", "CardNum2", "ExpMonth", "ExpYear", "LastName", "Email"});
    // The month is kept as a number: 09 on the form is "9" in the row, and the message pads it
    // back to 09. CardNum stays empty because a swipe supplies no reference.
    EXPECT_EQ(row, (std::map<std::string, std::string>{{"Num2", "0"},
                                                       {"CardNum", ""},
                                                       {"CardNum2", c.last4},
                                                       {"ExpMonth", "9"},
                                                       {"ExpYear", "2027"},
                                                       {"LastName", "RIVERA"},
                                                       {"Email", customers::kNoEmail}}));
    EXPECT_EQ(paytest::CountRows(*owned, "PatCC"), 1) << "storing twice updates the client's row";
  }
}

TEST_F(CardOnFile, AStoredCardShowsItsLastFourAndKeepsItsReference) {
  OpenShop(5, true);
  Show([&](TCCF& f) {
    EXPECT_EQ(f.Label17.Caption(), "4444");
    EXPECT_EQ(f.edtCardNumber.Text(), "") << "the reference stays off the screen";
    EXPECT_EQ(f.edtFirstName.Text(), "Ana");
    EXPECT_EQ(f.edtCurrency.Text(), "USD");
    EXPECT_FALSE(f.SBFill.Visible());
    // Only the year changes. The card-number box is left empty, and storing must not take that as
    // an order to erase TOK-77.
    f.edtExpYear.Text = "2029";
    h.dialogs.Answer(ui::mrOk);
    f.SpeedButton1.UserClick();
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(*owned, "PatCC", "Num", 5551234, {"CardNum", "CardNum2", "ExpYear"}),
            (std::map<std::string, std::string>{{"CardNum", "TOK-77"}, {"CardNum2", "4444"}, {"ExpYear", "2029"}}));
  Show([&](TCCF& f) {
    f.edtCardNumber.Text = "TOK-88";  // a reference the gateway gave, typed
    h.dialogs.Answer(ui::mrOk);
    f.SpeedButton1.UserClick();
    // A month that is not a number gives an error dialog in place of the stored message, so it
    // needs its own answer.
    f.edtExpMonth.Text = "x";
    h.dialogs.Answer(ui::mrOk);
    f.SpeedButton1.UserClick();
    f.BitBtn1.UserClick();
  });
  // Both stores give the same text: the second form starts from the row the first one saved, with
  // 2029 already in it, and a typed reference leaves the last four at 4444.
  const std::string stored = "Tarjeta en archivo guardada: termina en 4444, vence 12/2029.";
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{stored, stored, "'x' is not a valid integer value"}));
  EXPECT_EQ(RowOf(*owned, "PatCC", "Num", 5551234, {"CardNum", "CardNum2"}),
            (std::map<std::string, std::string>{{"CardNum", "TOK-88"}, {"CardNum2", "4444"}}));
}

TEST_F(CardOnFile, BelowRankFourTheFormDoesNotOpen) {
  // Rank 3 is just under the limit, and a card is on file, so its absence cannot explain the
  // refusal. No form script is registered; only the message needs an answer.
  OpenShop(3, true);
  h.dialogs.Answer(ui::mrOk);
  EXPECT_EQ(app::ShowForm("TCCF", "Credit Card", app::FormContext{pos, {}}), ui::mrCancel);
  EXPECT_EQ(h.dialogs.Texts(), (std::vector<std::string>{"Nivel 4 o mas para la tarjeta en archivo"}));
}

}  // namespace
