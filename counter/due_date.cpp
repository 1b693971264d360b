// The ticket's due date and time, the shop's capacity for the day chosen,
// and the promised pieces per due date: their rebuild from the open
// tickets and the capacity grid of the next six days.

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/operator_words.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "counter/counter_log.h"
#include "counter/save_totals.h"
#include "counter/ticket_entry.h"
#include "payments/save_dialog.h"
#include "platform/ui/dialogs.h"

namespace counter {

using app::OpenIfClosed;

namespace {

constexpr const char* kFarDate = "ADVERTENCIA Fecha PROMETIDA tiene MAS de 7 DIAS desde la fecha de HOY.";
constexpr const char* kPastDate = "Fecha anterior a fecha del dia. Corrija la fecha";

// Engine day numbers (days since 1899-12-30) and the picker's values.
double DueDayOf(ui::DateTime t) {
  return double(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count()) + 25569.0;
}
ui::DateTime PickerDay(double day) {
  return ui::DateTime(std::chrono::days(std::lround(std::floor(day)) - 25569));
}

// Sunday 1 .. Saturday 7 (day 0 of the engine was a Saturday).
int WeekDayNumber(double day) {
  const long long d = std::llround(std::floor(day));
  return int(((d - 1) % 7 + 7) % 7) + 1;
}

}  // namespace

double TTicketEntry::ProvisionalDueDate(double today, int dueDays) {
  const int n = dueDays > 1 ? dueDays : 1;
  const double d = std::floor(today) + n;
  // The shop is closed on Sunday: a proposal that falls on one moves to
  // Monday (a Saturday ticket due in one day is due on Monday), as the
  // quick ticket's rule has it; any other day stays where it falls.
  return WeekDayNumber(d) == 1 ? d + 1 : d;
}

void TTicketEntry::wwDBDateTEnter(ui::Component*) {
  // 1.
  if (pos_.fromCobro1 == "C") {
    BackToOperator();
    return;
  }
  const double today = app::TodayNumber();
  // 2. Nothing before today can be picked; a date already on the ticket
  // that lies before it stays shown (the due-time list refuses it).
  pos_.wwDbdatet.MinDate = PickerDay(std::min(today, DueDayOf(pos_.wwDbdatet.DateTime())));
  // 3. a quick ticket goes straight to its lines
  if (!pos_.FastTicket2.empty()) {
    pos_.wwDBGrid1.Enabled = true;
    pos_.wwDBGrid1.SetFocus();
    return;
  }
  // 4.
  if (pos_.wwDBECliNum.Text().empty()) {
    if (pos_.wwDBECliNum.CanFocus()) pos_.wwDBECliNum.SetFocus();
    return;
  }
  // 5-6.
  pos_.Panel6.Visible = false;
  pos_.wwDBGrid3.Visible = false;
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const bool editing = inv.Active() && (inv.State() == kdb::dsEdit || inv.State() == kdb::dsInsert);
  // The shop's usual due time; a shop that has none set keeps the time the
  // ticket has (read as a time, a missing one is midnight: a promise nobody
  // made, over the one the clerk chose).
  if (editing)
    Guarded([&] {
      const kdb::TField& dueHour = pos_.wwTblSys->FieldByName("DueHour");
      if (!dueHour.IsNull()) inv.FieldByName("Timeout").SetAsDateTime(dueHour.AsDateTime());
    });
  // 7. a quick ticket reopened by its number keeps the day and time it
  // was promised for
  State.LastConv.clear();
  const bool reopenedQuick = pos_.FastTicket3 == "a" && pos_.ddateholder1 != 0;
  if (reopenedQuick && editing)
    Guarded([&] {
      inv.FieldByName("Timeout").SetAsDateTime(pos_.timeholder1);
      inv.FieldByName("Ddate").SetAsDateTime(pos_.ddateholder1);
      State.LastConv = "FT";
    });
  // 8.
  Guarded([&] {
    pos_.dmCountpc->Refresh();
    pos_.ShowPromisedPieces();
  });
  // 9.
  pos_.wwDbdatet.Color = ui::clYellow;
  pos_.wwDBComboBox2.Enabled = true;
  if (pos_.wwDBEInvNum.Text().empty()) {
    // 10. no number yet: back to the number field, the header kept
    pos_.wwDBComboBox2.Enabled = false;
    const std::string client = pos_.wwDBECliNum.Text();
    const std::string name = pos_.EdPatName.Text();
    Guarded([&] {
      inv.Cancel();
      inv.Append();
    });
    pos_.wwDBEOperator.Text = State.LastOperator;
    pos_.wwDBECliNum.Text = client;
    pos_.EdPatName.Text = name;
    if (pos_.wwDBEInvNum.CanFocus()) pos_.wwDBEInvNum.SetFocus();
  } else {
    // 11. The provisional due date goes on the ticket and the picker
    // proposes it (the same day for an account); the picker's date is what
    // the ticket keeps, so the shop's DueDays is what a ticket is due in
    // unless the operator picks another day.
    Guarded([&] {
      if (!editing) return;
      kdb::TField& ddate = inv.FieldByName("Ddate");
      if (!pos_.SplitOper.empty()) {
        if (const auto day = payments::HandedOverDateTime(pos_.SplitDate)) ddate.SetAsDateTime(*day);
      } else if (inv.FieldByName("Conv").AsString() != "FAST")
        ddate.SetAsDateTime(ProvisionalDueDate(today, SysInt("DueDays")));
    });
    if (pos_.wwDBEOperator.Text().empty()) {
      BackToOperator();
      return;
    }
    // The picker's day is the one the ticket is saved with: a reopened
    // quick ticket's promised day, else the shop's usual one.
    // A follow-on ticket is due with the ticket before it: the picker shows
    // that day, or leaving it would put the usual one on the ticket.
    const auto followOn = pos_.SplitOper.empty() ? std::nullopt : payments::HandedOverDateTime(pos_.SplitDate);
    pos_.wwDbdatet.DateTime = PickerDay(followOn          ? std::floor(*followOn)
                                        : reopenedQuick   ? std::floor(pos_.ddateholder1)
                                        : AccountNameRule() ? today
                                                            : ProvisionalDueDate(today, SysInt("DueDays")));
  }
  // 12. A follow-on ticket is due when the ticket before it is: the time
  // list opens on that time, not the shop's usual hour, so that Enter
  // through it keeps it.
  if (!pos_.SplitOper.empty()) {
    pos_.wwDbdatet.Enabled = true;
    pos_.wwDBComboBox2.Enabled = true;
    Guarded([&] {
      if (!editing) return;
      if (const auto time = payments::HandedOverDateTime(pos_.SplitTime))
        inv.FieldByName("Timeout").SetAsDateTime(*time);
      if (const auto day = payments::HandedOverDateTime(pos_.SplitDate)) inv.FieldByName("Ddate").SetAsDateTime(*day);
    });
  }
  // 13.
  pos_.TimerDateDTDropdw.Enabled = false;
  pos_.TimerDateDTDropdw.Enabled = true;
}

void TTicketEntry::wwDBDateTExit(ui::Component*) {
  // 1-3.
  if (pos_.fromCobro1 == "C") {
    BackToOperator();
    return;
  }
  pos_.altmsgV.clear();
  if (!pos_.FastTicket2.empty()) return;
  const double day = DueDayOf(pos_.wwDbdatet.DateTime());
  Guarded([&] {
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    if (inv.Active() && (inv.State() == kdb::dsEdit || inv.State() == kdb::dsInsert))
      inv.FieldByName("Ddate").SetAsDateTime(day);
  });
  // 5-7. the day's promised pieces against the shop's capacity: a warning,
  // never a refusal
  bool full = false;
  bool found = false;
  Guarded([&] {
    kdb::TKDBTable& c = *pos_.dmCountpc;
    OpenIfClosed(c);
    c.Refresh();
    found = c.Locate("DDate", kdb::TKDBVariant::DateTime(day), 0);
    if (!found) return;
    full = c.FieldByName("TotalpcC").AsInteger() > pos_.totalpcp;
    for (int n = 1; n <= 10; ++n)
      if (c.FieldByName("Pices" + std::to_string(n)).AsInteger() > pos_.totalpcpN[std::size_t(n)]) full = true;
  });
  if (full && pos_.SplitOper.empty()) {
    JZoombClick(nullptr);
    PaintGrid(kDayFull);
  } else {
    PaintGrid(kDayFits);
  }
  // 8-11. (The keyboard's zoom button follows the pads' page control
  // alone: it shows while that has the focus, never elsewhere.)
  pos_.wwDbdatet.Color = ui::clWindow;
  if (pos_.fromwhereflag == "SBCancel") {
    pos_.fromwhereflag.clear();
    return;
  }
  ui::Control* target = pos_.FocusTarget();
  if (target == &pos_.wwDBECliNum || target == &pos_.wwDBEInvNum) return;
  if (!pos_.SplitOper.empty()) {
    pos_.wwDBGrid1.Enabled = true;
    pos_.wwDBECliNum.Color = ui::clWindow;
    return;
  }
  pos_.wwDBComboBox2.Enabled = true;
  if (pos_.wwDBComboBox2.CanFocus()) pos_.wwDBComboBox2.SetFocus();
}

void TTicketEntry::wwDBDateTKeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  if (pos_.wwDBComboBox2.CanFocus()) pos_.wwDBComboBox2.SetFocus();
}

void TTicketEntry::wwDBDateTCloseUp(ui::Component*) {
  ui::Control& next = pos_.wwDBEInvNum.Text().empty() ? static_cast<ui::Control&>(pos_.wwDBEInvNum)
                                                       : static_cast<ui::Control&>(pos_.wwDBComboBox2);
  if (next.CanFocus()) next.SetFocus();
  else if (pos_.wwDBEInvNum.CanFocus()) pos_.wwDBEInvNum.SetFocus();
}

void TTicketEntry::wwDbdatetMouseEnter(ui::Component*) {
  if (!pos_.wwDBEInvNum.Text().empty() || !pos_.wwDbdatet.Enabled()) return;
  pos_.wwDbdatet.Enabled = false;
  dateOffUnderMouse_ = true;
}

void TTicketEntry::wwDbdatetMouseLeave(ui::Component*) {
  // Only what the pointer's entry disabled comes back: a box the ticket
  // keeps closed stays closed.
  if (!dateOffUnderMouse_) return;
  dateOffUnderMouse_ = false;
  pos_.wwDbdatet.Enabled = true;
}

void TTicketEntry::TimerDateDTDropdwTimer(ui::Component*) {
  pos_.TimerDateDTDropdw.Enabled = false;
  if (pos_.wwDBECliNum.Text().empty() || !pos_.wwDbdatet.Focused()) return;
  if (!pos_.wwDbdatet.DroppedDown()) pos_.wwDbdatet.DroppedDown = true;
  pos_.wwDbdatet.Font.Size = 17;
}

void TTicketEntry::wwDBComboBox2Enter(ui::Component*) {
  pos_.Panel6.Visible = false;
  const double today = app::TodayNumber();
  const double day = DueDayOf(pos_.wwDbdatet.DateTime());
  const bool revising = pos_.ChangeInv == "A";
  if (day > today + 7 && !revising) {
    pos_.wwDBGrid1.Color = ui::clRed;
    pos_.Color = ui::clRed;
    ui::ShowMessage(kFarDate);
    pos_.Color = ui::clSkyBlue;
    pos_.wwDbdatet.Color = ui::clRed;
    pos_.wwDbdatet.Font.Color = ui::clWhite;
  } else {
    pos_.wwDbdatet.Color = ui::clWhite;
    pos_.wwDbdatet.Font.Color = ui::clBlack;
  }
  // A ticket being revised may keep a past due date; a new one may not.
  if (day < today && !revising) {
    ui::ShowMessage(kPastDate);
    pos_.TimerDateDTDropdw.Enabled = false;
    pos_.TimerDateDTDropdw.Enabled = true;
    pos_.wwDbdatet.SetFocus();
    return;
  }
  pos_.wwDBGrid3.Visible = false;
  pos_.wwDBComboBox2.Color = ui::clYellow;
  pos_.wwDBComboBox2.DroppedDown = true;
}

void TTicketEntry::wwDBComboBox2CloseUp(ui::Component*) {
  // 1. the time of the item chosen ("8:00:00") on the ticket
  const int i = pos_.wwDBComboBox2.ItemIndex();
  if (i >= 0 && i < pos_.wwDBComboBox2.Items.Count()) {
    int hh = 0, mm = 0, ss = 0;
    if (std::sscanf(pos_.wwDBComboBox2.Items[i].c_str(), "%d:%d:%d", &hh, &mm, &ss) >= 2)
      Guarded([&] {
        kdb::TKDBTable& inv = *pos_.wwTBLInv;
        if (inv.State() != kdb::dsEdit && inv.State() != kdb::dsInsert) return;
        inv.FieldByName("Timeout").SetAsDateTime((hh * 3600 + mm * 60 + ss) / 86400.0);
        // A follow-on ticket's time, handed over from the ticket before
        // when its lines open, gives way to the one the clerk chose here.
        pos_.SplitTime.clear();
      });
  }
  pos_.wwDBComboBox2.Color = ui::clWindow;
  if (pos_.wwDBEOperator.Text().empty()) {
    BackToOperator();
    return;
  }
  if (pos_.fromwhereflag == "SBCancel") {
    pos_.fromwhereflag.clear();
    return;
  }
  ui::Control* focused = pos_.ActiveControl();
  if (focused == &pos_.wwDBECliNum || focused == &pos_.wwDBEInvNum || focused == &pos_.wwDbdatet) return;
  pos_.wwDBGrid1.Enabled = true;
  pos_.fromwhereflag2 = "Box2";
  pos_.wwDBGrid1.SetFocus();
}

void TTicketEntry::wwDBComboBox2Exit(ui::Component*) {
  pos_.wwDBComboBox2.Color = ui::clWindow;
  // Left, its list closes: an open list holds the keyboard and the next
  // click, which belong to the control the clerk went on to.
  pos_.wwDBComboBox2.DroppedDown = false;
}

void TTicketEntry::JetButton3Click(ui::Component*) {
  // The rebuild ends on a fresh ticket: a ticket in hand (numbered, new or
  // recalled) is finished or dropped first, as the menu's item is shut
  // while lines are entered. Nothing of it is touched here.
  {
    kdb::TKDBTable& inv = *pos_.wwTBLInv;
    if (inv.Active() && inv.State() != kdb::dsBrowse && !inv.FieldByName("Num").IsNull() &&
        inv.FieldByName("Num").AsInteger() > 0) {
      ui::ShowMessage(app::InScreenLanguage(
          "Guarde o cancele la factura " + inv.FieldByName("Num").AsString() +
              " antes de recalcular las piezas prometidas.",
          "Save or drop ticket " + inv.FieldByName("Num").AsString() + " before the promised pieces are recounted."));
      return;
    }
  }
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  kdb::TKDBTable& c = *pos_.dmCountpc;
  struct Restore {
    app::TPosF& pos;
    ~Restore() {
      ui::App().SetScreenCursor(ui::Cursor::Default);
      for (kdb::TKDBTable* t : {pos.wwTBLInv, pos.wwTblinvl2, pos.dmCountpc})
        if (t->ControlsDisabled()) t->EnableControls();
    }
  } restore{pos_};
  bool ready = false;
  try {
    // 1. conveyor look-ups older than 60 days of clients without open tickets
    kdb::TKDBQuery& del = *pos_.QDelconvvw;
    del.Close();
    del.SetSQL({"delete from Convvw C", "where", "C.date < current_date-60", "and Pat not in (select pat from inv)"});
    Guarded([&] { del.ExecSQL(); });
    del.UnPrepare();
    // 2-4.
    for (kdb::TKDBTable* t : {pos_.wwTBLInv, pos_.wwTblinvl2, pos_.dmCountpc}) t->DisableControls();
    OpenIfClosed(*pos_.wwTBLInv);
    // The counts come from the stored tickets; a ticket in hand (new, or
    // recalled to be changed) is none of them yet and stays in hand: moving
    // the window onto another open ticket would have the next save count
    // that one again.
    if (pos_.wwTBLInv->State() == kdb::dsBrowse) {
      pos_.wwTBLInv->Refresh();
      pos_.wwTBLInv->First();
    }
    OpenIfClosed(c);
    ready = true;
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
  // The counts are emptied and refilled in one transaction on countpc, the
  // lock every save takes to add its pieces: a save on another counter
  // waits for the rebuild rather than adding to a half-made table, and a
  // rebuild that fails or dies part-way leaves the counts as they were.
  kdb::TKDBDatabase* db = c.Database();
  bool started = false;
  if (ready) try {
    db->StartTransaction({"countpc"});
    started = true;
    c.Refresh();
    c.First();
    while (!c.Eof()) c.Delete();
    // 5. The statement names no columns: its values land in countpc's own
    // column order (date, ten departments, conveyor count, label).
    kdb::TKDBQuery& q = *pos_.wwKDBQuery1;
    q.Close();
    q.SetSQL(PromisedPiecesStatement(false));
    const double today = app::TodayNumber();
    q.ParamByName("startdate").SetAsDate(today - 17);
    q.ParamByName("startdate2").SetAsDate(today + 15);
    q.ExecSQL();
    q.Close();
    // 6. days gone by
    c.Refresh();
    c.First();
    while (!c.Eof() && c.FieldByName("DDate").AsDateTime() < today) c.Delete();
    db->Commit();
    c.FlushBuffers();
  } catch (const std::exception& e) {
    Guarded([&] { c.Cancel(); });
    if (started) Guarded([&] { db->Rollback(); });
    ui::ShowMessage(std::string("Las piezas prometidas no se recalcularon: ") + e.what());
  }
  for (kdb::TKDBTable* t : {pos_.wwTBLInv, pos_.wwTblinvl2, pos_.dmCountpc})
    if (t->ControlsDisabled()) t->EnableControls();
  // 8. a fresh ticket over the new counts
  wwDBEOperatorEnter(nullptr);
  Guarded([&] {
    c.First();
    c.Cancel();
    c.Refresh();
    pos_.ShowPromisedPieces();
  });
  // 10-11.
  ShowOverDue();
  SBFillGridClick(nullptr);
}

void TTicketEntry::JZoombClick(ui::Component*) {
  app::ShowForm("TZoomGF", "ZOOM", app::FormContext{&pos_, {}});
}

void TTicketEntry::SBFillGridClick(ui::Component*) {
  for (int col = 1; col < 7; ++col)
    for (int r = 0; r < 13; ++r) pos_.StringGrid1[std::size_t(col)][std::size_t(r)].clear();
  Guarded([&] {
    kdb::TKDBTable& c = *pos_.dmCountpc;
    OpenIfClosed(c);
    const kdb::TBookmark here = c.GetBookmark();
    c.First();
    const char* fields[13] = {"DDate",   "Pices1", "Pices2", "Pices3", "Pices4",   "Pices5", "Pices6",
                              "Pices7",  "Pices8", "Pices9", "Pices10", "TotalpcC", "WeekDay"};
    for (int col = 1; col < 7 && !c.Eof(); ++col, c.Next())
      for (int r = 0; r < 13; ++r) {
        kdb::TField* f = c.FindField(fields[r]);
        pos_.StringGrid1[std::size_t(col)][std::size_t(r)] = f ? f->AsString() : std::string();
      }
    Guarded([&] { c.GotoBookmark(here); });
  });
  PaintGrid(gridColor_);
}

}  // namespace counter
