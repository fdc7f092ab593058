#include "ui/perspective/perspect_toolbars.h"

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/window/commands.h"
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
    : view(view), set(view.scene, surface, *this) {}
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

void Perspect::BuildToolbars(const ViewSurface& surface) {
  toolbars = std::make_unique<PerspectToolbars>(*this, surface);
  toolbars->set.Load("Perspective View Toolbars", "pertool14.xml", "Per", IsOrthographicPerspectKind(kind));
  if (window) {
    ViewStateEdit edit;
    if (VuCache::ExamineView(edit, kPerspectMenuId, instance) && edit.Entry())
      toolbars->set.RestoreSettings(*edit.Entry());
  }
  AttachParameterButtons(*this);
  toolbars->set.Resize({clientWidth, clientHeight});
}
