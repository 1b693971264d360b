// The weight dialog against a scale simulated on a pseudo-terminal, headless:
// the scale's replies reach the form through the UI loop, which the test's
// clock drains.

#include "counter/by_pound_form.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/platform/devices/support/pty_scale.h"

namespace {

const std::string kRequest("P\r\x02W\r", 5);

class ByPoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f->comportnum = 3;
    f->PortMap.Set(3, scale.Device());
    f->UnitPrice = 1.25;
    f->UnitPrice1 = 1.00;
    f->UnitPrice2 = 2.00;
    f->baseprice = 1.25;
    f->MiniWeight = 5;
    f->MinimunAmount = 0;
  }
  // Lets the clock run until the weight label shows something new.
  bool WaitForLabel(const std::string& before) {
    for (int i = 0; i < 300; ++i) {
      h.clock.Advance(std::chrono::milliseconds(10));
      if (f->Label1.Caption() != before) return true;
      usleep(10000);
    }
    return false;
  }
  // Shows or re-weighs, checks the request, answers, waits for the price.
  void Weigh(const std::vector<std::string>& reply, bool show) {
    std::string before = f->Label1.Caption();
    if (show) f->Show();
    else f->SBPesar.UserClick();
    EXPECT_EQ(scale.ReadRequest(5), kRequest);
    scale.Answer(reply);
    EXPECT_TRUE(WaitForLabel(before)) << "no reading arrived";
  }
  ui::ScopedHeadless h;
  devtest::PtyScale scale;
  std::unique_ptr<counter::TByPoundF> f = ui::CreateForm<counter::TByPoundF>();
};

TEST_F(ByPoundTest, ReadingsArePricedWithTheMinimumWeightAndCharge) {
  f->Label1.Caption = "0000.00";
  Weigh({"+  0012.50 lb\r\n"}, true);
  EXPECT_EQ(f->Label1.Caption(), "0012.50");
  EXPECT_DOUBLE_EQ(f->Total, 15.625);
  EXPECT_EQ(f->Edit1.Text(), "5");
  EXPECT_EQ(f->RadioGroup1.Items.Count(), 3);
  // Below the minimum weight: priced at 5 units, the label keeps the reading.
  Weigh({"\x02", "3.2 lb\r"}, false);
  EXPECT_EQ(f->Label1.Caption(), "3.2");
  EXPECT_DOUBLE_EQ(f->Total, 6.25);
  EXPECT_EQ(f->Label2.Caption(), "$6.25");
  // The minimum charge floors a reading.
  f->MinimunAmount = 8;
  Weigh({"+ 0003.20 lb\r\n"}, false);
  EXPECT_EQ(f->Label2.Caption(), "$8.00");
  // A reply in two writes is read whole, not as its last piece.
  f->MinimunAmount = 0;
  Weigh({"+  00", "21.00 lb\r\n"}, false);
  EXPECT_EQ(f->Label1.Caption(), "0021.00");
  EXPECT_EQ(f->Label2.Caption(), "$26.25");
  EXPECT_TRUE(h.Problems().empty());
}

// The line the port is set to, as the scale's end of it sees it.
termios ScaleSideLine(const std::string& device) {
  termios t{};
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  ::close(fd);
  return t;
}

// The shop's scale settings name the line's speed, parity and stop bits,
// taken as set (the port refuses what it cannot run); no speed set is the
// scale's usual 9600, a parity it does not name none.
TEST(ScaleLine, TheShopsSpeedParityAndStopBits) {
  struct Case {
    int baud;
    const char* parity;
    int stopBits;
    int wantBaud;
    char wantParity;
    int wantStop;
  } cases[] = {{0, "", 1, 9600, 'N', 1},          {4800, "Even", 1, 4800, 'E', 1}, {19200, " odd", 2, 19200, 'O', 2},
               {1299, "None", 0, 1299, 'N', 0},   {56000, "x", 1, 56000, 'N', 1},  {300, "E", 2, 300, 'E', 2}};
  for (const Case& c : cases) {
    const devices::LineSettings l = counter::ScaleLine(c.baud, c.parity, c.stopBits);
    EXPECT_EQ(l.Baud, c.wantBaud) << c.baud;
    EXPECT_EQ(l.Parity, c.wantParity) << c.parity;
    EXPECT_EQ(l.StopBits, c.wantStop) << c.stopBits;
    EXPECT_EQ(l.DataBits, 8);
    EXPECT_FALSE(l.Dtr);
    EXPECT_TRUE(l.Rts);
  }
}

TEST_F(ByPoundTest, ThePortTakesTheShopsLineAndIsSetAgainWhenItChanges) {
  f->Line = counter::ScaleLine(4800, "Even", 2);
  f->Label1.Caption = "0000.00";
  Weigh({"+  0012.50 lb\r\n"}, true);
  termios t = ScaleSideLine(scale.Device());
  EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
  // (A pseudo-terminal keeps no parity: that the shop's is taken is the
  // table above.)
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // The settings changed between two bags: the next weighing uses them.
  f->Line = counter::ScaleLine(9600, "", 1);
  Weigh({"+  0003.00 lb\r\n"}, false);
  t = ScaleSideLine(scale.Device());
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_EQ(f->Label1.Caption(), "0003.00");
}

// Speeds of the shop's list the classic table lacks run as set, the second
// bag too; stop bits a line cannot have are said and nothing is sent.
TEST_F(ByPoundTest, TheScaleRunsAtTheShopsSpeedOrSaysWhyNot) {
  f->Label1.Caption = "0000.00";
  f->Line = counter::ScaleLine(1299, "", 1);
  Weigh({"+  0012.50 lb\r\n"}, true);
  auto speed = [&] {
    const int fd = ::open(scale.Device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const int s = devices::SerialSpeedOf(fd);
    ::close(fd);
    return s;
  };
  EXPECT_EQ(speed(), 1299);
  f->Line = counter::ScaleLine(56000, "", 1);
  Weigh({"+  0003.00 lb\r\n"}, false);
  EXPECT_EQ(speed(), 56000);
  EXPECT_EQ(f->Label1.Caption(), "0003.00");
  f->Line = counter::ScaleLine(9600, "", 0);
  h.dialogs.Answer(ui::mrOk);
  f->SBPesar.UserClick();
  EXPECT_EQ(scale.ReadRequest(5, 300), "") << "nothing sent on a line of 0 stop bits";
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(),
            "La balanza esta configurada con 0 bits de parada; un puerto serie usa 1 o 2: corrija \"Bit\" en la "
            "configuracion de la balanza.");
  EXPECT_TRUE(h.Problems().empty());
}

TEST_F(ByPoundTest, ARateChangeRepricesTheShownWeightNeverBelowTheMinimumCharge) {
  f->MinimunAmount = 8;
  f->baseprice = 6;
  f->Label1.Caption = "0000.00";
  Weigh({"3.2\r"}, true);
  EXPECT_EQ(f->Label2.Caption(), "$8.00");
  f->RadioGroup1.UserSelect(2);  // 5 units at 2.00
  EXPECT_EQ(f->Label2.Caption(), "$10.00");
  f->RadioGroup1.UserSelect(1);  // 5 units at 1.00: 5.00, the first price 6.00, the minimum charge 8.00
  EXPECT_EQ(f->Label2.Caption(), "$8.00");
  EXPECT_DOUBLE_EQ(f->Total, 8);
  f->MinimunAmount = 0;
  f->RadioGroup1.UserSelect(2);
  f->RadioGroup1.UserSelect(1);  // without a minimum charge the first price floors it
  EXPECT_EQ(f->Label2.Caption(), "$6.00");
  EXPECT_EQ(f->Label1.Caption(), "3.2");
}

TEST_F(ByPoundTest, GarbageOrSilenceFromTheScaleKeepsTheLastPrice) {
  f->Label1.Caption = "0000.00";
  Weigh({"2.0\r"}, true);
  ASSERT_EQ(f->Label2.Caption(), "$6.25");
  // Nothing kept from the reply: ignored.
  f->SBPesar.UserClick();
  EXPECT_EQ(scale.ReadRequest(5), kRequest);
  scale.Answer({"ERR\r\n"});
  usleep(200000);
  h.clock.Advance(std::chrono::milliseconds(10));
  // Two points: the conversion error is shown and nothing changes.
  h.dialogs.Answer(ui::mrOk);
  f->SBPesar.UserClick();
  EXPECT_EQ(scale.ReadRequest(5), kRequest);
  scale.Answer({"1..2\r"});
  for (int i = 0; i < 100 && h.dialogs.Shown().empty(); ++i) {
    usleep(10000);
    h.clock.Advance(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(h.dialogs.Shown().size(), 1u);
  EXPECT_EQ(h.dialogs.Texts().back(), "'1..2' no es un numero valido") << "in the screen's language";
  EXPECT_EQ(f->Label1.Caption(), "2.0");
  EXPECT_EQ(f->Label2.Caption(), "$6.25");
  EXPECT_DOUBLE_EQ(f->Total, 6.25);
  EXPECT_TRUE(h.Problems().empty());
}

TEST_F(ByPoundTest, APortThatCannotOpenIsToldAndTheDialogStaysUsable) {
  f->PortMap.Set(3, "/dev/nonexistent-scale");
  h.dialogs.Answer(ui::mrOk);
  f->Show();
  ASSERT_EQ(h.dialogs.Shown().size(), 1u);
  EXPECT_TRUE(f->Visible());
  // Port 0: no port to open at all.
  f->comportnum = 0;
  h.dialogs.Answer(ui::mrOk);
  f->SBPesar.UserClick();
  EXPECT_EQ(h.dialogs.Shown().size(), 2u);
  // The right port again: weighing works.
  f->comportnum = 3;
  f->PortMap.Set(3, scale.Device());
  Weigh({"7.0\r"}, false);
  EXPECT_EQ(f->Label2.Caption(), "$8.75");
  EXPECT_TRUE(h.Problems().empty());
}

TEST(ByPoundTyped, ScaleSettingsFromTheTypedWeightFormThenBackToTheWeight) {
  ui::ScopedHeadless h;
  auto f = ui::CreateForm<counter::TByPoundF>();
  f->comportnum = counter::kNoScalePort;
  f->UnitPrice = 2;
  f->OperRank = 4;
  int settingsShown = 0;
  f->ShowScaleSettings = [&] { ++settingsShown; };
  h.driver.OnModal("TNoBalanceF", [&](ui::Form& nb) {
    h.dialogs.Answer(ui::mrOk);
    static_cast<counter::TNoBalanceF&>(nb).Button1.UserClick();
    EXPECT_TRUE(static_cast<counter::TNoBalanceF&>(nb).wwDBEdit1.Focused());
    nb.Type("3\r");
  });
  f->Show();
  EXPECT_EQ(settingsShown, 1);
  EXPECT_EQ(h.dialogs.Shown().size(), 1u);
  EXPECT_EQ(f->Label2.Caption(), "$6.00");
  EXPECT_TRUE(h.Problems().empty());
}

TEST(ByPoundTyped, PortNinetyNineAsksForTheWeightAndHidesSettingsBelowRankFour) {
  ui::ScopedHeadless h;
  auto f = ui::CreateForm<counter::TByPoundF>();
  f->comportnum = counter::kNoScalePort;
  f->UnitPrice = 1.25;
  f->baseprice = 1.25;
  f->MiniWeight = 5;
  f->MinimunAmount = 8;
  struct Case {
    int rank;
    const char* typed;
    bool settingsShown;
    const char* label1;
    const char* label2;
  } cases[] = {
      {3, "0\r", false, "0", "$8.00"},       // "0" prices the minimum weight; the minimum charge floors it
      {4, "12.5\r", true, "12.5", "$15.63"},  // typed weights keep the picture: 12.5 is taken
      {4, "1234.567\r", true, "123.56", "$154.45"},  // what does not fit the picture is not taken
  };
  for (const auto& c : cases) {
    f->OperRank = c.rank;
    bool shown = false;
    h.driver.OnModal("TNoBalanceF", [&](ui::Form& nb) {
      shown = static_cast<counter::TNoBalanceF&>(nb).Button1.Visible();
      EXPECT_EQ(nb.Caption(), "Error Balanza");
      nb.Type(c.typed);
    });
    // Showing the dialog weighs: the typed-weight form comes first.
    f->Show();
    EXPECT_EQ(shown, c.settingsShown) << c.typed;
    EXPECT_EQ(f->Label1.Caption(), c.label1) << c.typed;
    EXPECT_EQ(f->Label2.Caption(), c.label2) << c.typed;
    f->Hide();
  }
  for (auto& p : h.Problems()) ADD_FAILURE() << p;

}

}  // namespace
