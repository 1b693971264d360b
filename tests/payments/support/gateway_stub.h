#pragma once
// An HTTPS stub on loopback, with a certificate made for the run, that
// answers as a card gateway or the tax service would: each POST is kept
// (path, content type, SOAP action, user agent, body, byte for byte) and
// answered with the reply set last (status, body, a delay before
// answering). Free of Qt.
//
//   cardtest::GatewayStub stub;
//   stub.Reply(200, "...");
//   ... stub.Url() is "https://127.0.0.1:<port>"; stub.CaFile() to trust ...
//   stub.Requests()[0].Body

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/devices/support/script_server.h"
#include "tests/support/kdb_test_support.h"

namespace cardtest {

inline const char* kGatewayStubScript = R"PY(
import sys, ssl, time, os, threading, http.server
cert, key, folder = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()
count = [0]
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with lock:
            count[0] += 1
            n = count[0]
        meta = '\n'.join([self.path, self.headers.get('Content-Type', ''), self.headers.get('SOAPAction', ''),
                          self.headers.get('User-Agent', '')])
        with open(os.path.join(folder, 'req-%03d.body' % n), 'wb') as f:
            f.write(body)
        with open(os.path.join(folder, 'req-%03d.meta' % n), 'w') as f:
            f.write(meta)
        status, delay, out = 200, 0.0, b''
        first = self.path.strip('/').split('/')[0].split('?')[0]
        name = 'reply-' + first if os.path.exists(os.path.join(folder, 'reply-' + first)) else 'reply'
        try:
            with open(os.path.join(folder, name), 'rb') as f:
                head1, head2, out = f.read().split(b'\n', 2)
                status, delay = int(head1), float(head2)
        except FileNotFoundError:
            pass
        time.sleep(delay)
        try:
            self.send_response(status)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', str(len(out)))
            self.end_headers()
            self.wfile.write(out)
        except Exception:
            pass
    def log_message(self, *a):
        pass
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

struct StubRequest {
  std::string Path, ContentType, SoapAction, UserAgent, Body;
};

class GatewayStub {
 public:
  GatewayStub()
      : cert_(devtest::MakeCertificate(dir_.Path(), "IP:127.0.0.1")),
        log_(dir_.File("log")),
        server_(kGatewayStubScript, {cert_, dir_.File("cert-key.pem"), (std::filesystem::create_directory(log_), log_)}) {}

  // A stub whose answers a script of the caller's chooses: it is run with
  // the same arguments (certificate, key, the log folder) and keeps the
  // same files, so Reply and Requests serve it alike.
  explicit GatewayStub(const char* script)
      : cert_(devtest::MakeCertificate(dir_.Path(), "IP:127.0.0.1")),
        log_(dir_.File("log")),
        server_(script, {cert_, dir_.File("cert-key.pem"), (std::filesystem::create_directory(log_), log_)}) {}

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(server_.Port()); }
  const std::string& CaFile() const { return cert_; }
  const std::string& LogFolder() const { return log_; }

  // The answer to the next requests; with `segment`, only to those whose
  // path begins with "/<segment>" (the others get the general answer).
  void Reply(int status, const std::string& body, double delaySeconds = 0, const std::string& segment = "") {
    const std::string tmp = log_ + "/reply.tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      f << status << "\n" << delaySeconds << "\n" << body;
    }
    std::filesystem::rename(tmp, log_ + (segment.empty() ? "/reply" : "/reply-" + segment));
  }

  std::vector<StubRequest> Requests() const {
    std::vector<StubRequest> out;
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/req-%03d", n);
      const std::string stem = log_ + name;
      if (!std::filesystem::exists(stem + ".meta")) break;
      StubRequest r;
      std::ifstream meta(stem + ".meta");
      std::getline(meta, r.Path);
      std::getline(meta, r.ContentType);
      std::getline(meta, r.SoapAction);
      std::getline(meta, r.UserAgent);
      std::ifstream body(stem + ".body", std::ios::binary);
      std::stringstream ss;
      ss << body.rdbuf();
      r.Body = ss.str();
      out.push_back(r);
    }
    return out;
  }

 private:
  kdbtest::TempDir dir_;
  std::string cert_;
  std::string log_;
  devtest::ScriptServer server_;
};

// Every file under `folder` that holds one of `secrets` (card numbers,
// tracks, verification values), as "path holds secret".
inline std::vector<std::string> FilesHolding(const std::string& folder, const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    for (const std::string& s : secrets)
      if (!s.empty() && text.find(s) != std::string::npos) found.push_back(e.path().string() + " holds " + s);
  }
  return found;
}

}  // namespace cardtest
