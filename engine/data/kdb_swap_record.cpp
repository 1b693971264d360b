#include "engine/data/kdb_swap_record.h"

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_work_files.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_journal.h"

namespace kdb {

namespace {

constexpr const char* kMagic = "KDBSWAP1";
constexpr const char* kSwapExtension = ".swp";

uint32_t Crc(const std::string& text) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                        uInt(text.size())));
}

struct TParsed {
  std::string Owner;
  bool KeepAside = false;
  bool GoBack = false;
  bool Move = false;
  std::vector<TKDBSwapFile> Files;
};

// The folder part of an engine name, its separator kept ("" for none).
std::string FolderOf(const std::string& name) {
  const size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

// A name in `folder` as the record keeps it: relative to the folder.
std::string Relative(const std::string& name, const std::string& folder) {
  if (name.empty() || folder.empty() || name.size() <= folder.size() ||
      name.compare(0, folder.size(), folder) != 0)
    return name;
  const std::string rest = name.substr(folder.size());
  return rest.find_first_of("\\/") == std::string::npos ? rest : name;
}

std::string Absolute(const std::string& name, const std::string& folder) {
  if (name.empty() || name.find_first_of("\\/") != std::string::npos) return name;
  return folder + name;
}

// Takes the lock of the record file open as fd without waiting: false when
// another process (on any workstation) holds it.
bool LockRecordFile(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// False when the record is short or broken: it was never renamed in then,
// and no file moved.
bool Parse(const std::string& path, const std::string& folder, TParsed& out) {
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  const size_t last = all.rfind('\n', all.size() >= 2 ? all.size() - 2 : 0);
  if (all.empty() || last == std::string::npos || all.back() != '\n') return false;
  const std::string body = all.substr(0, last + 1);
  if (all.substr(last + 1) != std::to_string(Crc(body)) + "\n") return false;
  std::istringstream lines(body);
  std::string line;
  if (!std::getline(lines, line) || line != kMagic) return false;
  if (!std::getline(lines, out.Owner)) return false;
  if (!std::getline(lines, line)) return false;
  out.KeepAside = line != "0";
  out.GoBack = line == "2";
  out.Move = line == "3";
  if (!std::getline(lines, line)) return false;
  const int count = std::atoi(line.c_str());
  for (int i = 0; i < count; ++i) {
    TKDBSwapFile f;
    if (!std::getline(lines, line)) return false;
    f.OwnExisted = line == "1";
    if (!std::getline(lines, f.Own) || !std::getline(lines, f.Aside) || !std::getline(lines, f.Work))
      return false;
    f.Own = Absolute(f.Own, folder);
    f.Aside = Absolute(f.Aside, folder);
    f.Work = Absolute(f.Work, folder);
    out.Files.push_back(f);
  }
  return true;
}

void Check(int result, const std::string& name) {
  if (result < 0) RaiseStorageError(-result, name);
}

// Puts every file where the swap leaves it (or, going back, where it
// found it); each step can run again.
void Finish(TKDBFileRegistry& registry, const TParsed& swap, const std::string& recordPath) {
  const auto exists = [&](const std::string& name) {
    return !name.empty() && registry.FileExists(name, false, false);
  };
  if (swap.GoBack) {
    // A journal beside the table belongs to the new files.
    const std::string data = recordPath.substr(0, recordPath.size() - std::string(kSwapExtension).size());
    std::remove(JournalPathFor(data).c_str());
    for (const TKDBSwapFile& f : swap.Files) {
      if (exists(f.Aside)) {
        if (exists(f.Own)) Check(registry.DeleteFile(f.Own, false), f.Own);
        Check(registry.RenameFile(f.Aside, false, f.Own), f.Aside);
      } else if (!f.OwnExisted && exists(f.Own)) {
        Check(registry.DeleteFile(f.Own, false), f.Own);
      }
      if (exists(f.Work)) Check(registry.DeleteFile(f.Work, false), f.Work);
    }
    return;
  }
  for (const TKDBSwapFile& f : swap.Files) {
    const bool ownInPlace = f.OwnExisted && exists(f.Own) && !exists(f.Aside);
    if (exists(f.Work)) {
      if (ownInPlace)
        Check(registry.RenameFile(f.Own, false, f.Aside), f.Own);
      else if (exists(f.Own))
        Check(registry.DeleteFile(f.Own, false), f.Own);  // a copy cut short
      Check(registry.RenameFile(f.Work, false, f.Own), f.Work);
    } else if (f.Work.empty() && ownInPlace) {
      Check(registry.RenameFile(f.Own, false, f.Aside), f.Own);
    }
  }
  if (!swap.KeepAside)
    for (const TKDBSwapFile& f : swap.Files)
      if (exists(f.Aside)) Check(registry.DeleteFile(f.Aside, false), f.Aside);
}

std::string RecordPathFor(const std::string& ownData) {
  return ResolveNativePath(ownData) + kSwapExtension;
}

// The native paths under which a record lies: a move's under both names.
std::vector<std::string> RecordPaths(const TParsed& swap, const std::string& path) {
  std::vector<std::string> paths{path};
  if (swap.Move && !swap.Files.empty())
    for (const std::string& data : {swap.Files.front().Own, swap.Files.front().Aside}) {
      const std::string other = RecordPathFor(data);
      if (other != path) paths.push_back(other);
    }
  return paths;
}

// Finishes the record at a native path unless its maker still works on it:
// true when it did.  The record's lock is held meanwhile; a record that
// another finisher removed first is left alone.
bool FinishRecord(TKDBFileRegistry& registry, const std::string& path, const std::string& folder,
                  bool raise) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closer{fd};
  if (!LockRecordFile(fd)) return false;
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev)
    return false;
  TParsed swap;
  if (!Parse(path, folder, swap)) {
    std::remove(path.c_str());
    return false;
  }
  if (WorkOwnerAlive(swap.Owner)) return false;
  // A move whose record lies under one name only was cut short before its
  // first rename (made under the own name, then the new one) or after its
  // last (removed in the same order): nothing is left to do but drop it.
  const std::vector<std::string> paths = RecordPaths(swap, path);
  for (const std::string& p : paths)
    if (::access(p.c_str(), F_OK) != 0) {
      std::remove(path.c_str());
      return false;
    }
  try {
    Finish(registry, swap, path);
  } catch (...) {
    if (raise) throw;
    return false;  // left for the next open, which tries again
  }
  for (const std::string& p : paths) std::remove(p.c_str());
  return true;
}

}  // namespace

TKDBSwapRecord::TKDBSwapRecord(TKDBFileRegistry& registry, const std::string& ownData)
    : FRegistry(registry), FOwnData(ownData), FPath(RecordPathFor(ownData)) {}

TKDBSwapRecord::~TKDBSwapRecord() {
  if (FDescriptor >= 0) ::close(FDescriptor);
  if (FOtherDescriptor >= 0) ::close(FOtherDescriptor);
}

namespace {
std::string RecordBody(const std::vector<TKDBSwapFile>& files, const std::string& mode,
                       const std::string& folder) {
  std::string body = std::string(kMagic) + "\n" + WorkOwnerTag() + "\n" + mode + "\n" +
                     std::to_string(files.size()) + "\n";
  for (const TKDBSwapFile& f : files)
    body += std::string(f.OwnExisted ? "1" : "0") + "\n" + Relative(f.Own, folder) + "\n" +
            Relative(f.Aside, folder) + "\n" + Relative(f.Work, folder) + "\n";
  body += std::to_string(Crc(body)) + "\n";
  return body;
}
}  // namespace

void TKDBSwapRecord::WriteAt(const std::string& path, const std::string& body, bool forceFlush,
                             int& descriptor) {
  const std::string work = WorkFileName(path);
  NotifyDiskWrite(path);
  const int fd = ::open(work.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // Locked before it takes its name, and held until the swap is over.
  bool ok = fd >= 0 && LockRecordFile(fd);
  if (ok)
    ok = ::write(fd, body.data(), body.size()) == ssize_t(body.size()) &&
         (!forceFlush || ::fdatasync(fd) == 0);
  const auto fail = [&] {
    if (fd >= 0) ::close(fd);
    std::remove(work.c_str());
  };
  try {
    NotifyDiskWrite(path);
  } catch (...) {
    fail();
    throw;
  }
  if (!ok || std::rename(work.c_str(), path.c_str()) != 0) {
    fail();
    RaiseStorageError(kErrWriteError, FOwnData);
  }
  descriptor = fd;
}

void TKDBSwapRecord::Write(const std::vector<TKDBSwapFile>& files, bool keepAside, bool forceFlush,
                           bool goBack) {
  WriteAt(FPath, RecordBody(files, goBack ? "2" : keepAside ? "1" : "0", FolderOf(FOwnData)), forceFlush,
          FDescriptor);
}

void TKDBSwapRecord::WriteMove(const std::vector<TKDBSwapFile>& files, const std::string& newData,
                               bool forceFlush) {
  const std::string body = RecordBody(files, "3", FolderOf(FOwnData));
  WriteAt(FPath, body, forceFlush, FDescriptor);
  try {
    WriteAt(RecordPathFor(newData), body, forceFlush, FOtherDescriptor);
  } catch (...) {
    std::remove(FPath.c_str());
    throw;
  }
  FOtherPath = RecordPathFor(newData);
}

void TKDBSwapRecord::Remove() {
  NotifyDiskWrite(FPath);
  std::remove(FPath.c_str());
  if (!FOtherPath.empty()) std::remove(FOtherPath.c_str());
  for (int* fd : {&FDescriptor, &FOtherDescriptor})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

bool SwapRecorded(const std::string& ownData) {
  return ::access(RecordPathFor(ownData).c_str(), F_OK) == 0;
}

bool FinishDeadSwap(TKDBFileRegistry& registry, const std::string& ownData) {
  const std::string path = RecordPathFor(ownData);
  if (::access(path.c_str(), F_OK) != 0) return false;
  return FinishRecord(registry, path, FolderOf(ownData), true);
}

void FinishDeadSwaps(TKDBFileRegistry& registry, const std::string& folder) {
  const std::string native = ResolveNativePath(folder);
  DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
  if (!dir) return;
  std::vector<std::string> records;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const std::string ext = kSwapExtension;
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      records.push_back(name);
  }
  ::closedir(dir);
  const std::string engineFolder = folder.empty() || FolderOf(folder) == folder ? folder : folder + "\\";
  for (const std::string& name : records) {
    const std::string path = (native.empty() || native.back() == '/' ? native : native + "/") + name;
    FinishRecord(registry, path, engineFolder, false);
  }
}

}  // namespace kdb
