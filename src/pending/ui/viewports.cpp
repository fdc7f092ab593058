/*
 * Stands in for the view-state cache with bodies that store nothing: opening, saving and updating
 * report false, lookups give null or -1, and the void calls return at once. Callers therefore
 * always take their path for a missing entry. IsPlacementKey and EntryName alone work something
 * out, and from their arguments only.
 */
#include "ui/window/view_state.h"

// No view state is kept: windows open where they are made, and projects carry no window settings.
bool VuCache::OpenView(ViewStateEdit&, int, int, bool, HWND) { return false; }
bool VuCache::OpenScriptView(ViewStateEdit&, std::string_view, int, bool, HWND) { return false; }
bool VuCache::ExamineView(ViewStateEdit&, int, int, std::string_view) { return false; }
bool VuCache::UpdateViewState(ViewStateEdit&, HWND) { return false; }
bool VuCache::SaveViewState(ViewStateEdit&, HWND) { return false; }
void VuCache::CloseView(HWND) {}
void VuCache::CloseViewWithValues(HWND, const std::vector<WFValue>&) {}
bool VuCache::IsViewOpen(int, int, std::string_view) { return false; }
WFPreset* VuCache::FindEntryByMenuId(int) { return nullptr; }
int VuCache::InstanceOfWindow(HWND) { return -1; }
bool VuCache::IsPlacementKey(std::string_view name) { return name == "placement"; }
// A name wins over the id; without one the id is written in decimal, so id 1204 gives "1204".
std::string VuCache::EntryName(int menuId, std::string_view name) {
  return name.empty() ? std::to_string(menuId) : std::string(name);
}
WFPreset* VuCache::Holder(int) { return nullptr; }
void VuCache::SaveAllWindowState() {}
void VuCache::CloseAllFloatingWindows(MrvI&) {}
void VuCache::LoadForScene(MrvI&, bool) {}
void VuCache::LoadOldSceneEntries(MrvI&) {}
void VuCache::ReadOldString(std::string_view, int) {}
void VuCache::CopyToSource(int, bool) {}
void VuCache::AdjustPlacements() {}
void VuCache::LaunchFloatingWindows(MrvI&) {}
