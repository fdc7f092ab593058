// The tool bar's panel controls and the play bar's view controls as commands, for keys, scripts and the command port:
// each panel control opens its panel as its menu item does, and the view controls reset the time bar or frame the
// views.

#include <string>
#include <utility>
#include <vector>

#include "core/platform/application.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/fill_views.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"

namespace {

constexpr std::pair<int, int> kPanelControls[] = {
    {IDC_TB_TRACKER, PANEL_TRACKER},
    {IDC_TB_SLIST, PANEL_COORDINATES},
    {IDC_TB_LENS, PANEL_LENS},
    {IDC_TB_SOLVE, PANEL_SOLVER},
    {IDC_TB_XYZ, PANEL_3D},
    {IDC_TB_LITE, PANEL_LIGHTS},
    {IDC_TB_FEATURE, PANEL_FEATURES},
    {IDC_TB_ROTO, PANEL_ROTO},
    {IDC_TB_SUMM, PANEL_SUMMARY},
    {IDC_TB_FLEX, PANEL_FLEX},
    {IDC_TB_PHASE, PANEL_PHASE},
    {IDC_TB_PLANAR, PANEL_PLANAR},
    {IDC_TB_PLANAR2ND, PANEL_PLANAR_OPTIONS},
    {IDC_TB_JEOTRACK, PANEL_GEOH},
    {IDC_TB_HIERVIEW, PANEL_HIERARCHY},
    {IDC_TB_ADVCNS, PANEL_CONSTRAINTS},
};

/// The focused viewport or camera view fills with its picture.
void FillFocusedView() {
  const HWND focus = GetFocus();
  if (!focus) return;
  const std::string kind = GetClassNameStr(focus);
  if (kind == "Viewport") SendMessage(focus, WM_COMMAND, IDM_VPT_ZOOM2FILL);
  if (kind == "CamVu") CallHook(WindowHooks().fillCamView, focus);
}

void RegisterPanelButtonCommands() {
  std::vector<Command> commands;
  for (const auto& [id, kind] : kPanelControls) {
    commands.push_back(
        {id, [kind](MrvI& scene) { ChoosePanel(scene, kind); }, [kind](MrvI&) { return IsPanelAvailable(kind); }});
  }
  commands.push_back({IDC_TB_BARPAN, [](MrvI& scene) {
                        if (UiState(scene).float_panel == FLOAT_NONE) ClearPanels(scene);
                      }});
  commands.push_back({IDC_PB_RESETBAR, SetTimeBarScale});
  // Shift and Control together frame every view; otherwise the camera views show their whole images.
  commands.push_back({IDC_PB_FILLWIN, [](MrvI& scene) {
                        if (IsKeyDown(VK_SHIFT) && IsKeyDown(VK_CONTROL)) return Action(scene, IDK_FILL_ALL, 0);
                        CallHook(WindowHooks().zoomCamViews, scene, 0);
                      }});
  commands.push_back({IDK_FILL_ALL, [](MrvI& scene) { ZoomAllViewsToFill(scene, true, 1); }});
  commands.push_back({IDK_FILL_VIEWPORT, [](MrvI&) { FillFocusedView(); }});
  // Playback stops first, so that nothing plays on in a window that can't be seen.
  commands.push_back({IDK_MINIMIZE, [](MrvI& scene) {
                        MainWindowState& state = WindowState(scene);
                        if (state.playState != PlayState::Stopped) state.playState = PlayState::StopRequested;
                        if (PrefBool(Pref::macHide))
                          HideApplication();
                        else if (MainWindowOf(scene))
                          ShowWindow(MainWindowOf(scene), SW_MINIMIZE);
                      }});
  RegisterCommands(commands);
}
const Feature kPanelButtonCommands(RegisterPanelButtonCommands);

}  // namespace
