/*
 * Links every selected tracker to one target that the user picks by display name in a modal
 * dialog. The list is filled through TrackerDisplayName, and on OK SetTargetTracker looks the
 * chosen text up through the same function, so both ends must build names alike. The scene travels
 * as the dialog's creation parameter into the window's user data, where later messages need it.
 * Placement and anchors are file-wide objects: the placement is kept on closing and restored on
 * the next opening.
 */
#include "ui/solver/target_tracker_dialog.h"

#include <vector>

#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "ui/solver/panel_support.h"
#include "widgets/controls/boxer.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/dialog_placement.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr const char* kNone = "None";
// Longer choices are not tracker names.
constexpr size_t kLongestChoice = 1024;
constexpr int kLockIdenticalPlace = TKLOCK_XYZ;

const DialogTemplate kTargetTracker{IDD_SETTARG,
                                    "Set Target Tracker",
                                    160,
                                    52,
                                    dlg::kResizable,
                                    {
                                        dlg::Combo(IDC_TARG_LIST, {7, 7, 146, 12}),
                                        dlg::DefButton(IDOK, "OK", {49, 30, 50, 14}),
                                        dlg::Button(IDCANCEL, "Cancel", {103, 30, 50, 14}),
                                    }};

RememberedPlacement placement;

struct Anchors {
  AnchorRecord ok{IDOK, kAnchorLeft | kAnchorRight}, cancel{IDCANCEL, kAnchorLeft | kAnchorRight},
      list{IDC_TARG_LIST, kAnchorRight};
  void Apply(HWND dialog) {
    for (AnchorRecord* record : {&ok, &cancel, &list}) AnchorControl(*record, dialog);
  }
};
Anchors anchors;

// The rows are added in tracker order, so a row number is also a tracker index, and "None" takes
// the row after the last tracker.
void FillList(MrvI& scene, HWND dialog) {
  auto* list = Widget::Find<Boxer>(dialog, IDC_TARG_LIST);
  if (!list) return;
  std::vector<std::string> names;
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker)
    names.push_back(TrackerDisplayName(scene, tracker));
  names.push_back(kNone);
  int entry = -1;
  // Only a single selected tracker has one link to show; with none or several selected, entry
  // stays -1. With three trackers, a link of 1 gives row 1, while a link of -1 or 3 is out of
  // range and gives row 3, "None".
  if (const auto selected = Trackers(scene).SelectedTrackers(); selected.size() == 1) {
    const int link = Db(scene).Get<int>(TRACKER, selected.front(), TRACKER_LINK);
    entry = link >= 0 && link < Db(scene).Count(TRACKER) ? link : int(names.size()) - 1;
  }
  list->SetTexts(names, entry);
}

void Open(MrvI& scene, HWND dialog) {
  open_adjust(dialog, IDD_SETTARG);
  anchors = {};
  anchors.Apply(dialog);
  // A restored placement may change the window's size, so the anchors are applied a second time.
  if (placement.Restore(dialog)) anchors.Apply(dialog);
  FillList(scene, dialog);
  ReportUIEvent(IDD_SETTARG, dialog, UIEventType::DialogOpened);
}

void Close(HWND dialog, INT_PTR result) {
  placement.Keep(dialog);
  ReportUIEvent(IDD_SETTARG, dialog, UIEventType::DialogClosed);
  EndDialog(dialog, result);
}

}  // namespace

std::string TrackerDisplayName(const MrvI& scene, int tracker) {
  if (Db(scene).Count(OBJECT) < 2) return Trackers(scene).GetTkName(tracker);
  return Objects(scene).GetObjName(Trackers(scene).GetTkObject(tracker)) + "/" + Trackers(scene).GetTkName(tracker);
}

void SetTargetTracker(MrvI& scene, const std::string& choice) {
  int target = -1;
  if (choice.size() <= kLongestChoice && choice != kNone)
    for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker)
      if (TrackerDisplayName(scene, tracker) == choice) target = tracker;
  // The target is looked up beforehand; all the links are then made inside one undo step.
  UndoStep(scene, "Set Target Tracker", [&] {
    for (const int tracker : Trackers(scene).SelectedTrackers()) {
      // A tracker linked to itself has no target (the Coordinate panel reads such a link as none), so the chosen
      // target keeps its own link.
      if (tracker == target) continue;
      Db(scene).Put(target, TRACKER, tracker, TRACKER_LINK);
      // The test for a negative target must come first, so that GetTkObject is not asked for
      // tracker -1. Unlinking, or a target in the same object, leaves the distance and the locks
      // as they were.
      if (target < 0 || Trackers(scene).GetTkObject(target) == Trackers(scene).GetTkObject(tracker)) continue;
      Db(scene).Put(0.0, TRACKER, tracker, TRACKER_DIST);
      const int locks = Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK);
      // Replaces just the bits under TKLOCK_ANY; other bits held in the same attribute survive.
      Db(scene).Put((locks & ~TKLOCK_ANY) | kLockIdenticalPlace, TRACKER, tracker, TRACKER_AXLOCK);
    }
  });
}

INT_PTR TargetTrackerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<MrvI*>(lParam), dialog);
    return 1;
  }
  MrvI* scene = PanelScene(dialog);
  // Messages can arrive before WM_INITDIALOG has stored the scene; they get the default handling.
  if (!scene) return 0;
  switch (message) {
    case WM_SIZE:
      anchors.Apply(dialog);
      InvalidateRect(dialog, nullptr, true);
      return 0;
    case WM_CLOSE: Close(dialog, IDCANCEL); return 1;
    case WM_COMMAND: {
      // Every command is reported, the list's own among them; only OK and Cancel act.
      const int id = LOWORD(wParam);
      const UIEventScope report(id, dialog);
      if (id != IDOK && id != IDCANCEL) return 0;
      if (id == IDOK) {
        auto* list = Widget::Find<Boxer>(dialog, IDC_TARG_LIST);
        SetTargetTracker(*scene, list ? list->CurrentItemText() : kNone);
      }
      // Closing comes after the list has been read, as the controls go away with the window.
      Close(dialog, id);
      return 1;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

int RunTargetTrackerDialog(MrvI& scene, HWND owner) {
  return int(DialogBoxParam(kTargetTracker, owner, TargetTrackerDialogProc, reinterpret_cast<LPARAM>(&scene)));
}
