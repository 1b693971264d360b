// The mail seam against aiosmtpd on loopback, with TLS by a certificate
// made for the run. The server keeps each message it receives and logs
// each login it is sent (and whether it came inside TLS).

#include "platform/devices/mail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/platform/devices/support/script_server.h"
#include "tests/support/kdb_test_support.h"

namespace {

// Sends real messages to a Python mail server and then reads what it wrote to disk. The fixture
// supplies working server settings and a message; each test alters a field or picks a server mode,
// calls SendMail, and looks in the inbox directory. Message N leaves its raw text, its decoded
// attachments, its envelope recipients and its subject in separate msgN files, N being the count
// of .eml files already there. Logins go to auth.log before they are judged, so refused ones show
// too. The port is printed after the server starts, so a client given it finds a listener.
const char* kSmtp = R"PY(
import sys, os, ssl, socket, signal, email, email.policy
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
mode, cert, key, out = sys.argv[1:5]
class Handler:
    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(out) if f.endswith('.eml')])
        with open(os.path.join(out, 'msg%d.eml' % n), 'wb') as f:
            f.write(envelope.content)
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        for i, part in enumerate(msg.iter_attachments()):
            with open(os.path.join(out, 'msg%d.att%d' % (n, i)), 'wb') as f:
                f.write(part.get_content() if isinstance(part.get_content(), bytes) else part.get_content().encode())
        with open(os.path.join(out, 'msg%d.rcpt' % n), 'w') as f:
            f.write(','.join(envelope.rcpt_tos))
        with open(os.path.join(out, 'msg%d.subject' % n), 'w') as f:
            f.write(str(msg['subject']))
        return '250 OK'
def auth(server, session, envelope, mechanism, data):
    with open(os.path.join(out, 'auth.log'), 'a') as f:
        f.write('%s tls=%s\n' % (data.login.decode(), server.transport.get_extra_info('ssl_object') is not None))
    return AuthResult(success=(data.login == b'shop' and data.password == b'secret'))
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
kw = dict(hostname='127.0.0.1', port=port, authenticator=auth)
if mode == 'implicit':
    c = Controller(Handler(), ssl_context=ctx, auth_require_tls=False, **kw)
elif mode == 'starttls':
    c = Controller(Handler(), tls_context=ctx, require_starttls=True, auth_require_tls=True, **kw)
else:
    c = Controller(Handler(), auth_require_tls=False, **kw)
c.start()
print(port, flush=True)
signal.pause()
)PY";

// A file that cannot be opened reads as an empty string, which is how the tests below show that no
// message or login arrived. Binary mode keeps the attachment's bytes unchanged for comparison.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class MailTest : public ::testing::Test {
 protected:
  // The login is the one pair the Python auth function accepts, and the CA file is the server's
  // own certificate, so a test can spoil one field and know what caused the error.
  devices::MailServer Server(const devtest::ScriptServer& s, devices::MailServer::Security mode) {
    devices::MailServer m;
    m.Host = "127.0.0.1";
    m.Port = s.Port();
    m.Mode = mode;
    m.UserName = "shop";
    m.Password = "secret";
    m.CaFile = cert;
    m.TotalTimeoutMs = 15000;
    return m;
  }
  // The accented sender name and the "º" in the subject make the headers need encoding; the
  // subject is compared after the server decodes it.
  devices::MailMessage Message() {
    devices::MailMessage m;
    m.From = "tienda@example.com";
    m.FromName = "Tintorería";
    m.To = {"cliente@example.com"};
    m.Bcc = {"copia@example.com"};
    m.Subject = "Su recibo Nº 555";
    m.Body = "Gracias.\n";
    return m;
  }
  // The certificate, key and PDF stay in one directory, apart from what the server writes. Both
  // come before the members built from their paths.
  kdbtest::TempDir dir, inbox;
  std::string cert = devtest::MakeCertificate(dir.Path(), "IP:127.0.0.1");
  std::string key = dir.File("cert-key.pem");
};

TEST_F(MailTest, AMessageWithAPdfArrivesWholeOverEitherKindOfTls) {
  // Every byte value, so that an encoding fault shows.
  std::string pdf = "%PDF-1.4\n";
  // 7 shares no factor with 256, so each run of 256 steps gives every byte value once: 0, 7, 14,
  // and at i = 37, 259 % 256 = 3.
  for (int i = 0; i < 3000; ++i) pdf += char(i * 7 % 256);
  { std::ofstream(dir.File("recibo.pdf"), std::ios::binary) << pdf; }
  struct Case {
    const char* mode;
    devices::MailServer::Security security;
  } cases[] = {{"implicit", devices::MailServer::ImplicitTls}, {"starttls", devices::MailServer::StartTls}};
  int n = 0;
  for (const auto& c : cases) {
    devtest::ScriptServer smtp(kSmtp, {c.mode, cert, key, inbox.Path()});
    auto m = Message();
    m.Attachments = {{dir.File("recibo.pdf"), "", ""}};
    devices::SendMail(Server(smtp, c.security), m);
    // Both servers write to the same inbox, so the second run's message is msg1 and n must go on
    // counting across the cases.
    std::string stem = inbox.File("msg" + std::to_string(n++));
    EXPECT_EQ(Read(stem + ".att0"), pdf) << c.mode;
    // The blind copy must be among the envelope's recipients, yet absent from the raw text
    // searched below.
    EXPECT_EQ(Read(stem + ".rcpt"), "cliente@example.com,copia@example.com") << c.mode;
    EXPECT_EQ(Read(stem + ".subject"), "Su recibo Nº 555") << c.mode;
    std::string raw = Read(stem + ".eml");
    EXPECT_NE(raw.find("application/pdf"), std::string::npos);
    EXPECT_NE(raw.find("recibo.pdf"), std::string::npos);
    EXPECT_EQ(raw.find("copia@example.com"), std::string::npos) << "a blind copy shows in the headers";
  }
  // One line for each mode, as both servers append to the same log.
  EXPECT_EQ(Read(inbox.File("auth.log")), "shop tls=True\nshop tls=True\n");
}

TEST_F(MailTest, AServerWithoutTlsIsRefusedBeforeThePasswordGoes) {
  // This mode accepts logins without TLS, so a password sent in the clear would leave a line in
  // auth.log; the empty log below is therefore real evidence.
  devtest::ScriptServer plain(kSmtp, {"plain", cert, key, inbox.Path()});
  EXPECT_THROW(devices::SendMail(Server(plain, devices::MailServer::StartTls), Message()), devices::MailError);
  EXPECT_THROW(devices::SendMail(Server(plain, devices::MailServer::ImplicitTls), Message()), devices::MailError);
  EXPECT_EQ(Read(inbox.File("auth.log")), "");
  EXPECT_EQ(Read(inbox.File("msg0.eml")), "");
}

TEST_F(MailTest, AnUntrustedCertificateAWrongLoginAndBadValuesAreErrors) {
  devtest::ScriptServer smtp(kSmtp, {"implicit", cert, key, inbox.Path()});
  auto untrusted = Server(smtp, devices::MailServer::ImplicitTls);
  untrusted.CaFile = "";
  EXPECT_THROW(devices::SendMail(untrusted, Message()), devices::MailError);
  // Must be read before the wrong login below, which may add a line of its own.
  EXPECT_EQ(Read(inbox.File("auth.log")), "");
  auto wrong = Server(smtp, devices::MailServer::ImplicitTls);
  wrong.Password = "nope";
  // After refusing the login this server leaves the session hanging; the
  // time-out ends it as an error all the same.
  wrong.TotalTimeoutMs = 4000;
  EXPECT_THROW(devices::SendMail(wrong, Message()), devices::MailError);
  auto injected = Message();
  // Written out as it stands, this subject would end its header line and begin a Bcc header.
  injected.Subject = "Hola\r\nBcc: everyone@example.com";
  EXPECT_THROW(devices::SendMail(Server(smtp, devices::MailServer::ImplicitTls), injected), devices::MailError);
  auto missing = Message();
  missing.Attachments = {{dir.File("none.pdf"), "", ""}};
  EXPECT_THROW(devices::SendMail(Server(smtp, devices::MailServer::ImplicitTls), missing), devices::MailError);
  // All four attempts used this one server and inbox, so the absence of a first message covers
  // them all.
  EXPECT_EQ(Read(inbox.File("msg0.eml")), "");
}

}  // namespace
