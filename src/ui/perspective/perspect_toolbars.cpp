#include "ui/perspective/perspect_toolbars.h"

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"

namespace {

/// The navigation choice that each navigation button makes; the buttons light while theirs is chosen.
int NavigationOf(int id) {
  switch (id) {
    case IDM_PERSP_PANBUT: return 0;
    case IDM_PERSP_LOOKBUT: return 1;
    case IDM_PERSP_ORBITBUT: return 4;
    case IDM_PERSP_DOLLYBUT: return 5;
    case IDM_PERSP_PAN2DBUT: return 16;
    default: return -1;
  }
}

}  // namespace

PerspectToolbars::PerspectToolbars(Perspect& view, const ViewSurface& surface)
    : view(view), surface(surface), set(view.scene, surface, *this) {}
PerspectToolbars::~PerspectToolbars() = default;

ToolbarButtonState PerspectToolbars::Query(int id) {
  const PerspectDisplay& d = view.display;
  if (const int navigation = NavigationOf(id); navigation >= 0)
    return {.checked = view.InMode("Navigate") && view.navigationButton == navigation};
  switch (id) {
    case IDM_PERSP_ZOOMBUT: return {.checked = view.zoom2D != 1 || view.offset2D.x != 0 || view.offset2D.y != 0};
    case IDM_PERSP_SCRUBBUT: return {.checked = view.InMode("Scrub Timebar")};
    case IDM_PERSP_3DEDIT_NOBUT: return {.checked = d.handles == HandleSet::None};
    case IDM_PERSP_3DEDIT_POSBUT: return {.checked = d.handles == HandleSet::Position};
    case IDM_PERSP_3DEDIT_ROTBUT: return {.checked = d.handles == HandleSet::Rotation};
    case IDM_PERSP_3DEDIT_SCLBUT: return {.checked = d.handles == HandleSet::Scale};
    case IDM_PERSP_3DEDIT_ALLBUT: return {.checked = d.handles == HandleSet::Transform};
    case IDM_PERSP_LOCK: return {.checked = view.IsLocked()};
    case IDM_VIEW_IMAGE: return {.checked = d.showImage};
    case IDM_VIEW_SOLID: return {.checked = d.solid};
    case IDM_PERSP_SHOWGRID: return {.checked = d.showGrid};
    case IDM_PERSP_NAVIG: return {.checked = view.InMode("Navigate")};
    case IDM_PERSP_CREATEMODE: return {.checked = view.InMode("Create mesh object")};
    case IDM_PERSP_FRAMEALL:
    case IDM_PERSP_FRAMEON: return {.checked = false};
    default:
      if (const std::optional<PerspectModeRef> mode = ModeOfCommand(id))
        return {.checked = view.InMode(mode->name, mode->variant)};
      return {.checked = IsCommandChecked(view.scene, id)};
  }
}

namespace {

/// The bars from the scene's arrangement, else "pertool14.xml"; orthographic panes show those visible there.
void LoadToolbars(Perspect& view, const ViewSurface& surface) {
  view.toolbars = std::make_unique<PerspectToolbars>(view, surface);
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
