// The client at the counter, driven through the window's controls over a
// data folder built from the catalogue: finding a client by telephone with
// and without the area code, by last-name start and first name in the
// finder, by four digits of a telephone, a sub-account, a new client typed
// through the field chain, renumbering from its form, and the client
// record with its e-mail and birthday rows; pictures of the forms.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/data_module.h"
#include "app/main_window.h"
#include "app/schema.h"
#include "app/schema_scripts.h"
#include "customers/client_finder.h"
#include "customers/client_list_form.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "customers/register_accounts.h"
#include "customers/send_mail_form.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/more_events.h"
#include "platform/ui/testing.h"
#include "platform/ui/typed_input.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/shop_data.h"
#include "tests/platform/report_support.h"
#include "tests/support/kdb_test_support.h"

namespace {

using apptest::Rows;
namespace fs = std::filesystem;

struct Folder {
  explicit Folder(std::map<std::string, Rows> rows) {
    if (!rows.count("system"))
      rows["system"] = {{{"Name", "Tintoreria"}, {"Inv_Text9", "123"}, {"Inv_Text6", "."}, {"AreaCode", "99"}}};
    if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                             "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                             "Department", "Loyalty", "countpc", "Zip", "EmailConf", "EMailMsgs"}) {
      auto it = rows.find(name);
      data.With(name, it == rows.end() ? Rows{} : it->second);
    }
    if (rows.count("Help")) data.With("Help", rows["Help"]);
  }
  // The rows of table whose field holds value, as "field=value" texts of `show`.
  std::vector<std::string> Find(const std::string& table, const std::string& field, const std::string& value,
                                const std::vector<std::string>& show) {
    kdb::TKDBTable& t = data.Open(table);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.FieldByName(field).AsString() != value) continue;
      std::string row;
      for (const std::string& f : show) row += (row.empty() ? "" : " ") + f + "=" + t.FieldByName(f).AsString();
      out.push_back(row);
    }
    t.Close();
    return out;
  }
  apptest::ShopData data;
};

Rows Clients() {
  return {{{"Num", "5551234"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}, {"Telephone", "787-555-1234"},
           {"Multiple", "True"}},
          {{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "GARCIA"}, {"FirstName", "LUIS"}},
          {{"Num", "5559876"}, {"LastNames", "O'BRIEN"}, {"FirstName", "SEAN"}, {"Telephone", "555-9876"},
           {"Message1", "Sin almidon"}},
          {{"Num", "5550001"}, {"LastNames", "GARZA"}, {"FirstName", "JOSE"}, {"Message1", "tel 9876 casa"}},
          {{"Num", "5550002"}, {"LastNames", "GASPAR"}, {"FirstName", "PEDRO"}},
          {{"Num", "5557777"}, {"LastNames", "MUÑOZ"}, {"FirstName", "JOSÉ"}, {"Telephone", "555-7777"}}};
}

// A file of the data folder by its name in any case ("pat.dat" is "Pat.dat"
// on disk); empty when there is none.
fs::path DamagedFolderFile(const std::string& dir, const std::string& wanted) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (name == wanted) return e.path();
  }
  return fs::path();
}

// Changes a file's bytes behind the engine, as damage does.
void DamageFileBytes(const fs::path& file, const std::function<void(std::string&)>& change) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  change(bytes);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class Counter : public ::testing::Test {
 protected:
  void Open(std::map<std::string, Rows> rows = {}) {
    if (!rows.count("pat")) rows["pat"] = Clients();
    folder = std::make_unique<Folder>(rows);
    customers::BindToCounter();
    h.clock.Set(ui::MakeDateTime(2026, 1, 5, 9, 0));
    pos = &ui::App().CreateForm<app::TPosF>();
    pos->Show();
    panel = customers::PanelOf(*pos);
    ASSERT_NE(panel, nullptr);
  }
  // The operator's hands on the number field: a tap, then the keys.
  void TypeNumber(const std::string& keys) {
    pos->wwDBECliNum.UserClick();
    pos->Type(keys);
  }
  std::string TicketName() { return pos->wwTBLInv->FieldByName("PatName").AsString(); }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  std::unique_ptr<Folder> folder;
  app::TPosF* pos = nullptr;
  customers::TClientPanel* panel = nullptr;
};

// (A telephone with its area code, longer than the shop's seven-digit
// numbers, is refused: tests/road/field_rules_test.cpp.)
TEST_F(Counter, TelephoneFindsTheHeadOfTheFamily) {
  Open();
  struct Case {
    const char* typed;
    const char* field;
    const char* area;
  } cases[] = {{"5551234\t", "5551234", ""}, {"5559876\t", "5559876", ""}};
  for (const Case& c : cases) {
    TypeNumber(std::string(pos->wwDBECliNum.Text().empty() ? "" : "") + c.typed);
    EXPECT_EQ(pos->wwDBECliNum.Text(), c.field) << c.typed;
    EXPECT_EQ(panel->Areacode3, c.area) << c.typed;
    EXPECT_EQ(pos->wwTBLPat->FieldByName("Num2").AsInteger(), 0) << c.typed;
    // A family shows its members first; Enter takes the one highlighted.
    EXPECT_EQ(panel->wwDBGridPat2.Focused(), std::string(c.field) == "5551234") << c.typed;
    if (panel->wwDBGridPat2.Focused()) pos->PressKey(ui::vk::Return);
    pos->wwDBECliNum.Text = std::string();
  }
  EXPECT_EQ(TicketName(), "O'BRIEN, SEAN");
  EXPECT_EQ(pos->ALScrollingText1.Caption(), "Sin almidon");
  EXPECT_TRUE(pos->TimerScrolTxt.Enabled());
}

// ---- another workstation: this test binary run with a role ----

// "hold N": the client row of number N in edit, as a workstation taking a
// ticket for that client holds it, until "release".
void RunClientHolder(const std::string& folder) {
  apptest::ShopData data(folder);
  kdb::TKDBTable* held = nullptr;
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb, answer = "ok";
    cmd >> verb;
    try {
      if (verb == "hold") {
        int n = 0;
        cmd >> n;
        held = &data.Open("pat");
        if (!held->Locate("Num", kdb::TKDBVariant::Integer(n), 0)) answer = "missing";
        held->Edit();
      } else if (verb == "release") {
        held->Cancel();
        held->Close();
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
}

class ClientHolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string folder;
    std::getline(std::cin, folder);
    RunClientHolder(folder);
    std::cout.flush();
    ::_exit(0);
  }
};

struct ClientHolderDispatch {
  ClientHolderDispatch() {
    if (kdbtest::StartedAs("--client-holder")) ::testing::AddGlobalTestEnvironment(new ClientHolderEnvironment);
  }
} clientHolderDispatch;

TEST_F(Counter, AClientAnotherWorkstationHoldsIsLeftToIt) {
  Open();
  kdbtest::ScriptedChild other("--client-holder");
  kdbtest::WaitReady(other, folder->data.Folder());
  ASSERT_EQ(other.Command("hold 5559876"), "ok");
  h.dialogs.Answer(ui::mrOk);
  TypeNumber("5559876\t");
  EXPECT_EQ(h.dialogs.Texts().back(), "Cliente usado por otro terminal, favor de trabajar con otro cliente");
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  EXPECT_NE(TicketName(), "O'BRIEN, SEAN");
  // Once the other workstation lets go, the client is this counter's.
  ASSERT_EQ(other.Command("release"), "ok");
  const std::size_t said = h.dialogs.Texts().size();
  TypeNumber("\t");
  EXPECT_EQ(h.dialogs.Texts().size(), said);
  EXPECT_EQ(TicketName(), "O'BRIEN, SEAN");
  EXPECT_EQ(pos->wwTBLPat->State(), kdb::dsEdit) << "the client row is held while the ticket is taken";
}

// A client whose stored record no longer matches its checksum is neither
// shown nor offered as a new client: the counter names the damaged table
// and the command that repairs it.
TEST_F(Counter, AClientInADamagedTableIsNamedWithTheRepairAndNeverMadeAgain) {
  Open();
  pos->DataFolder = folder->data.Folder();
  pos->wwTBLPat->Close();
  // The stored last names of one client changed on disk behind the engine.
  const fs::path dat = DamagedFolderFile(folder->data.Folder(), "pat.dat");
  ASSERT_FALSE(dat.empty());
  bool found = false;
  DamageFileBytes(dat, [&](std::string& bytes) {
    const auto at = bytes.find("O'BRIEN");
    found = at != std::string::npos;
    if (found) bytes.replace(at, 7, "XXXXXXX");
  });
  ASSERT_TRUE(found);
  h.dialogs.AcknowledgeMessages();
  TypeNumber("5559876\t");
  const auto texts = h.dialogs.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("La tabla Pat de la carpeta de datos " + folder->data.Folder()), std::string::npos)
      << texts.back();
  EXPECT_NE(texts.back().find("kdbrepair' '" + folder->data.Folder() + "' 'Pat'"), std::string::npos) << texts.back();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Cliente no existe desea crearlo?"), 0);
  EXPECT_NE(TicketName(), "XXXXXXX, SEAN");
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  EXPECT_EQ(pos->wwDBECliNum.Text(), "");
}

// Damage of several kinds in the clients' files, behind the engine: every
// client typed afterwards is either shown as stored or named with the
// repair; none is offered as a new client.
TEST_F(Counter, EveryClientBesideDamageIsShownOrNamedWithTheRepair) {
  using Bytes = std::string;
  struct Damage {
    const char* what;
    const char* file;
    std::function<void(Bytes&)> change;
  } damages[] = {
      {"a record's bytes", "pat.dat",
       [](Bytes& b) {
         const auto at = b.find("O'BRIEN");
         ASSERT_NE(at, Bytes::npos);
         b.replace(at, 7, "XXXXXXX");
       }},
      {"two records' bytes", "pat.dat",
       [](Bytes& b) {
         for (const char* name : {"GARZA", "GASPAR"}) {
           const auto at = b.find(name);
           ASSERT_NE(at, Bytes::npos);
           b[at] = 'Q';
         }
       }},
      {"a record's number", "pat.dat",
       [](Bytes& b) {
         const std::int64_t n = 5559876;
         const Bytes key(reinterpret_cast<const char*>(&n), sizeof n);
         const auto at = b.find(key);
         ASSERT_NE(at, Bytes::npos);
         b[at] = char(b[at] ^ 0x10);
       }},
      {"an index from before the last client", "pat.idx", nullptr},
      {"an index page", "pat.idx",
       [](Bytes& b) {
         for (std::size_t i = b.size() / 2; i < std::min(b.size(), b.size() / 2 + 512); ++i) b[i] = char(0xFF);
       }},
      {"the index file's end", "pat.idx", [](Bytes& b) { b.resize(b.size() / 2); }},
      {"the index file's body", "pat.idx",
       [](Bytes& b) {
         for (std::size_t i = 512; i < b.size(); ++i) b[i] = 0;
       }},
  };
  // Each typed after the others too: a second lookup beside the damage.
  const std::vector<std::string> stored = {"5551234", "5559876", "5550001", "5550002", "5557777",
                                           "5559876", "5557777", "5550001", "5551234"};
  for (const Damage& d : damages)
  for (bool closed : {true, false}) {
    SCOPED_TRACE(d.what);
    Open();
    pos->DataFolder = folder->data.Folder();
    if (closed) pos->wwTBLPat->Close();
    else TypeNumber("5550002\t"), pos->wwDBECliNum.Text = std::string();
    const fs::path file = DamagedFolderFile(folder->data.Folder(), d.file);
    ASSERT_FALSE(file.empty());
    if (d.change == nullptr) {
      // The index file as it was before the last client was stored: the
      // client's record is in the data file, its keys nowhere.
      Bytes old;
      {
        std::ifstream in(file, std::ios::binary);
        old.assign(std::istreambuf_iterator<char>(in), {});
      }
      kdb::TKDBTable& t = folder->data.Open("pat");
      t.Append();
      t.FieldByName("Num").SetAsLargeInt(5553333);
      t.FieldByName("Num2").SetAsInteger(0);
      t.FieldByName("LastNames").SetAsString("ZAYAS");
      t.Post();
      t.Close();
      std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
    } else {
      DamageFileBytes(file, d.change);
    }
    h.dialogs.AcknowledgeMessages();
    std::vector<std::string> clients = stored;
    if (std::string(d.what) == "an index from before the last client") clients.push_back("5553333");
    for (const std::string& client : clients) {
      SCOPED_TRACE(client);
      const std::size_t before = h.dialogs.Texts().size();
      try {
        TypeNumber(client + "\t");
      } catch (const ui::UnexpectedDialog& e) {
        ADD_FAILURE() << e.what();
      }
      if (panel->wwDBGridPat2.Focused()) pos->PressKey(ui::vk::Return);
      const auto texts = h.dialogs.Texts();
      const std::vector<std::string> said(texts.begin() + long(before), texts.end());
      const bool shown = pos->wwDBECliNum.Text() == client && said.empty();
      const bool named = said.size() == 1 && said[0].find("kdbrepair") != std::string::npos;
      EXPECT_TRUE(shown || named) << ::testing::PrintToString(said) << " field " << pos->wwDBECliNum.Text();
      pos->wwDBECliNum.Text = std::string();
    }
    ui::App().FreeForms();
    folder.reset();
  }
}

// 256 bytes of 0xA5 over the end of one client's record and the start of
// the next one's (its status byte and its number): each client, typed at
// the counter, twice, is named as damage with the clients' table's repair,
// never offered as a new client, and takes no ticket.
TEST_F(Counter, ClientsUnderARunOfDamagedBytesAreNamedWithTheRepairNeverOfferedAsNew) {
  Open({{"Zip", {{{"Zip", "00901"}, {"City", "San Juan"}}}}});
  pos->DataFolder = folder->data.Folder();
  pos->wwTBLPat->Close();
  {
    kdb::TKDBTable& t = folder->data.Open("pat");
    for (int i = 1; i <= 300; ++i) {
      t.Append();
      t.FieldByName("Num").SetAsLargeInt(6000000 + i);
      t.FieldByName("Num2").SetAsInteger(0);
      t.FieldByName("LastNames").SetAsString("CLIENTE" + std::to_string(i));
      t.FieldByName("FirstName").SetAsString("ANA");
      t.Post();
    }
    t.Close();
  }
  const fs::path dat = DamagedFolderFile(folder->data.Folder(), "pat.dat");
  ASSERT_FALSE(dat.empty());
  ASSERT_GT(fs::file_size(dat), 96992u + 256u);
  DamageFileBytes(dat, [](std::string& bytes) {
    for (std::size_t i = 96992; i < 96992 + 256; ++i) bytes[i] = char(0xA5);
  });
  pos->wwDBEOperator.Text = std::string("AA");
  h.dialogs.AcknowledgeMessages();
  // 6000118's record ends under the damage (its checksum fails); 6000119's
  // starts under it (a status byte that is neither live nor deleted).
  for (const std::string client : {"6000119", "6000118", "6000119"}) {
    SCOPED_TRACE(client);
    const std::size_t before = h.dialogs.Texts().size();
    try {
      TypeNumber(client + "\t");
    } catch (const ui::UnexpectedDialog& e) {
      ADD_FAILURE() << e.what();
    }
    const auto texts = h.dialogs.Texts();
    const std::vector<std::string> said(texts.begin() + long(before), texts.end());
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find("8962"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("\"Repara Archivos\""), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Pat"), std::string::npos) << said[0];
    EXPECT_FALSE(panel->wwDBENombre.Focused());
    EXPECT_EQ(TicketName(), "");
    pos->wwDBECliNum.Text = std::string();
  }
}

// A new client made meanwhile at another workstation under the same number
// is never made a second time: the save says so in the screen's language.
TEST_F(Counter, ANewClientMadeMeanwhileElsewhereIsNotMadeAgain) {
  Open({{"Zip", {{{"Zip", "00901"}, {"City", "San Juan"}}}}});
  pos->wwDBEOperator.Text = std::string("AA");
  h.dialogs.AcknowledgeMessages();
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  TypeNumber("5552468\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused());
  {
    // The other workstation's save of the same number.
    kdb::TKDBTable& other = folder->data.Open("pat");
    other.Append();
    other.FieldByName("Num").SetAsLargeInt(5552468);
    other.FieldByName("Num2").SetAsInteger(0);
    other.FieldByName("LastNames").SetAsString("VEGA");
    other.FieldByName("FirstName").SetAsString("LUZ");
    other.Post();
    other.Close();
  }
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });
  const std::size_t before = h.dialogs.Texts().size();
  pos->Type("MARIA\rrios\r\r\r\r\r\r5\r12\r");
  const auto texts = h.dialogs.Texts();
  const std::vector<std::string> said(texts.begin() + long(before), texts.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "El cliente 5552468 ya existe: no se creo otra vez."), said.end())
      << ::testing::PrintToString(said);
  EXPECT_EQ(std::find(said.begin(), said.end(), "Error on Pat.dat"), said.end());
  EXPECT_EQ(folder->Find("pat", "Num", "5552468", {"LastNames"}), std::vector<std::string>{"LastNames=VEGA"});
}

TEST_F(Counter, SubAccountBySecondNumber) {
  Open();
  panel->EdPatnum2.UserClick();
  pos->Type("1");
  TypeNumber("5551234\t");
  EXPECT_EQ(TicketName(), "GARCIA, LUIS");
}

// A second number that is no whole number is said and typed again; it is
// never taken as the head of the family.
TEST_F(Counter, ASecondNumberThatIsNoNumberIsSaid) {
  Open();
  h.dialogs.AcknowledgeMessages();
  panel->EdPatnum2.UserClick();
  pos->Type("1a");
  pos->wwDBECliNum.UserClick();
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back().rfind("Num2: \"1a\" no cabe aquí", 0), 0u) << h.dialogs.Texts().back();
  EXPECT_TRUE(panel->EdPatnum2.Focused());
  EXPECT_EQ(panel->EdPatnum2.Text(), "");
  pos->Type("1");
  TypeNumber("5551234\t");
  EXPECT_EQ(TicketName(), "GARCIA, LUIS");
}

TEST_F(Counter, SmallNumbersAreRefusedAndTenIsLookedUp) {
  Open();
  h.dialogs.AcknowledgeMessages();
  TypeNumber("5\t");
  EXPECT_EQ(h.dialogs.Texts().back(), "USE bigger number than 10.");
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  h.dialogs.Answer(ui::mrNo);
  pos->wwDBECliNum.Text = std::string("10");
  pos->PressKey(ui::vk::Tab);
  EXPECT_EQ(h.dialogs.Texts().back(), "Cliente no existe desea crearlo?");
  EXPECT_EQ(pos->wwDBECliNum.Text(), "");
}

// With the ten-digit format (area code setting 10) the client number is
// the whole telephone: it is found, named on the ticket and kept there as
// the ticket's client; a number typed over it that is refused, or that
// names no client, never leaves the old client's name on the ticket.
TEST_F(Counter, TenDigitClientNumbersAndTheNameNeverLeftBehind) {
  Rows clients = Clients();
  clients.push_back({{"Num", "7875551234"}, {"LastNames", "ORTIZ"}, {"FirstName", "RAMON"}});
  Open({{"pat", clients},
        {"system", {{{"Name", "Tintoreria"}, {"Inv_Text9", "123"}, {"Inv_Text6", "."}, {"AreaCode", "10"}}}}});
  h.dialogs.AcknowledgeMessages();
  TypeNumber("7875551234\t");
  EXPECT_EQ(pos->wwDBECliNum.Text(), "7875551234");
  EXPECT_EQ(pos->wwTBLInv->FieldByName("Pat").AsLargeInt(), 7875551234LL);
  EXPECT_EQ(TicketName(), "ORTIZ, RAMON");
  // Refused: the old client goes with it.
  pos->wwDBECliNum.UserClick();
  pos->wwDBECliNum.Text = std::string("5");
  pos->PressKey(ui::vk::Tab);
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(), "USE bigger number than 10.");
  EXPECT_EQ(TicketName(), "");
  EXPECT_TRUE(pos->wwTBLInv->FieldByName("Pat").IsNull());
  // Found again, then a number of no client (not made): no name left.
  pos->wwDBECliNum.UserClick();
  pos->wwDBECliNum.Text = std::string("7875551234");
  pos->PressKey(ui::vk::Tab);
  EXPECT_EQ(TicketName(), "ORTIZ, RAMON");
  h.dialogs.Answer(ui::mrNo);
  pos->wwDBECliNum.UserClick();
  pos->wwDBECliNum.Text = std::string("7875559999");
  pos->PressKey(ui::vk::Tab);
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back(), "Cliente no existe desea crearlo?");
  EXPECT_EQ(TicketName(), "");
  EXPECT_NE(pos->wwTBLInv->FieldByName("Pat").AsString(), "7875551234");
}

// Every opener of the mail form in the client panel reaches it: the menu
// item, and the SMS button, which opens it in SMS mode with the client's
// SMS address already in the list.
TEST_F(Counter, TheMailFormOpensFromTheMenuAndTheSmsButtonWithTheClientsAddress) {
  Open({{"EmailCli", {{{"Num", "5559876"}, {"Num2", "0"}, {"Email", "sean@example.com"},
                       {"Flag1", "5559876@sms.example.com"}}}},
        {"EmailConf", {}}, {"EMailMsgs", {}}});
  customers::RegisterAccountForms();
  // SMS is on: the carrier list is in the working folder.
  kdbtest::TempDir work;
  std::ofstream(work.File("sms.txt")) << "Claro @sms.example.com\n";
  panel->WorkFolder = work.Path();
  h.dialogs.AcknowledgeMessages();
  int shown = 0;
  h.driver.OnModal("TSendInv1F", [&](ui::Form& f) {
    ++shown;
    auto& mail = dynamic_cast<customers::TSendInv1F&>(f);
    EXPECT_EQ(mail.ListAddr.Items.Count(), 0) << "the menu item hands in no address";
    mail.BitBtn1.UserClick();
  });
  pos->SendEmailtoClients1.Click();
  EXPECT_EQ(shown, 1);
  TypeNumber("5559876\t");
  h.driver.OnModal("TSendInv1F", [&](ui::Form& f) {
    ++shown;
    auto& mail = dynamic_cast<customers::TSendInv1F&>(f);
    EXPECT_EQ(mail.eName.Text(), "5559876@sms.example.com");
    ASSERT_EQ(mail.ListAddr.Items.Count(), 1);
    EXPECT_EQ(mail.ListAddr.Items[0], "5559876@sms.example.com");
    EXPECT_EQ(mail.RGSMS.ItemIndex(), 0) << "SMS mode";
    mail.BitBtn1.UserClick();
  });
  panel->SpeedButton51.UserClick();
  EXPECT_EQ(shown, 2);
  for (const std::string& t : h.dialogs.Texts()) EXPECT_EQ(t.find("not in this version"), std::string::npos) << t;
}

TEST_F(Counter, FinderByLastNameStartAndFirstName) {
  Open();
  struct Case {
    const char* last;
    const char* first;  // typed in the first-name entry, then Enter
    const char* ticket;
  } cases[] = {{"GAR", "LU", "GARCIA, LUIS"}, {"GAR", "JO", "GARZA, JOSE"}, {"O'B", "", "O'BRIEN, SEAN"},
               {"", "SEAN ", "O'BRIEN, SEAN"}, {"MUÑ", "", "MUÑOZ, JOSÉ"}};
  for (const Case& c : cases) {
    std::vector<std::string> listed;
    h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
      auto& k = dynamic_cast<customers::TKeybAF&>(f);
      EXPECT_TRUE(k.Edit2.Focused());
      f.Type(std::string(c.last) + "\r");
      for (int r = 0; r < k.wwDBGrid1.RowCount(); ++r) listed.push_back(k.wwDBGrid1.CellText(r, 0));
      f.Type(c.first);
      f.Type("\r");
    });
    pos->wwDBECliNum.UserClick();
    pos->PressKey(ui::vk::F1);
    EXPECT_EQ(TicketName(), c.ticket) << c.last << "/" << c.first;
    if (std::string(c.last) == "GAR") {
      EXPECT_EQ(listed, (std::vector<std::string>{"GARCIA", "GARCIA", "GARZA"}));
    }
  }
}

// The finder's moves go one and twelve rows; "Cambio Inf" opens the row's
// client record; the counter's last client is offered again.
TEST_F(Counter, FinderMovesOpensTheRecordAndRepeatsTheLastClient) {
  Rows clients = Clients();
  for (int i = 0; i < 20; ++i)
    clients.push_back({{"Num", std::to_string(5560000 + i)}, {"LastNames", "PEREZ" + std::string(1, char('A' + i))},
                       {"FirstName", "X"}});
  Open({{"pat", clients}});
  pos->OperRank = 5;
  pos->NumCLHolder = "5559876";
  int records = 0;
  const auto record = [&](ui::Form& f) {
    ++records;
    EXPECT_EQ(dynamic_cast<customers::TEnterClF&>(f).EditLast.Text(), "PEREZM");
    dynamic_cast<customers::TEnterClF&>(f).BtnClose.UserClick();
  };
  h.driver.OnModal("TEnterClF", record);
  h.driver.OnModal("TEnterClF", record);
  h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    EXPECT_TRUE(k.SpeedButton2.Visible());
    EXPECT_EQ(k.Edit1.Text(), "5559876");
    f.Type("PEREZ\r");
    auto current = [&] { return k.TblPatxLast->FieldByName("LastNames").AsString(); };
    EXPECT_EQ(current(), "PEREZA");
    k.SpeedButton6.UserClick();
    EXPECT_EQ(current(), "PEREZM");
    k.SpeedButton1.UserClick();
    k.SpeedButton5.UserClick();
    EXPECT_EQ(current(), "PEREZM");
    k.SpeedButton4.UserClick();
    EXPECT_EQ(current(), "PEREZM") << "the list stays on the client shown";
    // A click in "Click para cambio" opens the record too, and chooses nobody.
    const int change = customers::TKeybAF::kChangeColumn;
    EXPECT_EQ(k.wwDBGrid1.Column(change).Title, "Click para cambio");
    EXPECT_EQ(k.wwDBGrid1.CellText(k.wwDBGrid1.Row(), change), "Cambio Inf");
    const int other = k.wwDBGrid1.Row() == 0 ? 1 : 0;
    EXPECT_EQ(k.wwDBGrid1.CellColorsAt(other, change).Background, ui::clRed) << "red on rows not chosen";
    EXPECT_NE(k.wwDBGrid1.CellColorsAt(other, 0).Background, ui::clRed);
    k.wwDBGrid1.UserClickCell(k.wwDBGrid1.Row(), change);
    EXPECT_EQ(k.ModalResult(), ui::mrNone);
    k.SpeedButton7.UserClick();
    EXPECT_EQ(current(), "PEREZA");
    k.SpeedButton2.UserClick();  // the last client again
  });
  pos->wwDBECliNum.UserClick();
  pos->PressKey(ui::vk::F1);
  EXPECT_EQ(records, 2);
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5559876");
}

// A right click on a row of the finder's list opens the record of that
// row, not of the row that was current; over the titles it opens the
// current one, as before.
TEST_F(Counter, FinderRightClickOpensTheRecordOfTheRowUnderThePointer) {
  Open();
  pos->OperRank = 5;
  std::vector<std::string> opened;
  const auto record = [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    opened.push_back(r.EditLast.Text() + ", " + r.EditFirst.Text());
    r.BtnClose.UserClick();
  };
  h.driver.OnModal("TEnterClF", record);
  h.driver.OnModal("TEnterClF", record);
  h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    f.Type("GA");
    ui::DBGrid& g = k.wwDBGrid1;
    ASSERT_GE(g.RowCount(), 4);
    ASSERT_EQ(g.Row(), 0);
    ASSERT_EQ(g.CellText(2, 0), "GARZA");
    const int titles = (g.Options & ui::dgTitles) ? g.DefaultRowHeight : 0;
    ui::UserMouseDown(g, ui::MouseButton::Right, 20, titles + 2 * g.DefaultRowHeight + g.DefaultRowHeight / 2);
    EXPECT_EQ(g.Row(), 2) << "the row pointed at became current";
    ui::UserMouseDown(g, ui::MouseButton::Right, 20, titles / 2);
    f.ModalResult = ui::mrCancel;
  });
  pos->wwDBECliNum.UserClick();
  pos->PressKey(ui::vk::F1);
  EXPECT_EQ(opened, (std::vector<std::string>{"GARZA, JOSE", "GARZA, JOSE"}));
}

// The renumbering form's "Busca Cliente" fills the old number from the
// last-name lookup.
TEST_F(Counter, RenumberingFindsTheOldNumberByName) {
  Open();
  pos->OperRank = 5;
  h.driver.OnModal("TChangeCNF", [&](ui::Form& f) {
    auto& c = dynamic_cast<customers::TChangeCNF&>(f);
    h.driver.OnModal("TPatLookDlg", [](ui::Form& look) {
      look.Type("O'B");
      dynamic_cast<customers::TPatLookDlg&>(look).OKBtn.UserClick();
    });
    c.BtnBusca.UserClick();
    EXPECT_EQ(c.wwDBEdit1.Text(), "5559876");
    EXPECT_TRUE(c.wwDBEdit1.Focused());
    c.CancelBtn.UserClick();
  });
  pos->PressKey(ui::vk::F9);
}

// The last-names field searches the clients by last name as it is typed;
// a new client's last names are typed there as well, and the help text
// and the first name's pointers follow the field being typed.
TEST_F(Counter, LastNamesFieldSearchesAndTakesANewClientsName) {
  Open({{"Help", {{{"Num", "2"}, {"Text", "numero"}}, {{"Num", "7"}, {"Text", "nombre"}},
                  {{"Num", "8"}, {"Text", "apellidos"}}}}});
  // The data module's help table, on this folder.
  apptest::FakeSystem machine;
  app::TDM1 dm(machine, {}, app::QuerySqlDatabase);
  dm.wwTblHelp->SetDatabaseName(folder->data.Folder());
  pos->DM = &dm;
  struct Unset {
    app::TPosF* pos;
    ~Unset() { pos->DM = nullptr; }
  } unset{pos};
  auto helpRow = [&] { return dm.wwTblHelp->FieldByName("Num").AsInteger(); };
  const std::size_t clients = folder->Find("pat", "Num2", "0", {"Num"}).size();
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->wwDBECliNum.UserClick();
  EXPECT_EQ(helpRow(), 2);
  pos->Type("5552468\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused());
  EXPECT_TRUE(panel->Panel12.Visible());
  EXPECT_TRUE(panel->ALScrollingText3.Visible());
  EXPECT_EQ(panel->Panel12.Caption(), "Entre Informacion de Cliente  >>");
  EXPECT_EQ(helpRow(), 7);
  pos->Type("ANA\r");
  ASSERT_TRUE(panel->wwDBLookupCombo1.Focused());
  EXPECT_FALSE(panel->Panel12.Visible());
  EXPECT_FALSE(panel->ALScrollingText3.Visible());
  EXPECT_EQ(helpRow(), 8);
  // An apostrophe in the typed name searches like any other character;
  // a name the list does not hold is kept as typed.
  pos->Type("o'b");
  EXPECT_EQ(pos->wwTblPatL->FieldByName("Num").AsInteger(), 5559876);
  pos->Type("x\r");
  EXPECT_EQ(panel->wwDBLookupCombo1.Text(), "O'BX");
  EXPECT_FALSE(panel->wwDBLookupCombo1.Matched());
  EXPECT_TRUE(panel->wwDBEdit3.Focused()) << "a new client's last names go on to the message";
  EXPECT_EQ(pos->wwTBLPat->FieldByName("LastNames").AsString(), "O'BX");
  // The fields open again after that client: the last names now search,
  // and the client found is looked up through the number field.
  panel->wwDBedit4.UserClick();
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.ModalResult = ui::mrNo; });
  pos->Type("\t");
  ASSERT_TRUE(pos->wwDBECliNum.Focused());
  pos->wwDBECliNum.Text = std::string();
  panel->EnableClientFields(true);
  panel->wwDBENombre.UserClick();
  pos->Type("\rgarz");
  pos->Type("\t");
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5550001");
  pos->Type("\t");
  EXPECT_EQ(TicketName(), "GARZA, JOSE");
  EXPECT_EQ(folder->Find("pat", "Num2", "0", {"Num"}).size(), clients) << "searching stored no client row";
}

TEST_F(Counter, FinderButtonEmptiesTheTicketsNameUntilAClientIsChosen) {
  Open();
  TypeNumber("5559876\t");
  ASSERT_EQ(pos->EdPatName.Text(), "O'BRIEN, SEAN");
  pos->wwDBECliNum.UserClick();
  pos->wwDBECliNum.Text = std::string();
  h.driver.OnModal("TKeybAF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  panel->SpeedButton30.UserClick();
  EXPECT_EQ(pos->EdPatName.Text(), "");
  // A click on the second number takes it, enabled.
  panel->EdPatnum2.UserClick();
  EXPECT_TRUE(panel->EdPatnum2.Focused());
  EXPECT_TRUE(panel->EdPatnum2.Enabled());
}

TEST_F(Counter, FourDigitsAndEnterSearchTelephonesAndMessages) {
  Open();
  std::vector<std::string> listed;
  h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    EXPECT_EQ(k.Edit3.Text(), "9876");
    for (int r = 0; r < k.wwDBGrid1.RowCount(); ++r) listed.push_back(k.wwDBGrid1.CellText(r, 0));
    k.wwDBGrid1.UserClickCell(1, 0);  // a click on a row chooses it
  });
  // The finder's list by name, never opened for four digits, is not
  // touched when it closes either: nothing to log about it.
  testing::internal::CaptureStderr();
  TypeNumber("9876\r");
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find("TblPatxLast"), std::string::npos) << logged;
  EXPECT_EQ(listed, (std::vector<std::string>{"GARZA", "O'BRIEN"}));
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5559876");
  EXPECT_EQ(TicketName(), "O'BRIEN, SEAN");
}

TEST_F(Counter, NewClientThroughTheFieldChain) {
  Open({{"Zip", {{{"Zip", "00901"}, {"City", "San Juan"}}}}});
  pos->wwDBEOperator.Text = std::string("AA");
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  TypeNumber("5552468\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused());
  pos->AreaCombo.Text = std::string("787");  // the area code, chosen in its box
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) {
    EXPECT_TRUE(dynamic_cast<customers::TNewClientCF&>(f).BtnSi.Focused());
    f.PressKey(ui::vk::Return);
  });
  pos->Type("MARÍA\rd'angelo\rlava en seco\r");
  EXPECT_EQ(panel->wwDBEdit5.Text(), "787-555-2468");
  pos->Type("\r");
  // The starch check box comes first: yellow while it has the focus.
  ASSERT_TRUE(panel->DBCheckBox1.Focused());
  EXPECT_EQ(panel->DBCheckBox1.Color(), ui::clYellow);
  pos->Type("\r");
  EXPECT_NE(panel->DBCheckBox1.Color(), ui::clYellow);
  ASSERT_TRUE(panel->StarchCombo.Focused());
  EXPECT_EQ(panel->StarchCombo.Text(), "Sin codigo") << "an empty preference is no code";
  panel->StarchCombo.UserSelect(2);
  pos->Type("\r");
  ASSERT_TRUE(panel->wwDBEZip.Focused());
  // A zip the shop knows asks for the street, which takes the first line.
  h.dialogs.AnswerText("Calle Sol 5");
  pos->Type("00901/Calle 1/Apto 2\r5\r12\r");
  EXPECT_EQ(h.dialogs.Shown().back().caption, "Enter Client Address");
  EXPECT_EQ(folder->Find("pat", "Num", "5552468",
                         {"Num2", "LastNames", "FirstName", "Telephone", "Message1", "StarchCode", "Id2", "Addr1",
                          "Addr2"}),
            std::vector<std::string>{"Num2=0 LastNames=D'ANGELO FirstName=MARÍA Telephone=787-555-2468 "
                                     "Message1=lava en seco StarchCode=L Id2=00901 Addr1=Calle Sol 5 Addr2=Apto 2"});
  EXPECT_EQ(folder->Find("Birthday", "Num", "5552468", {"BMonth", "BDay"}),
            std::vector<std::string>{"BMonth=5 BDay=12"});
  EXPECT_EQ(folder->Find("day", "Date", "2026-01-05", {"NewCli"}), std::vector<std::string>{"NewCli=1"});
  EXPECT_EQ(TicketName(), "D'ANGELO, MARÍA");
  EXPECT_FALSE(panel->wwDBENombre.Enabled());
  // The new client's record opened at once ("Cambio Inf. Cliente") takes
  // what is typed: the counter holds no lock on its row any more.
  const std::size_t said = h.dialogs.Texts().size();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    EXPECT_EQ(r.EditLast.Text(), "D'ANGELO");
    r.EditDiscountPerc.UserClick();
    ui::UserReplaceText(r.EditDiscountPerc, "5");
    r.BtnGuardar.UserClick();
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(h.dialogs.Texts().size(), said) << ::testing::PrintToString(h.dialogs.Texts());
  EXPECT_EQ(folder->Find("pat", "Num", "5552468", {"DiscountPerc"}), std::vector<std::string>{"DiscountPerc=5"});
}

// A new client, its birthday row and the day's count of new clients are
// stored together: when the birthday row cannot be written (another
// workstation stored one for the number meanwhile), the client is not
// stored nor counted, and the counter says so.
TEST_F(Counter, NewClientIsStoredWithItsBirthdayAndCountOrNotAtAll) {
  Open({{"Zip", {{{"Zip", "00901"}, {"City", "San Juan"}}}}, {"day", {{{"Date", "2026-01-05"}, {"NewCli", "2"}}}}});
  pos->wwDBEOperator.Text = std::string("AA");
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  TypeNumber("5552468\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused());
  pos->AreaCombo.Text = std::string("787");
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { f.PressKey(ui::vk::Return); });
  pos->Type("MARÍA\rd'angelo\rlava en seco\r\r\r");
  panel->StarchCombo.UserSelect(2);
  pos->Type("\r");
  ASSERT_TRUE(panel->wwDBEZip.Focused());
  h.dialogs.AnswerText("Calle Sol 5");
  pos->Type("00901/Calle 1/Apto 2\r5\r");
  kdb::TKDBTable& b = folder->data.Open("Birthday");
  b.Append();
  b.FieldByName("Num").SetAsLargeInt(5552468);
  b.FieldByName("Num2").SetAsInteger(0);
  b.FieldByName("BMonth").SetAsInteger(7);
  b.Post();
  b.Close();
  h.dialogs.AcknowledgeMessages();
  h.dialogs.Answer(ui::mrNo);  // the number is offered as a new client again: not now
  const std::size_t before = h.dialogs.Texts().size();
  pos->Type("12\r");
  const auto said = h.dialogs.Texts();
  ASSERT_GT(said.size(), before);
  EXPECT_NE(said[before].find("Birthday"), std::string::npos) << said[before];
  EXPECT_TRUE(folder->Find("pat", "Num", "5552468", {"Num"}).empty());
  EXPECT_EQ(folder->Find("Birthday", "Num", "5552468", {"BMonth"}), std::vector<std::string>{"BMonth=7"});
  EXPECT_EQ(folder->Find("day", "Date", "2026-01-05", {"NewCli"}), std::vector<std::string>{"NewCli=2"});
}

// What the client's columns cannot hold is said and kept nowhere: a
// telephone longer than the shop's numbers is not cut into another client's
// number, a birthday month of 99 is typed again; names are upper-cased with
// their accents.
TEST_F(Counter, TypedValuesTheClientsColumnsCannotHoldAreRefusedAndSaid) {
  Open({{"system", {{{"Name", "Tintoreria"}, {"Inv_Text9", "123"}, {"Inv_Text6", "."}, {"AreaCode", "7"}}}},
        {"Zip", {{{"Zip", "00901"}, {"City", "San Juan"}}}}});
  h.dialogs.AcknowledgeMessages();
  pos->wwDBEOperator.Text = std::string("AA");
  TypeNumber("78755512");
  pos->PressKey(ui::vk::Tab);
  ASSERT_FALSE(h.dialogs.Texts().empty());
  EXPECT_EQ(h.dialogs.Texts().back().rfind("Numero de cliente: el número 78755512 tiene 8 dígitos", 0), 0u)
      << h.dialogs.Texts().back();
  EXPECT_EQ(pos->wwDBECliNum.Text(), "");
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  pos->PressKey(ui::vk::Tab);
  const auto asked = h.dialogs.Texts();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "Cliente no existe desea crearlo?"), 0);

  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  TypeNumber("5552468\t");
  ASSERT_TRUE(panel->wwDBENombre.Focused());
  pos->Type("josé\rñandú\rlava en seco\r\r\r\r");
  ASSERT_TRUE(panel->wwDBEZip.Focused());
  h.dialogs.AnswerText("Calle Sol 5");
  pos->Type("00901/Calle 1/Apto 2\r99\r");
  EXPECT_EQ(h.dialogs.Texts().back(),
            "Cumpleaños, mes: \"99\" no cabe aquí: escriba el mes, un número entero de 1 a 12.");
  EXPECT_EQ(panel->wwDBEdit7.Text(), "");
  EXPECT_EQ(panel->wwDBENombre.Text(), "JOSÉ");
  EXPECT_EQ(panel->wwDBLookupCombo1.Text(), "ÑANDÚ");
  EXPECT_TRUE(pos->TblBirthday->FieldByName("BMonth").IsNull()) << "month 99 is never kept";
}

// The area-code box of a new client: large while chosen, the area code
// split off the typed number offered first, and the telephone made with
// the code chosen.
TEST_F(Counter, AreaCodeBoxOfANewClient) {
  struct Case {
    const char* typed;
    const char* offered;
    const char* chosen;  // typed over the offer; "" keeps it
    const char* telephone;
  } cases[] = {{"5552468\t", "", "787", "787-555-2468"}, {"5552469\t", "", "939", "939-555-2469"}};
  Open();
  pos->wwDBEOperator.Text = std::string("AA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
    TypeNumber(c.typed);
    ASSERT_TRUE(panel->wwDBENombre.Focused());
    pos->Type("ANA\rRIOS\r");
    pos->AreaCombo.UserClick();
    EXPECT_EQ(pos->AreaCombo.Text(), c.offered);
    EXPECT_EQ(pos->AreaCombo.Width(), 90);
    EXPECT_TRUE(pos->AreaCombo.DroppedDown());
    if (*c.chosen) pos->AreaCombo.Text = std::string(c.chosen);
    panel->wwDBEdit5.UserClick();
    EXPECT_EQ(pos->AreaCombo.Width(), 57);
    EXPECT_FALSE(pos->AreaCombo.DroppedDown());
    EXPECT_EQ(panel->wwDBEdit5.Text(), c.telephone);
    EXPECT_TRUE(panel->wwDBEdit5.Focused()) << "a new client stays in the chain";
    h.driver.OnModal("TNewClientCF", [](ui::Form& f) { dynamic_cast<customers::TNewClientCF&>(f).BtnNo.UserClick(); });
    panel->wwDBedit4.UserClick();
    pos->wwDBECliNum.UserClick();
    pos->wwDBECliNum.Text = std::string();
  }
}

TEST_F(Counter, NoToTheNewClientQuestionStoresNothing) {
  Open();
  h.dialogs.Answer(ui::mrYes);
  TypeNumber("5552468\t");
  h.driver.OnModal("TNewClientCF", [](ui::Form& f) { dynamic_cast<customers::TNewClientCF&>(f).BtnNo.UserClick(); });
  pos->Type("ANA\rRUIZ\r\r\r\r\r\r1\r2\r");
  EXPECT_TRUE(folder->Find("pat", "Num", "5552468", {"Num"}).empty());
  EXPECT_TRUE(folder->Find("Birthday", "Num", "5552468", {"Num"}).empty());
  EXPECT_TRUE(folder->Find("day", "Date", "2026-01-05", {"NewCli"}).empty());
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
}

// Entering the number closes the names, the message, the telephone, the
// starch preference and the birthday's day; the month, the zip and the
// starch check box stay open. "Yes" to a new client opens them all.
TEST_F(Counter, NumberFieldClosesTheClientFieldsItNames) {
  Open();
  pos->wwDBECliNum.UserClick();
  struct Field {
    ui::Control* control;
    bool open;
  } fields[] = {{&panel->wwDBENombre, false}, {&panel->wwDBLookupCombo1, false}, {&panel->wwDBEdit3, false},
                {&panel->wwDBedit4, false},   {&panel->wwDBEdit5, false},        {&panel->StarchCombo, false},
                {&panel->wwDBEdit7, true},    {&panel->wwDBEZip, true},          {&panel->DBCheckBox1, true}};
  for (const Field& f : fields) EXPECT_EQ(f.control->Enabled(), f.open) << f.control->Name();
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  pos->Type("5552468\t");
  for (const Field& f : fields) EXPECT_TRUE(f.control->Enabled()) << f.control->Name();
  // The second number closes them again, all but the starch preference.
  pos->Type("ANA\rRUIZ\r");
  panel->EdPatnum2.UserClick();
  for (const Field& f : fields)
    EXPECT_EQ(f.control->Enabled(), f.open || f.control == &panel->StarchCombo) << f.control->Name();
}

// Outside a new client (the fields opened again after the client was
// saved), leaving the message, the starch preference or the birthday's
// day puts the client row back on the last-names list's row, sets the
// list to insert and moves on: the message to the area code, the starch
// preference to the month, the day to the number. The first name always
// goes on to the last names.
TEST_F(Counter, ChainExitsOutsideANewClientResetTheClient) {
  Open();
  TypeNumber("5559876\t");
  ASSERT_EQ(pos->wwTBLPat->FieldByName("Num").AsInteger(), 5559876);
  panel->EnableClientFields(true);
  struct Case {
    ui::Control* from;
    ui::Control* to;  // where the focus ends
  } cases[] = {{&panel->StarchCombo, &panel->wwDBEdit7}, {&panel->wwDBEdit3, &pos->AreaCombo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from->Name());
    // The last-names list stands on GARZA; the client row on another.
    ASSERT_TRUE(pos->wwTblPatL->Locate("LastNames", kdb::TKDBVariant::String("GARZA"), 0));
    ASSERT_NE(pos->wwTBLPat->FieldByName("Num").AsInteger(), 5550001);
    c.from->UserClick();
    pos->PressKey(ui::vk::Tab);
    EXPECT_TRUE(c.to->Focused());
    EXPECT_EQ(pos->wwTBLPat->FieldByName("Num").AsInteger(), 5550001);
    EXPECT_EQ(pos->wwTblPatL->State(), kdb::dsInsert);
    pos->wwTBLPat->Cancel();
    ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Integer(5559876), 0));
  }
  // The area code sends the focus on to the telephone; the birthday's day
  // back to the number (whose entry shows the typed number's client again).
  panel->wwDBEdit5.UserClick();
  ASSERT_TRUE(panel->wwDBEdit5.Focused());
  panel->wwDBedit4.UserClick();
  pos->PressKey(ui::vk::Tab);
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  // Going back to the first name or the last names changes nothing.
  panel->EnableClientFields(true);
  panel->wwDBEdit3.UserClick();
  ASSERT_TRUE(panel->wwDBEdit3.Focused());
  panel->wwDBLookupCombo1.UserClick();
  EXPECT_TRUE(panel->wwDBLookupCombo1.Focused());
  EXPECT_EQ(pos->wwTBLPat->FieldByName("Num").AsInteger(), 5559876);
  // Wherever the first name was left for, the last names come next.
  panel->wwDBENombre.UserClick();
  panel->wwDBEdit5.UserClick();
  EXPECT_TRUE(panel->wwDBLookupCombo1.Focused());
}

// The last-names field's list: Alt+Down drops it down on the row
// the typing found, 15 rows of last names, first name, number and second
// number; Down and Up move it, Enter or a click takes the row's last
// names, Escape closes it where it was.
TEST_F(Counter, LastNamesListDropsDownAndTakesTheRowChosen) {
  Open();
  h.dialogs.Answer(ui::mrYes);  // "Cliente no existe desea crearlo?"
  TypeNumber("5552468\t");
  pos->Type("ANA\r");
  ui::DBLookupEdit& names = panel->wwDBLookupCombo1;
  ASSERT_TRUE(names.Focused());
  pos->Type("garc");
  pos->PressKey(ui::vk::Down, ui::ssAlt);
  ASSERT_TRUE(names.DroppedDown());
  ASSERT_EQ(names.ListRows().size(), 6u) << "every client: fewer than 15";
  EXPECT_EQ(names.ListRows()[std::size_t(names.ListIndex())],
            (std::vector<std::string>{"GARCIA", "ANA", "5551234", "0"}));
  pos->PressKey(ui::vk::Down);
  pos->PressKey(ui::vk::Down);
  EXPECT_TRUE(names.Focused()) << "Down stays in the list";
  EXPECT_EQ(pos->wwTblPatL->FieldByName("LastNames").AsString(), "GARZA");
  pos->PressKey(ui::vk::Up);
  EXPECT_EQ(pos->wwTblPatL->FieldByName("FirstName").AsString(), "LUIS");
  pos->PressKey(ui::vk::Return);
  EXPECT_FALSE(names.DroppedDown());
  EXPECT_TRUE(names.Focused()) << "the Enter that takes a row stays in the field";
  EXPECT_EQ(names.Text(), "GARCIA");
  // Escape closes the list and leaves the list's table where it stood.
  pos->PressKey(ui::vk::Down, ui::ssAlt);
  ASSERT_TRUE(names.DroppedDown());
  pos->PressKey(ui::vk::Down);
  pos->PressKey(ui::vk::Escape);
  EXPECT_FALSE(names.DroppedDown());
  EXPECT_EQ(pos->wwTblPatL->FieldByName("FirstName").AsString(), "LUIS");
  // A click on a row takes it; the new client then goes on to the message.
  names.UserDropDown();
  ASSERT_TRUE(names.DroppedDown());
  int gaspar = -1;
  for (std::size_t r = 0; r < names.ListRows().size(); ++r)
    if (names.ListRows()[r][0] == "GASPAR") gaspar = int(r);
  ASSERT_GE(gaspar, 0);
  names.UserClickListRow(gaspar);
  EXPECT_EQ(names.Text(), "GASPAR");
  pos->Type("\r");
  EXPECT_TRUE(panel->wwDBEdit3.Focused());
  EXPECT_EQ(pos->wwTBLPat->FieldByName("LastNames").AsString(), "GASPAR");
}

// Outside a new client the row taken from the list is the client looked
// up through the number field.
TEST_F(Counter, LastNamesListRowTakenIsTheClientLookedUp) {
  Open();
  TypeNumber("5559876\t");
  panel->EnableClientFields(true);
  panel->wwDBLookupCombo1.UserClick();
  pos->Type("gar");
  pos->PressKey(ui::vk::Down, ui::ssAlt);
  pos->PressKey(ui::vk::Down);
  pos->PressKey(ui::vk::Down);
  pos->PressKey(ui::vk::Return);
  pos->PressKey(ui::vk::Tab);
  EXPECT_TRUE(pos->wwDBECliNum.Focused());
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5550001");
  pos->Type("\t");
  EXPECT_EQ(TicketName(), "GARZA, JOSE");
}

// The hidden button takes the background picture off the ticket's lines.
TEST_F(Counter, HiddenButtonTakesTheLinesBackgroundPictureOff) {
  Open();
  pos->wwDBGrid1.BackgroundPicture = std::string("/tmp/lines.png");
  EXPECT_FALSE(panel->SpeedButton16.Visible());
  panel->SpeedButton16.Click();
  EXPECT_EQ(pos->wwDBGrid1.BackgroundPicture(), "");
}

TEST_F(Counter, RenumberingFromItsFormMovesTicketsAndRefusesANumberInUse) {
  Open({{"inv", {{{"Num", "101"}, {"Pat", "5551234"}}, {{"Num", "102"}, {"Pat", "5551234"}, {"Pat2", "1"}}}}});
  pos->OperRank = 5;
  h.driver.OnModal("TChangeCNF", [&](ui::Form& f) {
    auto& c = dynamic_cast<customers::TChangeCNF&>(f);
    f.Type("5551234\t");
    EXPECT_EQ(c.LabName.Caption(), "GARCIA, ANA");
    EXPECT_TRUE(c.OKBtn.Enabled());
    f.Type("5559876");
    c.OKBtn.UserClick();  // taken: refused, nothing moved
    EXPECT_EQ(h.dialogs.Texts().back(), "El numero nuevo ya es de otro cliente");
    c.wwDBEdit2.UserClick();
    c.wwDBEdit2.Text = std::string();
    f.Type("5554321");
    c.Edit1.UserClick();
    f.Type("787");
    c.OKBtn.UserClick();
  });
  h.dialogs.AcknowledgeMessages();
  pos->PressKey(ui::vk::F9);
  EXPECT_EQ(folder->Find("inv", "Pat", "5554321", {"Num"}), (std::vector<std::string>{"Num=101", "Num=102"}));
  EXPECT_EQ(folder->Find("pat", "Num", "5554321", {"Num2", "Telephone"}),
            (std::vector<std::string>{"Num2=0 Telephone=787-5554321", "Num2=1 Telephone="}));
  EXPECT_TRUE(folder->Find("pat", "Num", "5551234", {"Num"}).empty());
}

// With the shop's ten-digit setting, ten-digit numbers (a telephone with
// its area code) go in and out of the renumbering: to ten digits, and from
// ten digits to another.
TEST_F(Counter, RenumberingTakesTenDigitNumbers) {
  Rows clients = Clients();
  clients.push_back({{"Num", "7875550000"}, {"LastNames", "VEGA"}, {"FirstName", "RITA"}});
  Open({{"pat", clients},
        {"system", {{{"Name", "Tintoreria"}, {"Inv_Text9", "123"}, {"Inv_Text6", "."}, {"AreaCode", "10"}}}},
        {"inv", {{{"Num", "101"}, {"Pat", "5559876"}}, {{"Num", "102"}, {"Pat", "7875550000"}}}},
        {"hist", {{{"Num", "90"}, {"Pat", "7875550000"}}}}});
  pos->OperRank = 5;
  struct Case {
    const char* from;
    const char* name;
    const char* to;
    const char* ticket;
  } cases[] = {{"5559876", "O'BRIEN, SEAN", "9395559876", "101"}, {"7875550000", "VEGA, RITA", "9395550000", "102"}};
  for (const Case& c : cases) {
    h.driver.OnModal("TChangeCNF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TChangeCNF&>(f);
      f.Type(std::string(c.from) + "\t");
      EXPECT_EQ(r.LabName.Caption(), c.name) << c.from;
      ASSERT_TRUE(r.OKBtn.Enabled()) << c.from;
      f.Type(c.to);
      r.CheckBox1.UserClick();  // the telephone stays
      r.OKBtn.UserClick();
    });
    pos->PressKey(ui::vk::F9);
    EXPECT_EQ(folder->Find("inv", "Pat", c.to, {"Num"}), (std::vector<std::string>{std::string("Num=") + c.ticket}));
    EXPECT_EQ(folder->Find("pat", "Num", c.to, {"Num2"}), (std::vector<std::string>{"Num2=0"})) << c.to;
    EXPECT_TRUE(folder->Find("pat", "Num", c.from, {"Num"}).empty()) << c.from;
  }
  EXPECT_EQ(folder->Find("hist", "Pat", "9395550000", {"Num"}), (std::vector<std::string>{"Num=90"}));
  for (const std::string& t : h.dialogs.Texts()) EXPECT_EQ(t.find("valid integer"), std::string::npos) << t;
}

// The new number follows the shop's client-number setting as the counter
// does: one with more digits than the setting gives is refused whole with
// the reason and the setting's name, and nothing moves; one that fits is
// taken. Letters are no number.
TEST_F(Counter, RenumberingRefusesANewNumberLongerThanTheShopsSetting) {
  struct Case {
    const char* areaCode;
    const char* to;
    const char* said;  // the start of the message, "" when taken
  } cases[] = {
      {"99", "7875554321", "Numero Nuevo: el número 7875554321 tiene 10 dígitos y los números de cliente de este "
                           "negocio tienen hasta 7 (\"Numeros digitos en #Cliente\""},
      {"98", "787555432", "Numero Nuevo: el número 787555432 tiene 9 dígitos y los números de cliente de este "
                          "negocio tienen hasta 8"},
      {"99", "555-4321", "Numero Nuevo: \"555-4321\" no es un número de cliente"},
      {"98", "75554321", ""},
      {"99", "5554321", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.areaCode) + " " + c.to);
    Open({{"system", {{{"Name", "Tintoreria"}, {"Inv_Text9", "123"}, {"Inv_Text6", "."}, {"AreaCode", c.areaCode}}}},
          {"inv", {{{"Num", "101"}, {"Pat", "5551234"}}}}});
    pos->OperRank = 5;
    h.dialogs.AcknowledgeMessages();
    const std::size_t before = h.dialogs.Texts().size();
    bool stayed = false;
    h.driver.OnModal("TChangeCNF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TChangeCNF&>(f);
      f.Type("5551234\t");
      ASSERT_TRUE(r.OKBtn.Enabled());
      f.Type(c.to);
      r.OKBtn.UserClick();
      stayed = r.ModalResult() == ui::mrNone;
      if (stayed) {
        EXPECT_TRUE(r.wwDBEdit2.Focused());
        EXPECT_EQ(r.wwDBEdit2.Text(), c.to) << "the typed number stays to be mended, never cut";
        r.CancelBtn.UserClick();
      }
    });
    pos->PressKey(ui::vk::F9);
    const auto texts = h.dialogs.Texts();
    const std::string said = texts.size() > before ? texts.back() : std::string();
    if (*c.said) {
      EXPECT_TRUE(stayed);
      EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      EXPECT_EQ(folder->Find("inv", "Pat", "5551234", {"Num"}), (std::vector<std::string>{"Num=101"}));
      EXPECT_EQ(folder->Find("pat", "Num", "5551234", {"Num2"}).size(), 2u) << "the client keeps its number";
    } else {
      EXPECT_FALSE(stayed) << said;
      EXPECT_EQ(folder->Find("inv", "Pat", c.to, {"Num"}), (std::vector<std::string>{"Num=101"}));
    }
    TearDown();
    folder.reset();  // one data folder at a time
  }
}

TEST_F(Counter, OldNumberThatIsNoClientKeepsOkDisabled) {
  Open();
  pos->OperRank = 5;
  h.driver.OnModal("TChangeCNF", [&](ui::Form& f) {
    auto& c = dynamic_cast<customers::TChangeCNF&>(f);
    f.Type("1112222\t");
    EXPECT_FALSE(c.OKBtn.Enabled());
    EXPECT_TRUE(c.wwDBEdit1.Focused());
    c.CancelBtn.UserClick();
  });
  pos->PressKey(ui::vk::F9);
  EXPECT_EQ(h.driver.ModalLog().size(), 1u);
}

TEST_F(Counter, RecordFormStoresTheClientWithItsEmailAndBirthdayRows) {
  Open({{"EmailCli", {{{"Num", "5551234"}, {"Email", "ana@example.org"}}}}});
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    ASSERT_TRUE(r.EditNum.Focused());
    f.Type("5551234\t");
    EXPECT_EQ(r.EditLast.Text(), "GARCIA");
    EXPECT_EQ(r.EditEmail.Text(), "ana@example.org");
    r.EditSms.UserClick();
    f.Type("7875551234@sms.example");
    r.EditBMonth.UserClick();
    f.Type("3");
    r.EditBDay.UserClick();
    f.Type("9");
    r.BtnGuardar.UserClick();
    // A new number with no last names is never stored.
    f.Type("5553333\t");
    r.EditFirst.UserClick();
    f.Type("SOLO");
    r.BtnGuardar.UserClick();
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(h.dialogs.Texts().back(), "LastName error");
  EXPECT_EQ(folder->Find("EmailCli", "Num", "5551234", {"Email", "Flag1"}),
            std::vector<std::string>{"Email=ana@example.org Flag1=7875551234@sms.example"});
  EXPECT_EQ(folder->Find("Birthday", "Num", "5551234", {"Num2", "BMonth", "BDay"}),
            std::vector<std::string>{"Num2=0 BMonth=3 BDay=9"});
  EXPECT_TRUE(folder->Find("pat", "Num", "5553333", {"Num"}).empty());
}

// A client's row, mail row and birthday row are saved together: when the
// client's row cannot be written (another workstation made a client of the
// number meanwhile), neither the mail nor the birthday row is, the operator
// is told, and what was typed stays on the screen.
TEST_F(Counter, RecordFormSavesTheClientWithItsDetailRowsOrNothing) {
  Open();
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    f.Type("5553333\t");
    r.EditLast.UserClick();
    f.Type("NUEVO");
    r.EditSms.UserClick();
    f.Type("7875553333@sms.example");
    r.EditBMonth.UserClick();
    f.Type("3");
    kdb::TKDBTable& p = folder->data.Open("pat");
    p.Append();
    p.FieldByName("Num").SetAsLargeInt(5553333);
    p.FieldByName("Num2").SetAsInteger(0);
    p.FieldByName("LastNames").SetAsString("OTRO");
    p.Post();
    p.Close();
    const std::size_t said = h.dialogs.Texts().size();
    r.BtnGuardar.UserClick();
    EXPECT_GT(h.dialogs.Texts().size(), said) << "the operator is told";
    if (h.dialogs.Texts().size() > said)
      EXPECT_EQ(h.dialogs.Texts().back().rfind("El cliente no se guardo", 0), 0u) << h.dialogs.Texts().back();
    EXPECT_EQ(r.EditLast.Text(), "NUEVO") << "what was typed stays";
    EXPECT_EQ(r.EditSms.Text(), "7875553333@sms.example");
    EXPECT_EQ(r.EditBMonth.Text(), "3");
    h.dialogs.Answer(ui::mrNo);  // "Save changes?" on closing
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(folder->Find("pat", "Num", "5553333", {"LastNames"}), std::vector<std::string>{"LastNames=OTRO"});
  EXPECT_TRUE(folder->Find("EmailCli", "Num", "5553333", {"Num"}).empty());
  EXPECT_TRUE(folder->Find("Birthday", "Num", "5553333", {"BMonth"}).empty());
}

// The client record refuses what the counter refuses, with the field's
// reason, and keeps the focus for the value to be mended: a month of 99, a
// discount of 250 %, a number field holding letters. Closing with such a
// value asks whether to mend it or leave the client as stored; "EnviaFac"
// is the choice Si or No.
TEST_F(Counter, RecordFormRefusesWhatDoesNotFitAndClosingAsksToMendOrLeave) {
  Open({{"EmailCli", {{{"Num", "5551234"}, {"Email", "ana@example.org"}, {"Flag2", "S"}}}}});
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    f.Type("5551234\t");
    ASSERT_EQ(r.EditLast.Text(), "GARCIA");
    struct Case {
      ui::DBEdit* edit;
      const char* typed;
      const char* said;  // how the refusal starts
    } cases[] = {
        {&r.EditBMonth, "99", "Cumpleano mm: \"99\" no cabe aquí"},
        {&r.EditBDay, "32", "Cumpleano dd: \"32\" no cabe aquí"},
        {&r.EditDiscountPerc, "250", "% Descuento: \"250\" no cabe aquí: escriba un porcentaje de 0 a 100"},
        {&r.EditDiscountPerc, "-5", "% Descuento: \"-5\" no cabe aquí"},
        {&r.EditCredLimit, "12.345", "Limite Credito: \"12.345\" no cabe aquí"},
        {&r.EditPassports, "55ab", "'55ab' no es un número entero válido."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      c.edit->UserClick();
      ui::UserReplaceText(*c.edit, c.typed);
      try {
        r.EditMessage1.UserClick();
        ADD_FAILURE() << "taken";
      } catch (const ui::InputRefused& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.said, 0), 0u) << e.what();
      }
      EXPECT_TRUE(c.edit->Focused()) << "the focus stays to mend it";
      EXPECT_EQ(c.edit->Text(), c.typed);
      f.PressKey(ui::vk::Escape);  // the stored value back
    }
    // The choice of sending the tickets.
    EXPECT_EQ(r.CBEnvia.Text(), "Si");
    ASSERT_TRUE(ui::UserChooseText(r.CBEnvia, "No"));
    // A discount of 12.5 % is taken; letters left in "Factura A:" stop the
    // closing until the operator chooses: "No" mends it, then "Yes" leaves.
    r.EditDiscountPerc.UserClick();
    ui::UserReplaceText(r.EditDiscountPerc, "12.5");
    r.EditPassports.UserClick();
    ui::UserReplaceText(r.EditPassports, "55ab");
    h.dialogs.Answer(ui::mrNo);
    r.BtnClose.UserClick();
    EXPECT_FALSE(r.TryEndModal()) << "still open to be mended";  // as the event loop would
    EXPECT_TRUE(r.EditPassports.Focused());
    h.dialogs.Answer(ui::mrYes);
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  const auto said = h.dialogs.Texts();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[said.size() - 2].rfind("'55ab' no es un número entero válido.\n¿Cerrar sin guardar", 0), 0u)
      << said[said.size() - 2];
  EXPECT_EQ(folder->Find("pat", "Num", "5551234", {"Num2", "DiscountPerc", "Passports"}).front(),
            "Num2=0 DiscountPerc= Passports=") << "left without its changes";
  EXPECT_EQ(folder->Find("Birthday", "Num", "5551234", {"BMonth"}), std::vector<std::string>{})
      << "no month 99 kept";

  // Mended this time: the record keeps 12.5 % and "No".
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    f.Type("5551234\t");
    ASSERT_TRUE(ui::UserChooseText(r.CBEnvia, "No"));
    r.EditDiscountPerc.UserClick();
    ui::UserReplaceText(r.EditDiscountPerc, "12.5");
    r.EditPassports.UserClick();
    ui::UserReplaceText(r.EditPassports, "55ab");
    h.dialogs.Answer(ui::mrNo);
    r.BtnClose.UserClick();
    EXPECT_FALSE(r.TryEndModal());
    ui::UserReplaceText(r.EditPassports, "7000");
    h.dialogs.Answer(ui::mrYes);  // "Save changes?"
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(folder->Find("pat", "Num", "5551234", {"Num2", "DiscountPerc", "Passports"}).front(),
            "Num2=0 DiscountPerc=12.5 Passports=7000");
  EXPECT_EQ(folder->Find("EmailCli", "Num", "5551234", {"Flag2"}), std::vector<std::string>{"Flag2=N"});
}

// Closing the record with a price table it refuses: "Save changes?" Yes
// is refused with the reason and the form stays, the focus on the price
// table, however often it is closed; No then leaves the client as stored
// and is not asked again.
TEST_F(Counter, RecordFormClosedWithARefusedPriceTableStaysUntilNo) {
  Open();
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    f.Type("5551234\t");
    ASSERT_EQ(r.EditLast.Text(), "GARCIA");
    r.EditPTable.UserClick();
    ui::UserReplaceText(r.EditPTable, "#1");
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("close " + std::to_string(round + 1));
      const std::size_t said = h.dialogs.Texts().size();
      h.dialogs.Answer(ui::mrYes);  // "Save changes?"
      r.BtnClose.UserClick();
      EXPECT_FALSE(r.TryEndModal()) << "still open to be mended";
      ASSERT_EQ(h.dialogs.Texts().size(), said + 2) << ::testing::PrintToString(h.dialogs.Texts());
      EXPECT_EQ(h.dialogs.Texts().back(), "TPrecio: solo letras y numeros (hasta 3)");
      EXPECT_TRUE(r.EditPTable.Focused());
    }
    h.dialogs.Answer(ui::mrNo);
    const std::size_t said = h.dialogs.Texts().size();
    r.BtnClose.UserClick();
    EXPECT_TRUE(r.TryEndModal());
    r.BtnClose.UserClick();  // a second close of the closing form asks nothing
    EXPECT_EQ(h.dialogs.Texts().size(), said + 1) << ::testing::PrintToString(h.dialogs.Texts());
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(folder->Find("pat", "Num", "5551234", {"PTable"}).front(), "PTable=");
}

// "&Cambio Inf. Cliente" opens the client on screen; every field of the
// account is set through the form's controls and read back from the row;
// a family member stored there marks the head of the family Multiple.
TEST_F(Counter, RecordFormOpensTheClientOnScreenAndSetsEveryAccountField) {
  Open();
  customers::RegisterAccountForms();
  h.dialogs.AcknowledgeMessages();
  TypeNumber("5559876\t");
  ASSERT_EQ(TicketName(), "O'BRIEN, SEAN");
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    EXPECT_EQ(r.EditNum.Text(), "5559876") << "the client on screen, not a blank one";
    EXPECT_EQ(r.EditLast.Text(), "O'BRIEN");
    r.CBStatement.UserSelect(2);  // "Hotel"
    const struct {
      ui::DBEdit* edit;
      const char* typed;
    } typed[] = {{&r.EditPassports, "500"}, {&r.EditDiscountPerc, "12.5"}, {&r.EditCredLimit, "300"},
                 {&r.EditClass, "r"},       {&r.EditRute, "R4"},          {&r.EditBox, "B"},
                 {&r.EditMessage1, "Sin almidon"}, {&r.EditMessage2, "Llamar antes"}, {&r.EditId1, "Ponce"}};
    for (const auto& t : typed) ui::UserReplaceText(*t.edit, t.typed);
    r.CheckNonTaxable.UserClick();
    r.CBStarch.UserSelect(3);  // "Mediano/Fuerte"
    EXPECT_TRUE(r.EditBalance.ReadOnly()) << "what the client owes is never typed";
    r.Guardar1.Click();
    // A family member of GARZA: its head is marked when the form closes.
    f.Type("5550001\t");
    EXPECT_EQ(r.EditLast.Text(), "GARZA");
    r.EditNum2.UserClick();
    ui::UserReplaceText(r.EditNum2, "1");
    r.EditLast.UserClick();
    ui::UserReplaceText(r.EditLast, "GARZA");
    ui::UserReplaceText(r.EditFirst, "PEDRO");
    r.BtnGuardar.UserClick();
    r.BtnClose.UserClick();
  });
  panel->EnterCliBtn.UserClick();
  EXPECT_EQ(folder->Find("pat", "Num", "5559876",
                         {"Statement", "Passports", "DiscountPerc", "CredLimit", "Class", "Rute", "Box", "Message1",
                          "Message2", "Id1", "NonTaxable", "StarchCode"}),
            std::vector<std::string>{"Statement=H Passports=500 DiscountPerc=12.5 CredLimit=300 Class=R Rute=R4 Box=B "
                                     "Message1=Sin almidon Message2=Llamar antes Id1=Ponce NonTaxable=True "
                                     "StarchCode=X"});
  EXPECT_EQ(folder->Find("pat", "Num", "5550001", {"Num2", "FirstName", "Multiple"}),
            (std::vector<std::string>{"Num2=0 FirstName=JOSE Multiple=True", "Num2=1 FirstName=PEDRO Multiple=False"}));
}

// The record's menu "Opciones" is its window's bar, and its keys act
// through the form's own key handling: F10 stores, F3 drops the edit, F8
// and F7 step, F4 deletes (asked), F2 shows the finder by last names.
TEST_F(Counter, RecordMenuIsOnTheWindowAndItsKeysAct) {
  Open();
  h.dialogs.AcknowledgeMessages();
  pos->OperRank = 5;
  std::vector<std::string> titles;
  h.driver.OnModal("TPatLookDlg", [&](ui::Form& d) {
    auto& dlg = dynamic_cast<customers::TPatLookDlg&>(d);
    for (int i = 0; i < dlg.Grid.ColumnCount(); ++i) titles.push_back(dlg.Grid.Column(i).Title);
    d.ModalResult = ui::mrCancel;
  });
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    ASSERT_EQ(r.Menu, &r.MainMenu1);
    f.Type("5559876\t");
    r.EditFirst.UserClick();
    ui::UserReplaceText(r.EditFirst, "SEANIT");
    ASSERT_NE(r.Keys.KeyOf(U'O'), nullptr);
    r.Keys.KeyOf(U'O')->UserClick();  // the on-screen keyboard types into the field
    f.PressKey(ui::vk::F10);
    EXPECT_TRUE(r.EditNum.Focused()) << "a new blank client follows";
    f.Type("5550001\t");
    r.EditFirst.UserClick();
    ui::UserReplaceText(r.EditFirst, "NADIE");
    f.PressKey(ui::vk::F3);
    EXPECT_TRUE(r.EditNum.Focused());
    f.Type("5551234\t");
    EXPECT_EQ(r.EditFirst.Text(), "ANA");
    f.PressKey(ui::vk::F8);
    EXPECT_EQ(r.EditFirst.Text(), "LUIS");
    f.PressKey(ui::vk::F7);
    EXPECT_EQ(r.EditFirst.Text(), "ANA");
    // The navigator's buttons, each with its own hint.
    const std::pair<ui::Control*, const char*> hints[] = {
        {&r.NavPrior, "Cliente Anterior"}, {&r.NavNext, "Proximo Ciente"},  {&r.NavInsert, "Agregar Cliente"},
        {&r.NavBorrar, "Borrar Cliente"},  {&r.NavGuardar, "Guardar Cambios"}, {&r.NavCancel, "Cancelar Cambios"}};
    for (const auto& [c, hint] : hints) EXPECT_EQ(c->Hint(), hint);
    r.NavNext.UserPress(ui::nbNext);
    EXPECT_EQ(r.EditFirst.Text(), "LUIS");
    r.NavPrior.UserPress(ui::nbPrior);
    EXPECT_EQ(r.EditFirst.Text(), "ANA");
    f.PressKey(ui::vk::F2);
    ui::UserReplaceText(r.EditNum, "5550002");
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(r.EditLast.Text(), "GASPAR");
    h.dialogs.Answer(ui::mrYes);
    f.PressKey(ui::vk::F4);
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(folder->Find("pat", "Num", "5559876", {"FirstName"}), std::vector<std::string>{"FirstName=SEANITO"});
  EXPECT_EQ(folder->Find("pat", "Num", "5550001", {"FirstName"}), std::vector<std::string>{"FirstName=JOSE"});
  EXPECT_TRUE(folder->Find("pat", "Num", "5550002", {"Num"}).empty()) << "F4 deleted it";
  const auto& shown = h.driver.ModalLog();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "TPatLookDlg"), shown.end()) << "F2 shows the finder";
  EXPECT_EQ(titles, (std::vector<std::string>{"Apellidos", "Nombre", "Num", "Num2", "Birth Date Number"}));

  // On the real window the bar shows the menu with its keys.
  apptest::QtPictures pictures("kalvo_record_menu_");
  auto record = ui::CreateForm<customers::TEnterClF>(pos, 5551234, 0, true);
  record->Show();
  auto* bar = ui::qt::WindowOf(*record)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "Opciones");
  ASSERT_NE(bar->actions()[0]->menu(), nullptr);
  std::vector<std::string> items;
  for (QAction* a : bar->actions()[0]->menu()->actions()) items.push_back(a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Guardar\tF10", "Busca Cliente\tF2", "Cancela\tF3", "Borra\tF4",
                                             "Proximo\tF8", "Anterior\tF7"}));
  // Each navigator button shows its own hint on the window.
  std::vector<std::string> tips;
  for (ui::DBNavigator* nav : {&record->NavPrior, &record->NavNext, &record->NavInsert, &record->NavCancel})
    for (QToolButton* b : ui::qt::WidgetOf(*nav)->findChildren<QToolButton*>())
      if (!b->isHidden()) tips.push_back(b->toolTip().toStdString());
  EXPECT_EQ(tips, (std::vector<std::string>{"Cliente Anterior", "Proximo Ciente", "Agregar Cliente", "Cancelar Cambios"}));
  record->Hide();
}

// Deleting a client: a manager only, asked first, never one with open tickets.
TEST_F(Counter, RecordFormDeletesOnlyWhenAllowedAndAsked) {
  Open({{"inv", {{{"Num", "1001"}, {"Pat", "5559876"}, {"Pat2", "0"}, {"PatName", "O'BRIEN"}}}}});
  h.dialogs.AcknowledgeMessages();
  const struct {
    const char* num;
    int rank;
    int answer;  // to the question, when it is asked (0: it is not)
    bool gone;
    bool navigator;  // the navigator's delete button, else F4 "Borra"
  } cases[] = {{"5550002", 3, 0, false, false}, {"5550002", 5, ui::mrNo, false, false},
               {"5559876", 5, 0, false, false},   {"5559876", 5, 0, false, true},
               {"5550001", 3, 0, false, true},    {"5550001", 5, ui::mrNo, false, true},
               {"5550002", 5, ui::mrYes, true, false}, {"5550001", 5, ui::mrYes, true, true}};
  for (const auto& c : cases) {
    pos->OperRank = c.rank;
    if (c.answer != 0) h.dialogs.Answer(c.answer);
    h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TEnterClF&>(f);
      f.Type(std::string(c.num) + "\t");
      if (c.navigator) {
        EXPECT_EQ(r.NavBorrar.Hint(), "Borrar Cliente");
        r.NavBorrar.UserClick();
      } else {
        r.Borra1.Click();
      }
      r.BtnClose.UserClick();
    });
    pos->CambiaInformacion1.Click();
    EXPECT_EQ(folder->Find("pat", "Num", c.num, {"Num"}).empty(), c.gone) << c.num << " rank " << c.rank;
  }
}

// The navigator's save stores the client with its detail rows, as "Guardar"
// does, and never a client without last names.
TEST_F(Counter, RecordNavigatorSavesThroughTheRecordsRules) {
  Open();
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    EXPECT_EQ(r.NavGuardar.Hint(), "Guardar Cambios");
    f.Type("5559876\t");
    r.EditFirst.UserClick();
    ui::UserReplaceText(r.EditFirst, "SEANITO");
    r.EditEmail.UserClick();
    f.Type("sean@example.org");
    r.NavGuardar.UserClick();
    EXPECT_TRUE(r.EditNum.Focused()) << "a new blank client follows";
    f.Type("5553333\t");
    r.EditFirst.UserClick();
    f.Type("SOLO");
    r.NavGuardar.UserClick();
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(h.dialogs.Texts().back(), "LastName error");
  EXPECT_EQ(folder->Find("pat", "Num", "5559876", {"FirstName"}), std::vector<std::string>{"FirstName=SEANITO"});
  EXPECT_EQ(folder->Find("EmailCli", "Num", "5559876", {"Email"}), std::vector<std::string>{"Email=sean@example.org"});
  EXPECT_TRUE(folder->Find("pat", "Num", "5553333", {"Num"}).empty());
}

// "Nuevo Cliente" of the finder shows the new-client help; a number typed
// there goes to the counter's number field, which takes the focus.
TEST_F(Counter, NewClientHelpHandsItsNumberToTheCounter) {
  Open();
  bool helped = false;
  h.driver.OnModal("TAboutNewClF", [&](ui::Form& f) {
    auto& a = dynamic_cast<customers::TAboutNewClF&>(f);
    helped = true;
    EXPECT_EQ(a.Caption(), "About");
    EXPECT_EQ(a.Memo1.Lines.Count(), 11);
    EXPECT_EQ(a.Memo1.Lines[0], "Esto es solo una pantalla de Ayuda.");
    EXPECT_EQ(a.Memo1.Lines[10], "Use el numero de telefono del cliente.");
    EXPECT_TRUE(a.MaskEdit1.Focused());
    f.Type("5559876");
    a.BitBtn1.UserClick();
  });
  h.driver.OnModal("TKeybAF", [&](ui::Form& f) { dynamic_cast<customers::TKeybAF&>(f).BtnNuevo.UserClick(); });
  panel->SpeedButton30.UserClick();
  EXPECT_TRUE(helped);
  EXPECT_EQ(pos->wwDBECliNum.Text(), "5559876");
  EXPECT_EQ(TicketName(), "O'BRIEN, SEAN") << "looked up as the counter does";
}

TEST_F(Counter, RecordFormRefusesAPriceFolderThatIsNotAPlainName) {
  Open();
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
    auto& r = dynamic_cast<customers::TEnterClF&>(f);
    f.Type("5559876\t");
    r.EditPTable.UserClick();
    f.Type("/..");
    r.BtnGuardar.UserClick();
    EXPECT_TRUE(r.EditPTable.Focused());
    r.TblPat->Cancel();
    r.BtnClose.UserClick();
  });
  pos->CambiaInformacion1.Click();
  EXPECT_EQ(h.dialogs.Texts().back(), "TPrecio: solo letras y numeros (hasta 3)");
  EXPECT_EQ(folder->Find("pat", "Num", "5559876", {"PTable"}), std::vector<std::string>{"PTable="});
}

TEST_F(Counter, BagTagOfTheChosenRowWithItsBarCode) {
  Open({{"pat", {{{"Num", "5559876"}, {"LastNames", "O'BRIEN"}, {"FirstName", "SEAN"}, {"Addr1", "12 Main St"},
                  {"Addr2", "Apt 3"}}}}});
  rpt::ClearRecordedJobs();
  std::string pdf;
  rpt::SetPrinterSubmit([&](const std::string&, const std::string& bytes, const std::string&, int) { pdf = bytes; });
  h.driver.OnModal("TKeybAF", [&](ui::Form& f) {
    auto& k = dynamic_cast<customers::TKeybAF&>(f);
    f.Type("O'B");
    k.BtnBagTag.UserClick();
    k.CancelBtn.UserClick();
  });
  pos->BuscaClente.Click();
  rpt::SetPrinterSubmit({});
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const rpt::RecordedJob& job = rpt::RecordedJobs().back();
  ASSERT_EQ(job.Pages.size(), 1u);
  EXPECT_EQ(job.Pages[0], (std::vector<std::string>{"O'BRIEN, SEAN", "12 Main St", "Apt 3", "5559876", "5559876"}));
  ASSERT_FALSE(pdf.empty());
  // The bar code read back from the printed page.
  const std::string file = folder->data.Folder() + "/bagtag";
  rpttest::WriteFile(file + ".pdf", pdf);
  EXPECT_NE(rpttest::InfoValue(rpttest::PdfInfo(file + ".pdf"), "Page size").find("612 x 252"), std::string::npos);
  rpttest::Run("pdftoppm -r 200 -png -singlefile " + rpttest::Quote(file + ".pdf") + " " + rpttest::Quote(file));
  EXPECT_EQ(rpttest::Run("zbarimg -q " + rpttest::Quote(file + ".png")), "CODE-39:5559876\n");
}

TEST_F(Counter, Pictures) {
  Open();
  apptest::QtPictures pictures("kalvo_clients_");
  pos->Show();
  TypeNumber("5559876\t");
  pictures.Picture(*pos, "counter_client.png", 1024, 759);
  {  // ten digits fit the number field whole
    QWidget* field = ui::qt::WidgetOf(pos->wwDBECliNum);
    ASSERT_NE(field, nullptr);
    EXPECT_LT(QFontMetrics(field->font()).horizontalAdvance("7875551234") + 12, field->width());
  }
  // A new client being typed: the fields open, the telephone made from the
  // number.
  h.dialogs.Answer(ui::mrYes);
  pos->wwDBECliNum.Text = std::string();
  TypeNumber("5552468\t");
  pos->Type("MARIA\rd'angelo\rlava en seco\r");
  ASSERT_TRUE(panel->wwDBEdit5.Focused());
  pictures.Picture(*pos, "counter_new_client.png", 1024, 759);
  // The last names' list, dropped down on the clients whose names begin
  // with what was typed.
  ui::UserReplaceText(panel->wwDBLookupCombo1, "gar");
  pos->PressKey(ui::vk::Down, ui::ssAlt);
  ASSERT_TRUE(panel->wwDBLookupCombo1.DroppedDown());
  pictures.Picture(*pos, "counter_last_names.png", 1024, 759);
  pos->PressKey(ui::vk::Escape);
  auto finder = ui::CreateForm<customers::TKeybAF>(pos);
  finder->Show();
  finder->Type("GAR");
  finder->MaskEdit1.UserClick();
  finder->Type("L");
  pictures.Picture(*finder, "finder.png", 820, 640);
  finder->Hide();
  finder.reset();
  auto record = ui::CreateForm<customers::TEnterClF>(pos, 5551234, 0, true);
  record->Show();
  EXPECT_EQ(record->EditLast.Text(), "GARCIA");
  pictures.Picture(*record, "record.png", 1024, 767);  // with its menu bar, on the counter's screen
  record->Hide();
}


// ---- the start-up's upgrade of an older data folder ----

// The data module's start upgrades the folder the program works on: the
// older folder's client columns become 64-bit with every row kept, and a
// ten-digit client then stores and reads back.
TEST(UpgradeAtStart, AnOlderFoldersClientColumnsAreWidenedKeepingEveryRow) {
  ui::ScopedHeadless h(ui::MakeDateTime(2026, 1, 5, 9, 0));
  apptest::FakeSystem sys;
  apptest::ShopData older;
  sys.env["KALVO_DATA"] = older.Folder();
  for (const app::TableSpec& spec : app::Catalogue()) {
    if (spec.store != app::Store::Data) continue;
    app::TableSpec narrow = spec;
    for (app::FieldSpec& f : narrow.fields)
      if (f.type == kdb::ftLargeint) f.type = kdb::ftInteger;
    app::CreateTableFrom(narrow, older.Table(spec.name));
  }
  const Rows rows[] = {{{{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "RIVERA"}, {"Passports", "500"}},
                        {{"Num", "5551234"}, {"Num2", "1"}, {"LastNames", "RIVERA"}, {"FirstName", "LUZ"}}},
                       {{{"Num", "1001"}, {"Pat", "5551234"}, {"WhoP", "500"}, {"Total", "20"}}}};
  const char* tables[] = {"pat", "inv"};
  for (int i = 0; i < 2; ++i) {
    kdb::TKDBTable& t = older.Open(tables[i]);
    for (const auto& r : rows[i]) apptest::ShopData::Append(t, r);
    t.Close();
  }
  older.Database().Close();
  {
    app::TDM1 dm(sys, {}, app::QuerySqlDatabase);
    dm.DataModuleCreate();
  }
  struct Column {
    const char* table;
    const char* field;
  } widened[] = {{"pat", "Num"}, {"pat", "Passports"}, {"inv", "Pat"}, {"inv", "WhoP"}, {"hist", "Pat"},
                 {"trans", "Pat"}, {"RouteCl", "ClientNum"}, {"Cond", "Company"}};
  apptest::ShopData after(older.Folder());
  for (const Column& c : widened) {
    kdb::TKDBTable& t = after.Open(c.table);
    EXPECT_EQ(t.FieldByName(c.field).DataType(), kdb::ftLargeint) << c.table << "." << c.field;
    t.Close();
  }
  kdb::TKDBTable& pat = after.Open("pat");
  EXPECT_EQ(pat.RecordCount(), 2);
  ASSERT_TRUE(pat.Locate("Num;Num2", {kdb::TKDBVariant::Int64(5551234), kdb::TKDBVariant::Integer(1)}, 0));
  EXPECT_EQ(pat.FieldByName("FirstName").AsString(), "LUZ");
  apptest::ShopData::Append(pat, {{"Num", "7875551234"}, {"Num2", "0"}, {"LastNames", "VEGA"}, {"Passports", "9395550000"}});
  ASSERT_TRUE(pat.Locate("Num", kdb::TKDBVariant::Int64(7875551234), 0));
  EXPECT_EQ(pat.FieldByName("Passports").AsLargeInt(), 9395550000LL);
  pat.Close();
  kdb::TKDBTable& inv = after.Open("inv");
  ASSERT_EQ(inv.RecordCount(), 1);
  EXPECT_EQ(inv.FieldByName("WhoP").AsLargeInt(), 500);
  inv.Close();
}

}  // namespace

// A number typed over the shown client's in the record form, then saved
// (F10, or the close's "Save changes?"), looks that number up as leaving
// the field does: the client keeps its number, with its tickets, mail and
// birthday; only "Cambia # Cliente" gives a client another number.
TEST_F(Counter, RecordFormNeverRenumbersAClient) {
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "closed, saved" : "F10");
    Open();
    h.dialogs.AcknowledgeMessages();
    h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TEnterClF&>(f);
      f.Type("5559876\t");
      r.EditNum.UserClick();
      ui::UserReplaceText(r.EditNum, "5550099");
      if (!byClose) f.PressKey(ui::vk::F10);
      // "Save changes?": Yes after the number typed over; after F10 the
      // blank new client of that number is not kept.
      h.dialogs.Answer(byClose ? ui::mrYes : ui::mrNo);
      r.BtnClose.UserClick();
    });
    pos->CambiaInformacion1.Click();
    EXPECT_EQ(folder->Find("pat", "Num", "5559876", {"LastNames"}), std::vector<std::string>{"LastNames=O'BRIEN"});
    EXPECT_EQ(folder->Find("pat", "Num", "5550099", {"LastNames"}), std::vector<std::string>{});
    ui::App().FreeForms();
    folder.reset();
  }
}

// A save refused for want of last names drops the new client typed; the
// form then shows again the client it held before, with that client's own
// mail and birthday rows as stored, and a later save keeps them. Met as: the
// client shown saved (its blank mail row written), a new client begun (F3),
// the client list and its mail form opened and closed, "Guardar" refused,
// a field typed, the closing's "Save changes?" answered Yes. Then the same
// again, now with an address typed for the refused client, over a client
// whose mail row holds an address and over one that has no mail row.
TEST_F(Counter, RecordFormRefusedNewClientLeavesTheShownClientsOwnDetailRows) {
  Open({{"EmailCli", {{{"Num", "5550001"}, {"Email", "jose@example.org"}}}}});
  customers::RegisterAccountForms();
  h.dialogs.AcknowledgeMessages();
  const struct {
    const char* client;
    const char* last;
    bool savedFirst;  // "Guardar" on the client shown before F3
    bool typedMail;   // an address typed for the refused client
    const char* email;  // the client's mail row after all: "" none
  } cases[] = {{"5559876", "O'BRIEN", true, false, "Email="},
               {"5559876", "O'BRIEN", true, false, "Email="},
               {"5550001", "GARZA", false, true, "Email=jose@example.org"},
               {"5550002", "GASPAR", false, true, "Email="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client + std::string(c.typedMail ? ", an address typed for the refused client" : ""));
    pos->wwDBECliNum.Text = std::string();
    TypeNumber(c.client + std::string("\t"));
    ASSERT_EQ(pos->wwDBECliNum.Text(), c.client);
    h.driver.OnModal("TSendInv1F",
                     [&](ui::Form& f) { dynamic_cast<customers::TSendInv1F&>(f).BitBtn1.UserClick(); });
    h.driver.OnModal("TClientf", [&](ui::Form& f) {
      auto& list = dynamic_cast<customers::TClientf&>(f);
      list.SpeedButton8.UserClick();  // "Send Email"
      list.BitBtn1.UserClick();
    });
    const std::size_t said = h.dialogs.Texts().size();
    h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TEnterClF&>(f);
      ASSERT_EQ(r.EditLast.Text(), c.last);
      const std::string stored = r.EditEmail.Text();
      if (c.savedFirst) r.BtnGuardar.UserClick();
      f.PressKey(ui::vk::F3);
      r.BtnReportes.UserClick();
      if (c.typedMail) {
        r.EditNum.UserClick();
        f.Type("5550099\t");
        r.EditEmail.UserClick();
        f.Type("nuevo@example.org");
      }
      r.BtnGuardar.UserClick();  // no last names: refused
      ASSERT_EQ(h.dialogs.Texts().back(), "LastName error");
      EXPECT_EQ(r.EditLast.Text(), c.last);
      EXPECT_EQ(r.EditEmail.Text(), stored);
      r.EditPTable.UserClick();
      ui::UserReplaceText(r.EditPTable, "990");
      f.PressKey(ui::vk::Return);
      h.dialogs.Answer(ui::mrYes);  // "Save changes?"
      r.BtnClose.UserClick();
    });
    panel->EnterCliBtn.UserClick();
    const auto texts = h.dialogs.Texts();
    for (std::size_t i = said; i < texts.size(); ++i)
      EXPECT_EQ(texts[i].find("no se guardo"), std::string::npos) << texts[i];
    EXPECT_EQ(folder->Find("pat", "Num", c.client, {"PTable"}), std::vector<std::string>{"PTable=990"});
    EXPECT_EQ(folder->Find("EmailCli", "Num", c.client, {"Email"}), std::vector<std::string>{c.email});
    EXPECT_TRUE(folder->Find("pat", "Num", "5550099", {"Num"}).empty());
    EXPECT_TRUE(folder->Find("EmailCli", "Email", "nuevo@example.org", {"Num"}).empty());
  }
}

// A mail or birthday row of the client stored meanwhile (by the mail form
// opened from the record, or another workstation) loses nothing typed on
// either side: the save goes, what the operator typed lands on the stored
// row, and what the other writer stored in the fields not typed here stays.
TEST_F(Counter, RecordFormSavesOverARowStoredMeanwhile) {
  Open();
  h.dialogs.AcknowledgeMessages();
  const struct {
    const char* client;
    const char* table;
    const char* field;
    const char* theirs;
    ui::DBEdit customers::TEnterClF::*edit;
    const char* ours;
    const char* otherField;  // stored meanwhile, not typed here
    const char* other;
  } cases[] = {
      {"5559876", "EmailCli", "Email", "otro@example.org", &customers::TEnterClF::EditEmail, "sean@example.org",
       "Flag1", "7875559876@sms.example"},
      {"5550002", "Birthday", "BMonth", "7", &customers::TEnterClF::EditBMonth, "3", "BDay", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + c.table);
    h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TEnterClF&>(f);
      f.Type(c.client + std::string("\t"));
      r.EditFirst.UserClick();
      ui::UserReplaceText(r.EditFirst, "OTRO");
      (r.*c.edit).UserClick();
      ui::UserReplaceText(r.*c.edit, c.ours);
      // Meanwhile, from another window.
      kdb::TKDBTable& t = folder->data.Open(c.table);
      t.Append();
      t.FieldByName("Num").SetAsLargeInt(std::stoll(c.client));
      t.FieldByName("Num2").SetAsInteger(0);
      t.FieldByName(c.field).SetAsString(c.theirs);
      t.FieldByName(c.otherField).SetAsString(c.other);
      t.Post();
      t.Close();
      const std::size_t said = h.dialogs.Texts().size();
      r.BtnGuardar.UserClick();
      EXPECT_EQ(h.dialogs.Texts().size(), said) << "saved, nothing to tell";
      r.BtnClose.UserClick();
    });
    pos->CambiaInformacion1.Click();
    EXPECT_EQ(folder->Find("pat", "Num", c.client, {"FirstName"}), std::vector<std::string>{"FirstName=OTRO"});
    EXPECT_EQ(folder->Find(c.table, "Num", c.client, {c.field, c.otherField}),
              std::vector<std::string>{std::string(c.field) + "=" + c.ours + " " + c.otherField + "=" + c.other})
        << "one row, the typed value on it, the other writer's kept";
  }
}

// A number typed over a client after other changes: the operator is asked
// whether to save them first. Yes saves them on the client shown and then
// offers the new number; No lets them go, as answered. Also when the number
// is left (Tab) instead of F10.
TEST_F(Counter, RecordFormAsksBeforeANumberTypedOverDropsChanges) {
  const struct {
    bool f10;
    ui::ModalResultValue answer;
    const char* stored;  // the address of 5559876 afterwards
  } cases[] = {{true, ui::mrYes, "Addr1=Calle Sol 9"}, {true, ui::mrNo, "Addr1="}, {false, ui::mrYes, "Addr1=Calle Sol 9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.f10 ? "F10" : "Tab") + (c.answer == ui::mrYes ? " yes" : " no"));
    Open();
    h.dialogs.AcknowledgeMessages();
    h.driver.OnModal("TEnterClF", [&](ui::Form& f) {
      auto& r = dynamic_cast<customers::TEnterClF&>(f);
      f.Type("5559876\t");
      r.EditAddr1.UserClick();
      ui::UserReplaceText(r.EditAddr1, "Calle Sol 9");
      r.EditNum.UserClick();
      ui::UserReplaceText(r.EditNum, "999");
      const std::size_t said = h.dialogs.Texts().size();
      h.dialogs.Answer(c.answer);
      if (c.f10) f.PressKey(ui::vk::F10);
      else r.EditLast.UserClick();
      ASSERT_GT(h.dialogs.Texts().size(), said) << "asked";
      EXPECT_EQ(h.dialogs.Texts()[said],
                "El cliente 5559876-0 tiene cambios sin guardar. ¿Guardarlos antes de ir al cliente 999? (No: se "
                "descartan)");
      EXPECT_EQ(r.EditAddr1.Text(), "") << "client 999, new";
      h.dialogs.Answer(ui::mrNo);  // "Save changes?" of the blank 999, if asked
      r.BtnClose.UserClick();
    });
    pos->CambiaInformacion1.Click();
    EXPECT_EQ(folder->Find("pat", "Num", "5559876", {"Addr1"}), std::vector<std::string>{c.stored});
    EXPECT_TRUE(folder->Find("pat", "Num", "999", {"Num"}).empty());
    ui::App().FreeForms();
    folder.reset();
  }
}
