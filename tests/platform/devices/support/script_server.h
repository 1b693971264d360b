#pragma once
// A small server written in Python that a test starts on loopback: the
// script's first line on standard output is the port it listens on. The
// process is ended by its own id when the object goes. And a certificate
// made for the run with the openssl tool.

#include <sys/types.h>

#include <string>
#include <vector>

namespace devtest {

class ScriptServer {
 public:
  // Runs `/usr/bin/python3 -c script args...`; waits up to 20 s for its port.
  ScriptServer(const std::string& script, const std::vector<std::string>& args);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;
  int Port() const { return FPort; }

 private:
  pid_t FPid = -1;
  int FPort = 0;
};

// A self-signed certificate and its key in `folder` (cert.pem, key.pem),
// for the given subjectAltName ("IP:127.0.0.1", "DNS:elsewhere.invalid").
// Returns the certificate's path; throws when openssl fails.
std::string MakeCertificate(const std::string& folder, const std::string& altName, const std::string& stem = "cert");

}  // namespace devtest
