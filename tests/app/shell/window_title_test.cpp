// The main window's title: project name, version, active object, and with several shots the active shot.
#include <gtest/gtest.h>

#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "ui/window/main_window.h"

namespace {

using WindowTitle = AppTest;

// While the scene has one shot, the first expected title leaves out plate.mov although that shot
// is named; a second shot makes the name appear.
TEST_F(WindowTitle, NamesTheProjectWithoutItsExtensionAndTheShotOnlyWhenThereAreSeveral) {
  const int camera = scene().ActiveObject();
  scene().Begin();
  scene().SetObjName(camera, "Camera01");
  scene().SetShotName(scene().ActiveShot(), "/footage/plate.mov");
  scene().Accept("Name");
  UpdateMainWindowTitle(scene());
  EXPECT_EQ(GetWindowText(mainWindow()), "untitled - " + GetVersionText() + " - Camera01");
  EXPECT_EQ(GetVersionText(), "Moravelle Pro 2027 Build 6805 64-bit");

  // Only "street" should reach the title, with both the folder and ".mvi" dropped.
  scene().save_file = folder.Path() + "/street.mvi";
  scene().Begin();
  const int second = scene().NewShot();
  scene().SetShotName(second, "/footage/pano.mov");
  scene().Put(1, SHOT, second, SHOT_VRMODE);
  // Moving the active object to the new shot is what makes that shot active once SyncActiveObject
  // has run; the title would otherwise name plate.mov.
  scene().Put(second, OBJECT, camera, OBJ_SHOT);
  scene().Accept("Second shot");
  scene().SyncActiveObject();
  ASSERT_EQ(scene().ActiveShot(), second);
  UpdateMainWindowTitle(scene());
  const std::string title = GetWindowText(mainWindow());
  // Finding the prefix at position 0 means that the title starts with it.
  EXPECT_EQ(title.rfind("street - " + GetVersionText() + " - ", 0), 0u) << title;
  EXPECT_NE(title.find("pano.mov (360VR)"), std::string::npos) << title;
}

// The separator before the missing object name stays, so the title ends in " - ".
TEST_F(WindowTitle, KeepsTheObjectsPartEmptyWhenNoObjectIsActive) {
  scene().Begin();
  scene().Clear(OBJECT);
  scene().Accept("No objects");
  ASSERT_EQ(scene().CountOrZero(OBJECT), 0);
  UpdateMainWindowTitle(scene());
  EXPECT_EQ(GetWindowText(mainWindow()), "untitled - " + GetVersionText() + " - ");
}

}  // namespace
