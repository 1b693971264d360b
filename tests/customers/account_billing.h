#pragma once
// Two tickets of a guest billed to a hotel's account on one AR invoice,
// through the invoice form's controls, as the tests of billed tickets start.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "customers/ar_billing_form.h"
#include "platform/report/report.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/payment_shop.h"

namespace custtest {

constexpr std::int64_t kHotelMar = 7875551234;

// Tickets 701 (120.00 and 7.00 tax) and 702 (100.00 and 7.00) of a guest,
// and the hotel HOTEL MAR, owing 10.00.
inline paytest::Shop HotelMarShop() {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(701, "120.00", "7.00"),
                                        paytest::MakeTicket(702, "100.00", "7.00")});
  paytest::Client hotel;
  hotel.Num = kHotelMar;
  hotel.LastNames = "HOTEL MAR";
  hotel.Balance = "10.00";
  shop.clients.push_back(hotel);
  return shop;
}

// The hotel's account lists 701 and 702; the AR tables start empty, the
// last AR invoice number 9.
inline void ListOnTheAccount(apptest::ShopData& data) {
  data.With("ConvVw").With("ARmde").With("Arinv").With("ARnum", {{{"Invnum", "9"}}});
  data.With("ArInvNum", {{{"ARClient", "7875551234"}, {"InvNum", "701"}, {"Department", "G"}, {"Select", "No"}},
                         {{"ARClient", "7875551234"}, {"InvNum", "702"}, {"Department", "G"}, {"Select", "No"}}});
}

// The invoice form on the counter `pos`: the hotel (`client`) typed, every listed
// ticket selected, printed and saved. `selected` sees the form once all are
// selected.
inline void BillThroughTheForm(ui::ScopedHeadless& h, app::TPosF& pos,
                               const std::function<void(customers::TARmiF&)>& selected = {},
                               const std::string& client = "7875551234") {
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  auto billing = ui::CreateForm<customers::TARmiF>(pos);
  h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    billing->EdNumCliente.UserClick();
    f.Type(client + "\t");
    billing->BtnSelectAll.UserClick();
    if (selected) selected(*billing);
    billing->BtnImprime.UserClick();
    billing->BtnGuardar.UserClick();
    billing->BitBtn1.UserClick();
  });
  billing->ShowModal();
  rpt::SetPrinterSubmit({});
}

// The hotel's balance as stored.
inline std::string HotelMarBalance(apptest::ShopData& data) {
  kdb::TKDBTable& pat = data.Open("pat");
  std::string out;
  if (pat.Locate("Num", kdb::TKDBVariant::Int64(kHotelMar), 0)) out = pat.FieldByName("Balance").AsString();
  pat.Close();
  return out;
}

}  // namespace custtest
