/*
 * Turns one card charge into the request its gateway format expects, posts it, and reads the reply
 * into a ChargeResult. Settings come first, from GatewaySettingsFromIni; ChargeCard then picks the
 * format, calls that format's body function, posts to the address UrlOf makes and hands the reply
 * to the reader of the same format. An approval is set only inside those readers, so a path that
 * ends before them leaves the result at its default, Failed. The functions share no changing
 * state: what they need comes in as settings and request. The digit helpers at the end derive the
 * card kind, the last four digits and the masked number from plain text.
 */
#include "payments/card_gateway.h"

#include <cctype>

#include "payments/cc_text.h"
#include "platform/devices/device_log.h"
#include "platform/cfg/ini_file.h"

namespace payments {

namespace {

constexpr char kFieldSeparator = char(28);  // between the "p" reply's fields
constexpr char kStx = char(2);              // starts the "s" reply's record

// AuthorizeNet leaves the switch and takes the return below it, so a value with no case of its own
// gets that path too. Each path starts with a slash, which UrlOf relies on.
const char* PathOf(GatewayKind kind) {
  switch (kind) {
    case GatewayKind::PayJunction: return "/quick_link";
    case GatewayKind::Sage: return "/cgi-bin/eftBankcard.dll?Retail_Transaction";
    case GatewayKind::Mercury: return "/ws/ws.asmx";
    case GatewayKind::AuthorizeNet: break;
  }
  return "/gateway/transact.dll";
}

std::string UrlOf(const GatewaySettings& s, GatewayKind kind) {
  // Works on a copy, so the caller's settings keep their slashes. A base ending in "host//" joined
  // with "/quick_link" gives "host/quick_link".
  std::string base = s.BaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + PathOf(kind);
}

// A form post leaves out pairs whose value is empty.
devices::FormFields NonEmpty(devices::FormFields fields) {
  devices::FormFields out;
  // The kept pairs stay in their order, which matters because the bodies are compared byte for
  // byte. The strings can be moved because the parameter is this function's own copy.
  for (auto& f : fields)
    if (!f.second.empty()) out.push_back(std::move(f));
  return out;
}

// For a reply that lacks what its format requires. The outcome is Failed rather than Refused,
// since the gateway has not been understood to say no; the raw reply is kept for the caller.
ChargeResult Unreadable(const std::string& reply) {
  ChargeResult r;
  r.outcome = ChargeResult::Failed;
  r.Reason = "The gateway's reply could not be read.";
  r.Reply = reply;
  return r;
}

// "name=value" fields separated by character 28; the field's value or "".
std::string PField(const std::string& reply, const std::string& name, bool* found = nullptr) {
  size_t start = 0;
  // The test allows start to equal the size, so an empty last field is still looked at. After the
  // last field, end is the size and start becomes size + 1, which ends the loop.
  while (start <= reply.size()) {
    size_t end = reply.find(kFieldSeparator, start);
    if (end == std::string::npos) end = reply.size();
    const std::string field = reply.substr(start, end - start);
    // Comparing with the "=" included keeps a name from matching a longer one that begins the same
    // way. A field shorter than that compares unequal. The first match wins.
    if (field.compare(0, name.size() + 1, name + "=") == 0) {
      if (found) *found = true;
      // A line break after the last field would otherwise stay in the value: "00" followed by CR
      // LF would not equal "00", and an approval would be read as a refusal.
      std::string v = field.substr(name.size() + 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
      return v;
    }
    start = end + 1;
  }
  if (found) *found = false;
  return "";
}

ChargeResult ReadPayJunction(const std::string& reply) {
  bool has = false;
  const std::string code = PField(reply, "dc_response_code", &has);
  // The flag tells a missing code from an empty one. Without the field the result is Failed; with
  // "dc_response_code=" and no message it is Refused, with the reason "Denegado ()".
  if (!has) return Unreadable(reply);
  ChargeResult r;
  r.Reply = reply;
  // These two codes alone approve. The text is compared exactly, so "0" or "000" would be a
  // refusal.
  if (code == "00" || code == "85") {
    r.outcome = ChargeResult::Approved;
    r.AuthCode = PField(reply, "dc_approval_code");
    r.TransactionId = PField(reply, "dc_transaction_id");
    // A later charge of the same card names this transaction.
    r.Token = r.TransactionId;
  } else {
    r.outcome = ChargeResult::Refused;
    r.Reason = PField(reply, "dc_response_message");
    // With code "05" and no message the operator reads "Denegado (05)".
    if (r.Reason.empty()) r.Reason = "Denegado (" + code + ")";
  }
  return r;
}

// The "s" reply is a fixed-position record: STX, the approval indicator,
// ... the reference at 41-46 and the code at 59-68 (1-based).
ChargeResult ReadSage(const std::string& reply) {
  // The size test comes first because reply[1] is read next; an empty or one-character reply ends
  // here as Failed.
  if (reply.size() < 2 || reply[0] != kStx) return Unreadable(reply);
  ChargeResult r;
  r.Reply = reply;
  if (reply[1] == 'A') {
    // The code field ends at position 68, so a shorter approval is cut off and counts as Failed.
    // The check also keeps both substr calls below inside the record.
    if (reply.size() < 68) return Unreadable(reply);
    r.outcome = ChargeResult::Approved;
    // Offsets here count from 0: position 41 is offset 40, and position 59 is offset 58. Trim
    // removes the padding of the fixed-width fields.
    r.TransactionId = cc::Trim(reply.substr(40, 6));
    r.AuthCode = cc::Trim(reply.substr(58, 10));
  } else {
    // Any indicator other than 'A' is a refusal. No further position is read, so a short record is
    // enough here.
    r.outcome = ChargeResult::Refused;
    r.Reason = "Denegado";
  }
  return r;
}

ChargeResult ReadMercury(const std::string& reply) {
  // The answer is an XML document carried as the text of the SOAP result.
  bool has = false;
  // The inner document must be unescaped before its elements can be found by name. The flag tells
  // whether the outer result element was there at all.
  const std::string inner = cc::XmlUnescape(cc::Element(reply, "CreditTransactionResult", &has));
  if (!has) return Unreadable(reply);
  const std::string status = cc::Element(inner, "CmdStatus");
  ChargeResult r;
  r.Reply = reply;
  if (status == "Approved") {
    r.outcome = ChargeResult::Approved;
    r.AuthCode = cc::Element(inner, "AuthCode");
    r.TransactionId = cc::Element(inner, "RefNo");
    // With partial authorisation this can be less than the amount asked for, so an approval alone
    // does not prove that the full amount was taken.
    r.Authorized = cc::Element(inner, "Authorize");
    r.CardType = cc::Element(inner, "CardType");
    r.AcqRefData = cc::Element(inner, "AcqRefData");
    r.ProcessData = cc::Element(inner, "ProcessData");
  } else if (status == "Declined") {
    r.outcome = ChargeResult::Refused;
    r.Reason = cc::Element(inner, "TextResponse");
    if (r.Reason.empty()) r.Reason = "Denegado";
  } else {
    // A status that is neither word, or is missing, is no answer about the card, so it is Failed;
    // the gateway's own text is still passed on if there is one.
    r.outcome = ChargeResult::Failed;
    r.Reason = cc::Element(inner, "TextResponse");
    if (r.Reason.empty()) r.Reason = "The gateway's reply could not be read.";
  }
  return r;
}

// The card-present XML answer: ResponseCode 1 approved; 2, 3 and 4 the
// gateway's no (declined, error in the request, held).
ChargeResult ReadAuthorizeNet(const std::string& reply) {
  bool has = false;
  // The code can come wrapped in a CDATA section, which has to go before it is compared with "1".
  const std::string code = cc::StripCdata(cc::Element(reply, "ResponseCode", &has));
  if (!has) return Unreadable(reply);
  ChargeResult r;
  r.Reply = reply;
  if (code == "1") {
    r.outcome = ChargeResult::Approved;
    r.AuthCode = cc::StripCdata(cc::Element(reply, "AuthCode"));
    r.TransactionId = cc::StripCdata(cc::Element(reply, "TransID"));
  } else if (code == "2" || code == "3" || code == "4") {
    r.outcome = ChargeResult::Refused;
    // The reason falls back step by step: Description, then ErrorText, then the fixed word, so a
    // refusal always has a text to show.
    r.Reason = cc::StripCdata(cc::Element(reply, "Description"));
    if (r.Reason.empty()) r.Reason = cc::StripCdata(cc::Element(reply, "ErrorText"));
    if (r.Reason.empty()) r.Reason = "Denegado";
  } else {
    return Unreadable(reply);
  }
  return r;
}

// Used twice by ChargeCard, to choose the gateway and then to choose between the two "p" bodies,
// so both choices rest on the same test.
bool CardNotPresent(const ChargeRequest& q) { return !q.Token.empty() || !q.CardNumber.empty(); }

}  // namespace

// The comparison is exact and case-sensitive: "P" or "p " also ends up as AuthorizeNet.
GatewayKind GatewayOf(const std::string& letter) {
  if (letter == "p") return GatewayKind::PayJunction;
  if (letter == "s") return GatewayKind::Sage;
  if (letter == "m") return GatewayKind::Mercury;
  return GatewayKind::AuthorizeNet;
}

std::string AuthorizeNetBody(const GatewaySettings& s, const ChargeRequest& q) {
  return devices::FormEncode(NonEmpty({{"x_Login", s.LoginId},
                                       {"x_cpversion", "1.0"},
                                       {"x_market_type", "2"},
                                       {"x_Device_type", "5"},
                                       {"x_Amount", q.Amount},
                                       {"x_Tran_key", s.Key},
                                       {"x_response_format", "0"},
                                       {"x_track2", q.Track2}}));
}

std::string SageBody(const GatewaySettings& s, const ChargeRequest& q) {
  // Goes through NonEmpty, so a request without a second track sends no T_trackdata pair at all.
  return devices::FormEncode(NonEmpty({{"M_id", s.LoginId},
                                       {"M_key", s.Key},
                                       {"T_trackdata", cc::Upper(q.Track2)},
                                       {"T_amt", q.Amount},
                                       {"T_code", "01"}}));
}

std::string PayJunctionSwipeBody(const GatewaySettings& s, const ChargeRequest& q) {
  // The reader's sentinels go back around the first track. dc_version is a
  // pair of its own: glued to the transaction type the gateway would read
  // one unknown type.
  std::string track1 = cc::Trim(q.Track1);
  // A track "B12" becomes "%B12?"; one that already starts with "%" is left as it is. An empty
  // track gets no sentinels, and the value sent then begins with the ";" of the second track.
  if (!track1.empty() && track1[0] != '%') track1 = "%" + track1 + "?";
  return devices::FormEncode({{"dc_track", track1 + ";" + cc::Trim(q.Track2)},
                              {"dc_logon", s.LoginId},
                              {"dc_password", s.Key},
                              {"dc_transaction_amount", q.Amount},
                              {"dc_transaction_type", "AUTHORIZATION_CAPTURE"},
                              {"dc_version", "1.2"}});
}

std::string PayJunctionCardNotPresentBody(const GatewaySettings& s, const ChargeRequest& q) {
  // Every value encoded: a typed "&" must not add or replace a pair.
  const std::string exp = q.Expiry;
  // NonEmpty is not used here, so a stored card sends its token in dc_transaction_id along with
  // empty card and expiry pairs. An expiry of "1227" gives month "12" and year "27"; the size test
  // keeps substr(2, 2) from throwing on a one-character expiry.
  return devices::FormEncode({{"dc_track", q.CardNumber},
                              {"dc_logon", s.LoginId},
                              {"dc_password", s.Key},
                              {"dc_transaction_amount", q.Amount},
                              {"dc_expiration_month", exp.substr(0, std::min<size_t>(2, exp.size()))},
                              {"dc_expiration_year", exp.size() > 2 ? exp.substr(2, 2) : std::string()},
                              {"dc_verification_number", q.Cvv},
                              {"dc_transaction_id", q.Token},
                              {"dc_transaction_type", "AUTHORIZATION_CAPTURE"},
                              {"dc_version", "1.2"}});
}

std::string MercuryBody(const GatewaySettings& s, const ChargeRequest& q) {
  // The inner document travels as the text of <tran>: its values are
  // escaped once for the inner document and once more for the outer one.
  auto in = [](const std::string& v) { return cc::XmlEscape(cc::XmlEscape(v)); };
  // The tag's own brackets are escaped once, as they are markup only in the inner document. Values
  // are escaped twice because two parsers read them; after a single escape, an ampersand in a
  // value would break the inner document.
  auto tag = [&](const char* name, const std::string& v) {
    return std::string("&lt;") + name + "&gt;" + in(v) + "&lt;/" + name + "&gt;";
  };
  std::string out;
  // The indents and CR LF line ends are part of the body that is compared byte for byte, so
  // tidying them changes the result.
  auto line = [&](int indent, const std::string& text) { out += std::string(size_t(indent), ' ') + text + "\r\n"; };
  const std::string ns = cc::XmlEscape(s.SoapNamespace);
  const std::string code = q.TranCode.empty() ? std::string("Sale") : q.TranCode;
  line(0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  line(0, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"");
  line(1, "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
  line(1, "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
  line(1, "<soap:Body>");
  line(4, "<CreditTransaction xmlns=\"" + ns + "\">");
  line(6, "<tran>&lt;?xml version=\"1.0\"?&gt;");
  line(9, "&lt;TStream&gt;");
  line(16, "&lt;Transaction&gt;");
  line(23, tag("MerchantID", cc::Trim(s.LoginId)));
  line(23, tag("OperatorID", cc::Trim(q.Operator)));
  line(23, "&lt;TranType&gt;Credit&lt;/TranType&gt;");
  line(23, tag("TranCode", code));
  line(23, tag("InvoiceNo", cc::Trim(q.Invoice)));
  line(23, tag("RefNo", cc::Trim(q.RefNo.empty() ? q.Invoice : q.RefNo)));
  // The switch goes out only with these three codes; a "Return" with PartialAuth set sends none.
  if (!q.PartialAuth.empty() && (code == "Sale" || code == "Preauth" || code == "PreAuthCapture"))
    line(23, tag("PartialAuth", q.PartialAuth));
  if (!q.Cvv.empty()) line(25, tag("CVVDATA", q.Cvv));
  line(23, tag("Memo", kCardMemo));
  line(23, "&lt;Account&gt;");
  if (!q.CardNumber.empty()) {
    line(23, tag("AcctNo", cc::Upper(cc::Trim(q.CardNumber))));
    line(23, tag("ExpDate", cc::Upper(cc::Trim(q.Expiry))));
  } else {
    line(23, tag("Track2", cc::Upper(cc::Trim(q.Track2))));
  }
  line(23, "&lt;/Account&gt;");
  line(23, "&lt;Amount&gt;");
  line(25, tag("Purchase", cc::Trim(q.Amount)));
  line(23, "&lt;/Amount&gt;");
  // The earlier transaction's data hangs on its code: without AuthCode, neither AcqRefData nor
  // ProcessData is sent.
  if (!q.AuthCode.empty()) {
    line(24, "&lt;TranInfo&gt;");
    line(25, tag("AuthCode", q.AuthCode));
    // Empty or blank data of the earlier transaction is left out.
    if (q.AcqRefData > "  .") line(25, tag("AcqRefData", cc::Trim(q.AcqRefData)));
    // This is a comparison by character order. A space sorts before ".", so an empty or all-space
    // text is smaller than two spaces and a point and is dropped, while text starting with a
    // letter or digit is larger and is sent.
    if (q.ProcessData > "  .") line(25, tag("ProcessData", cc::Trim(q.ProcessData)));
    line(24, "&lt;/TranInfo&gt;");
  }
  line(16, "&lt;/Transaction&gt;");
  line(9, "&lt;/TStream&gt;</tran>");
  // The password belongs to the outer document, beside the tran element, so it is escaped once and
  // not twice.
  line(9, "<pw>" + cc::XmlEscape(s.Key) + "</pw>");
  line(4, "</CreditTransaction>");
  line(1, "</soap:Body>");
  line(1, "</soap:Envelope>");
  return out;
}

namespace {

// A gateway that could not be reached: "Error: " and the connection's own
// words, which are English; the screens put them in their language, so the
// log keeps them as they were.
std::string Unreachable(const std::exception& e) {
  devices::LogDeviceError(std::string("card gateway: ") + e.what());
  return std::string("Error: ") + e.what();
}

}  // namespace

ChargeResult ChargeCard(GatewayKind kind, const GatewaySettings& settings, const ChargeRequest& request) {
  ChargeResult r;
  if (settings.BaseUrl.empty()) {
    r.Reason = "The card gateway is not configured.";
    return r;
  }
  // A typed card or a stored card reference goes in the "p" format,
  // whichever gateway swipes go to.
  const GatewayKind used = CardNotPresent(request) ? GatewayKind::PayJunction : kind;
  std::string body, contentType = "application/x-www-form-urlencoded";
  std::vector<std::string> headers;
  switch (used) {
    case GatewayKind::PayJunction:
      body = CardNotPresent(request) ? PayJunctionCardNotPresentBody(settings, request)
                                     : PayJunctionSwipeBody(settings, request);
      break;
    case GatewayKind::Sage: body = SageBody(settings, request); break;
    case GatewayKind::Mercury:
      body = MercuryBody(settings, request);
      contentType = "text/xml; charset=utf-8";
      // The action uses the same namespace as the CreditTransaction element in the body, so the
      // two agree. It is not XML-escaped here, being a header.
      headers = {"User-Agent: MPS Transact 1.2.0.4", "SOAPAction: " + settings.SoapNamespace + "/CreditTransaction"};
      break;
    case GatewayKind::AuthorizeNet: body = AuthorizeNetBody(settings, request); break;
  }
  devices::HttpResponse reply;
  try {
    devices::HttpsClient client(settings.Https);
    reply = client.Post(UrlOf(settings, used), body, contentType, headers);
  } catch (const devices::HttpError& e) {
    // HttpError derives from std::exception, so its handler has to come first for the time-out to
    // be told apart. A time-out does not show whether the gateway took the charge, only that no
    // answer came.
    r.Reason = e.kind() == devices::HttpError::Timeout ? "The card gateway did not answer in time."
                                                       : Unreachable(e);
    return r;
  } catch (const std::exception& e) {
    r.Reason = Unreachable(e);
    return r;
  }
  // The body of an error status is kept for the caller but not read as a gateway reply, so nothing
  // in it can count as an approval.
  if (!reply.Ok()) {
    r.Reason = "The card gateway answered with an error (HTTP " + std::to_string(reply.Status) + ").";
    r.Reply = reply.Body;
    return r;
  }
  // Chosen by used, not kind, so that the reader matches the body that was sent.
  switch (used) {
    case GatewayKind::PayJunction: r = ReadPayJunction(reply.Body); break;
    case GatewayKind::Sage: r = ReadSage(reply.Body); break;
    case GatewayKind::Mercury: r = ReadMercury(reply.Body); break;
    case GatewayKind::AuthorizeNet: r = ReadAuthorizeNet(reply.Body); break;
  }
  // Set after the switch because each reader returns a fresh result that replaces r. With a stored
  // card both inputs are empty and so is Last4.
  r.Last4 = LastFourOf(request.CardNumber.empty() ? request.Track2 : request.CardNumber);
  return r;
}

std::string TestGatewayConnection(const GatewaySettings& settings) {
  if (settings.BaseUrl.empty()) return "Error: the card gateway is not configured.";
  devices::HttpsOptions o = settings.Https;
  // The limit of 20 seconds is put on a copy, so charges keep their own time-out.
  o.ConnectTimeoutMs = 20000;
  try {
    // The response is dropped unread: this shows only that the "p" address can be reached, not
    // that the log-on is accepted or a charge would pass.
    devices::HttpsClient(o).Post(UrlOf(settings, GatewayKind::PayJunction), "", "application/x-www-form-urlencoded");
  } catch (const std::exception& e) {
    return Unreachable(e);
  }
  return "";
}

GatewaySettings GatewaySettingsFromIni(const std::string& iniPath, GatewayKind kind, const std::string& loginId,
                                       const std::string& key) {
  GatewaySettings s;
  s.LoginId = loginId;
  s.Key = key;
  try {
    cfg::IniFile ini(iniPath);
    // The reverse of GatewayOf, except that every letter GatewayOf does not know shares the one
    // entry "a".
    const char* letter = kind == GatewayKind::PayJunction ? "p"
                         : kind == GatewayKind::Sage      ? "s"
                         : kind == GatewayKind::Mercury   ? "m"
                                                          : "a";
    // If reading fails at this point BaseUrl stays empty, and ChargeCard then answers "not
    // configured" without sending anything. The log-on and key were set before and stay in place.
    s.BaseUrl = ini.ReadString("CardGateway", letter, "");
    s.SoapNamespace = ini.ReadString("CardGateway", "Namespace", "");
    s.Https.CaFile = ini.ReadString("CardGateway", "CaFile", "");
  } catch (const std::exception& e) {
    // An unreadable settings file: no gateway configured, and the log says
    // why.
    devices::LogDeviceError(std::string("card gateway settings: ") + e.what());
  }
  return s;
}

int CardKindOf(const std::string& numberOrTrack2) {
  // The cast is needed because isdigit is undefined for negative char values. A track that still
  // has its ";" in front gives 0.
  if (numberOrTrack2.empty() || !std::isdigit(static_cast<unsigned char>(numberOrTrack2[0]))) return 0;
  switch (numberOrTrack2[0]) {
    // 2-series numbers are Master Card's newer range, not the American
    // Express group.
    case '2': return 3;
    case '3':
    case '6': return 2;
    case '4': return 4;
    case '5': return 3;
    // The remaining first digits 0, 1, 7, 8 and 9 come here.
    default: return 1;
  }
}

std::string LastFourOf(const std::string& numberOrTrack2) {
  // Cutting at "=" keeps the expiry and what follows it in a second track out of the digits.
  // Without "=", find returns npos and substr takes the whole text.
  std::string number = numberOrTrack2.substr(0, numberOrTrack2.find('='));
  std::string digits;
  for (char c : number)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // Spaces and dashes are already gone: "12-34 56" gives "3456". Fewer than four digits give an
  // empty text, not a partial one.
  return digits.size() >= 4 ? digits.substr(digits.size() - 4) : std::string();
}

std::string MaskCardNumber(const std::string& number) {
  std::string digits;
  for (char c : number)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // Ten digits stay visible below, so this limit leaves at least three hidden and keeps size - 10
  // from wrapping round. Sixteen digits show six, then six stars, then four; twelve digits become
  // twelve stars.
  if (digits.size() < 13) return std::string(digits.size(), '*');
  return digits.substr(0, 6) + std::string(digits.size() - 10, '*') + digits.substr(digits.size() - 4);
}

}  // namespace payments
