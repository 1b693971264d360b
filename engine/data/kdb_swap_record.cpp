#include "engine/data/kdb_swap_record.h"

#include <dirent.h>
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
  std::vector<TKDBSwapFile> Files;
};

// False when the record is short or broken: it was never renamed in then,
// and no file moved.
bool Parse(const std::string& path, TParsed& out) {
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
  if (!std::getline(lines, line)) return false;
  const int count = std::atoi(line.c_str());
  for (int i = 0; i < count; ++i) {
    TKDBSwapFile f;
    if (!std::getline(lines, line)) return false;
    f.OwnExisted = line == "1";
    if (!std::getline(lines, f.Own) || !std::getline(lines, f.Aside) || !std::getline(lines, f.Work))
      return false;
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

}  // namespace

TKDBSwapRecord::TKDBSwapRecord(TKDBFileRegistry& registry, const std::string& ownData)
    : FRegistry(registry), FOwnData(ownData), FPath(RecordPathFor(ownData)) {}

void TKDBSwapRecord::Write(const std::vector<TKDBSwapFile>& files, bool keepAside, bool forceFlush,
                           bool goBack) {
  std::string body = std::string(kMagic) + "\n" + WorkOwnerTag() + "\n" +
                     (goBack ? "2" : keepAside ? "1" : "0") +
                     "\n" + std::to_string(files.size()) + "\n";
  for (const TKDBSwapFile& f : files)
    body += std::string(f.OwnExisted ? "1" : "0") + "\n" + f.Own + "\n" + f.Aside + "\n" + f.Work + "\n";
  body += std::to_string(Crc(body)) + "\n";
  const std::string work = WorkFileName(FPath);
  NotifyDiskWrite(FPath);
  const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  if (ok) {
    ok = ::write(fd, body.data(), body.size()) == ssize_t(body.size()) &&
         (!forceFlush || ::fdatasync(fd) == 0);
    ::close(fd);
  }
  try {
    NotifyDiskWrite(FPath);
  } catch (...) {
    std::remove(work.c_str());
    throw;
  }
  if (!ok || std::rename(work.c_str(), FPath.c_str()) != 0) {
    std::remove(work.c_str());
    RaiseStorageError(kErrWriteError, FOwnData);
  }
}

void TKDBSwapRecord::Remove() {
  NotifyDiskWrite(FPath);
  std::remove(FPath.c_str());
}

bool SwapRecorded(const std::string& ownData) {
  return ::access(RecordPathFor(ownData).c_str(), F_OK) == 0;
}

bool FinishDeadSwap(TKDBFileRegistry& registry, const std::string& ownData) {
  const std::string path = RecordPathFor(ownData);
  if (::access(path.c_str(), F_OK) != 0) return false;
  TParsed swap;
  if (!Parse(path, swap)) {
    std::remove(path.c_str());
    return false;
  }
  if (WorkOwnerAlive(swap.Owner)) return false;
  Finish(registry, swap, path);
  std::remove(path.c_str());
  return true;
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
  for (const std::string& name : records) {
    TParsed swap;
    const std::string path = (native.empty() || native.back() == '/' ? native : native + "/") + name;
    if (!Parse(path, swap)) continue;
    if (WorkOwnerAlive(swap.Owner)) continue;
    try {
      Finish(registry, swap, path);
      std::remove(path.c_str());
    } catch (...) {
      // Left for the next open, which tries again.
    }
  }
}

}  // namespace kdb
