// Calculated items with a formula of their own: the formula language on a
// table of cases, formulas that make no sense refused before anything
// prints, and a template whose calculation multiplies and joins fields of
// each record, printed to PDF beside a calculation still given by one of
// the program's events, and read back with pdftotext.
#include <gtest/gtest.h>

#include <map>

#include "platform/report/expression.h"
#include "platform/report/report.h"
#include "tests/platform/report_support.h"

namespace report_formula_test {

rpt::ExprValue Work(const std::string& formula, const std::map<std::string, std::string>& record = {}) {
  rpt::Expression e(formula);
  return e.Evaluate([&](const std::string& name) { return rpt::FieldValue(record.at(name)); });
}

TEST(ReportFormula, WorksOutNumbersTextsAndFields) {
  const std::map<std::string, std::string> rec{{"Qty", "3"}, {"Price", "2.5"}, {"Desc", "Camisa"}, {"Empty", ""}};
  struct Case {
    const char* formula;
    bool text;
    double number;
    const char* joined;
  } cases[] = {
      {"1 + 2 * 3", false, 7, ""},
      {"(1 + 2) * 3", false, 9, ""},
      {"10 - 4 - 3", false, 3, ""},  // from the left
      {"12 / 4 / 3", false, 1, ""},
      {"-Qty + 1", false, -2, ""},
      {"Qty * Price", false, 7.5, ""},
      {"Price * 2 + Empty", false, 5, ""},  // an empty field adds nothing
      {"Desc + ' x' + Qty", true, 0, "Camisa x3"},
      {"'it''s'", true, 0, "it's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const rpt::ExprValue v = Work(c.formula, rec);
    EXPECT_EQ(v.IsText, c.text);
    if (c.text) EXPECT_EQ(v.Text, c.joined);
    else EXPECT_DOUBLE_EQ(v.Number, c.number);
  }
  EXPECT_EQ(rpt::Expression("Qty * Price + Qty").Fields(), (std::vector<std::string>{"Qty", "Price"}));
}

TEST(ReportFormula, FormulasThatMakeNoSenseAreRefused) {
  for (const char* bad : {"", "1 +", "(1 + 2", "1 2", "'open", "Qty # 2", "1..2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(rpt::Expression{bad}, rpt::ReportError);
  }
  EXPECT_THROW(Work("1 / (2 - 2)"), rpt::ReportError);
  EXPECT_THROW(Work("Desc * 2", {{"Desc", "Camisa"}}), rpt::ReportError);
  EXPECT_THROW(Work("-Desc", {{"Desc", "Camisa"}}), rpt::ReportError);
}

constexpr const char* kLinesJson = R"({"format": 1, "name": "Lines",
  "page": {"width": 100, "height": 150, "margins": [5, 5, 5, 5]},
  "bands": [
    {"kind": "detail", "name": "Detail1", "height": 6, "items": [
      {"kind": "field", "name": "EdDesc", "field": "Desc", "x": 0, "y": 0, "w": 30, "h": 5},
      {"kind": "calc", "name": "CalcTwice", "formula": "Chrg * 2 + 0.25", "format": "0.00", "x": 32, "y": 0, "w": 20, "h": 5},
      {"kind": "calc", "name": "CalcLabel", "formula": "'N' + Num + '-' + Desc", "x": 54, "y": 0, "w": 30, "h": 5},
      {"kind": "calc", "name": "CalcEvent", "event": "Mark", "x": 84, "y": 0, "w": 10, "h": 5}
    ]}
  ]})";

class ReportFormulaPrint : public rpttest::ReportFolderTest {};

TEST_F(ReportFormulaPrint, EachRecordPrintsItsOwnValueBesideTheEventsValue) {
  rpt::StoreTemplate(Reports(), "Lines", kLinesJson);
  rpt::Report r;
  r.LoadFromDatabase(Reports(), "Lines");
  const rpt::Item* calc = r.Layout().FindItem("CalcTwice");
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->Formula, "Chrg * 2 + 0.25");
  // The formula survives the template's text.
  EXPECT_EQ(rpt::ParseTemplate(rpt::TemplateToJson(r.Layout()), "Lines").FindItem("CalcLabel")->Formula,
            "'N' + Num + '-' + Desc");
  r.SetDataSet(&Lines(3));
  r.On("Mark", [](rpt::EventContext& e) { e.Value = "ok" + e.Report.DataSet()->FieldByName("Num").AsString(); });
  r.DeviceType = rpt::Device::File;
  r.FileName = dir.File("lines.pdf");
  r.Print();
  const std::string text = rpttest::PdfText(r.FileName);
  // Chrg is 1.5, 3 and 4.5.
  for (const char* want : {"3.25", "6.25", "9.25", "N1-Item 1", "N3-Item 3", "ok1", "ok3"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST_F(ReportFormulaPrint, AFormulaNamingAFieldTheDataDoesNotHaveStopsThePrint) {
  std::string json = kLinesJson;
  json.replace(json.find("Chrg * 2"), 8, "Cost * 2");
  rpt::StoreTemplate(Reports(), "Lines", json);
  rpt::Report r;
  r.LoadFromDatabase(Reports(), "Lines");
  r.SetDataSet(&Lines(1));
  r.On("Mark", [](rpt::EventContext& e) { e.Value = "x"; });
  r.DeviceType = rpt::Device::File;
  r.FileName = dir.File("bad.pdf");
  try {
    r.Print();
    ADD_FAILURE() << "printed";
  } catch (const rpt::ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("Cost"), std::string::npos) << e.what();
  }
  // A calculation with neither event nor formula is a damaged template.
  std::string none = kLinesJson;
  none.replace(none.find("\"event\": \"Mark\", "), 17, "");
  EXPECT_THROW(rpt::ParseTemplate(none, "Lines"), rpt::ReportError);
}

}  // namespace report_formula_test
