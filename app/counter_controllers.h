#pragma once
// Every controller of the counter's main window and the payment forms, in
// the order the program installs them: the program calls this once, and a
// test of the whole counter calls it to run exactly what the program runs.
// Order matters: ticket entry binds the invoice field's own handlers only
// where the pick-up, installed after it, binds none.

#include "counter/counter_payments.h"
#include "counter/invoice_numbering.h"
#include "counter/pickup.h"
#include "counter/quick_ticket.h"
#include "counter/receipt_printing.h"
#include "counter/save_ticket.h"
#include "counter/tag_printing.h"
#include "counter/tag_reprint.h"
#include "counter/ticket_entry.h"
#include "counter/ticket_panel.h"
#include "customers/client_panel.h"
#include "garments/barcode_forms.h"
#include "garments/conveyor_form.h"
#include "garments/conveyor_grid.h"
#include "garments/history_form.h"
#include "garments/invoice_dialogs.h"
#include "payments/cobro1_form.h"
#include "customers/register_accounts.h"
#include "app/pieces_by_employee.h"
#include "app/time_clock_form.h"
#include "customers/hotel_forms.h"
#include "app/maintenance_forms.h"
#include "app/sql_console.h"

namespace app {

inline void InstallCounterControllers() {
  // Once per process: several tests of the whole counter may share one.
  static bool installed = false;
  if (installed) return;
  installed = true;
  customers::BindToCounter();
  counter::TInvoiceNumbering::Install();
  counter::TTicketEntry::Install();
  counter::TReceiptPrinting::Install();
  counter::TTagPrinting::Install();
  counter::TTagReprint::Install();
  counter::TSaveTicket::Install();
  counter::TQuickTicket::Install();
  counter::TTicketPanel::Install();
  counter::TPickup::Install();
  counter::TCounterPayments::Install();
  payments::RegisterPaymentForms();
  garments::RegisterHistoryForms();
  garments::RegisterInvoiceDialogs();
  garments::TConveyorGrid::Install();
  garments::RegisterConveyorForms();
  garments::RegisterBarcodeForms();
  customers::RegisterAccountForms();
  RegisterTimeClockForms();
  RegisterPiecesForms();
  customers::RegisterHotelForms();
  RegisterMaintenanceForms();
  RegisterSqlConsoleForms();
}

}  // namespace app
