// The assistant reads the user's presets, as the main program saved them, and says what their updater found on the
// standard error stream.
#include "programs/lumessa/shell/preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/prefs/ids/lumessa_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_updater.h"
#include "core/prefs/wf_preset.h"
#include "engine_fixture.h"
#include "programs/lumessa/procs/control_procs.h"

namespace lumessa {
namespace {

using testing::ScratchFolder;

/// Sets an environment variable for the scope, or removes it with no value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LumessaPreferences, TheUsersSavedPresetsAreRead) {
  ScratchFolder user;
  const ScopedVariable folder("MORAVELLE_USER_FOLDER", user.path().c_str());
  const ScopedVariable presets("MORAVELLE_USER_PRESETS", nullptr);
  const uint32_t factoryBackground = PrefColor(UiColor::UIBackground), background = 0x00563412;
  ASSERT_NE(factoryBackground, background);
  ASSERT_EQ(PrefInt(Pref::lmaSpeak), 0);
  {
    // The main program's side: the user turns speech on, changes a colour, and the presets are saved.
    CreatePresetStore();
    SetPref(Pref::lmaSpeak, 1);
    SetPrefColor(UiColor::UIBackground, background);
    std::string error;
    ASSERT_TRUE(PresetStore().SaveSource(WFSRC_USER, error)) << error;
    DestroyPresetStore();
  }
  ASSERT_EQ(PrefInt(Pref::lmaSpeak), 0);
  OpenPreferences();
  EXPECT_EQ(PrefInt(Pref::lmaSpeak), 1);
  EXPECT_EQ(PrefColor(UiColor::UIBackground), background);
  DestroyPresetStore();
  SetUpdaterReport(nullptr);
  EXPECT_EQ(PrefColor(UiColor::UIBackground), factoryBackground);
}

TEST(LumessaPreferences, UpdaterReportsGoToTheStandardErrorStream) {
  SetUpdaterReport(LogUpdaterStep);
  WFPreset root("r"), instructions;
  instructions.NewChild("RenamePreset", "I");  // no version: reported outside a step
  WFPreset& second = instructions.NewChild("DeletePresets", "I");
  second.SetDoubleValue("versionsBefore", 1.5);
  second.SetStringValue("global_literal", "missing");
  WFPreset& third = instructions.NewChild("", "I");
  third.SetDoubleValue("versionsBefore", 1.5);
  third.SetStringValue("global_pattern", "(");
  ::testing::internal::CaptureStderr();
  WFUpdater::Run(root, WFSRC_USER, &instructions, 1.5);
  const WFPreset loose("Loose");
  LogUpdaterStep(&loose, "not in a list");
  const std::string said = ::testing::internal::GetCapturedStderr();
  SetUpdaterReport(nullptr);
  EXPECT_NE(said.find("Updater: Upgrade instruction with no version\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Updater step 2 (DeletePresets): Couldn't find literal preset (/User)missing\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Updater step 3 (): Invalid pattern: "), std::string::npos) << said;
  EXPECT_NE(said.find("Updater step 0 (Loose): not in a list\n"), std::string::npos) << said;
}

// The port is drawn from the lower bound up to the one below the upper; with the bounds swapped, from the upper up to
// the one below the lower. A range read as 0 would give a port nobody can listen on: the factory range is used.
TEST(LumessaPreferences, TheLaunchPortIsDrawnFromThePreferredRange) {
  const struct {
    int low, high, first, last;
  } cases[] = {{59200, 59201, 59200, 59200},
               {60000, 60003, 60000, 60002},
               {60010, 60000, 60000, 60009},
               {60000, 60000, 60000, 60000},
               {0, 0, 59200, 59299}};
  for (const auto& c : cases) {
    PresetStore();
    SetPref(Pref::minLisPort, c.low);
    SetPref(Pref::maxLisPort, c.high);
    for (int draw = 0; draw < 200; ++draw) {
      const ListenerAddress address = ChooseLaunchPortAndPin();
      ASSERT_GE(address.port, c.first) << c.low << " " << c.high;
      ASSERT_LE(address.port, c.last) << c.low << " " << c.high;
      ASSERT_EQ(address.pin.size(), 8u);
      EXPECT_EQ(address.pin.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address.pin;
    }
    DestroyPresetStore();
  }
}

}  // namespace
}  // namespace lumessa
