// The conveyor form on a counter, driven through its controls: slots are
// assigned and saved with the ticket's Conv text, numbers are spoken from a
// voice folder of sox-made wave files with the pauses on the form's timer
// (the headless clock), and what reaches the sound device (ALSA's file
// plug-in) is read back in order; an unknown ticket plays "nodata", or the
// system voice when that recording is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/send_mail_form.h"
#include "garments/conveyor.h"
#include "garments/conveyor_form.h"
#include "garments/history_form.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/report.h"
#include "tests/garments/support/old_slots.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/reports/filter_script.h"
#include "tests/support/picture_path.h"

namespace {

namespace fs = std::filesystem;
using garments::TConvVF;
using paytest::RowOf;

TEST(ConveyorRules, SlotTextAndSpokenCharacters) {
  struct Slot {
    const char* typed;
    char rack;
    const char* text;
  } slots[] = {{"7", 0, "00007"}, {"1203", 'C', "C1203"}, {"12", 'B', "B0012"}, {"123456", 0, "123456"}};
  for (const Slot& s : slots) EXPECT_EQ(garments::SlotText(s.typed, s.rack), s.text) << s.typed;
  struct Spoken {
    const char* text;
    bool onlyLast;
    const char* chars;
  } spoken[] = {{"00007", true, "7"},     {"C1203", true, "203"}, {"123456", true, "456"}, {"1234", true, "234"},
                {"123", true, "123"},     {"00012", false, "12"}, {"0A1", true, "0A1"},   {"123456", false, "123456"}};
  for (const Spoken& s : spoken) EXPECT_EQ(garments::SpokenCharacters(s.text, s.onlyLast), s.chars) << s.text;
  EXPECT_EQ(garments::PauseAfter('0'), 700);
  EXPECT_EQ(garments::PauseAfter('7'), 600);
  // The 32 characters of Conv keep the newest slots.
  EXPECT_EQ(garments::JoinedConv("00012", "00013", true), "00012, 00013");
  EXPECT_EQ(garments::JoinedConv("00012", "00013", false), "00013");
  EXPECT_EQ(garments::JoinedConv("00001, 00002, 00003, 00004", "00005", true), "00002, 00003, 00004, 00005");
}

class ConvForm : public paytest::CounterTest {
 protected:
  void SetUp() override {
    static bool once = false;
    if (!once) garments::RegisterConveyorForms();
    once = true;
    dir = fs::temp_directory_path() / ("kalvo_conv_" + std::to_string(::getpid()));
    fs::create_directories(dir / "voice");
    recording = (dir / "out.wav").string();
    int hz = 200;
    for (const char* c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "nodata"}) {
      const std::string path = (dir / "voice" / (std::string(c) + ".wav")).string();
      std::system(("sox -n -r 22050 -c 1 -b 16 '" + path + "' synth 0.05 sine " + std::to_string(hz)).c_str());
      hz += 40;
    }
    garments::SetConveyorPlayer(std::make_shared<devices::SoundPlayer>(
        "rec", "pcm.rec { type file slave.pcm { type null } file \"" + recording + "\" format \"wav\" }"));
  }
  void TearDown() override {
    paytest::CounterTest::TearDown();
    garments::SetConveyorPlayer(nullptr);
    fs::remove_all(dir);
  }
  void OpenShop() {
    paytest::Ticket a = paytest::MakeTicket(123456, "10.00", "0.70");
    paytest::Ticket b = paytest::MakeTicket(2002, "10.00", "0.70");
    b.Conv = "00099";
    paytest::Shop shop = paytest::ShopOf({a, b});
    Open(shop);
    owned->With("Conv");
    owned->With("ConvOverw");
  }
  // Shows the form; `script` drives it. Each file handed to the player is
  // logged with the clock's milliseconds since the form came up.
  void Show(std::function<void(TConvVF&)> script, std::map<std::string, std::string> args = {{"OperV", "AA"}}) {
    h.driver.OnModal("TConvVF", [this, script](ui::Form& f) {
      auto& c = dynamic_cast<TConvVF&>(f);
      c.Announcer.VoiceFolder = (dir / "voice").string() + "/";
      const auto start = ui::App().clock().Now();
      c.Announcer.OnPlay = [this, start](const std::string& file) {
        played.push_back(std::to_string((ui::App().clock().Now() - start).count()) + " " +
                         fs::path(file).stem().string());
        files.push_back(file);
      };
      script(c);
      f.ModalResult = ui::mrOk;
    });
    app::ShowForm("TConvVF", "Conveyor", app::FormContext{pos, args});
  }
  void Advance(int ms) { h.clock.Advance(std::chrono::milliseconds(ms)); }
  // The samples the device received, against the files logged.
  void ExpectRecordingOfPlayedFiles() {
    garments::SetConveyorPlayer(nullptr);  // drains and closes the device
    devices::SoundClip out, one;
    std::string error;
    ASSERT_TRUE(devices::ReadWav(recording, out, error)) << error;
    std::vector<std::int16_t> expected;
    for (const std::string& f : files) {
      ASSERT_TRUE(devices::ReadWav(f, one, error)) << error;
      expected.insert(expected.end(), one.samples.begin(), one.samples.end());
    }
    EXPECT_EQ(out.samples.size(), expected.size());
    EXPECT_TRUE(out.samples == expected) << "the recordings reached the device in the order announced";
  }
  fs::path dir;
  std::string recording;
  std::vector<std::string> played, files;
};

TEST_F(ConvForm, SlotsAreSavedAndSpokenWithTheirPauses) {
  OpenShop();
  Show([&](TConvVF& f) {
    EXPECT_TRUE(f.wwDBEdit1.Focused());
    EXPECT_TRUE(f.CBUltima.Checked());
    f.Type("123456\r");
    EXPECT_TRUE(f.wwDBLConvN.Focused());
    EXPECT_EQ(f.LabTicket.Caption(), "Rivera, Ana  123456");
    // The last three characters: 4 now, 5 after 600 ms, 6 after 600 more.
    Advance(599);
    EXPECT_EQ(played, (std::vector<std::string>{"0 4"}));
    Advance(1);
    Advance(600);
    Advance(2000);
    EXPECT_EQ(played, (std::vector<std::string>{"0 4", "600 5", "1200 6"}));
    played.clear();
    // Slot 1203 on rack C: C1203, spoken 2, 0 (700 ms after it) and 3.
    f.SBC.UserClick();
    EXPECT_EQ(f.CheckBox1.Caption(), "Localizado");
    f.Type("1203\r");
    EXPECT_EQ(f.wwDBLConvN.Text(), "C1203");
    Advance(3000);
    EXPECT_EQ(played, (std::vector<std::string>{"3200 2", "3800 0", "4500 3"}));
    ui::qt::SaveFormImage(f, kalvotest::PicturePath("conveyor_form.png"));
    f.BitBtn1.UserClick();
    EXPECT_TRUE(f.wwDBEdit1.Focused());
    EXPECT_EQ(f.wwDBEdit1.Text(), "");
    EXPECT_EQ(f.LabTicket.Caption(), "");
    // The same ticket again on slot 13 without a letter: joined.
    f.SBSinLetra.UserClick();
    f.Type("123456\r");
    f.Type("13\r");
    Advance(5000);
    f.BitBtn1.UserClick();
    // 2002 (also in the history) on slot 7: announced as 7.
    played.clear();
    f.Type("2002\r");
    Advance(5000);
    f.Type("7\r");
    Advance(5000);
    EXPECT_EQ(played.back().substr(played.back().find(' ')), " 7");
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 123456, {"Conv"})["Conv"], "C1203, 00013");
  EXPECT_EQ(RowOf(*owned, "hist", "Num", 123456, {"Conv"})["Conv"], "C1203, 00013");
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 2002, {"Conv"})["Conv"], "00007") << "another ticket replaces its text";
  EXPECT_EQ(RowOf(*owned, "hist", "Num", 2002, {"Conv"})["Conv"], "00007");
  kdb::TKDBTable& conv = owned->Open("Conv");
  ASSERT_TRUE(conv.Locate("Num", kdb::TKDBVariant::String("C1203"), 0));
  EXPECT_EQ(conv.FieldByName("InvNum").AsInteger(), 123456);
  EXPECT_EQ(conv.FieldByName("Oper").AsString(), "AA");
  EXPECT_EQ(conv.RecordCount(), 3);
  conv.Close();
  ExpectRecordingOfPlayedFiles();
  EXPECT_TRUE(fs::exists(kalvotest::PicturePath("conveyor_form.png")));
}

TEST_F(ConvForm, UnknownTicketPlaysNoDataOrTheSystemVoice) {
  OpenShop();
  Show([&](TConvVF& f) {
    f.Type("999\r");
    EXPECT_TRUE(f.wwDBEdit1.Focused());
    EXPECT_EQ(f.wwDBEdit1.Color(), ui::clRed);
    EXPECT_FALSE(f.BitBtn1.Enabled());
    EXPECT_EQ(played, (std::vector<std::string>{"0 nodata"}));
  });
  ExpectRecordingOfPlayedFiles();
  // Without the recording the system voice says it: sound reaches the device.
  garments::SetConveyorPlayer(std::make_shared<devices::SoundPlayer>(
      "rec", "pcm.rec { type file slave.pcm { type null } file \"" + recording + "\" format \"wav\" }"));
  fs::remove(dir / "voice" / "nodata.wav");
  fs::remove(recording);
  Show([&](TConvVF& f) { f.Type("999\r"); });
  garments::SetConveyorPlayer(nullptr);
  devices::SoundClip out;
  std::string error;
  ASSERT_TRUE(devices::ReadWav(recording, out, error)) << error;
  EXPECT_GT(out.samples.size(), out.rate / 4);
  // Without sound nothing is played at all.
  played.clear();
  Show([&](TConvVF& f) { f.Type("999\r"); }, {{"SinSonido", "1"}});
  EXPECT_TRUE(played.empty());
}

TEST_F(ConvForm, MarkingCompletedOrLocated) {
  OpenShop();
  Show([&](TConvVF& f) {
    f.CheckBox1.UserClick();
    EXPECT_TRUE(f.ListBox1.Visible());
    f.wwDBEdit1.SetFocus();
    f.Type("2002\r");
    f.SBB.UserClick();
    f.Type("123456\r");
    EXPECT_EQ(f.ListBox1.Items.Count(), 2);
  });
  EXPECT_TRUE(played.empty()) << "marking announces nothing";
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 2002, {"Conv"})["Conv"], "00099,,");
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 123456, {"Conv"})["Conv"], "B");
}

TEST_F(ConvForm, ATakenSlotIsReplacedOnlyWhenTheOperatorSaysSo) {
  OpenShop();
  garments::SlotAssignment a;
  a.InvNum = 2002;
  a.Slot = "00012";
  garments::AssignSlot(owned->Database(), a);
  for (int answer : {ui::mrNo, ui::mrYes}) {
    Show([&](TConvVF& f) {
      f.CheckBox2.Checked = false;
      f.Type("123456\r");
      f.wwDBLConvN.Text = "12";
      h.dialogs.Answer(answer);
      f.SpeedButton12.UserClick();
      if (answer == ui::mrNo) {
        EXPECT_TRUE(f.wwDBLConvN.Focused());
      }
      f.BitBtn2.UserClick();
    });
    const std::string q = h.dialogs.Texts().back();
    EXPECT_EQ(q.rfind("Rivera, Ana  2002  Factura EN INVENTARIO", 0), 0u) << q;
    EXPECT_EQ(RowOf(*owned, "Conv", "InvNum", answer == ui::mrYes ? 123456 : 2002, {"Num"})["Num"], "00012");
    // Only the replacement is logged, with the ticket that took the slot.
    kdb::TKDBTable& log = owned->Open("ConvOverw");
    ASSERT_EQ(log.RecordCount(), answer == ui::mrYes ? 1 : 0);
    if (answer == ui::mrYes) {
      log.First();
      EXPECT_EQ(log.FieldByName("InvNum").AsInteger(), 123456);
      EXPECT_NEAR(log.FieldByName("Date").AsDateTime(), app::TodayNumber() + app::NowTimeOfDay(), 0.01);
    }
    log.Close();
  }
}

// The slot rows and the replacement log name the operator signed in at the
// counter, never the code the form was opened with (the counter's operator
// box); signed out with "Pide Codigo Oper", the form writes nothing and
// says so, then writes again under the operator who signs in.
TEST_F(ConvForm, SlotRowsNameTheOperatorSignedInAndNobodyWritesNone) {
  OpenShop();
  garments::SlotAssignment held;
  held.InvNum = 2002;
  held.Slot = "00012";
  held.Oper = "AA";
  garments::AssignSlot(owned->Database(), held);
  pos->OperatorHolder_ = "BB";
  const auto slotOf = [&](const char* slot) {
    kdb::TKDBTable& t = owned->Open("Conv");
    std::map<std::string, std::string> out;
    if (t.Locate("Num", kdb::TKDBVariant::String(slot), 0))
      for (const char* f : {"InvNum", "Oper"}) out[f] = t.FieldByName(f).AsString();
    t.Close();
    return out;
  };
  for (const char* box : {"ZZ", ""}) {
    SCOPED_TRACE(std::string("the form opened with \"") + box + "\"");
    Show([&](TConvVF& f) {
      f.Type("123456\r");
      f.Type("7\r");
      f.BitBtn1.UserClick();
      // A taken slot, replaced: its log row too.
      f.CheckBox2.Checked = false;
      f.Type("123456\r");
      f.wwDBLConvN.Text = "12";
      // Asked the first time only: then the slot holds this ticket.
      if (*box) h.dialogs.Answer(ui::mrYes);
      f.SpeedButton12.UserClick();
    }, {{"OperV", box}});
    EXPECT_EQ(slotOf("00007")["Oper"], "BB");
    EXPECT_EQ(slotOf("00012")["InvNum"], "123456");
    EXPECT_EQ(slotOf("00012")["Oper"], "BB");
    EXPECT_EQ(RowOf(*owned, "ConvOverw", "InvNum", 123456, {"Oper"})["Oper"], "BB");
  }

  // Nobody signed in: nothing written, and told.
  pos->TBOperb16.UserClick();
  ASSERT_TRUE(pos->OperatorHolder_.empty());
  const std::string text = RowOf(*owned, "inv", "Num", 2002, {"Conv"})["Conv"];
  h.dialogs.AcknowledgeMessages();
  Show([&](TConvVF& f) {
    f.Type("2002\r");
    f.Type("9\r");
    f.BitBtn1.UserClick();
  });
  EXPECT_TRUE(slotOf("00009").empty()) << "no slot row under nobody";
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 2002, {"Conv"})["Conv"], text) << "the ticket keeps its slot text";
  EXPECT_NE(h.dialogs.Texts().back().find("nadie ha entrado"), std::string::npos) << h.dialogs.Texts().back();
}

// "Revisadas": the replaced slots' log; a row opens its ticket in the
// history; clearing keeps the last row, and only when confirmed.
TEST_F(ConvForm, ReplacedSlotLogShowsTicketsAndKeepsItsLastRow) {
  OpenShop();
  garments::RegisterHistoryForms();
  {
    kdb::TKDBTable& log = owned->Open("ConvOverw");
    for (auto [num, oper] : {std::pair{2002, "AA"}, {123456, "BB"}, {999, "CC"}}) {
      log.Append();
      log.FieldByName("InvNum").SetAsInteger(num);
      log.FieldByName("Oper").SetAsString(oper);
      log.Post();
    }
    log.Close();
  }
  std::string shown;
  h.driver.OnModal("THistInvF", [&](ui::Form& f) {
    shown = dynamic_cast<garments::THistInvF&>(f).wwDBLookupCombo5.Text();
    f.ModalResult = ui::mrOk;
  });
  h.driver.OnModal("TConvOverwF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TConvOverwF&>(form);
    EXPECT_EQ(f.wwDBGrid1.RowTexts(1).at(1), "123456");
    f.wwDBGrid1.UserClickCell(1, 1);
    EXPECT_EQ(shown, "123456");
    // The log printed, then searched by operator (any case) and printed again.
    rpt::ClearRecordedJobs();
    f.SBImprime.UserClick();
    h.dialogs.AcknowledgeMessages();
    std::string offered;
    reptest::FillFilter(h.driver, "Oper", "=", "bb", 0, &offered);
    f.SBBusca.UserClick();
    EXPECT_EQ(offered, "Date");
    EXPECT_EQ(h.dialogs.Texts().back(), "Advertencia \r\nLa fecha de comiezo debe ser diferente a la de terminar.");
    EXPECT_EQ(f.wwDBGrid1.RowCount(), 1);
    f.SBImprime.UserClick();
    ASSERT_EQ(rpt::RecordedJobs().size(), 2u);
    for (const char* n : {"2002", "123456", "999"})
      EXPECT_NE(rpt::RecordedJobs()[0].AllText().find(n), std::string::npos) << n;
    EXPECT_NE(rpt::RecordedJobs()[1].AllText().find("123456"), std::string::npos);
    EXPECT_EQ(rpt::RecordedJobs()[1].AllText().find("999"), std::string::npos);
    f.TblConvOverw->SetFiltered(false);
    for (int answer : {ui::mrNo, ui::mrYes}) {
      h.dialogs.Answer(answer);
      f.SBBorrar.UserClick();
      EXPECT_EQ(h.dialogs.Texts().back(),
                "Desea Borrar la data?\r\nPara efecto de auditoria no se borra ultima suplantada.");
      EXPECT_EQ(f.TblConvOverw->RecordCount(), answer == ui::mrYes ? 1 : 3);
    }
    form.ModalResult = ui::mrOk;
  });
  Show([&](TConvVF& f) { f.BitBtn4.UserClick(); });
  EXPECT_EQ(RowOf(*owned, "ConvOverw", "InvNum", 999, {"Oper"})["Oper"], "CC");
}

TEST(ConveyorPurge, OlderThanHalfAYearAndNotOpen) {
  apptest::ShopData data;
  const double today = 46027;
  data.With("inv", {{{"Num", "5"}, {"Pat", "1"}}});
  data.With("hist");
  auto date = [&](int back) {
    using namespace std::chrono;
    const year_month_day d{sys_days{days{long(today) - 25569 - back}}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
    return std::string(buf);
  };
  data.With("Conv", {{{"Num", "00001"}, {"InvNum", "1"}, {"Date", date(184)}},
                     {{"Num", "00002"}, {"InvNum", "2"}, {"Date", date(183)}},
                     {{"Num", "00003"}, {"InvNum", "5"}, {"Date", date(400)}}});
  EXPECT_EQ(garments::PurgeOldSlots(data.Database(), today), 1);
  kdb::TKDBTable& c = data.Open("Conv");
  EXPECT_FALSE(c.Locate("Num", kdb::TKDBVariant::String("00001"), 0));
  EXPECT_TRUE(c.Locate("Num", kdb::TKDBVariant::String("00002"), 0));
  EXPECT_TRUE(c.Locate("Num", kdb::TKDBVariant::String("00003"), 0)) << "its ticket is still open";
  c.Close();
}

}  // namespace

namespace {

// An old slot table (Num, InvNum, Date) is carried into Conv2 in the
// present layout, once each, and the form says so and closes.
TEST_F(ConvForm, AnOldSlotTableIsCarriedIntoConv2AndTheFormCloses) {
  Open(paytest::ShopOf({paytest::MakeTicket(2002, "10.00", "0.70")}));
  garmtest::MakeOldSlotTable(owned->Database(), app::TodayNumber());
  h.dialogs.AcknowledgeMessages();
  for (int opening = 0; opening < 2; ++opening) {
    EXPECT_EQ(app::ShowForm("TConvVF", "Conveyor", app::FormContext{pos, {{"OperV", "AA"}}}), ui::mrCancel);
  }
  // The files named are the new table's pair and the slot table's own.
  EXPECT_EQ(h.dialogs.Texts().back(), "Please copy Conv2.dat and Conv2.idx to Conv.dat and Conv.idx");
  for (const char* file : {"Conv2.dat", "Conv2.idx", "Conv.dat", "Conv.idx"})
    EXPECT_TRUE(fs::exists(fs::path(owned->Folder()) / file)) << file;
  EXPECT_EQ(paytest::CountRows(*owned, "Conv2"), 2) << "each slot once, however often the form opens";
  auto row = RowOf(*owned, "Conv2", "InvNum", 2003, {"Num", "Time", "Oper"});
  EXPECT_EQ(row["Num"], "00013");
  EXPECT_EQ(row["Oper"], "");
}

// The audit: tickets already due whose client came to the counter in the
// last two days; the notices go to the clients' mail form as a list.
TEST_F(ConvForm, AuditOfVisitsAndNoticesOfTheTicketsHandled) {
  paytest::Ticket due = paytest::MakeTicket(3001, "10.00", "0.70");
  due.Ddate = "2026-01-04";
  paytest::Ticket later = paytest::MakeTicket(3002, "10.00", "0.70");
  later.Ddate = "2026-01-09";
  paytest::Ticket other = paytest::MakeTicket(3003, "10.00", "0.70");
  other.Pat = 5559999;
  other.Ddate = "2026-01-04";
  Open(paytest::ShopOf({due, later, other}));
  owned->With("Conv");
  owned->With("ConvOverw");
  owned->With("ConvVw", {{{"Date", "2026-01-04"}, {"Pat", "5551234"}, {"Pat2", "0"}, {"Oper", "AA"}, {"Wsid", "2"}},
                         {{"Date", "2026-01-02"}, {"Pat", "5559999"}, {"Pat2", "0"}, {"Oper", "BB"}, {"Wsid", "1"}}});
  rpt::ClearRecordedJobs();
  std::vector<std::string> listed;
  int kind = -1;
  std::string useList;
  h.driver.OnModal("TSendInv1F", [&](ui::Form& form) {
    auto& f = dynamic_cast<customers::TSendInv1F&>(form);
    listed = f.ListAddr.Items();
    kind = f.RGSMS.ItemIndex();
    useList = f.flag_UseList;
    form.ModalResult = ui::mrCancel;
  });
  Show([&](TConvVF& f) {
    f.SBAudit.UserClick();
    f.CBSinSonido.Checked = true;
    f.Type("3001\r");
    f.Type("12\r");
    f.BitBtn1.UserClick();
    f.SBEnviaEmail.UserClick();
    EXPECT_TRUE(f.ListBox1.Visible());
  });
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string audit = rpt::RecordedJobs()[0].AllText();
  EXPECT_NE(audit.find("Facturas NO recojidas por cliente"), std::string::npos) << audit;
  EXPECT_NE(audit.find("3001"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("3002"), std::string::npos) << "not due yet\n" << audit;
  EXPECT_EQ(audit.find("3003"), std::string::npos) << "its client came three days ago\n" << audit;
  EXPECT_EQ(listed, (std::vector<std::string>{"3001"}));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(useList, "L");
}

}  // namespace

namespace {

// The open tickets in slot order in each of the three layouts; on closing
// the look-up log keeps only clients with an open ticket.
TEST_F(ConvForm, TicketsInSlotOrderAndTheLookUpLogOnClosing) {
  OpenShop();
  owned->With("ConvVw", {{{"Date", "2026-01-04"}, {"Pat", "5551234"}, {"Pat2", "0"}, {"Oper", "AA"}},
                         {{"Date", "2026-01-04"}, {"Pat", "5550000"}, {"Pat2", "0"}, {"Oper", "BB"}}});
  rpt::ClearRecordedJobs();
  Show([&](TConvVF& f) {
    f.SBXConv.UserClick();
    f.CB3Columns.UserClick();
    f.SBXConv.UserClick();
    f.CBBarcodes.UserClick();
    f.SBXConv.UserClick();
  });
  ASSERT_EQ(rpt::RecordedJobs().size(), 3u);
  const std::string list = rpt::RecordedJobs()[0].AllText();
  EXPECT_NE(list.find("Reporte Facturas  por orden de Transportador"), std::string::npos) << list;
  // No slot sorts first.
  EXPECT_LT(list.find("123456"), list.find("00099")) << list;
  for (size_t j = 1; j < 3; ++j) {
    const std::string text = rpt::RecordedJobs()[j].AllText();
    for (const char* s : {"123456", "2002", "00099"}) EXPECT_NE(text.find(s), std::string::npos) << j << " " << s;
  }
  EXPECT_EQ(paytest::CountRows(*owned, "ConvVw"), 1);
  EXPECT_EQ(RowOf(*owned, "ConvVw", "Pat", 5551234, {"Oper"})["Oper"], "AA");
}

}  // namespace

namespace {

// The ticket in hand brings its client's open tickets and its lines, and
// both empty again once it is saved or given up; the touch keys type the
// numbers and Enter; "Busca Factura" finds the slot a ticket hangs on.
TEST_F(ConvForm, TheTicketsClientAndLinesFollowItTheKeypadTypesAndBuscaFindsItsSlot) {
  paytest::Ticket a = paytest::MakeTicket(123456, "10.00", "0.70");
  a.Lines = {paytest::Line{2, "Camisa", "2.00"}, paytest::Line{1, "Pantalon", "6.00"}};
  paytest::Ticket b = paytest::MakeTicket(2002, "10.00", "0.70");
  paytest::Ticket c = paytest::MakeTicket(3003, "10.00", "0.70");
  c.Pat = 5559999;
  c.PatName = "Soto, Luis";
  c.Lines = {paytest::Line{1, "Traje", "9.00"}};
  Open(paytest::ShopOf({a, b, c}));
  owned->With("Conv");
  owned->With("ConvOverw");
  garments::SlotAssignment held;
  held.InvNum = 2002;
  held.Slot = "00031";
  held.Today = app::TodayNumber();
  garments::AssignSlot(owned->Database(), held);
  auto column = [](ui::DBGrid& g, int col) {
    std::vector<std::string> texts;
    for (int r = 0; r < g.RowCount(); ++r) texts.push_back(g.CellText(r, col));
    return texts;
  };
  using Texts = std::vector<std::string>;
  std::string located;
  h.driver.OnModal("TLocateDlg", [&](ui::Form& form) {
    auto& d = dynamic_cast<ui::TLocateDlg&>(form);
    located = d.FieldBox.Text();
    d.Type("2002");
    d.FirstButton.UserClick();
    form.ModalResult = ui::mrOk;
  });
  Show([&](TConvVF& f) {
    EXPECT_EQ(ui::App().HintPause, 9000) << "hints stay up long at the conveyor";
    f.CBSinSonido.Checked = true;
    EXPECT_EQ(f.wwDBGridCli.RowCount(), 0) << "no ticket in hand";
    EXPECT_EQ(f.wwDBGridLin.RowCount(), 0);
    for (char32_t k : {U'1', U'2', U'3', U'4', U'5', U'6'}) f.Keypad.KeyOf(k)->UserClick();
    f.Keypad.KeyOf(U'\b')->UserClick();
    f.Keypad.KeyOf(U'6')->UserClick();
    f.Keypad.KeyOf(U'\r')->UserClick();
    EXPECT_TRUE(f.wwDBLConvN.Focused());
    EXPECT_EQ(f.LabTicket.Caption(), "Rivera, Ana  123456");
    Texts tickets = column(f.wwDBGridCli, 0);
    std::sort(tickets.begin(), tickets.end());
    EXPECT_EQ(tickets, (Texts{"123456", "2002"}));
    EXPECT_EQ(column(f.wwDBGridLin, 1), (Texts{"Camisa", "Pantalon"}));
    for (char32_t k : {U'4', U'2', U'\r'}) f.Keypad.KeyOf(k)->UserClick();
    EXPECT_EQ(f.wwDBLConvN.Text(), "00042");
    f.BitBtn1.UserClick();
    EXPECT_EQ(f.wwDBGridCli.RowCount(), 0) << "saved: no ticket in hand";
    EXPECT_EQ(f.wwDBGridLin.RowCount(), 0);
    EXPECT_EQ(column(f.wwDBGridConv, 0), (Texts{"00031", "00042"})) << "the slot list has the new row";
    // Another client's ticket: only its own, then given up.
    f.Type("3003\r");
    EXPECT_EQ(column(f.wwDBGridCli, 0), (Texts{"3003"}));
    EXPECT_EQ(column(f.wwDBGridLin, 1), (Texts{"Traje"}));
    f.BitBtn2.UserClick();
    EXPECT_EQ(f.wwDBGridCli.RowCount(), 0);
    EXPECT_EQ(f.wwDBGridLin.RowCount(), 0);
    // Where does 2002 hang?
    f.SBBuscaFac.UserClick();
    EXPECT_EQ(located, "InvNum");
    EXPECT_EQ(f.TblConv->FieldByName("Num").AsString(), "00031");
    EXPECT_EQ(f.wwDBGridConv.RowTexts(f.wwDBGridConv.Row()).at(0), "00031");
  });
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 123456, {"Conv"})["Conv"], "00042");
  EXPECT_EQ(RowOf(*owned, "Conv", "InvNum", 123456, {"Num"})["Num"], "00042");
  EXPECT_EQ(ui::App().HintPause, 3000);
}

}  // namespace
