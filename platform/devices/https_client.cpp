/*
 * Sends one blocking HTTPS POST and hands back the reply as a value. PostForm and PostXml only
 * choose the body and the content type; Post does the work: it checks the address, builds the
 * handle and the headers, runs the request and sorts a failure into a kind of HttpError. A reply
 * with an error status is returned, not thrown, so callers have to look at Ok().
 */
#include "platform/devices/https_client.h"

#include <cctype>

#include "platform/devices/curl_common.h"

namespace devices {

namespace {

// libcurl calls this for each piece of the body as it arrives. Returning another count than it was
// given would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

bool StartsWithHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& ch : scheme) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return scheme == "https://";
}

}  // namespace

std::string FormEncode(const FormFields& fields) {
  static const char* hex = "0123456789ABCDEF";
  auto enc = [](const std::string& s) {
    std::string out;
    // Unsigned, so that the shift and the mask below give 0 to 15: byte 0xE9 becomes "%E9". A
    // plain char could be negative.
    for (unsigned char ch : s) {
      if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
        out += char(ch);
      } else if (ch == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[ch >> 4];
        out += hex[ch & 15];
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [name, value] : fields) {
    // Even a field with an empty name and value adds "=", so the body is empty only before the
    // first field.
    if (!body.empty()) body += '&';
    body += enc(name) + "=" + enc(value);
  }
  return body;
}

HttpsClient::HttpsClient(HttpsOptions options) : FOptions(std::move(options)) {}

HttpResponse HttpsClient::PostForm(const std::string& url, const FormFields& fields) {
  return Post(url, FormEncode(fields), "application/x-www-form-urlencoded");
}

HttpResponse HttpsClient::PostXml(const std::string& url, const std::string& xml,
                                  const std::vector<std::string>& headers) {
  return Post(url, xml, "text/xml; charset=utf-8", headers);
}

HttpResponse HttpsClient::Post(const std::string& url, const std::string& body, const std::string& contentType,
                               const std::vector<std::string>& headers) {
  if (!StartsWithHttps(url)) throw HttpError(HttpError::NotHttps, "Only https addresses are used: \"" + url + "\".");
  curl::Easy e = curl::NewHandle(FOptions.CaFile, FOptions.ConnectTimeoutMs, FOptions.TotalTimeoutMs);
  CURL* c = e.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps this pointer and does not copy, so `body` must outlive the request. The explicit
  // size lets a body hold zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl::Slist list;
  if (curl::HasLineBreak(contentType)) throw HttpError(HttpError::Network, "A header holds a line break.");
  curl::Append(list, "Content-Type: " + contentType);
  for (const auto& h : headers) {
    if (curl::HasLineBreak(h)) throw HttpError(HttpError::Network, "A header holds a line break.");
    curl::Append(list, h);
  }
  // The handle keeps only the pointer; `list` has to live until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  HttpResponse r;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.Body);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to give; the general text for the code
    // then stands in.
    std::string what = std::string(error[0] ? error : curl_easy_strerror(rc));
    HttpError::Kind kind = HttpError::Network;
    if (rc == CURLE_OPERATION_TIMEDOUT) kind = HttpError::Timeout;
    else if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_SSL_CACERT_BADFILE ||
             rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_CIPHER || rc == CURLE_SSL_ISSUER_ERROR)
      kind = HttpError::Tls;
    else if (rc == CURLE_UNSUPPORTED_PROTOCOL)
      kind = HttpError::NotHttps;
    throw HttpError(kind, "The request to " + url + " failed: " + what);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  // The text belongs to the handle, so it is copied before `e` goes; it is null when the reply
  // named no type.
  if (type) r.ContentType = type;
  return r;
}

}  // namespace devices
