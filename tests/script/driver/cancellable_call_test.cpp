// A script function run behind the progress dialog: its result comes back, foreground calls nest, and Stop is a flag
// that the function reads.
#include <gtest/gtest.h>

#include "core/platform/window.h"
#include "script/driver/run_script.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/windows/window_driver.h"
#include "widgets/tooltip_provider.h"
#include "widgets/widget.h"

namespace {

class CancellableCallTest : public WindowTest {
 protected:
  CancellableCallTest() { RegisterToolkitClasses(); }

  std::string Run(const std::string& body) {
    std::string result;
    RunTool(session.scene, folder.Write("long.tsl", "//TESSELT Long Run\n" + body), "Long Run", "",
            {.result = &result});
    return result;
  }

  TempFolder folder;
  ScriptedScene session;
};

TEST_F(CancellableCallTest, TheFunctionsResultComesBackAndTheGlobalIsRestored) {
  std::string title, tip = "none asked";
  LRESULT painted = 0;
  // The function waits for the Stop button, so that the dialog is still there to be looked at.
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("work");
    if (const HWND stop = dialog ? GetDlgItem(dialog, IDCANCEL) : nullptr) {
      title = GetWindowText(stop);
      tip = AttachedToolTip(stop).text;
      drive::MouseMove(stop, drive::CenterOf(stop));
      painted = SendMessage(dialog, WM_PAINT);
    }
    drive::SaveScreenshot(dialog, testing::TempDir() + "/cancellable.png");
    dialog ? static_cast<void>(SendMessage(dialog, WM_COMMAND, IDCANCEL)) : drive::Key(VK_ESCAPE);
  });
  EXPECT_EQ(Run(R"(function inner(x) return x * 2 end
function outer(x) return Cancellable.ForegroundCall("inner", x) + 1 end
function work(n)
  while (!Cancellable.pleaseCancel) ; end
  Cancellable.pleaseCancel = 2.6
  c = Cancellable.pleaseCancel
  Cancellable.pleaseCancel = 0
  Cancellable.percent = 33.5
  p = Cancellable.percent
  Cancellable.percent = 32.5
  Cancellable.message = "busy"
  Cancellable.HalfLife(10)
  return sprintf("%g %g %g %s %s %g", p, Cancellable.percent, Cancellable.ForegroundCall("outer", n), Cancellable.title,
                 Cancellable.message, c)
end
Cancellable = 7
r = Scene.CancellableCall("work", 3)
Cam[1].nm = sprintf("%s|%g", r, Cancellable)
)"),
            "");
  EXPECT_EQ(session.scene.GetObjName(0), "34 32 7 work busy 3|7");
  EXPECT_EQ(title, "Stop");
  // The button says what it does: it has no tip, and the dialog draws nothing of its own.
  EXPECT_EQ(tip, "");
  EXPECT_EQ(painted, 1);
}

TEST_F(CancellableCallTest, StopRaisesTheFlagThatTheFunctionReads) {
  std::string title;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("spin");
    EXPECT_TRUE(dialog);
    SendMessage(dialog, WM_COMMAND, IDCANCEL);
    title = GetWindowText(dialog);
  });
  EXPECT_EQ(Run(R"(function spin()
  n = 0
  while (!Cancellable.pleaseCancel) n++ end
  return Cancellable.pleaseCancel
end
stopped = Scene.CancellableCall("spin")
Cam[1].nm = sprintf("%g %g", stopped, 1)
)"),
            "");
  EXPECT_EQ(session.scene.GetObjName(0), "1 1");
  EXPECT_EQ(title, "Stopping");
}

}  // namespace

namespace {

TEST_F(CancellableCallTest, PresetsChangeOnlyThroughForegroundCalls) {
  const std::string result = Run(R"(function add() p = WFPreset.user.AddChild("Scratch", "Scratch") return p.nm end
function touch()
  name = Cancellable.ForegroundCall("add")
  p = WFPreset.user.AddChild("Other", "Scratch")
  return name
end
Scene.CancellableCall("touch")
)");
  EXPECT_NE(result.find("Presets can't be changed from a cancellable call's function"), std::string::npos) << result;
}

}  // namespace
