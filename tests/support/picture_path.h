#pragma once
// Where a test saves a picture a person would look at: never into the
// source tree. The pictures go to the folder KALVO_KEEP_FORM_PNG names when
// it is set, else to "pictures/" beside the test program in the build
// folder. scripts/doc_pictures.sh runs the tests that make the pictures
// docs/ shows and copies them there; a plain test run leaves docs/ alone.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kalvotest {

// The path of the picture `name` (made with its folder).
inline std::string PicturePath(const std::string& name) {
  namespace fs = std::filesystem;
  const char* keep = std::getenv("KALVO_KEEP_FORM_PNG");
  const fs::path folder = keep != nullptr && *keep != '\0'
                              ? fs::path(keep)
                              : fs::read_symlink("/proc/self/exe").parent_path() / "pictures";
  fs::create_directories(folder);
  return (folder / name).string();
}

}  // namespace kalvotest
