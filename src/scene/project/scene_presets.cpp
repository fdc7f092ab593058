/*
 * Connects the preset store's Scene source to the one scene that boundScene points to. A binding
 * points it at a scene and installs ReadDocument and WriteDocument, through which the store
 * reaches that scene's document; loading and saving each bind for the length of the call. Bindings
 * nest and must end in reverse order.
 */
#include "scene/project/scene_presets.h"

#include "core/base/log.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"

namespace {

MrvI* boundScene = nullptr;

// False without a bound scene and for a scene table too short to have the slot; reading then gives
// no document and writing does nothing.
bool HasPlaceForPresets() { return boundScene && Db(*boundScene).CountOrZero(SCENE) > SCENE_PRESETS; }

std::optional<std::string> ReadDocument() {
  return HasPlaceForPresets() ? std::optional(Db(*boundScene).GetS(SCENE, SCENE_PRESETS)) : std::nullopt;
}

void WriteDocument(const std::string& document) {
  if (!HasPlaceForPresets()) return;
  // Inside a held step the write joins it; otherwise it becomes a step of its own.
  const bool ownStep = !Db(*boundScene).IsHolding();
  if (ownStep) Db(*boundScene).Begin();
  Db(*boundScene).PutS(document, SCENE, SCENE_PRESETS);
  if (ownStep) Db(*boundScene).Accept("Save presets in scene");
}

bool HasOldLayouts(const Scene& scene) {
  return scene.CountOrZero(SCENE, SCENE_LAYINFO) || scene.CountOrZero(SCENE, SCENE_OLD_ROOMS) ||
         scene.CountOrZero(SCENE, SCENE_OLD_VIEW_SETTINGS);
}

}  // namespace

ScenePresetBinding::ScenePresetBinding(MrvI& scene) : previous_(std::exchange(boundScene, &scene)) {
  SetScenePresetHooks({ReadDocument, WriteDocument});
}

ScenePresetBinding::~ScenePresetBinding() { boundScene = previous_; }

void ResetScenePresets(MrvI& scene) {
  PresetTransaction transaction;
  PresetStore().InitSceneSource();
  transaction.Accept("Presets for New Scene");
  // The new scene carries its presets from the start, not only after its first save.
  SaveScenePresets(scene);
}

void LoadScenePresets(MrvI& scene) {
  // Declared before the transaction, so the scene stays bound until the transaction has ended.
  const ScenePresetBinding binding(scene);
  WFPresetStore& store = PresetStore();
  PresetTransaction transaction;
  std::string message;
  if (HasOldLayouts(Db(scene))) {
    store.InitSceneSource();
    // Without an importer the old tables stay in the scene.
    if (const auto& import = GetProjectHooks().importOldLayouts) {
      import(scene);
      for (const int table : {SCENE_LAYINFO, SCENE_PANEINFO, SCENE_OLD_ROOMS, SCENE_OLD_VIEW_SETTINGS}) {
        Db(scene).Clear(SCENE, table);
      }
    }
  } else {
    UiState(scene).current_view_name = Db(scene).GetS(SCENE, SCENE_LIVEVIEW);
    // An empty document is never handed to the store; it and one that fails to reload both end in
    // the defaults.
    if (Db(scene).TextAt({SCENE, SCENE_PRESETS}).empty() || !store.ReloadSource(WFSRC_SCENE, message))
      store.InitSceneSource();
  }
  transaction.Accept("Moravelle File Open");
  if (!message.empty()) LogInfo(message);
}

void SaveScenePresets(MrvI& scene) {
  const ScenePresetBinding binding(scene);
  std::string error;
  if (!PresetStore().SaveSource(WFSRC_SCENE, error)) LogError(error);
}

std::string ProjectValue(std::string_view name) {
  const WFPreset* project = PresetStore().Current(WFSRC_SCENE, true);
  return project ? project->GetStringValue(name).value_or("") : "";
}
