#pragma once
// Paths and table file names in the engine's own form, and the one place
// where they become native paths.
//
// Inside the engine a path is CP1252 text with "\" as its delimiter
// (".\Temp\", "\srv\shop\data\customer.dat"). Only the file layer meets
// the operating system, and it converts with EngineToNativePath or
// ResolveNativePath below: "\" (and "/") become "/", the text becomes
// UTF-8. Names of tables, folders and files compare without regard to
// case, so ResolveNativePath finds an existing entry whatever its case.
//
// "Trimming" removes leading and trailing blanks and control characters.

#include <string>
#include <string_view>
#include <vector>

namespace kdb {

inline constexpr std::string_view ExtensionDelimiter = ".";
inline constexpr std::string_view PathDelimiter = "\\";
inline constexpr std::string_view AltPathDelimiter = "/";
inline constexpr std::string_view DriveDelimiter = ":";

// Every "/" becomes "\".
std::string NormalizePathSeparators(std::string_view Path);
// Trims; a non-empty result that does not end in "\" gets one.
std::string AddTrailingBackslash(std::string_view Path);
// Trims; removes one "\" at the end / at the start.
std::string RemoveTrailingBackslash(std::string_view Path);
std::string RemoveLeadingBackslash(std::string_view Path);
// Repeats the one-character form while the text ends / starts with "\".
std::string RemoveTrailingBackslashes(std::string_view Path);
std::string RemoveLeadingBackslashes(std::string_view Path);
// Every leading, then every trailing "\" removed (no trimming).
std::string StripPathBackslashes(std::string_view Path);

// True when a database name holds ":" or "\": a directory, not a name.
bool IsPathName(std::string_view DatabaseName);
// True when the name without its leading and trailing "\" is "Memory"
// in any case: the in-memory database.
bool IsMemoryDatabaseName(std::string_view DatabaseName);

// Removes the extension (from the last "." on, when that "." lies after
// the last "\"); with Ext given (".dat") only when the extension equals it
// without regard to case.
std::string StripFileExt(std::string_view Name, std::string_view Ext = {});
// The file name part of Path (after the last "\" or ":"), then StripFileExt.
std::string ExtractBaseFileName(std::string_view Path, std::string_view Ext = {});
// The directory part of Path up to and including its last "\" ("" when
// there is none).
std::string ExtractDirectoryPath(std::string_view Path);
// Trims Name; when its extension equals Ext (without regard to case) it is
// replaced by NewExt, otherwise NewExt is appended.
std::string ChangeFileExtension(std::string_view Name, std::string_view Ext,
                                std::string_view NewExt);

// ---- The native side ---------------------------------------------------------------

// The native path of an engine path: "\" and "/" become "/", CP1252 becomes
// UTF-8. Nothing is looked up.
std::string EngineToNativePath(std::string_view EnginePath);
// The one form in which messages name files and folders: the native one,
// every "\" (and "/") a "/", so that a name made of a native folder and an
// engine file name ("/srv/shop" + "\kdb.lck") reads as one path. The text
// stays in the engine's code page, as the rest of the message is.
std::string MessagePathName(std::string_view Path);
// The engine form of a native path ("/" becomes "\", UTF-8 becomes CP1252);
// false when a character has no place in the code page.
bool NativeToEnginePath(std::string_view NativePath, std::string& EnginePath);

// EngineToNativePath, then every component that does not exist as written
// is looked up in its folder without regard to case; when several entries
// match, the one first in byte order wins. A component with no match, and
// everything after it, stays as written (the path of a file to create).
std::string ResolveNativePath(std::string_view EnginePath);

// The process's current directory (no trailing "\") and the system's
// folder for temporary files (TMPDIR, else /tmp, ending in "\"), in engine
// form; "" when the system's answer has no engine form.
std::string CurrentDirectoryPath();
std::string TempDirectoryPath();

// Clears List and adds the names of the files in the folder of Mask that
// match its file-name part ("*" any run, without regard to case; "*.*"
// means every file): regular files only, no folders, links to folders,
// devices or hidden (dot) files; with their extensions or without. Sorted
// without regard to case. Names with no engine form are left out.
void ListFileNames(std::vector<std::string>& List, std::string_view Mask, bool WithExtensions);

// The names (engine form) of every entry of the folder EngineDir, whatever
// its kind, whose name begins with Prefix without regard to case, from one
// read of the folder and no look-up per entry. False when the folder cannot
// be read (Names is then empty); names with no engine form are left out.
bool ListEntriesStartingWith(std::string_view EngineDir, std::string_view Prefix,
                             std::vector<std::string>& Names);

}  // namespace kdb
