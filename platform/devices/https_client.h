#pragma once
// HTTPS requests for the card gateways and the tax service. The only way
// the program reaches a web service: TLS 1.2 or newer, the server's
// certificate and host name always verified (the system's CA store, or a CA
// file a setting names), no other scheme than https, no redirects followed.
// Free of Qt.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace devices {

// A request that got no HTTP reply: refused before sending (not https),
// the TLS handshake or certificate check failed, the time-out passed, or
// the network failed. Never an answer from the service.
class HttpError : public std::runtime_error {
 public:
  enum Kind { NotHttps, Tls, Timeout, Network };
  HttpError(Kind kind, const std::string& what) : std::runtime_error(what), FKind(kind) {}
  Kind kind() const { return FKind; }

 private:
  Kind FKind;
};

struct HttpsOptions {
  std::string CaFile;             // trusted CA certificates (PEM); empty: the system's store
  long ConnectTimeoutMs = 15000;  // to connect and finish the handshake
  long TotalTimeoutMs = 60000;    // for the whole exchange
};

struct HttpResponse {
  long Status = 0;  // the HTTP status
  std::string Body;
  std::string ContentType;
  // A 2xx status. Anything else (a 500 included) is the service's failure.
  bool Ok() const { return Status >= 200 && Status < 300; }
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." with names and values percent-encoded.
std::string FormEncode(const FormFields& fields);

class HttpsClient {
 public:
  explicit HttpsClient(HttpsOptions options = {});
  // POST of encoded form fields (application/x-www-form-urlencoded).
  HttpResponse PostForm(const std::string& url, const FormFields& fields);
  // POST of an XML document; `headers` are extra "Name: value" lines
  // (a SOAPAction, say).
  HttpResponse PostXml(const std::string& url, const std::string& xml,
                       const std::vector<std::string>& headers = {});
  // POST of any body with its content type.
  HttpResponse Post(const std::string& url, const std::string& body, const std::string& contentType,
                    const std::vector<std::string>& headers = {});

 private:
  HttpsOptions FOptions;
};

}  // namespace devices
