#include "app/data_folder_host.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cctype>

#include "platform/cfg/ini_file.h"

namespace app {

std::optional<bool> IsNetworkFolder(const std::string& folder) {
  struct statfs st {};
  if (folder.empty() || ::statfs(folder.c_str(), &st) != 0) return std::nullopt;
  // Magic numbers of the network file systems a shop mounts its data on.
  const unsigned long type = static_cast<unsigned long>(st.f_type);
  const unsigned long network[] = {0x6969UL /* NFS */, 0xFF534D42UL /* CIFS */, 0x517BUL /* SMB */,
                                   0xFE534D42UL /* SMB2 */, 0x65735546UL /* FUSE (sshfs and the like) */};
  return std::find(std::begin(network), std::end(network), type) != std::end(network);
}

bool HostsDataFolder(const std::string& iniPath, const std::string& folder) {
  if (!iniPath.empty()) {
    cfg::IniFile ini(iniPath);
    std::string v = ini.ReadString("MyDirs", "HostsDataFolder", "");
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (v == "yes" || v == "1" || v == "true" || v == "si") return true;
    if (v == "no" || v == "0" || v == "false") return false;
  }
  const std::optional<bool> network = IsNetworkFolder(folder);
  return network.has_value() && !*network;
}

}  // namespace app
