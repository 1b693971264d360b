#pragma once
// The program's own SQL path (app::QuerySqlDatabase) with every statement
// logged, and a statement holding `failOn` refused before it runs: for tests
// that look at which statements start-up sends, or make one of them fail.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/schema_scripts.h"

namespace apptest {

class LoggedSql : public app::SqlDatabase {
 public:
  LoggedSql(std::unique_ptr<app::SqlDatabase> real, std::vector<std::string>* log, std::string failOn = {})
      : real_(std::move(real)), log_(log), failOn_(std::move(failOn)) {}
  void ExecSQL(const std::string& text) override {
    if (log_ != nullptr) log_->push_back(text);
    if (!failOn_.empty() && text.find(failOn_) != std::string::npos) throw std::runtime_error("refused: " + failOn_);
    real_->ExecSQL(text);
  }
  bool TableExists(const std::string& table) override { return real_->TableExists(table); }

 private:
  std::unique_ptr<app::SqlDatabase> real_;
  std::vector<std::string>* log_;  // statements sent, when given
  std::string failOn_;
};

}  // namespace apptest
