#pragma once
// What the analysis window tests share: a printed report caught in the
// preview and saved as a PDF through its own button, read back with
// pdftotext; a dataset's column as numbers or texts; and a picker set by
// the user's hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/dataset/kdb_dataset.h"
#include "platform/report/preview.h"
#include "platform/ui/testing.h"
#include "tests/app/support/fake_system.h"
#include "tests/platform/report_support.h"
#include "tests/reports/fixture_year.h"

namespace reportstest {

// Queues what the user does when the next report shows in the preview:
// "PDF", a file name, close. Returns the path the PDF is written to.
inline std::string SaveNextPreviewAsPdf(ui::ScopedHeadless& h, const std::string& name) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            (name + "-" + std::to_string(::getpid()) + ".pdf")).string();
  std::filesystem::remove(path);
  h.driver.OnModal("TReportPreviewF", [&h, path](ui::Form& f) {
    h.dialogs.AnswerFile(path);
    auto& p = dynamic_cast<rpt::TReportPreviewF&>(f);
    p.SBPdf.UserClick();
    p.SBClose.UserClick();
  });
  return path;
}
inline std::string PdfTextOf(const std::string& path) {
  const std::string text = rpttest::PdfText(path);
  std::filesystem::remove(path);
  return text;
}

inline std::vector<std::string> Texts(kdb::TDataSet& ds, const std::string& field) {
  std::vector<std::string> v;
  for (ds.First(); !ds.Eof(); ds.Next()) v.push_back(ds.FieldByName(field).AsString());
  return v;
}

// The desktop's opener, recording what it was asked to open.
class OpenRecorder : public apptest::FakeSystem {
 public:
  bool Open(const std::string& target) const override {
    opened.push_back(target);
    return true;
  }
  mutable std::vector<std::string> opened;
};
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user picks a day in a picker's calendar and closes it.
inline void PickDay(ui::DateTimePicker& p, sys_days d) {
  const year_month_day ymd{d};
  p.DroppedDown = true;
  p.UserSetDateTime(ui::MakeDateTime(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))));
  p.DroppedDown = false;
}

}  // namespace reportstest
