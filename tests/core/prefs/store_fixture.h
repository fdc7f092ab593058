/*
 * Isolates preset-store tests by pointing environment variables at a temporary folder, and
 * flattens preset trees into one line for comparison. Store, hooks and variables outlive a test
 * object, so construction and destruction reset them.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/prefs/wf_prefs.h"
#include "support/core/test_folders.h"

/// Gives each test user folders of its own, and no store yet.
class StoreTest : public testing::Test {
 protected:
  StoreTest() {
    setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1);
    setenv("MORAVELLE_USER_PRESETS", folder.File("user.json").c_str(), 1);
    DestroyPresetStore();
  }
  // Runs before `folder` is destroyed, so the store goes while its directory still exists.
  ~StoreTest() override {
    DestroyPresetStore();
    SetScenePresetHooks({});
    unsetenv("MORAVELLE_FACILITY_PRESETS");
  }

  static WFPreset& User() { return *PresetStore().Source(WFSRC_USER); }
  static std::string UserText() { return PresetStore().WritePresetsText(PresetLinkMode::Source, WFSRC_USER, {}, true); }
  // Both arguments are pasted in raw: `presets` is comma-separated JSON objects, and `version`
  // becomes an unquoted number.
  static std::string Document(const std::string& presets, const std::string& version = "1.8125") {
    return R"({"MoravellePresetType":"folder","PresetVersion":)" + version + R"(,"Presets":[)" + presets + "]}";
  }
  static void SaveAndReopen() {
    std::string error;
    PresetStore().SaveSources(false, error);
    // A failure returns from this helper only, skipping the reopen; the calling test continues.
    ASSERT_EQ(error, "");
    CreatePresetStore();
  }

  TempFolder folder;
};

/// "name(kid kid)[value=text]".
inline std::string Outline(const WFPreset& preset) {
  std::string kids, values;
  // Recursion nests each kid's own values, as in "a(b[x=1] c)".
  for (const auto& kid : preset.Children()) kids += (kids.empty() ? "" : " ") + Outline(*kid);
  for (const WFValue& value : preset.Values())
    values += (values.empty() ? "" : " ") + value.name + "=" + value.FormatText(value.Type());
  return preset.Name() + (kids.empty() ? "" : "(" + kids + ")") + (values.empty() ? "" : "[" + values + "]");
}
