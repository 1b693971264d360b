// The libraries opened on first use: none is in a process that has not used
// it (the program's start does not pay for them), the first call opens it
// and reaches the library's own function, and a missing one is named with
// what it is for.

#include "platform/devices/late_library.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool InProcess(const devices::LateLibrary& lib) {
  void* handle = dlopen(lib.file, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

const devices::LateLibrary* const kEveryLateLibrary[] = {&devices::kMailLibrary, &devices::kSpoolerLibrary,
                                                          &devices::kVoiceLibrary, &devices::kBarcodeLibrary,
                                                          &devices::kPasswordLibrary};

// What a fresh process finds: none of the libraries at its start; the mail
// library after its first call, which reaches the library's own function,
// and the password library still out until its own first call. Said on the
// error output; the exit code is 0 when all hold.
int FreshProcessFinds() {
  int loadedAtStart = 0;
  for (const devices::LateLibrary* lib : kEveryLateLibrary)
    if (InProcess(*lib)) std::fprintf(stderr, "loaded at start: %s\n", lib->file), ++loadedAtStart;
  const char* text = curl_easy_strerror(CURLE_OK);
  const bool mailWorks = text != nullptr && std::strcmp(text, "No error") == 0;
  const bool mailLoaded = InProcess(devices::kMailLibrary) && devices::LibraryLoaded(devices::kMailLibrary);
  const bool passwordStillOut = !InProcess(devices::kPasswordLibrary);
  const bool passwordWorks = sodium_init() >= 0 && InProcess(devices::kPasswordLibrary);
  std::fprintf(stderr, "start %d mail %d %d password %d %d\n", loadedAtStart, mailWorks, mailLoaded, passwordStillOut,
               passwordWorks);
  return loadedAtStart == 0 && mailWorks && mailLoaded && passwordStillOut && passwordWorks ? 0 : 1;
}

// The death test's own process is a fresh run of this test program, so no
// earlier test has used a library yet.
TEST(LateLibraryDeathTest, NoneIsInTheProcessUntilItsFirstCallWhichReachesTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(FreshProcessFinds()), ::testing::ExitedWithCode(0), "start 0 mail 1 1 password 1 1");
}

TEST(LateLibrary, AMissingLibraryIsNamedWithWhatItIsForAndAskedAgainNextTime) {
  const devices::LateLibrary missing{"libkalvo-missing-test.so.9", "the test's missing feature"};
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      devices::LateSymbol(missing, "any_function");
      FAIL() << "a missing library was found";
    } catch (const devices::MissingLibrary& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("libkalvo-missing-test.so.9"), std::string::npos) << text;
      EXPECT_NE(text.find("the test's missing feature"), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(devices::LibraryLoaded(missing));
}

TEST(LateLibrary, AFunctionTheLibraryLacksIsNamed) {
  try {
    devices::LateSymbol(devices::kPasswordLibrary, "kalvo_no_such_function");
    FAIL() << "a missing function was found";
  } catch (const devices::MissingLibrary& e) {
    EXPECT_NE(std::string(e.what()).find("kalvo_no_such_function"), std::string::npos) << e.what();
  }
}

}  // namespace
