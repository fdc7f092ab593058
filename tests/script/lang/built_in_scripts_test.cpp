// Which scripts count as the program's own, and so may call system(): those that hold the text that shipped, in its
// place, whatever else a script may write there.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/script/run_tessel.h"

namespace {

TEST(BuiltInScripts, AreTheShippedTextsAsBuilt) {
  int checked = 0;
  for (const BuiltInScript& script : BuiltInScripts()) {
    EXPECT_EQ(ReadWholeFile(TestSourceFolder() + "/resources/scripts/" + std::string(script.path)),
              std::string(script.text))
        << script.path;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(BuiltInScripts, APlaceInTheProgramsScriptsFolderMakesNoScriptBuiltIn) {
  // This test program's own scripts folder, which nothing else uses.
  const std::string folder = BundleParentFolder() + "/scripts";
  ASSERT_FALSE(std::filesystem::exists(folder));
  struct Remove {
    std::string folder;
    ~Remove() { std::filesystem::remove_all(folder); }
  } remove{folder};
  const BuiltInScript& shipped = BuiltInScripts().front();
  const auto write = [&](const std::string& name, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    EXPECT_TRUE(WriteWholeFile(folder + "/" + name, text));
    return folder + "/" + name;
  };

  EXPECT_TRUE(IsBuiltInScriptPath(write(std::string(shipped.path), shipped.text)));
  // A relative path is taken below the folder; one that leaves it, or the folder itself, is not a script of it.
  EXPECT_TRUE(IsBuiltInScriptPath(std::string(shipped.path)));
  EXPECT_FALSE(IsBuiltInScriptPath("../" + std::string(shipped.path)));
  EXPECT_FALSE(IsBuiltInScriptPath(folder));
  EXPECT_FALSE(IsBuiltInScriptPath(write(std::string(shipped.path), std::string(shipped.text) + "\nsystem(\"x\")")));
  const std::string planted = write("Tools/planted.tsl", "system(\"true\")");
  EXPECT_FALSE(IsBuiltInScriptPath(planted));
  TslInterp interp(nullptr);
  EXPECT_NE(RunTessel(interp, "system(\"true\")", planted).find("Use of the system() call is disabled."),
            std::string::npos);
}

}  // namespace
