// Which advanced lens window is open, how it opens and closes, and the undo record that keeps it in step with the
// camera's lens type when a type change is undone or redone.

#include "ui/lens/advanced_lens.h"

#include <algorithm>
#include <memory>

#include "core/base/undo_record.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "script/lang/host.h"
#include "ui/lens/advanced_lens_window.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/toolkit_host.h"

namespace {

// Keeps one window handle for each scene and routes opening through OpenAdvLensDialog, which
// closes the present window and creates the one that suits the camera's lens type. A type change
// is written between two undo records; undoing or redoing it posts kMsgOpenAdvancedLens to the
// main window, whose handler reopens the window for the type then in force. OpenedAdvLensWindow
// and ClosedAdvLensWindow do the shared work at the two ends of a window's life, and the latter
// clears the handle.
struct AdvLensState : SceneAttachment {
  HWND window = nullptr;
};

// Returns a reference so that callers can store through it. The handle may outlive its window;
// AdvLensDialog is the accessor that checks.
HWND& OpenWindow(MrvI& scene) { return Attached<AdvLensState>(scene).window; }

}  // namespace

const TipRecord& LensReadme() {
  static const TipRecord table{
      "lens_readme",
      "This panel allows camera matches with more complex lens parameters. DON'T JUST TURN THEM ALL ON!!! Enable "
      "low-order terms first, higher-order terms as part of a Refine, keeping them only if they substantially reduce "
      "the scene's hpix error and reduce the canary error for independent ZWT trackers. Otherwise, a deformed or "
      "failed solve will result: that's math, not a bug.\r \rPer-frame distortion will usually cause jitter and is "
      "intended to guide your manual key placement for interpolated per-key solving.\r \rA camera match in downstream "
      "applications requires an appropriate lens workflow: use the Moravelle OFX Lens Distortion Plugin in apps that "
      "support OFX (Nuke, Fusion, Shadeform), a projection screen, or a UVMap/STMap. A vertex cache or UVMap sequence "
      "may be required for animated distortion.\r \rWhen these features are active, display of meshes will be notably "
      "slower in the camera view.\r \rAnamorphic DISTANCE will cause many complex changes in workflow; do NOT turn it "
      "on unless you really understand them."};
  return table;
}

namespace {

/// Both halves of a type change hold one of these; only the half that runs last in each direction acts.
class ChangeAdvLensTypeUndo final : public IUndo {
 public:
  ChangeAdvLensTypeUndo(MrvI& scene, int phase) : scene_(scene), phase_(phase) {}
  // A step is undone backwards. With the records in the order phase 0, type change, phase 1, undo
  // reaches phase 0 last, when the old type is back; redo runs forwards and reaches phase 1 last.
  void Undo() override {
    if (phase_ == 0) AskForMatchingWindow();
  }
  void Redo() override {
    if (phase_ == 1) AskForMatchingWindow();
  }
  std::string Description() const override { return "Chg AdvLensType panel"; }
  int64_t MemoryUse() const override { return 24; }

 private:
  /// The main window answers once the whole step has been applied, so the new window sees the restored type.
  void AskForMatchingWindow() {
    // Nothing is posted unless a window is open, so undo doesn't bring one up for a user who had
    // none. Posting returns at once and leaves the reopening to the message loop, whereas sending
    // would recreate the window in the middle of the undo.
    if (AdvLensDialog(scene_) && IsWindow(MainWindowOf(scene_)))
      PostMessage(MainWindowOf(scene_), kMsgOpenAdvancedLens);
  }

  MrvI& scene_;
  int phase_;
};

HWND CreateAdvLensWindow(MrvI& scene) {
  const int camera = AdvLensCamera(scene);
  // OpenAdvLensDialog has already turned away a scene without a camera, so the Classic fallback
  // only covers a call that skips that test.
  const int type = camera >= 0 ? Objects(scene).GetObjAdvLensType(camera) : kLensClassic;
  return type == kLensClassic ? CreateAdvLensControls(scene) : CreateLensSolverPanel(scene, type);
}

void RegisterAdvancedLens() {
  // Passing false makes the command a toggle: launching it again with the window open just closes
  // it.
  RegisterCommands({{IDM_LAUNCH_ADVLENS, [](MrvI& scene) { OpenAdvLensDialog(scene, false); },
                     [](MrvI& scene) { return AdvLensCamera(scene) >= 0; },
                     [](MrvI& scene) { return AdvLensDialog(scene) != nullptr; }}});
  WindowHooks().messages[kMsgOpenAdvancedLens] = [](MrvI& scene, WPARAM, LPARAM) -> LRESULT {
    OpenAdvLensDialog(scene, true);
    return 0;
  };
  // A script's change lies between the same pair of records as the window's own, and an open window is remade for
  // the new type once the script's step is done.
  changeObjectLensType = [](MrvI& scene, int object, int type) {
    // No transaction is opened here, so the caller must already hold one for the records and the
    // change to join.
    RecordAdvLensTypeChange(scene, 0);
    Objects(scene).SetObjAdvLensType(object, type);
    RecordAdvLensTypeChange(scene, 1);
    if (AdvLensDialog(scene) && IsWindow(MainWindowOf(scene))) PostMessage(MainWindowOf(scene), kMsgOpenAdvancedLens);
  };
}

}  // namespace

const Feature kAdvancedLensFeature(RegisterAdvancedLens);

HWND AdvLensDialog(MrvI& scene) {
  HWND& window = OpenWindow(scene);
  // A window destroyed by other means leaves a dead handle, which is dropped here so that callers
  // need only test for null.
  if (window && !IsWindow(window)) window = nullptr;
  return window;
}

void OpenAdvLensDialog(MrvI& scene, bool reopen) {
  if (const HWND open = AdvLensDialog(scene)) {
    SendMessage(open, WM_CLOSE);
    // SendMessage returns after the close has been handled, and ClosedAdvLensWindow normally
    // clears the handle by then. Clearing it again makes sure that the old window is no longer
    // taken for the open one.
    OpenWindow(scene) = nullptr;
    if (!reopen) return;
  }
  // Tested after the close, so reopening with no camera leaves no window rather than one for the
  // wrong type.
  if (AdvLensCamera(scene) < 0) return;
  // The handle is stored once creation returns; while the window is being set up, AdvLensDialog
  // still answers null.
  OpenWindow(scene) = CreateAdvLensWindow(scene);
}

void RecordAdvLensTypeChange(MrvI& scene, int phase) {
  Db(scene).AddUndo(std::make_unique<ChangeAdvLensTypeUndo>(scene, phase));
}

void ChangeCameraLensType(MrvI& scene, int row) {
  const int camera = AdvLensCamera(scene);
  const int type = LensTypeAtPosition(row);
  // The camera is tested first because the type lookup needs a valid index. Picking the present
  // type again ends here and leaves no empty undo step.
  if (camera < 0 || !IsLensType(type) || type == Objects(scene).GetObjAdvLensType(camera)) return;
  Db(scene).Begin();
  RecordAdvLensTypeChange(scene, 0);
  Objects(scene).SetObjAdvLensType(camera, type);
  RecordAdvLensTypeChange(scene, 1);
  Db(scene).Accept("Change adv lens type"_tr);
  Windows(scene).RedrawAll();
}

int AdvLensCamera(MrvI& scene) {
  const int object = Focus(scene).GetWorkingObject();
  // The working object can be none or out of range: with 3 objects only 0 to 2 pass, and anything
  // else gives -1, the "no camera" value that callers test for.
  return object >= 0 && object < Db(scene).Count(OBJECT) ? Objects(scene).GetObjCamera(object) : -1;
}

void ShowLensReadme(HWND owner) {
  const TipText text = GetTipText(LensReadme());
  // Holding Ctrl shows the English text instead of the translation.
  MessageBox(owner, IsKeyDown(VK_CONTROL) ? text.english : text.translated, "ADVANCED LENS WORKFLOW WARNING!"_tr,
             MB_OK);
}

void OpenedAdvLensWindow(MrvI& scene, HWND window, int dialogId, const std::function<void()>& installTips,
                         const std::function<void()>& refresh) {
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_ADVLENS, 0, true, window);
    if (const std::optional<MvRect> placement = edit.GetRect("placement");
        placement && placement->right > placement->left) {
      const RECT now = GetRectInParent(window);
      // Only the stored corner is used; width and height stay as created, since the window's size
      // follows from its contents.
      MoveWindow(window, int(placement->left), int(placement->top), now.right - now.left, now.bottom - now.top);
    }
  }
  ShowWindow(window, SW_SHOW);
  installTips();
  RaiseFloatingWindow(scene, window);
  refresh();
  ReportUIEvent(dialogId, window, UIEventType::DialogOpened);
}

void ClosedAdvLensWindow(MrvI& scene, HWND window, int dialogId) {
  VuCache::CloseView(window);
  ReportUIEvent(dialogId, window, UIEventType::DialogClosed);
  RemoveFloatingWindow(scene, window);
  // The comparison keeps a late close of an older window from clearing the handle of its
  // successor.
  if (OpenWindow(scene) == window) OpenWindow(scene) = nullptr;
}
