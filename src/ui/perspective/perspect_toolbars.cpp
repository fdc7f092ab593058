#include "ui/perspective/perspect_toolbars.h"

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/interface_state.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"

namespace {

/// Which navigation button shows pressed: what a drag would do now, from the keys held, the button chosen, the Maya
/// drag under way and the 2-D zoom.
int PressedNavigationButton(Perspect& view) {
  bool look = false, orbit = false, pan2D = false;
  if (IsMayaDrag(view.drag)) {
    orbit = view.drag != PerspectDrag::MayaPan;
    look = view.drag == PerspectDrag::MayaDolly;
  } else {
    const bool control = GetAsyncKeyState(VK_CONTROL) < 0, command = GetAsyncKeyState(VK_MENU) < 0;
    // Control or Command takes back the button's choice, as a drag would.
    if (control || command) view.navigationButton = 0;
    look = control != bool(view.navigationButton & kNavInvertLook);
    orbit = command != bool(view.navigationButton & kNavInvertOrbit);
    pan2D = view.navigationButton & kNavForce2D;
  }
  if (view.zoom2D != 1 || view.offset2D.x != 0 || view.offset2D.y != 0 || pan2D) return IDM_PERSP_PAN2DBUT;
  if (look && orbit) return IDM_PERSP_DOLLYBUT;
  if (orbit) return IDM_PERSP_ORBITBUT;
  if (look) return IDM_PERSP_LOOKBUT;
  return IDM_PERSP_PANBUT;
}

bool IsNavigationButton(int id) { return id >= IDM_PERSP_PANBUT && id <= IDM_PERSP_PAN2DBUT; }

/// A switch that a button shows, by its command.
struct SwitchRow {
  int id;
  bool (*on)(const Perspect& view);
};

/// The view's own switches that a button shows. The toolbar shows Show Handles and Show Bones pressed while the handles
/// and bones are hidden; the menu marks them while shown.
constexpr SwitchRow kViewSwitches[] = {
    {IDM_VIEW_SOLID, [](const Perspect& v) { return v.display.solid; }},
    {IDM_VIEW_IMAGE, [](const Perspect& v) { return v.display.showImage; }},
    {IDM_PERSP_SHOWGRID, [](const Perspect& v) { return v.display.showGrid; }},
    {IDM_PERSP_WEDGE, [](const Perspect& v) { return v.display.cameraFrustum; }},
    {IDM_PERSP_STEREO, [](const Perspect& v) { return v.showStereo; }},
    {IDM_PERSP_ONLY_LOCKED, [](const Perspect& v) { return v.display.onlyLocked; }},
    {IDM_VIEW_OUTLSOLID, [](const Perspect& v) { return v.display.outlineSolid; }},
    {IDM_VIEW_TOON, [](const Perspect& v) { return v.display.toonWireframe; }},
    {IDM_VIEW_HORIZON, [](const Perspect& v) { return v.display.horizon; }},
    {IDM_PERSP_PAN2FOLLOW, [](const Perspect& v) { return v.panToFollow; }},
    {IDM_VIEW_LITWIRE, [](const Perspect& v) { return v.display.litWireframes; }},
    {IDM_PERSP_ISOLAYER, [](const Perspect& v) { return v.display.isolateLayer; }},
    {IDM_PERSP_LOCKPOSONLY, [](const Perspect& v) { return v.display.lockPositionOnly; }},
    {IDM_PERSP_ISORGB, [](const Perspect& v) { return v.display.isolateRgb; }},
    {IDM_VIEW_OCCLUDEWIRE, [](const Perspect& v) { return v.display.occludedWireframes; }},
    {IDM_PERSP_ROTOMASK, [](const Perspect& v) { return v.display.rotoMask; }},
    {IDM_PERSP_PINDRAWASLINES, [](const Perspect& v) { return v.display.pinsAsLines; }},
    {IDM_PERSP_ORTHOGRAPHIC, [](const Perspect& v) { return v.display.orthographic; }},
    {IDM_PERSP_INFGRID, [](const Perspect& v) { return v.display.infiniteGrid; }},
    {IDM_PERSP_SHOWHANDLES, [](const Perspect& v) { return v.display.handles == ManipulatorMode::None; }},
    {IDM_PERSP_SHOWBONES, [](const Perspect& v) { return !v.display.bones; }},
    {IDM_PERSP_LOCK, [](const Perspect& v) { return v.IsLocked(); }},
    {IDM_PERSP_FREEZE_FRAME, [](const Perspect& v) { return v.frozenFrame >= 0; }},
};

std::optional<bool> ViewSwitch(const Perspect& view, int id) {
  for (const SwitchRow& row : kViewSwitches)
    if (row.id == id) return row.on(view);
  return std::nullopt;
}

}  // namespace

PerspectToolbars::PerspectToolbars(Perspect& view, const ViewSurface& surface)
    : view(view), surface(surface), set(view.scene, surface, *this) {}
PerspectToolbars::~PerspectToolbars() = default;

ToolbarButtonState PerspectToolbars::Query(int id) {
  // The navigation and handle buttons light in the checked colour while navigating is the mode, else their own.
  const PackedColor navigation =
      PrefColor(view.InMode("Navigate") ? UiColor::ButtonCheckedMiddle : UiColor::NavigationButton);
  if (IsNavigationButton(id)) return {.checked = PressedNavigationButton(view) == id, .color = navigation};
  const ManipulatorMode handles = view.display.handles;
  switch (id) {
    case IDM_PERSP_3DEDIT_POSBUT: return {.checked = handles == ManipulatorMode::Position, .color = navigation};
    case IDM_PERSP_3DEDIT_ROTBUT: return {.checked = handles == ManipulatorMode::Rotation, .color = navigation};
    case IDM_PERSP_3DEDIT_SCLBUT: return {.checked = handles == ManipulatorMode::Scale, .color = navigation};
    case IDM_PERSP_3DEDIT_ALLBUT: return {.checked = handles == ManipulatorMode::Transform, .color = navigation};
    case IDM_PERSP_3DEDIT_NOBUT: return {.checked = handles == ManipulatorMode::None};
    case IDM_PERSP_ZOOMBUT: return {.checked = view.InMode("Zoom 2D")};
    case IDM_PERSP_SCRUBBUT: return {.checked = view.InMode("Scrub Timebar")};
    case IDM_PERSP_NAVIG: return {.checked = view.InMode("Navigate")};
    case IDM_PERSP_CREATEMODE: return {.checked = view.InMode("Create mesh object")};
    case IDM_PERSP_FRAMEALL:
    case IDM_PERSP_FRAMEON: return {.checked = false};
    default: break;
  }
  if (const std::optional<bool> on = ViewSwitch(view, id)) return {.checked = *on};
  if (const std::optional<MeshKind> kind = CreationKindOf(id))
    return {.checked = UiState(view.scene).create_type == int(*kind),
            .color = PrefColor(view.InMode("Create mesh object") ? UiColor::ButtonCheckedMiddle
                                                                 : UiColor::NavigationButton)};
  if (id >= kFirstToolbarCommand && id < kFirstToolbarCommand + kToolbarCommandCount) {
    const size_t bar = size_t(id - kFirstToolbarCommand);
    return {.checked = bar < set.bars.size() && set.bars[bar].visible};
  }
  if (const std::optional<PerspectModeRef> mode = ModeOfCommand(id))
    return {.checked = view.InMode(mode->name, mode->variant)};
  return {.checked = IsCommandChecked(view.scene, id)};
}

namespace {

/// What the buttons of bars in icon mode show; the rest keep their labels.
const std::vector<std::pair<int, std::string>> kPerspectToolbarIcons = {
    {IDM_PERSP_PANBUT, "pan"},           {IDM_PERSP_LOOKBUT, "eye"},
    {IDM_PERSP_ORBITBUT, "orbit"},       {IDM_PERSP_ZOOMBUT, "zoom-in"},
    {IDM_PERSP_SCRUBBUT, "clock"},       {IDM_PERSP_FRAMEALL, "fit"},
    {IDM_PERSP_FRAMEON, "target"},       {IDM_PERSP_LOCK, "lock"},
    {IDM_VIEW_IMAGE, "image"},           {IDM_VIEW_SOLID, "cube"},
    {IDM_PERSP_SHOWGRID, "grid"},        {IDM_PERSP_3DEDIT_POSBUT, "move"},
    {IDM_PERSP_3DEDIT_ROTBUT, "rotate"}, {IDM_PERSP_3DEDIT_SCLBUT, "scale"},
    {IDM_PERSP_3DEDIT_ALLBUT, "axes"},
};

/// The bars from the scene's arrangement, else "pertool14.xml"; orthographic panes show those visible there.
void LoadToolbars(Perspect& view, const ViewSurface& surface) {
  view.toolbars = std::make_unique<PerspectToolbars>(view, surface);
  view.toolbars->set.UseIcons(kPerspectToolbarIcons);
  view.toolbars->set.Load(kPerspectToolbarsPreset, "pertool14.xml", "Per", IsOrthographicPerspectKind(view.kind));
}

/// After the arrangement changed: the bars as it has them now, where the view's window is.
void RebuildToolbars(Perspect& view) {
  if (!view.toolbars) return;
  LoadToolbars(view, view.toolbars->surface);
  AttachParameterButtons(view);
  view.toolbars->set.Resize({view.clientWidth, view.clientHeight});
  view.Redraw();
}

}  // namespace

void Perspect::BuildToolbars(const ViewSurface& surface) {
  LoadToolbars(*this, surface);
  if (window) {
    ViewStateEdit edit;
    if (VuCache::ExamineView(edit, kPerspectMenuId, instance) && edit.Entry())
      toolbars->set.RestoreSettings(*edit.Entry());
  }
  AttachParameterButtons(*this);
  toolbars->set.Resize({clientWidth, clientHeight});
}

void Perspect::SaveToolbarsAsDefaults() {
  // Only visibility goes into the arrangement; where the bars stand is kept with each view.
  const auto visibility = [this](WFPresetStore& store) {
    WFPreset* arrangement = store.FindByPath(ToolbarPresetPath(WFSRC_SCENE, kPerspectToolbarsPreset));
    if (!toolbars || !arrangement) return;
    const char* key = IsOrthographicPerspectKind(kind) ? "visibleOrtho" : "visible";
    for (const MovableToolbar& bar : toolbars->set.bars)
      if (const int child = arrangement->FindChildByName(bar.name); child >= 0)
        arrangement->Child(child).SetDoubleValue(key, bar.visible ? 1 : 0);
  };
  CopyToolbarArrangements(kPerspectToolbarsPreset, {{WFSRC_SCENE, WFSRC_USER}},
                          "Save perspective view toolbars to defaults", visibility);
}

void Perspect::RestoreToolbarsToDefaults() {
  CopyToolbarArrangements(kPerspectToolbarsPreset, {{WFSRC_USER, WFSRC_SCENE}},
                          "Restore perspective view toolbars to defaults");
  RebuildToolbars(*this);
}

bool Perspect::RestoreToolbarsToFactory() {
  const std::string question =
      "Delete your personal perspective toolbar preferences, and use the factory perspective toolbars instead (which "
      "you can then customize and save if you desire)?"_tr;
  if (MessageBox(MainWindowOf(scene), question, "Moravelle Perspective View"_tr, MB_OKCANCEL) != IDOK) return false;
  CopyToolbarArrangements(kPerspectToolbarsPreset, {{WFSRC_BUILTIN, WFSRC_USER}, {WFSRC_BUILTIN, WFSRC_SCENE}},
                          "Restore perspective view toolbars to factory");
  RebuildToolbars(*this);
  return true;
}
