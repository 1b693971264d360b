#pragma once
// Mail through an SMTP server, always over TLS: implicit TLS (smtps, port
// 465) or STARTTLS required before anything else (port 587/25). The login
// is sent only inside TLS; a server that offers no TLS is refused before
// it. The server's certificate and host name are verified unless the
// account turns that off (logged each time). Free of Qt.

#include <stdexcept>
#include <string>
#include <vector>

namespace devices {

class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MailServer {
  enum Security { ImplicitTls, StartTls };
  std::string Host;
  int Port = 465;
  Security Mode = ImplicitTls;
  std::string UserName;  // empty: no login
  std::string Password;
  std::string CaFile;    // trusted CA certificates (PEM); empty: the system's store
  bool VerifyCertificate = true;
  long ConnectTimeoutMs = 15000;
  long TotalTimeoutMs = 120000;
};

struct MailAttachment {
  std::string Path;         // the file sent
  std::string Name;         // the name the receiver sees; empty: the file's own
  std::string ContentType;  // empty: from the name (.pdf, .txt, .csv, .png, .jpg, .html), else octet-stream
};

struct MailMessage {
  std::string From;      // address
  std::string FromName;  // shown name, may be empty
  std::vector<std::string> To, Cc, Bcc;
  std::string Subject;   // UTF-8
  std::string Body;      // UTF-8 plain text
  std::string HtmlBody;  // UTF-8; when not empty, sent beside the plain text
  std::vector<MailAttachment> Attachments;
};

// Sends the message; throws MailError saying why it did not go (a value
// with a line break, a missing attachment, no TLS, a certificate refused,
// the login refused, a time-out...).
void SendMail(const MailServer& server, const MailMessage& message);

}  // namespace devices
