#include "garments/raw_tags.h"

#include <cmath>

#include "app/raw_printing.h"

namespace garments {

namespace {

// The routines overwrite the first six bytes of a line with their command
// bytes, so every line goes out behind six blanks.
constexpr const char* kCommandRoom = "      ";

long long DayNumber(double dateTime) { return static_cast<long long>(std::floor(dateTime)); }

// Days since 1 March of year 0 (proleptic Gregorian) to a civil date.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// 30 December 1899, day 0 of the engine's dates, is 25569 days before 1 January 1970.
constexpr long long kUnixEpochDay = 25569;

std::string Field7(const std::string& number) {
  std::string f = number.substr(0, 7);
  f.resize(7, ' ');
  return f;
}

}  // namespace

const std::vector<std::string>& WeekdayPrefixes() {
  static const std::vector<std::string> names = {"Do ", "Lu ", "Ma ", "Mi ", "Ju ", "Vi ", "Sa "};
  return names;
}

int WeekdayOf(double dateTime) {
  // Day 0 was a Saturday.
  long long w = (DayNumber(dateTime) + 6) % 7;
  if (w < 0) w += 7;
  return int(w);
}

int DayOfMonthOf(double dateTime) {
  int y = 0, m = 0, d = 0;
  CivilFromDays(DayNumber(dateTime) - kUnixEpochDay, y, m, d);
  return d;
}

std::string DueDayText(double dateTime) {
  return WeekdayPrefixes()[std::size_t(WeekdayOf(dateTime))] + std::to_string(DayOfMonthOf(dateTime));
}

std::string TagNumberLine(const std::string& number, bool layoutC) {
  if (layoutC) {
    long long n = 0;
    try {
      n = std::stoll(number);
    } catch (...) {
    }
    return number + (n >= 100000 ? "  " : "    ") + number;
  }
  std::string line = " " + Field7(number) + " " + Field7(number);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string TagDetailLine(int pieces, double dueDate, const std::string& client, const std::string& name) {
  return std::to_string(pieces) + "  " + WeekdayPrefixes()[std::size_t(WeekdayOf(dueDate))] + " " +
         std::to_string(DayOfMonthOf(dueDate)) + " " + client + " " + name;
}

std::vector<RawTagJob> RawTagJobs(const RawTagTicket& ticket, int count, const std::string& tagSubrutine,
                                  bool flagY) {
  const bool layoutC = tagSubrutine == "C";
  const std::string number = kCommandRoom + TagNumberLine(ticket.Number, layoutC);
  const std::string detail =
      kCommandRoom + TagDetailLine(ticket.Pieces, ticket.DueDate, ticket.Client, ticket.Name);
  const std::string blank = kBlankTagLine;
  std::vector<RawTagJob> jobs;
  RawTagJob job;
  auto tm = [&](const char* mode, const std::string& text) { job.push_back({false, mode, text}); };
  auto st = [&](const char* mode, const std::string& text) { job.push_back({true, mode, text}); };
  // Closes the job being built; a block fed once before the tags stays
  // open so that it goes out with the first tag.
  auto end = [&] {
    if (!job.empty()) jobs.push_back(std::move(job));
    job.clear();
  };

  if (layoutC) {
    for (int i = 0; i < count; ++i) {
      tm("2", number), tm("1", detail), tm("1", blank), tm("1", blank), tm("cut", ".");
      end();
    }
    tm("2", blank), tm("1", blank), tm("1", blank), tm("1", blank), tm("cut", ".");
    end();
    return jobs;
  }
  if (tagSubrutine != "5") {
    if (flagY) st("CRcut", " . ");
    for (int i = 0; i < count; ++i) {
      tm("2", number), tm("EP", detail), tm("1", blank), tm("cut", ".");
      end();
    }
    end();
    return jobs;
  }
  if (flagY) st("CRcut", " . ");
  for (int i = 0; i < count; ++i) {
    if (flagY) {
      st("2", number), st("CRcut", " . "), st("1", detail), st("1", blank);
    } else {
      st("CRcut", " . "), st("2", number), st("1", detail);
    }
    end();
  }
  st("CRcut", " . "), st("2", blank);
  if (flagY) st("2", blank), st("2", blank);
  st("1", blank), st("CRcut", " . ");
  if (flagY) st("2", blank);
  st("Rev", "."), st("2", blank), st("1", blank);
  end();
  return jobs;
}

std::vector<RawTagStep> RawTagSequence(const RawTagTicket& ticket, int count, const std::string& tagSubrutine,
                                       bool flagY) {
  std::vector<RawTagStep> steps;
  for (RawTagJob& job : RawTagJobs(ticket, count, tagSubrutine, flagY))
    for (RawTagStep& s : job) steps.push_back(std::move(s));
  return steps;
}

void SendRawTags(const app::TVariablesStore& settings, const std::vector<RawTagJob>& jobs) {
  // One spooler job for the whole run, its tags' bytes one after another as
  // they would have gone in jobs of their own: a ticket of many pieces is
  // one document at the print server, not one per tag.
  RawTagJob all;
  for (const RawTagJob& job : jobs) all.insert(all.end(), job.begin(), job.end());
  if (!all.empty()) app::PrintRawTagJob(settings, all);
}

}  // namespace garments
