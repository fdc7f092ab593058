/*
 * Finds or rebuilds one named viewport layout in the scene's preset tree. The check looks without
 * creating anything, and a preset transaction is opened just when that check fails, so repeated
 * calls leave a matching layout untouched.
 */
#include "scene/items/splash_layout.h"

#include <algorithm>

#include "core/prefs/preset_store.h"
#include "scene/items/mrvi.h"

namespace {

constexpr char kLayoutName[] = "Splash", kPaneKind[] = "splash";
constexpr double kFullArea[] = {0, 0, 1, 1, 0, 0, 1, 1};

WFPreset* Layouts(bool noCreate) {
  constexpr char kList[] = "Viewport Layouts";
  WFPresetStore& store = PresetStore();
  return store.FindChildOfType(store.Current(WFSRC_SCENE, noCreate), kList, kList, noCreate);
}

bool HasSplashLayout() {
  const WFPreset* layouts = Layouts(true);
  const int index = layouts ? layouts->FindChildByName(kLayoutName) : -1;
  if (index < 0) return false;
  const auto& panes = layouts->Child(index).Values();
  return panes.size() == 1 && panes[0].name == kPaneKind && std::ranges::equal(panes[0].Components(), kFullArea);
}

}  // namespace

void EnsureSplashLayout(MrvI& scene) {
  // Set ahead of the early returns, so the scene names the layout even when no preset is written.
  scene.current_view_name = kLayoutName;
  if (HasSplashLayout()) return;
  PresetTransaction transaction;
  WFPreset* layouts = Layouts(false);
  if (!layouts) return;
  layouts->RemoveChild(layouts->FindChildByName(kLayoutName));
  layouts->NewChild(kLayoutName, "ViewLayout").AddValue(WFValue::FromComponents(kPaneKind, WFVT_octet, kFullArea));
  transaction.Accept("Create splash layout");
}
