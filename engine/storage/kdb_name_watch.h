#pragma once
// Whether a name in a local folder may lead elsewhere than when it was last
// looked up, asked without walking the path.
//
// A lock checks that the lock file's name still leads to the file it holds
// open, and that no dead writer's journal appeared under the table's name:
// two look-ups by name at every lock. A name can change only through its own
// folder's entries or those of the folders above it (an entry created,
// removed or renamed), and on a local file system the kernel reports each of
// those, as it happens, to whoever watches the folders. So a watch of every
// folder of the path, for the one name it holds, answers at the cost of one
// read of the watch's queue: while the queue says nothing of those names,
// what the last look-up found still holds, and only when it names one is
// the name looked up again.
//
// Anything the watch cannot vouch for is looked up as before: a folder on a
// network share or another file system whose changes may come from another
// machine, a path that is relative or runs through a symbolic link, a watch
// the system refuses, a queue that overflowed, a watched folder moved or
// removed, and a process forked from the one that made the watch.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kdb {

class TKDBNameWatch {
 public:
  // A watch of nativePath's name; null when it cannot be watched (the
  // caller looks the name up every time).
  static std::shared_ptr<TKDBNameWatch> For(const std::string& nativePath);

  // A number that stays the same while no folder of the path saw its name
  // created, removed or renamed; 0 when the watch no longer vouches for
  // the name (look it up). A caller notes it before a look-up and trusts
  // that look-up's answer while the number stays the same.
  uint64_t Generation();

  ~TKDBNameWatch();
  TKDBNameWatch(const TKDBNameWatch&) = delete;
  TKDBNameWatch& operator=(const TKDBNameWatch&) = delete;
  TKDBNameWatch() = default;

 private:
  uint64_t FEpoch = 0;  // the process's watch queue it was made in
  // Each folder's watch and the number it was made under (a watch the
  // system dropped may come back with the same descriptor for another
  // folder).
  std::vector<std::pair<int, uint64_t>> FFolders;
};

}  // namespace kdb
