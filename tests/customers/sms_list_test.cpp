// The SMS list form over a working folder of its own, driven through its
// controls: the address built from the telephone, a carrier line and an
// area code; "NO" and Cancel; the lists read whatever the case of their
// names; SMS switched off twice and on again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "customers/sms_list_form.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/customers/customers_support.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;

class SmsList : public ::testing::Test {
 protected:
  void SetUp() override {
    // Upper-case names on disk: the form asks for "sms.txt" and "areacode.txt".
    std::ofstream(folder.File("SMS.TXT")) << "Claro @sms.claro.example\r\nNO\r\nTel @sms.tel.com\r\n";
    std::ofstream(folder.File("AreaCode.Txt")) << "787\r\n939\r\n";
    form.WorkFolder = folder.Path();
  }
  void TearDown() override {
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // Shows the form with the telephone; `act` runs on it.
  void Show(const std::string& phone, const std::function<void()>& act) {
    form.Edit1.Text = phone;
    h.driver.OnModal("TSMSListF", [&](ui::Form&) {
      act();
      if (form.ModalResult() == 0) form.OKBtn.Click();
    });
    form.ShowModal();
  }
  ui::ScopedHeadless h;
  kdbtest::TempDir folder;
  customers::TSMSListF form;
};

TEST_F(SmsList, TelephoneWithoutAreaCodeGetsTheCarrierAndThenTheAreaCode) {
  Show("000-555-1234", [&] {
    EXPECT_TRUE(form.Label2.Visible());
    EXPECT_EQ(form.Edit1.Text(), "555-1234");
    EXPECT_EQ(form.Width(), 800);
    EXPECT_EQ(form.ListBox1.Items.Count(), 3);
    EXPECT_EQ(form.Edit2.Text(), "787");
    form.ListBox1.UserSelect(2);
    EXPECT_EQ(form.Label1.Caption(), "5551234@sms.tel.com");
    EXPECT_FALSE(form.OKBtn.Visible());  // seven digits are not enough
    form.BtnAddArea.UserClick();
    EXPECT_EQ(form.Label1.Caption(), "7875551234@sms.tel.com");
    EXPECT_EQ(form.Edit1.Text(), "787555-1234");
    EXPECT_TRUE(form.OKBtn.Visible());
    form.OKBtn.UserClick();
  });
  EXPECT_EQ(form.Label1.Caption(), "7875551234@sms.tel.com");
}

// Without the area-code file the carrier is asked all the same, client
// after client, and the missing file is said once.
TEST_F(SmsList, WithoutAreaCodesTheCarrierIsStillAskedAndTheFileMissedOnce) {
  fs::remove(folder.File("AreaCode.Txt"));
  h.dialogs.AcknowledgeMessages();
  for (const char* phone : {"7875551234", "7875559876"}) {
    customers::TSMSListF each;  // a form per client, as the counter makes it
    each.WorkFolder = folder.Path();
    each.Edit1.Text = std::string(phone);
    h.driver.OnModal("TSMSListF", [&](ui::Form&) {
      EXPECT_EQ(each.ListBox1.Items.Count(), 3) << phone;
      EXPECT_TRUE(each.Edit1.Focused()) << phone;
      each.ListBox1.UserSelect(0);
      each.OKBtn.UserClick();
    });
    each.ShowModal();
    EXPECT_EQ(each.Label1.Caption(), std::string(phone) + "@sms.claro.example");
  }
  EXPECT_EQ(h.dialogs.Texts(),
            std::vector<std::string>{"No se encontro el archivo \"areacode.txt\": la lista sigue sin codigos de area."});
}

TEST_F(SmsList, NoMeansAnsweredAndCancelMeansAskAgain) {
  Show("7875551234", [&] {
    form.ListBox1.UserSelect(1);
    EXPECT_EQ(form.Label1.Caption(), "@");
    EXPECT_TRUE(form.OKBtn.Visible());
    form.OKBtn.UserClick();
  });
  EXPECT_EQ(form.Label1.Caption(), "@");
  Show("7875551234", [&] {
    form.ListBox1.UserSelect(0);
    EXPECT_EQ(form.Label1.Caption(), "7875551234@sms.claro.example");
    form.CancelBtn.UserClick();
  });
  EXPECT_EQ(form.Label1.Caption(), "");
}

TEST_F(SmsList, EditedCarrierListIsSavedAndReloaded) {
  Show("7875551234", [&] {
    form.BtnEditSms.UserClick();
    EXPECT_TRUE(form.Memo1.Visible());
    form.Memo1.Lines = std::vector<std::string>{"Movil @m.example"};
    form.BtnSaveSms.UserClick();
    EXPECT_EQ(form.ListBox1.Items(), std::vector<std::string>{"Movil @m.example"});
  });
  EXPECT_EQ(custtest::ReadFile(folder.File("SMS.TXT")), "Movil @m.example\r\n") << "the same file, not a twin";
  EXPECT_FALSE(fs::exists(folder.File("sms.txt")));
}

TEST_F(SmsList, SwitchingOffTwiceKeepsThePreviousListAndTheButtonSwitchesOn) {
  h.dialogs.AcknowledgeMessages();
  Show("7875551234", [&] { form.SBDesactivaSMS.UserClick(); });
  EXPECT_FALSE(fs::exists(folder.File("SMS.TXT")));
  EXPECT_TRUE(fs::exists(folder.File("sms2.txt")));
  EXPECT_EQ(h.dialogs.Texts().back(), "'Clients SMS request information is NOT Active'");
  // On again, with a new list; then off again: the old off-list becomes sms3.
  std::ofstream(folder.File("sms.txt")) << "Nuevo @n.example\r\n";
  Show("7875551234", [&] { form.SBDesactivaSMS.UserClick(); });
  EXPECT_EQ(custtest::ReadFile(folder.File("sms3.txt")), "Claro @sms.claro.example\r\nNO\r\nTel @sms.tel.com\r\n");
  EXPECT_EQ(custtest::ReadFile(folder.File("sms2.txt")), "Nuevo @n.example\r\n");
  // With only sms2.txt present the button switches SMS on.
  EXPECT_TRUE(customers::SmsButtonSwitchesOn(folder.Path()));
  EXPECT_EQ(custtest::ReadFile(folder.File("sms.txt")), "Nuevo @n.example\r\n");
  EXPECT_EQ(h.dialogs.Texts().back(), "Clients SMS request information is Active");
  EXPECT_FALSE(customers::SmsButtonSwitchesOn(folder.Path()));
}

}  // namespace
