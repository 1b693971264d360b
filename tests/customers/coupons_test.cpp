// The coupon maker and the automatic coupon's settings on the counter's
// window over a data folder built from the catalogue: the code rebuilt
// from the expiry date, a code without "*" refused, the card written as
// "Promo.pdf" on its paper and the eight-coupon page, their bar codes
// decoded with zbarimg.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/main_window.h"
#include "customers/client_panel.h"
#include "customers/coupons.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/failing_write.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/support/kdb_test_support.h"

namespace {

using apptest::Rows;

// Each test runs a real counter window and a coupon form over a small set of tables. What the form
// prints is caught as PDF bytes, which poppler's tools and zbarimg then read back, so the checks
// look at the finished page and not only at the form's fields.
class Coupons : public ::testing::Test {
 protected:
  // The clock is fixed at 5 March 2024, so the expiry dates expected below don't depend on the day
  // of the run.
  Coupons() : h(ui::MakeDateTime(2024, 3, 5, 9, 0)) {}
  void SetUp() override {
    std::map<std::string, Rows> rows = {
        {"system", {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Inv_Text6", "."}, {"Inv_Text5", "Gracias"}}}},
        {"PriceL", {{{"Num", "11"}, {"MenuPosition", "36"}, {"Description", "Cupon 10"}, {"Price", "10"},
                     {"Pieces", "30"}}}}};
    pos = &custtest::OpenCounter(data, rows);
    form = ui::CreateForm<customers::TCuponMakerF>(*pos);
    form->WorkFolder = folder.Path();
    // A printed job is written to printed.pdf in the test's own folder. The callback holds this
    // fixture's pointer, so TearDown must unset it before the fixture is gone.
    rpt::SetPrinterSubmit([this](const std::string&, const std::string& pdf, const std::string&, int) {
      std::ofstream(folder.File("printed.pdf"), std::ios::binary) << pdf;
    });
  }
  void TearDown() override {
    rpt::SetPrinterSubmit({});
    // The form was created over the counter window, so it goes before FreeForms releases that
    // window.
    form.reset();
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  // The handler has to be registered before ShowModal, which returns only once the dialog is over.
  // The steps in act therefore run while the form is up, and BitBtn1 is clicked after them.
  void Run(const std::function<void()>& act) {
    h.driver.OnModal("TCuponMakerF", [&](ui::Form&) {
      act();
      form->BitBtn1.UserClick();
    });
    form->ShowModal();
  }
  // Only the first page is rendered, at 300 dpi, and each call overwrites page.png. The result
  // holds one "TYPE:data" line per symbol reported.
  std::string Codes(const std::string& pdf) {
    custtest::Shell("pdftoppm -png -r 300 -singlefile " + pdf + " " + folder.File("page"));
    return custtest::Shell("zbarimg -q " + folder.File("page.png"));
  }
  ui::ScopedHeadless h;
  kdbtest::TempDir folder;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
  std::unique_ptr<customers::TCuponMakerF> form;
};

TEST_F(Coupons, ExpiryDateRebuildsTheCode) {
  // The asterisk and the first four digits stay and the last eight become year, month and day:
  // *1102 + 20240305.
  EXPECT_EQ(customers::CouponCode("*110220080101", 2024, 3, 5), "*110220240305");
  Run([&] {
    EXPECT_EQ(form->Edit5.Text(), "*110220080101");
    EXPECT_EQ(form->Edit6.Text(), "Tintoreria Sol");
    form->wwDBDateTimePicker1.UserClick();
    form->wwDBDateTimePicker1.DroppedDown = true;
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2024, 4, 9));
    form->wwDBDateTimePicker1.DroppedDown = false;
    EXPECT_EQ(form->Edit5.Text(), "*110220240409");
  });
}

TEST_F(Coupons, CodeWithoutAsteriskPrintsNothing) {
  // The recorded jobs live outside the fixture, so one left by an earlier test would break the
  // emptiness check below.
  rpt::ClearRecordedJobs();
  h.dialogs.AcknowledgeMessages();
  Run([&] {
    form->Edit5.Text = std::string("110220080101");
    form->SpeedButton2.UserClick();
  });
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"El codigo de barra debe comensar con un asterisco *"});
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

TEST_F(Coupons, SmallCardIsPromoPdfWithItsBarCode) {
  h.dialogs.Cancel();  // the print dialog after the preview
  Run([&] {
    form->RadioGroup1.UserSelect(1);
    form->Edit1.Text = std::string("10% de descuento");
    form->SpeedButton2.UserClick();
  });
  const std::string info = custtest::Shell("pdfinfo " + folder.File("Promo.pdf"));
  double w = 0, hh = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + info.find("Page size:"), "Page size: %lf x %lf", &w, &hh), 2) << info;
  // PDF sizes are in points, 72 to the inch: 216 points give 76.2 mm and 252 give 88.9 mm, with
  // half a millimetre allowed for rounding.
  EXPECT_NEAR(w * 25.4 / 72, 76.2, 0.5);
  EXPECT_NEAR(hh * 25.4 / 72, 88.9, 0.5);
  const std::string text = custtest::Shell("pdftotext " + folder.File("Promo.pdf") + " -");
  // The expected expiry is thirty days after the fixed clock: 5 March plus 30 days is 4 April.
  for (const char* s : {"Tintoreria Sol", "10% de descuento", "Expira 04/04/2024"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // In Code 39 the asterisk is the start and stop character, so the decoder leaves it out. The
  // date picker is not touched here, and the code keeps its initial digits.
  EXPECT_EQ(Codes(folder.File("Promo.pdf")), "CODE-39:110220080101\n");
}

TEST_F(Coupons, EightCouponsToAPageEachWithTheSameCode) {
  h.dialogs.AnswerPrinter("", 1);
  Run([&] { form->SpeedButton2.UserClick(); });
  const std::string text = custtest::Shell("pdftotext " + folder.File("printed.pdf") + " -");
  size_t n = 0;
  for (size_t at = text.find("Expira"); at != std::string::npos; at = text.find("Expira", at + 1)) ++n;
  EXPECT_EQ(n, 8u) << text;
  const auto& page = rpt::RecordedJobs().back().Pages.at(0);
  EXPECT_EQ(std::count(page.begin(), page.end(), std::string("110220080101")), 8);
  // Eight equal symbols are reported as a single line, so this proves that no different code was
  // read; the number of coupons rests on the two counts above.
  EXPECT_EQ(Codes(folder.File("printed.pdf")), "CODE-39:110220080101\n");
}

TEST_F(Coupons, AutomaticCouponSettingsAreSaved) {
  customers::TCuponPromoF promo(*pos);
  h.driver.OnModal("TCuponPromoF", [&](ui::Form&) {
    EXPECT_EQ(promo.EdDescription.Text(), "Cupon 10");
    EXPECT_EQ(promo.LabPecC.Caption(), "");
    // Selecting everything first makes the typed text replace the loaded value instead of adding
    // to it.
    auto type = [&](ui::DBEdit& e, const std::string& text) {
      e.UserClick();
      e.SelectAll();
      promo.Type(text);
    };
    type(promo.EdDescription, "Cupon 15%");
    // The label follows the description as it is typed: empty for "Cupon 10", "%" for "Cupon 15%",
    // before anything is saved.
    EXPECT_EQ(promo.LabPecC.Caption(), "%");
    type(promo.EdPieces2, "5");
    type(promo.EdComment, "NO");
    promo.Button1.UserClick();
    promo.BitBtn1.UserClick();
  });
  promo.ShowModal();
  kdb::TKDBTable& l = data.Open("PriceL");
  ASSERT_TRUE(l.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(11), kdb::TKDBVariant::Integer(36)}, 0));
  EXPECT_EQ(l.FieldByName("Description").AsString(), "Cupon 15%");
  EXPECT_EQ(l.FieldByName("Pieces2").AsInteger(), 5);
  kdb::TKDBTable& s = data.Open("system");
  s.First();
  EXPECT_EQ(s.FieldByName("Inv_Text5").AsString(), "NO");
}

// The coupon's line and the printed comment are one setting: a disk that
// fails at any write of the save leaves both as they were, or both saved.
TEST_F(Coupons, AutomaticCouponSettingsAreWrittenWholeOrNotAtAll) {
  // Reads both halves of the setting from their two tables as "line|comment", closing each table
  // so that none stays open into the next round.
  auto stored = [&] {
    kdb::TKDBTable& l = data.Open("PriceL");
    l.Locate("Num;MenuPosition", {kdb::TKDBVariant::Integer(11), kdb::TKDBVariant::Integer(36)}, 0);
    const std::string line = l.FieldByName("Description").AsString();
    l.Close();
    kdb::TKDBTable& s = data.Open("system");
    s.First();
    const std::string comment = s.FieldByName("Inv_Text5").AsString();
    s.Close();
    return line + "|" + comment;
  };
  bool saved = false;
  int failed = 0;
  // Each round makes a later write fail, until k is past the last write of the save and it
  // succeeds. A save of three writes would fail for k = 1 to 3 and end the loop at k = 4.
  for (int k = 1; k <= 40 && !saved; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    customers::TCuponPromoF promo(*pos);
    std::string error;
    h.driver.OnModal("TCuponPromoF", [&](ui::Form&) {
      auto type = [&](ui::DBEdit& e, const std::string& text) {
        e.UserClick();
        e.SelectAll();
        promo.Type(text);
      };
      type(promo.EdDescription, "Cupon 15%");
      type(promo.EdComment, "NO");
      {
        // The failure covers the save alone; the disk works again before the form is closed and
        // the tables are read.
        apptest::FailingWrite disk(k);
        error = kdbtest::ErrorOf([&] { promo.Button1.UserClick(); });
      }
      promo.BitBtn1.UserClick();
    });
    promo.ShowModal();
    saved = error == "no error";
    failed += !saved;
    EXPECT_EQ(stored(), saved ? "Cupon 15%|NO" : "Cupon 10|Gracias") << error;
    // A half-written setting would be the next round's starting point, so the later results would
    // mean nothing.
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(saved);
  // Without this, a save that never met the failing disk would pass in the first round.
  EXPECT_GT(failed, 0) << "the save writes to the disk";
}

}  // namespace
