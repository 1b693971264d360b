#pragma once
// The quick ticket: garments taken in without itemising them, only the
// number of pieces and the promised day and hour. The main window's
// "Factura\r\nRapida" (SpeedButton40) shows TFastTF; on OK the ticket is
// numbered ("Crea Factura     F5") and saved at once ("&Guardar F10") as a
// quick ticket (Conv "FAST"), without the save dialog. TFastTF also lists
// the quick tickets by due date ("Reporte de FR").
//
// What TFastTF hands the window on OK: FastTicket2 (the pieces as typed, "a"
// when none), FastTicketDate (the picker's day, "yyyy-mm-dd"), FastTicketTime
// (the ticket's Timeout). Cancel hands nothing over and puts back what the
// showing wrote on the ticket row, so a cancelled quick ticket never turns
// the ticket in hand into one.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/operators.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace counter {

// A month of day buttons: the month's title and six weeks from Sunday; a
// click on a day hands that day (an engine day number) to OnPick.
class TMonthCalendar : public ui::Panel {
 public:
  TMonthCalendar(ui::Component* parent, std::string name);
  // Shows the month of `day` with that day marked.
  void ShowMonth(double day);
  double Date() const { return date_; }
  std::function<void(double)> OnPick;
  ui::SpeedButton* Prior = nullptr;
  ui::SpeedButton* Next = nullptr;
  ui::Label* Title = nullptr;
  std::vector<ui::SpeedButton*> Days;  // 42: six weeks, Sunday first

 private:
  double date_ = 0;
  double first_ = 0;  // the day of Days[0]
};

class TFastTF : public ui::Form {
 public:
  explicit TFastTF(app::TPosF& pos);

  void FormCreate(ui::Component* Sender);
  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void wwDBEdit1KeyPress(ui::Component* Sender, char32_t& Key);
  void wwDbdatetExit(ui::Component* Sender);
  void wwDBComboBox1Enter(ui::Component* Sender);
  void wwDBComboBox1Select(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  // A day chosen in the calendar goes to the picker; the due time follows.
  void CalendarView1Click(double day);

  ui::Label Label1{this, "Label1", "Piezas"};
  // One to four digits.
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  // The pieces typed on the touch screen.
  app::TTouchKeyboard TouchKeyboard1{this, "TouchKeyboard1"};
  ui::Label Label2{this, "Label2", "Prometido"};
  ui::DateTimePicker wwDbdatet{this, "wwDbdatet"};
  // The due times, 8:00 to 21:00 (16 of them).
  ui::ComboBox wwDBComboBox1{this, "wwDBComboBox1"};
  ui::BitBtn BitBtn1{this, "BitBtn1", "OK"};
  ui::BitBtn BitBtn2{this, "BitBtn2", "Cancel"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Reporte de FR"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Todas"};
  TMonthCalendar CalendarView1{this, "CalendarView1"};

 private:
  app::TPosF& pos_;
  // The ticket row's fields as they were before the showing wrote them.
  std::vector<std::pair<std::string, kdb::TKDBVariant>> before_;
};

// The quick-ticket dates: the proposal for a ticket without a due date
// (today + DueDays, at least 1), and any due date on a Sunday moved to the
// Monday after. Engine day numbers.
double QuickDueDate(double today, int dueDays, double current);

class TQuickTicket : public app::TPosFController {
 public:
  explicit TQuickTicket(app::TPosF& pos);
  ~TQuickTicket() override;
  void SpeedButton40Click(ui::Component* Sender);
  TFastTF& FastTF() { return *fastTF_; }
  static void Install();

 private:
  app::TPosF& pos_;
  std::unique_ptr<TFastTF> fastTF_;  // one for the run
};

}  // namespace counter
