/*
 * Reads safe area rectangles from the children of a preset in the scene's settings; OpenCurrent
 * has to find that preset first, or the list counts as empty.
 */
#include "ui/viewports/safe_areas.h"

#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"

namespace {

constexpr char kSafeAreasName[] = "Safe Areas";
constexpr double kUnsetEdge = 1e30;

}  // namespace

void SafeAreaList::OpenCurrent() {
  WFPresetStore& store = PresetStore();
  areas = store.FindChildOfType(store.Current(WFSRC_SCENE, true), kSafeAreasName, kSafeAreasName, true);
}

int SafeAreaList::Count() const { return areas ? areas->ChildCount() : 0; }

int SafeAreaList::GetArea(int index, MvRectD& rect) const {
  // Starts inside out, so a missing edge is recognisable: left and top stay at 1e30, right and
  // bottom at -1e30. A bad index returns 0 with this rectangle.
  rect = {kUnsetEdge, kUnsetEdge, -kUnsetEdge, -kUnsetEdge};
  if (index < 0 || index >= Count()) return 0;
  const WFPreset& area = areas->Child(index);
  for (const auto& [name, edge] :
       {std::pair{"x0", &rect.left}, {"y0", &rect.top}, {"x1", &rect.right}, {"y1", &rect.bottom}})
    if (const std::optional<double> value = area.GetDoubleValue(name)) *edge = *value;
  return 1;
}
