#pragma once
// Garment tags printed in the tag printer's own bytes: the two lines of a
// tag (the ticket number twice, and the piece count, due day and client),
// and the order in which the tag printer gets its lines and cuts for a
// whole ticket. The pieces are the bytes of app::PrintRawTag (impact
// printer, ESC/POS bytes) or app::PrintRawTagST (Star line-mode bytes);
// each tag goes to the printer as one raw job, so no other job can land
// between its lines.

#include <string>
#include <vector>

#include "app/raw_printing.h"
#include "app/settings.h"

namespace garments {

// The weekday abbreviations, Sunday first; each ends in a blank.
const std::vector<std::string>& WeekdayPrefixes();

// A date as the engine keeps it (days since 30 December 1899): its weekday
// (0 Sunday .. 6 Saturday) and its day of the month.
int WeekdayOf(double dateTime);
int DayOfMonthOf(double dateTime);

// "Vi 12": the weekday prefix of the date followed by its day.
std::string DueDayText(double dateTime);

// The ticket number line. layoutC: the number, four blanks (two from
// 100000 up), the number again. Otherwise: one blank, the number
// left-justified in seven columns (cut to seven), one blank, the same
// field, trailing blanks removed (555 gives " 555     555").
std::string TagNumberLine(const std::string& number, bool layoutC);

// The detail line: the piece count, two blanks, the due weekday prefix,
// one blank, the day, one blank, the client number, one blank, the name.
std::string TagDetailLine(int pieces, double dueDate, const std::string& client, const std::string& name);

// What a ticket's tags show.
struct RawTagTicket {
  std::string Number;      // the ticket number, as text
  int Pieces = 0;          // Toti + Toti2
  double DueDate = 0;      // Ddate
  std::string Client;      // Pat
  std::string Name;        // PatName, or the shop's name
};

// One piece of a tag: the routine (Star or not), its mode and the text it gets.
using RawTagStep = app::RawTagPiece;
// The pieces of one spooler job: one tag, or a block fed before or after
// the tags.
using RawTagJob = std::vector<RawTagStep>;

// The blank texts fed between tags; they print as empty lines.
inline constexpr const char* kBlankTagLine = "  .                           ";

// The jobs that print `count` tags of a ticket, one per tag (a block fed
// once before the tags goes with the first tag; the closing block is a job
// of its own). tagSubrutine "C" is the two-number layout; "5" prints on
// the Star printer; flagY (Inv_Text9's 31st character "y") adds the Star
// cut lines. A count of 0 or less prints no tag, but the leading and
// closing blocks still go out.
std::vector<RawTagJob> RawTagJobs(const RawTagTicket& ticket, int count, const std::string& tagSubrutine, bool flagY);
// The same pieces in order, without the job boundaries.
std::vector<RawTagStep> RawTagSequence(const RawTagTicket& ticket, int count, const std::string& tagSubrutine,
                                       bool flagY);

// Sends the jobs, in order, to the tag printer of the settings store as one
// spooler job (the bytes of each job one after another). A failure raises
// (app::ERAWPrintError and its kin) and nothing is sent.
void SendRawTags(const app::TVariablesStore& settings, const std::vector<RawTagJob>& jobs);

}  // namespace garments
