#pragma once
// The sales-tax receipt-lottery request: one SOAP document posted to the
// tax service (HTTPS only, certificates verified), its reply read by the
// service's format. Free of Qt; the card dialog runs it and shows it.
//
// Sent values are XML-escaped. The time carries the offset of the
// workstation's own time zone on that date (not a fixed one), so the
// service reads the moment right wherever and whenever it is sent. The
// total is worked out in decimal, so 1 + 0.06 + 0.01 is sent as "1.07".
// Only a reply whose status element reads exactly "SUCCESS" counts:
// "UNSUCCESSFUL", "NOT SUCCESS" or an error page are no answer.

#include <chrono>
#include <string>

#include "platform/devices/https_client.h"

namespace payments {

struct LotteryInput {
  std::string Endpoint;   // HttpSitev: the service's https address
  std::string Namespace;  // the service's namespace
  std::string MerchantId, Password, TerminalId;  // MerchIDV, IvuPasswV, PosIDv
  std::string Tender;     // PayWV: "CASH", "ATH" or "CREDIT"
  std::string SubTotal, Tax1, Tax2;  // texts of the form's subtotal and taxes
  bool Refund = false;
  devices::HttpsOptions Https;
};

// A local wall-clock moment and its offset from UTC in minutes.
struct LotteryMoment {
  int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int OffsetMinutes = 0;
};
// The moment of a local date and time, with the offset the time zone in
// force (TZ) has then.
LotteryMoment LocalMoment(std::chrono::local_time<std::chrono::milliseconds> t);

struct LotteryResult {
  enum Outcome { NotValid, PostFailed, NoAnswer, Success };
  Outcome outcome = NotValid;
  std::string Message;  // "Total Not Valid", "Error Posting Http", "NO IVU LOTO COMMUNICATION", ""
  std::string Request;  // the document sent, its password masked (for showing)
  std::string Reply;
  std::string totalV, txDateV, printdate;
  std::string ivulotoNum, IvuLControl, IvulotoDrawNum, IvulotoDrawDate;
  bool Ok() const { return outcome == Success; }
};

// The values as sent.
std::string LotteryTaxText(const std::string& tax);   // "0.06" -> ".06", "1.5" -> "1.50"
std::string LotteryTerminal(const std::string& id);   // "1" -> "01", "123" -> "23"
std::string LotteryDrawDate(const std::string& ymd);  // "2011-07-06" -> "Jul/06/11"
// The request document; `total` and `txDate` as worked out.
std::string LotteryBody(const LotteryInput& in, const std::string& total, const std::string& txDate);

// Builds, sends (once more at once when the first post fails) and reads.
LotteryResult RequestIvuLoto(const LotteryInput& in, const LotteryMoment& now);

}  // namespace payments
