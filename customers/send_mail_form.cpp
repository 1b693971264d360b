/*
 * Sends messages to clients by mail or to their SMS addresses, and offers a small birthday chooser
 * for filling the recipient list. Recipients come from lines in the list, from ticket numbers in
 * the list, or from a query for tickets in a date range. A run first needs the message confirmed,
 * resets its counters, builds a message per recipient, possibly with a copy of the ticket, and
 * hands it to a common send step that skips repeats and counts results; a closing step reports
 * them. The mail account is read when the form shows and, if changed by someone of sufficient
 * rank, stored when it closes.
 */
#include "customers/send_mail_form.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/error_texts.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "engine/dataset/kdb_query.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace customers {

namespace fs = std::filesystem;
using app::Guarded;
using app::OpenIfClosed;

namespace {

constexpr const char* kWarnAll = "*********************** Check Message ******************";
constexpr const char* kWarnPickup = "****************Check Message********************";

// Total + Tax1 + Tax2 in the general format: only the decimals needed.
std::string AmountText(kdb::TDataSet& t) {
  return (t.FieldByName("Total").AsCurrency() + t.FieldByName("Tax1").AsCurrency() +
          t.FieldByName("Tax2").AsCurrency())
      .ToString();
}

// Every line gets a newline, the last one too: {"a", "b"} gives "a\nb\n", and no lines give an
// empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace

// Builds the ticket query joined to the clients' addresses. The caller must bind fdate and tdate
// each time, but routev only when withRoute is set, since the parameter is not in the text
// otherwise.
std::vector<std::string> PickupQuery(bool sms, bool byDueDate, bool onConveyor, bool withRoute) {
  std::vector<std::string> q = {
      "Select patname,num,conv,email,flag1,date,ddate,total,tax1,tax2,(TOTAL+TAX1+TAX2) as TotalT,Route,Oper",
      "from inv as i, emailcli as e", "where i.pat=e.num  and i.pat2=e.num2", "and i.conv <>'FAST'"};
  if (onConveyor) q.push_back("and i.conv >'   .'");
  // pos counts from 1, so the @ must have at least one character before it: "a@b" gives 2 and
  // passes, "@b" gives 1 and does not. SMS addresses are read from flag1, mail addresses from
  // email.
  q.push_back(sms ? "and pos('@' in e.flag1) >1" : "and pos('@' in e.email) >1");
  if (byDueDate) {
    q.push_back("and ddate >= :fdate");
    q.push_back("and ddate <= :tdate");
  } else {
    q.push_back("and date >= :fdate");
    q.push_back("and date <= :tdate");
  }
  if (withRoute) q.push_back("and Route = :routev");
  return q;
}

// The choice is an index into the list of TBirthF, so the two must keep the same order. Index 1
// and any other value fall to the whole month; day counts only for index 0. For example, choice 3
// with month 5 gives "BDay >=11 and BDay <=20 and BMonth= 5".
std::string BirthdayFilter(int choice, int day, int month) {
  const std::string m = std::to_string(month);
  switch (choice) {
    case 0: return "BDay =" + std::to_string(day) + " and BMonth= " + m;
    case 2: return "BDay >=1 and BDay <=10 and BMonth= " + m;
    case 3: return "BDay >=11 and BDay <=20 and BMonth= " + m;
    case 4: return "BDay >=21 and BDay <=31 and BMonth= " + m;
    default: return "BMonth= " + m;
  }
}

// Asks for at least three characters before the @, which is stricter than PickupQuery: "ab@x" has
// it at index 2 and is refused, "abc@x" has it at 3 and passes. A text without an @ is refused
// too.
bool TicketRunAddress(const std::string& address) {
  const size_t at = address.find('@');
  return at != std::string::npos && at >= 3;
}

TBirthF::TBirthF() : ui::Form("TBirthF", "BirthF") {
  Caption = "Cumpleano";
  SetBounds(300, 200, 260, 230);
  RGBirth.SetBounds(12, 12, 236, 140);
  RGBirth.Items = std::vector<std::string>{"Hoy", "El Mes", "1 a 10", "11 a 20", "21 a fin de mes"};
  RGBirth.ItemIndex = 1;
  OKBtn.SetBounds(40, 164, 80, 28);
  OKBtn.ModalResult = ui::mrOk;
  CancelBtn.SetBounds(140, 164, 80, 28);
  CancelBtn.ModalResult = ui::mrCancel;
}

TSendInv1F::TSendInv1F(app::TPosF& pos) : ui::Form("TSendInv1F", "SendInv1F"), pos_(pos) {
  Caption = "Send Email";
  SetBounds(100, 40, 980, 660);
  ListAddr.SetBounds(12, 12, 300, 250);
  wwDBGrid1.SetBounds(12, 268, 300, 136);
  wwDBGrid1.Options = ui::dgEditing | ui::dgTitles | ui::dgWordWrap;
  wwDBGrid1.AddColumn("Message", "Mensajes", 290);
  DBNavigator1.SetBounds(12, 406, 120, 26);
  DBNavigator1.VisibleButtons = ui::NavButton(ui::nbPrior) | ui::NavButton(ui::nbNext) | ui::NavButton(ui::nbInsert);
  DBNavigator1.Visible = false;
  eName.SetBounds(12, 440, 300, 24);
  BbtnAddToList.SetBounds(12, 470, 140, 28);
  BtnRemove.SetBounds(160, 470, 152, 28);
  BtnFind.SetBounds(12, 502, 140, 28);
  Button2.SetBounds(12, 534, 300, 28);
  Button3.SetBounds(12, 566, 300, 28);
  RGSMS.SetBounds(330, 12, 150, 60);
  RGSMS.Items = std::vector<std::string>{"SMS", "Email"};
  // The handlers compare these indexes, 0 for SMS and 1 for Email, so reordering the items would
  // swap the two.
  RGSMS.ItemIndex = 0;
  RGDate.SetBounds(490, 12, 170, 60);
  RGDate.Items = std::vector<std::string>{"Prometida", "Factura"};
  RGDate.ItemIndex = 0;
  Label1.SetBounds(670, 16, 50, 20);
  wwDBDateTimePicker1.SetBounds(720, 12, 120, 24);
  Label2.SetBounds(670, 46, 50, 20);
  wwDBDateTimePicker2.SetBounds(720, 42, 120, 24);
  Label3.SetBounds(850, 16, 80, 20);
  Edit1.SetBounds(850, 42, 60, 24);
  CheckBox1.SetBounds(330, 80, 200, 22);
  CheckBox1.Checked = true;
  CheckBox2.SetBounds(330, 104, 200, 22);
  CheckBox3.SetBounds(540, 80, 200, 22);
  CheckBox4.SetBounds(540, 104, 200, 22);
  CheckBox5.SetBounds(750, 80, 120, 22);
  reMessageText.SetBounds(330, 134, 630, 150);
  reMessageText.Lines = std::vector<std::string>{"Mensaje a ser enviado en correo electronico. Escriba su mensaje ",
                                                 "aqui."};
  reMessageText.Color = ui::clWindow;
  Label4.SetBounds(330, 296, 80, 20);
  eSubject.SetBounds(420, 292, 540, 24);
  int y = 326;
  for (auto [l, e] : std::initializer_list<std::pair<ui::Label*, ui::Edit*>>{
           {&Label5, &eFrom}, {&Label6, &eServer}, {&Label7, &eUserName}, {&Label8, &ePassword}, {&Label9, &eFromText}}) {
    l->SetBounds(330, y + 4, 90, 20);
    e->SetBounds(420, y, 260, 24);
    y += 30;
  }
  ePort.SetBounds(690, 356, 60, 24);
  ePassword.PasswordChar = "*";
  ListLog.SetBounds(700, 420, 260, 170);
  BtnSendAll.SetBounds(330, 480, 170, 34);
  Button1.SetBounds(510, 480, 170, 44);
  SpeedButton7.SetBounds(330, 530, 100, 30);
  SBCrearCupon.SetBounds(440, 530, 100, 30);
  Label14.SetBounds(330, 570, 300, 40);
  Label14.Visible = false;
  BitBtn1.SetBounds(860, 600, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  BtnSendAll.OnClick = [this](ui::Component* s) { BtnSendAllClick(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  BbtnAddToList.OnClick = [this](ui::Component* s) { BbtnAddToListClick(s); };
  BtnRemove.OnClick = [this](ui::Component* s) { BtnRemoveClick(s); };
  BtnFind.OnClick = [this](ui::Component* s) { BtnFindClick(s); };
  Button2.OnClick = [this](ui::Component* s) { Button2Click(s); };
  Button3.OnClick = [this](ui::Component* s) { Button3Click(s); };
  RGDate.OnClick = [this](ui::Component* s) { RGDateClick(s); };
  CheckBox3.OnClick = [this](ui::Component* s) { CheckBox3Click(s); };
  CheckBox4.OnClick = [this](ui::Component* s) { CheckBox4Click(s); };
  SBCrearCupon.OnClick = [this](ui::Component* s) { SBCrearCuponClick(s); };
  wwDBGrid1.OnEnter = [this](ui::Component*) { DBNavigator1.Visible = true; };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1Click(s); };
  SpeedButton4.Visible = false;  // the runs write the copies
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  msgSource_ = std::make_unique<kdb::TDataSource>();
  // Entering the message is confirming it.
  reMessageText.OnEnter = [this](ui::Component*) { reMessageText.Color = ui::clYellow; };
  Edit1.OnChange = [this](ui::Component*) {
    // A change in the route field widens the range to the last 60 days, which is why FormShow
    // leaves the start date alone when that field is filled.
    const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
    wwDBDateTimePicker1.DateTime = ui::DateTime(today - std::chrono::days(60));
  };
}

TSendInv1F::~TSendInv1F() {
  wwDBGrid1.SetDataSource(nullptr);
  DBNavigator1.SetDataSource(nullptr);
}

kdb::TKDBTable& TSendInv1F::Table(const std::string& name) {
  // One table object is kept per name, so callers share its open state and its current row; a
  // Locate by one moves the row for the others too. The object comes back as it was left, closed
  // when new, so callers open it themselves. The reference stays good when tables_ grows, since
  // only the pointers move.
  for (auto& t : tables_)
    if (t->TableName() == name) return *t;
  auto t = std::make_unique<kdb::TKDBTable>(nullptr);
  t->SetSessionName(pos_.wwTBLPat->SessionName());
  t->SetDatabaseName(pos_.wwTBLPat->DatabaseName());
  t->SetTableName(name);
  tables_.push_back(std::move(t));
  return *tables_.back();
}

void TSendInv1F::FormShow(ui::Component*) {
  DBNavigator1.Visible = false;
  Guarded([&] {
    kdb::TKDBTable& msgs = Table("EMailMsgs");
    OpenIfClosed(msgs);
    msgSource_->SetDataSet(&msgs);
    wwDBGrid1.SetDataSource(msgSource_.get());
    DBNavigator1.SetDataSource(msgSource_.get());
  });
  SBCrearCupon.Visible = true;
  if (flag_UseList == "L") BtnSendAll.Font.Color = ui::clRed;
  Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    OpenIfClosed(sys);
    sys.First();
    const std::string t6 = sys.FieldByName("Inv_Text6").AsString();
    // Settings are single letters at fixed places: "c" as the 12th character picks SMS, "f" as the
    // 15th unticks CheckBox1. The size tests come first because the text may be shorter.
    if (t6.size() >= 12 && t6[11] == 'c') RGSMS.ItemIndex = 0;
    if (t6.size() >= 15 && t6[14] == 'f') CheckBox1.Checked = false;
  });
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  if (Edit1.Text().empty()) wwDBDateTimePicker1.DateTime = ui::DateTime(today);
  wwDBDateTimePicker2.DateTime = ui::DateTime(today);
  Guarded([&] {
    kdb::TKDBTable& conf = Table("EmailConf");
    OpenIfClosed(conf);
    conf.First();
    if (conf.Eof()) return;
    // loaded_ is what FormClose compares with the fields to see whether the account was changed,
    // so the fields below are filled from it and not from the table.
    loaded_.server = Trim(conf.FieldByName("Host").AsString());
    loaded_.port = conf.FieldByName("FillerN").AsString();
    loaded_.from = Trim(conf.FieldByName("From").AsString());
    loaded_.password = conf.FieldByName("Password").AsString();
    loaded_.user = Trim(conf.FieldByName("UserName").AsString());
    conf.Close();
  });
  eServer.Text = loaded_.server;
  ePort.Text = loaded_.port;
  eFrom.Text = loaded_.from;
  ePassword.Text = loaded_.password;
  eUserName.Text = loaded_.user;
}

// Saves the account only when a field differs from what was loaded and the operator's rank reaches
// kMailAccountRank; otherwise the edits last no longer than the form is open.
void TSendInv1F::FormClose(ui::Component*, ui::CloseAction&) {
  // In the order of Account's members: the password last.
  const Account now{Trim(eServer.Text()), Trim(ePort.Text()), Trim(eFrom.Text()), Trim(eUserName.Text()),
                    ePassword.Text()};
  const bool changed = now.server != loaded_.server || now.port != loaded_.port || now.from != loaded_.from ||
                       now.password != loaded_.password || now.user != loaded_.user;
  // The shop's mail account is everybody's: only a manager rewrites it.
  if (!changed || pos_.OperRank < kMailAccountRank) return;
  try {
    kdb::TKDBTable& conf = Table("EmailConf");
    OpenIfClosed(conf);
    conf.First();
    if (conf.Eof()) throw std::runtime_error("no row");
    int port = 0;
    // A letter or sign anywhere refuses the port. An empty port passes and is stored as 0, which
    // Server() turns into 465.
    for (char c : now.port)
      if (c < '0' || c > '9') throw std::runtime_error("port");
    port = std::atoi(now.port.c_str());
    conf.Edit();
    conf.FieldByName("Host").SetAsString(now.server);
    conf.FieldByName("FillerN").SetAsInteger(port);
    conf.FieldByName("From").SetAsString(now.from);
    conf.FieldByName("Password").SetAsString(now.password);
    conf.FieldByName("UserName").SetAsString(now.user);
    conf.Post();
    conf.FlushBuffers();
    kdb::TKDBDatabase* db = conf.Database();
    conf.Close();
    // The settings store keeps the account too: it reads it again.
    if (pos_.VariablesF && db) pos_.VariablesF->SBEmailConfClick(*db);
  } catch (const std::exception&) {
    Guarded([&] { Table("EmailConf").Cancel(); });
    Guarded([&] { Table("EmailConf").Close(); });
    ui::ShowMessage("Error on email config file");
  }
}

// The colour of the text is the state: plain means untouched, red means refused, yellow means
// entered or picked from the grid. A refusal therefore stands until the operator goes into the
// text or picks a message; another click on the button alone is refused again. Once yellow, later
// runs pass without a new confirmation.
bool TSendInv1F::Confirmed(const char* warning) {
  flag_send.clear();
  if (reMessageText.Color() == ui::clWindow || reMessageText.Color() == ui::clRed) {
    reMessageText.Color = ui::clRed;
    ui::ShowMessage(warning);
    return false;
  }
  reMessageText.Color = ui::clYellow;
  return true;
}

devices::MailServer TSendInv1F::Server() const {
  devices::MailServer s;
  s.Host = Trim(eServer.Text());
  s.Port = std::atoi(Trim(ePort.Text()).c_str());
  // A blank or unreadable port becomes 465. That port speaks TLS from the first byte; any other,
  // such as 587, starts plain and switches with STARTTLS.
  if (s.Port <= 0) s.Port = 465;
  s.Mode = s.Port == 465 ? devices::MailServer::ImplicitTls : devices::MailServer::StartTls;
  s.UserName = Trim(eUserName.Text());
  s.Password = ePassword.Text();
  s.CaFile = MailCaFile;
  s.VerifyCertificate = VerifyMailCertificate(pos_);
  return s;
}

std::vector<std::string> TSendInv1F::Body() const { return reMessageText.Lines(); }

std::string TSendInv1F::PromoPdf() const {
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  return (folder / "Promo.pdf").string();
}

// Must come before the first Send of a run: addresses remembered from the last run would otherwise
// be skipped.
void TSendInv1F::StartRun() {
  sentTo_.clear();
  Sent = 0;
  Failed = 0;
}

void TSendInv1F::Send(const devices::MailMessage& message, const std::string& recipient) {
  // An address gets one message per run, compared as exact text. A client with three tickets in
  // the run gets the message of the first.
  if (std::find(sentTo_.begin(), sentTo_.end(), recipient) != sentTo_.end()) return;
  // Noted before the attempt, so a failed address is not tried again in the same run.
  sentTo_.push_back(recipient);
  devices::MailMessage m = message;
  // The promotion goes with the message when the operator chose it.
  if (CheckBox4.Checked() && fs::exists(PromoPdf())) m.Attachments.push_back({PromoPdf(), "Promo.pdf", "application/pdf"});
  ui::App().ProcessMessages();
  try {
    devices::SendMail(Server(), m);
    ++Sent;
    ListLog.Items.Add("Done " + recipient);
  } catch (const std::exception& e) {
    ++Failed;
    // Holds the last error only; EndRun shows it next to the count, while the log keeps a line for
    // each failure.
    flag_send = std::string("MailError error raised, with message : ") + e.what();
    ListLog.Items.Add("Error " + recipient + ": " + app::ScreenErrorText(e));
  }
}

void TSendInv1F::EndRun() {
  ListLog.Items.Add("Enviados: " + std::to_string(Sent) + "  No enviados: " + std::to_string(Failed));
  if (Failed > 0) ui::ShowMessage(std::to_string(Failed) + " mensajes no se enviaron. " + flag_send);
}

void TSendInv1F::BtnSendAllClick(ui::Component*) {
  if (!Confirmed(kWarnAll)) return;
  if (ListAddr.Items.Count() == 0) return;
  int start = 0;
  // The question comes only when a line after the first is selected. For a list of addresses, Yes
  // starts there and No starts at the top; Cancel sends nothing.
  if (ListAddr.ItemIndex() > 0) {
    const int r = ui::MessageDlg("¿Comensar desde este cliente? " + ListAddr.Items[ListAddr.ItemIndex()],
                                 ui::MsgType::Confirmation, ui::mbYesNoCancel);
    if (r == ui::mrCancel) return;
    if (r == ui::mrYes) start = ListAddr.ItemIndex();
  }
  // The first line decides for the whole list: without an @ it is taken as ticket numbers.
  if (ListAddr.Items[0].find('@') == std::string::npos) {
    SBemailbyNumClick(nullptr);
    return;
  }
  StartRun();
  const bool email = RGSMS.ItemIndex() == 1;
  for (int i = start; i < ListAddr.Items.Count(); ++i) {
    const std::string line = ListAddr.Items[i];
    ListAddr.ItemIndex = i;
    if (line.find("NoSMS") != std::string::npos) continue;
    devices::MailMessage m;
    m.From = Trim(eFrom.Text());
    m.FromName = Trim(eFrom.Text());
    m.Subject = Trim(eSubject.Text());
    std::vector<std::string> body = Body();
    if (email) body.insert(body.begin(), "Hello " + line);
    m.Body = Joined(body);
    // "Name <address>" lines go to the address.
    std::string to = line;
    // For "Ana <a@b>", lt is 4 and gt is 8, so three characters from index 5 are taken: "a@b".
    // Without a proper pair the whole line is used.
    const size_t lt = line.find('<'), gt = line.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) to = line.substr(lt + 1, gt - lt - 1);
    m.To = {Trim(to)};
    Send(m, Trim(to));
  }
  EndRun();
}

// Treats each list line as a ticket number and finds its client through the ticket: inv gives Pat
// and Pat2, EmailCli gives the address. A line that is not a number, has no open ticket or leads
// to no usable address is skipped without a log entry, so it is in neither count.
void TSendInv1F::SBemailbyNumClick(ui::Component*) {
  StartRun();
  const bool email = RGSMS.ItemIndex() == 1;
  kdb::TKDBTable& inv = Table("inv");
  kdb::TKDBTable& mail = Table("EmailCli");
  OpenIfClosed(inv);
  OpenIfClosed(mail);
  for (int i = 0; i < ListAddr.Items.Count(); ++i) {
    const std::string line = Trim(ListAddr.Items[i]);
    int num = 0;
    if (line.empty() || line.size() > 9 || !std::all_of(line.begin(), line.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      continue;
    num = std::atoi(line.c_str());
    if (!inv.Locate("Num", kdb::TKDBVariant::Integer(num), 0)) continue;
    ListAddr.ItemIndex = i;
    if (!mail.Locate("Num;Num2",
                     {kdb::TKDBVariant::Int64(inv.FieldByName("Pat").AsLargeInt()),
                      kdb::TKDBVariant::Integer(inv.FieldByName("Pat2").AsInteger())},
                     0))
      continue;
    devices::MailMessage m;
    m.From = Trim(eFrom.Text());
    m.FromName = Trim(eFrom.Text());
    m.Subject = Trim(eSubject.Text()) + " Invoice for pickup";
    std::vector<std::string> body = Body();
    body.insert(body.begin(), "Invoice Num " + std::to_string(num) + "   " + AmountText(inv));
    std::string to;
    if (email) {
      const std::string address = Trim(mail.FieldByName("Email").AsString());
      if (!TicketRunAddress(address)) continue;
      const std::string name = Trim(inv.FieldByName("PatName").AsString());
      // Each insert goes to the front, so the greeting added last stands above the invoice line,
      // and the operator's text follows both.
      body.insert(body.begin(), "Hello " + name + "<" + address + ">");
      to = address;
    } else {
      to = Trim(mail.FieldByName("Flag1").AsString());
      if (!TicketRunAddress(to)) continue;
    }
    m.To = {to};
    m.Body = Joined(body);
    AttachCopy(m, num);
    Send(m, to);
  }
  EndRun();
}

void TSendInv1F::Button1Click(ui::Component*) {
  if (!Confirmed(kWarnPickup)) return;
  if (flag_UseList == "L") {
    ui::ShowMessage("Click " + BtnSendAll.Caption());
    BtnSendAll.Font.Color = ui::clRed;
  }
  if (ListAddr.Items.Count() > 0) {
    Label14.Visible = true;
    // Yes sends the existing list and stops here. Any other answer goes on to the ticket query,
    // whose recipients are added to that list.
    const int r = ui::MessageDlg(Label14.Caption(), ui::MsgType::Confirmation, ui::mbYes | ui::mbOK);
    Label14.Visible = false;
    if (r == ui::mrYes) {
      BtnSendAllClick(nullptr);
      return;
    }
  }
  const bool email = RGSMS.ItemIndex() == 1;
  const std::string route = Trim(Edit1.Text());
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(pos_.wwTBLPat->SessionName());
  q.SetDatabaseName(pos_.wwTBLPat->DatabaseName());
  q.SetSQL(PickupQuery(!email, RGDate.ItemIndex() == 0, CheckBox1.Checked(), !route.empty()));
  q.ParamByName("fdate").SetAsDate(DayNumberOf(wwDBDateTimePicker1.DateTime()));
  q.ParamByName("tdate").SetAsDate(DayNumberOf(wwDBDateTimePicker2.DateTime()));
  if (!route.empty()) q.ParamByName("routev").SetAsString(route);
  q.Open();
  if (CheckBox2.Checked()) {
    // The operator narrows the tickets; a cancelled dialog sends nothing.
    const auto filter = ui::AskFilter(q, "num", std::string());
    if (!filter) {
      q.Close();
      return;
    }
    q.SetFilter(*filter);
    q.SetFiltered(!filter->empty());
  }
  StartRun();
  for (q.First(); !q.Eof(); q.Next()) {
    devices::MailMessage m;
    m.From = Trim(eFrom.Text());
    m.FromName = Trim(eFrom.Text());
    std::vector<std::string> body = Body();
    const std::string head = "Invoice Num " + q.FieldByName("num").AsString() + "   " +
                             q.FieldByName("TotalT").AsCurrency().ToString();
    std::string to, shown;
    if (email) {
      const std::string name = Trim(q.FieldByName("patname").AsString());
      to = Trim(q.FieldByName("email").AsString());
      shown = name + "<" + to + ">";
      m.Subject = Trim(eSubject.Text()) + " Invoice for Pickup";
      body.insert(body.begin(), head);
      body.insert(body.begin(), "Hello " + shown);
    } else {
      to = Trim(q.FieldByName("flag1").AsString());
      shown = to;
      m.Subject = Trim(eSubject.Text());
      body.insert(body.begin(), head);
    }
    // The list gets the recipient of every ticket, but only a ticked CheckBox5 sends. Without it
    // the run just shows who would be addressed, and EndRun reports zero sent.
    ListAddr.Items.Add(shown);
    m.To = {to};
    m.Body = Joined(body);
    AttachCopy(m, q.FieldByName("num").AsInteger());
    if (CheckBox5.Checked()) Send(m, to);
  }
  q.Close();
  EndRun();
  ui::ShowMessage("END");
  ModalResult = ui::mrOk;
}

void TSendInv1F::SpeedButton7Click(ui::Component*) {
  TBirthF dlg;
  if (dlg.ShowModal() != ui::mrOk) return;
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(ui::App().clock().Now())};
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(pos_.wwTBLPat->SessionName());
  q.SetDatabaseName(pos_.wwTBLPat->DatabaseName());
  q.SetSQL({"select Bmonth, Bday, e.Email, e.flag1 SMS from birthday b, emailcli e",
            "where b.num = e.num and b.num2= e.num2"});
  q.Open();
  q.SetFilter(BirthdayFilter(dlg.RGBirth.ItemIndex(), int(unsigned(today.day())), int(unsigned(today.month()))));
  q.SetFiltered(true);
  if (RGSMS.ItemIndex() == 0)
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string sms = Trim(q.FieldByName("SMS").AsString());
      if (!sms.empty()) ListAddr.Items.Add(sms);
    }
  q.Close();
}

void TSendInv1F::BbtnAddToListClick(ui::Component*) {
  // Add gives the new line's index, which selects it. CheckBox3, which asks for ticket copies, is
  // then cleared and locked until BtnRemoveClick has emptied the list.
  ListAddr.ItemIndex = ListAddr.Items.Add(eName.Text());
  CheckBox3.Checked = false;
  CheckBox3.Enabled = false;
}

void TSendInv1F::BtnRemoveClick(ui::Component*) {
  const int i = ListAddr.ItemIndex();
  if (i >= 0 && i < ListAddr.Items.Count()) {
    // The removed line goes back to the edit field, so it can be corrected and added again.
    eName.Text = ListAddr.Items[i];
    ListAddr.Items.Delete(i);
  }
  if (ListAddr.Items.Count() == 0) CheckBox3.Enabled = true;
}

void TSendInv1F::BtnFindClick(ui::Component*) {
  // Searches from the top each time and stops at the first line containing the text, case
  // included. An empty text matches the first line; no match leaves the selection alone.
  for (int i = 0; i < ListAddr.Items.Count(); ++i)
    if (ListAddr.Items[i].find(eName.Text()) != std::string::npos) {
      ListAddr.ItemIndex = i;
      break;
    }
}

void TSendInv1F::Button2Click(ui::Component*) {
  const auto file = ui::OpenFileDialog("", "Email files (*.eml)|*.EML", ".");
  if (!file) return;
  ListAddr.Items.LoadFromFile(*file);
  CheckBox3.Checked = false;
  CheckBox3.Enabled = false;
}

void TSendInv1F::Button3Click(ui::Component*) {
  const auto file = ui::SaveFileDialog("", "Email address (*.eml)|*.EML", ".");
  if (file) ListAddr.Items.SaveToFile(*file);
}

void TSendInv1F::RGDateClick(ui::Component*) {
  // Choosing the invoice date turns off the conveyor condition and asks for ticket copies. Going
  // back to the promised date leaves both as they are.
  if (RGDate.ItemIndex() == 1) {
    CheckBox1.Checked = false;
    CheckBox3.Checked = true;
  }
}

void TSendInv1F::CheckBox3Click(ui::Component*) {
  // Ticket copies and the promotion exclude each other: each handler acts only when its own box is
  // ticked and clears the other, so clearing one does not set off the other's work.
  if (CheckBox3.Checked()) CheckBox4.Checked = false;
}

void TSendInv1F::CheckBox4Click(ui::Component*) {
  if (!CheckBox4.Checked()) return;
  CheckBox3.Checked = false;
  if (!fs::exists(PromoPdf())) {
    ui::ShowMessage("No hay Promo.pdf Genere uno");
    CheckBox4.Checked = false;
    SBCrearCupon.Visible = true;
  }
}

void TSendInv1F::SBCrearCuponClick(ui::Component*) {
  app::FormContext c;
  c.pos = &pos_;
  app::ShowForm("TCuponMakerF", "Crear Cupon", c);
}

void TSendInv1F::wwDBGrid1Click(ui::Component*) {
  kdb::TDataSet* msgs = msgSource_->DataSet();
  if (msgs == nullptr || !msgs->Active() || msgs->IsEmpty()) return;
  const std::string text = msgs->FieldByName("Message").AsString();
  reMessageText.SetText(text);
  // A blank message replaces the text but does not count as a confirmation; the colour stays what
  // it was.
  if (!Trim(text).empty()) reMessageText.Color = ui::clYellow;
}

// Makes the copy of ticket invnumVV by driving the history form, and returns the file's path, or
// an empty text when there is none. Callers set invnumVV first.
std::string TSendInv1F::SpeedButton4Click(ui::Component*) {
  const fs::path file = fs::current_path() / "Invoicef.pdf";
  std::error_code ec;
  fs::remove(file, ec);  // never the copy of another ticket
  // The history form finds delivered tickets only; an open ticket has no
  // copy here (the form would print the ticket it stands on instead).
  bool delivered = false;
  Guarded([&] {
    kdb::TKDBTable& h = Table("hist");
    OpenIfClosed(h);
    delivered = h.Locate("Num", kdb::TKDBVariant::Integer(invnumVV), 0);
  });
  if (!delivered) return {};
  try {
    std::unique_ptr<ui::Form> hist =
        app::Forms().Make("THistInvF", app::FormContext{&pos_, {{"Num", std::to_string(invnumVV)}}});
    if (!hist) return {};
    hist->Show();  // opens the history on the ticket
    // The buttons are found by component name, so renaming them in the history form would quietly
    // leave tickets without a copy. SBPDF is clicked before SpeedButton8, and neither is clicked
    // when one is missing.
    auto* pdf = dynamic_cast<ui::Control*>(hist->FindComponent("SBPDF"));
    auto* copy = dynamic_cast<ui::Control*>(hist->FindComponent("SpeedButton8"));
    if (pdf && copy) {
      pdf->Click();
      copy->Click();
    }
    hist->Hide();
  } catch (const std::exception& e) {
    ListLog.Items.Add("Copia " + std::to_string(invnumVV) + ": " + app::ScreenErrorText(e));
  }
  return fs::exists(file) ? file.string() : std::string();
}

void TSendInv1F::AttachCopy(devices::MailMessage& m, int num) {
  if (!CheckBox3.Checked()) return;
  // SpeedButton4Click reads the number from invnumVV, so it is set first. The attachment names a
  // path that the next ticket's copy reuses, so the message has to be sent before the next call.
  invnumVV = num;
  const std::string copy = SpeedButton4Click(&SpeedButton4);
  if (!copy.empty()) m.Attachments.push_back({copy, "Invoicef.pdf", "application/pdf"});
}

}  // namespace customers
