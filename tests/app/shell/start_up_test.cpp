// What a new session has ready before any window asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "engine/mesh/custom_meshes.h"
#include "support/app/app_test.h"

namespace {

using StartUp = AppTest;

// The creation menus and the 3-D panel can offer the user's own meshes as soon as the program has started.
TEST_F(StartUp, TheCustomMeshesAreListedBeforeAnyMenuIsMade) {
  const std::string folder = MakePath(ApplicationFolder(), "Custom Meshes");
  EnsureFolder(folder);
  const std::string mesh = MakePath(folder, "lantern.obj");
  ASSERT_TRUE(WriteWholeFile(mesh, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  Restart();
  const std::vector<std::string>& listed = CustomMeshFiles(scene());
  EXPECT_NE(std::ranges::find(listed, mesh), listed.end());
}

}  // namespace
