#pragma once
// What the client mail, list and account tests share: the counter's window
// over a data folder holding every table these forms read; aiosmtpd on loopback with STARTTLS
// required before the login (a certificate made per run), each message
// kept as a file with its envelope beside it; a script that unpacks a
// message's text and attachments; and small file and command helpers.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "customers/client_panel.h"
#include "platform/ui/application.h"
#include "tests/app/support/shop_data.h"

namespace custtest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// aiosmtpd on loopback, STARTTLS required before the login, with a certificate made for the
// run; each message is kept as a file, its envelope beside it.
inline const char* kSmtp = R"PY(
import sys, os, ssl, socket, signal
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
cert, key, out = sys.argv[1:4]
class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if 'reject' in address:
            return '550 no such mailbox'
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(out) if f.endswith('.eml')])
        with open(os.path.join(out, 'msg%d.rcpt' % n), 'w') as f:
            f.write(','.join(envelope.rcpt_tos) + '|' + envelope.mail_from)
        with open(os.path.join(out, 'msg%d.eml' % n), 'wb') as f:
            f.write(envelope.content)
        return '250 OK'
def auth(server, session, envelope, mechanism, data):
    return AuthResult(success=(data.login == b'tienda@example.com' and data.password == b'secret'))
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
c = Controller(Handler(), hostname='127.0.0.1', port=port, authenticator=auth, tls_context=ctx,
               require_starttls=True, auth_require_tls=True)
c.start()
print(port, flush=True)
signal.pause()
)PY";

// Writes the attachments of a message into `folder`, one file per part.
inline const char* kUnpack = R"PY(
import sys, email, os
m = email.message_from_binary_file(open(sys.argv[1], 'rb'))
for p in m.walk():
    n = p.get_filename()
    if n: open(os.path.join(sys.argv[2], n), 'wb').write(p.get_payload(decode=True))
    elif p.get_content_type() == 'text/plain': sys.stdout.write(p.get_payload(decode=True).decode())
print('SUBJECT=' + m['Subject'])
)PY";


// Creates every table the forms read, with the rows given (an operator
// when none is), and shows the counter's window over them.
inline app::TPosF& OpenCounter(apptest::ShopData& data, std::map<std::string, apptest::Rows> rows) {
  if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
  for (const char* name : {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile",
                           "pcProduc", "LotNum", "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Oper",
                           "Department", "Loyalty", "countpc", "Zip", "RouteCl", "EmailConf", "EMailMsgs",
                           "ArInvNum", "ARmde", "Arinv", "ARnum"}) {
    auto it = rows.find(name);
    data.With(name, it == rows.end() ? apptest::Rows{} : it->second);
  }
  customers::BindToCounter();
  app::TPosF& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  return pos;
}

// Every row of a table of the data folder, each field as text by name.
inline std::vector<std::map<std::string, std::string>> RowsOf(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  t.Refresh();
  std::vector<std::map<std::string, std::string>> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::map<std::string, std::string> r;
    for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields()[i]->FieldName()] = t.Fields()[i]->AsString();
    out.push_back(r);
  }
  t.Close();
  return out;
}

}  // namespace custtest
