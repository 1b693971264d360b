#pragma once
// The receipt a saved ticket prints, and the ticket reprint ("Reimprime",
// F7). The receipt printer's letter (the system row's InvoiceForm) and the
// interface language choose the layout; the number of lines sizes the
// paper; flag characters of the system row add a second copy, work
// tickets, cut marks, the client's address; then come the warning and
// promotion documents, the alternative message and loyalty coupons.
// Layouts are read by name from the data folder's ReportFile.

#include <memory>
#include <set>
#include <string>

#include "app/main_window.h"
#include "app/print_failures.h"
#include "counter/receipt_events.h"
#include "platform/report/report.h"

namespace counter {

// The receipt a letter prints at save.
struct SaveReceiptChoice {
  std::string Letter;        // the family printed: "P" and "A" print as "T"
  std::string TemplateName;  // the layout
  bool SecondBranch = false; // D, d, O: the double layouts
  bool ReceiptKindA = false; // the "88iiiA" family
  bool Defaulted = false;    // a letter the save does not know: the default receipt
};
// label3: the caption of the ticket-number label ("Invoice" in English).
SaveReceiptChoice ChooseSaveReceipt(const std::string& invoiceForm, const std::string& label3, bool receiptKindA,
                                    const std::string& add3, const std::string& invText1,
                                    const std::string& invText6, bool fastTicket);
// The default receipt of an unknown letter.
inline constexpr const char* kDefaultReceipt = "88iiiA";

// Paper height in inches and copies of the receipt at save; n = lines + addlines.
struct PaperAndCopies {
  double Inches = 0;  // 0: the layout's own
  int Copies = 1;
};
PaperAndCopies SavePaper(const std::string& letter, int n, bool fastTicket);

// The layout and paper height of a reprint; "" when the letter reprints nothing.
std::string ReprintTemplateName(const std::string& letter, const std::string& label3, bool aFlag,
                                const std::string& add3, const std::string& invText1);
double ReprintPaper(const std::string& letter, int n);

// The extra receipt lines: one, one per description longer than 27
// characters, and 2, 4, 6 or 8 for a dunning text of 161, 321, 481, 601
// characters or more.
int AddLines(int longDescriptions, size_t dunningLength);
// Work tickets for a ticket of `toti` pieces, one per four pieces above four.
int PerFourWorkTickets(int toti);
// The paper of the ticket's summary by department, in inches: groups / 6 +
// 7 + lines / 8 + the dunning text's length / 550. The save and the reprint
// then set the "S" receipt's own height (SavePaper, ReprintPaper) over it.
double SummaryPaperInches(int groups, int lines, size_t dunningLength);

// The ticket the save's printing stages print: the window's InvVar1 when
// the save set it, else the ticket row the window stands on.
std::string SavedTicketNumber(app::TPosF& pos);
// A field of the system row as it is now (re-read from the first row).
std::string SystemField(app::TPosF& pos, const char* field);

struct PadState;

class TReceiptPrinting : public app::TPosFController {
 public:
  explicit TReceiptPrinting(app::TPosF& pos);
  // Binds a controller to every main window made from now on.
  static void Install();

  // Before the invoice row is completed: the extra lines and the promotion saving.
  void PrepareReceipt();
  // After the save's commit: the receipt, its copies and the documents after it, the coupons.
  void PrintReceipt();
  // "Reimprime": the ticket whose number stands in the ticket-number field.
  void SBReprintClick(ui::Component* Sender);
  // The department summary ("S" receipt) of the ticket whose number stands
  // in the ticket-number field, printed on its own paper; the item's
  // caption then names the ticket.
  void SBRepInvSClick(ui::Component* Sender);
  // The promotion coupon of PromoFlag ("a", "b", "c": promo1.rtf, promo2.rtf, promo3.rtf).
  void SB_PromoClick(ui::Component* Sender);

  // Run state.
  int addlines = 0;
  kdb::Currency PromoSaving;
  std::string InvoiceFormAFlag;  // "A" once a letter "A" (or "P" at save) was met
  std::string flagnc;            // "n": a reprint leaves out the lines marked "--*"
  bool WarningLoaded = false;    // "warning.rtf" is read once per run
  std::string WarningText;
  std::string LastTemplate;      // the layout loaded last
  // What printing said (markers), newest last; for the shop's support.
  std::string DebugLabel;
  // The reprinted client's visit count (letters I, Z, L), kept as the
  // caption of a label of the window.
  ui::Label Label23;
  // "Resumen x Departamento" in the tickets' menu (the window's menu owns it).
  ui::MenuItem* SBRepInvS = nullptr;

 private:
  struct Ticket;
  bool LoadTicket(const std::string& number, Ticket& t);
  void FillContext(const Ticket& t, ReceiptContext& c);
  std::unique_ptr<kdb::TKDBQuery> Lines(const std::string& number, const std::string& filter);
  // The ticket's summary by department and price menu (menu 9 left out):
  // its groups summed into the context, its lines copied into the
  // in-memory line table, and the records the "S" receipt prints.
  struct SummaryData;
  std::unique_ptr<SummaryData> PrepareSummary(const std::string& number, ReceiptContext& c);
  // The records the loaded "S" layout prints: the lines under their groups,
  // or, for a layout kept from before the lines printed, the groups.
  kdb::TDataSet* SummaryRecords(SummaryData& s, rpt::Report& r, ReceiptContext& c);
  std::unique_ptr<rpt::Report> Layout(const std::string& name, ReceiptContext& c, kdb::TDataSet* lines);
  void PrintOn(rpt::Report& r, const std::string& printer, int copies, bool screen);
  void Fill(rpt::Report& r, const Ticket& t);
  void PrintWorkTickets(const Ticket& t, ReceiptContext& c, bool english);
  void PrintDocuments(ReceiptContext& c);
  PadState* Pads();
  void PrintCoupons(const Ticket& t, ReceiptContext& c);
  void SayOnce(const std::string& letter, const std::string& text);
  kdb::Currency LoadedCouponAmount();
  std::string InvoicePrinter() const;
  std::string Sys(const char* field);
  kdb::TKDBQuery* Query(const std::vector<std::string>& sql);

  app::TPosF& pos_;
  // The save's print jobs that failed: the first is told, the rest logged.
  app::PrintFailures failures_;
  std::set<std::string> said_;
  std::unique_ptr<kdb::TKDBQuery> q_;
};

}  // namespace counter
