// Opening a project with "Increment upon open": the work goes on under the next version's name.
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "ui/window/file_commands.h"

namespace {

using OpenProjectTest = AppTest;

// The same file is opened twice with only the preference changed, so a different name after the
// second open comes from the increment.
TEST_F(OpenProjectTest, IncrementUponOpenMovesTheWorkToTheNextVersion) {
  const std::string project = folder.File("street.mvi");
  scene().save_file = project;
  ASSERT_TRUE(SaveProject(scene(), SaveMode::BatchResult));
  ASSERT_TRUE(FileExists(project));

  // Set explicitly, so that the first open does not depend on a stored value.
  SetPref(Pref::incOpen, 0);
  ASSERT_TRUE(OpenProject(scene(), project));
  EXPECT_EQ(scene().save_file, project);

  SetPref(Pref::incOpen, 1);
  ASSERT_TRUE(OpenProject(scene(), project));
  // The exact new name is left open: it must differ, stay in the same folder, head the recent
  // files and appear in the window title.
  EXPECT_NE(scene().save_file, project);
  EXPECT_EQ(FolderOf(scene().save_file), folder.Path());
  EXPECT_EQ(GetMRUItem(Pref::recentFiles, 0), scene().save_file);
  EXPECT_NE(GetWindowText(mainWindow()).find(SplitPath(scene().save_file).name), std::string::npos);
  SetPref(Pref::incOpen, 0);
}

}  // namespace
