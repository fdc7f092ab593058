// The "Minimize" key: playback is asked to stop, then the program's windows step aside.
#include <gtest/gtest.h>

#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "support/app/app_test.h"
#include "ui/window/action_ids.h"

namespace {

using Minimize = AppTest;

TEST_F(Minimize, StopsPlaybackAndMinimizesTheWindows) {
  SetPref(Pref::macHide, 1);
  state().playState = PlayState::Playing;
  Send(IDK_MINIMIZE);
  EXPECT_NE(state().playState.load(), PlayState::Playing);
  EXPECT_TRUE(IsIconic(mainWindow()));
  state().playState = PlayState::Stopped;
  ShowWindow(mainWindow(), SW_RESTORE);
  drive::Settle();
}

}  // namespace
