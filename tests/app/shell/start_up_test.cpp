// What a new session has ready before any window asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/application.h"
#include "app/shell/window_classes.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/os/assertion.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/instance.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "engine/mesh/custom_meshes.h"
#include "support/app/app_test.h"
#include "ui/window/view_state.h"
#include "widgets/view_class.h"
#include "widgets/widget.h"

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

// The start screen is for a start without a file: one that names a file opens on the views the user left, even when
// that file brings no footage, and even when the user left the start screen.
TEST_F(StartUp, OnlyAStartWithoutAFileShowsTheStartScreen) {
  EXPECT_EQ(scene().current_view_name, "Splash");
  Restart({folder.Write("setup.tsl", "x = 1\n")});
  EXPECT_NE(scene().current_view_name, "Splash");
  Restart();
  EXPECT_EQ(scene().current_view_name, "Splash");
}

// A run that never opens a window, as a batch run, still has the main window's entry from the start, and leaves no
// settings transaction open.
TEST_F(StartUp, TheMainWindowsEntryIsMadeBeforeAnyWindowOpens) {
  application.reset();
  application = std::make_unique<Application>(ParseCommandLine({}));
  ASSERT_EQ(mainWindow(), nullptr);
  EXPECT_FALSE(PresetStore().IsHolding());
  ViewStateEdit entry;
  EXPECT_TRUE(VuCache::ExamineView(entry, IDM_FILE_OPEN, 0));
}

// The classes of the main window and the large views are there from the start, with the styles their windows
// rely on: the main window takes no double clicks, the graph editor and the tile and curve views redraw whole.
TEST_F(StartUp, TheViewClassesAreRegisteredWithTheirStyles) {
  constexpr UINT kRedrawWhole = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  const std::pair<const char*, UINT> classes[] = {
      {"Moravelle", 0},         {"CamVu", CS_DBLCLKS},   {"GUIArea", 0},           {"Perspect", CS_DBLCLKS | CS_OWNDC},
      {"Gredit", kRedrawWhole}, {"Simul", kRedrawWhole}, {"Rivada", kRedrawWhole}, {"Textr", CS_DBLCLKS}};
  for (const auto& [name, style] : classes) {
    WNDCLASS description;
    ASSERT_TRUE(FindClass(nullptr, name, &description)) << name;
    EXPECT_EQ(description.style, style) << name;
    EXPECT_TRUE(description.hCursor) << name;
  }
}

// One start-up step registers every class of the program, with the style and background each is given, without the
// features or windows that would register their own.
TEST(WindowClasses, AreAllRegisteredInOneStepWithTheirStylesAndBrushes) {
  constexpr UINT kRedrawWhole = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  const HGDIOBJ null = GetStockObject(NULL_BRUSH), grey = GetStockObject(LTGRAY_BRUSH);
  const struct {
    const char* name;
    UINT style;
    HGDIOBJ brush;
  } classes[] = {
      {"Textr", CS_DBLCLKS, null},
      {"Moravelle", 0, grey},
      {"Chekr", CS_DBLCLKS, null},
      {"Lister", CS_DBLCLKS, null},
      {"CamVu", CS_DBLCLKS, nullptr},
      {"Boxer", CS_DBLCLKS, null},
      {"REdit", CS_DBLCLKS, null},
      {"Spinner", CS_DBLCLKS, null},
      {"Butt", CS_DBLCLKS, null},
      {"Swatch", CS_DBLCLKS, null},
      {"GUIArea", 0, nullptr},
      {"Viewport", CS_DBLCLKS, nullptr},
      {"Gredit", kRedrawWhole, nullptr},
      {"Simul", kRedrawWhole, nullptr},
      {"Rivada", kRedrawWhole, nullptr},
      {"PrepView", CS_DBLCLKS, null},
      {"TrackerView", CS_DBLCLKS, null},
      {"ProgressBar", CS_DBLCLKS, null},
      {"SolverOut", CS_DBLCLKS, null},
      {"Tabber", CS_DBLCLKS, null},
      {"TopTabber", CS_DBLCLKS, null},
      {"HostPanel", CS_DBLCLKS, null},
      {"WidgetGroupTitle", CS_DBLCLKS, null},
      {"Groupr", CS_DBLCLKS, null},
  };
  RegisterWindowClasses();
  WNDCLASS description;
  for (const auto& c : classes) {
    ASSERT_TRUE(FindClass(nullptr, c.name, &description)) << c.name;
    EXPECT_EQ(description.style, c.style) << c.name;
    EXPECT_EQ(description.hbrBackground, c.brush) << c.name;
    EXPECT_TRUE(description.hCursor) << c.name;
  }
  EXPECT_TRUE(FindClass(nullptr, "Perspect", &description));
}

// Window classes carry the instance that start-up stored (null on this platform; a stand-in here), through both ways
// of registering one.
TEST(WindowClasses, CarryTheStoredInstance) {
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x1000);
  SetAppInstance(instance);
  ASSERT_TRUE(RegisterViewClass({"InstanceProbeView", DefWindowProc}));
  ASSERT_TRUE(RegisterWidgetClass("InstanceProbeWidget", DefWindowProc));
  SetAppInstance(nullptr);
  for (const char* name : {"InstanceProbeView", "InstanceProbeWidget"}) {
    WNDCLASS description;
    ASSERT_TRUE(FindClass(nullptr, name, &description)) << name;
    EXPECT_EQ(description.hInstance, instance) << name;
  }
}

// An exception that escapes the session is not lost in a bare termination: it goes the failed-check way, with its
// description, so that the scene can be saved.
TEST(SessionGuard, AnEscapingExceptionEndsAsAFailedCheck) {
  static std::string reported;
  struct Stopped {};
  const AssertHandler previous = SetAssertHandler([](const std::string& text) {
    reported = text;
    throw Stopped{};
  });
  EXPECT_THROW(RunGuardingExceptions([] { throw std::runtime_error("the window went away"); }), Stopped);
  SetAssertHandler(previous);
  EXPECT_NE(reported.find("Unhandled exception (the window went away)"), std::string::npos) << reported;
  bool ran = false;
  RunGuardingExceptions([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
