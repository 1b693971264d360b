#pragma once
// The places and services of the machine the program asks for, behind one
// seam so tests can give their own. Where the program names a Windows place,
// this is the Linux place it maps to:
//
//   program folder               the folder of the running binary (/proc/self/exe)
//   common application data      $XDG_DATA_HOME, else ~/.local/share (the INI
//                                folder is "Kalvo" inside it)
//   temporary folder             $TMPDIR, else /tmp
//   system folder (INI copy)     "Kalvo/system" in the common application
//                                data folder: a folder the program may
//                                write, never /etc, and no second settings
//                                home beside the documented one
//   current folder               the process's working folder
//   Temp and the private folder  the run's work folder under the user's
//                                runtime or cache folder (WorkFolder below)
//
// Folders are returned without a trailing separator.

#include <optional>
#include <string>
#include <vector>

namespace app {

class SystemSeams {
 public:
  virtual ~SystemSeams() = default;
  virtual std::string ProgramFolder() const = 0;
  virtual std::string CommonAppDataFolder() const = 0;
  virtual std::string TempFolder() const = 0;
  virtual std::string SystemConfigFolder() const = 0;
  virtual std::string CurrentFolder() const = 0;
  // An environment variable; nullopt when it is not set.
  virtual std::optional<std::string> Env(const std::string& name) const = 0;
  // Opens a file or an address with the desktop's opener; false when the
  // opener could not be started or reported failure.
  virtual bool Open(const std::string& target) const = 0;
  // The folder under which the program keeps its work files: a folder of
  // this user only, never the program's or the data folder. The user's
  // runtime folder ($XDG_RUNTIME_DIR) when it is private, else the cache
  // folder ($XDG_CACHE_HOME, else ~/.cache), each with "kalvo" inside.
  virtual std::string WorkFolderBase() const;
};

// The real machine. The opener is a program run with the target as its one
// argument (never through a shell); "xdg-open" unless given.
class RealSystem : public SystemSeams {
 public:
  explicit RealSystem(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  std::string ProgramFolder() const override;
  std::string CommonAppDataFolder() const override;
  std::string TempFolder() const override;
  std::string SystemConfigFolder() const override;
  std::string CurrentFolder() const override;
  std::optional<std::string> Env(const std::string& name) const override;
  bool Open(const std::string& target) const override;

 private:
  std::string opener_;  // program that opens files and addresses
};

// The work folder of one run: WorkFolderBase()/run-PID, private to the
// user, held by a lock on a file inside it for as long as the object lives.
// Making it removes the folders of runs that ended without cleaning up (a
// killed run): a folder whose lock can be taken belongs to no live run.
// Its own folder is removed when it is destroyed.
class WorkFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made private.
  explicit WorkFolder(const SystemSeams& sys);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& Path() const { return path_; }
  // How many stale folders the making removed.
  int StaleRemoved() const { return staleRemoved_; }

 private:
  std::string path_;
  int lockFd_ = -1;
  int staleRemoved_ = 0;
};

// Why a data folder cannot be worked on: empty when it can. It must exist,
// be a folder, and take a new file (a read-only folder or file system does
// not; the test writes and removes a file of its own, since permission bits
// tell nothing for an administrator or a read-only mount). Said in English
// when `english`, else in Spanish.
std::string DataFolderProblem(const std::string& folder, bool english = false);

// The cash-drawer code variable: "cashdrw" as the shop's machines set it,
// else "CASHDRW"; nullopt when neither is set.
std::optional<std::string> CashDrawerEnv(const SystemSeams& sys);

// The file `name` in `folder`, matched without regard to case (a Windows
// folder never had two names differing in case only): the exact name when
// it exists, else the first entry equal to it ignoring case; nullopt when
// there is none.
std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name);

// Whether `folder` is private to this user: a real folder (not a link),
// owned by the user, that neither the group nor others may write. A shared
// temporary folder (/tmp) is not.
bool IsPrivateFolder(const std::string& folder);
// The same for a file: a regular file (not a link), owned by the user, that
// neither the group nor others may write.
bool IsPrivateFile(const std::string& file);

}  // namespace app
