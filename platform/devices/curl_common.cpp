/*
 * Builds the handles and header lists that requests through libcurl share, each held by an owning
 * pointer so that a caller that throws halfway still frees them. NewHandle runs GlobalInit itself,
 * so its callers need not.
 */
#include "platform/devices/curl_common.h"

#include <mutex>
#include <stdexcept>

namespace devices::curl {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy NewHandle(const std::string& caFile, long connectTimeoutMs, long totalTimeoutMs) {
  GlobalInit();
  Easy e(curl_easy_init());
  if (!e) throw std::runtime_error("the network library cannot start a request");
  CURL* c = e.get();
  // Without this libcurl may use SIGALRM to time out a name lookup, and a signal reaches the whole
  // process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  return e;
}

void Append(Slist& list, const std::string& line) {
  curl_slist* l = curl_slist_append(list.get(), line.c_str());
  if (!l) throw std::bad_alloc();
  // For a list that is not empty, `l` is the head already owned, so a reset without the release
  // would free it.
  list.release();
  list.reset(l);
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace devices::curl
