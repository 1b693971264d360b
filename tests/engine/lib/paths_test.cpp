// Engine paths and table file names, their native form, and the lookup of
// names without regard to case in a real temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lib/kdb_paths.h"

namespace kdb {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters inside the string it is given, so the template has to be
  // a writable string, and path_ is taken from it only after the call. If the folder can't be
  // made, the constructor throws and the destructor never runs, so nothing is removed.
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "kdb_paths_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    // The error_code form reports a failed removal through ec instead of throwing, since an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the first object is still in
  // use.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  // The folder in engine form, ending in "\".
  std::string engine() const {
    // The converted path comes back through r. A failed conversion is recorded as a test failure
    // but doesn't stop the test.
    std::string r;
    EXPECT_TRUE(NativeToEnginePath(path_.string(), r));
    return AddTrailingBackslash(r);
  }
  void touch(const std::string& nativeName) const {
    // The unnamed stream is closed at the end of the statement, so the file is on disk with its
    // one byte when the method returns.
    std::ofstream(path_ / nativeName) << "x";
  }

 private:
  fs::path path_;
};

TEST(PathText, BackslashRoutines) {
  EXPECT_EQ(NormalizePathSeparators("a/b\\c/"), "a\\b\\c\\");
  EXPECT_EQ(AddTrailingBackslash("  data "), "data\\");
  EXPECT_EQ(AddTrailingBackslash("data\\"), "data\\");
  // Blanks alone trim to an empty text, and that stays empty: a lone "\" would name the root
  // folder.
  EXPECT_EQ(AddTrailingBackslash(" \t"), "");
  // The singular routine takes one backslash after trimming, leaving "data\", while the plural one
  // takes the whole run.
  EXPECT_EQ(RemoveTrailingBackslash(" data\\\\ "), "data\\");
  EXPECT_EQ(RemoveTrailingBackslashes(" data\\\\ "), "data");
  EXPECT_EQ(RemoveLeadingBackslash("\\\\data"), "\\data");
  EXPECT_EQ(RemoveLeadingBackslashes("\\\\data"), "data");
  EXPECT_EQ(StripPathBackslashes("\\\\a\\b\\\\"), "a\\b");
  // This routine doesn't trim, so the outer blanks shield the backslashes and the text comes back
  // unchanged.
  EXPECT_EQ(StripPathBackslashes(" \\a\\ "), " \\a\\ ");
}

TEST(PathText, DatabaseNames) {
  EXPECT_TRUE(IsPathName("c:"));
  EXPECT_TRUE(IsPathName("\\srv\\data"));
  EXPECT_FALSE(IsPathName("Shop"));
  // The name is matched as a whole, in either case and with or without backslashes around it.
  for (const char* name : {"memory", "\\Memory\\", "MEMORY"}) EXPECT_TRUE(IsMemoryDatabaseName(name));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory1"));
}

TEST(PathText, ExtensionsAndBaseNames) {
  // The dot stands before the last backslash, so it belongs to the folder and isn't an extension.
  EXPECT_EQ(StripFileExt("data.old\\customer"), "data.old\\customer");
  EXPECT_EQ(StripFileExt("customer.dat"), "customer");
  EXPECT_EQ(StripFileExt("customer.DAT", ".dat"), "customer");
  // When an extension is given, only that one is removed, whatever its case.
  EXPECT_EQ(StripFileExt("customer.idx", ".dat"), "customer.idx");
  EXPECT_EQ(ExtractBaseFileName("c:\\shop\\Trans.DAT", ".dat"), "Trans");
  // The colon of a drive ends the folder part just as a backslash does.
  EXPECT_EQ(ExtractBaseFileName("c:pat.dat"), "pat");
  EXPECT_EQ(ExtractBaseFileName("pat"), "pat");
  EXPECT_EQ(ExtractDirectoryPath("\\a\\b\\pat.dat"), "\\a\\b\\");
  EXPECT_EQ(ExtractDirectoryPath("pat.dat"), "");
  EXPECT_EQ(ChangeFileExtension("customer", ".dat", ".idx"), "customer.idx");
  EXPECT_EQ(ChangeFileExtension("customer.dat", ".dat", ".idx"), "customer.idx");
  EXPECT_EQ(ChangeFileExtension("customer.DAT", ".dat", ".idx"), "customer.idx");
  EXPECT_EQ(ChangeFileExtension(" customer ", ".dat", ".blb"), "customer.blb");
  // An extension other than the expected one counts as part of the name, so the new one is added
  // after it.
  EXPECT_EQ(ChangeFileExtension("customer.old", ".dat", ".idx"), "customer.old.idx");
  EXPECT_EQ(ChangeFileExtension("v1.2\\customer", ".dat", ".idx"), "v1.2\\customer.idx");
}

TEST(NativePaths, MapSeparatorsAndCodePage) {
  // The single byte F1 of the engine's code page becomes the two UTF-8 bytes C3 B1, and the way
  // back joins them again.
  EXPECT_EQ(EngineToNativePath("\\srv\\tienda\\a\xF1o.dat"), "/srv/tienda/a\xC3\xB1o.dat");
  EXPECT_EQ(EngineToNativePath(".\\Temp\\"), "./Temp/");
  EXPECT_EQ(EngineToNativePath("a/b"), "a/b");
  std::string engine;
  ASSERT_TRUE(NativeToEnginePath("/srv/tienda/a\xC3\xB1o.dat", engine));
  EXPECT_EQ(engine, "\\srv\\tienda\\a\xF1o.dat");
  // A character that the code page lacks makes the conversion fail.
  EXPECT_FALSE(NativeToEnginePath("/srv/\xE4\xB8\xAD", engine));
}

TEST(NativePaths, TempAndCurrentDirectoriesInEngineForm) {
  const std::string temp = TempDirectoryPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(fs::is_directory(EngineToNativePath(temp)));
  const std::string cwd = CurrentDirectoryPath();
  ASSERT_FALSE(cwd.empty());
  // A trailing separator would make the two paths differ, so outside the root this directory comes
  // without one, unlike the temporary folder above.
  EXPECT_EQ(fs::path(EngineToNativePath(cwd)), fs::current_path());
}

TEST(NativePaths, ResolveFindsFilesAndFoldersWhateverTheirCase) {
  TempFolder dir;
  fs::create_directory(dir.path() / "Data");
  std::ofstream(dir.path() / "Data" / "Trans.DAT") << "x";
  std::ofstream(dir.path() / "Data" / "a\xC3\xB1o.dat") << "x";  // año.dat

  const std::string base = dir.engine();
  const std::string native = dir.path().string();
  EXPECT_EQ(ResolveNativePath(base + "Data\\Trans.DAT"), native + "/Data/Trans.DAT");
  EXPECT_EQ(ResolveNativePath(base + "data\\trans.dat"), native + "/Data/Trans.DAT");
  EXPECT_EQ(ResolveNativePath(base + "DATA\\TRANS.dat"), native + "/Data/Trans.DAT");
  // Case is ignored for accented letters too: D1 in the code page finds the file whose name holds
  // the lower-case letter.
  EXPECT_EQ(ResolveNativePath(base + "data\\A\xD1O.DAT"), native + "/Data/a\xC3\xB1o.dat");
  // Missing names keep the case written, after the part that exists.
  EXPECT_EQ(ResolveNativePath(base + "data\\New.dat"), native + "/Data/New.dat");
  // Below a missing folder there is nothing to look up, so the remaining parts are joined as they
  // were written.
  EXPECT_EQ(ResolveNativePath(base + "Other\\X\\y.dat"), native + "/Other/X/y.dat");
  EXPECT_EQ(ResolveNativePath(base + "data\\"), native + "/Data/");
}

// Both names can exist together only on a file system that tells case apart. Elsewhere the second
// touch would reopen the first file.
TEST(NativePaths, ResolvePrefersTheExactNameThenByteOrder) {
  TempFolder dir;
  dir.touch("pat.dat");
  dir.touch("PAT.dat");
  const std::string native = dir.path().string();
  EXPECT_EQ(ResolveNativePath(dir.engine() + "pat.dat"), native + "/pat.dat");
  EXPECT_EQ(ResolveNativePath(dir.engine() + "PAT.dat"), native + "/PAT.dat");
  // Neither name matches exactly, so byte order decides: "P" is 0x50 and comes before "p", 0x70.
  EXPECT_EQ(ResolveNativePath(dir.engine() + "Pat.DAT"), native + "/PAT.dat");
}

TEST(ListFiles, MatchesMaskWithoutCaseAndSkipsFoldersAndHiddenFiles) {
  TempFolder dir;
  for (const char* n : {"pat.dat", "Trans.DAT", "inv.idx", ".hidden.dat", "notes"}) dir.touch(n);
  fs::create_directory(dir.path() / "sub.dat");
  // A link to a file is listed like a file, under its own name.
  fs::create_symlink(dir.path() / "pat.dat", dir.path() / "link.dat");
  std::ofstream(dir.path() / "\xE4\xB8\xAD.dat") << "x";  // no engine form

  // The old entry must be gone afterwards, because each call replaces the list instead of adding
  // to it.
  std::vector<std::string> list = {"stale"};
  ListFileNames(list, dir.engine() + "*.DAT", true);
  // The order ignores case. In byte order "Trans.DAT" would come first.
  EXPECT_EQ(list, (std::vector<std::string>{"link.dat", "pat.dat", "Trans.DAT"}));
  ListFileNames(list, dir.engine() + "*.dat", false);
  EXPECT_EQ(list, (std::vector<std::string>{"link", "pat", "Trans"}));
  ListFileNames(list, dir.engine() + "*.*", true);
  // The five are pat.dat, Trans.DAT, inv.idx, notes and link.dat.
  EXPECT_EQ(list.size(), 5u);  // "notes" has no dot but "*.*" means every file
  // A folder that doesn't exist gives an empty list, not an error.
  ListFileNames(list, dir.engine() + "nothing\\*.*", true);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace kdb
