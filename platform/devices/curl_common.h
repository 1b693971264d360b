#pragma once
// What the HTTPS and mail seams share on libcurl (internal to devices/).

#include <curl/curl.h>

#include <memory>
#include <string>

namespace devices::curl {

// curl_global_init once, before the first handle.
void GlobalInit();

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// A new handle with the settings every request keeps: TLS 1.2 or newer,
// peer and host verified, `caFile` as the trust store when not empty, no
// signals, the two time-outs.
Easy NewHandle(const std::string& caFile, long connectTimeoutMs, long totalTimeoutMs);

// Appends "line" to a header list.
void Append(Slist& list, const std::string& line);

// True when a text holds a line break (a header value must not).
bool HasLineBreak(const std::string& s);

}  // namespace devices::curl
