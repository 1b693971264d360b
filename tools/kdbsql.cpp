// kdbsql SCRIPT DATAFOLDER
//
// Runs an SQL script against a data folder through the query component,
// statement by statement (each ended by ";"), and prints what each one
// gives:
//   a SELECT    a header line of column names, then one line per row, the
//               values separated by tabs (NULL for an empty value)
//   any other   "rows affected: N"
// each followed by an empty line. The first statement that fails stops the
// script: "error at line L, column C: MESSAGE" (where the statement's first
// word stands; the message is the engine's own), a transaction the script
// started and left open is rolled back, and the exit status is 1. Status 2: the script
// or the folder cannot be used. VERIFY TABLE prints each of the engine's
// findings on a line of its own after "damage: "; a script in which a
// verification found damage runs to its end and exits with status 1.
// REPAIR TABLE prints each thing it mended after "repaired: " and then
// "table repaired", or "table sound" when nothing was wrong; a repair that
// took records out of the table or lost BLOB data ends "table repaired,
// N record(s) moved to FILE, M record(s) with BLOB data lost" (one that
// lost the full-text settings with its index file says "table repaired with
// losses: " and what was lost), one that
// found damage it could not mend ends "table repaired in part, N finding(s)
// not mended", and the script, run to its end, exits with status 1; a repair that
// stopped prints its reason after "repair stopped: " (the table is left as
// it was) and the script, run to its end, exits with status 1. A table in
// use elsewhere is an error like any other, never damage: its error line is
// followed by "TABLE: in use by another program ...".

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/kdb_params.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_repair_log.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_text.h"
#include "engine/lib/kdb_errors.h"

namespace {

using namespace kdb;

// One statement of the script and where it starts.
struct Statement {
  std::string text;
  int line = 1, column = 1;            // where its text starts
  int wordLine = 1, wordColumn = 1;    // where its first word stands
};

// Cuts the script the way the query component does.
std::vector<Statement> CutScript(const std::string& script) {
  std::vector<Statement> out;
  TKDBParams scanner;
  std::size_t pos = 0;
  int line = 1, column = 1;
  while (pos < script.size()) {
    const std::size_t start = pos;
    int lastLine = line, lastColumn = column;
    scanner.ParseSQL(script, pos, false, lastColumn, lastLine, column, line);
    const std::string text = script.substr(start, pos - start);
    // The statement's place is that of its first word, after the blanks and
    // comments in front of it.
    std::size_t i = 0;
    int l = lastLine, c = lastColumn;
    auto step = [&] {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
        ++l;
        c = 1;
      } else if (text[i] != '\r') {
        ++c;
      }
      ++i;
    };
    while (i < text.size()) {
      if (static_cast<unsigned char>(text[i]) <= ' ') {
        step();
      } else if (text.compare(i, 2, "--") == 0) {
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') step();
      } else if (text.compare(i, 2, "/*") == 0) {
        // A comment never closed is an error of its own, placed where it opens.
        const std::size_t end = text.find("*/", i + 2);
        if (end == std::string::npos) break;
        while (i < end + 2) step();
      } else {
        break;
      }
    }
    if (i < text.size()) out.push_back({text, lastLine, lastColumn, l, c});
    if (pos == start) break;
  }
  return out;
}

// The statement placed where it stands in the script, so that the positions
// the engine reports count in the whole script.
std::string InPlace(const Statement& s) {
  return std::string(std::size_t(s.line - 1), '\n') + std::string(std::size_t(s.column - 1), ' ') + s.text;
}

// An engine error's text is in the engine's code page (it may quote the
// statement); the console shows it, like every value, in UTF-8.
std::string Message(const std::exception& e) {
  if (dynamic_cast<const EKDBEngineError*>(&e) != nullptr) return FromEngineText(e.what());
  return e.what();
}

void PrintResult(TKDBQuery& q, std::ostream& out) {
  for (int i = 0; i < q.FieldCount(); ++i) out << (i ? "\t" : "") << q.Fields()[i]->FieldName();
  out << '\n';
  for (q.First(); !q.Eof(); q.Next()) {
    for (int i = 0; i < q.FieldCount(); ++i) {
      const TField& f = *q.Fields()[i];
      out << (i ? "\t" : "") << (f.IsNull() ? std::string("NULL") : f.AsString());
    }
    out << '\n';
  }
}

int Run(const std::string& scriptPath, const std::string& folder) {
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) {
    std::cerr << "kdbsql: cannot read " << scriptPath << '\n';
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string script = buffer.str();
  if (!std::filesystem::is_directory(folder)) {
    std::cerr << "kdbsql: no folder " << folder << '\n';
    return 2;
  }

  TKDBDatabase database(nullptr);
  database.SetDatabaseName("kdbsql");
  database.SetDirectory(std::filesystem::absolute(folder).string());
  database.Open();
  TKDBQuery query(nullptr);
  query.SetName("kdbsql");
  query.SetDatabaseName("kdbsql");
  // Scripts carry their values in the text.
  query.SetParamCheck(false);

  bool transactionOpen = false;  // a START TRANSACTION of the script not yet ended
  TSQLStatementType lastType = TSQLStatementType::stUnknown;
  query.AfterExecute = [&lastType](TKDBQuery& q) { lastType = q.SQLStatementType(); };
  // A verification's log: apart from its opening and closing lines, every
  // line is a finding.
  std::vector<std::string> findings;
  query.OnVerifyLog = [&findings](TKDBQuery&, const std::string& line) {
    if (line.rfind("Verification of table ", 0) != 0) findings.push_back(line);
  };
  std::vector<std::string> mended;
  query.OnRepairLog = [&mended](TKDBQuery&, const std::string& line) {
    if (line.rfind("Repair of table ", 0) != 0) mended.push_back(line);
  };
  bool damaged = false;
  for (const Statement& s : CutScript(script)) {
    try {
      query.SetSQLText(InPlace(s));
      lastType = TSQLStatementType::stUnknown;
      findings.clear();
      mended.clear();
      query.ExecSQL();
      for (const std::string& f : findings) std::cout << "damage: " << f << '\n';
      if (!findings.empty()) damaged = true;
      if (lastType == TSQLStatementType::stRepairTable) {
        // The engine reports a repair that could not finish as a line of its
        // log, having put the table back as it was.
        bool stopped = false;
        for (const std::string& line : mended)
          if (line.rfind("Unexpected error ", 0) == 0 && line.find("repair stopped") != std::string::npos) {
            std::cout << "repair stopped: " << line << '\n';
            stopped = true;
          }
        if (stopped) {
          damaged = true;
        } else {
          // Records taken out of the table and BLOB data lost are counted
          // on the last line, and the script's status says so.
          TKDBRepairSummary log;
          for (const std::string& line : mended) {
            std::cout << "repaired: " << line << '\n';
            log.Note(line);
          }
          const long moved = log.RecordsMoved, cut = log.BlobsLost, notMended = log.NotMended;
          const bool textLost = log.TextSettingsLost || log.DefinitionsLost;
          const std::string& lostFile = log.MovedTo;
          std::cout << (mended.empty() ? "table sound" : notMended > 0 ? "table repaired in part" : "table repaired");
          std::cout << log.LossesText();
          if (notMended > 0) std::cout << ", " << notMended << " finding(s) not mended";
          if (moved > 0) std::cout << ", " << moved << " record(s) moved to " << lostFile;
          if (cut > 0) std::cout << ", " << cut << " record(s) with BLOB data lost";
          std::cout << '\n';
          if (moved + cut + notMended > 0 || textLost) damaged = true;
        }
        std::cout << '\n';
        continue;
      }
      switch (lastType) {
        case TSQLStatementType::stStartTransaction: transactionOpen = true; break;
        case TSQLStatementType::stCommitTransaction:
        case TSQLStatementType::stRollbackTransaction: transactionOpen = false; break;
        default: break;
      }
      if (query.Active()) {
        PrintResult(query, std::cout);
        query.Close();
      } else {
        std::cout << "rows affected: " << query.RowsAffected() << '\n';
      }
      std::cout << '\n';
    } catch (const std::exception& e) {
      std::cout << "error at line " << s.wordLine << ", column " << s.wordColumn << ": " << Message(e) << '\n';
      if (const auto* engineError = dynamic_cast<const EKDBEngineError*>(&e);
          engineError && IsTableInUseCode(engineError->ErrorCode()))
        std::cout << FromEngineText(engineError->ErrorTableName()) << ": " << kTableInUseAdvice << '\n';
      try {
        query.Close();
        if (transactionOpen && database.InTransaction()) database.Rollback();
      } catch (const std::exception& e2) {
        std::cout << "error: " << e2.what() << '\n';
      }
      return 1;
    }
  }
  return damaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kdbsql SCRIPT DATAFOLDER\n";
    return 2;
  }
  int status = 2;
  try {
    status = Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cout << "error: " << e.what() << '\n';
    status = 2;
  }
  std::cout.flush();
  kdb::FinalizeDefaultComponents();
  return status;
}
