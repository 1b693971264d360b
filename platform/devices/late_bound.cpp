// The functions of the libraries opened on first use (late_library.h) that
// the program calls, each defined here under the library's own name and
// signature (the headers check both): the first call opens the library and
// finds the library's function, every call then goes straight to it. A call
// whose library cannot be opened throws devices::MissingLibrary, but for
// the functions that release what the library made: nothing of the
// library's can exist then, and they may run in destructors.
#include <cups/cups.h>
#include <curl/curl.h>
#include <espeak-ng/speak_lib.h>
#include <sodium.h>
#include <zint.h>

#include <cstdarg>

#include "platform/devices/late_library.h"

// The library's own function, found once.
#define KDB_LATE_REAL(lib, name)                                                                    \
  ([] {                                                                                              \
    static const auto lateReal = reinterpret_cast<decltype(&name)>(devices::LateSymbol(lib, #name)); \
    return lateReal;                                                                                 \
  }())

// The library's own release function, or none when the library was never
// opened.
#define KDB_LATE_RELEASE(lib, name, ...)                                 \
  do {                                                                   \
    if (!devices::LibraryLoaded(lib)) return;                            \
    KDB_LATE_REAL(lib, name)(__VA_ARGS__);                               \
  } while (false)

using devices::kBarcodeLibrary;
using devices::kMailLibrary;
using devices::kPasswordLibrary;
using devices::kSpoolerLibrary;
using devices::kVoiceLibrary;

extern "C" {

// --- libcurl: mail and HTTPS --------------------------------------------

CURLcode curl_global_init(long flags) { return KDB_LATE_REAL(kMailLibrary, curl_global_init)(flags); }
// A null result is passed on as it is; NewHandle turns it into an exception. A missing library
// throws MissingLibrary instead.
CURL* curl_easy_init(void) { return KDB_LATE_REAL(kMailLibrary, curl_easy_init)(); }
CURLcode curl_easy_perform(CURL* curl) { return KDB_LATE_REAL(kMailLibrary, curl_easy_perform)(curl); }
// The deleter of curl::Easy ends here, inside a destructor, where an exception would end the
// program.
void curl_easy_cleanup(CURL* curl) { KDB_LATE_RELEASE(kMailLibrary, curl_easy_cleanup, curl); }
// The text is the library's own constant and stays readable because the library is never closed.
const char* curl_easy_strerror(CURLcode code) { return KDB_LATE_REAL(kMailLibrary, curl_easy_strerror)(code); }

// An option's value is a long, an object or function pointer or a
// curl_off_t, as its number says; it is passed on as the same type.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  // The value has to be read with the type the caller passed, or va_arg is undefined. Callers
  // therefore write 1L and not 1 for a numeric option.
  va_list ap;
  va_start(ap, option);
  const auto real = KDB_LATE_REAL(kMailLibrary, curl_easy_setopt);
  CURLcode rc;
  // Option numbers are grouped by type in steps of 10000. CURLOPT_TIMEOUT_MS is 155, so a long;
  // CURLOPT_URL is 10002, so a pointer; CURLOPT_POSTFIELDSIZE_LARGE is 30120, so a curl_off_t.
  // Function pointers (from 20000) and blobs (from 40000) take the last branch.
  if (option < CURLOPTTYPE_OBJECTPOINT) rc = real(curl, option, va_arg(ap, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) rc = real(curl, option, va_arg(ap, curl_off_t));
  else rc = real(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// Every piece of information is written through a pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  va_list ap;
  va_start(ap, info);
  // What it points to varies, a long for the response code and a char* for the content type, but
  // the library tells that from `info`, so void* is enough here.
  void* out = va_arg(ap, void*);
  va_end(ap);
  return KDB_LATE_REAL(kMailLibrary, curl_easy_getinfo)(curl, info, out);
}

// A null `list` starts a new one. The text is copied, so a temporary string will do. On failure
// the result is null and the old list is left as it was, which curl::Append relies on.
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return KDB_LATE_REAL(kMailLibrary, curl_slist_append)(list, text);
}
void curl_slist_free_all(curl_slist* list) { KDB_LATE_RELEASE(kMailLibrary, curl_slist_free_all, list); }

curl_mime* curl_mime_init(CURL* easy) { return KDB_LATE_REAL(kMailLibrary, curl_mime_init)(easy); }
// Frees the parts and the structures attached below them too, so a structure given to
// curl_mime_subparts must not be freed by itself.
void curl_mime_free(curl_mime* mime) { KDB_LATE_RELEASE(kMailLibrary, curl_mime_free, mime); }
// The part belongs to `mime` and is never freed alone.
curl_mimepart* curl_mime_addpart(curl_mime* mime) { return KDB_LATE_REAL(kMailLibrary, curl_mime_addpart)(mime); }
// Sets the name the receiver sees. curl_mime_filedata sets one from the path, so this call has to
// come after it.
CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
  return KDB_LATE_REAL(kMailLibrary, curl_mime_filename)(part, filename);
}
// The type is copied, so the string may go once the call returns.
CURLcode curl_mime_type(curl_mimepart* part, const char* mimetype) {
  return KDB_LATE_REAL(kMailLibrary, curl_mime_type)(part, mimetype);
}
// The encoding is applied while the message is being sent, not here.
CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
  return KDB_LATE_REAL(kMailLibrary, curl_mime_encoder)(part, encoding);
}
// Copies the data. CURL_ZERO_TERMINATED as the size makes libcurl measure the text itself, which
// then ends at its first zero byte.
CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t datasize) {
  return KDB_LATE_REAL(kMailLibrary, curl_mime_data)(part, data, datasize);
}
// The file is read during the transfer, so it must stay in place until curl_easy_perform returns.
CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
  return KDB_LATE_REAL(kMailLibrary, curl_mime_filedata)(part, filename);
}
// On success the part takes ownership of `subparts`, and the caller must let go of its own
// pointer.
CURLcode curl_mime_subparts(curl_mimepart* part, curl_mime* subparts) {
  return KDB_LATE_REAL(kMailLibrary, curl_mime_subparts)(part, subparts);
}

// --- CUPS: the print spooler --------------------------------------------

const char* cupsServer(void) { return KDB_LATE_REAL(kSpoolerLibrary, cupsServer)(); }
// Together with cupsServer and cupsEncryption this gives what httpConnect2 needs to reach the
// default server.
int ippPort(void) { return KDB_LATE_REAL(kSpoolerLibrary, ippPort)(); }
http_encryption_t cupsEncryption(void) { return KDB_LATE_REAL(kSpoolerLibrary, cupsEncryption)(); }
// Returns null when no connection is made. `msec` limits the wait for it, and a null `addrlist`
// leaves the name lookup to CUPS.
http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption,
                     int blocking, int msec, int* cancel) {
  return KDB_LATE_REAL(kSpoolerLibrary, httpConnect2)(host, port, addrlist, family, encryption, blocking, msec, cancel);
}
void httpClose(http_t* http) { KDB_LATE_RELEASE(kSpoolerLibrary, httpClose, http); }
// CUPS keeps the last status per thread, so ask on the thread that made the request and before it
// makes another.
ipp_status_t cupsLastError(void) { return KDB_LATE_REAL(kSpoolerLibrary, cupsLastError)(); }
// The text is CUPS's own and the next request may replace it; copy it to keep it.
const char* cupsLastErrorString(void) { return KDB_LATE_REAL(kSpoolerLibrary, cupsLastErrorString)(); }
// Null when there is no such printer. The result is released with cupsFreeDests and a count of 1.
cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsGetNamedDest)(http, name, instance);
}
// Returns the count and stores a new array in `*dests`. Both go to cupsFreeDests later.
int cupsGetDests2(http_t* http, cups_dest_t** dests) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsGetDests2)(http, dests);
}
void cupsFreeDests(int num_dests, cups_dest_t* dests) {
  KDB_LATE_RELEASE(kSpoolerLibrary, cupsFreeDests, num_dests, dests);
}
// Returns the new count, which the caller must keep, and may move the array. Start with 0 and a
// null pointer. Adding a name that is there replaces its value: "copies" added twice gives a count
// of 1.
int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsAddOption)(name, value, num_options, options);
}
// Needs the count from the last cupsAddOption, as the array does not hold its own length.
void cupsFreeOptions(int num_options, cups_option_t* options) {
  KDB_LATE_RELEASE(kSpoolerLibrary, cupsFreeOptions, num_options, options);
}
// Returns the job's number, or 0 on failure. The job has no document yet: cupsStartDocument,
// cupsWriteRequestData and cupsFinishDocument follow, in that order and on the same connection.
int cupsCreateJob(http_t* http, const char* name, const char* title, int num_options, cups_option_t* options) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsCreateJob)(http, name, title, num_options, options);
}
// HTTP_STATUS_CONTINUE means that data may follow. `last_document` set to 1 tells the spooler that
// the job is complete after this one.
http_status_t cupsStartDocument(http_t* http, const char* name, int job_id, const char* docname, const char* format,
                                int last_document) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsStartDocument)(http, name, job_id, docname, format, last_document);
}
// May be called many times for one document; any result but HTTP_STATUS_CONTINUE means that the
// spooler takes no more.
http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsWriteRequestData)(http, buffer, length);
}
// Reads the spooler's answer to the data sent, so a refusal of the document may show only here.
ipp_status_t cupsFinishDocument(http_t* http, const char* name) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsFinishDocument)(http, name);
}
// With `purge` at 1 the job's record is removed as well, not only its printing stopped.
ipp_status_t cupsCancelJob2(http_t* http, const char* name, int job_id, int purge) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsCancelJob2)(http, name, job_id, purge);
}
// Creates the job and sends the whole file in one call. Returns the job's number, or 0 on failure.
int cupsPrintFile2(http_t* http, const char* name, const char* filename, const char* title, int num_options,
                   cups_option_t* options) {
  return KDB_LATE_REAL(kSpoolerLibrary, cupsPrintFile2)(http, name, filename, title, num_options, options);
}

// --- espeak-ng: the system voice ----------------------------------------

int espeak_Initialize(espeak_AUDIO_OUTPUT output, int buflength, const char* path, int options) {
  // Must come before the other espeak calls. The result is the sample rate in Hz, or -1 on
  // failure, so 0 is not the sign of success here.
  return KDB_LATE_REAL(kVoiceLibrary, espeak_Initialize)(output, buflength, path, options);
}
// To be set before espeak_Synth, since the callback is what receives the samples.
void espeak_SetSynthCallback(t_espeak_callback* callback) {
  KDB_LATE_REAL(kVoiceLibrary, espeak_SetSynthCallback)(callback);
}
espeak_ERROR espeak_SetVoiceByName(const char* name) {
  return KDB_LATE_REAL(kVoiceLibrary, espeak_SetVoiceByName)(name);
}
espeak_ERROR espeak_Synth(const void* text, size_t size, unsigned int position, espeak_POSITION_TYPE position_type,
                          unsigned int end_position, unsigned int flags, unsigned int* unique_identifier,
                          void* user_data) {
  // `user_data` comes back in the events handed to the callback, so what it points to must live
  // until the speech is done.
  return KDB_LATE_REAL(kVoiceLibrary, espeak_Synth)(text, size, position, position_type, end_position, flags,
                                                    unique_identifier, user_data);
}
// Blocks until everything queued has been spoken.
espeak_ERROR espeak_Synchronize(void) { return KDB_LATE_REAL(kVoiceLibrary, espeak_Synchronize)(); }

// --- zint: bar codes ----------------------------------------------------

zint_symbol* ZBarcode_Create(void) { return KDB_LATE_REAL(kBarcodeLibrary, ZBarcode_Create)(); }
// Frees the symbol with the drawing ZBarcode_Buffer_Vector hung on it.
void ZBarcode_Delete(zint_symbol* symbol) { KDB_LATE_RELEASE(kBarcodeLibrary, ZBarcode_Delete, symbol); }
// A `length` of 0 means that `source` ends at its zero byte. Results from ZINT_ERROR upwards are
// failures; smaller ones that are not 0 are warnings, and the symbol is usable.
int ZBarcode_Encode(zint_symbol* symbol, const unsigned char* source, int length) {
  return KDB_LATE_REAL(kBarcodeLibrary, ZBarcode_Encode)(symbol, source, length);
}
// Needs an encoded symbol. The drawing is stored in the symbol and goes with it.
int ZBarcode_Buffer_Vector(zint_symbol* symbol, int rotate_angle) {
  return KDB_LATE_REAL(kBarcodeLibrary, ZBarcode_Buffer_Vector)(symbol, rotate_angle);
}

// --- libsodium: operator passwords --------------------------------------

int sodium_init(void) { return KDB_LATE_REAL(kPasswordLibrary, sodium_init)(); }
// Returns 0 when done and -1 on failure, mostly because `memlimit` bytes could not be had. The
// text in `out` carries its own salt and limits.
int crypto_pwhash_str(char out[crypto_pwhash_STRBYTES], const char* const passwd, unsigned long long passwdlen,
                      unsigned long long opslimit, size_t memlimit) {
  return KDB_LATE_REAL(kPasswordLibrary, crypto_pwhash_str)(out, passwd, passwdlen, opslimit, memlimit);
}
// 0 means that the password matches, so the result must not be read as a bool. Salt and limits
// come from `str`.
int crypto_pwhash_str_verify(const char str[crypto_pwhash_STRBYTES], const char* const passwd,
                             unsigned long long passwdlen) {
  return KDB_LATE_REAL(kPasswordLibrary, crypto_pwhash_str_verify)(str, passwd, passwdlen);
}

}  // extern "C"

#undef KDB_LATE_RELEASE
#undef KDB_LATE_REAL
