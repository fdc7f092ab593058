#include "ui/perspective/perspect_toolbars.h"

#include <optional>
#include <span>
#include <utility>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "ui/gl/icon_sheet.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_parameters.h"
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

/// The buttons that the view sets itself rather than asking its oracle: the one selected mesh's visibility, the
/// navigation buttons and the handle buttons. Taken once for a refresh, as reading the keys changes the navigation
/// button's choice.
class OwnButtons {
 public:
  explicit OwnButtons(Perspect& view)
      : navigation_(PressedNavigationButton(view)),
        color_(PerspectButtonColor(view, "Navigate")),
        handles_(view.display.handles) {
    const std::span meshes = Db(view.scene).List<int>(SCENE, SCENE_SELMESH);
    // The attribute is the mesh's show setting, not a hidden flag: the button is down while the mesh is shown, as the
    // XYZ panel's Visible box is checked.
    meshShown_ = meshes.size() == 1 && Db(view.scene).Get<int>(MESH, meshes[0], MESH_SHOW) != 0;
  }

  std::optional<ToolbarButtonState> StateOf(int id) const {
    if (id == IDC_3D_SHOW) return ToolbarButtonState{.checked = meshShown_};
    if (id >= IDM_PERSP_PANBUT && id <= IDM_PERSP_PAN2DBUT)
      return ToolbarButtonState{.checked = navigation_ == id, .color = color_};
    switch (id) {
      case IDM_PERSP_3DEDIT_POSBUT: return Handles(ManipulatorMode::Position);
      case IDM_PERSP_3DEDIT_ROTBUT: return Handles(ManipulatorMode::Rotation);
      case IDM_PERSP_3DEDIT_SCLBUT: return Handles(ManipulatorMode::Scale);
      case IDM_PERSP_3DEDIT_ALLBUT: return Handles(ManipulatorMode::Transform);
      case IDM_PERSP_3DEDIT_NOBUT: return ToolbarButtonState{.checked = handles_ == ManipulatorMode::None};
      default: return std::nullopt;
    }
  }

 private:
  ToolbarButtonState Handles(ManipulatorMode mode) const { return {.checked = handles_ == mode, .color = color_}; }

  int navigation_;
  PackedColor color_;
  ManipulatorMode handles_;
  bool meshShown_ = false;
};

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

/// The scene's settings that every view's buttons show alike.
struct SettingRow {
  int id;
  bool (*on)(const InterfaceState& state);
};

constexpr SettingRow kSceneSettings[] = {
    {IDC_TXTR_SHOALPHA, [](const InterfaceState& s) { return (s.view_flags & VIEW_TEXTURE_ALPHA) != 0; }},
    {IDC_TXTR_HIDESELECT, [](const InterfaceState& s) { return (s.view_flags & VIEW_HIDE_MESH_SELECTION) != 0; }},
    {IDM_VIEW_SHOWSEEDS, [](const InterfaceState& s) { return (s.view_flags & VIEW_SEEDS) != 0; }},
    {IDM_VIEW_SHOWPTS, [](const InterfaceState& s) { return (s.view_flags & VIEW_POINTS) != 0; }},
    {IDM_PERSP_LOCALHAN, [](const InterfaceState& s) { return s.local_handles != 0; }},
    {IDM_PERSP_PATHHAN, [](const InterfaceState& s) { return s.path_handles != 0; }},
    {IDM_VPT_LOCKSEL, [](const InterfaceState& s) { return s.should_lock != 0; }},
    {IDM_VPT_WHOLEMESH, [](const InterfaceState& s) { return s.whole_affects_meshes != 0; }},
    {IDM_EDIT_PIVOTS, [](const InterfaceState& s) { return s.edit_pivots != 0; }},
    {IDM_EDIT_LOCKCHILDREN, [](const InterfaceState& s) { return s.lock_children != 0; }},
    {IDM_EDIT_ADJUSTRIG, [](const InterfaceState& s) { return s.adjust_rig != 0; }},
    {IDM_VIEW_SHOWSEEDKEYS, [](const InterfaceState& s) { return s.show_seed_keys != 0; }},
    {IDM_VIEW_OBJCOLORPATH, [](const InterfaceState& s) { return s.show_obj_color_path != 0; }},
    {IDM_VPT_WHOLE, [](const InterfaceState& s) { return s.affect_whole == 1; }},
    {IDM_VPT_WHOLESCENE, [](const InterfaceState& s) { return s.affect_whole == 2; }},
    {IDM_VIEW_NOPATH, [](const InterfaceState& s) { return s.show_path == 0; }},
    {IDM_VIEW_ALLPATH, [](const InterfaceState& s) { return s.show_path == 1; }},
    {IDM_VIEW_SELPATH, [](const InterfaceState& s) { return s.show_path == 2; }},
    {IDM_VIEW_SELCHLDPATH, [](const InterfaceState& s) { return s.show_path == 3; }},
    {IDM_PERSP_HITSOLID, [](const InterfaceState&) { return PrefBool(Pref::hitWireSolid); }},
};

/// The mode commands that the mode table doesn't list, as the toolbars and menus have them.
constexpr std::pair<int, std::string_view> kOtherModeCommands[] = {
    {IDM_PERSP_NAVIG, "Navigate"}, {IDM_PERSP_CREATEMODE, "Create mesh object"}, {IDM_PERSP_ZOOMBUT, "Zoom 2D"},
    {IDM_PERSP_ZOOM2D, "Zoom 2D"}, {IDM_PERSP_SCRUBBUT, "Scrub Timebar"},        {IDM_PERSP_SCRUB, "Scrub Timebar"},
};

std::optional<PerspectModeRef> ModeOfButton(int id) {
  for (const auto& [command, mode] : kOtherModeCommands)
    if (command == id) return PerspectModeRef{std::string(mode), 0};
  return ModeOfCommand(id);
}

PackedColor CreationColor(const Perspect& view) { return PerspectButtonColor(view, "Create mesh object"); }

}  // namespace

PackedColor PerspectButtonColor(const Perspect& view, std::string_view mode) {
  return PrefColor(view.InMode(mode) ? UiColor::ButtonCheckedMiddle : UiColor::NavigationButton);
}

ToolbarButtonState PerspViewOracle::Query(int id) {
  for (const SwitchRow& row : kViewSwitches)
    if (row.id == id) return {.checked = row.on(view)};
  for (const SettingRow& row : kSceneSettings)
    if (row.id == id) return {.checked = row.on(UiState(view.scene))};
  if (const std::optional<MeshKind> kind = CreationKindOf(id))
    return {.checked = UiState(view.scene).create_type == int(*kind), .color = creationColor};
  if (const std::optional<PerspectModeRef> mode = ModeOfButton(id))
    return {.checked = view.InMode(mode->name, mode->variant)};
  if (id >= kFirstToolbarCommand && id < kFirstToolbarCommand + kToolbarCommandCount) {
    const size_t bar = size_t(id - kFirstToolbarCommand);
    const std::vector<MovableToolbar>* bars = view.toolbars ? &view.toolbars->set.bars : nullptr;
    return {.checked = bars && bar < bars->size() && (*bars)[bar].visible};
  }
  return {};
}

PerspectToolbars::PerspectToolbars(Perspect& view, const ViewSurface& surface)
    : view(view), surface(surface), set(view.scene, surface, *this) {
  // The middle button presses the perspective view's buttons too, and its click sends 2 in the command's high word.
  set.middleButtonPresses = true;
}
PerspectToolbars::~PerspectToolbars() = default;

ToolbarButtonState PerspectToolbars::Query(int id) {
  if (const std::optional<ToolbarButtonState> own = OwnButtons(view).StateOf(id)) return *own;
  if (id == IDM_PERSP_FRAMEALL || id == IDM_PERSP_FRAMEON) return {.checked = false};
  // A command the view doesn't answer for leaves its button as it stands.
  return PerspViewOracle(view, CreationColor(view)).Query(id);
}

void Perspect::RefreshToolbarStates() {
  if (!toolbars) return;
  PerspViewOracle oracle(*this, CreationColor(*this));
  toolbars->set.RefreshButtons(oracle);
  // Every button of these commands, in every bar, alike.
  const OwnButtons own(*this);
  for (MovableToolbar& bar : toolbars->set.bars)
    for (MovableButton& button : bar.buttons)
      if (const std::optional<ToolbarButtonState> state = own.StateOf(button.id)) {
        button.checked = state->checked.value_or(button.checked);
        button.highlight = state->color.value_or(button.highlight);
      }
}

namespace {

/// What the buttons of bars in icon mode show; the rest keep their labels.
const std::vector<std::pair<int, std::string>> kPerspectToolbarIcons = {
    {IDM_PERSP_PANBUT, "pan"},      {IDM_PERSP_LOOKBUT, "eye"},    {IDM_PERSP_ORBITBUT, "orbit"},
    {IDM_PERSP_ZOOMBUT, "zoom-in"}, {IDM_PERSP_SCRUBBUT, "clock"}, {IDM_PERSP_FRAMEALL, "fit"},
    {IDM_PERSP_FRAMEON, "target"},  {IDM_PERSP_LOCK, "lock"},      {IDM_VIEW_IMAGE, "image"},
    {IDM_VIEW_SOLID, "cube"},       {IDM_PERSP_SHOWGRID, "grid"},
};

/// The manipulator buttons, whose pictures every bar shows, in text mode too.
const std::vector<std::pair<int, std::string>> kManipulatorButtons = {
    {IDM_PERSP_3DEDIT_POSBUT, "Edit3DPosition"},
    {IDM_PERSP_3DEDIT_ROTBUT, "Edit3DRotation"},
    {IDM_PERSP_3DEDIT_SCLBUT, "Edit3DScale"},
    {IDM_PERSP_3DEDIT_ALLBUT, "Edit3DTransform"},
};

/// The bars from the scene's arrangement, else "pertool14.xml"; orthographic panes show those visible there.
void LoadToolbars(Perspect& view, const ViewSurface& surface) {
  view.toolbars = std::make_unique<PerspectToolbars>(view, surface);
  if (!view.buttonStrip) {
    auto strip = std::make_shared<ButtonStrip>();
    strip->Build(kManipulatorButtons);
    view.buttonStrip = std::move(strip);
  }
  view.toolbars->set.strip = view.buttonStrip;
  view.toolbars->set.UseIcons(kPerspectToolbarIcons);
  view.toolbars->set.Load(kPerspectToolbarsPreset, "pertool14.xml", "Per", IsOrthographicPerspectKind(view.kind));
}

/// After the arrangement changed: the bars as it has them now, where the view's window is.
void RebuildToolbars(Perspect& view) {
  if (!view.toolbars) return;
  LoadToolbars(view, view.toolbars->surface);
  AttachParameterButtons(view);
  AttachModeButtons(view);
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
  AttachModeButtons(*this);
  toolbars->set.Resize({clientWidth, clientHeight});
}

PreviewIconSheet ChoosePreviewIconSheet(double pixelAspect, int width) {
  const bool widePixels = pixelAspect > 1.5, largeImage = width >= 3840;
  if (widePixels) return largeImage ? PreviewIconSheet::WidePixelsLargeImage : PreviewIconSheet::WidePixels;
  return largeImage ? PreviewIconSheet::LargeImage : PreviewIconSheet::Plain;
}

MvPoint PreviewToolbarIconZoom(double pixelAspect, int width) {
  // An icon drawn pixel for pixel into a movie of wide pixels shows squashed when played: twice its height puts it
  // back in proportion.
  switch (ChoosePreviewIconSheet(pixelAspect, width)) {
    case PreviewIconSheet::Plain: return {1, 1};
    case PreviewIconSheet::WidePixels: return {1, 2};
    case PreviewIconSheet::LargeImage: return {2, 2};
    case PreviewIconSheet::WidePixelsLargeImage: return {2, 4};
  }
  return {1, 1};
}

void CopyToolbarsForPreview(Perspect& copy, const Perspect& view) {
  if (!view.toolbars) return;
  copy.toolbars = std::make_unique<PerspectToolbars>(copy, view.toolbars->surface);
  MovableToolbarSet& set = copy.toolbars->set;
  set.iconZoom = PreviewToolbarIconZoom(copy.pixelAspect, copy.clientWidth);
  copy.buttonStrip = view.buttonStrip;
  set.strip = copy.buttonStrip;
  set.UseIcons(kPerspectToolbarIcons);
  set.CopyBarsOf(view.toolbars->set);
  AttachParameterButtons(copy);
  AttachModeButtons(copy);
  copy.toolbars->set.Resize({copy.clientWidth, copy.clientHeight});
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
