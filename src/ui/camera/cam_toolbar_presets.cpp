// Where the camera views' toolbar arrangements are kept, and the "Toolbars" menu items that move them about: the
// factory's in the built-in presets, the user's defaults in the user presets, and the one in use with the scene. Also
// the labels of the buttons that show a display setting's value.

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_view.h"
#include "ui/window/scene_window.h"

namespace {

constexpr char kToolbarsPreset[] = "Camera View Toolbars";

void CopyToolbars(std::initializer_list<std::pair<int, int>> copies, std::string_view undoName) {
  CopyToolbarArrangements(kToolbarsPreset, copies, undoName);
}

}  // namespace

void SaveCamToolbarsAsDefaults() { CopyToolbars({{WFSRC_SCENE, WFSRC_USER}}, "Save camera view toolbars to defaults"); }

void CamView::RebuildToolbars() {
  LoadToolbars();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CamView::RestoreDefaultToolbars() {
  CopyToolbars({{WFSRC_USER, WFSRC_SCENE}}, "Restore camera view toolbars to defaults");
  RebuildToolbars();
}

bool CamView::RestoreFactoryToolbars() {
  const std::string question =
      "Delete your personal camera toolbar preferences, and use the factory camera toolbars instead (which you can "
      "then customize and save if you desire)?"_tr;
  if (MessageBox(MainWindowOf(scene), question, "Moravelle Camera View"_tr, MB_OKCANCEL) != IDOK) return false;
  CopyToolbars({{WFSRC_BUILTIN, WFSRC_USER}, {WFSRC_BUILTIN, WFSRC_SCENE}}, "Restore camera view toolbars to factory");
  RebuildToolbars();
  return true;
}

void CamView::RefreshToolbarStates() const {
  if (!toolbars) return;
  // The buttons of every shown bar, as the view's oracle answers for them.
  CamViewOracle oracle(*this);
  toolbars->set.RefreshButtons(oracle);
  char text[64];
  const auto label = [&](int id, const char* plain, const char* format, double value, bool changed) {
    if (changed) std::snprintf(text, sizeof text, format, value);
    const std::string wanted = changed ? text : plain;
    // The first button of that command in each bar, shown or not.
    for (MovableToolbar& bar : toolbars->set.bars) {
      const auto button = std::ranges::find(bar.buttons, id, &MovableButton::id);
      if (button == bar.buttons.end() || button->name == wanted) continue;
      button->name = wanted;
      bar.Layout();
    }
  };
  label(IDM_CAM_GAMMA, "Gamma", "y=%.3lf", gamma, gamma != 1);
  label(IDM_CAM_EXPOSE, "Expose", "x=%.3lf", exposure, exposure != 0);
  label(IDM_CAM_VIEWROTO, "RotoMask", "a=%.1lf%%", rotoAlpha * 100, rotoOverlay != 0);
}
