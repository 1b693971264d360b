/*
 * Turns a ticket already stored in the database into paper. The letter in the system row's
 * InvoiceForm picks a layout name and a paper height, LoadTicket reads the figures, FillContext
 * copies them into a ReceiptContext, and Layout loads the report and binds its events to that
 * context. At a save PrepareReceipt has to run before PrintReceipt, which uses its extra line
 * count and promotion saving. The reprint and the summary come from menu clicks and take the same
 * path with their own layout choice. Single-statement reads share one query object, so values must
 * be copied out before the next statement is set.
 */
#include "counter/receipt_printing.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/data_module.h"
#include "app/form_helpers.h"
#include "app/schema.h"
#include "app/shared.h"
#include "counter/counter_log.h"
#include "app/shop_date.h"
#include "app/trim.h"
#include "counter/pads.h"
#include "counter/receipt_templates.h"
#include "counter/save_totals.h"
#include "platform/devices/device_log.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

// `from` counts from 0, so Has(text, "...", 1) ignores a match that starts at the first character:
// "..." fails and "a..." passes. A start past the end simply finds nothing.
bool Has(const std::string& text, const std::string& what, size_t from = 0) {
  return text.find(what, from) != std::string::npos;
}
// Exact and case-sensitive: "D" and "d" are different receipt letters, and an empty letter matches
// none of the sets used below.
bool In(const std::string& letter, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (letter == s) return true;
  return false;
}
// A check box copied into a window field: "True" (or "1", "S", "Y") when checked.
bool Checked(const std::string& v) {
  // Text outside this list, the empty string included, counts as unchecked.
  return v == "True" || v == "true" || v == "1" || v == "S" || v == "s" || v == "Y" || v == "y" || v == "a";
}
constexpr double kMmPerInch = 25.4;
constexpr const char* kSummaryCaption = "Resumen x Departamento";

}  // namespace

// Works in three stages: the letters D, d and O return at once, unknown letters return the default
// receipt, and the rest go through a run of assignments in which a later one overrides an earlier
// one. The order of those lines is therefore part of the result.
SaveReceiptChoice ChooseSaveReceipt(const std::string& invoiceForm, const std::string& label3, bool receiptKindA,
                                    const std::string& add3, const std::string& invText1,
                                    const std::string& invText6, bool fast) {
  SaveReceiptChoice c;
  std::string letter = app::TrimRight(invoiceForm).substr(0, 1);
  c.ReceiptKindA = receiptKindA;
  // "P" is only another spelling of "T" with kind A, so the code below needs no case for it.
  if (letter == "P") letter = "T", c.ReceiptKindA = true;
  const bool invoi = Has(label3, "Invoi"), invoice = Has(label3, "Invoice");
  if (In(letter, {"D", "d", "O"})) {
    c.Letter = letter;
    // SecondBranch tells PrintReceipt to keep the layout's own paper height and to leave out the
    // extra copies. The return comes before the fast test, so a fast ticket changes nothing for
    // these letters.
    c.SecondBranch = true;
    c.TemplateName = invoi ? "Edobleind" : "Dobleind";
    if (letter == "O") c.TemplateName = "ELazerF";
    if (letter == "d") c.TemplateName = invoi ? "Edot80" : "dot80";
    return c;
  }
  if (!In(letter, {"8", "E", "I", "L", "T", "Z", "X", "S", "F", "R"})) {
    // "A" and letters the save does not know: the default receipt (the "T"
    // family with kind "A", which start-up and the reprint give "A").
    c.Letter = "T";
    // An empty InvoiceForm ends here too, since its first letter is an empty string. Defaulted
    // makes PrintReceipt tell the user which layout was used instead.
    c.ReceiptKindA = true;
    c.Defaulted = true;
    c.TemplateName = invoice ? "E88iiiA" : kDefaultReceipt;
    return c;
  }
  c.Letter = letter;
  std::string& n = c.TemplateName;
  if (Has(add3, "**")) n = "Eposx2";
  if (letter == "8") n = invoi ? "Einv40generi" : "inv40generic";
  if (letter == "E") n = invoi ? "Einv40TM2" : "Inv40TM2";
  if (letter == "T") n = c.ReceiptKindA ? (invoice ? "E88iiiA" : "88iiiA") : (invoice ? "Einv40TMT" : "Inv40TMT");
  if (letter == "X") n = Has(add3, "**") ? "Eposx2" : invoice ? "Eposx" : "posx";
  if (letter == "R") n = invoice ? "E88IIIMX" : "88IIIMX";
  if (letter == "S") n = invoice ? "ETMT88SUMAR" : "TMT88SUMAR";
  if (letter == "I") n = invoi ? "Einv40TMi" : "inv40TMi";
  // The last test that holds wins: a mark in Inv_Text1 beats one in Inv_Text6, which beats the
  // plain "zebra". The mark counts only from the second character on.
  if (letter == "Z") {
    n = "zebra";
    if (Has(invText6, "...", 1)) n = "Ezebra";
    if (Has(invText1, "...", 1)) n = "EZEBRAshort";
  }
  // The English caption is tested first, so Inv_Text1 matters only for a caption without "Invoi".
  if (letter == "L") n = invoi ? "ELazer" : Has(invText1, "...", 1) ? "Lazer_5/16" : "Lazer";
  if (letter == "F") n = "Dot80";
  // A fast ticket replaces the name chosen above, except for F, which keeps "Dot80". Letter E has
  // a single fast layout, whatever the caption or the kind.
  if (fast && letter != "F") {
    n = c.ReceiptKindA ? (invoi ? "EFastT_A" : "FastT_A") : (invoi ? "EFastTicket" : "FastTicket");
    if (letter == "E") n = "FastTu200";
  }
  return c;
}

// Later assignments override earlier ones: the fast height replaces the letter's, and Z's fixed
// height replaces even that. `n` is the ticket's lines plus the extra ones. With n = 10, letter T
// gives 10 / 5 + 7.1 = 9.1 inches and one copy, while a letter without its own rule gives 10 / 6 +
// 6, about 7.67 inches.
PaperAndCopies SavePaper(const std::string& l, int n, bool fast) {
  PaperAndCopies p;
  p.Inches = n / 6.0 + 6;
  if (l == "8" || l == "R") p.Inches = n / 6.0 + 8;
  if (l == "S") p.Inches = n / 5.0 + 7.6;
  if (In(l, {"I", "L", "Z"})) p.Inches = n / 6.0 + 6.1, p.Copies = l == "L" ? 1 : 2;
  if (In(l, {"T", "X"}) && !fast) p.Inches = n / 5.0 + 7.1, p.Copies = 1;
  if (fast) p.Inches = n / 6.0 + 4.3;
  if (l == "Z") p.Inches = 5.625;
  return p;
}

// The first matching letter returns, unlike the overriding assignments of ChooseSaveReceipt. A
// letter without a line here gives an empty name; "A" is one of them, so the caller turns it into
// "T" beforehand.
std::string ReprintTemplateName(const std::string& l, const std::string& label3, bool aFlag,
                                const std::string& add3, const std::string& invText1) {
  const bool invoi = Has(label3, "Invoi"), invoice = Has(label3, "Invoice");
  if (l == "P") return invoi ? "E88iiiA" : "88iiiA";
  if (l == "T") return aFlag ? (invoi ? "E88iiiA" : "88iiiA") : (invoi ? "EInv40TMT" : "Inv40TMT");
  if (l == "8") return invoi ? "Einv40eps" : "inv40eps";
  if (l == "E") return invoi ? "Einv40TM2" : "Inv40TM2";
  if (l == "t") return invoi ? "EInv40TMTiii" : "Inv40TMTiii";
  if (l == "I") return invoi ? "Einv40TMi" : "inv40TMi";
  if (l == "Z") return invoi ? "Ezebra" : "Zebra";
  if (l == "X") return Has(add3, "**") ? "Eposx2" : invoice ? "Eposx" : "posx";
  if (l == "S") return invoice ? "ETMT88SUMAR" : "TMT88SUMAR";
  if (l == "R") return invoi ? "E88IIImx" : "88IIImx";
  // Here the "..." mark in Inv_Text1 is tested before the caption.
  if (l == "L") return Has(invText1, "...", 1) ? "Lazer_5/16" : invoi ? "ELazer" : "Lazer";
  if (l == "D") return invoi ? "Edobleind" : "Dobleind";
  if (l == "d") return invoi ? "Edoblein" : "Dobleind1";
  return {};
}

// Zero means that the layout's own height stays, and the caller sets a height only above zero.
// With n = 15, P gives 15 / 6 + 7.1 = 9.6 inches and T gives 15 / 5 + 7.1 = 10.1.
double ReprintPaper(const std::string& l, int n) {
  if (l == "D" || l == "d") return 0;
  double h = l == "P" ? n / 6.0 + 7.1 : n / 6.0 + 6;
  if (l == "T" || l == "X") h = n / 5.0 + 7.1;
  if (l == "R") h = n / 5.0 + 8;
  if (l == "S") h = n / 5.0 + 7.6;
  return h;
}

// One line is added in any case, one for each long description, and a step that grows with the
// notice text. Two long descriptions and a notice of 350 characters give 1 + 2 + 4 = 7; a notice
// of up to 160 characters adds nothing.
int AddLines(int longDescriptions, size_t dunning) {
  int extra = 1 + longDescriptions;
  if (dunning >= 601) extra += 8;
  else if (dunning >= 481) extra += 6;
  else if (dunning >= 321) extra += 4;
  else if (dunning >= 161) extra += 2;
  return extra;
}

// One ticket for each started group of four pieces beyond the first four; adding 3 rounds the
// integer division up. 5 to 8 pieces give 1, 9 pieces give (5 + 3) / 4 = 2, and 4 or fewer give 0.
int PerFourWorkTickets(int toti) { return toti >= 5 ? (toti - 4 + 3) / 4 : 0; }

// A number kept in InvVar1 wins over the row on which the ticket table stands. With neither the
// result is empty, and both save steps stop quietly when it does not parse.
std::string SavedTicketNumber(app::TPosF& pos) {
  if (!app::TrimRight(pos.InvVar1).empty()) return app::TrimRight(pos.InvVar1);
  return pos.wwTBLInv->Active() ? pos.wwTBLInv->FieldByName("Num").AsString() : std::string();
}

// ---------------------------------------------------------------------------

struct TReceiptPrinting::Ticket {
  // Written back from the parsed integer, so it has no blanks, leading zeros or trailing text.
  // PrintWorkTickets joins it into a statement and Lines parses it again.
  std::string Num;
  // Ten digits can pass 2,147,483,647, the largest 32-bit integer, so this value is read with
  // AsLargeInt and bound with SetAsLargeInt. Pat2 completes the key: a client is found by both
  // numbers.
  std::int64_t Pat = 0;  // a client number: ten digits with the area code
  int Pat2 = 0;
  std::string PatName;
  double Ddate = 0, Timeout = 0;
  kdb::Currency Total, Tax1, Tax2, Deposit;
  // Toti comes from the ticket row and drives the per-four work tickets. Lines counts the rows in
  // invl and drives the paper height.
  int Toti = 0, Lines = 0;
  // the client
  bool HasClient = false;
  // These fields and the three after them stay empty or zero when no client row matches; HasClient
  // tells that apart from a client whose fields are blank.
  std::string Telephone, Message2, StarchCode, Addr1, Addr2, Id1;
  int ActivityCount = 0;
  kdb::Currency Balance, DollarQuarter;
};

// The hooks and click handlers capture `this`, so this object has to live as long as the window
// can call them. The save reaches printing only through the two SavePrinting hooks.
TReceiptPrinting::TReceiptPrinting(app::TPosF& pos) : Label23(&pos, "Label23"), pos_(pos) {
  Label23.Visible = false;
  pos_.SavePrinting.PrepareReceipt = [this] { PrepareReceipt(); };
  pos_.SavePrinting.PrintReceipt = [this] { PrintReceipt(); };
  pos_.Reimprime1.OnClick = [this](ui::Component* s) { SBReprintClick(s); };
  SBRepInvS = &pos_.Facturas1.AddItem("SBRepInvS", kSummaryCaption, [this](ui::Component* s) { SBRepInvSClick(s); });
}

// Registers a factory, not an object: a TReceiptPrinting is made when the binder is called with a
// window, and the unique_ptr hands it to that caller.
void TReceiptPrinting::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TReceiptPrinting>(pos);
  });
}

// One query object serves all callers. Each call closes it and replaces its statement, so an
// earlier pointer then shows the new statement's rows: copy the fields out first. The object stays
// owned by q_, and the caller sets the parameters and opens it.
kdb::TKDBQuery* TReceiptPrinting::Query(const std::vector<std::string>& sql) {
  if (!q_) {
    q_ = std::make_unique<kdb::TKDBQuery>();
    q_->SetSessionName("KDBSession1_1");
    q_->SetDatabaseName("vovovovav");
  }
  q_->Close();
  q_->SetSQL(sql);
  return q_.get();
}

// Refreshes the system table on each call, so a changed setting shows at the next read, and leaves
// the table open on its first row. An unknown field name gives an empty string, the same as a
// blank setting.
std::string SystemField(app::TPosF& pos, const char* field) {
  app::OpenIfClosed(*pos.TblSysRB);
  pos.TblSysRB->Refresh();
  pos.TblSysRB->First();
  kdb::TField* f = pos.TblSysRB->FindField(field);
  return f ? f->AsString() : std::string();
}

std::string TReceiptPrinting::Sys(const char* field) { return SystemField(pos_, field); }

std::string TReceiptPrinting::InvoicePrinter() const {
  return pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string();
}

// Reads the ticket, its line count and its client in turn through the shared query, copying each
// result before the next statement replaces it. Returns false only for a number that does not
// parse or has no row in inv; a ticket without a client still loads.
bool TReceiptPrinting::LoadTicket(const std::string& number, Ticket& t) {
  int num = 0;
  // std::stoi throws both for text that does not start with a number and for one too large for an
  // int; either way there is no such ticket.
  try {
    num = std::stoi(number);
  } catch (...) {
    return false;
  }
  kdb::TKDBQuery* q = Query({"select * from inv where Num = :N"});
  q->ParamByName("N").SetAsInteger(num);
  q->Open();
  if (q->Eof()) return false;
  t.Num = std::to_string(num);
  t.Pat = q->FieldByName("Pat").AsLargeInt();
  t.Pat2 = q->FieldByName("Pat2").AsInteger();
  t.PatName = app::TrimRight(q->FieldByName("PatName").AsString());
  t.Ddate = q->FieldByName("Ddate").AsDateTime();
  t.Timeout = q->FieldByName("Timeout").AsDateTime();
  t.Total = q->FieldByName("Total").AsCurrency();
  t.Tax1 = q->FieldByName("Tax1").AsCurrency();
  t.Tax2 = q->FieldByName("Tax2").AsCurrency();
  t.Deposit = q->FieldByName("Deposit").AsCurrency();
  t.Toti = q->FieldByName("Toti").AsInteger();
  // Counts each row of the ticket, also the "--*" rows that the save's receipt filters out, so the
  // paper height allows for them.
  q = Query({"select count(*) as N from invl where Num = :N"});
  q->ParamByName("N").SetAsInteger(num);
  q->Open();
  t.Lines = q->FieldByName("N").AsInteger();
  q = Query({"select * from pat where Num = :P and Num2 = :P2"});
  q->ParamByName("P").SetAsLargeInt(t.Pat);
  q->ParamByName("P2").SetAsInteger(t.Pat2);
  q->Open();
  if (!q->Eof()) {
    t.HasClient = true;
    auto s = [&](const char* f) { return app::TrimRight(q->FieldByName(f).AsString()); };
    t.Telephone = s("Telephone"), t.Message2 = s("Message2"), t.StarchCode = s("StarchCode");
    t.Addr1 = s("Addr1"), t.Addr2 = s("Addr2"), t.Id1 = s("Id1");
    t.ActivityCount = q->FieldByName("ActivityCount").AsInteger();
    t.Balance = q->FieldByName("Balance").AsCurrency();
    t.DollarQuarter = q->FieldByName("DollarQuarter").AsCurrency();
  }
  q->Close();
  return true;
}

// Copies by value, so later queries cannot change what the report's events read. Label20 is left
// alone, which lets a reprint set the lot text before calling this.
void TReceiptPrinting::FillContext(const Ticket& t, ReceiptContext& c) {
  c.Num = t.Num;
  c.Pat = std::to_string(t.Pat);
  c.PatName = t.PatName;
  c.Ddate = t.Ddate, c.Timeout = t.Timeout;
  c.Total = t.Total, c.Tax1 = t.Tax1, c.Tax2 = t.Tax2, c.Deposit = t.Deposit;
  c.Toti = t.Toti;
  c.Telephone = t.Telephone, c.Message2 = t.Message2, c.StarchCode = t.StarchCode;
  c.ActivityCount = t.ActivityCount;
  c.ClientBalance = t.Balance;
  c.TaxRate = pos_.TblSysRB->FieldByName("Tax1").AsFloat();
  c.DueHour = pos_.TblSysRB->FieldByName("DueHour").AsDateTime();
  c.InvText1 = Sys("Inv_Text1"), c.InvText2 = Sys("Inv_Text2"), c.InvText6 = Sys("Inv_Text6");
  c.InvText9 = Sys("Inv_Text9"), c.TagSubrutine = app::TrimRight(Sys("TagSubrutine")), c.TagType = Sys("TagType");
  c.HotelNameS = pos_.HotelNameS;
  c.ChangeInv = pos_.ChangeInv;
  c.FastTicket = Checked(pos_.FastTicket);
  c.CMsg2 = pos_.CMsg2, c.ROrder = pos_.ROrder, c.Croute = pos_.Croute;
  c.LabLotinfoS = pos_.LabLotinfoS.Caption();
  // The loyalty minimum decides whether the visit count prints; a setting
  // that is not a number prints none.
  if (pos_.VariablesF) {
    const std::string minDisc = app::TrimRight(pos_.VariablesF->LabelMinDisc);
    char* end = nullptr;
    // The text is trimmed first because a trailing blank would stop strtod before the end. "5"
    // gives 5, while "5%" stops at the percent sign and gives 0; for an empty text `end` stays
    // null and the result is 0.
    const double v = minDisc.empty() ? 0 : std::strtod(minDisc.c_str(), &end);
    c.LabelMinDisc = end && *end == '\0' ? v : 0;
  }
  if (pos_.DM && pos_.DM->TblRouteCl && pos_.DM->TblRouteCl->Active() && !pos_.DM->TblRouteCl->IsEmpty()) {
    kdb::TKDBTable& rc = *pos_.DM->TblRouteCl;
    // Takes the row on which TblRouteCl stands at this moment without locating the client, so code
    // that moves that table also changes the address printed.
    c.RouteAddress = rc.FieldByName("Address1").AsString() + " " + rc.FieldByName("Address2").AsString() + " " +
                     rc.FieldByName("City").AsString();
  }
  // The client's order on delivery; a shop without the table prints none.
  try {
    auto rd = std::make_unique<kdb::TKDBQuery>();
    rd->SetSessionName("KDBSession1_1");
    rd->SetDatabaseName("vovovovav");
    rd->SetSQL({"select OrderOnDeliv from RouteDeliv where ClientNum = :P"});
    rd->ParamByName("P").SetAsLargeInt(t.Pat);
    rd->Open();
    if (!rd->Eof()) c.OrderOnDeliv = rd->FieldByName("OrderOnDeliv").AsString();
  } catch (const std::exception& e) {
    // The error ends here, so a failed read costs only this one value and the receipt goes on with
    // OrderOnDeliv empty.
    devices::LogDeviceError(std::string("route order: ") + e.what());
  }
}

// Makes a separate query for each call because the rows must stay open while the report prints and
// q_ serves other statements. The caller owns it and must keep it until printing is done. An empty
// filter gives each line of the ticket.
std::unique_ptr<kdb::TKDBQuery> TReceiptPrinting::Lines(const std::string& number, const std::string& filter) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName("KDBSession1_1");
  q->SetDatabaseName("vovovovav");
  q->SetSQL({"select * from invl where Num = :N"});
  q->ParamByName("N").SetAsInteger(std::stoi(number));
  if (!filter.empty()) {
    q->SetFilter(filter);
    q->SetFiltered(true);
  }
  q->Open();
  return q;
}

// Example: 3 groups, 16 lines and a notice of 275 characters give 0.5 + 7 + 2 + 0.5 = 10 inches.
double SummaryPaperInches(int groups, int lines, size_t dunningLength) {
  return groups / 6.0 + 7 + lines / 8.0 + double(dunningLength) / 550.0;
}

// The summary's data sets: the data module's when the window has one, else
// the printing's own, on the same session, with the same statements.
struct TReceiptPrinting::SummaryData {
  // The own members are filled only where the data module has no counterpart, and Groups and Copy
  // then point into them. Otherwise those two borrow the module's objects and must not be deleted.
  // A report fed from here needs this structure alive until it has printed.
  std::unique_ptr<kdb::TKDBQuery> ownGroups, ownDel, ownIns;
  std::unique_ptr<kdb::TKDBTable> ownLines;
  kdb::TKDBQuery* Groups = nullptr;  // one row per department and price menu
  kdb::TKDBTable* Copy = nullptr;    // the ticket's lines, in memory
  std::unique_ptr<kdb::TKDBQuery> Lines;  // the copy's lines of a group, in the groups' order, with their names
  int GroupCount = 0, LineCount = 0;
  double Inches = 0;
};

namespace {
// Returns the query closed, since parameters may still have to be set before it is opened or
// executed.
std::unique_ptr<kdb::TKDBQuery> OwnQuery(const std::vector<std::string>& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName("KDBSession1_1");
  q->SetDatabaseName("vovovovav");
  q->SetSQL(sql);
  return q;
}
// A layout that prints the lines names their description.
bool PrintsLines(const rpt::Template& t) {
  // One field item named "Desc" in any band is enough. SummaryRecords uses the answer to feed the
  // report either single lines or one row per group.
  for (const rpt::Band& b : t.Bands)
    for (const rpt::Item& i : b.Items)
      if (i.Kind == rpt::ItemKind::Field && rpt::SameName(i.Field, "Desc")) return true;
  return false;
}
}  // namespace

// Builds the summary in a fixed order: count the groups, copy the lines, correct the coupons in
// the copy, add up each group from the copy, then open the joined lines. Adding up before the
// correction would give totals that differ from the printed lines. The copy is emptied and
// refilled on each call, so it holds one ticket at a time.
std::unique_ptr<TReceiptPrinting::SummaryData> TReceiptPrinting::PrepareSummary(const std::string& number,
                                                                                ReceiptContext& c) {
  const int num = std::stoi(number);
  auto s = std::make_unique<SummaryData>();
  app::TDM1* dm = pos_.DM;
  // 1. The groups of the ticket, summed into the context for the printing.
  if (dm && dm->QInvlSumary) {
    s->Groups = dm->QInvlSumary;
  } else {
    s->ownGroups = OwnQuery(
        {"select num,menunum,dist, sum(numi) qty, d.name, PT.Title ,sum(numi*totpc1) pcs, sum(chrg*numi), sum(ext)",
         "from invl,department D,pricet PT", "where ", "invl.menunum = PT.num", "and", "invl.dist = d.num", "and",
         "invl.num = :invnumv", "and", "menunum <>9", "and ", "numi is not null", "group by dist,menunum"});
    s->Groups = s->ownGroups.get();
  }
  kdb::TKDBQuery& groups = *s->Groups;
  // The module's query may still be open with an earlier ticket's rows; it is closed so that the
  // new number takes effect at Open.
  groups.Close();
  groups.ParamByName("invnumv").SetAsInteger(num);
  groups.Open();
  c.Groups.clear();
  for (groups.First(); !groups.Eof(); groups.Next()) {
    ReceiptContext::SummaryGroup& g =
        c.Groups[{groups.FieldByName("dist").AsLargeInt(), groups.FieldByName("menunum").AsLargeInt()}];
    // A null sum counts as 0, and a fractional one is rounded to the nearest whole, so 2.5 becomes
    // 3.
    g.Qty = groups.FieldByName("qty").IsNull() ? 0 : std::llround(groups.FieldByName("qty").AsFloat());
    g.Pieces = groups.FieldByName("pcs").IsNull() ? 0 : std::llround(groups.FieldByName("pcs").AsFloat());
  }
  s->GroupCount = int(c.Groups.size());
  // The loop above ended past the last row. The report may use this same data set as its records,
  // so it goes back to the first.
  groups.First();

  // 3. The ticket's lines copied into the in-memory line table.
  if (dm && dm->TblInvlMem2 && dm->QDelInvlMem2 && dm->QInsInvlMem2) {
    s->Copy = dm->TblInvlMem2;
  } else {
    s->ownLines = std::make_unique<kdb::TKDBTable>(nullptr);
    s->ownLines->SetSessionName("KDBSession1_1");
    s->ownLines->SetDatabaseName("Memory");
    s->ownLines->SetTableName("invlmem2");
    s->Copy = s->ownLines.get();
    s->ownDel = OwnQuery({"delete from \"memory\\invlmem2.dat\""});
    s->ownIns = OwnQuery({"insert into \"memory\\invlmem2.dat\"", "select * from invl ", "where ", "num = :invnumv"});
  }
  kdb::TKDBTable& copy = *s->Copy;
  copy.Close();
  if (!copy.Exists()) app::CreateTableFrom(app::TableOf("invlmem2", app::Store::Memory), copy);
  // The module's delete and insert are used only together with its table. If one of the three is
  // absent, Copy is the own table and this test picks the own statements as well.
  kdb::TKDBQuery& del = dm && s->Copy == dm->TblInvlMem2 ? *dm->QDelInvlMem2 : *s->ownDel;
  kdb::TKDBQuery& ins = dm && s->Copy == dm->TblInvlMem2 ? *dm->QInsInvlMem2 : *s->ownIns;
  // The delete comes first, or the previous ticket's lines would count in this one's groups and
  // paper.
  del.ExecSQL();
  ins.ParamByName("invnumv").SetAsInteger(num);
  ins.ExecSQL();
  copy.Open();
  copy.Refresh();
  // A filter left on the module's table would hide lines from the two loops below.
  copy.SetFiltered(false);
  // 4. A coupon line (menu 11) counts at its charge, times its quantity
  // as the ticket's total counts it.
  for (copy.First(); !copy.Eof(); copy.Next()) {
    if (copy.FieldByName("MenuNum").AsInteger() != 11) continue;
    // Only the copy is changed; the ticket's rows in invl keep their figures.
    copy.Edit();
    KeepLineTotal(copy);
    copy.FieldByName("ExtLUpch").SetAsCurrency(copy.FieldByName("Chrg").AsCurrency());
    copy.Post();
  }
  // Counts the copied rows, including those the groups leave out such as menu 9, so the paper
  // allows for them as well.
  s->LineCount = copy.RecordCount();
  // Each group comes to what its lines in the copy come to, so that the
  // summary agrees with the lines printed above it: a coupon, counted at
  // its charge there, lowers its group and the ticket's total as it does
  // its own line.
  for (auto& [key, g] : c.Groups) g.Amount = kdb::Currency();
  for (copy.First(); !copy.Eof(); copy.Next()) {
    // The groups query leaves out lines without a quantity, so their amount must not be added
    // either.
    if (copy.FieldByName("Numi").IsNull()) continue;
    // Uses find and not the map's [] operator, which would create a group for a key the query left
    // out, such as menu 9 or an unknown department.
    const auto it =
        c.Groups.find({copy.FieldByName("Dist").AsLargeInt(), copy.FieldByName("MenuNum").AsLargeInt()});
    if (it != c.Groups.end() && !copy.FieldByName("Ext").IsNull()) it->second.Amount += copy.FieldByName("Ext").AsCurrency();
  }
  // 6. The summary's paper.
  s->Inches = SummaryPaperInches(s->GroupCount, s->LineCount, Sys("InvoiceDunnig").size());

  // The records of the receipt: each group's lines (those the groups
  // count: menu 9 and lines without a quantity are left out, as are lines
  // of a department or a price menu the shop does not have), in the
  // groups' order, with the department's and the menu's names.
  s->Lines = OwnQuery({"select L.Num, L.RecNum, L.Numi, L.Desc, L.Chrg, L.Ext, L.Totpc1, L.MenuNum, L.Dist, D.Name,",
                       "PT.Title from \"memory\\invlmem2.dat\" L, department D, pricet PT",
                       "where L.MenuNum = PT.Num and L.Dist = D.Num and L.MenuNum <> 9 and L.Numi is not null",
                       "order by L.Dist, L.MenuNum, L.RecNum"});
  // Opened last, after the coupon edits are posted, so the join reads the corrected copy.
  s->Lines->Open();
  return s;
}

// Replaces the data set that Layout gave the report and binds the events again, because Layout
// bound them to the ticket's plain lines. Call it after Layout and before printing.
kdb::TDataSet* TReceiptPrinting::SummaryRecords(SummaryData& s, rpt::Report& r, ReceiptContext& c) {
  kdb::TDataSet* records = PrintsLines(r.Layout()) ? static_cast<kdb::TDataSet*>(s.Lines.get()) : s.Groups;
  r.SetDataSet(records);
  BindReceiptEvents(r, c, records);
  return records;
}

// The report keeps using `c` and `lines` while it prints, so both must outlive it. `lines` may be
// null for layouts without ticket lines. Each call also writes the name into the context and
// LastTemplate, so both tell the last layout loaded. A failed load reaches the caller as an
// exception.
std::unique_ptr<rpt::Report> TReceiptPrinting::Layout(const std::string& name, ReceiptContext& c,
                                                      kdb::TDataSet* lines) {
  auto r = std::make_unique<rpt::Report>();
  app::OpenIfClosed(*pos_.TblReports);
  r->LoadFromDatabase(*pos_.TblReports, name);
  LastTemplate = name;
  c.TemplateName = name;
  r->SetDataSet(lines);
  BindReceiptEvents(*r, c, lines);
  // The printed lines' own event runs on every line, in whatever layout
  // carries the piece counts it shows or hides (a band that names an
  // event of its own keeps it).
  if (lines)
    for (rpt::Band& b : r->Layout().Bands) {
      if (b.Kind != rpt::BandKind::Detail || !b.OnPrint.empty()) continue;
      for (const rpt::Item& i : b.Items)
        if (rpt::SameName(i.Name, "ppDBText14") || rpt::SameName(i.Name, "ppDBText42")) {
          b.OnPrint = "wwDSinvlRBDataChange";
          break;
        }
    }
  return r;
}

namespace {
// The name may belong to an item or a band. A name the layout does not have is passed over, which
// lets one sequence of calls serve layouts with different contents.
void SetVisible(rpt::Report& r, const std::string& name, bool visible) {
  if (rpt::Item* i = r.Layout().FindItem(name)) i->Visible = visible;
  if (rpt::Band* b = r.Layout().FindBand(name)) b->Visible = visible;
}
void SetCaption(rpt::Report& r, const std::string& name, const std::string& caption) {
  if (rpt::Item* i = r.Layout().FindItem(name)) i->Caption = caption;
}

// The zebra receipt shows the shop's "logoprt.bmp" from the program's
// working folder. A receipt never fails for its logo: a missing file prints
// none, an unreadable one is logged and left out.
void ShowZebraLogo(rpt::Report& r) {
  rpt::Item* logo = r.Layout().FindItem(kZebraLogoItem);
  if (logo == nullptr) return;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(kZebraLogoFile, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The whole file is read so that its content is judged and not its extension; a failed read is
  // treated like a wrong format.
  if (!in || !rpt::IsPictureData(bytes.str())) {
    LogCounterError("receipt logo " + file.string() + " is not a BMP, JPEG or PNG picture; printed without it");
    return;
  }
  // The absolute path is stored, so the file found here is the one printed even if the working
  // folder changes.
  logo->File = file.string();
  logo->Visible = true;
}
}  // namespace

// Writes the shop, ticket and client values that layouts show as plain captions. It has to run
// before any caller changes them: work tickets replace the piece count afterwards, and a reprint
// blanks the telephone.
void TReceiptPrinting::Fill(rpt::Report& r, const Ticket& t) {
  SetCaption(r, "LabShop", app::TrimRight(Sys("Name")));
  SetCaption(r, "LabAddr1", app::TrimRight(Sys("Add1")));
  SetCaption(r, "LabAddr2", app::TrimRight(Sys("Add2")));
  SetCaption(r, "LabAddr3", app::TrimRight(Sys("Add3")));
  SetCaption(r, "ppDBBarCode2", t.Num);
  SetCaption(r, "ppDBBarCode1", t.Num);
  SetCaption(r, "ppDBBarCode3", t.Num);
  SetCaption(r, "ppTelephone", t.Telephone);
  SetCaption(r, "ppTelephone2", t.Telephone);
  SetCaption(r, "ppLabPcsS", std::to_string(t.Toti));
  SetCaption(r, "ppDeposit", MoneyText(t.Deposit));
  if (rpt::Item* memo = r.Layout().FindItem("ppDBMemo5")) {
    // Drops the lines designed into the layout, or the notice would be added below them.
    memo->Lines.clear();
    std::istringstream in(Sys("InvoiceDunnig"));
    for (std::string l; std::getline(in, l);) {
      // getline splits at the line feed only, so a text stored with CR LF would keep a carriage
      // return at the end of each line.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      memo->Lines.push_back(l);
    }
  }
}

// Sets printer, copies and device on each call, so one report can be printed again with other
// values. Failures come out as exceptions, which the callers catch or pass on.
void TReceiptPrinting::PrintOn(rpt::Report& r, const std::string& printer, int copies, bool screen) {
  r.PrinterName = printer;
  r.Copies = copies;
  r.DeviceType = screen ? rpt::Device::Screen : rpt::Device::Printer;
  r.Print();
}

// insert reports true only for a new key, so each key speaks once in this object's life.
// PrintReceipt passes the whole trimmed InvoiceForm as key, not just its first letter.
void TReceiptPrinting::SayOnce(const std::string& letter, const std::string& text) {
  if (said_.insert(letter).second) ui::ShowMessage(text);
}

kdb::Currency TReceiptPrinting::LoadedCouponAmount() {
  // The coupon's amount is the price of position 36 of price menu 11.
  kdb::TKDBQuery* q = Query({"select Price from PriceL where Num = 11 and MenuPosition = 36"});
  q->Open();
  const kdb::Currency amount = q->Eof() ? kdb::Currency() : app::CentsOf(q->FieldByName("Price").AsFloat());
  q->Close();
  return amount;
}

// Works out the two values PrintReceipt needs beforehand: the extra lines for the paper and the
// promotion saving. A number that does not parse leaves both as they were.
void TReceiptPrinting::PrepareReceipt() {
  const std::string number = SavedTicketNumber(pos_);
  int num = 0;
  try {
    num = std::stoi(number);
  } catch (...) {
    return;
  }
  kdb::TKDBQuery* q = Query({"select count(desc) ML from invl", "where length(desc) >27", "and", "num = :invnv "});
  q->ParamByName("invnv").SetAsInteger(num);
  q->Open();
  const int longLines = q->Eof() ? 0 : q->FieldByName("ML").AsInteger();
  addlines = AddLines(longLines, Sys("InvoiceDunnig").size());
  // The saving is the undiscounted price less the charge, times the quantity, over lines with
  // "PROMO" in their description. An ExtLupch of 5.00 charged at 4.00 for 3 pieces saves 3.00.
  // Without such a line the sum is null and the saving is zero.
  q = Query({"select sum((chrg*numi)) SUMChrg,", "sum(((ExtLupch-chrg)*numi)) SUMpromo,",
             "sum(totpc1*numi),sum(totpc2*numi) from Invl ", "where Num = :INVnum", "and  ",
             "(upper(desc) like '%PROMO%' )"});
  q->ParamByName("INVnum").SetAsInteger(num);
  q->Open();
  PromoSaving = q->Eof() || q->FieldByName("SUMpromo").IsNull() ? kdb::Currency()
                                                                 : q->FieldByName("SUMpromo").AsCurrency();
  q->Close();
}

// Goes in stages: load the ticket, pick the layout, set the paper, switch items on or off by the
// letters in Inv_Text9, print, and then run the copies, notices, messages and coupons. Each later
// job handles its own failure so that the next one still runs. Copies, notices and coupons need a
// printed receipt; the alteration messages do not.
void TReceiptPrinting::PrintReceipt() {
  // DebugLabel is moved on at each stage, so its value after a failure tells how far printing got.
  DebugLabel = "antes de gocurr RB";
  const std::string number = SavedTicketNumber(pos_);
  Ticket t;
  if (!LoadTicket(number, t)) return;
  DebugLabel = "desp de gocu RB";
  const std::string form = app::TrimRight(Sys("InvoiceForm"));
  const std::string add3 = Sys("Add3"), invText9 = Sys("Inv_Text9"), invText6 = Sys("Inv_Text6");
  const bool fast = Checked(pos_.FastTicket), print = Checked(pos_.printYN);
  bool solo = Checked(pos_.printsolo1);
  // A quick run prints even with printYN off, and prints work tickets in place of the receipt.
  const bool quickRun = !pos_.MRFastTicket.empty();
  // This method does not clear the flag again, so later tickets and reprints under letter T also
  // take the kind A layouts.
  if (form.substr(0, 1) == "P" || form.substr(0, 1) == "A") InvoiceFormAFlag = "A";
  const SaveReceiptChoice choice =
      ChooseSaveReceipt(form, pos_.Label3.Caption(), pos_.ReceiptKind == "A" || InvoiceFormAFlag == "A", add3,
                        Sys("Inv_Text1"), invText6, fast);
  if (choice.ReceiptKindA) pos_.ReceiptKind = "A";
  if (choice.Defaulted)
    SayOnce(form, app::InScreenLanguage("Tipo de impresora de recibos \"" + form + "\": se imprime el recibo \"" +
                                            choice.TemplateName + "\".",
                                        "Receipt printer type \"" + form + "\": the default receipt \"" +
                                            choice.TemplateName + "\" is printed."));
  DebugLabel = "L";
  const std::string printer = InvoicePrinter();
  // "?S" from the second character of Add3 on sends the receipt and its copies to the screen. The
  // department tickets, notices, messages and coupons pass false and still go to the printer.
  const bool screen = Has(add3, "?S", 1);
  const bool english = Has(pos_.Label3.Caption(), "Invoi");

  ReceiptContext c;
  FillContext(t, c);
  failures_.Reset();
  // Every job below prints after the save's commit: a failure is told
  // (the first) or logged (the rest), and the ticket stays saved.
  auto failed = [&](const char* headEs, const char* headEn, const std::exception& e) {
    failures_.Failed(headEs, headEn, t.Num, printer, e);
  };
  auto guarded = [&](const char* headEs, const char* headEn, const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      failed(headEs, headEn, e);
    }
  };
  // Leaves out the "--*" rows. The set is shared by the receipt and the work tickets made below,
  // so it stays open to the end of the method.
  auto lines = Lines(t.Num, "desc <> '--*'");
  // Letter S prints the ticket's lines by department and price menu, with
  // what each group and the ticket come to.
  std::unique_ptr<SummaryData> summary;
  // Declared after the context, the lines and the summary, so it is destroyed before the data it
  // reads.
  std::unique_ptr<rpt::Report> r;
  try {
    // A fast S ticket uses the fast layout, which has no groups to fill.
    if (choice.Letter == "S" && !fast) summary = PrepareSummary(t.Num, c);
    r = Layout(choice.TemplateName, c, lines.get());
    if (summary) SummaryRecords(*summary, *r, c);
  } catch (const std::exception& e) {
    // A layout missing from ReportFile: nothing of the receipt can print.
    if (print || quickRun) failed("No se imprimio el recibo", "The receipt was not printed", e);
    else devices::LogDeviceError(std::string("receipt layout: ") + e.what());
    return;
  }
  Fill(*r, t);
  // Five lines with one long description and no notice give 5 + 2 = 7. For letter T that is 7 / 5
  // + 7.1 = 8.5 inches, or 215.9 mm.
  const int n = t.Lines + addlines;
  const PaperAndCopies paper = choice.SecondBranch ? PaperAndCopies{0, 1} : SavePaper(choice.Letter, n, fast);
  if (paper.Inches > 0) r->SetPaperHeight(paper.Inches * kMmPerInch);
  // The summary prints its groups' bands and the ticket's summary besides
  // the lines: its paper is its own formula's, which counts them, not the
  // per-line height of the other receipts (that cut the summary short).
  if (summary) r->SetPaperHeight(summary->Inches * kMmPerInch);
  // Printing a single paper overrides the copies that go with the letter.
  const int copies = solo ? 1 : paper.Copies;
  DebugLabel = "L5";

  bool printedReceipt = false;
  if (print || quickRun) {
    try {
      DebugLabel = "L7";
      // CharAt gives 0 past the end of the text, so a short Inv_Text9 leaves the items tested with
      // != visible and the ones tested with == hidden. Here a blank setting shows ppDBText1 and
      // hides ccCutPaper.
      SetVisible(*r, "ppDBText1", CharAt(invText9, 1) != 'e');
      SetVisible(*r, "ccCutPaper", CharAt(invText9, 17) == 'h');
      SetVisible(*r, "ppDBText38", CharAt(invText9, 14) != 'e');
      const bool recalled = pos_.ChangeInv == "A" && !fast;
      SetVisible(*r, "ReprintLab", recalled);
      SetVisible(*r, "ReprintLab2", recalled);
      if (choice.Letter == "X") {
        SetVisible(*r, "ppGroupFooterBand1", CharAt(invText9, 10) != 'a');
        SetVisible(*r, "ppVariable4", CharAt(invText9, 10) != 'a');
        if (Has(add3, "..", 3)) SetVisible(*r, "ppDBBarCode2", false);
      }
      if (choice.Letter == "T" && CharAt(invText9, 10) == 'a') SetVisible(*r, "ppVariable4", false);
      if (app::TrimRight(Sys("TagSubrutine")) != "L") SetVisible(*r, "ppvariable6", false);
      if (choice.Letter == "Z") ShowZebraLogo(*r);
      // The client's address block: put straight into the receipt's memo;
      // the shared system row is never held in edit for it.
      const std::string tagType = Sys("TagType");
      // Runs after Fill and before printing. Without a client the memo stays as the layout has it.
      if ((tagType == "m" || tagType == "r") && t.HasClient) {
        if (rpt::Item* memo = r->Layout().FindItem("ppDBMemo1")) {
          memo->Lines = {t.Addr1, t.Addr2, t.Id1, t.Message2};
          memo->Visible = true;
        }
      }
      if (CharAt(invText6, 1) == '1' && PromoSaving > kdb::Currency())
        SetCaption(*r, "Label20", "YOU SAVED " + MoneyText(PromoSaving));
      if (quickRun) {
        auto w = Layout(english ? kEWorkTicketTemplate : kWorkTicketTemplate, c, lines.get());
        Fill(*w, t);
        // These tickets cover the whole order and show no piece count, so the total that Fill
        // wrote is blanked.
        SetCaption(*w, "ppLabPcsS", "");
        SetCaption(*w, "ppLabel35", "");
        PrintOn(*w, printer, 2, screen);
        // A quick ticket's two work tickets are all its copies.
        pos_.printsolo1 = "True";
        solo = true;
      } else {
        PrintOn(*r, printer, copies, screen);
      }
      // Reached only when the print call has returned without an exception, so a failed receipt
      // brings no copies, notices or coupons.
      printedReceipt = true;
    } catch (const std::exception& e) {
      // A receipt that does not print never stops the save; it is told.
      failed("No se imprimio el recibo", "The receipt was not printed", e);
    }
  }

  if (printedReceipt && !choice.SecondBranch) {
    // The letter "d" in position 13 turns the copies into work tickets; a quick run does so
    // whatever the setting.
    const bool onWork = CharAt(invText9, 13) == 'd' || quickRun;
    auto copyOnce = [&] {
      if (onWork) {
        auto w = Layout(english ? kEWorkTicketTemplate : kWorkTicketTemplate, c, lines.get());
        Fill(*w, t);
        PrintOn(*w, printer, 1, screen);
      } else {
        PrintOn(*r, printer, 1, screen);
      }
    };
    const char* copyEs = "No se imprimio una copia del recibo";
    const char* copyEn = "A copy of the receipt was not printed";
    // The second copy.
    if (!solo && CharAt(invText9, 16) == 'g') guarded(copyEs, copyEn, copyOnce);
    // Work tickets per department.
    if (CharAt(invText9, 15) == 'f') PrintWorkTickets(t, c, english);
    // The shop copy and the per-four work tickets.
    if (!solo && In(choice.Letter, {"T", "X", "L", "S"})) {
      guarded(copyEs, copyEn, copyOnce);
      const int extra = PerFourWorkTickets(t.Toti);
      if (CharAt(invText9, 29) == 't' && extra > 0)
        guarded("No se imprimieron los tickets de trabajo", "The work tickets were not printed", [&] {
          auto w = Layout(english ? kEWorkTicketTemplate : kWorkTicketTemplate, c, lines.get());
          Fill(*w, t);
          PrintOn(*w, printer, extra, screen);
        });
    }
  }
  if (printedReceipt)
    guarded("No se imprimio el aviso o la promocion", "The notice or the promotion was not printed",
            [&] { PrintDocuments(c); });
  // The alternative message, whatever was printed.
  if (CharAt(invText9, 18) == 'i') {
    guarded("No se imprimio el mensaje alterno", "The alternative message was not printed", [&] {
      if (!pos_.altmsgV.empty()) {
        auto m = Layout(kAltMsgTemplate, c, nullptr);
        if (rpt::Item* memo = m->Layout().FindItem("ppMemo1")) {
          std::istringstream in(pos_.altmsgV);
          for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            memo->Lines.push_back(l);
          }
        }
        SetCaption(*m, "ppLabAltMsgInvNum", t.Num);
        PrintOn(*m, printer, 1, false);
      }
    });
    // Cleared after a failed print as well, or the message would go out with the next ticket.
    pos_.altmsgV.clear();
  }
  // The stored alteration messages, each comment a row: printed with the
  // ticket's number, then emptied for the next ticket.
  if (CharAt(Sys("Inv_Text6"), 5) == '5' && pos_.DM && pos_.DM->TblAltMsg) {
    kdb::TKDBTable& stored = *pos_.DM->TblAltMsg;
    try {
      app::OpenIfClosed(stored);
      stored.Refresh();
      if (!stored.IsEmpty()) {
        auto m = Layout(kAltMsgTemplate, c, nullptr);
        if (rpt::Item* memo = m->Layout().FindItem("ppMemo1"))
          for (stored.First(); !stored.Eof(); stored.Next()) memo->Lines.push_back(stored.FieldByName("Desc").AsString());
        SetCaption(*m, "ppLabAltMsgInvNum", pos_.lastinv);
        PrintOn(*m, printer, 1, false);
      }
    } catch (const std::exception& e) {
      failed("No se imprimieron los mensajes de arreglos", "The alteration messages were not printed", e);
    }
    // Runs whether or not the messages printed, and apart from the block above, so a failed delete
    // does not stop the coupons.
    Guarded([&] {
      stored.First();
      while (!stored.Eof()) stored.Delete();
    });
  }
  DebugLabel = "L8";
  // Inv_Text5 does two jobs: "NO" turns the coupons off, and any other text is printed on them as
  // the store's text.
  if ((print || quickRun) && printedReceipt && app::TrimRight(Sys("Inv_Text5")) != "NO") PrintCoupons(t, c);
}

// Prints one work ticket for each group of price menus that has pieces, with that group's lines
// and count. Each group is tried on its own, so a failure does not stop the ones after it.
void TReceiptPrinting::PrintWorkTickets(const Ticket& t, ReceiptContext& c, bool english) {
  struct Group {
    int number;
    // `filter` selects the lines shown and `tail` the lines whose pieces are counted. Change the
    // two together so that the count matches the lines, except in group 4, where the filter also
    // takes menus 900 to 1000.
    const char* filter;
    const char* tail;
  };
  static const Group groups[] = {
      {1, "menunum =1 or menunum = 2", "and (menunum =1 or menunum =2)"},
      {2, "menunum =3 or menunum = 4", "and (menunum =3 or menunum =4)"},
      {3, "menunum =5 or menunum = 6", "and (menunum =5 or menunum =6)"},
      {4, "(menunum =9) or (menunum>899 and menunum <=1000) ", "and menunum =9"},
      {5, "menunum =13 or menunum = 14", "and (menunum =13 or menunum =14)"},
      {6, "menunum =17 or menunum = 18", "and (menunum =17 or menunum =18)"},
      {7, "menunum =19", "and menunum =19"},
      {8, "menunum =20 or menunum = 21", "and (menunum =20 or menunum =21)"},
  };
  const bool solo = Checked(pos_.printsolo1);
  for (const Group& g : groups) {
    // With a single paper asked for, the groups for menus 1 to 6 are left out and the others still
    // print.
    if (solo && g.number <= 3) continue;
    try {
      auto lines = Lines(t.Num, g.filter);
      kdb::TKDBQuery* q = Query({"select sum( totpc1* numi) pcs from invl", "where  num =" + t.Num, g.tail});
      q->Open();
      const int pcs = q->Eof() ? 0 : q->FieldByName("pcs").AsInteger();
      q->Close();
      // Group 4 goes by its lines and not its pieces: a ticket with only a menu 905 line prints,
      // although the count looks at menu 9 alone.
      const bool print = g.number == 4 ? !lines->Eof() : pcs > 0;
      if (!print) continue;
      auto w = Layout(english ? kEWorkTicketTemplate : kWorkTicketTemplate, c, lines.get());
      Fill(*w, t);
      // Must follow Fill, which puts the whole ticket's piece count in the same caption.
      SetCaption(*w, "ppLabPcsS", std::to_string(pcs));
      SetCaption(*w, "ppLabel35", std::to_string(pcs));
      PrintOn(*w, InvoicePrinter(), 1, false);
    } catch (const std::exception& e) {
      failures_.Failed("No se imprimio un ticket de trabajo", "A work ticket was not printed", t.Num, InvoicePrinter(),
                       e);
    }
  }
}

// Prints the warning and then the promotion, as the flags on the pads ask. It catches nothing, so
// a failed warning also skips the promotion and the caller reports it.
void TReceiptPrinting::PrintDocuments(ReceiptContext& c) {
  // The warning document is read the first time in a run that it exists.
  if (!WarningLoaded) {
    std::ifstream in("warning.rtf", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      WarningText = s.str();
      // Set only after the file has been opened. Until then each call looks for it again;
      // afterwards the text stays in memory and changes to the file are not seen.
      WarningLoaded = true;
    }
  }
  const PadState* pads = Pads();
  if (pads && pads->WarningFlag == "a") {
    auto w = Layout(kWarningTemplate, c, nullptr);
    // The claims rules: "warning.rtf" once read, else the shop's
    // "warning.txt" loaded when the window was shown, else the text the
    // layout was designed with.
    const std::string& text = WarningLoaded ? WarningText : pads->WarningText;
    if (rpt::Item* rich = w->Layout().FindItem("ppRichText1"); rich && !text.empty()) rich->Caption = text;
    PrintOn(*w, InvoicePrinter(), 1, false);
  }
  if (pads && !pads->PromoFlag.empty()) SB_PromoClick(nullptr);
}

// Finds the pads among the window's controllers by type. The state belongs to that controller, and
// the result is null when the window has none, so callers test it.
PadState* TReceiptPrinting::Pads() {
  for (const auto& ctl : pos_.Controllers)
    if (auto* p = dynamic_cast<TPads*>(ctl.get())) return &p->State;
  return nullptr;
}

// Runs both from its click and from PrintDocuments, which passes a null sender. It loads the
// layout itself with an empty context, so LastTemplate keeps the name of the receipt. A flag other
// than a, b or c prints the text designed into the layout.
void TReceiptPrinting::SB_PromoClick(ui::Component*) {
  const PadState* pads = Pads();
  const std::string flag = pads ? pads->PromoFlag : std::string();
  ReceiptContext c;
  auto r = std::make_unique<rpt::Report>();
  app::OpenIfClosed(*pos_.TblReports);
  r->LoadFromDatabase(*pos_.TblReports, kPromoTemplate);
  BindReceiptEvents(*r, c, nullptr);
  SetCaption(*r, "LabShop", app::TrimRight(Sys("Name")));
  // The promotion text is read as text (plain or simple RTF), never run.
  if (rpt::Item* rich = r->Layout().FindItem("ppRichText3")) {
    if (flag == "a") rich->File = "promo1.rtf";
    if (flag == "b") rich->File = "promo2.rtf";
    if (flag == "c") rich->File = "promo3.rtf";
  }
  PrintOn(*r, InvoicePrinter(), 1, false);
}

// Tests three separate triggers: visits, the amount in DollarQuarter and this ticket's total. One
// ticket can therefore print up to three coupons. The figures are those LoadTicket read, so
// resetting one counter does not affect the later tests.
void TReceiptPrinting::PrintCoupons(const Ticket& t, ReceiptContext& c) {
  if (!t.HasClient) return;
  const kdb::Currency amount = LoadedCouponAmount();
  // The code (menu 11, position 36 and the last valid day), title, store
  // text and expiry, from the same coupon line as the amount.
  std::string code, title, expiry;
  {
    kdb::TKDBQuery* q = Query({"select Description, Pieces from PriceL where Num = 11 and MenuPosition = 36"});
    q->Open();
    if (!q->Eof()) {
      const double last = app::TodayNumber() + q->FieldByName("Pieces").AsInteger();
      // 25569 is the Unix epoch in this day count, and taking it away gives the days that sys_days
      // expects. The date is then written as eight digits, which makes the code twelve digits long
      // with its "1136".
      const std::chrono::year_month_day d{std::chrono::sys_days(std::chrono::days(std::llround(last) - 25569))};
      char digits[16];
      std::snprintf(digits, sizeof digits, "%04d%02u%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
      // Code 39 keeps "*" for its start and stop: the code goes without it.
      code = std::string("1136") + digits;
      title = app::TrimRight(q->FieldByName("Description").AsString());
      expiry = app::ShopDateText(last);
    }
    q->Close();
  }
  auto coupon = [&] {
    auto r = Layout(kCouponTemplate, c, nullptr);
    Fill(*r, t);
    SetCaption(*r, "LabCuponAmt", MoneyText(amount));
    SetCaption(*r, "ppBarCode5", code);
    // A layout stored before the coupon had its own code prints it on its
    // one bar code, in place of the ticket number.
    SetCaption(*r, "ppDBBarCode3", code);
    SetCaption(*r, "ppLabLCup2", title);
    SetCaption(*r, "ppLabLCup3", app::TrimRight(Sys("Inv_Text5")));
    SetCaption(*r, "ppLabExpire", expiry);
    PrintOn(*r, InvoicePrinter(), 1, false);
  };
  // Sets the named counter to zero on the client's own row, found by both key numbers, through a
  // table opened just for this. If the client is not found nothing is written.
  auto setClient = [&](const char* field) {
    kdb::TKDBTable pat(nullptr);
    pat.SetSessionName("KDBSession1_1");
    pat.SetDatabaseName("vovovovav");
    pat.SetTableName("pat");
    pat.Open();
    if (pat.Locate("Num;Num2", {kdb::TKDBVariant::Int64(t.Pat), kdb::TKDBVariant::Integer(t.Pat2)}, 0)) {
      pat.Edit();
      pat.FieldByName(field).SetAsInteger(0);
      pat.Post();
    }
    pat.Close();
  };
  // Gives false for a blank or non-numeric trigger, which switches that coupon off; the && at the
  // callers then keeps `trigger` from being compared.
  auto number = [](const std::string& s, double& v) {
    try {
      size_t used = 0;
      v = std::stod(s, &used);
      return used > 0;
    } catch (...) {
      return false;
    }
  };
  auto guarded = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      failures_.Failed("No se imprimio el cupon", "The coupon was not printed", t.Num, InvoicePrinter(), e);
    }
  };
  double trigger = 0;
  guarded([&] {
    // The count has to pass the trigger: with a trigger of 10 the eleventh visit prints. The
    // counter is reset only after the coupon has printed, so a failed print leaves the client's
    // visits standing for the next ticket.
    if (number(pos_.CuponTriger, trigger) && trigger < t.ActivityCount) {
      coupon();
      setClient("ActivityCount");
    }
  });
  guarded([&] {
    if (number(pos_.CuponTriger2, trigger) && t.DollarQuarter.ToDouble() > trigger) {
      coupon();
      setClient("DollarQuarter");
    }
  });
  guarded([&] {
    // This one depends on a single ticket's total, so there is no counter to reset.
    if (number(pos_.CuponTriger3, trigger) && t.Total.ToDouble() > trigger) coupon();
  });
}

// Prints an open ticket again in one copy and then leaves the window on a new blank ticket. The
// number must be typed and the operator signed in. The order inside matters: the route fields are
// looked up before FillContext copies them from the window.
void TReceiptPrinting::SBReprintClick(ui::Component*) {
  if (pos_.OperRank < 1) return;
  const std::string number = app::TrimRight(pos_.wwDBEInvNum.Text());
  if (number.empty()) {
    if (pos_.wwDBEOperator.Text().empty()) {
      pos_.wwDBEOperator.FocusIfCan();
    } else {
      pos_.wwDBEInvNum.FocusIfCan();
      // The aqua background marks the field that is missing; it goes back to normal once a number
      // is there.
      pos_.wwDBEInvNum.Color = ui::clAqua;
    }
    return;
  }
  pos_.wwDBEInvNum.Color = ui::clWindow;
  ReceiptContext c;
  if (app::TrimRight(Sys("TagSubrutine")) == "L") c.Label20 = ui::InputBox("Lot System", "Enter Lot Info", "");
  Ticket t;
  if (!LoadTicket(number, t)) {
    // Said, never a reprint that prints nothing without a word: only an
    // open ticket is reprinted here.
    ui::ShowMessage(app::InScreenLanguage("La factura " + number + " no es una factura abierta: no se reimprimio.",
                                          "Ticket " + number + " is not an open ticket: it was not reprinted."));
    return;
  }
  kdb::TKDBQuery* q = Query({"select count(desc) ML from invl", "where length(desc) >27", "and", "num = :invnv "});
  q->ParamByName("invnv").SetAsInteger(std::stoi(t.Num));
  q->Open();
  // The same as AddLines with an empty notice: two long descriptions give 3.
  addlines = (q->Eof() ? 0 : q->FieldByName("ML").AsInteger()) + 1;
  q->Close();

  // The client's order on the route and the route, for a ticket on one.
  pos_.ROrder.clear();
  pos_.Croute.clear();
  Guarded([&] {
    kdb::TKDBQuery* r = Query({"select Route from inv where Num = :N"});
    r->ParamByName("N").SetAsInteger(std::stoi(t.Num));
    r->Open();
    if (r->Eof() || app::TrimRight(r->FieldByName("Route").AsString()).empty()) return;
    r = Query({"select * from RouteCl where ClientNum = :P and ClientNum2 = :P2"});
    r->ParamByName("P").SetAsLargeInt(t.Pat);
    r->ParamByName("P2").SetAsInteger(t.Pat2);
    r->Open();
    if (r->Eof()) return;
    char order[32];
    // %.15g writes 3 as "3" and 2.5 as "2.5", without the trailing zeros a fixed format would add.
    std::snprintf(order, sizeof order, "%.15g", r->FieldByName("Order").AsFloat());
    pos_.ROrder = order;
    pos_.Croute = r->FieldByName("Num").AsString();
  });

  std::string letter = app::TrimRight(Sys("InvoiceForm")).substr(0, 1);
  // Keeps the letter as configured for the message and the ReprintLab2 test, because `letter` may
  // become "T" on the next line.
  const std::string form = letter;
  if (letter == "A") letter = "T", InvoiceFormAFlag = "A";
  // The letters a reprint prints; "t" and the rest print nothing (the
  // window still makes ready for a new ticket).
  const bool reprints = In(letter, {"P", "8", "E", "T", "I", "L", "Z", "X", "S", "R", "D", "d"});
  const std::string name = reprints ? ReprintTemplateName(letter, pos_.Label3.Caption(), InvoiceFormAFlag == "A",
                                                          Sys("Add3"), Sys("Inv_Text1"))
                                    : std::string();
  // The client's visit count, on the window's label.
  if (In(letter, {"I", "Z", "L"})) Label23.Caption = std::to_string(t.ActivityCount);
  if (!name.empty()) {
    FillContext(t, c);
    // Must come after FillContext, which copies the window's own ChangeInv and FastTicket.
    c.ChangeInv = "A";  // a reprint says so
    c.FastTicket = false;
    auto lines = Lines(t.Num, flagnc == "n" ? "desc <> '--*'" : "");
    // Made before the report and so destroyed after it, since the report reads its records while
    // printing.
    auto summary = letter == "S" ? PrepareSummary(t.Num, c) : nullptr;
    // A layout missing from ReportFile ends the reprint with its error.
    auto r = Layout(name, c, lines.get());
    if (summary) SummaryRecords(*summary, *r, c);
    Fill(*r, t);
    bool setupOk = true;
    try {
      const double h = ReprintPaper(letter, t.Lines + addlines);
      if (h > 0) r->SetPaperHeight(h * kMmPerInch);
      // The summary's own paper, as at the save.
      if (summary) r->SetPaperHeight(summary->Inches * kMmPerInch);
    } catch (const std::exception& e) {
      // A failure here is told but does not end the reprint, which goes on with whatever height
      // the report has.
      setupOk = false;
      LogCounterError(std::string("reprint paper: ") + e.what());
    }
    if (!setupOk)
      ui::ShowMessage(app::InScreenLanguage("Error al preparar el papel de la reimpresion", "error on reprint setup"));
    SetVisible(*r, "ReprintLab", true);
    SetVisible(*r, "ReprintLab2", form == "D" || form == "d");
    // Blanks the telephone that Fill has just written, so the order of the two matters.
    SetCaption(*r, "ppTelephone", "");
    SetCaption(*r, "ppTelephone2", "");
    if (In(letter, {"I", "L", "Z"})) SetVisible(*r, "ppvariable6", false);
    if (letter == "Z") ShowZebraLogo(*r);
    std::string printer = InvoicePrinter();
    try {
      PrintOn(*r, printer, 1, Has(Sys("Add3"), "?S", 1));
      PrintDocuments(c);
    } catch (const std::exception& e) {
      // The printer and the reason; the ticket was saved long before.
      ui::ShowMessage(app::PrintFailureText("No se reimprimio el recibo de la factura " + t.Num,
                                            "The receipt of ticket " + t.Num + " was not reprinted", "", printer, e));
    }
  } else {
    ui::ShowMessage(app::InScreenLanguage(
        "El formato de recibo \"" + form + "\" no tiene reimpresion: la factura " + t.Num + " no se reimprimio.",
        "Receipt form \"" + form + "\" has no reprint: ticket " + t.Num + " was not reprinted."));
  }
  // Ready for a new ticket: a new empty one, the operator's field next.
  Guarded([&] {
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    app::OpenIfClosed(inv);
    // Cancel drops an edit still pending in the window's ticket table before Append starts the
    // blank row, so unsaved changes there do not survive a reprint.
    inv.Cancel();
    inv.Append();
  });
  pos_.wwDBEOperator.FocusIfCan();
}

// Prints the summary of an open ticket whatever receipt letter the shop uses. Unlike the reprint
// it leaves the current ticket in the window and prints no notices.
void TReceiptPrinting::SBRepInvSClick(ui::Component*) {
  // A ticket's papers print in a signed-in operator's name, as a reprint's.
  if (pos_.OperRank < 1) return;
  const std::string number = app::TrimRight(pos_.wwDBEInvNum.Text());
  Ticket t;
  if (number.empty() || !LoadTicket(number, t)) {
    ui::ShowMessage(app::InScreenLanguage("Entre el numero de una factura abierta para imprimir su resumen",
                                          "Type the number of an open ticket to print its summary"));
    pos_.wwDBEInvNum.FocusIfCan();
    return;
  }
  // Built from the constant each time, so the numbers of earlier tickets do not pile up in the
  // menu caption.
  SBRepInvS->Caption = std::string(kSummaryCaption) + " " + t.Num;
  ReceiptContext c;
  FillContext(t, c);
  // For "S" only the caption is looked at, so the other arguments can be empty.
  const std::string name = ReprintTemplateName("S", pos_.Label3.Caption(), false, "", "");
  const std::string printer = InvoicePrinter();
  try {
    auto lines = Lines(t.Num, "");
    auto summary = PrepareSummary(t.Num, c);
    auto r = Layout(name, c, lines.get());
    SummaryRecords(*summary, *r, c);
    Fill(*r, t);
    // Uses the summary's own height, because the per-line heights of ReprintPaper do not count the
    // groups.
    r->SetPaperHeight(summary->Inches * kMmPerInch);
    PrintOn(*r, printer, 1, Has(Sys("Add3"), "?S", 1));
  } catch (const std::exception& e) {
    ui::ShowMessage(app::PrintFailureText("No se imprimio el resumen de la factura " + t.Num,
                                          "The summary of ticket " + t.Num + " was not printed", "", printer, e));
  }
}

}  // namespace counter
