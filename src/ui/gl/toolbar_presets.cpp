// Where a view's toolbar arrangements are kept, and the copies between them that its "Toolbars" menu makes: the
// factory's in the built-in presets, the user's defaults in the user presets, and the one in use with the scene.

#include <string>

#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/gl/movable_toolbar.h"

std::string ToolbarPresetPath(int source, std::string_view presetName) {
  const char* folder = source == WFSRC_BUILTIN ? "/Built-in/Current/"
                       : source == WFSRC_USER  ? "/User/Current/"
                                               : "/Scene/Current/";
  return folder + std::string(presetName);
}

void CopyToolbarArrangements(std::string_view presetName, std::initializer_list<std::pair<int, int>> copies,
                             std::string_view undoName, const std::function<void(WFPresetStore&)>& first) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  if (first) first(store);
  for (const auto& [from, to] : copies) {
    const std::string source = ToolbarPresetPath(from, presetName), destination = ToolbarPresetPath(to, presetName);
    const WFPreset* copied = store.FindByPath(source);
    if (!copied) continue;
    // A user or scene source that has never kept an arrangement has no preset to copy into: the first "Save as
    // defaults" makes it, where copying only into an existing one would accept the change and keep nothing.
    if (!store.FindByPath(destination)) store.FindChild(store.Current(to), presetName, copied->Type());
    store.CopyChildren(source, destination);
  }
  store.Accept(undoName);
}
