/*
 * Converts between engine paths (CP1252, "\" delimiter) and native ones (UTF-8, "/"), and edits
 * and lists file names in engine form. The string helpers work on the text alone and return new
 * strings. ResolveNativePath does touch the disk: it tries the name as written, then walks its
 * components and takes the spelling found in each folder listing. The listing functions resolve
 * their folder through it and convert each entry back before comparing, skipping entries that have
 * no CP1252 form.
 */
#include "engine/lib/kdb_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_strings.h"

namespace kdb {

namespace {

bool EndsWithBackslash(std::string_view s) { return !s.empty() && s.back() == '\\'; }
bool StartsWithBackslash(std::string_view s) { return !s.empty() && s.front() == '\\'; }

// Position of the extension's "." in Name, or npos when the last "." lies
// before the last "\" or there is none.
size_t ExtensionPos(std::string_view Name) {
  // A dot inside a folder name is no extension: "a.b\c" has its last dot at 1 and its last
  // backslash at 3, so the answer is npos.
  const size_t dot = Name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const size_t slash = Name.rfind('\\');
  if (slash != std::string_view::npos && slash > dot) return std::string_view::npos;
  return dot;
}

// Lets a DirHandle close its stream on every return path; unique_ptr doesn't call the deleter for
// null, so a failed opendir needs no special case.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The entry of NativeDir whose name equals Name (CP1252) without regard to
// case; the first in byte order when several do. Empty when none.
std::string FindEntryNoCase(const std::string& NativeDir, std::string_view Name) {
  DirHandle dir(opendir(NativeDir.empty() ? "." : NativeDir.c_str()));
  if (!dir) return {};
  std::string best;
  std::string entryText;
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (!Utf8ToCp1252(entry, entryText)) continue;
    if (CompareNamesNoCase(entryText, Name) != 0) continue;
    // readdir gives no defined order, so keeping the smallest name makes the choice repeatable
    // when "Orders" and "orders" both exist.
    if (best.empty() || entry < best) best = entry;
  }
  return best;
}

}  // namespace

std::string NormalizePathSeparators(std::string_view Path) {
  std::string r(Path);
  std::replace(r.begin(), r.end(), '/', '\\');
  return r;
}

std::string AddTrailingBackslash(std::string_view Path) {
  std::string r = TrimText(Path);
  // An empty path stays empty; a backslash added to it would turn "no folder" into the root.
  if (!r.empty() && !EndsWithBackslash(r)) r.push_back('\\');
  return r;
}

std::string RemoveTrailingBackslash(std::string_view Path) {
  std::string r = TrimText(Path);
  if (EndsWithBackslash(r)) r.pop_back();
  return r;
}

std::string RemoveLeadingBackslash(std::string_view Path) {
  std::string r = TrimText(Path);
  if (StartsWithBackslash(r)) r.erase(0, 1);
  return r;
}

std::string RemoveTrailingBackslashes(std::string_view Path) {
  std::string r = RemoveTrailingBackslash(Path);
  while (EndsWithBackslash(r)) r = RemoveTrailingBackslash(r);
  return r;
}

std::string RemoveLeadingBackslashes(std::string_view Path) {
  std::string r = RemoveLeadingBackslash(Path);
  while (StartsWithBackslash(r)) r = RemoveLeadingBackslash(r);
  return r;
}

// Unlike the Remove functions it keeps blanks, and a path of backslashes alone becomes empty.
std::string StripPathBackslashes(std::string_view Path) {
  size_t b = 0;
  size_t e = Path.size();
  while (b < e && Path[b] == '\\') ++b;
  while (e > b && Path[e - 1] == '\\') --e;
  return std::string(Path.substr(b, e - b));
}

// A forward slash doesn't count, so "data/x" is not taken for a path until its separators are
// normalized.
bool IsPathName(std::string_view DatabaseName) {
  return DatabaseName.find_first_of(":\\") != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view DatabaseName) {
  // Surrounding backslashes and case are ignored, so "\memory\" matches too.
  return CompareNamesNoCase(StripPathBackslashes(DatabaseName), "Memory") == 0;
}

std::string StripFileExt(std::string_view Name, std::string_view Ext) {
  const size_t dot = ExtensionPos(Name);
  if (dot == std::string_view::npos) return std::string(Name);
  // Ext includes its dot. When given, only that extension is removed; when empty, whichever is
  // last goes: "orders.v2.dat" becomes "orders.v2".
  if (!Ext.empty() && CompareNamesNoCase(Name.substr(dot), Ext) != 0) return std::string(Name);
  return std::string(Name.substr(0, dot));
}

std::string ExtractBaseFileName(std::string_view Path, std::string_view Ext) {
  const size_t delim = Path.find_last_of(":\\");
  const std::string_view name = delim == std::string_view::npos ? Path : Path.substr(delim + 1);
  return StripFileExt(name, Ext);
}

std::string ExtractDirectoryPath(std::string_view Path) {
  const size_t delim = Path.rfind('\\');
  return delim == std::string_view::npos ? std::string() : std::string(Path.substr(0, delim + 1));
}

// Replaces the extension only when it equals Ext, otherwise appends: "a.dat" with Ext ".dat" and
// NewExt ".idx" gives "a.idx", but with Ext ".blb" it gives "a.dat.idx".
std::string ChangeFileExtension(std::string_view Name, std::string_view Ext,
                                std::string_view NewExt) {
  std::string r = TrimText(Name);
  const size_t dot = ExtensionPos(r);
  const std::string_view current =
      dot == std::string::npos ? std::string_view() : std::string_view(r).substr(dot);
  if (CompareNamesNoCase(current, Ext) == 0) {
    if (dot != std::string::npos) r.erase(dot);
  }
  r.append(NewExt);
  return r;
}

// ---- The native side ---------------------------------------------------------------

std::string EngineToNativePath(std::string_view EnginePath) {
  std::string r = Cp1252ToUtf8(EnginePath);
  // Safe after the conversion, because no byte of a multi-byte UTF-8 character can equal a
  // backslash.
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// Swaps the separators only; the text stays in its code page, so the result is not meant for
// system calls.
std::string MessagePathName(std::string_view Path) {
  std::string r(Path);
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool NativeToEnginePath(std::string_view NativePath, std::string& EnginePath) {
  if (!Utf8ToCp1252(NativePath, EnginePath)) return false;
  std::replace(EnginePath.begin(), EnginePath.end(), '/', '\\');
  return true;
}

// With "/data/Orders.dat" on disk, "\Data\ORDERS.DAT" fails the first lstat; the walk then goes
// from "/" to "/data/" to "/data/Orders.dat". An exact match wins without a walk, and lstat lets a
// dangling link count as present.
std::string ResolveNativePath(std::string_view EnginePath) {
  const std::string native = EngineToNativePath(EnginePath);
  struct stat st;
  if (native.empty() || lstat(native.c_str(), &st) == 0) return native;

  // Walk the components (in engine form, so that names compare in the
  // code page) and fix the case of each one that is missing as written.
  const std::string engine = NormalizePathSeparators(EnginePath);
  std::string resolved = engine.front() == '\\' ? "/" : "";
  size_t pos = 0;
  while (pos < engine.size()) {
    size_t next = engine.find('\\', pos);
    if (next == std::string::npos) next = engine.size();
    const std::string_view comp = std::string_view(engine).substr(pos, next - pos);
    if (!comp.empty()) {
      std::string candidate = resolved + Cp1252ToUtf8(comp);
      // FindEntryNoCase skips "." and "..", so looking them up would end the walk early.
      if (comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0) {
        // Here resolved is empty (the current folder) or ends in "/", so the found name can be
        // appended directly. If nothing is found, the folders corrected so far are kept, which
        // lets a new file land in the existing folder.
        const std::string found = FindEntryNoCase(resolved, comp);
        // Nothing of that name: the rest stays as written.
        if (found.empty()) return resolved + EngineToNativePath(engine.substr(pos));
        candidate = resolved + found;
      }
      resolved = std::move(candidate);
      // Empty components add nothing, so doubled backslashes collapse, while a trailing one is
      // kept as "/".
      if (next < engine.size()) resolved.push_back('/');
    }
    pos = next + 1;
  }
  return resolved;
}

std::string CurrentDirectoryPath() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return {};
  // Cuts the buffer at getcwd's terminator, since the conversion would otherwise receive all 4096
  // bytes. A longer path makes getcwd fail and the result empty.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  std::string r;
  return NativeToEnginePath(buf, r) ? r : std::string();
}

std::string TempDirectoryPath() {
  const char* env = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  std::string dir = env && *env ? env : "/tmp";
  std::string r;
  if (!NativeToEnginePath(dir, r)) return {};
  return AddTrailingBackslash(r);
}

void ListFileNames(std::vector<std::string>& List, std::string_view Mask, bool WithExtensions) {
  List.clear();
  const std::string mask = NormalizePathSeparators(Mask);
  const std::string dirPart = ExtractDirectoryPath(mask);
  std::string fileMask = mask.substr(dirPart.size());
  // Lets names without a dot qualify as well.
  if (fileMask == "*.*") fileMask = "*";
  const std::string nativeDir = dirPart.empty() ? std::string(".") : ResolveNativePath(dirPart);

  DirHandle dir(opendir(nativeDir.c_str()));
  // A folder that can't be opened yields an empty list, with no sign of the failure.
  if (!dir) return;
  std::string name;
  while (const dirent* e = readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;  // hidden, and the folder entries
    std::string full = nativeDir;
    if (full.back() != '/') full.push_back('/');
    full += e->d_name;
    struct stat st;
    // stat follows links, so a link to a regular file is listed, while folders and dangling links
    // are not.
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!Utf8ToCp1252(e->d_name, name)) continue;
    if (!WildcardMatch(name, fileMask, false, false)) continue;
    // Without extensions the list can hold duplicates: "orders.dat" and "orders.idx" both give
    // "orders".
    List.push_back(WithExtensions ? name : StripFileExt(name));
  }
  std::sort(List.begin(), List.end(), [](const std::string& a, const std::string& b) {
    return CompareNamesNoCase(a, b) < 0;
  });
}

// Unlike ListFileNames it includes folders, hidden entries and dangling links, and leaves the
// names in readdir order. False means the folder could not be opened, so an empty Names with true
// means no match.
bool ListEntriesStartingWith(std::string_view EngineDir, std::string_view Prefix,
                             std::vector<std::string>& Names) {
  Names.clear();
  const std::string nativeDir = EngineDir.empty() ? std::string(".") : ResolveNativePath(EngineDir);
  DirHandle dir(opendir(nativeDir.empty() ? "." : nativeDir.c_str()));
  if (!dir) return false;
  std::string name;
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (!Utf8ToCp1252(entry, name)) continue;
    // CP1252 uses one byte per character, so cutting at Prefix.size() never splits one.
    if (name.size() < Prefix.size() ||
        CompareNamesNoCase(std::string_view(name).substr(0, Prefix.size()), Prefix) != 0)
      continue;
    Names.push_back(name);
  }
  return true;
}

}  // namespace kdb
