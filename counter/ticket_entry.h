#pragma once
// Entering a ticket at the counter: the operator's sign-in and a fresh
// ticket (sign_in.cpp), the due date and the promised pieces
// (due_date.cpp), the line grid with its footers (line_grid.cpp), an item
// put on the ticket from the item pad (add_item_line.cpp) and the charges,
// starch texts and coupon loaded around a ticket (special_charges.cpp).
//
// The handlers call one another in circles (a new ticket fills the capacity
// grid, the capacity check can start a new ticket, an item press takes a
// number...), so they are one controller of the main window whose handler
// families live in one file each and share TicketEntryState.

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "app/field_checks.h"
#include "app/main_window.h"
#include "counter/pads.h"

namespace counter {

class TInvoiceNumbering;

// What the ticket-entry handlers hand to one another besides the window's
// own public fields.
struct TicketEntryState {
  std::string LastOperator;  // the code of the last good sign-in
  std::string CuponCode;     // a coupon typed after "*" in the quantity box
  std::string LastConv;      // "FT" once a quick ticket's due date was put back
  kdb::Currency TicketSum;   // the charge total the footer shows last
  kdb::Currency CuponAmt;    // the automatic coupon's value
  std::string CuponBarCode;  // "*1136" + the coupon's last day as yyyymmdd
  std::string CuponTitle, CuponText, CuponExpire;
  int wsidvar3 = 0;          // the workstation number at the last sign-in
};

// The capacity grid's colours: the chosen day fits, or is over-full.
inline constexpr ui::Color kDayFits = ui::clBlue;
inline constexpr ui::Color kDayFull = ui::clRed;

class TTicketEntry : public app::TPosFController {
 public:
  explicit TTicketEntry(app::TPosF& pos);
  ~TTicketEntry() override;

  // Binds the entry handlers to every main window made from now on (the
  // pads first, which the item press writes through).
  static void Install();

  // ---- sign-in and a new ticket ----
  void wwDBEOperatorEnter(ui::Component* Sender);
  void wwDBEOperatorExit(ui::Component* Sender);
  void wwDBEOperatorKeyPress(ui::Component* Sender, char32_t& Key);
  void wwDBEOperatorKeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  void TimerEnterOperTimer(ui::Component* Sender);
  void CancelaBtnClick(ui::Component* Sender);
  // A double click on the cancel button: the database closed and opened
  // again and the window's start-up run once more (a counter whose data
  // folder went away comes back without leaving the program).
  void SBCancelDblClick(ui::Component* Sender);

  // ---- due date and promised pieces ----
  void wwDBDateTEnter(ui::Component* Sender);
  void wwDBDateTExit(ui::Component* Sender);
  void wwDBDateTKeyPress(ui::Component* Sender, char32_t& Key);
  void wwDBDateTCloseUp(ui::Component* Sender);
  // While the ticket has no number the due date cannot be reached with the
  // mouse: the box is disabled under the pointer, enabled again when the
  // pointer leaves it.
  void wwDbdatetMouseEnter(ui::Component* Sender);
  void wwDbdatetMouseLeave(ui::Component* Sender);
  void TimerDateDTDropdwTimer(ui::Component* Sender);
  void wwDBComboBox2Enter(ui::Component* Sender);
  void wwDBComboBox2CloseUp(ui::Component* Sender);
  void wwDBComboBox2Exit(ui::Component* Sender);
  void JetButton3Click(ui::Component* Sender);
  void JZoombClick(ui::Component* Sender);
  void SBFillGridClick(ui::Component* Sender);
  // The provisional due date of a ticket taken on `today` (engine day
  // numbers) with the system row's DueDays.
  static double ProvisionalDueDate(double today, int dueDays);

  // ---- the line grid ----
  void wwDBGrid1Enter(ui::Component* Sender);
  void wwDBGrid1Exit(ui::Component* Sender);
  void wwDBGrid1UpdateFooter(ui::Component* Sender);
  void wwDBGrid1KeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  void wwDBENumiKeyPress(ui::Component* Sender, char32_t& Key);
  void SBAddLineClick(ui::Component* Sender);
  // "Borra Linea": a click drops the pending new line, or else deletes the
  // current one; a double click deletes the current line.
  void SBDeleteLineClick(ui::Component* Sender);
  // Hides the count on the last item's button and forgets that item.
  void HideItemBadge();
  void SBDeleteLineDblClick(ui::Component* Sender);
  void BorraLinea1Click(ui::Component* Sender);
  void wwTblinvLBeforePost(kdb::TDataSet& DataSet);
  void CheckPostedLine(kdb::TDataSet& DataSet);
  void wwTblinvLAfterPost(kdb::TDataSet& DataSet);
  // Throws, with the operator's message, when a line's quantity or price, or
  // the ticket's total with it, is more than the grid and the receipt hold.
  void CheckLineFits(kdb::TDataSet& line);
  // The largest quantity a line takes; a larger number typed in the grid's
  // quantity cell is a permanent tag.
  static constexpr int kMaxQuantity = 10000;
  // The checks of the line's quantity and price, the same as every form's
  // for their kinds: a whole number 1 to kMaxQuantity, an amount in cents
  // up to 9999.99 (below nothing only on a line of a price menu).
  static app::FieldCheck QuantityCheck();
  // A quantity above this is asked about before the line takes it: every
  // piece of it becomes a tag at the save, and no counter sells that many
  // of one item without meaning to. Up to kMaxQuantity stays a quantity.
  static constexpr int kAskQuantityAbove = 100;
  // True when `quantity` may be taken: at most kAskQuantityAbove, or the
  // operator answered Yes to the question that names it.
  bool QuantityConfirmed(int quantity);
  static app::FieldCheck PriceCheck(bool menuLine);
  // A line whose description begins with "--" is written in red; the
  // line's record and ticket numbers on red.
  void wwDBGrid1CalcCellColors(ui::Component* Sender, kdb::TField* Field, bool Highlight, ui::CellColors& Colors);
  // Leaving the client's route field keeps what was typed there.
  void wwDBEdit6Exit(ui::Component* Sender);
  void ToInvoiceNumber();

  // ---- an item press ----
  void AddItemLine(int menu, int position);

  // ---- special charges, warnings and coupons ----
  void SBLChargeClick(ui::Component* Sender);
  void SBLoadWarningClick(ui::Component* Sender);
  void SBSetCuponTrigerClick(ui::Component* Sender);
  // A note pad for the operator; nothing typed there is kept.
  void Memo1Click(ui::Component* Sender);

  TicketEntryState State;
  // The capacity grid on screen: the window's StringGrid1 cells, one label
  // a cell, blue while the chosen day fits and red when it is over-full.
  std::unique_ptr<ui::TabSheet> TabSheet3;
  ui::Panel* PanelGrid = nullptr;
  ui::SpeedButton* SpeedButton3 = nullptr;  // "&ZOOM": the promised pieces window
  std::array<std::array<ui::Label*, 13>, 7> GridCells{};
  ui::Color GridColor() const { return gridColor_; }
  // The quantity box over the grid's "Cnt" column, and the add-line button.
  ui::Edit* wwDBENumi = nullptr;
  ui::SpeedButton* SBAddLine = nullptr;
  ui::SpeedButton* SBDeleteLine = nullptr;
  ui::Label* NeedColorL = nullptr;
  ui::Label* NumLockLab = nullptr;
  // The client's route, hidden unless the shop shows it.
  ui::DBEdit* wwDBEdit6 = nullptr;

 private:
  void Layout();
  TInvoiceNumbering* Numbering() const;
  bool SystemOpen();
  std::string SysText(const char* field);
  int SysInt(const char* field);
  bool Flag(int position, char value);
  bool AccountNameRule();
  void ApplyAccountNameRule();
  // Entering the ticket's name edit of an account client: the department.
  void EdPatNameEnter();
  void SignOut();
  void BackToOperator();
  int RankOfCode(const std::string& code);
  void DeleteLinesOfUnsavedTicket();
  void DropPendingLine();
  void ShowEmptyLines();
  void ShowOverDue();
  void PaintGrid(ui::Color c);
  void FooterFromSums();
  // The price table of a client's or hotel's code, beside the data folder;
  // "" when the code is not a plain name or the folder is not there.
  std::string PriceFolder(const std::string& code) const;
  void PointPrices(const std::string& folder);
  // Reads a reserved price line (menu, position) without moving the pads'
  // tables; false when it is not there.
  bool ReservedLine(int menu, int position, kdb::TKDBTable*& line);
  // The first category onto the pads, when its menu exists.
  void LoadFirstCategory();

  app::TPosF& pos_;
  TPads* pads_ = nullptr;
  ui::Color gridColor_ = kDayFits;
  kdb::TKDBTable* oper_ = nullptr;      // Oper, for the sign-in (writable: a clear password is replaced)
  kdb::TKDBTable* reserved_ = nullptr;  // PriceL, for the reserved lines
  kdb::TKDBTable* feeInv_ = nullptr;    // Inv, for the stocking fee
  kdb::TKDBTable* feeLines_ = nullptr;  // InvL, for the stocking fee
  kdb::TKDBTable* feeHist_ = nullptr;   // Hist and HistL: the charged ticket's copy
  kdb::TKDBTable* feeHistLines_ = nullptr;
  // The footer warnings already shown for this ticket's piece count, so a
  // warning comes once per change, not at every redraw.
  long long warnedPieces_ = -1;
  // The last item (menu, position) as it stood before the pads' item
  // press recorded the new one: a press of the same item again raises the
  // quantity of its line.
  std::pair<int, int> beforePress_{0, 0};
  // The cancel button takes the focus when clicked: whether it took it from
  // the lines (where a cancel asks first).
  bool cancelFromLines_ = false;
  // The grid shows the lines of the ticket in hand: from its entry until the
  // next ticket is prepared or this one cancelled.
  bool linesOpen_ = false;
  bool dateOffUnderMouse_ = false;  // the pointer's entry disabled the due date
  bool splitTaken_ = false;  // the follow-on ticket's operator and client were put in
  std::string splitTakenAfter_;  // the saved ticket (lastinv) whose follow-on was put in
  std::string priceFolder_;  // the folder TblPriceL reads ("" the data folder)
  std::string priceToldFor_;  // the missing client price table said for this ticket
  int quantityConfirmed_ = 0;  // the large quantity the operator just said Yes to
};

}  // namespace counter
