// What a session leaves behind for the next one: the interface state the user changed and the user's preferences.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/scene/recorded_messages.h"

namespace {

using ShutDown = AppTest;

TEST_F(ShutDown, TheViewTogglesAndChangedPreferencesComeBackNextTime) {
  const bool shadows = scene().view_flags & VIEW_SHADOWS;
  const bool trails = scene().view_flags & VIEW_TRAILS;
  scene().view_flags ^= VIEW_SHADOWS | VIEW_TRAILS;
  scene().taffy_flags = 0x5;
  scene().float_panel = 2;
  SetPref(Pref::defwinw, 1234);
  // The camera view's toolbars as the user saved them for new scenes.
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* bars = store.FindChild(store.Current(WFSRC_USER), "Camera View Toolbars", "Movable Toolbar Definitions");
  ASSERT_TRUE(bars);
  bars->RemoveAllChildren();
  bars->AddChild(std::make_unique<WFPreset>("Mine", "Movable Toolbar"));
  store.Accept("Save camera view toolbars to defaults");

  Restart();

  EXPECT_EQ(bool(scene().view_flags & VIEW_SHADOWS), !shadows);
  EXPECT_EQ(bool(scene().view_flags & VIEW_TRAILS), !trails);
  EXPECT_EQ(scene().taffy_flags, 0x5);
  EXPECT_EQ(scene().float_panel, 2);
  EXPECT_EQ(PrefInt(Pref::shadowena), shadows ? 0 : 1);
  EXPECT_EQ(PrefInt(Pref::defwinw), 1234);
  const WFPreset* kept = PresetStore().FindByPath("/User/Current/Camera View Toolbars");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->ChildCount(), 1);
  EXPECT_EQ(kept->Child(0).Name(), "Mine");
}

// The preferences can't be written at quit (a full disk; here a limit on the size of a file that the log stays
// under): the previous file stays whole, and the user is told so on the screen and in the log.
TEST_F(ShutDown, PreferencesThatCantBeWrittenAtQuitAreSaid) {
  const int width = PrefInt(Pref::defwinw);
  SetPref(Pref::defwinw, width + 10);
  const std::string file = PresetStore().SourceFile(WFSRC_USER);
  const std::string before = ReadWholeFile(file).value_or("");
  ASSERT_GT(before.size(), 4096u);
  FlushLog();
  ASSERT_LT(ReadWholeFile(GetLogFilePath()).value_or("").size() + 4096, before.size());
  const auto messages = RecordedMessages::InstallIn(scene());
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{rlim_t(before.size() - 1), old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  application.reset();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(ReadWholeFile(file), before);
  const std::string said =
      "The preferences could not be saved, and the changes made to them since Moravelle started "
      "are lost; the files keep the preferences from before:\n" +
      file + ": Error writing file contents. File too large.";
  EXPECT_EQ(messages->messages, std::vector<std::string>{said});
  EXPECT_NE(ReadWholeFile(GetLogFilePath()).value_or("").find(said), std::string::npos);

  Restart();
  EXPECT_EQ(PrefInt(Pref::defwinw), width);
}

}  // namespace
