// A script function run behind the progress dialog: its result comes back, foreground calls nest, and Stop is a flag
// that the function reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/platform/application.h"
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

// The function keeps the operation's object; once the call has ended, a foreground call through it runs nothing.
constexpr const char* kKeptObjectScript = R"(function inner(x) ran = ran + 1 return x * 2 end
function work(n)
  held = Cancellable
  return Cancellable.ForegroundCall("inner", n) + 1
end
ran = 0
r = Scene.CancellableCall("work", 3)
late = held.ForegroundCall("inner", 4)
Cam[1].nm = sprintf("%g %s %g", r, typeof(late), ran)
)";

TEST_F(CancellableCallTest, AnEndedOperationsForegroundCallRunsNothing) {
  EXPECT_EQ(Run(kKeptObjectScript), "");
  EXPECT_EQ(session.scene.GetObjName(0), "7 null 1");
}

// With no window system the dialog cannot be made, so the function runs on the calling thread, and its foreground
// calls with it; after the call the kept object's foreground call still runs nothing. A process of its own keeps the
// window system of the other tests out.
TEST(CancellableCallInPlace, ForegroundCallsRunWhileTheFunctionRunsInPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempFolder folder;
        ScriptedScene session;
        std::string result;
        RunTool(session.scene, folder.Write("long.tsl", std::string("//TESSELT Long Run\n") + kKeptObjectScript),
                "Long Run", "", {.result = &result});
        std::fprintf(stderr, "[%d %s|%s]", IsApplicationInitialised(), session.scene.GetObjName(0).c_str(),
                     result.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "\\[0 7 null 1\\|\\]");
}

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
