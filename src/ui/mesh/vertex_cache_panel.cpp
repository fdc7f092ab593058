// The panel keeps nothing of its own: what it shows is the selected mesh's vertex-cache file, axis mode and frame
// offset, and each change is one undo step under its name.

#include "ui/mesh/vertex_cache_panel.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/solver/panel_support.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/tooltip.h"

namespace {

// Bounds the frame offset both ways. The spinner is set up with it and the refresh clamps to it,
// so the two must agree; ten million also fits an int, which the rounding of the spinner's value
// relies on.
constexpr double kMostOffset = 10000000;

/// The open dialog, null when closed.
HWND vertexCachePanel = nullptr;

// WS_VISIBLE shows this modeless panel as soon as it is created. The caption of the file button is
// only a start value, which the refresh replaces with the name of the mesh's file.
const DialogTemplate kVertexCachePanel{IDD_VTXCPAN,
                                       "Vertex Cache Control Panel",
                                       291,
                                       92,
                                       dlg::kPopup | WS_VISIBLE,
                                       {
                                           dlg::Button(IDC_VTXC_FNAME, "Set file", {29, 14, 139, 14}),
                                           dlg::Button(IDC_VTXC_CLEAR, "Clear", {183, 14, 32, 14}),
                                           dlg::Button(IDC_VTXC_SHOW, "Show", {228, 14, 32, 14}),
                                           dlg::FirstRadio(IDC_VTXC_ZUP, "Z-Up", {77, 39, 40, 12}),
                                           dlg::Radio(IDC_VTXC_YUP, "Y-Up", {157, 39, 40, 12}),
                                           dlg::RightLabel("Frame# offset", {37, 58, 90, 12}),
                                           dlg::Spin(IDC_VTXC_FOFFSPN, {153, 58, 58, 12}),
                                       }};
const ControlTipTable kVertexCacheTips{
    "vtxcache",
    {
        {IDC_VTXC_FNAME, "Set a vertex cache file name."},
        {IDC_VTXC_CLEAR, "Clear the vertex cache from the mesh."},
        {IDC_VTXC_SHOW, "Open the folder containing the selected mesh's vertex cache. "},
        {IDC_VTXC_ZUP, "The vertex cache is built for Z-Up display."},
        {IDC_VTXC_YUP, "The vertex cache is built for Y-Up display."},
        {IDC_VTXC_FOFFSPN,
         "Create an offset between the Moravelle frame number (with match-frames off, i.e., from the beginning of the "
         "shot media) to the frame number of the vertex cache, sliding the vertex cache in time."},
    }};
// The controls that are enabled and disabled together. A control added to the template that needs
// a selected mesh has to be listed here as well.
constexpr int kControls[] = {IDC_VTXC_FNAME, IDC_VTXC_CLEAR, IDC_VTXC_SHOW,
                             IDC_VTXC_ZUP,   IDC_VTXC_YUP,   IDC_VTXC_FOFFSPN};

// Copies the selection out of the scene, since the span is only a view of the database's own
// storage and the callers write to that database while they loop.
std::vector<int> SelectedMeshes(const MrvI& scene) {
  const std::span<const int> selected = Db(scene).List<int>(SCENE, SCENE_SELMESH);
  return {selected.begin(), selected.end()};
}

/// The one selected mesh, or -1.
int SingleMesh(const MrvI& scene) {
  // An empty selection and a multiple one both give -1: {4} gives 4, while {} and {4, 7} give -1.
  const std::vector<int> meshes = SelectedMeshes(scene);
  return meshes.size() == 1 ? meshes.front() : -1;
}

// Called once the undo step is accepted, so that the pruning sees the file names the meshes now
// have. The redraw comes last, after the caches that could still hold the old shape are flushed.
void AfterChange(MrvI& scene) {
  VertexCacheList::Instance().Prune(Db(scene));
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

/// The offset that lines a new cache up with the current shot; 0 when the file can't be opened.
int OffsetForShot(MrvI& scene, const VertexCache& cache) {
  Scene& db = Db(scene);
  const int shot = Focus(scene).ActiveShot();
  // With no shot to line up with, the cache's own first frame number serves as the offset.
  if (shot < 0 || db.Count(SHOT, shot) == 0) return cache.FirstFrame();
  const int interlace = db.Get<int>(SHOT, shot, SHOT_INTLC);
  int media = db.Get<int>(SHOT, shot, SHOT_FRAMECNT);
  // For these two interlace values the media counts two frames for each stored one, so a count of
  // 300 is passed on as 600.
  if (interlace == 1 || interlace == 2) media *= 2;
  return InitialVertexCacheOffset(cache.FirstFrame(), cache.FrameCount(), media, db.Get<int>(SHOT, shot, SHOT_START),
                                  db.Get<int>(SHOT, shot, SHOT_END));
}

// Everything that can stop or fail, from the selection to the file chooser, comes before Begin, so
// backing out leaves no empty undo step. File, axis mode and offset are then written together and
// undone together.
void SetFile(MrvI& scene, HWND panel) {
  const int mesh = SingleMesh(scene);
  if (mesh < 0) return;
  std::string path = Db(scene).GetS(MESH, mesh, MESH_VTXCACHE_FILE);
  if (!ChooseFileName(false, path, {{"Vertex Cache Files", "*.pc2;*.mcx;*.mdd;*.abc"}}, "Select Vertex Cache File"_tr,
                      panel))
    return;
  const int axisMode = InitialVertexCacheAxisMode(PrefInt(Pref::vtcAxisMode), path);
  // A file that can't be read yet still becomes the mesh's file, with no offset.
  VertexCache cache;
  // The cache is opened here just to read its frame range for the offset, and is released before
  // the mesh is given the file.
  const int offset = cache.Open(path) ? OffsetForShot(scene, cache) : 0;
  cache.Release();
  Db(scene).Begin();
  SetVertexCache(Db(scene), mesh, path, axisMode, offset);
  Db(scene).Accept("Set vertex cache"_tr);
  AfterChange(scene);
}

// One step covers all the selected meshes, so a single undo gives each its file back.
void ClearFiles(MrvI& scene) {
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  Db(scene).Begin();
  for (const int mesh : meshes) SetVertexCache(Db(scene), mesh, std::string());
  Db(scene).Accept("Clear vertex cache"_tr);
  AfterChange(scene);
}

void ShowFolder(MrvI& scene) {
  const int mesh = SingleMesh(scene);
  if (mesh < 0) return;
  const std::string path = Db(scene).GetS(MESH, mesh, MESH_VTXCACHE_FILE);
  if (path.empty()) return;
  const PathParts parts = SplitPath(path);
  // Only drive and folder are passed on, so the folder opens and not the cache file itself.
  ShellExecute(MainWindowOf(scene), "open", parts.drive + parts.folder);
}

// Mode 0 is Z-up and 1 is Y-up, as the two radio buttons pass them. The nullopt stands in for the
// path, so that only the mode is given.
void SetAxisMode(MrvI& scene, int mode) {
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  Db(scene).Begin();
  for (const int mesh : meshes) SetVertexCache(Db(scene), mesh, std::nullopt, mode);
  Db(scene).Accept("Set axis-up mode"_tr);
  AfterChange(scene);
}

void Command(MrvI& scene, HWND panel, int id) {
  switch (id) {
    case IDC_VTXC_FNAME: return SetFile(scene, panel);
    case IDC_VTXC_CLEAR: return ClearFiles(scene);
    case IDC_VTXC_SHOW: return ShowFolder(scene);
    case IDC_VTXC_ZUP: return SetAxisMode(scene, 0);
    case IDC_VTXC_YUP: return SetAxisMode(scene, 1);
    default: return;
  }
}

void Refresh(MrvI& scene, HWND panel) { RefreshVertexCachePanel(scene, panel); }

INT_PTR VertexCachePanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The panel keeps a bare pointer to the scene, and the spinner callbacks below hold a
    // reference to it, so the scene must outlive the panel.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    vertexCachePanel = panel;
    open_adjust(panel, IDD_VTXCPAN);
    if (Spinner* offset = Spinner::Find(panel, IDC_VTXC_FOFFSPN)) {
      offset->Setup(Spinner::eInteger, false, -kMostOffset, 0, kMostOffset, 1);
      // Whether the last value written set an offset: with no single mesh selected it sets none.
      auto setOffset = std::make_shared<bool>(false);
      // Both callbacks are kept after this block ends, so they share the flag through a
      // shared_ptr; a reference to a local would dangle. The second callback reads what the first
      // one left, to name the undo step.
      ConnectUndoSpinner(
          scene, offset,
          [&scene, setOffset](double value) {
            const int mesh = SingleMesh(scene);
            *setOffset = mesh >= 0;
            // Rounds to the nearest frame, so 12.6 becomes 13. The mesh is looked up at each
            // change, as the selection can differ from the one the panel opened with.
            if (mesh >= 0) SetVertexCache(Db(scene), mesh, std::nullopt, std::nullopt, int(std::lround(value)));
            Windows(scene).FlushGLCaches();
          },
          [setOffset] { return *setOffset ? "Set vtxc cache offset" : "Unknown?"; });
    }
    OpenFloatingDialog(scene, panel, IDM_LAUNCH_VTXCACHE);
    SetDialogToolTips(kVertexCacheTips, panel);
    // Has to follow the spinner's Setup, because it writes the offset into that spinner.
    RefreshVertexCachePanel(scene, panel);
    ReportUIEvent(IDD_VTXCPAN, panel, UIEventType::DialogOpened);
    Windows(scene).RedrawAll();
    return 1;
  }
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG has stored the scene;
  // those are left to the default handling.
  MrvI* scene = PanelScene(panel);
  if (!scene) return 0;
  return HandleFloatingDialogMessage(*scene, panel, message, wParam, IDD_VTXCPAN, vertexCachePanel, Refresh,
                                     [&](int id, int) {
                                       Command(*scene, panel, id);
                                       // The keyboard-shortcut manager offers the command given last.
                                       if (id != IDM_EDIT_KEYMGR) SetLastCommandId(id);
                                     });
}

}  // namespace

// The IsWindow test makes a handle left over from a destroyed window count as closed.
HWND VertexCachePanel() { return vertexCachePanel && IsWindow(vertexCachePanel) ? vertexCachePanel : nullptr; }

void ToggleVertexCachePanel(MrvI& scene) {
  // SendMessage returns only after the panel has handled the close.
  if (const HWND open = VertexCachePanel()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  CreateDialogIndirectParam(nullptr, &kVertexCachePanel, MainWindowOf(scene), VertexCachePanelProc,
                            reinterpret_cast<LPARAM>(&scene));
}

void RefreshVertexCachePanel(MrvI& scene, HWND panel) {
  // Accepts null, so a caller can pass VertexCachePanel() without checking whether the panel is
  // open.
  if (!panel) return;
  const int mesh = SingleMesh(scene);
  // Without exactly one mesh selected the controls are greyed out. The radio buttons and the
  // spinner then keep their last values, while the file button goes back to its plain caption.
  for (const int id : kControls) EnableWindow(GetDlgItem(panel, id), mesh >= 0);
  std::string caption = Translate("Set file");
  if (mesh >= 0) {
    const std::string path = Db(scene).GetS(MESH, mesh, MESH_VTXCACHE_FILE);
    if (!path.empty()) caption = SplitPath(path).name;
    // Any axis mode other than 0 shows as Y-up. The call clears the other button in the id range,
    // so the two ids must stay next to each other.
    CheckRadioButton(panel, IDC_VTXC_ZUP, IDC_VTXC_YUP,
                     Db(scene).Get<int>(MESH, mesh, MESH_VTXCACHE_AXES) != 0 ? IDC_VTXC_YUP : IDC_VTXC_ZUP);
    // The stored offset can lie outside the spinner's range, so it is clamped for display:
    // 12000000 would show as 10000000.
    if (Spinner* offset = Spinner::Find(panel, IDC_VTXC_FOFFSPN))
      offset->SetValue(
          std::clamp<double>(Db(scene).Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET), -kMostOffset, kMostOffset));
  }
  SetDlgItemStr(panel, IDC_VTXC_FNAME, caption);
}
