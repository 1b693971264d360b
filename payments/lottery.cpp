/*
 * Asks the tax service for a lottery number for one sale or refund and reads its answer.
 * RequestIvuLoto adds the subtotal and taxes in millionths, formats the time, has LotteryBody
 * write the SOAP text, posts it up to twice and cuts the wanted elements out of the reply. Each
 * failing step sets an outcome and a message and returns early, so the lottery fields are filled
 * after a SUCCESS reply alone. No state is kept between calls; the moment comes in as an argument,
 * which LocalMoment can build.
 */
#include "payments/lottery.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "payments/cc_text.h"

namespace payments {

namespace {

// A text that reads whole as a number, in millionths (decimal, not binary).
std::optional<long long> Micro(const std::string& text) {
  // "-1.075" gives -1075000. An empty text, a second point or a stray character gives no value, so
  // a bad amount can't count as 0.
  const std::string t = cc::Trim(text);
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
  long long whole = 0, frac = 0;
  int fracDigits = 0;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (!point) {
        // Stops before the number grows past about 10^12, so the value in millionths, and a sum of
        // three of them, still fits a long long.
        if (whole > 100000000000LL) return std::nullopt;
        whole = whole * 10 + (c - '0');
      } else if (fracDigits < 6) {
        // Digits after the sixth are dropped, not rounded.
        frac = frac * 10 + (c - '0');
        ++fracDigits;
      }
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  while (fracDigits < 6) {
    frac *= 10;
    ++fracDigits;
  }
  const long long v = whole * 1000000 + frac;
  return negative ? -v : v;
}

// The fewest digits: "1.07", "10", "-0.5".
std::string PlainDecimal(long long micro) {
  const bool negative = micro < 0;
  if (negative) micro = -micro;
  std::string out = std::to_string(micro / 1000000);
  // The added 1000000 keeps the leading zeros of the fraction: 1070000 leaves 70000, which becomes
  // "1070000", then "070000", then "07" once the end zeros go.
  std::string frac = std::to_string(1000000 + micro % 1000000).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) out += "." + frac;
  return negative && micro != 0 ? "-" + out : out;
}

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string MaskPassword(std::string body, const std::string& password) {
  if (password.empty()) return body;
  // The password is looked for in its escaped form, inside the same element LotteryBody writes; if
  // that line changes, this text must change with it or the mask finds nothing.
  const std::string open = "<terminalPassword>" + cc::XmlEscape(password) + "</terminalPassword>";
  const size_t at = body.find(open);
  if (at != std::string::npos) body.replace(at, open.size(), "<terminalPassword>****</terminalPassword>");
  return body;
}

// The text between the end of `a` and the start of the following `b`.
std::string Cut(const std::string& s, const std::string& a, const std::string& b) {
  const size_t at = s.find(a);
  if (at == std::string::npos) return "";
  const size_t from = at + a.size();
  const size_t to = s.find(b, from);
  if (to == std::string::npos) return "";
  return s.substr(from, to - from);
}

}  // namespace

LotteryMoment LocalMoment(std::chrono::local_time<std::chrono::milliseconds> t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> hms{t - day};
  LotteryMoment m;
  m.Year = int(ymd.year());
  m.Month = int(unsigned(ymd.month()));
  m.Day = int(unsigned(ymd.day()));
  m.Hour = int(hms.hours().count());
  m.Minute = int(hms.minutes().count());
  m.Second = int(hms.seconds().count());
  m.Millisecond = int(hms.subseconds().count());
  std::tm tm{};
  tm.tm_year = m.Year - 1900;
  tm.tm_mon = m.Month - 1;
  tm.tm_mday = m.Day;
  tm.tm_hour = m.Hour;
  tm.tm_min = m.Minute;
  tm.tm_sec = m.Second;
  // -1 lets mktime decide from the zone's rules whether summer time holds on that date; a fixed 0
  // would give the wrong offset for part of the year in zones that have it.
  tm.tm_isdst = -1;
  tzset();
  const std::time_t when = std::mktime(&tm);
  std::tm local{};
  // tm_gmtoff is in seconds east of UTC: -14400 gives -240 minutes. When the conversion fails the
  // offset stays 0.
  if (when != std::time_t(-1) && localtime_r(&when, &local)) m.OffsetMinutes = int(local.tm_gmtoff / 60);
  return m;
}

std::string LotteryTaxText(const std::string& tax) {
  std::string t = tax;
  if (t.find('.') == std::string::npos) t += ".00";
  // With the zeros added there are always two decimals to keep: "1.5" becomes "1.500", then
  // "1.50". Further decimals are cut off, so "0.069" gives ".06".
  t += "00";
  t = t.substr(0, t.find('.') + 3);
  if (!t.empty() && t[0] == '0') t.erase(0, 1);
  return t;
}

std::string LotteryTerminal(const std::string& id) {
  if (id.size() == 1) return "0" + id;
  if (id.size() > 2) return id.substr(id.size() - 2);
  return id;
}

std::string LotteryDrawDate(const std::string& ymd) {
  static const char* months[] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun",
                                 "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
  // A text that is too short, or has no digits for the month, comes back as it is; the length
  // check also keeps the substr calls in range.
  if (ymd.size() < 10) return ymd;
  const std::string mm = ymd.substr(5, 2);
  if (!std::isdigit(static_cast<unsigned char>(mm[0])) || !std::isdigit(static_cast<unsigned char>(mm[1]))) return ymd;
  const int month = std::atoi(mm.c_str());
  const std::string name = month >= 1 && month <= 12 ? months[month - 1] : "";
  return name + "/" + ymd.substr(8, 2) + "/" + ymd.substr(2, 2);
}

std::string LotteryBody(const LotteryInput& in, const std::string& total, const std::string& txDate) {
  // The state tax is the larger of the two.
  std::string state = in.Tax1, municipal = in.Tax2;
  const auto t1 = Micro(state), t2 = Micro(municipal);
  // Compared as amounts, not as texts, where "10" would sort before "9". If either can't be read,
  // the order given is kept.
  if (t1 && t2 && *t1 < *t2) std::swap(state, municipal);
  auto x = [](const std::string& v) { return cc::XmlEscape(v); };
  std::string out;
  auto line = [&](int indent, const std::string& text) { out += std::string(size_t(indent), ' ') + text + "\r\n"; };
  line(0, "<?xml version=\"1.0\"?>");
  line(0, "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" ");
  line(0, "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
  line(1, "<SOAP-ENV:Body>");
  line(2, "<requestIVULoto xmlns=\"" + x(in.Namespace) + "\">");
  line(3, "<transaction xmlns=\"\">");
  line(4, "<merchantId>" + x(in.MerchantId) + "</merchantId>");
  line(4, "<municipalTax>" + x(LotteryTaxText(municipal)) + "</municipalTax>");
  line(4, "<stateTax>" + x(LotteryTaxText(state)) + "</stateTax>");
  line(4, "<subTotal>" + x(in.SubTotal) + "</subTotal>");
  line(4, "<tenderType>" + x(in.Tender) + "</tenderType>");
  line(4, "<terminalId>POS" + x(LotteryTerminal(in.TerminalId)) + "</terminalId>");
  line(4, "<terminalPassword>" + x(in.Password) + "</terminalPassword>");
  line(4, "<total>" + x(total) + "</total>");
  line(4, "<txDate>" + x(txDate) + "</txDate>");
  line(4, std::string("<txType>") + (in.Refund ? "REFUND" : "SALE") + "</txType>");
  line(3, "</transaction>");
  line(2, "</requestIVULoto>");
  line(1, "</SOAP-ENV:Body>");
  line(0, "</SOAP-ENV:Envelope>");
  return out;
}

LotteryResult RequestIvuLoto(const LotteryInput& in, const LotteryMoment& now) {
  LotteryResult r;
  const auto sub = Micro(in.SubTotal), t1 = Micro(in.Tax1), t2 = Micro(in.Tax2);
  if (!sub || !t1 || !t2) {
    r.outcome = LotteryResult::NotValid;
    r.Message = "Total Not Valid";
    r.totalV = "0.00";
    return r;
  }
  r.totalV = PlainDecimal(*sub + *t1 + *t2);
  char ms[8];
  std::snprintf(ms, sizeof ms, "%03d", now.Millisecond);
  // The sign is taken off first so that both parts of the division come out positive: -210 gives
  // "-03:30".
  const int off = now.OffsetMinutes < 0 ? -now.OffsetMinutes : now.OffsetMinutes;
  const std::string offset = std::string(now.OffsetMinutes < 0 ? "-" : "+") + Two(off / 60) + ":" + Two(off % 60);
  r.txDateV = std::to_string(now.Year) + "-" + Two(now.Month) + "-" + Two(now.Day) + "T" + Two(now.Hour) + ":" +
              Two(now.Minute) + ":" + Two(now.Second) + "." + ms + offset;
  r.printdate = Two(now.Month) + "/" + Two(now.Day) + "/" + std::to_string(now.Year) + " " + Two(now.Hour) + ":" +
                Two(now.Minute) + ":" + Two(now.Second);
  const std::string body = LotteryBody(in, r.totalV, r.txDateV);
  r.Request = MaskPassword(body, in.Password);

  std::optional<devices::HttpResponse> reply;
  // Both attempts post the same body with the same txDate; a reply whose Ok() is false counts as
  // failed, like an exception.
  for (int attempt = 0; attempt < 2 && !reply; ++attempt) {
    try {
      devices::HttpsClient client(in.Https);
      devices::HttpResponse got = client.Post(in.Endpoint, body, "text/xml; charset=utf-8");
      if (got.Ok()) reply = std::move(got);
    } catch (const std::exception&) {
      // Tried once more at once; then reported.
    }
  }
  if (!reply) {
    r.outcome = LotteryResult::PostFailed;
    r.Message = "Error Posting Http";
    return r;
  }
  r.Reply = reply->Body;
  // The status is an element whose whole text is SUCCESS.
  if (r.Reply.find(">SUCCESS</") == std::string::npos) {
    r.outcome = LotteryResult::NoAnswer;
    r.Message = "NO IVU LOTO COMMUNICATION";
    return r;
  }
  r.outcome = LotteryResult::Success;
  // Upper case makes the tag search ignore case, so the values come out in upper case too. A
  // missing element leaves its field empty and the outcome stays Success.
  const std::string up = cc::Upper(r.Reply);
  r.ivulotoNum = in.Refund ? "Refund" : Cut(up, "<IVULOTO><IVULOTO>", "</IVULOTO>");
  r.IvuLControl = Cut(up, "<CONTROLNUMBER>", "</CONTROLNUMBER>");
  r.IvulotoDrawNum = in.Refund ? "Refund" : Cut(up, "<DRAWNUMBER>", "</DRAWNUMBER>");
  if (!in.Refund) {
    const size_t at = up.find("<DRAWDATE>");
    // The first 10 is the length of the DRAWDATE tag, the second that of a date such as
    // 2011-07-06; whatever follows the date is ignored.
    if (at != std::string::npos) r.IvulotoDrawDate = LotteryDrawDate(up.substr(at + 10, 10));
  }
  return r;
}

}  // namespace payments
