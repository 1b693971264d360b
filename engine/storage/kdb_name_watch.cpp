#include "engine/storage/kdb_name_watch.h"

#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

namespace kdb {

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;

struct TWatchedFolder {
  uint64_t Made = 0;               // the number it was made under
  std::set<std::string> Names;     // the names in it that paths go through
};

// One watch queue for the process. A forked child starts a queue of its
// own: reading the parent's would take its reports away from the parent.
struct TNameWatchState {
  std::mutex Lock;
  int Queue = -1;
  uint64_t Epoch = 1;
  uint64_t Changes = 1;  // names changed as reported; never 0
  uint64_t Made = 0;
  bool Broken = false;   // the queue could not be read: nothing is vouched for
  std::map<int, TWatchedFolder> Folders;
  std::map<std::string, int> FolderWatches;  // folders watched, by path
};

TNameWatchState& WatchState();

void LockWatchState() { WatchState().Lock.lock(); }
void UnlockWatchState() { WatchState().Lock.unlock(); }
void ForgetWatchStateInChild() {
  TNameWatchState& s = WatchState();
  if (s.Queue >= 0) ::close(s.Queue);
  s.Queue = -1;
  s.Folders.clear();
  s.FolderWatches.clear();
  ++s.Epoch;
  s.Lock.unlock();
}

TNameWatchState& WatchState() {
  // Never freed: files are checked until the process ends.
  static TNameWatchState* state = [] {
    auto* s = new TNameWatchState;
    ::pthread_atfork(LockWatchState, UnlockWatchState, ForgetWatchStateInChild);
    return s;
  }();
  return *state;
}

// File systems whose every change of a name goes through this machine's
// kernel (a share's changes may come from other machines unreported).
bool LocalFolder(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Reads every report waiting in the queue (the lock is held).
bool DrainReports(TNameWatchState& s) {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(s.Queue, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      return false;
    }
    if (n == 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        // Reports were lost: every name is looked up again.
        ++s.Changes;
        continue;
      }
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        // The folder moved or went: its watch no longer covers the path.
        ++s.Changes;
        s.Folders.erase(e->wd);
        // The descriptor may come back for another folder.
        for (auto at = s.FolderWatches.begin(); at != s.FolderWatches.end();)
          at = at->second == e->wd ? s.FolderWatches.erase(at) : std::next(at);
        continue;
      }
      if (e->len == 0) continue;
      const auto folder = s.Folders.find(e->wd);
      if (folder != s.Folders.end() && folder->second.Names.count(std::string(e->name)) != 0) ++s.Changes;
    }
  }
}

}  // namespace

TKDBNameWatch::~TKDBNameWatch() = default;

std::shared_ptr<TKDBNameWatch> TKDBNameWatch::For(const std::string& nativePath) {
  if (nativePath.size() < 2 || nativePath.front() != '/' || nativePath.back() == '/') return nullptr;
  // The folders from the root down and the name each leads through.
  std::vector<std::pair<std::string, std::string>> steps;
  size_t start = 1;
  while (start < nativePath.size()) {
    const size_t slash = nativePath.find('/', start);
    const size_t end = slash == std::string::npos ? nativePath.size() : slash;
    const std::string name = nativePath.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return nullptr;
    steps.emplace_back(start == 1 ? std::string("/") : nativePath.substr(0, start - 1), name);
    start = end + 1;
  }

  TNameWatchState& s = WatchState();
  std::lock_guard guard(s.Lock);
  if (s.Broken) return nullptr;
  if (s.Queue < 0) {
    s.Queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.Queue < 0) return nullptr;
  }
  // Reports already waiting: a folder watched before that moved or went
  // since is no longer taken as watched.
  if (!DrainReports(s)) {
    s.Broken = true;
    return nullptr;
  }
  auto watch = std::make_shared<TKDBNameWatch>();
  watch->FEpoch = s.Epoch;
  for (const auto& [folder, name] : steps) {
    int wd = -1;
    const auto known = s.FolderWatches.find(folder);
    if (known != s.FolderWatches.end() && s.Folders.count(known->second) != 0) {
      wd = known->second;
    } else {
      // A real folder (no symbolic link, whose target the watch would not
      // cover) on a local file system; watched from here on, so that
      // another path through it is not asked again.
      struct stat st {};
      if (folder != "/" && (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return nullptr;
      if (!LocalFolder(folder)) return nullptr;
      wd = ::inotify_add_watch(s.Queue, folder.c_str(), kFolderEvents);
      if (wd < 0) return nullptr;
      s.FolderWatches[folder] = wd;
    }
    TWatchedFolder& watched = s.Folders[wd];
    if (watched.Made == 0) watched.Made = ++s.Made;
    watched.Names.insert(name);
    watch->FFolders.emplace_back(wd, watched.Made);
  }
  return watch;
}

uint64_t TKDBNameWatch::Generation() {
  TNameWatchState& s = WatchState();
  std::lock_guard guard(s.Lock);
  if (s.Broken || s.Epoch != FEpoch || s.Queue < 0) return 0;
  if (!DrainReports(s)) {
    s.Broken = true;
    return 0;
  }
  for (const auto& [wd, made] : FFolders) {
    const auto folder = s.Folders.find(wd);
    if (folder == s.Folders.end() || folder->second.Made != made) return 0;
  }
  return s.Changes;
}

}  // namespace kdb
