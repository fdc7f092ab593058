#include "support/app/app_test.h"

#include <cstdlib>

#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "ui/window/panels.h"

void AppTest::SetUp() {
  WindowTest::SetUp();
  if (HasFatalFailure()) return;
  setenv("MORAVELLE_USER_FOLDER", userFolder.Path().c_str(), 1);
  PrepareUnattendedUserFolder();
  Restart();
}

void AppTest::TearDown() {
  application.reset();
  WindowTest::TearDown();
}

void AppTest::Restart(const std::vector<std::string>& arguments) {
  application.reset();
  application = std::make_unique<Application>(ParseCommandLine(arguments));
  // Unless a test asks for a full-screen start, the window opens at its preferred size, not over the screen, so that
  // layouts are the same on any test screen.
  SetPref(Pref::startFS, fullScreenStart ? 1 : 0);
  application->OpenMainWindow();
  SetForegroundWindow(mainWindow());
  EXPECT_TRUE(drive::WaitUntil([this] { return GetActiveWindow() != nullptr; }));
  // The window is active as soon as it is asked to be, but until the display shows it every repaint is put off, and a
  // case would read what its views set as they paint before they have.
  if (IsWindowVisible(mainWindow())) {
    EXPECT_TRUE(drive::WaitUntilExposed(mainWindow()));
  }
  drive::Settle();
}

void AppTest::Send(int command) {
  SendMessage(mainWindow(), WM_COMMAND, command);
  drive::Settle();
}

HWND AppTest::OpenPanel(int kind) {
  ChoosePanel(scene(), kind);
  drive::Settle();
  return state().panelWindows[kind];
}

void AppTest::SetShotLength(int frames) {
  scene().Begin();
  scene().SetShotFrameCount(scene().ActiveShot(), frames);
  scene().SetShotEnd(scene().ActiveShot(), frames - 1);
  scene().Accept("Set shot length");
  scene().SyncActiveObject();
  SetTimeBarScale(scene());
  scene().RedrawAll();
}

std::string AppTest::UndoName(int depth) const {
  std::string name;
  scene().UndoName(name, depth);
  return name;
}

void AppTest::InModal(const std::string& title, const std::function<void()>& open,
                      const std::function<void(HWND)>& inside) {
  bool ran = false;
  drive::WhenModal([&] {
    const HWND window = drive::FindTopLevel(title);
    EXPECT_TRUE(window) << title;
    if (window) inside(window);
    ran = true;
  });
  open();
  ASSERT_TRUE(drive::WaitUntil([&] { return ran; }, 10000)) << title;
  drive::Settle();
}

void AppTest::Redraw(HWND window) {
  // A floating window's repaint waits for the display to show it.
  if (IsWindowVisible(window)) drive::WaitUntilExposed(window);
  scene().RedrawAll();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
}
