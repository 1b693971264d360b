#pragma once
// Whether this workstation hosts the data folder. The work that only the
// machine holding the data should do (the clean-up of tickets already in
// the history, the heartbeat's local mark) asks this one setting.
//
// INI key [MyDirs] HostsDataFolder: "Yes"/"1"/"True" or "No"/"0"/"False".
// Without it: yes when the folder is on a local file system, no on a
// network mount (NFS, SMB/CIFS) or when the folder cannot be examined.

#include <optional>
#include <string>

namespace app {

// nullopt: the file system cannot be told (the folder is missing).
std::optional<bool> IsNetworkFolder(const std::string& folder);
// The setting from the INI file `iniPath` (may be missing) and the folder.
bool HostsDataFolder(const std::string& iniPath, const std::string& folder);

}  // namespace app
