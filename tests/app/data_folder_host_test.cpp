// Whether this workstation hosts the data folder: the INI key decides when
// it is set; otherwise a folder on a local file system is hosted here and
// one that cannot be examined is not.

#include <gtest/gtest.h>

#include "app/data_folder_host.h"
#include "tests/app/support/fake_system.h"

namespace {

TEST(HostsDataFolder, IniKeyFirstThenTheFileSystem) {
  apptest::FakeSystem sys;
  const std::string ini = sys.ProgramIni();
  const std::string local = sys.root;  // a temporary folder: a local file system
  ASSERT_EQ(app::IsNetworkFolder(local), std::optional<bool>(false));
  struct Case {
    const char* iniText;  // nullptr: no INI file
    std::string folder;
    bool hosts;
  } cases[] = {
      {nullptr, local, true},
      {nullptr, sys.root + "/no-such-folder", false},
      {"[MyDirs]\r\nHostsDataFolder=No\r\n", local, false},
      {"[mydirs]\r\nhostsdatafolder=0\r\n", local, false},
      {"[MyDirs]\r\nHostsDataFolder=Yes\r\n", sys.root + "/no-such-folder", true},
      {"[MyDirs]\r\nHostsDataFolder=True\r\n", local, true},
      {"[MyDirs]\r\nHostsDataFolder=maybe\r\n", local, true},  // not a setting: the folder decides
  };
  for (const Case& c : cases) {
    std::remove(ini.c_str());
    if (c.iniText) apptest::WriteFile(ini, c.iniText);
    EXPECT_EQ(app::HostsDataFolder(ini, c.folder), c.hosts) << (c.iniText ? c.iniText : "no INI") << c.folder;
  }
  EXPECT_TRUE(app::HostsDataFolder("", local)) << "no INI file named";
}

}  // namespace
