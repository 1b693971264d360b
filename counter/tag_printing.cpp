/*
 * Prints the garment tags of a ticket once it has been saved. The constructor hangs PrintTags on
 * the window's SavePrinting hook, and PrintTags reads the tag method from the system row and sends
 * the ticket to a layout, to the raw tag sender, or to both. The list methods first write rows
 * into the window's TblinvH and then print a layout that reads them, so the list has to be built
 * before PrintLayout is called with fromTagList. Both list builders empty that one table first, so
 * a new list replaces the last.
 */
#include "counter/tag_printing.h"

#include <cstdlib>
#include <memory>

#include "app/form_helpers.h"
#include "app/print_failures.h"
#include "app/raw_printing.h"
#include "app/schema.h"
#include "app/trim.h"
#include "counter/counter_log.h"
#include "counter/receipt_printing.h"
#include "counter/receipt_templates.h"
#include "garments/raw_tags.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

// The start index counts from zero, so marks placed earlier are passed over: "..," in "ab..," is
// found from 1 but not from 3. A text shorter than the start index gives false.
bool HasFrom(const std::string& text, const std::string& what, size_t from) {
  return text.find(what, from) != std::string::npos;
}
constexpr double kTagMmPerInch = 25.4;

// The query comes back unopened, so the caller sets its parameters first and then opens it.
std::unique_ptr<kdb::TKDBQuery> NewQuery(const std::vector<std::string>& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName("KDBSession1_1");
  q->SetDatabaseName("vovovovav");
  q->SetSQL(sql);
  return q;
}

// One row of the tag list: the ticket's fields when given (every one by
// position but the last two), its place in the list, Cat and Conv.
void AppendTagListRow(kdb::TKDBTable& list, kdb::TDataSet* ticket, int seq, const std::string& cat,
                      const std::string& conv) {
  list.Append();
  // With no ticket, or a query that found none, nothing is copied and the row holds just the three
  // values set below.
  if (ticket && !ticket->Eof())
    for (int i = 0; i + 2 < ticket->FieldCount() && i < list.FieldCount(); ++i)
      list.Fields()[i]->SetValue(ticket->Fields()[i]->Value());
  // These are set after the copy, so the list's own values win over the ticket's in the same
  // fields.
  list.FieldByName("Wsid").SetAsInteger(seq);
  list.FieldByName("Cat").SetAsString(cat);
  list.FieldByName("Conv").SetAsString(conv);
  list.Post();
}

}  // namespace

// Whole division does the rounding: 5 pieces give (5 + 1) / 2 = 3 and 4 give 5 / 2 = 2. Zero or
// less gives 0.
int PaperTagCount(int toti) { return toti <= 0 ? 0 : (toti + 1) / 2; }

TTagPrinting::TTagPrinting(app::TPosF& pos) : pos_(pos) {
  // The hook keeps a plain pointer to this object, which must therefore live as long as the window
  // can call it.
  pos_.SavePrinting.PrintTags = [this](int result) { PrintTags(result); };
}

void TTagPrinting::Install() {
  // What is registered is a maker, which builds a controller for the window it is handed. A second
  // Install would add a second maker.
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TTagPrinting>(pos);
  });
}

std::string TTagPrinting::Sys(const char* field) { return SystemField(pos_, field); }

// Each line counts totpc1 times numi, and only when UpchMenu is above 10000: a line at 10001 with
// totpc1 2 and numi 3 adds 6, one at exactly 10000 adds nothing. A sum over no lines comes back
// null, which is read as 0.
int TTagPrinting::PermanentPieces(int ticket) {
  auto q = NewQuery({"select sum(Ext),sum(totpc1*numi),sum(totpc2*numi) , sum( if(UpchMenu>10000,totpc1*numi,0 ) )  pcpi from Invl ",
                     "where Num = :INVnum"});
  q->ParamByName("INVnum").SetAsInteger(ticket);
  q->Open();
  const int p = q->Eof() || q->FieldByName("pcpi").IsNull() ? 0 : q->FieldByName("pcpi").AsInteger();
  q->Close();
  return p;
}

kdb::TKDBTable& TTagPrinting::EmptyTagList() {
  kdb::TKDBTable& list = *pos_.TblinvH;
  if (!listMade_) {
    // Every tag row carries the ticket's number: the list has the ticket's
    // fields but no key on them.
    app::TableSpec spec = app::TableOf("inv", app::Store::Memory);
    spec.indexes.clear();
    // A table left under this name is dropped, so the list starts with the fields of the current
    // "inv" layout; the copy by position in AppendTagListRow depends on that order.
    if (list.Exists()) {
      list.Close();
      list.DeleteTable();
    }
    app::CreateTableFrom(spec, list);
    // Set only once the table exists, so a creation that raises is tried again on the next call.
    listMade_ = true;
  }
  app::OpenIfClosed(list);
  list.First();
  while (!list.Eof()) list.Delete();
  return list;
}

// Writes one row for each piece without a permanent code, then the closing rows. Method A with 5
// pieces, 2 of them permanent, and no 'z' gives 3 piece rows, a "P" and an "F", so 5 is returned.
// When all pieces are permanent only the closing rows remain.
int TTagPrinting::BuildTagList(const std::string& method, int ticket, int toti, int permanent) {
  kdb::TKDBTable& list = EmptyTagList();
  const std::string add3 = Sys("Add3");
  const bool z = CharAt(Sys("Inv_Text9"), 32) == 'z';
  const bool shopMark = method == "5" && HasFrom(add3, "..,", 3);
  const std::string shopName = app::TrimRight(Sys("Name"));

  auto inv = NewQuery({"select * from inv where Num = :N"});
  inv->ParamByName("N").SetAsInteger(ticket);
  inv->Open();
  int seq = 0;
  // Numbers the rows from 1 in the order they are added, and with 'z' blanks Conv on all of them,
  // whatever the caller passes.
  auto row = [&](bool copyTicket, const std::string& cat, const std::string& conv) {
    AppendTagListRow(list, copyTicket ? inv.get() : nullptr, ++seq, cat, z ? "" : conv);
  };
  for (int k = 1; k <= toti - permanent; ++k) row(true, "P", shopMark ? shopName : "P");
  row(false, "P", "P");
  if (z) row(false, "", "");
  if (method == "5" && shopMark) row(false, "P", "");
  if (method == "5" && toti == 1) row(false, "P", "");
  row(false, "F", "F");
  inv->Close();
  list.First();
  return seq;
}

// Unlike BuildTagList, it takes the number of tags as given and leaves out no permanent pieces.
// For method A without 'z', a count of 2 gives 2 tag rows, a "P" and an "F", so 4 is returned.
int TTagPrinting::BuildReprintTagList(const std::string& method, int ticket, int count) {
  kdb::TKDBTable& list = EmptyTagList();
  const std::string add3 = Sys("Add3");
  const bool z = CharAt(Sys("Inv_Text9"), 32) == 'z';
  const bool star = method == "5";
  const bool starMark = star && HasFrom(add3, "..,", 3);
  auto inv = NewQuery({"select * from inv where Num = :N"});
  inv->ParamByName("N").SetAsInteger(ticket);
  inv->Open();
  // Read once before the rows are added; a ticket that is not found gives an empty due day.
  const std::string dueDay = inv->Eof() ? std::string() : garments::DueDayText(inv->FieldByName("Ddate").AsDateTime());
  int seq = 0;
  auto row = [&](bool copyTicket, const std::string& cat, const std::string& conv) {
    AppendTagListRow(list, copyTicket ? inv.get() : nullptr, ++seq, cat, conv);
  };
  // One row per tag asked for; the small tags carry the due day.
  for (int k = 1; k <= count; ++k) row(true, "P", z ? dueDay : "P");
  // The closing rows.
  if (starMark) row(false, "P", "");
  row(false, "P", starMark || z ? "" : "P");
  if (star && HasFrom(add3, "_.", 3)) row(false, "P", "P");
  row(false, "F", starMark || z ? "" : "F");
  if (z) row(false, "", "");
  inv->Close();
  list.First();
  return seq;
}

// Sizes are upright, width first: Letter is 8.5 by 11 inches, hence 215.9 by 279.4. Trailing
// blanks in the name are ignored.
std::optional<std::pair<double, double>> PaperSizeMm(const std::string& name) {
  static const struct {
    const char* name;
    double width, height;
  } papers[] = {{"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}, {"Executive", 184.15, 266.7},
                {"Statement", 139.7, 215.9}, {"A4", 210, 297},     {"A5", 148, 210},
                {"A6", 105, 148},            {"B5", 176, 250}};
  const std::string wanted = app::TrimRight(name);
  for (const auto& p : papers)
    if (rpt::SameName(p.name, wanted)) return std::make_pair(p.width, p.height);
  return std::nullopt;
}

void TTagPrinting::PrintLayout(const char* name, int ticket, int copies, bool fromTagList) {
  rpt::Report r;
  app::OpenIfClosed(*pos_.TblReports);
  r.LoadFromDatabase(*pos_.TblReports, name);
  ReceiptContext c;
  auto inv = NewQuery({"select * from inv where Num = :N"});
  inv->ParamByName("N").SetAsInteger(ticket);
  inv->Open();
  if (!inv->Eof()) {
    c.Num = std::to_string(ticket);
    c.Pat = inv->FieldByName("Pat").AsString();
    c.PatName = app::TrimRight(inv->FieldByName("PatName").AsString());
    c.Ddate = inv->FieldByName("Ddate").AsDateTime();
    c.Toti = inv->FieldByName("Toti").AsInteger();
  }
  inv->Close();
  auto pat = NewQuery({"select StarchCode from pat where Num = :P"});
  // The client number is held as text in the context; empty text, as when the ticket was not
  // found, becomes 0 here.
  pat->ParamByName("P").SetAsLargeInt(std::atoll(c.Pat.c_str()));
  pat->Open();
  if (!pat->Eof()) c.StarchCode = app::TrimRight(pat->FieldByName("StarchCode").AsString());
  pat->Close();
  c.TagSubrutine = app::TrimRight(Sys("TagSubrutine"));
  c.TagType = Sys("TagType");  // the cut line of the tag layouts
  c.TemplateName = name;
  BindReceiptEvents(r, c, fromTagList ? pos_.TblinvH : nullptr);
  if (fromTagList) {
    r.SetDataSet(pos_.TblinvH);
    // Layouts differ in the items they hold, so one that is absent is passed over.
    if (rpt::Item* dow = r.Layout().FindItem("ppLabDdateDOW")) dow->Caption = garments::DueDayText(c.Ddate);
    if (rpt::Item* p = r.Layout().FindItem("ppLabel18"))
      if (HasFrom(Sys("Add3"), ",,", 1)) p->Caption = "P";
    // The page is as long as the ticket needs, at 0.71 inch a tag with two more than its pieces: 5
    // pieces give 7 * 0.71 = 4.97 inches, about 126.2 mm.
    r.SetPaperHeight((c.Toti + 2) * 0.71 * kTagMmPerInch);
  }
  // The tag strip prints on the shop's paper when the system row names one.
  if (std::string(name) == kTagStripTemplate) {
    // An empty name keeps the layout's own paper without a word; an unknown one keeps it too, but
    // is logged.
    const std::string paper = app::TrimRight(Sys("Inv_Text4"));
    if (const auto size = PaperSizeMm(paper)) {
      r.SetPaperWidth(size->first);
      r.SetPaperHeight(size->second);
    } else if (!paper.empty()) {
      LogCounterError("tag paper \"" + paper + "\" is not a paper this program knows; the tags print on the layout's own");
    }
  }
  if (rpt::Item* bar = r.Layout().FindItem("ppDBBarCode1")) bar->Caption = c.Num;
  r.PrinterName = pos_.VariablesF ? pos_.VariablesF->TagPrinter : std::string();
  r.Copies = copies;
  r.DeviceType = rpt::Device::Printer;
  r.Print();
}

// Sender is not used, so PrintTags can pass null. Failures are not caught here; PrintTags wraps
// its calls to report them.
void TTagPrinting::SpeedButton15Click(ui::Component*) {
  if (!pos_.VariablesF) return;
  const int ticket = std::atoi(SavedTicketNumber(pos_).c_str());
  auto inv = NewQuery({"select * from inv where Num = :N"});
  inv->ParamByName("N").SetAsInteger(ticket);
  inv->Open();
  if (inv->Eof()) return;
  garments::RawTagTicket t;
  t.Number = std::to_string(ticket);
  // Raw tags cover Toti and Toti2 together, while the layouts are counted from Toti alone.
  t.Pieces = inv->FieldByName("Toti").AsInteger() + inv->FieldByName("Toti2").AsInteger();
  t.DueDate = inv->FieldByName("Ddate").AsDateTime();
  t.Client = inv->FieldByName("Pat").AsString();
  // With "C" in Tag_Linea1v the shop's name takes the place of the client's.
  t.Name = pos_.VariablesF->Tag_Linea1v == "C" ? app::TrimRight(Sys("Name")) : app::TrimRight(inv->FieldByName("PatName").AsString());
  inv->Close();
  const bool flagY = CharAt(Sys("Inv_Text9"), 31) == 'y';
  garments::SendRawTags(*pos_.VariablesF,
                        garments::RawTagJobs(t, t.Pieces, app::TrimRight(Sys("TagSubrutine")), flagY));
}

void TTagPrinting::PrintTags(int saveResult) {
  // A quick ticket gets no tags; nor does a recalled ticket, unless it was a
  // recalled quick ticket.
  if (!pos_.FastTicket2.empty()) return;
  if (pos_.ChangeInv == "A" && pos_.FastTicket3 != "a") return;
  const int ticket = std::atoi(SavedTicketNumber(pos_).c_str());
  auto inv = NewQuery({"select Toti from inv where Num = :N"});
  inv->ParamByName("N").SetAsInteger(ticket);
  inv->Open();
  if (inv->Eof()) return;
  const int toti = inv->FieldByName("Toti").AsInteger();
  inv->Close();
  // Done before the tags are considered, so the receipt kind is set even when the save asked for
  // no tags.
  if (app::TrimRight(Sys("InvoiceForm")) == "A") pos_.ReceiptKind = "A";
  const std::string method = app::TrimRight(Sys("TagSubrutine"));
  const std::string add3 = Sys("Add3");
  const bool withTags = saveResult != 5;
  // ChangeInv is empty while the tags print and is put back at the end. The early returns above
  // come before it is cleared, and print errors are caught below so that the restoring line is
  // reached.
  const std::string savedChange = pos_.ChangeInv;
  pos_.ChangeInv.clear();
  // Tags print after the save's commit: a failure is told once, naming the
  // tag printer and the reason, and the ticket stays saved.
  app::PrintFailures failures;
  const std::string printer = pos_.VariablesF ? pos_.VariablesF->TagPrinter : std::string();
  auto tell = [&](const std::exception& e) {
    failures.Failed("No se imprimieron las etiquetas", "The tags were not printed", std::to_string(ticket), printer, e);
  };
  // Each wrapped step fails alone: under method J the raw tags are still sent when the layout
  // before them raised.
  auto guarded = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      tell(e);
    }
  };
  if (withTags) {
    if (method == "F" && toti >= 1) guarded([&] { PrintLayout(kTagStripTemplate, ticket, toti, false); });
    if (method == "B" && toti >= 1) guarded([&] { PrintLayout(kTagStripBTemplate, ticket, toti, false); });
    if ((method == "A" || method == "5") && toti >= 1) {
      try {
        // The permanent-code pieces of this ticket, counted now.
        const int permanent = PermanentPieces(ticket);
        // Fills TblinvH, which the layouts printed below with fromTagList true take as their rows.
        BuildTagList(method, ticket, toti, permanent);
        const bool z = CharAt(Sys("Inv_Text9"), 32) == 'z';
        if (method == "A") {
          guarded([&] {
            if (z) {
              PrintLayout(kTagListSmTemplate, ticket, 1, true);
            } else {
              // At least one copy goes out even when all pieces are permanent; 5 pieces with 2
              // permanent give 3. The blank tags share this guard, so they are skipped if this
              // layout fails.
              PrintLayout(kTagListTemplate, ticket, std::max(1, toti - permanent), true);
              PrintLayout(kTagBlankTemplate, ticket, 2, false);
            }
          });
        } else {
          guarded([&] {
            // The search starts at 1 here but at 3 in BuildTagList, so a mark at index 1 or 2
            // picks this layout without putting the shop's name on the rows.
            PrintLayout(HasFrom(add3, "..,", 1) ? kTagStarSTemplate : kTagStarTemplate, ticket, 1, true);
          });
        }
      } catch (const std::exception& e) {
        // A tag list that cannot be built skips the report tags.
        tell(e);
      }
    }
    if (method == "R" || method == "C") guarded([&] { SpeedButton15Click(nullptr); });
    if (method == "J") {
      // The ".,." mark counts anywhere in Add3 and halves the copies: 5 pieces print 3 instead of
      // 5.
      const int copies = add3.find(".,.") != std::string::npos ? PaperTagCount(toti) : toti;
      guarded([&] { PrintLayout(kTagJTemplate, ticket, copies, false); });
      guarded([&] { SpeedButton15Click(nullptr); });
    }
  }
  pos_.ChangeInv = savedChange;
}

}  // namespace counter
