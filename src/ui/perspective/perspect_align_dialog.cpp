// "Align Via Links dialog": fits the edit mesh (or each selected mesh) to the solved trackers its vertices are linked
// to, or moves the camera the view looks through so that the world meets the mesh. The dialog's choices are kept for
// the program's run; the fit is one undo step, and a refused one leaves none.

#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_links.h"
#include "engine/solve/transform_applier.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/commands.h"
#include "ui/window/view_state.h"
#include "widgets/controls/check_box.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// Bits of the option word beside the fit's own (uniform scaling 1, axis scaling 2, storing as constraints 4).
constexpr int kAlignWorld = 8;

/// The dialog's choices, kept from one run to the next and with each project; uniform scaling at program start.
int alignOptions = 1;
const bool alignOptionsKept = (KeepWithProject("g.meshAlignFlags", alignOptions), true);

const DialogTemplate kAlignViaLinks{
    IDD_ALIGNVIALINKS,
    "Align Mesh and Trackers Using Links",
    200,
    106,
    dlg::kPopup,
    {
        dlg::FirstRadio(IDC_ALIGNLK_MESH, "Align Mesh to Tracker Positions", {8, 8, 184, 12})
            .Tip("Move the mesh so that its linked vertices meet their solved trackers"),
        dlg::Radio(IDC_ALIGNLK_WORLD, "Align World to Mesh Position", {8, 22, 184, 12})
            .Tip("Move the camera the view is locked to, and its trackers, so that they meet the mesh"),
        dlg::Check(IDC_ALIGNLK_UNIFORM, "Allow Uniform scaling, all axes the same", {8, 40, 184, 12}),
        dlg::Check(IDC_ALIGNLK_NONUNIFORM, "Allow Non-uniform scaling, each axis separate", {8, 54, 184, 12}),
        dlg::Check(IDC_ALIGNLK_CONSTRAIN, "Store resulting locations as tracker constraints", {8, 68, 184, 12}),
        dlg::DefButton(IDOK, "OK", {84, 86, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {142, 86, 50, 14}),
    }};

void SetChecked(HWND dialog, int id, bool on) {
  if (CheckBox* box = Widget::Find<CheckBox>(dialog, id)) box->SetChecked(on);
}

/// Axis scaling needs uniform scaling and can't move the world; the boxes show the word as it then is, so that they
/// never show a choice the fit would not make.
void AlignViaLinksDlgSync(HWND dialog) {
  if (!(alignOptions & kAlignUniformScale) || (alignOptions & kAlignWorld)) alignOptions &= ~kAlignAxisScale;
  if (alignOptions & kAlignAxisScale) alignOptions |= kAlignUniformScale;
  SetChecked(dialog, IDC_ALIGNLK_UNIFORM, alignOptions & kAlignUniformScale);
  SetChecked(dialog, IDC_ALIGNLK_NONUNIFORM, alignOptions & kAlignAxisScale);
  SetChecked(dialog, IDC_ALIGNLK_CONSTRAIN, alignOptions & kAlignSeedTrackers);
  SetChecked(dialog, IDC_ALIGNLK_WORLD, alignOptions & kAlignWorld);
  SetChecked(dialog, IDC_ALIGNLK_MESH, !(alignOptions & kAlignWorld));
}

INT_PTR AlignViaLinksDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static int saved = 0;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
      open_adjust(dialog, IDD_ALIGNVIALINKS);
      AlignViaLinksDlgSync(dialog);
      saved = alignOptions;
      ReportUIEvent(IDD_ALIGNVIALINKS, dialog, UIEventType::DialogOpened);
      return 1;
    case WM_DESTROY: ReportUIEvent(IDD_ALIGNVIALINKS, dialog, UIEventType::DialogClosed); return 0;
    case WM_CLOSE:
      alignOptions = saved;
      EndDialog(dialog, 0);
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const UIEventScope report(id, dialog);
      switch (id) {
        case IDOK: EndDialog(dialog, 1); return 1;
        case IDCANCEL:
          alignOptions = saved;
          EndDialog(dialog, 0);
          return 1;
        case IDC_ALIGNLK_MESH: alignOptions &= ~kAlignWorld; break;
        case IDC_ALIGNLK_WORLD: alignOptions |= kAlignWorld; break;
        case IDC_ALIGNLK_UNIFORM: alignOptions ^= kAlignUniformScale; break;
        case IDC_ALIGNLK_NONUNIFORM: alignOptions ^= kAlignAxisScale; break;
        case IDC_ALIGNLK_CONSTRAIN: alignOptions ^= kAlignSeedTrackers; break;
        default: return 0;
      }
      AlignViaLinksDlgSync(dialog);
      return 1;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

/// The fit of one mesh: the mesh moves, or with a camera the camera and its trackers move onto the mesh.
bool Align(MrvI& scene, int mesh, int frame, int camera, std::string& message) {
  if (camera < 0) return AlignViaLinksWithScaling(scene, mesh, frame, alignOptions & ~kAlignWorld, message);
  return AlignViaLinksWithScaling(
      scene, mesh, frame, alignOptions & kAlignUniformScale, message,
      [&](const Transform& move, double scale) { ApplyObjectTransform(scene, camera, frame, move, 0, false, scale); });
}

}  // namespace

int& AlignViaLinksFlags() { return alignOptions; }

void AlignViaLinksCommand(Perspect& view) {
  MrvI& scene = view.scene;
  const char* caption = "Align Via Links dialog";
  if (DialogBoxParam(kAlignViaLinks, view.window, AlignViaLinksDlgProc, reinterpret_cast<LPARAM>(&view)) != 1) return;
  if ((alignOptions & kAlignWorld) && !view.IsLocked()) {
    MessageBox(view.window, "Perspective window must be locked to a camera for this option"_tr,
               "Align Via Links dialog"_tr, MB_OK);
    return;
  }
  const int camera = alignOptions & kAlignWorld ? view.lockedObject : -1;
  const int frame = view.Frame();
  std::vector<int> meshes;
  if (const int edited = SceneWide(scene).GetMeshEdit(); edited >= 0 && edited < Db(scene).Count(MESH))
    meshes = {edited};
  std::string message;
  Db(scene).Begin();
  bool done = false;
  if (!meshes.empty()) {
    done = Align(scene, meshes[0], frame, camera, message);
  } else {
    for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
      if (IsMeshSelected(Db(scene), mesh)) meshes.push_back(mesh);
    if (meshes.empty()) {
      message = Translate("No edit mesh and no meshes selected?");
    } else if (camera >= 0 && meshes.size() > 1) {
      message = Translate("There must be only one mesh selected");
    } else {
      for (const int mesh : meshes) Align(scene, mesh, frame, camera, message);
      done = true;
    }
  }
  if (done) {
    RecordUsage("PerspectMenu", {{"Operation", caption}});
    Db(scene).Accept(caption);
    for (const int mesh : meshes) GMCache::DropMesh(Db(scene), mesh);
  } else {
    Db(scene).Cancel();
  }
  Windows(scene).RedrawAll();
  if (!message.empty())
    MessageBox(view.window, message, "Align Via Links dialog"_tr, MB_OK | (done ? 0 : MB_ICONEXCLAMATION));
}
