// The card gateways and the sales-tax lottery request against an HTTPS stub
// on loopback with a certificate made for the run: the request bodies byte
// for byte, approvals only where the gateway's own reply format says so,
// and every other answer (a refusal, HTTP 500, a time-out, a "FAILED"
// body) never an approval. Free of Qt.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "payments/card_gateway.h"
#include "payments/card_store.h"
#include "payments/lottery.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/gateway_stub.h"

namespace {

using payments::ChargeRequest;
using payments::ChargeResult;
using payments::GatewayKind;

// Byte 28 is the ASCII file separator, which stands between the key=value pairs of the "dc_"
// replies and before the tail of the fixed-position reply. The string constructor takes the count
// first and then the character, so this is a string of one byte.
const std::string kFs(1, char(28));
// Both tracks are kept without the sentinels a reader sends. The first case of the approval test
// expects "%" (sent as %25) before track 1 and "?;" (sent as %3F%3B) between the tracks, so the
// request code has to add them.
const std::string kTrack1 = "B4111111111111111^RIVERA/ANA^2512101000000000000000000";
// The digits before "=" are the card number, and its last four, 1111, are what Last4 must hold
// after a charge. The "=" must leave as %3D in a form body but stays plain inside the SOAP body.
const std::string kTrack2 = "4111111111111111=25121010000012345678";

// Ends every line with CRLF, the last one included, so an expected body built here also ends in
// CRLF. Two literals with no comma between them become one line, which matters when a list below
// is edited.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Builds a reply whose fields are found by position, counted from 1: byte 2 at 1, the indicator at
// 2, blanks from 3 to 40, REF123 at 41-46, dots at 47-58 and AUTH000001 at 59-68. Changing the
// length of one filler shifts the fields behind it, and the AuthCode and TransactionId checks then
// fail.
std::string SageReply(char indicator) {
  // The first operand has to be a std::string: adding two plain chars would give an integer sum
  // instead of joining them.
  std::string r = std::string(1, char(2)) + indicator;
  r += std::string(38, ' ');  // to position 40
  r += "REF123";              // 41-46
  r += std::string(12, '.');  // to 58
  r += "AUTH000001";          // 59-68
  r += kFs + "tail" + char(3);
  return r;
}

// The transaction's answer is an XML document of its own, carried escaped as text inside the SOAP
// result, so the reader must unescape it before it can find CmdStatus. AuthCode 000123 and RefNo
// 0457 are present whatever the status, so a declined reply also tests that its code is not handed
// on.
std::string MercuryReply(const std::string& status, const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope><soap:Body><CreditTransactionResponse>"
         "<CreditTransactionResult>&lt;?xml version=\"1.0\"?&gt;&lt;RStream&gt;&lt;CmdResponse&gt;&lt;CmdStatus&gt;" +
         status + "&lt;/CmdStatus&gt;&lt;TextResponse&gt;" + text +
         "&lt;/TextResponse&gt;&lt;/CmdResponse&gt;&lt;TranResponse&gt;&lt;AuthCode&gt;000123&lt;/AuthCode&gt;"
         "&lt;RefNo&gt;0457&lt;/RefNo&gt;&lt;Amount&gt;&lt;Authorize&gt;7.50&lt;/Authorize&gt;&lt;/Amount&gt;"
         "&lt;/TranResponse&gt;&lt;/RStream&gt;</CreditTransactionResult></CreditTransactionResponse></soap:Body>"
         "</soap:Envelope>";
}

// Message/Code is fixed at 1 while ResponseCode varies, so a reader that took the wrong element
// would approve a refusal. The AuthCode and TransID are also sent with a declined code, wrapped in
// CDATA that must not show up in the result.
std::string AuthorizeReply(const std::string& code, const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><ResponseCode>" + code +
         "</ResponseCode><AuthCode><![CDATA[ABC123]]></AuthCode><TransID><![CDATA[2149186848]]></TransID>"
         "<Messages><Message><Code>1</Code><Description><![CDATA[" +
         text + "]]></Description></Message></Messages></response>";
}

// GoogleTest makes a new fixture object for each test, so each test has its own stub and may read
// Requests().at(0) as its first request. Inside one test the requests add up over the loop passes.
class Gateways : public ::testing::Test {
 protected:
  payments::GatewaySettings Settings() {
    payments::GatewaySettings s;
    // The address ends in a slash, yet the paths expected below start with a single one, so the
    // request code must not double it when it joins the two.
    s.BaseUrl = stub.Url() + "/";
    s.LoginId = "login1";
    // The "&" shows whether the key was encoded: it must arrive as s3cr%26t in a form body and as
    // s3cr&amp;t in the SOAP body.
    s.Key = "s3cr&t";
    s.SoapNamespace = "urn:test-gateway";
    // The stub's certificate is made for the run, so its CA file has to be named here for the
    // connection to be accepted. The time-out cases rely on a reply delayed by 2.5 coming too late
    // under these settings.
    s.Https = devices::HttpsOptions{stub.CaFile(), 1500, 1500};
    return s;
  }
  // A swiped sale with both tracks filled, which each gateway turns into its own format. TranCode,
  // RefNo and PartialAuth stay at their defaults; a test that needs them sets them on its copy.
  ChargeRequest Swipe() {
    ChargeRequest q;
    q.Amount = "7.50";
    q.Track1 = kTrack1;
    q.Track2 = kTrack2;
    q.Invoice = "1001";
    q.Operator = "AA";
    return q;
  }
  cardtest::GatewayStub stub;
};

TEST_F(Gateways, EachGatewaySendsItsRequestAndReadsItsApproval) {
  // The cases are filled by position, so the order of the members must match the lists below: the
  // reply to give, then the request expected, then the authorisation code and the reference
  // expected from that reply.
  struct Case {
    const char* name;
    GatewayKind kind;
    std::string reply;
    std::string path, contentType, body, auth, ref;
  } cases[] = {
      {"p", GatewayKind::PayJunction,
       "dc_transaction_id=T123" + kFs + "dc_approval_code=AP55" + kFs + "dc_response_code=00" + kFs +
           "dc_response_message=APPROVAL" + kFs + "dc_posture=capture",
       "/quick_link", "application/x-www-form-urlencoded",
       "dc_track=%25B4111111111111111%5ERIVERA%2FANA%5E2512101000000000000000000%3F%3B4111111111111111%3D"
       "25121010000012345678&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=7.50"
       "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2",
       "AP55", "T123"},
      {"s", GatewayKind::Sage, SageReply('A'), "/cgi-bin/eftBankcard.dll?Retail_Transaction",
       "application/x-www-form-urlencoded",
       "M_id=login1&M_key=s3cr%26t&T_trackdata=4111111111111111%3D25121010000012345678&T_amt=7.50&T_code=01",
       "AUTH000001", "REF123"},
      {"a", GatewayKind::AuthorizeNet, AuthorizeReply("1", "This transaction has been approved."),
       "/gateway/transact.dll", "application/x-www-form-urlencoded",
       "x_Login=login1&x_cpversion=1.0&x_market_type=2&x_Device_type=5&x_Amount=7.50&x_Tran_key=s3cr%26t"
       "&x_response_format=0&x_track2=4111111111111111%3D25121010000012345678",
       "ABC123", "2149186848"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub.Reply(200, c.reply);
    // The stub keeps the requests of the earlier cases, so the count is taken before the charge
    // and compared afterwards.
    const size_t before = stub.Requests().size();
    const ChargeResult r = payments::ChargeCard(c.kind, Settings(), Swipe());
    // Exactly one request per charge: a second post could charge the card twice. The check is
    // fatal because back() on an empty list would be undefined.
    ASSERT_EQ(stub.Requests().size(), before + 1);
    // Copied, so that the request does not depend on how long the list returned by Requests()
    // lives.
    const cardtest::StubRequest q = stub.Requests().back();
    EXPECT_EQ(q.Path, c.path);
    EXPECT_EQ(q.ContentType, c.contentType);
    EXPECT_EQ(q.Body, c.body);
    EXPECT_EQ(r.outcome, ChargeResult::Approved) << r.Reason;
    EXPECT_EQ(r.AuthCode, c.auth);
    EXPECT_EQ(r.TransactionId, c.ref);
    // No reply above carries the last four digits, so they have to come from the card that was
    // sent.
    EXPECT_EQ(r.Last4, "1111");
  }
}

// A value inside the transaction is escaped once for the inner document and again when that
// document becomes text in the envelope: "<" turns into "&lt;" and then into "&amp;lt;". The
// password stands in the envelope itself, outside the inner document, and is escaped once only.
TEST_F(Gateways, TheSoapRequestEscapesItsValuesTwiceInsideTheTransaction) {
  stub.Reply(200, MercuryReply("Approved", "AP*"));
  ChargeRequest q = Swipe();
  q.Operator = "A<&>";
  // Sent because this is a sale. The request leaves TranCode at its default, and the expected body
  // shows that this means Sale.
  q.PartialAuth = "NOT_Allow";
  const ChargeResult r = payments::ChargeCard(GatewayKind::Mercury, Settings(), q);
  EXPECT_TRUE(r.IsApproved()) << r.Reason;
  EXPECT_EQ(r.AuthCode, "000123");
  EXPECT_EQ(r.TransactionId, "0457");
  // The amount the gateway authorised is read from its reply, not copied from the request. It can
  // be lower than the amount asked when a partial authorisation is given.
  EXPECT_EQ(r.Authorized, "7.50");
  const cardtest::StubRequest sent = stub.Requests().at(0);
  EXPECT_EQ(sent.Path, "/ws/ws.asmx");
  EXPECT_EQ(sent.ContentType, "text/xml; charset=utf-8");
  EXPECT_EQ(sent.SoapAction, "urn:test-gateway/CreditTransaction");
  EXPECT_EQ(sent.UserAgent, "MPS Transact 1.2.0.4");
  // Indentation is part of the byte-for-byte comparison. Elements of the transaction stand 23
  // blanks in, and Purchase two further.
  const std::string i23(23, ' ');
  // No RefNo was set, so the invoice number 1001 fills both InvoiceNo and RefNo. No TranInfo block
  // appears either, since the request carries no data of an earlier transaction.
  EXPECT_EQ(sent.Body,
            Lines({"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"",
                   " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
                   " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">",
                   " <soap:Body>",
                   "    <CreditTransaction xmlns=\"urn:test-gateway\">",
                   "      <tran>&lt;?xml version=\"1.0\"?&gt;",
                   "         &lt;TStream&gt;",
                   "                &lt;Transaction&gt;",
                   i23 + "&lt;MerchantID&gt;login1&lt;/MerchantID&gt;",
                   i23 + "&lt;OperatorID&gt;A&amp;lt;&amp;amp;&amp;gt;&lt;/OperatorID&gt;",
                   i23 + "&lt;TranType&gt;Credit&lt;/TranType&gt;",
                   i23 + "&lt;TranCode&gt;Sale&lt;/TranCode&gt;",
                   i23 + "&lt;InvoiceNo&gt;1001&lt;/InvoiceNo&gt;",
                   i23 + "&lt;RefNo&gt;1001&lt;/RefNo&gt;",
                   i23 + "&lt;PartialAuth&gt;NOT_Allow&lt;/PartialAuth&gt;",
                   i23 + "&lt;Memo&gt;KalvoPro 1.0&lt;/Memo&gt;",
                   i23 + "&lt;Account&gt;",
                   i23 + "&lt;Track2&gt;4111111111111111=25121010000012345678&lt;/Track2&gt;",
                   i23 + "&lt;/Account&gt;",
                   i23 + "&lt;Amount&gt;",
                   i23 + "  &lt;Purchase&gt;7.50&lt;/Purchase&gt;",
                   i23 + "&lt;/Amount&gt;",
                   "                &lt;/Transaction&gt;",
                   "         &lt;/TStream&gt;</tran>",
                   "         <pw>s3cr&amp;t</pw>",
                   "    </CreditTransaction>",
                   " </soap:Body>",
                   " </soap:Envelope>"}));
}

// A return has to point at the sale it undoes, so it carries that sale's reference and, in a
// TranInfo block, its authorisation data. The blanks around RefNo are trimmed before sending, and
// a field of blanks only is dropped.
TEST_F(Gateways, AReturnCarriesItsReferenceAndTheEarlierTransactionsData) {
  stub.Reply(200, MercuryReply("Approved", "AP*"));
  ChargeRequest q = Swipe();
  q.TranCode = "Return";
  q.PartialAuth = "Allow";  // never sent but with a sale
  q.RefNo = " 0457 ";
  q.AuthCode = "000123";
  q.AcqRefData = "  ";      // blank: left out
  q.ProcessData = "|00|600";
  EXPECT_TRUE(payments::ChargeCard(GatewayKind::Mercury, Settings(), q).IsApproved());
  const std::string body = stub.Requests().at(0).Body;
  const std::string i23(23, ' ');
  // The four lines are searched as one block, so they must follow each other directly. That also
  // proves that no PartialAuth line was put between RefNo and Memo, although the request asked for
  // "Allow".
  EXPECT_NE(body.find(Lines({i23 + "&lt;TranCode&gt;Return&lt;/TranCode&gt;", i23 + "&lt;InvoiceNo&gt;1001&lt;/InvoiceNo&gt;",
                             i23 + "&lt;RefNo&gt;0457&lt;/RefNo&gt;", i23 + "&lt;Memo&gt;KalvoPro 1.0&lt;/Memo&gt;"})),
            std::string::npos)
      << body;
  // TranInfo comes after Amount and closes the transaction. ProcessData directly behind AuthCode
  // shows that the blank AcqRefData left no empty element between them.
  EXPECT_NE(body.find(Lines({i23 + "&lt;/Amount&gt;", i23 + " &lt;TranInfo&gt;",
                             i23 + "  &lt;AuthCode&gt;000123&lt;/AuthCode&gt;",
                             i23 + "  &lt;ProcessData&gt;|00|600&lt;/ProcessData&gt;", i23 + " &lt;/TranInfo&gt;",
                             "                &lt;/Transaction&gt;"})),
            std::string::npos)
      << body;
}

// Runs every gateway through the same six replies, less the one skipped in the loop. Refused is
// the gateway's own readable "no"; Failed covers the answers that cannot be trusted to mean
// anything. Neither may look like an approval to the caller.
TEST_F(Gateways, ARefusalAnErrorATimeOutOrAnUnreadableReplyIsNeverAnApproval) {
  struct Reply {
    const char* name;
    int status;
    std::string body;
    double delay;
    ChargeResult::Outcome expected;
  };
  // Each gateway brings a refusal and an approval in its own format. The approval is used only
  // where something else must overrule it: behind an HTTP 500 and in an answer that comes too
  // late.
  struct Gateway {
    GatewayKind kind;
    std::string refusal, approval;
  } gateways[] = {
      {GatewayKind::PayJunction,
       "dc_transaction_id=T124" + kFs + "dc_response_code=05" + kFs + "dc_response_message=DECLINED: no funds",
       "dc_response_code=00" + kFs + "dc_approval_code=X"},
      {GatewayKind::Sage, SageReply('E'), SageReply('A')},
      {GatewayKind::Mercury, MercuryReply("Declined", "DECLINED"), MercuryReply("Approved", "AP")},
      {GatewayKind::AuthorizeNet, AuthorizeReply("2", "This transaction has been declined."),
       AuthorizeReply("1", "This transaction has been approved.")},
  };
  for (const Gateway& g : gateways) {
    // Built anew for each gateway, since three of the rows carry that gateway's own bodies.
    // Judging the body before the HTTP status would turn the second row into an approval.
    const Reply replies[] = {
        {"refused", 200, g.refusal, 0, ChargeResult::Refused},
        // An approving body behind an error status is the server's failure.
        {"HTTP 500", 500, g.approval, 0, ChargeResult::Failed},
        // "FAILED": its second character is "A", which once meant approved.
        {"FAILED", 200, "FAILED", 0, ChargeResult::Failed},
        {"empty", 200, "", 0, ChargeResult::Failed},
        {"has been approved, loosely", 200, "response_code=00 has been approved", 0, ChargeResult::Failed},
        {"time-out", 200, g.approval, 2.5, ChargeResult::Failed},
    };
    for (const Reply& r : replies) {
      SCOPED_TRACE(std::string(r.name) + " gateway " + std::to_string(int(g.kind)));
      // This text is close to the key=value form that this gateway reads, so the Failed outcome is
      // asserted for the other three only.
      if (g.kind == GatewayKind::PayJunction && std::string(r.name) == "has been approved, loosely") continue;
      stub.Reply(r.status, r.body, r.delay);
      const ChargeResult got = payments::ChargeCard(g.kind, Settings(), Swipe());
      EXPECT_EQ(got.outcome, r.expected) << got.Reason;
      EXPECT_FALSE(got.IsApproved());
      // Some of the refusals and approvals used here do carry an authorisation code in the body.
      // It must be withheld, or a caller looking at the code alone could take the charge as paid.
      EXPECT_TRUE(got.AuthCode.empty());
      // Every outcome that is no approval needs a text that can be shown, even when the server
      // sent an empty body or nothing in time.
      EXPECT_FALSE(got.Reason.empty());
      EXPECT_EQ(got.Reason.find("4111111111111111"), std::string::npos) << "a reason shows no card number";
    }
  }
  // The gateway's own message becomes the reason word for word, even when the reply has no
  // transaction id.
  stub.Reply(200, "dc_response_code=05" + kFs + "dc_response_message=DECLINED: no funds");
  EXPECT_EQ(payments::ChargeCard(GatewayKind::PayJunction, Settings(), Swipe()).Reason, "DECLINED: no funds");
}

TEST_F(Gateways, TypedCardsAndStoredCardsGoEncodedSoNoValueAddsAPair) {
  // This approval comes with response code 85 instead of 00, so both codes have to be accepted
  // together with the "capture" posture.
  stub.Reply(200, "dc_transaction_id=T9" + kFs + "dc_approval_code=A1" + kFs + "dc_response_code=85" + kFs +
                      "dc_posture=capture");
  ChargeRequest typed;
  typed.Amount = "12.00";
  typed.CardNumber = "378282246310005";
  // Month first, then year: the four digits are split into dc_expiration_month=09 and
  // dc_expiration_year=27.
  typed.Expiry = "0927";
  typed.Cvv = "1234";
  ChargeRequest stored;
  // Joined to the body unencoded, this amount would add a second dc_transaction_amount of 0.01.
  // Encoded, its "&" and "=" arrive as %26 and %3D and remain part of one value; the token on the
  // next line tries the same.
  stored.Amount = "5.00&dc_transaction_amount=0.01";
  stored.Token = "TOK-77&x=1";
  for (GatewayKind any : {GatewayKind::Sage, GatewayKind::PayJunction}) {
    EXPECT_TRUE(payments::ChargeCard(any, Settings(), typed).IsApproved());
  }
  // A charge by token uses the "dc_" format too, whatever the kind, and its reply is read in that
  // format: the stub still gives the reply set at the top of the test.
  EXPECT_TRUE(payments::ChargeCard(GatewayKind::AuthorizeNet, Settings(), stored).IsApproved());
  auto sent = stub.Requests();
  ASSERT_EQ(sent.size(), 3u);
  // The same body is expected from both kinds. Pairs without a value, such as dc_transaction_id
  // here, are still sent, with nothing after the "=".
  const std::string typedBody =
      "dc_track=378282246310005&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=12.00"
      "&dc_expiration_month=09&dc_expiration_year=27&dc_verification_number=1234&dc_transaction_id="
      "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2";
  EXPECT_EQ(sent[0].Path, "/quick_link") << "a typed card goes in the card-not-present format";
  EXPECT_EQ(sent[0].Body, typedBody);
  EXPECT_EQ(sent[1].Body, typedBody);
  EXPECT_EQ(sent[2].Body,
            "dc_track=&dc_logon=login1&dc_password=s3cr%26t&dc_transaction_amount=5.00%26dc_transaction_amount%3D0.01"
            "&dc_expiration_month=&dc_expiration_year=&dc_verification_number=&dc_transaction_id=TOK-77%26x%3D1"
            "&dc_transaction_type=AUTHORIZATION_CAPTURE&dc_version=1.2");
}

// A wrong set-up must end as Failed, the outcome that says nothing about the card, and not as a
// refusal by the gateway.
TEST_F(Gateways, ANotConfiguredGatewayOrAnUntrustedServerIsAFailureAndTheConnectionTestSaysWhy) {
  payments::GatewaySettings none = Settings();
  none.BaseUrl = "";
  EXPECT_EQ(payments::ChargeCard(GatewayKind::PayJunction, none, Swipe()).outcome, ChargeResult::Failed);
  payments::GatewaySettings plain = Settings();
  plain.BaseUrl = "http://127.0.0.1:1";
  EXPECT_EQ(payments::ChargeCard(GatewayKind::Sage, plain, Swipe()).outcome, ChargeResult::Failed);
  payments::GatewaySettings untrusted = Settings();
  untrusted.Https.CaFile = "";
  // The stub is up and ready to approve, so a connection made without checking the certificate
  // would show as an approval here.
  stub.Reply(200, SageReply('A'));
  EXPECT_EQ(payments::ChargeCard(GatewayKind::Sage, untrusted, Swipe()).outcome, ChargeResult::Failed);

  // An empty text means the connection works. The test posts an empty body, so no card and no
  // login leave the program, and a failure comes back as a text that starts with "Error: ".
  EXPECT_EQ(payments::TestGatewayConnection(Settings()), "");
  EXPECT_EQ(stub.Requests().back().Path, "/quick_link");
  EXPECT_EQ(stub.Requests().back().Body, "");
  EXPECT_EQ(payments::TestGatewayConnection(untrusted).rfind("Error: ", 0), 0u);
}

// The mask keeps the first six and the last four digits and puts one star for each digit between,
// so the length stays visible: 15 digits give 5 stars and 19 give 9. Too short an input shows no
// digit at all: "B12" becomes two stars, with no last four and kind 0.
TEST(CardNumbers, KindLastFourAndMask) {
  struct Case {
    std::string in;
    int kind;
    std::string last4, mask;
  } cases[] = {
      {"378282246310005=2709", 2, "0005", "378282*****0005"},          // 15 digits
      {"5555555555554444=2512", 3, "4444", "555555******4444"},        // 16 digits
      {"4000000000000000006=2601", 4, "0006", "400000*********0006"},  // 19 digits
      {"2221000000000009", 3, "0009", "222100******0009"},             // Master Card's 2-series
      {"6011000990139424", 2, "9424", "601100******9424"},
      {"9123456789012", 1, "9012", "912345***9012"},
      {"B12", 0, "", "**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(payments::CardKindOf(c.in), c.kind);
    // Given the whole track text, these must stop at the "=": for "378282246310005=2709" the last
    // four are 0005, not the expiry 2709.
    EXPECT_EQ(payments::LastFourOf(c.in), c.last4);
    // Only the part before "=" is masked. Without an "=" find gives npos, and substr then takes
    // the whole string.
    EXPECT_EQ(payments::MaskCardNumber(c.in.substr(0, c.in.find('='))), c.mask);
  }
}

TEST(CardOnFile, KeepsTheTokenTheLastFourAndTheExpiryOnly) {
  apptest::ShopData data;
  // A row in the old form, with a full number in clear. It belongs to another client, so it also
  // shows that storing a card leaves other rows in place.
  data.With("PatCC", {{{"Num", "9"}, {"Num2", "0"}, {"CardNum", "4111 1111 1111 1111"}, {"CardNum2", "123"}}});
  payments::StoredCard card;
  card.Token = "TOK-1";
  // A full number is offered where four digits belong; the table must end up with 4444 only.
  card.Last4 = "5555555555554444";
  card.ExpMonth = 12;
  card.ExpYear = 2027;
  card.FirstName = "Ana";
  card.LastName = "Rivera";
  payments::StoreCard(data.Database(), 555, 1, card);
  // The second store also replaces the token: CardNum is expected empty below, so TOK-1 does not
  // survive an update that brings no usable token.
  card.Token = "5555555555554444";  // a number offered as the token is not kept
  card.FirstName = "Ana Maria";
  payments::StoreCard(data.Database(), 555, 1, card);

  kdb::TKDBTable& t = data.Open("PatCC");
  EXPECT_EQ(t.RecordCount(), 2) << "storing twice for one client updates its row";
  // A row is found by both numbers together. The check is fatal because the field reads below
  // depend on the position it sets.
  ASSERT_TRUE(t.Locate("Num;Num2", {kdb::TKDBVariant::Integer(555), kdb::TKDBVariant::Integer(1)}, 0));
  EXPECT_EQ(t.FieldByName("CardNum").AsString(), "");
  EXPECT_EQ(t.FieldByName("CardNum2").AsString(), "4444");
  EXPECT_EQ(t.FieldByName("ExpYear").AsInteger(), 2027);
  EXPECT_EQ(t.FieldByName("FirstName").AsString(), "Ana Maria");
  t.Close();

  payments::StoredCard kept = card;
  kept.Token = "TOK-2";
  payments::StoreCard(data.Database(), 555, 1, kept);
  const payments::StoredCard back = payments::ReadStoredCard(data.Database(), 555, 1);
  EXPECT_TRUE(back.Found);
  EXPECT_EQ(back.Token, "TOK-2");
  EXPECT_EQ(back.Last4, "4444");
  EXPECT_EQ(back.ExpMonth, 12);
  // A row from before holds a number in clear: it is never handed on.
  const payments::StoredCard old = payments::ReadStoredCard(data.Database(), 9, 0);
  // The row counts as found although its number is withheld, so a caller must test the token as
  // well as Found before charging.
  EXPECT_TRUE(old.Found);
  EXPECT_EQ(old.Token, "");
  // Client 9 has a row for Num2 = 0 only, so the second number is part of the key.
  EXPECT_FALSE(payments::ReadStoredCard(data.Database(), 9, 1).Found);
}

// ------------------------------------------------------------ the lottery

class Lottery : public ::testing::Test {
 protected:
  // A valid sale whose merchant id and password contain characters that XML must escape. The total
  // is 1 + 0.01 + 0.06 = 1.07, and the terminal "1" goes out as POS01. Tests change single fields
  // on their copy.
  payments::LotteryInput Input() {
    payments::LotteryInput in;
    in.Endpoint = stub.Url() + "/ivu";
    in.Namespace = "urn:test-ivu";
    in.MerchantId = "M<1>";
    in.Password = "pw&1";
    in.TerminalId = "1";
    in.Tender = "CASH";
    in.SubTotal = "1";
    in.Tax1 = "0.01";
    in.Tax2 = "0.06";
    in.Https = devices::HttpsOptions{stub.CaFile(), 1500, 1500};
    return in;
  }
  // The number sits in an ivuLoto element inside another of the same name, so the reader has to
  // reach the inner one. The default date has a time part, which must not appear in the draw date.
  static std::string Success(const std::string& date = "2011-07-06T00:00:00") {
    return "<soap:Envelope><soap:Body><requestIVULotoResponse><return><status>SUCCESS</status>"
           "<ivuLoto><ivuLoto>AB12-CD34</ivuLoto></ivuLoto><controlNumber>777</controlNumber>"
           "<drawNumber>42</drawNumber><drawDate>" +
           date + "</drawDate></return></requestIVULotoResponse></soap:Body></soap:Envelope>";
  }
  cardtest::GatewayStub stub;
};

// Runs `f` with TZ set to `zone`, and puts the old value back.
template <class F>
void InZone(const char* zone, F f) {
  const char* old = std::getenv("TZ");
  // Copied at once, because the text getenv points to may change when setenv runs. Afterwards the
  // pointer is used only to tell whether TZ was set.
  const std::string keep = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  // A failed ASSERT inside the function returns from that function only, so the old zone is still
  // put back below.
  f();
  // A variable that was not set is removed again; setting it to an empty value would not be the
  // same state.
  if (old) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(Lottery, TheRequestCarriesTheZonesOwnOffsetAndItsValuesEscaped) {
  using namespace std::chrono;
  // A clock time without a zone. LocalMoment finds the offset from TZ, so it has to be called
  // inside InZone.
  const auto july = local_days{2011y / July / 6} + hours(15) + minutes(28) + seconds(29) + milliseconds(5);
  struct Case {
    const char* zone;
    const char* offset;
  } cases[] = {{"America/Puerto_Rico", "-04:00"}, {"Europe/Madrid", "+02:00"}, {"America/New_York", "-04:00"}};
  // The same clock time is sent for each zone and only the offset changes: Madrid is on summer
  // time at +02:00, New York on summer time at -04:00, and Puerto Rico is at -04:00 all year.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    InZone(c.zone, [&] {
      stub.Reply(200, Success());
      const payments::LotteryResult r = payments::RequestIvuLoto(Input(), payments::LocalMoment(july));
      ASSERT_TRUE(r.Ok()) << r.Message;
      const std::string tx = std::string("2011-07-06T15:28:29.005") + c.offset;
      EXPECT_EQ(r.txDateV, tx);
      EXPECT_EQ(r.printdate, "07/06/2011 15:28:29");
      EXPECT_EQ(r.totalV, "1.07");
      // Taxes below 1 go without their leading zero, the smaller one as municipal and the larger
      // one as state tax. The elements are compared in order, and the txDate must be the very text
      // returned in txDateV.
      EXPECT_EQ(stub.Requests().back().Body,
                Lines({"<?xml version=\"1.0\"?>",
                       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" ",
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">",
                       " <SOAP-ENV:Body>", "  <requestIVULoto xmlns=\"urn:test-ivu\">",
                       "   <transaction xmlns=\"\">", "    <merchantId>M&lt;1&gt;</merchantId>",
                       "    <municipalTax>.01</municipalTax>", "    <stateTax>.06</stateTax>",
                       "    <subTotal>1</subTotal>", "    <tenderType>CASH</tenderType>",
                       "    <terminalId>POS01</terminalId>", "    <terminalPassword>pw&amp;1</terminalPassword>",
                       "    <total>1.07</total>", "    <txDate>" + tx + "</txDate>", "    <txType>SALE</txType>",
                       "   </transaction>", "  </requestIVULoto>", " </SOAP-ENV:Body>", "</SOAP-ENV:Envelope>"}));
      // The Request text returned to the caller is not the body as sent: the body above contains
      // the escaped password, this text must not.
      EXPECT_EQ(r.Request.find("pw&amp;1"), std::string::npos) << "the password is not shown";
    });
  }
  // Winter in Madrid.
  InZone("Europe/Madrid", [&] {
    // The same zone gave +02:00 in July, so the offset belongs to the date passed in and not to
    // the day the test runs.
    const auto january = local_days{2026y / January / 5} + hours(9);
    EXPECT_EQ(payments::LocalMoment(january).OffsetMinutes, 60);
  });
}

TEST_F(Lottery, OnlyAnExactSuccessIsAnAnswer) {
  // A fixed moment, so these cases depend neither on the machine's clock nor on its zone.
  const auto now = payments::LotteryMoment{2026, 1, 5, 9, 0, 0, 0, -240};
  // The number of posts is part of each case: a readable answer without SUCCESS is final after one
  // post, while an HTTP error is tried a second time.
  struct Case {
    const char* name;
    int status;
    std::string body;
    payments::LotteryResult::Outcome outcome;
    const char* message;
    size_t posts;
  } cases[] = {
      {"success", 200, Success(), payments::LotteryResult::Success, "", 1},
      {"unsuccessful", 200, "<status>UNSUCCESSFUL</status><ivuLoto><ivuLoto>X</ivuLoto></ivuLoto>",
       payments::LotteryResult::NoAnswer, "NO IVU LOTO COMMUNICATION", 1},
      {"not success", 200, "<status>NOT SUCCESS</status>", payments::LotteryResult::NoAnswer,
       "NO IVU LOTO COMMUNICATION", 1},
      {"FAILED", 200, "FAILED", payments::LotteryResult::NoAnswer, "NO IVU LOTO COMMUNICATION", 1},
      // Tried once more at once, then given up.
      {"HTTP 500", 500, Success(), payments::LotteryResult::PostFailed, "Error Posting Http", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub.Reply(c.status, c.body);
    const size_t before = stub.Requests().size();
    const payments::LotteryResult r = payments::RequestIvuLoto(Input(), now);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(stub.Requests().size() - before, c.posts);
    if (r.Ok()) {
      EXPECT_EQ(r.ivulotoNum, "AB12-CD34");
      EXPECT_EQ(r.IvuLControl, "777");
      EXPECT_EQ(r.IvulotoDrawNum, "42");
      EXPECT_EQ(r.IvulotoDrawDate, "Jul/06/11");
    } else {
      // Two of the failing replies do contain a number, which must not reach a receipt.
      EXPECT_EQ(r.ivulotoNum, "");
    }
  }
  // A late answer counts as a failed post, although its body would have been a success.
  stub.Reply(200, Success(), 2.5);
  EXPECT_EQ(payments::RequestIvuLoto(Input(), now).outcome, payments::LotteryResult::PostFailed) << "time-out";
}

TEST_F(Lottery, RefundsTaxesTerminalsAndTotals) {
  const auto now = payments::LotteryMoment{2026, 1, 5, 9, 0, 0, 0, -240};
  payments::LotteryInput in = Input();
  in.Refund = true;
  in.Tax1 = "0.06";  // already the larger: stays the state tax
  in.Tax2 = "0.01";
  // Only the last two characters of a longer terminal id are used, so "123" is sent as POS23.
  in.TerminalId = "123";
  stub.Reply(200, Success());
  const payments::LotteryResult r = payments::RequestIvuLoto(in, now);
  ASSERT_TRUE(r.Ok());
  // The service answers with a number and a draw, but for a refund the word "Refund" takes their
  // place.
  EXPECT_EQ(r.ivulotoNum, "Refund");
  EXPECT_EQ(r.IvulotoDrawNum, "Refund");
  EXPECT_EQ(r.IvulotoDrawDate, "") << "a refund leaves the draw date alone";
  const std::string body = stub.Requests().back().Body;
  for (const char* part : {"<txType>REFUND</txType>", "<terminalId>POS23</terminalId>", "<stateTax>.06</stateTax>",
                           "<municipalTax>.01</municipalTax>"})
    EXPECT_NE(body.find(part), std::string::npos) << part;

  // A subtotal that is no number is caught before the post, and the total is then given as 0.00.
  in.SubTotal = "abc";
  const size_t posts = stub.Requests().size();
  const payments::LotteryResult bad = payments::RequestIvuLoto(in, now);
  EXPECT_EQ(bad.Message, "Total Not Valid");
  EXPECT_EQ(bad.totalV, "0.00");
  EXPECT_EQ(stub.Requests().size(), posts) << "nothing sent";

  // Digits beyond two decimals are cut off, not rounded: 10.567 gives 10.56. The first pair names
  // its type so that the list's type can be deduced; the other braces follow it.
  for (auto [tax, sent] : {std::pair{"0.06", ".06"}, {"1.5", "1.50"}, {"2", "2.00"}, {"10.567", "10.56"}})
    EXPECT_EQ(payments::LotteryTaxText(tax), sent) << tax;
  for (auto [id, sent] : {std::pair{"1", "01"}, {"12", "12"}, {"123", "23"}})
    EXPECT_EQ(payments::LotteryTerminal(id), sent) << id;
  // Month names are Spanish, so 12 gives "Dic". A month that is no number returns the date
  // unchanged, while month 13 has no name and leaves that part empty.
  for (auto [date, text] : {std::pair{"2011-07-06", "Jul/06/11"}, {"2026-12-15", "Dic/15/26"}, {"2026-xx-15", "2026-xx-15"},
                            {"2026-13-01", "/01/26"}})
    EXPECT_EQ(payments::LotteryDrawDate(date), text) << date;
  // 10 + 0.7 + 0.3 is returned as "11": the total drops the zeros it does not need.
  in.SubTotal = "10";
  in.Tax1 = "0.7";
  in.Tax2 = "0.3";
  stub.Reply(200, Success());
  EXPECT_EQ(payments::RequestIvuLoto(in, now).totalV, "11");
}

}  // namespace
