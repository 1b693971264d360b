/*
 * Sends one message in a single blocking SMTP session. SendMail first checks the values and files,
 * then fills a curl handle with the envelope, the headers and a MIME tree, and nothing goes out
 * before curl_easy_perform at the end. The envelope decides who gets the mail; the headers only
 * say what the receivers see. Each failure found here is thrown as MailError.
 */
#include "platform/devices/mail.h"

#include <unistd.h>

#include <filesystem>

#include "platform/devices/curl_common.h"
#include "platform/devices/device_log.h"

namespace devices {

namespace {

struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Turns three bytes at a time into four letters of six bits each, with "=" filling up the last
// group. "Hi" is 0x48 0x69, so v is 0x486900 and the indexes are 18, 6 and 36: "SGk=".
std::string Base64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2, because size() - 2 would wrap round for a text shorter than two bytes.
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // `i` now stands at the first byte not yet coded. One or two may be left; with none, an empty
  // text included, nothing is added.
  if (i + 1 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// A header text outside plain ASCII goes as an encoded word.
std::string HeaderText(const std::string& s) {
  // One such byte is enough to encode the whole text: "é" is C3 A9 in UTF-8 and becomes
  // "=?UTF-8?B?w6k=?=".
  for (unsigned char ch : s)
    if (ch >= 0x80) return "=?UTF-8?B?" + Base64(s) + "?=";
  return s;
}

// A line break would end the header line or SMTP command the value stands in, and the rest would
// be read as a new one.
void CheckValue(const std::string& what, const std::string& value) {
  if (curl::HasLineBreak(value)) throw MailError("The " + what + " of the message holds a line break.");
}

// An address as the envelope takes it: no line breaks, no angle brackets.
std::string Address(const std::string& a) {
  CheckValue("address", a);
  // SendMail puts the angle brackets round the address itself, so one inside would end it early.
  if (a.find_first_of("<>") != std::string::npos || a.find('@') == std::string::npos)
    throw MailError("\"" + a + "\" is not a mail address.");
  return a;
}

std::string TypeOf(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  // Lower case first, so "SCAN.PDF" is found as well. A name without an extension falls through to
  // the last line.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".txt") return "text/plain";
  if (ext == ".csv") return "text/csv";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".html" || ext == ".htm") return "text/html";
  return "application/octet-stream";
}

std::string Join(const std::vector<std::string>& list) {
  std::string s;
  for (const auto& a : list) s += (s.empty() ? "" : ", ") + a;
  return s;
}

}  // namespace

void SendMail(const MailServer& server, const MailMessage& m) {
  CheckValue("subject", m.Subject);
  CheckValue("sender's name", m.FromName);
  CheckValue("server", server.Host);
  // Any one of the three lists will do; a message with Bcc receivers alone is sent without To and
  // Cc headers.
  if (m.To.empty() && m.Cc.empty() && m.Bcc.empty()) throw MailError("The message has no receiver.");
  for (const auto& a : m.Attachments)
    if (access(a.Path.c_str(), R_OK) != 0) throw MailError("The attachment \"" + a.Path + "\" cannot be read.");

  curl::Easy e = curl::NewHandle(server.CaFile, server.ConnectTimeoutMs, server.TotalTimeoutMs);
  CURL* c = e.get();
  // The scheme decides when TLS begins: with smtps at once on connecting, with smtp through
  // STARTTLS after the server's greeting.
  std::string url = std::string(server.Mode == MailServer::ImplicitTls ? "smtps://" : "smtp://") + server.Host + ":" +
                    std::to_string(server.Port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // STARTTLS is required, not tried: without it the session ends before
  // the login is sent.
  curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!server.VerifyCertificate) {
    LogDeviceError("mail: the certificate of " + server.Host + " is not checked (the account's setting)");
    // Undoes what NewHandle has set, so it must come after it. The session is still encrypted.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!server.UserName.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, server.UserName.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.Password.c_str());
  }
  std::string from = "<" + Address(m.From) + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl does not copy this list or `headers` below; both must live until the transfer ends.
  curl::Slist rcpt;
  // Bcc receivers are named here and in no header, so the others do not see them.
  for (const auto* list : {&m.To, &m.Cc, &m.Bcc})
    for (const auto& a : *list) curl::Append(rcpt, "<" + Address(a) + ">");
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

  curl::Slist headers;
  curl::Append(headers, "From: " + (m.FromName.empty() ? "" : HeaderText(m.FromName) + " ") + from);
  // These addresses passed through Address in the loop above, so no line break can reach the
  // header.
  if (!m.To.empty()) curl::Append(headers, "To: " + Join(m.To));
  if (!m.Cc.empty()) curl::Append(headers, "Cc: " + Join(m.Cc));
  curl::Append(headers, "Subject: " + HeaderText(m.Subject));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  // Declared after `e`, so it is destroyed first, while the handle it was made for still exists.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
  std::unique_ptr<curl_mime, MimeDeleter> alt;
  if (m.HtmlBody.empty()) {
    curl_mimepart* p = curl_mime_addpart(mime.get());
    curl_mime_data(p, m.Body.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(p, "text/plain; charset=utf-8");
    curl_mime_encoder(p, "quoted-printable");
  } else {
    // In multipart/alternative the last part a mail program can show is preferred, so the plain
    // text goes first and the HTML second.
    alt.reset(curl_mime_init(c));
    curl_mimepart* t = curl_mime_addpart(alt.get());
    curl_mime_data(t, m.Body.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(t, "text/plain; charset=utf-8");
    curl_mime_encoder(t, "quoted-printable");
    curl_mimepart* h = curl_mime_addpart(alt.get());
    curl_mime_data(h, m.HtmlBody.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(h, "text/html; charset=utf-8");
    curl_mime_encoder(h, "quoted-printable");
    curl_mimepart* p = curl_mime_addpart(mime.get());
    curl_mime_subparts(p, alt.release());  // the part owns it now
    curl_mime_type(p, "multipart/alternative");
  }
  for (const auto& a : m.Attachments) {
    curl_mimepart* p = curl_mime_addpart(mime.get());
    // The file may have gone since the access() check, so the result is tested again.
    if (curl_mime_filedata(p, a.Path.c_str()) != CURLE_OK) throw MailError("The attachment \"" + a.Path + "\" cannot be read.");
    std::string name = a.Name.empty() ? std::filesystem::path(a.Path).filename().string() : a.Name;
    // The name ends up in a header of the part, also when it comes from the path.
    CheckValue("attachment name", name);
    curl_mime_filename(p, name.c_str());
    // The type follows the shown name, not the path: a file "x.tmp" sent as "bill.pdf" goes as
    // application/pdf.
    curl_mime_type(p, (a.ContentType.empty() ? TypeOf(name) : a.ContentType).c_str());
    curl_mime_encoder(p, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK)
    throw MailError("The mail to " + server.Host + " was not sent: " + (error[0] ? error : curl_easy_strerror(rc)));
}

}  // namespace devices
