// A walk through the whole program as it starts: the main block run on a
// starter data folder with every controller and form installed, a manager
// (rank 5) signed in through the operator field; then every menu item, every
// button of the main window's shell, every button of the menu panel and
// every button of the forms these open is clicked. Any of them answering
// that its form is not in this version fails the walk, unless it is on the
// short list below of openers that truly open nothing here.
//
// Every modal form a click opens is closed by the walk (a form opened from
// a form is closed unseen); every question is answered No or Cancel, every
// file, folder or printer choice is cancelled, so nothing is written,
// deleted or printed on a choice the walk made.

#include "tests/app/program/walk_support.h"

#include <gtest/gtest.h>

namespace {

using namespace walk;

TEST(ProgramWalk, EveryOpenerReachesItsForm) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str() << ::testing::PrintToString(p.dialogs->said);
  ASSERT_TRUE(p.SignIn()) << ::testing::PrintToString(p.dialogs->said);

  // The forms a click opens have their own buttons pressed, once per class
  // (the menu panel's as "panel:").
  std::set<std::string> walkedForms;
  p.driver->walker = [&](ui::Form& f) {
    if (!walkedForms.insert(f.ClassName()).second) return;
    p.ClickButtonsOf(f, f.ClassName() == "TMenuF" ? "panel:" : "form:" + f.ClassName() + "/");
  };

  ClickMenusAndShell(p);
  EXPECT_TRUE(walkedForms.count("TMenuF")) << "the menu panel was walked";
  for (const std::string& label : p.notHere) std::cout << "opens nothing here: " << label << "\n";
  EXPECT_GT(p.clicked.size(), 150u);
  ExpectOnlyListedOpenNothing(p);
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// ---- The Spanish screens speak Spanish ----

// Words only English has: a text holding one of them is English. Words
// Spanish shares ("no", "total", "error", "a", "me") are left out.
const std::set<std::string> kEnglishWords = {
    "the",      "and",     "of",      "to",       "is",      "are",     "not",      "could",   "cannot",
    "was",      "were",    "with",    "from",     "this",    "that",    "which",    "when",    "please",
    "found",    "saved",   "failed",  "missing",  "invalid", "unknown", "must",     "folder",  "file",
    "files",    "select",  "your",    "you",      "has",     "have",    "been",     "will",    "would",
    "should",   "there",   "what",    "into",     "for",     "name",     "print",   "printer",
    "open",     "close",   "save",    "delete",   "cancel",  "report",  "customer", "number",  "new",
    "all",      "day",     "days",    "week",     "month",   "year",    "by",       "or",      "yes",
    "none",     "empty",   "done",    "first",    "last",    "next",    "previous", "without",
    "table",    "tables",  "record",  "records",  "while",   "can",     "does",     "don't",   "it",
    "already",  "written", "read",    "write",    "couldn't", "wrong",   "only",     "out",     "than",
    "between",  "after",   "before",  "there's",  "isn't",   "nothing", "chosen",   "choose",
    "starts",   "start",   "ends",    "send",     "sent",    "list",    "here",     "may",     "amount",
    "price",    "prices",  "pieces",  "piece",    "ticket's", "client's", "time",   "times",   "left",
    "right",    "used",    "too",      "many",    "still",   "add",      "added",   "change",
    "changes",  "shown",   "show",    "receipt",  "search",  "find",    "settings", "closed",  "opened",
    "checked",  "paid",    "payment", "payments", "due",     "pending",  "ready",   "our",
};

// The words of a text: letters and apostrophes only.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text + " ") {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u) || c == '\'') {
      w += c;
    } else {
      if (!w.empty()) words.push_back(w);
      w.clear();
    }
  }
  return words;
}

// A text on one line, without its leading blanks.
std::string Flat(const std::string& text) {
  std::string s = OneLine(text);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}

bool LooksEnglish(const std::string& text) {
  if (kEnglishAllowed.count(text)) return false;
  for (const auto& [allowed, why] : kEnglishAllowed)
    if (allowed.ends_with("...") && text.starts_with(allowed.substr(0, allowed.size() - 3))) return false;
  for (std::string w : WordsOf(text)) {
    // A word in capitals is a keyword or a key's name ("SELECT", "ENTER").
    const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    if (w.size() > 1 && std::none_of(w.begin(), w.end(), lower)) continue;
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kEnglishWords.count(w)) return true;
  }
  return false;
}

// Every text a form shows that the program wrote (captions, texts, hints,
// list and radio items, grid column titles, chart titles, status panels,
// menu items), each labelled "form/component", into `out`.
void CollectTexts(ui::Component& c, const std::string& where, std::map<std::string, std::set<std::string>>& out) {
  auto put = [&](const std::string& label, const std::string& text) {
    if (const std::string flat = Flat(text); !flat.empty()) out[flat].insert(label);
  };
  const std::string here = where + "/" + c.Name();
  if (auto* ctl = dynamic_cast<ui::Control*>(&c)) {
    put(here + ".Caption", ctl->Caption());
    put(here + ".Hint", ctl->Hint());
  }
  if (auto* m = dynamic_cast<ui::MenuItem*>(&c)) {
    put(here + ".Caption", m->Caption());
    put(here + ".Hint", m->Hint());
  }
  if (auto* e = dynamic_cast<ui::CustomEdit*>(&c)) put(here + ".Text", e->Text());
  const ui::Strings* items = nullptr;
  if (auto* r = dynamic_cast<ui::RadioGroup*>(&c)) items = &r->Items;
  if (auto* b = dynamic_cast<ui::ComboBox*>(&c)) items = &b->Items, put(here + ".Text", b->Text());
  if (auto* l = dynamic_cast<ui::ListBox*>(&c)) items = &l->Items;
  if (auto* m = dynamic_cast<ui::Memo*>(&c)) items = &m->Lines;
  if (items)
    for (int i = 0; i < items->Count(); ++i) put(here + ".Items", (*items)[i]);
  if (auto* g = dynamic_cast<ui::DBGrid*>(&c))
    for (int i = 0; i < g->ColumnCount(); ++i) put(here + ".Title", g->TitleText(i));
  if (auto* ch = dynamic_cast<ui::DBChart*>(&c)) {
    for (int i = 0; i < ch->Title.Count(); ++i) put(here + ".Title", ch->Title[i]);
    for (int i = 0; i < ch->SeriesCount(); ++i) put(here + ".Series", ch->SeriesAt(i).Title());
  }
  if (auto* sb = dynamic_cast<ui::StatusBar*>(&c)) {
    put(here + ".SimpleText", sb->SimpleText());
    for (int i = 0; i < sb->PanelCount(); ++i) put(here + ".Panel", sb->Panel(i).Text());
  }
  for (ui::Component* child : c.Components()) CollectTexts(*child, where, out);
}

// Every form every opener reaches, with the forms their buttons open, is
// read as it comes up and again after its buttons were pressed; every
// message, question and dialog title of the walk is read too. A text with
// an English word that is neither the system's own text nor a name fails.
// The walk is made twice: once answering No to every question, once
// answering Yes (on the walk's own starter folder, so what a Yes deletes,
// prints or changes is the walk's alone), which opens the forms and the
// messages behind the Yes; the buttons of the forms are pressed down to
// the fifth form.
void ExpectSpanishThroughout(bool yes) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_FALSE(ui::App().localizer().English()) << "the walk starts on the Spanish screens";
  ASSERT_TRUE(p.SignIn());
  p.dialogs->yesToAll = yes;
  if (yes) {
    p.dialogs->filesFolder = p.sys.root + "/recorrido";
    fs::create_directories(p.dialogs->filesFolder);
  }
  std::map<std::string, std::set<std::string>> texts;  // text -> where it was shown
  CollectTexts(*p.pos, p.pos->ClassName(), texts);
  std::set<std::string> readForms;
  // The forms a form opens have their buttons pressed too, once per class:
  // their texts change with what the buttons do.
  WalkDownToTheFifthForm(p, [&](ui::Form& f) {
    readForms.insert(f.ClassName());
    CollectTexts(f, f.ClassName(), texts);
  });
  if (p.pos != nullptr && app::PosF == p.pos) CollectTexts(*p.pos, p.pos->ClassName(), texts);
  // An error that escapes a click is shown by the program as a message, in
  // the screen's words.
  for (const std::string& e : p.escaped)
    if (yes) texts[Flat(app::WordsOfErrors(e.substr(e.find(": ") + 2)))].insert("error");
  for (const ui::DialogRequest& r : p.dialogs->asked) {
    if (!r.text.empty()) texts[Flat(r.text)].insert("message");
    if (!r.caption.empty()) texts[Flat(r.caption)].insert("dialog title");
    if (!r.filter.empty()) texts[Flat(r.filter)].insert("file kinds");
  }
  EXPECT_GT(readForms.size(), 60u) << "the walk read the forms";
  EXPECT_GT(texts.size(), 1000u) << "the walk read the forms' texts";
  int english = 0;
  for (const auto& [text, where] : texts) {
    if (!LooksEnglish(text)) continue;
    ++english;
    std::cout << "English on the Spanish screens: \"" << text << "\" at " << ::testing::PrintToString(where) << "\n";
  }
  std::cout << texts.size() << " texts on " << readForms.size() << " forms, " << p.dialogs->asked.size()
            << " dialogs, " << p.clicked.size() << " clicks\n";
  EXPECT_EQ(english, 0) << "texts in English on the Spanish screens (listed above)";
  // Answering No, nothing fails; answering Yes, a file the walk names that
  // is not there is the program's to say (as above).
  if (!yes) EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
  for (const std::string& e : p.escaped) std::cout << "said on a Yes: " << e << "\n";
}

TEST(ProgramWalk, TheSpanishScreensSpeakSpanish) { ExpectSpanishThroughout(false); }

TEST(ProgramWalk, TheSpanishScreensSpeakSpanishBehindEveryYes) { ExpectSpanishThroughout(true); }

// Every plain date picker of a form an opener reaches shows a day when the
// form comes up: the day its form starts on (today, or a period back from
// it), never an empty box that reads as some day of 2000. Pickers that
// start empty on purpose are named here with the reason.
const std::map<std::string, std::string> kPickersStartingEmpty = {};

TEST(ProgramWalk, EveryDatePickerStartsOnADay) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  std::set<std::string> walkedForms, empty, seen;
  std::map<std::string, ui::DateTime> starts;  // the first day each box showed
  std::function<void(ui::Component&, const std::string&)> look = [&](ui::Component& c, const std::string& form) {
    for (ui::Component* child : c.Components()) {
      auto* picker = dynamic_cast<ui::DateTimePicker*>(child);
      const bool plain = picker && !dynamic_cast<ui::DBDateTimePicker*>(child) &&
                         !dynamic_cast<ui::MonthCalendar*>(child) && picker->Kind() == ui::DateTimeKind::Date;
      if (plain && picker->Showing()) {
        seen.insert(form + "/" + picker->Name());
        starts.emplace(form + "/" + picker->Name(), picker->DateTime());
        if (picker->DateTime() == ui::DateTime{}) empty.insert(form + "/" + picker->Name());
      }
      look(*child, form);
    }
  };
  // Every form shown, also those its buttons open, is looked at as it
  // comes up; the buttons of each form an opener reaches are pressed once.
  std::set<std::string> pressedForms;
  p.driver->everyForm = [&](ui::Form& f) {
    if (walkedForms.insert(f.ClassName()).second) look(f, f.ClassName());
  };
  p.driver->walker = [&](ui::Form& f) {
    if (f.ClassName() == "TMenuF" || !pressedForms.insert(f.ClassName()).second) return;
    p.ClickButtonsOf(f, "form:" + f.ClassName() + "/");
  };
  ClickMenusAndShell(p);
  // The menu panel's pages, each page's buttons.
  auto panel = ui::CreateForm<app::TMenuF>(*p.pos);
  panel->Show();
  for (ui::TabSheet* sheet : {&panel->SetUp, &panel->Process, &panel->Reports, &panel->Clents, &panel->Invoices,
                              &panel->Graphics}) {
    std::vector<ui::SpeedButton*> buttons;
    std::function<void(ui::Component&)> collect = [&](ui::Component& c) {
      for (ui::Component* child : c.Components()) {
        if (auto* b = dynamic_cast<ui::SpeedButton*>(child)) buttons.push_back(b);
        collect(*child);
      }
    };
    collect(*sheet);
    for (ui::SpeedButton* b : buttons) {
      // A button that closes the panel behind its form: the panel comes
      // back on the same page for the next one.
      if (!panel->Visible()) panel->Show();
      // The charts' page comes up through its own button.
      if (sheet == &panel->Graphics) {
        if (!sheet->Showing()) panel->ButtonByCaption("Graficas")->UserClick();
      } else if (!sheet->Showing()) {
        panel->PageControl1.UserSelectPage(*sheet);
      }
      if (!b->Showing() || kEndTheRun.count("panel:" + OneLine(b->Caption()))) continue;
      p.SignIn();
      p.Click("panel:" + OneLine(b->Caption()), [b] { b->UserClick(); });
    }
  }
  EXPECT_GT(walkedForms.size(), 60u);
  EXPECT_GT(seen.size(), 40u) << "the walk met the forms' date boxes";
  // A sample of the days the forms start on, each as its form gives it
  // (the walk's today is Monday 5 January 2026).
  const ui::DateTime today = ui::MakeDateTime(2026, 1, 5);
  const std::pair<const char*, ui::DateTime> expected[] = {
      {"TRepEmplPressF/Desde", today - std::chrono::days(7)},   {"TRepEmplPressF/Hasta", today},
      {"TPiecesByEmplF/DateTimePicker1", today},                {"TClientOrdersF/DateTimePicker1", today - std::chrono::days(125)},
      {"TClientOrdersF/DateTimePicker2", today},                {"TDayVF/wwDBDateTF", today - std::chrono::days(365)},
      {"TInvvF/wwDBDateTF", today - std::chrono::days(7)},      {"TDepartRepF/FromDatePick", today - std::chrono::days(14)},
      {"TCliBestF/FromDate", today - std::chrono::days(365)},   {"TCliBestF/LastDate", today - std::chrono::days(30)},
      {"THistByOperF/wwDBDateTF", today},                       {"TTransByHourF/wwDBDateTF", today - std::chrono::days(7)},
      {"TSalesByWF/wwDBDateTF", today - std::chrono::days(42)}, {"TDayPByMF/wwDBDateTF", today - std::chrono::days(7)},
      {"TIvuF/DateTF", ui::MakeDateTime(2012, 3, 23)},         {"TTraStF/wwDBDateTimePicker1", today - std::chrono::days(30)},
  };
  for (const auto& [name, day] : expected) {
    auto it = starts.find(name);
    ASSERT_NE(it, starts.end()) << name << " was not reached";
    EXPECT_EQ(std::chrono::floor<std::chrono::days>(it->second), std::chrono::floor<std::chrono::days>(day)) << name;
  }
  std::cout << seen.size() << " date boxes on " << walkedForms.size() << " forms\n";
  for (const std::string& name : empty)
    EXPECT_TRUE(kPickersStartingEmpty.count(name)) << name << " starts as an empty box";
}

// A row appended to a table of the folder, field by field.
void AppendRow(const std::string& folder, const std::string& table,
               const std::vector<std::pair<std::string, std::string>>& fields) {
  kdb::TKDBTable t(nullptr);
  t.SetDatabaseName(folder);
  t.SetTableName(table);
  t.Open();
  t.Append();
  for (const auto& [name, value] : fields) t.FieldByName(name).SetAsString(value);
  t.Post();
  t.Close();
}

// Every report opener of the main window and of the menu panel's
// "Graficas" page opens its own report form (not merely some form).
TEST(ProgramWalk, ReportOpenersReachTheirReportForms) {
  WalkedProgram p([](const std::string& folder) {
    // "Graficas de dias" and "Total Anual" want more than six days.
    for (int d = 1; d <= 8; ++d) AppendRow(folder, "day", {{"Date", "2025-12-" + std::to_string(10 + d)}});
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.dialogs->yesTo.insert("Calcular Grafica Piezas Entradas?");
  auto opened = [&](const std::string& label, const std::function<void()>& what) {
    const std::size_t from = p.driver->opened.size();
    p.SignIn();
    p.Click(label, what);
    return std::vector<std::string>(p.driver->opened.begin() + std::ptrdiff_t(from), p.driver->opened.end());
  };
  using Names = std::vector<std::string>;
  app::TPosF& pos = *p.pos;
  const std::pair<ui::MenuItem*, const char*> menus[] = {
      {&pos.ResumendeDias1, "TDayVF"},
      {&pos.FacturasActivas1, "TInvvF"},
      {&pos.FacturasActivaseInactivas1, "TInvvF"},
      {&pos.ransacciones1, "TtransVF"},
      {&pos.ArtxFechaDeptColoresSatreria1, "TinvlvF"},
      {&pos.PorDepartamento1, "TDepartRepF"},
      {&pos.Graficasdedias1, "TWeekTotF"},
      {&pos.Conveyor1, "TConvRF"},
      {&pos.CargosAdicionalesyRebajas1, "TUpchDownF"},
      {&pos.otalxPiezasyfechas1, "TClientOrdersF"},
      {&pos.otalesxClientes1, "TClientOrdersF"},
      {&pos.ClientesPerdidos1, "TCliBestF"},
      {&pos.ImprimirPiezasPrometida1, "TPcsInfoF"},
  };
  for (const auto& [item, form] : menus)
    EXPECT_EQ(opened("menu:" + item->Caption(), [item = item] { item->Click(); }), Names{form}) << item->Caption();
  const std::pair<ui::SpeedButton*, const char*> shell[] = {
      {&pos.SBOverDue, "TDueInvF"}, {&pos.SpeedButton52, "TPcsInfoF"}, {&pos.SpeedButton32, "TRepBuilderF"}};
  for (const auto& [button, form] : shell)
    EXPECT_EQ(opened("shell:" + button->Name(), [b = button] { b->Click(); }), Names{form}) << button->Name();
  EXPECT_EQ(opened("chart", [&] { pos.DBChart1.OnClick(&pos.DBChart1); }), Names{"TPcsInfoF"});

  // The menu panel's report buttons: each one its own report.
  auto panel = ui::CreateForm<app::TMenuF>(pos);
  panel->Show();
  panel->ButtonByCaption("Graficas")->UserClick();
  std::set<std::string> reached;
  for (ui::Component* c : panel->Graphics.Components()) {
    auto* b = dynamic_cast<ui::SpeedButton*>(c);
    if (!b || !b->Showing()) continue;
    const Names got = opened("panel:" + OneLine(b->Caption()), [b] { b->UserClick(); });
    EXPECT_EQ(got.size(), 1u) << OneLine(b->Caption()) << ::testing::PrintToString(got);
    for (const auto& g : got) EXPECT_TRUE(reached.insert(g).second) << g << " opened twice";
  }
  for (const char* form :
       {"TPaymtByOperF", "TTransByHourF", "TTransByWDF", "TTransByShiftF", "TRepDiscByOperF", "TInvChngByOperF",
        "TRepByTermF", "THistByOperF", "THistByTermF", "THistByHourF", "THistByWDF", "THistByShiftF", "TSalesByWDF",
        "TSalesByWF", "TSalesByMF", "TDayPByWDF", "TDayPByWF", "TDayPByMF", "TDayPcByWDF", "TDayPcByWF", "TDayPcByMF",
        "TDayPcOByWDF", "TDayPcOByWF", "TDayPcOByMF", "TDayInvByWDF", "TDayInvByWF", "TDayInvByMF", "TDayInvPByWDF",
        "TDayInvPByWF", "TDayInvPByMF", "TDayIvPByWDF", "TDayIvPByWF", "TDayIvPByMF", "TDepartRepF", "TWeekTotF",
        "TZoomGF"})
    EXPECT_TRUE(reached.count(form)) << form;
  // "Auditoria" sits on another page.
  bool audit = false;
  for (ui::Component* page : panel->PageControl1.Components())
    if (auto* sheet = dynamic_cast<ui::TabSheet*>(page))
      for (ui::Component* c : sheet->Components())
        if (auto* b = dynamic_cast<ui::SpeedButton*>(c); b && b->Caption() == "Auditoria") {
          panel->PageControl1.UserSelectPage(*sheet);
          EXPECT_EQ(opened("panel:Auditoria", [b] { b->UserClick(); }), Names{"TAuditF"});
          audit = true;
        }
  EXPECT_TRUE(audit);
  ExpectOnlyListedOpenNothing(p);
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// Days written by another workstation after this one started (its end of
// day) count for the weekly totals: they open, instead of "No data".
TEST(ProgramWalk, TheWeeklyTotalsCountDaysWrittenSinceTheStart) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  using Names = std::vector<std::string>;
  auto opened = [&](const std::function<void()>& what) {
    const std::size_t from = p.driver->opened.size();
    p.SignIn();
    p.Click("weekly", what);
    return Names(p.driver->opened.begin() + std::ptrdiff_t(from), p.driver->opened.end());
  };
  EXPECT_EQ(opened([&] { p.pos->Graficasdedias1.Click(); }), Names{}) << "no days yet";
  for (int d = 1; d <= 8; ++d) AppendRow(p.data, "day", {{"Date", "2025-12-" + std::to_string(10 + d)}});
  EXPECT_EQ(opened([&] { p.pos->Graficasdedias1.Click(); }), Names{"TWeekTotF"});
  auto panel = ui::CreateForm<app::TMenuF>(*p.pos);
  panel->Show();
  panel->ButtonByCaption("Graficas")->UserClick();
  EXPECT_EQ(opened([&] { panel->ButtonByCaption("Total Anual")->UserClick(); }), Names{"TWeekTotF"});
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// The promised-pieces chart shares its panel with the client's strip (last
// payment, credit limit, classes): the strip never covers the chart, and
// the chart keeps room for its title and its bars below the strip.
TEST(ProgramWalk, ThePendingPiecesChartIsNotCoveredByTheClientStrip) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  app::TPosF& pos = *p.pos;
  EXPECT_EQ(pos.DBChart1.Title[0], "Piezas Pendientes");
  ASSERT_TRUE(pos.DBChart1.Showing());
  int strip = 0;
  for (ui::Component* c : pos.PanelChart.Components()) {
    auto* k = dynamic_cast<ui::Control*>(c);
    if (!k || k == &pos.DBChart1 || !k->Showing()) continue;
    ++strip;
    const bool apart = k->Left() + k->Width() <= pos.DBChart1.Left() ||
                       pos.DBChart1.Left() + pos.DBChart1.Width() <= k->Left() ||
                       k->Top() + k->Height() <= pos.DBChart1.Top() ||
                       pos.DBChart1.Top() + pos.DBChart1.Height() <= k->Top();
    EXPECT_TRUE(apart) << k->Name() << " covers the chart";
  }
  EXPECT_GE(strip, 5) << "the client's strip is on the chart's panel";
  EXPECT_GE(pos.DBChart1.Height(), 56) << "a title line and bars under it";
  EXPECT_LE(pos.DBChart1.Top() + pos.DBChart1.Height(), pos.PanelChart.Height());
}

// The menu panel's buttons that press a button of the main window reach
// the form behind it: the conveyor, the workload zoom (click and double
// click), the client's tickets after the client search, and the mail form
// from both of its buttons.
TEST(ProgramWalk, MenuPanelButtonsPressTheMainWindowsButtons) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  auto panel = ui::CreateForm<app::TMenuF>(*p.pos);
  panel->Show();
  auto opened = [&](const std::function<void()>& what) {
    const std::size_t from = p.driver->opened.size();
    p.Click("panel", what);
    return std::vector<std::string>(p.driver->opened.begin() + std::ptrdiff_t(from), p.driver->opened.end());
  };
  using Names = std::vector<std::string>;
  auto page = [&](const char* tab) { panel->ButtonByCaption(tab)->UserClick(); };
  page("Procesos");
  EXPECT_EQ(opened([&] { panel->ButtonByCaption("Transportador")->UserClick(); }), Names{"TConvVF"});
  page("Graficas");
  ui::SpeedButton* zoom = panel->ButtonByCaption("Fecha Prometida\r\npor Dep y Sastrer");
  EXPECT_EQ(opened([&] { zoom->UserClick(); }), Names{"TZoomGF"});
  EXPECT_EQ(opened([&] { zoom->OnDblClick(zoom); }), Names{"TZoomGF"});
  page("Procesos");
  EXPECT_EQ(opened([&] { panel->ButtonByCaption("Correo Electronico")->UserClick(); }), Names{"TSendInv1F"});
  page("Clientes");
  EXPECT_EQ(opened([&] { panel->ButtonByCaption("Enviar Correo Elect. y SMS")->UserClick(); }), Names{"TSendInv1F"});
  EXPECT_EQ(opened([&] { p.pos->SendEmailtoClients1.Click(); }), Names{"TSendInv1F"});
  // The search first, then the client's tickets: with no client chosen the
  // second button answers that there is none.
  const std::size_t said = p.dialogs->said.size();
  page("Reportes");
  EXPECT_EQ(opened([&] { panel->ButtonByCaption("Total \r\npor Cliente")->UserClick(); }), Names{"TKeybAF"});
  EXPECT_EQ(std::vector<std::string>(p.dialogs->said.begin() + std::ptrdiff_t(said), p.dialogs->said.end()),
            Names{"Cliente =0"});
  ExpectOnlyListedOpenNothing(p);
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// Signing in leaves the operator field (which turns the menu off) for the
// client's number: there, and on the ticket number, the top rank opens the
// menu panel.
TEST(ProgramWalk, TheSignedInTopRankReachesTheSystemMenu) {
  WalkedProgram p;
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  ASSERT_EQ(p.pos->ActiveControl(), &p.pos->wwDBECliNum);
  EXPECT_TRUE(p.pos->SBMenu.Enabled());
  const std::size_t from = p.driver->opened.size();
  p.Click("shell:Menu", [&] { p.pos->SBMenu.UserClick(); });
  EXPECT_EQ(std::vector<std::string>(p.driver->opened.begin() + std::ptrdiff_t(from), p.driver->opened.end()),
            std::vector<std::string>{"TMenuF"});
  p.pos->wwDBECliNum.SetFocus();
  p.pos->PressKey(ui::vk::Home);  // on to the ticket number
  ASSERT_EQ(p.pos->ActiveControl(), &p.pos->wwDBEInvNum);
  EXPECT_TRUE(p.pos->SBMenu.Enabled());
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// "Total por Cliente": the client chosen in the finder is the client whose
// tickets open next; the number field keeps it when the focus comes back.
TEST(ProgramWalk, TotalPorClienteOpensTheTicketsOfTheClientChosen) {
  WalkedProgram p([](const std::string& folder) {
    AppendRow(folder, "pat", {{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}});
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  p.driver->scripts["TKeybAF"] = [](ui::Form& f) {
    f.Find<ui::Edit>("Edit2")->SetFocus();
    f.Type("GAR");
    f.Find<ui::Button>("OKBtn")->UserClick();
  };
  p.driver->scripts["TMenuF"] = [](ui::Form& f) {
    auto& panel = static_cast<app::TMenuF&>(f);
    panel.ButtonByCaption("Reportes")->UserClick();
    panel.ButtonByCaption("Total \r\npor Cliente")->UserClick();
  };
  int shownClient = -1;
  p.driver->scripts["TInvByCliF"] = [&](ui::Form& f) {
    if (auto* tickets = dynamic_cast<customers::TInvByCliF*>(&f)) shownClient = tickets->Patvar;
  };
  // The menu opened from a fresh ticket: the focus on the operator field.
  p.pos->wwDBEOperator.SetFocus();
  ASSERT_TRUE(p.pos->SBMenu.Enabled());
  const std::size_t from = p.driver->opened.size(), said = p.dialogs->said.size();
  p.Click("shell:Menu", [&] { p.pos->SBMenu.UserClick(); });
  EXPECT_EQ(std::vector<std::string>(p.driver->opened.begin() + std::ptrdiff_t(from), p.driver->opened.end()),
            (std::vector<std::string>{"TMenuF", "TKeybAF", "TInvByCliF"}))
      << ::testing::PrintToString(std::vector<std::string>(p.dialogs->said.begin() + std::ptrdiff_t(said),
                                                           p.dialogs->said.end()));
  EXPECT_EQ(shownClient, 5551234);
  EXPECT_EQ(p.pos->wwDBECliNum.Text(), "5551234");
  // The ticket cancelled, the next one starts on a blank client: the
  // client just looked up must not stay on the counter beside it.
  auto* name = p.pos->Find<ui::DBEdit>("wwDBENombre");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Text(), "ANA");
  p.pos->Button3.UserClick();
  EXPECT_EQ(p.pos->ActiveControl(), &p.pos->wwDBEOperator);
  EXPECT_EQ(p.pos->wwDBECliNum.Text(), "");
  EXPECT_EQ(name->Text(), "");
  EXPECT_EQ(p.pos->wwTBLInv->FieldByName("PatName").AsString(), "");
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

// The client panel's SMS button opens the mail form in SMS mode on the
// client's own address; the menu item alone opens it plain.
TEST(ProgramWalk, TheSmsButtonOpensTheMailFormOnTheClientsAddress) {
  WalkedProgram p([](const std::string& folder) {
    AppendRow(folder, "pat", {{"Num", "5551234"}, {"Num2", "0"}, {"LastNames", "GARCIA"}, {"FirstName", "ANA"}});
    AppendRow(folder, "EmailCli", {{"Num", "5551234"}, {"Num2", "0"}, {"Flag1", "7875551234@sms.example"}});
  });
  ASSERT_TRUE(p.started) << p.out.str();
  ASSERT_TRUE(p.SignIn());
  struct Seen {
    std::string name;
    std::vector<std::string> list;
    int kind = -9;
  } seen;
  p.driver->scripts["TSendInv1F"] = [&](ui::Form& f) {
    seen.name = f.Find<ui::Edit>("eName")->Text();
    auto* list = f.Find<ui::ListBox>("ListAddr");
    seen.list.clear();
    for (int i = 0; i < list->Items.Count(); ++i) seen.list.push_back(list->Items[i]);
    seen.kind = f.Find<ui::RadioGroup>("RGSMS")->ItemIndex();
  };
  p.pos->wwDBECliNum.SetFocus();
  p.pos->Type("5551234\r");
  ASSERT_EQ(p.pos->wwDBECliNum.Text(), "5551234") << ::testing::PrintToString(p.dialogs->said);
  auto* sms = p.pos->Find<ui::SpeedButton>("SpeedButton51");
  ASSERT_NE(sms, nullptr);
  p.Click("sms", [&] { sms->Click(); });
  EXPECT_EQ(seen.name, "7875551234@sms.example");
  EXPECT_EQ(seen.list, std::vector<std::string>{"7875551234@sms.example"});
  EXPECT_EQ(seen.kind, 0) << "SMS";
  EXPECT_TRUE(p.pos->smsformflag.empty());
  seen = {};
  p.Click("menu", [&] { p.pos->SendEmailtoClients1.Click(); });
  EXPECT_EQ(seen.name, "");
  EXPECT_TRUE(seen.list.empty());
  EXPECT_TRUE(p.escaped.empty()) << ::testing::PrintToString(p.escaped);
}

TEST(ProgramWalk, OpenersThatEndTheRunReachTheirForms) {
  struct Case {
    const char* label;
    const char* form;
    std::function<void(WalkedProgram&)> click;
  };
  const Case cases[] = {
      {"menu:Procesos/Repara Archivos", "TRepairF", [](WalkedProgram& p) { p.pos->ReparaArchivos1.Click(); }},
      {"menu:Procesos/Backups", "TBackupRestF", [](WalkedProgram& p) { p.pos->Backups1.Click(); }},
      {"panel:Repara Archivos", "TRepairF",
       [](WalkedProgram& p) {
         auto panel = ui::CreateForm<app::TMenuF>(*p.pos);
         panel->Show();
         panel->ButtonByCaption("Repara Archivos")->Click();
       }},
      {"panel:Guardar Data", "TBackupRestF",
       [](WalkedProgram& p) {
         auto panel = ui::CreateForm<app::TMenuF>(*p.pos);
         panel->Show();
         panel->ButtonByCaption("Guardar Data")->Click();
       }},
  };
  for (const Case& c : cases) {
    WalkedProgram p;
    ASSERT_TRUE(p.started) << c.label << p.out.str();
    ASSERT_TRUE(p.SignIn()) << c.label;
    p.Click(c.label, [&] { c.click(p); });
    EXPECT_NE(std::find(p.driver->opened.begin(), p.driver->opened.end(), c.form), p.driver->opened.end())
        << c.label << " opened " << ::testing::PrintToString(p.driver->opened);
    ExpectOnlyListedOpenNothing(p);
    EXPECT_TRUE(p.escaped.empty()) << c.label << ::testing::PrintToString(p.escaped);
  }
}

}  // namespace
