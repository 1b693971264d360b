// The time clock's and the pressers' rules on a real data folder:
// passwords hashed as operators' are, the manager number never enrolled
// from the clock, badges, hours paired per employee, the punch export read
// back, and the pieces per employee.

#include "app/time_clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/operators.h"
#include "app/schema.h"
#include "tests/app/support/shop_data.h"

namespace {

// Exercises the employee, punch and pressed-piece functions directly on tables in a ShopData
// folder, with no form involved. The tests write rows through the same functions the program
// offers, or append them raw to imitate older data, and then check results, stored fields and
// exported text. Days are whole numbers counted from kDay and times are fractions of a day made by
// At, so 9:00 is 540 / 1440 = 0.375.
const double kDay = 46027;  // 2026-01-05
double At(int h, int m) { return (h * 60 + m) / 1440.0; }

TEST(TimeClock, PasswordsAreHashedAndTheManagerIsNeverSelfEnrolled) {
  apptest::ShopData data;
  data.With("Employee");
  kdb::TKDBTable& e = data.Open("Employee");
  // Refused for the number alone: the two passwords match and no such employee exists yet.
  EXPECT_EQ(app::EnrolEmployee(e, "99", "Anyone", "x", "x"), app::EnrolResult::Manager);
  EXPECT_EQ(app::EnrolEmployee(e, "12", "Ana", "clave1", "clave2"), app::EnrolResult::Mismatch);
  // Two empty passwords do match each other, so they need a result of their own.
  EXPECT_EQ(app::EnrolEmployee(e, "12", "Ana", "", ""), app::EnrolResult::Empty);
  // Differs from its repeat only in case and is accepted.
  EXPECT_EQ(app::EnrolEmployee(e, "12", "Ana", "clave1", "CLAVE1"), app::EnrolResult::Ok);
  // An existing number is not enrolled over, even with a valid password pair; the count stays at
  // one row.
  EXPECT_EQ(app::EnrolEmployee(e, "12", "Otra", "y", "y"), app::EnrolResult::Exists);
  EXPECT_EQ(e.RecordCount(), 1);
  ASSERT_TRUE(e.Locate("Employee", kdb::TKDBVariant::String("12"), 0));
  const std::string stored = e.FieldByName("Pass").AsString();
  EXPECT_TRUE(app::IsPasswordHash(stored)) << stored;
  EXPECT_EQ(stored.find("CLAVE1"), std::string::npos);
  EXPECT_TRUE(app::CheckEmployee(e, "12", "clave1"));
  EXPECT_FALSE(app::CheckEmployee(e, "12", "clave"));
  EXPECT_FALSE(app::CheckEmployee(e, "13", "clave1"));
  EXPECT_FALSE(app::CheckEmployee(e, "12", ""));
  // A password kept in clear by an older folder is accepted once and
  // replaced by its hash.
  apptest::ShopData::Append(e, {{"Employee", "14"}, {"Pass", "VIEJA"}, {"Name", "Luis"}});
  // This check also writes: on a match with clear text it replaces the field with the hash. The
  // last check shows that the same password still works against that hash.
  EXPECT_TRUE(app::CheckEmployee(e, "14", "vieja"));
  ASSERT_TRUE(e.Locate("Employee", kdb::TKDBVariant::String("14"), 0));
  EXPECT_TRUE(app::IsPasswordHash(e.FieldByName("Pass").AsString()));
  EXPECT_TRUE(app::CheckEmployee(e, "14", "VIEJA"));
}

TEST(TimeClock, AnOlderTableIsWidenedKeepingItsRows) {
  apptest::ShopData data;
  app::TableSpec old = app::TableOf("Employee");
  // Narrows the password field to ten characters, as in the older table, which is too short for a
  // hash.
  old.fields[1].size = 10;
  kdb::TKDBTable& e = data.Table("Employee");
  app::CreateTableFrom(old, e);
  e.Open();
  apptest::ShopData::Append(e, {{"Employee", "21"}, {"Pass", "ABC"}, {"Name", "Rosa"}});
  e.Close();
  // True when the table was changed and false when it was already wide enough, so a repeated call
  // does no harm. The table is closed around both calls.
  EXPECT_TRUE(app::WidenEmployeePass(e));
  EXPECT_FALSE(app::WidenEmployeePass(e));
  e.Open();
  EXPECT_EQ(e.RecordCount(), 1);
  // The clear password survived the widening, and the hash written by this check now fits the
  // field.
  EXPECT_TRUE(app::CheckEmployee(e, "21", "abc"));
  ASSERT_TRUE(e.Locate("Employee", kdb::TKDBVariant::String("21"), 0));
  EXPECT_TRUE(app::IsPasswordHash(e.FieldByName("Pass").AsString()));
}

TEST(TimeClock, ABadgeCarriesNumberAndPassword) {
  const app::Badge b = app::SplitBadge("0000000012SECRETO123");
  EXPECT_EQ(b.Number, "0000000012");
  EXPECT_EQ(b.Password, "SECRETO123");
  // A text no longer than the number part gives an empty password.
  EXPECT_EQ(app::SplitBadge("12").Password, "");
}

TEST(TimeClock, HoursArePairedPerEmployeeAndExported) {
  apptest::ShopData data;
  data.With("Attend");
  kdb::TKDBTable& a = data.Open("Attend");
  // Stored out of order and interleaved: A 08:00-12:00, B 09:00-17:30,
  // A in again 13:00 with no out; B's in of the next day closes nothing.
  app::Punch(a, "b", "O", kDay, At(17, 30));
  app::Punch(a, "A", "O", kDay, At(12, 0));
  app::Punch(a, "A", "I", kDay, At(8, 0));
  app::Punch(a, "B", "I", kDay, At(9, 0));
  app::Punch(a, "A", "I", kDay, At(13, 0));
  app::Punch(a, "B", "I", kDay + 1, At(8, 0));
  app::Punch(a, "B", "O", kDay - 40, At(8, 0));
  // Both ends of the range count: the in punch of kDay + 1 is included and only the one 40 days
  // back drops out, leaving six of seven.
  const auto rows = app::PunchesOf(a, kDay - 7, kDay + 1);
  ASSERT_EQ(rows.size(), 6u);
  // Rows come out by employee and then by time, with the hours on the in punch: A 8:00 to 12:00 is
  // 4 h, B 9:00 to 17:30 is 8 h 30. An in punch with no out after it counts zero.
  const struct {
    const char *employee, *io;
    int hours, minutes;
  } expected[] = {{"A", "I", 4, 0}, {"A", "O", 0, 0}, {"A", "I", 0, 0},
                  {"B", "I", 8, 30}, {"B", "O", 0, 0}, {"B", "I", 0, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i].Employee, expected[i].employee) << i;
    EXPECT_EQ(rows[i].InOut, expected[i].io) << i;
    EXPECT_EQ(rows[i].Hours, expected[i].hours) << i;
    EXPECT_EQ(rows[i].Minutes, expected[i].minutes) << i;
  }
  // 4 plus 8.5; the open punches add nothing.
  EXPECT_DOUBLE_EQ(app::TotalHours(rows), 12.5);
  EXPECT_EQ(app::PunchesOf(a, kDay, kDay, "b").size(), 2u);

  const std::string path = data.Folder() + "/PayR.txt";
  // Noon is written as 12:00 PM and 13:00 as 01:00 PM, so the text covers both sides of the
  // twelve-hour change.
  app::ExportPunchesCsv(app::PunchesOf(a, kDay, kDay, "A"), path);
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(),
            "A,2026-01-05,08:00:00.000 AM,I,04:00,4,0\r\n"
            "A,2026-01-05,12:00:00.000 PM,O,00:00,0,0\r\n"
            "A,2026-01-05,01:00:00.000 PM,I,00:00,0,0\r\n");
}

TEST(PiecesPerEmployee, WeightedPiecesPerDayAndPerEmployee) {
  apptest::ShopData data;
  data.With("PressPcs");
  kdb::TKDBTable& p = data.Open("PressPcs");
  EXPECT_EQ(app::kDifficultyGrades[5].first, "150%");
  // Forty pieces at 150% weigh 60, and the ten plain ones below bring JO to 50 pieces and 70
  // weighted. "jo" and "JO" are one employee, and two entries at the same time are both kept.
  app::SavePressEntry(p, "jo", 40, app::kDifficultyGrades[5].second, kDay, At(9, 0));
  app::SavePressEntry(p, "JO", 10, 1.0, kDay, At(9, 0));
  app::SavePressEntry(p, "AL", 20, 0.5, kDay - 1, At(10, 0));
  // Thirty days back is outside the seven-day range of the first query but inside the sixty days
  // of the second, where AL's 20 and 99 make 119.
  app::SavePressEntry(p, "AL", 99, 1.0, kDay - 30, At(10, 0));
  const auto days = app::PiecesPerDay(p, kDay - 7, kDay);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].Employee, "AL");
  EXPECT_EQ(days[0].Pieces, 20);
  EXPECT_DOUBLE_EQ(days[0].Weighted, 10);
  EXPECT_EQ(days[1].Employee, "JO");
  EXPECT_EQ(days[1].Pieces, 50);
  EXPECT_DOUBLE_EQ(days[1].Weighted, 70);
  const auto totals = app::PiecesPerEmployee(p, kDay - 60, kDay);
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].Pieces, 119);
}

}  // namespace
