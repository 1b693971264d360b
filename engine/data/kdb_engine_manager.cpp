/*
 * Starts and stops an engine and serves its locales, format settings, sessions, signature and
 * errors. Initialize builds the locale list, computes the lock layout, loads the custom functions
 * and gives the file registry its hooks; Reset takes down sessions, functions, files and locales
 * in that order. The session list and the random generator each have a mutex, but the locale list
 * has none, so it must not be rebuilt while another thread reads it. Format settings and error
 * state belong to the whole process, so its engines share them.
 */
#include "engine/data/kdb_engine_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/data/kdb_session_manager.h"

namespace kdb {

namespace {

// Folds a to z to upper case and compares byte by byte, so "ansi standard" matches "ANSI Standard"
// whatever the process locale. Bytes above 127 must match exactly, so an accented letter in two
// cases counts as different.
bool ManagerSameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

const std::array<std::string, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> kLongMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
const std::array<std::string, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<std::string, 7> kLongDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                              "Saturday"};

// The currency members of the process format settings, which the library's
// format settings do not carry.
struct CurrencySettings {
  std::string CurrencyString = "$";
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  std::int32_t CurrencyDecimals = 2;
};
CurrencySettings& ProcessCurrencySettings() {
  static CurrencySettings settings;
  return settings;
}

}  // namespace

TMD5Digest SignatureDigestOf(const std::string& text) { return CalcStringDigest(text); }

// ---------------------------------------------------------------------------

const std::array<std::uint8_t, 256>& TKDBLocale::GetCharMap() {
  // If the build throws, call_once leaves the flag unset and the next call tries again. The
  // returned reference points into the locale object and ends with it, at the next PopulateLocales
  // or Reset.
  std::call_once(built_, [this] { owner_->BuildCharMap(ID, charMap_); });
  return charMap_;
}

void TKDBEngineManager::BuildCharMap(std::int32_t localeID, std::array<std::uint8_t, 256>& map) const {
  map = BuildLocaleCharMap(localeID);
}

// ---------------------------------------------------------------------------

TKDBEngineManager::TKDBEngineManager() {
  // Needed for the digest: the member initializers set the default text but leave the digest zero.
  SetSignature(kEngineSignature);
  // Callbacks run with their session marked as inside the engine.
  MarkInsideEngine = [](TKDBSessionManager* session, bool inside) {
    // The earlier state goes back to the caller so that a nested callback can tell it is not the
    // outermost one and leaves the mark alone.
    const bool was = session->InsideEngine();
    session->SetInsideEngine(inside);
    return was;
  };
}

TKDBEngineManager::~TKDBEngineManager() {
  try {
    Reset();
  } catch (...) {
    // Destruction must not throw; the registries free themselves regardless.
  }
}

void TKDBEngineManager::SetSignature(const std::string& signature) {
  signatureDigest_ = SignatureDigestOf(signature);
  signature_ = signature;
}

const TMD5Digest& TKDBEngineManager::DefaultSignatureDigest() {
  static const TMD5Digest digest = SignatureDigestOf(kEngineSignature);
  return digest;
}

bool TKDBEngineManager::IsKnownSignatureDigest(const TMD5Digest& digest) const {
  return DigestsEqual(digest, signatureDigest_) || DigestsEqual(digest, DefaultSignatureDigest());
}

void TKDBEngineManager::Initialize(const std::string& lockFile) {
  PopulateLocales();
  {
    std::lock_guard<std::mutex> guard(randomSection_);
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  }
  lockFileName_ = lockFile;
  maximumFileSize_ = 128'000'000'000LL;
  maximumNumRecords_ = 1'000'000'000;

  fileLockByte_ = 0x7FFFFFFFFFFFFFFFLL;
  recordLockByte_ = 0x7FFFFFFFFFFFFFFFLL;
  fileLockRange_ = 0xFFFF;
  transLockRange_ = 4096;
  readLockRange_ = 0xFFFF;
  writeLockRange_ = 0xFFFF;
  transWriteLockRange_ = 4096LL * 0xFFFF;
  recordLockRange_ = maximumNumRecords_;
  semaphoreLockRange_ = 1024;
  // Each byte is computed from the one before it, so the order of these lines matters:
  // 0x7FFFFFFFFFFFFFFF less 0xFFFF puts transLockByte_ at 0x7FFFFFFFFFFF0000, and 4096 less puts
  // readLockByte_ at 0x7FFFFFFFFFFEF000. The next two bytes come out equal to readLockByte_.
  // Changing a range moves the bytes, and engines that share files must agree on them.
  transLockByte_ = fileLockByte_ - fileLockRange_;
  readLockByte_ = transLockByte_ - transLockRange_;
  writeLockByte_ = transLockByte_ - transLockRange_;
  transWriteLockByte_ = transLockByte_ - transLockRange_;
  // Counted down from the record lock byte by the record limit: 0x7FFFFFFFFFFFFFFF less
  // 1,000,000,000 is 0x7FFFFFFFC46535FF. A different maximumNumRecords_ moves this byte too.
  semaphoreLockByte_ = recordLockByte_ - recordLockRange_;

  LoadCustomFunctions();
  // Compressed copies of files go through this engine's compression hook.
  fileRegistry_.SetHooks(this);
  // Set last: if loading the custom functions throws, a first start leaves the engine marked as
  // not initialized.
  initialized_ = true;
}

void TKDBEngineManager::Reset() {
  {
    std::vector<std::shared_ptr<TKDBSessionManager>> closing;
    {
      std::lock_guard<std::mutex> guard(sessionSection_);
      closing.swap(sessions_);
    }
    // Freed outside the section: a session manager's teardown may call back.
    while (!closing.empty()) closing.pop_back();
  }
  FreeCustomFunctions();
  // Every open file object goes; in-memory files lose their contents.
  fileRegistry_.Reset();
  // Cleared after the files are freed, so that the registry still has the hooks while it closes
  // them.
  fileRegistry_.SetHooks(nullptr);
  locales_.clear();
  initialized_ = false;
}

std::uint32_t TKDBEngineManager::Random(std::uint32_t range) {
  // Without this, range - 1 would wrap to 4294967295 and the draw would cover the full 32-bit
  // range. A range of 6 gives 0 to 5.
  if (range == 0) return 0;
  std::lock_guard<std::mutex> guard(randomSection_);
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

// ---------------------------------------------------------------------------
// Locales

void TKDBEngineManager::PopulateLocales() {
  locales_.clear();
  // The low 10 bits of an ID hold the language, the bits from 10 the sublanguage and those from 16
  // the sort order. German (Germany) is (1 << 10) | 7 = 1031 and passes the test below; its
  // phone-book twin is added as 65536 + 1031 = 66567.
  for (const TKDBInstalledLocale& l : InstalledLocales()) {
    if (!l.ShortName || !*l.ShortName) continue;
    // A second sort order of a language is not a locale of its own.
    if ((l.ID >> 16) != 0) continue;
    // Held by pointer because a locale has a once_flag and const members and cannot be moved;
    // sorting shifts the pointers while the objects stay in place.
    locales_.push_back(std::make_unique<TKDBLocale>(this, l.ID, l.Name, l.ShortName));
    // German (Germany) also sorts in phone-book order.
    if (PrimaryLanguageOf(l.ID) == 7 && SubLanguageOf(l.ID) == 1)
      locales_.push_back(std::make_unique<TKDBLocale>(this, (1 << 16) | (1 << 10) | 7,
                                                      "German (German Phone Book)", "DEP"));
  }
  std::stable_sort(locales_.begin(), locales_.end(),
                   [](const auto& a, const auto& b) { return a->Name < b->Name; });
  // Inserted after the sort so that it stays first whatever the other names are; GetLocaleCharMap
  // falls back on the front entry.
  locales_.insert(locales_.begin(), std::make_unique<TKDBLocale>(this, 0, "ANSI Standard", "ANSI"));
}

bool TKDBEngineManager::IsValidLocale(std::int32_t localeID) const {
  return localeID == 0 || IsLocaleInstalled(localeID);
}

bool TKDBEngineManager::IsValidLocaleConstant(const std::string& localeConstant) const {
  for (const auto& l : locales_)
    if (ManagerSameText(l->Name, localeConstant)) return true;
  return false;
}

std::int32_t TKDBEngineManager::ConvertLocaleConstantToID(const std::string& localeConstant) const {
  for (const auto& l : locales_)
    if (ManagerSameText(l->Name, localeConstant)) return l->ID;
  // An unknown name gives the same 0 as "ANSI Standard" itself; a caller that must tell them apart
  // asks IsValidLocaleConstant first.
  return 0;
}

std::string TKDBEngineManager::ConvertIDToLocaleConstant(std::int32_t localeID) const {
  for (const auto& l : locales_)
    if (l->ID == localeID) return l->Name;
  return {};
}

const std::array<std::uint8_t, 256>& TKDBEngineManager::GetLocaleCharMap(std::int32_t localeID) {
  for (const auto& l : locales_)
    if (l->ID == localeID) return l->GetCharMap();
  if (!locales_.empty()) return locales_.front()->GetCharMap();
  // Before start-up there is no list; the "ANSI Standard" map is the identity.
  static const std::array<std::uint8_t, 256> identity = [] {
    std::array<std::uint8_t, 256> m{};
    for (int i = 0; i < 256; ++i) m[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return m;
  }();
  return identity;
}

std::vector<std::pair<std::string, std::int32_t>> TKDBEngineManager::GetLocaleNames() const {
  std::vector<std::pair<std::string, std::int32_t>> names;
  for (const auto& l : locales_) names.emplace_back(l->Name, l->ID);
  return names;
}

// ---------------------------------------------------------------------------
// Locale settings

void TKDBEngineManager::GetDefaultLocaleSettings(std::int32_t localeID, TKDBLocaleSettings& s) const {
  // Starts from a fresh record so that none of the caller's old settings survive. CurrencyFormat
  // and NegCurrFormat then stay 0 unless the platform describes the locale.
  s = TKDBLocaleSettings{};
  s.ShortMonthNames = kShortMonths;
  s.LongMonthNames = kLongMonths;
  s.ShortDayNames = kShortDays;
  s.LongDayNames = kLongDays;
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.TimeSeparator = ':';
  if (localeID == 0) {
    s.CurrencyString = "";
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    return;
  }
  // The fallbacks, for a locale the platform does not describe.
  s.CurrencyString = "$";
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  bool leadingZero = false, twentyFour = false;
  if (const TKDBInstalledLocale* l = FindInstalledLocale(localeID)) {
    // A null or empty text and a zero character count as not given and keep the fallback. The
    // numeric members have no such mark, so a CurrencyDecimals of 0 replaces the 2.
    auto text = [](const char* t, const std::string& fallback) { return t && *t ? std::string(t) : fallback; };
    auto chr = [](char c, char fallback) { return c ? c : fallback; };
    s.CurrencyString = text(l->CurrencyString, s.CurrencyString);
    s.CurrencyFormat = l->CurrencyFormat;
    s.NegCurrFormat = l->NegCurrFormat;
    s.ThousandSeparator = chr(l->ThousandSeparator, s.ThousandSeparator);
    s.DecimalSeparator = chr(l->DecimalSeparator, s.DecimalSeparator);
    s.CurrencyDecimals = l->CurrencyDecimals;
    s.DateSeparator = chr(l->DateSeparator, s.DateSeparator);
    s.ShortDateFormat = text(l->ShortDateFormat, s.ShortDateFormat);
    s.LongDateFormat = text(l->LongDateFormat, s.LongDateFormat);
    s.TimeSeparator = chr(l->TimeSeparator, s.TimeSeparator);
    s.TimeAMString = text(l->TimeAMString, s.TimeAMString);
    s.TimePMString = text(l->TimePMString, s.TimePMString);
    for (std::size_t i = 0; i < 12; ++i) {
      s.ShortMonthNames[i] = text(l->ShortMonthNames[i], s.ShortMonthNames[i]);
      s.LongMonthNames[i] = text(l->LongMonthNames[i], s.LongMonthNames[i]);
    }
    for (std::size_t i = 0; i < 7; ++i) {
      s.ShortDayNames[i] = text(l->ShortDayNames[i], s.ShortDayNames[i]);
      s.LongDayNames[i] = text(l->LongDayNames[i], s.LongDayNames[i]);
    }
    leadingZero = l->LeadingZeroHours;
    twentyFour = l->TwentyFourHours;
  }
  // The time formats are assembled from the two flags: leading zero with 24 hours gives "hh:mm"
  // and "hh:mm:ss"; neither flag, as for an undescribed locale, gives "h:mm AMPM" and "h:mm:ss
  // AMPM".
  const std::string hour = leadingZero ? "hh" : "h";
  const std::string suffix = twentyFour ? "" : " AMPM";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;
}

// Fills one record from two process-wide sources, the library's settings and the currency members
// kept here. A member added to the record must be copied both here and in SetLocaleSettings, or a
// save and restore loses it.
void TKDBEngineManager::GetLocaleSettings(TKDBLocaleSettings& s) const {
  const FormatSettings& f = SystemFormatSettings();
  const CurrencySettings& c = ProcessCurrencySettings();
  s.CurrencyString = c.CurrencyString;
  s.CurrencyFormat = c.CurrencyFormat;
  s.NegCurrFormat = c.NegCurrFormat;
  s.ThousandSeparator = f.ThousandSeparator;
  s.DecimalSeparator = f.DecimalSeparator;
  s.CurrencyDecimals = c.CurrencyDecimals;
  s.DateSeparator = f.DateSeparator;
  s.ShortDateFormat = f.ShortDateFormat;
  s.LongDateFormat = f.LongDateFormat;
  s.TimeSeparator = f.TimeSeparator;
  s.TimeAMString = f.TimeAMString;
  s.TimePMString = f.TimePMString;
  s.ShortTimeFormat = f.ShortTimeFormat;
  s.LongTimeFormat = f.LongTimeFormat;
  for (std::size_t i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = f.ShortMonthNames[i];
    s.LongMonthNames[i] = f.LongMonthNames[i];
  }
  for (std::size_t i = 0; i < 7; ++i) {
    s.ShortDayNames[i] = f.ShortDayNames[i];
    s.LongDayNames[i] = f.LongDayNames[i];
  }
}

// Writes the members one by one, so a reader that does not hold the locale section can see a mix
// of old and new.
void TKDBEngineManager::SetLocaleSettings(const TKDBLocaleSettings& s) {
  FormatSettings& f = SystemFormatSettings();
  CurrencySettings& c = ProcessCurrencySettings();
  c.CurrencyString = s.CurrencyString;
  c.CurrencyFormat = s.CurrencyFormat;
  c.NegCurrFormat = s.NegCurrFormat;
  f.ThousandSeparator = s.ThousandSeparator;
  f.DecimalSeparator = s.DecimalSeparator;
  c.CurrencyDecimals = s.CurrencyDecimals;
  f.DateSeparator = s.DateSeparator;
  f.ShortDateFormat = s.ShortDateFormat;
  f.LongDateFormat = s.LongDateFormat;
  f.TimeSeparator = s.TimeSeparator;
  f.TimeAMString = s.TimeAMString;
  f.TimePMString = s.TimePMString;
  f.ShortTimeFormat = s.ShortTimeFormat;
  f.LongTimeFormat = s.LongTimeFormat;
  for (std::size_t i = 0; i < 12; ++i) {
    f.ShortMonthNames[i] = s.ShortMonthNames[i];
    f.LongMonthNames[i] = s.LongMonthNames[i];
  }
  for (std::size_t i = 0; i < 7; ++i) {
    f.ShortDayNames[i] = s.ShortDayNames[i];
    f.LongDayNames[i] = s.LongDayNames[i];
  }
}

std::string TKDBEngineManager::VersionToStr(std::uint8_t versionByte) {
  // The position is the version byte: 0 is "1.00" and 6, the current one, is "4.00". The seven
  // entries match the limit in ValidVersion; a byte of 7 or more gives an empty text.
  static const char* const kVersions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return versionByte < std::size(kVersions) ? kVersions[versionByte] : "";
}

// ---------------------------------------------------------------------------
// Sessions

TKDBSessionManager* TKDBEngineManager::StartSession() {
  return StartSession(std::make_shared<TKDBSessionManager>(*this));
}

TKDBSessionManager* TKDBEngineManager::StartSession(std::shared_ptr<TKDBSessionManager> sessionManager) {
  // Read before the move, which leaves the argument null. The caller may use the pointer until
  // CloseSession or Reset and must not delete it.
  TKDBSessionManager* raw = sessionManager.get();
  std::lock_guard<std::mutex> guard(sessionSection_);
  sessions_.push_back(std::move(sessionManager));
  return raw;
}

void TKDBEngineManager::CloseSession(TKDBSessionManager* sessionManager) {
  // Declared outside the locked block so that the session manager is released after the mutex; its
  // teardown may call back, and the mutex is not recursive. A pointer that is not in the list is
  // ignored.
  std::shared_ptr<TKDBSessionManager> closing;
  {
    std::lock_guard<std::mutex> guard(sessionSection_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [&](const auto& s) { return s.get() == sessionManager; });
    if (it == sessions_.end()) return;
    closing = std::move(*it);
    sessions_.erase(it);
  }
}

std::size_t TKDBEngineManager::SessionCount() const {
  std::lock_guard<std::mutex> guard(sessionSection_);
  return sessions_.size();
}

// ---------------------------------------------------------------------------
// Errors

void TKDBEngineManager::RaiseError(std::uint16_t errorCode, const std::string& errorRemoteName,
                                   const std::string& errorUserName, const std::string& errorDatabaseName,
                                   const std::string& errorTableName, const std::string& errorFieldName,
                                   const std::string& errorIndexName, const std::string& errorMessage,
                                   const std::string& errorProcedureName,
                                   const std::string& errorScheduledEventName, std::int32_t errorLine,
                                   std::int32_t errorColumn, std::int32_t errorSessionID) {
  // Folds the long argument list into one context, so both overloads end in the same call to the
  // error state, and neither returns to its caller.
  TKDBErrorContext c;
  c.RemoteName = errorRemoteName;
  c.UserName = errorUserName;
  c.DatabaseName = errorDatabaseName;
  c.TableName = errorTableName;
  c.FieldName = errorFieldName;
  c.IndexName = errorIndexName;
  c.Message = errorMessage;
  c.ProcedureName = errorProcedureName;
  c.EventName = errorScheduledEventName;
  c.Line = errorLine;
  c.Column = errorColumn;
  c.SessionID = errorSessionID;
  EngineErrorState().RaiseError(errorCode, c);
}

void TKDBEngineManager::RaiseError(std::uint16_t errorCode, const TKDBErrorContext& context) {
  EngineErrorState().RaiseError(errorCode, context);
}

}  // namespace kdb
