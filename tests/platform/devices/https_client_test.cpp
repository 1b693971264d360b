// The HTTPS seam against a stub server on 127.0.0.1 with a certificate made
// for the run. The stub answers each POST with its content type and body
// as it received them; "/fail" answers 500 and "/slow" answers late.

#include "platform/devices/https_client.h"

#include <gtest/gtest.h>

#include "tests/platform/devices/support/script_server.h"
#include "tests/support/kdb_test_support.h"

namespace {

// Each test gets a server and a client of its own from the fixture: a certificate is made, the
// stub starts with it and its key, and the client takes the same certificate as its authority. The
// stub binds port 0, so the system picks a free port, and prints the number for Url() to build
// addresses with. Its answer is one line of content type, a bar and the SOAPAction header, then
// the body, so one string comparison covers headers and body together.
const char* kStub = R"PY(
import sys, ssl, time, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        if self.path == '/slow':
            time.sleep(5)
        out = (self.headers.get('Content-Type', '') + '|' + self.headers.get('SOAPAction', '') + '\n').encode() + body
        self.send_response(500 if self.path == '/fail' else 200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    def log_message(self, *a):
        pass
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

class HttpsClientTest : public ::testing::Test {
 protected:
  std::string Url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(stub.Port()) + path; }
  kdbtest::TempDir dir;
  // Members are initialised in the order declared: the directory before the certificate, and both
  // before the stub and the client that use them.
  std::string cert = devtest::MakeCertificate(dir.Path(), "IP:127.0.0.1");
  devtest::ScriptServer stub{kStub, {cert, dir.File("cert-key.pem")}};
  devices::HttpsClient client{devices::HttpsOptions{cert, 5000, 5000}};
};

TEST_F(HttpsClientTest, PostsEncodedFieldsAndXmlAsSent) {
  auto r = client.PostForm(Url("/pay"), {{"amount", "12.50"}, {"name", "Ana & Luis=1+ñ"}, {"empty", ""}});
  EXPECT_EQ(r.Status, 200);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.ContentType, "text/plain");
  // A space becomes "+", a literal "+" becomes %2B, and "ñ" its two UTF-8 bytes, %C3%B1. An empty
  // value keeps its name and "=". Nothing follows the bar because a form post sends no SOAPAction.
  EXPECT_EQ(r.Body, "application/x-www-form-urlencoded|\namount=12.50&name=Ana+%26+Luis%3D1%2B%C3%B1&empty=");
  std::string xml = "<?xml version=\"1.0\"?><Sale><Total>8.00</Total></Sale>";
  r = client.PostXml(Url("/soap"), xml, {"SOAPAction: \"urn:Sale\""});
  EXPECT_EQ(r.Body, "text/xml; charset=utf-8|\"urn:Sale\"\n" + xml);
}

TEST_F(HttpsClientTest, AnErrorStatusIsReturnedAsAFailure) {
  auto r = client.PostForm(Url("/fail"), {{"a", "1"}});
  EXPECT_EQ(r.Status, 500);
  EXPECT_FALSE(r.Ok());
}

TEST_F(HttpsClientTest, ATimeOutIsAnErrorNotAnAnswer) {
  // The stub waits 5 s on "/slow", so 700 ms runs out well before it; the fixture client's 5000
  // would race the answer.
  devices::HttpsClient impatient(devices::HttpsOptions{cert, 2000, 700});
  try {
    impatient.PostForm(Url("/slow"), {{"a", "1"}});
    FAIL() << "a reply that never came was taken as an answer";
  } catch (const devices::HttpError& e) {
    EXPECT_EQ(e.kind(), devices::HttpError::Timeout) << e.what();
  }
}

TEST_F(HttpsClientTest, CertificatesAndHostNamesAreVerified) {
  // Not trusted: the system's store knows nothing of the run's certificate.
  devices::HttpsClient systemStore(devices::HttpsOptions{"", 5000, 5000});
  // Trusted, but made for another host.
  std::string other = devtest::MakeCertificate(dir.Path(), "DNS:elsewhere.invalid", "other");
  // The client is given this very certificate, so only the host name is left to fail.
  devtest::ScriptServer wrongHost(kStub, {other, dir.File("other-key.pem")});
  devices::HttpsClient trustsOther(devices::HttpsOptions{other, 5000, 5000});
  struct Case {
    devices::HttpsClient* client;
    std::string url;
  } cases[] = {
      {&systemStore, Url("/pay")},
      {&trustsOther, "https://127.0.0.1:" + std::to_string(wrongHost.Port()) + "/pay"},
  };
  for (auto& c : cases) {
    try {
      c.client->PostForm(c.url, {{"a", "1"}});
      // Records the failure without leaving the loop, so the other case still runs.
      ADD_FAILURE() << "an unverified server was accepted: " << c.url;
    } catch (const devices::HttpError& e) {
      EXPECT_EQ(e.kind(), devices::HttpError::Tls) << e.what();
    }
  }
}

TEST_F(HttpsClientTest, OnlyHttpsAddressesAreUsed) {
  for (const char* url : {"http://127.0.0.1:1/pay", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    try {
      client.PostForm(url, {{"a", "1"}});
      ADD_FAILURE() << url;
    } catch (const devices::HttpError& e) {
      // The kind is compared because time-outs and TLS failures throw the same type.
      EXPECT_EQ(e.kind(), devices::HttpError::NotHttps) << url;
    }
  }
  // A line break inside a header value would make two headers of one.
  EXPECT_THROW(client.PostXml(Url("/x"), "<a/>", {"X-Bad: 1\r\nX-Injected: 2"}), devices::HttpError);
}

}  // namespace
