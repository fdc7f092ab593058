// The phase view's context menu: new phases of every kind at the pointer, and the graph's actions on the phase under
// it or on the selection. Each action that changes the scene is one undo step.
#include <optional>
#include <string>

#include "core/platform/common_dialogs.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_clipboard.h"
#include "engine/phases/phase_records.h"
#include "engine/phases/retrieve_solve.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"
#include "ui/phases/phase_view.h"

namespace {

// Commands of the view's menu: the kinds by number, then the graph's actions.
constexpr int kAddKindBase = 1000, kSetRoot = 2000, kRunRoot = 2001, kRetrieve = 2002, kDeletePhase = 2003,
              kDisconnect = 2004, kCopy = 2005, kPaste = 2006;

double Snap(double v) { return std::round(v / 0.05) * 0.05; }

}  // namespace

void PhaseView::ShowMenu(IPoint at, int hit) {
  MrvI& scene_ = Scene();
  const HMENU menu = CreatePopupMenu();
  const HMENU kinds = CreatePopupMenu();
  for (const PhaseKindEntry& entry : PhaseKindCatalogue())
    AppendMenu(kinds, MF_STRING, kAddKindBase + entry.kind, entry.category + ": " + entry.name);
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(kinds), "Add Phase");
  const UINT onPhase = hit >= 0 ? MF_STRING : MF_STRING | MF_GRAYED;
  AppendMenu(menu, onPhase, kSetRoot, "Set as Root");
  AppendMenu(menu, onPhase, kDisconnect, "Disconnect Inputs");
  AppendMenu(menu, onPhase, kDeletePhase, "Delete Phase");
  AppendMenu(menu, SelectedPhaseCount(scene_) ? MF_STRING : MF_STRING | MF_GRAYED, kCopy, "Copy Phases");
  AppendMenu(menu, MF_STRING, kPaste, "Paste Phases");
  AppendMenu(menu, MF_SEPARATOR);
  AppendMenu(menu, GetRootPhase(scene_) >= 0 ? MF_STRING : MF_STRING | MF_GRAYED, kRunRoot, "Run from Root");
  AppendMenu(menu, onPhase, kRetrieve, "Retrieve Phase's Solve");
  POINT screen{at.x, at.y};
  ClientToScreen(window, &screen);
  const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, window);
  DestroyMenu(menu);
  if (chosen) Act(chosen, at, hit);
  scene_.RedrawAll();
}

void PhaseView::Act(int command, IPoint at, int hit) {
  MrvI& scene_ = Scene();
  if (command >= kAddKindBase && command < kSetRoot) {
    scene_.Begin();
    const int phase = CreatePhase(scene_, command - kAddKindBase);
    if (phase < 0) return scene_.Cancel();
    const double unit = zoom_;
    SetPhasePosition(scene_, phase, {Snap((at.x - pan_.x) / unit), Snap((at.y - pan_.y) / unit)});
    ClearPhaseSelection(scene_);
    SetPhaseSelected(scene_, phase, true);
    if (GetRootPhase(scene_) < 0) SetRootPhase(scene_, phase);
    scene_.Accept("Add phase");
    return;
  }
  switch (command) {
    case kSetRoot:
      scene_.Begin();
      SetRootPhase(scene_, hit);
      scene_.Accept("Set root phase");
      break;
    case kDisconnect:
      scene_.Begin();
      while (PhaseInputCount(scene_, hit) > 1) RemovePhaseInput(scene_, hit, PhaseInputCount(scene_, hit) - 1);
      if (PhaseInputCount(scene_, hit) == 1) ConnectPhaseInput(scene_, hit, 0, 0);
      scene_.Accept("Disconnect phase inputs");
      break;
    case kCopy: SetClipboardData(WritePhaseClipboardText(scene_, true)); break;
    case kPaste: {
      // Text that is no phase document changes nothing.
      const std::optional<std::string> text = GetClipboardData();
      const double unit = zoom_;
      scene_.Begin();
      if (text && ReadPhaseClipboardText(scene_, *text, {Snap((at.x - pan_.x) / unit), Snap((at.y - pan_.y) / unit)}))
        scene_.Accept("Paste Phases");
      else
        scene_.Cancel();
      break;
    }
    case kDeletePhase:
      scene_.Begin();
      DeletePhase(scene_, hit);
      scene_.Accept("Delete phase");
      break;
    case kRunRoot: {
      // The run and its retrieval are one step of the undo history.
      scene_.Begin();
      const bool solved = SolveScene(scene_, SolveOptions{});
      scene_.Accept(solved ? "Solve phases" : "Solve phases (failed)");
      if (!solved) scene_.UserInterface().ShowMessage("Scene not solved.");
      break;
    }
    case kRetrieve: {
      std::unique_ptr<Phase> phase = GetPhase(scene_, hit);
      if (!phase) break;
      scene_.Begin();
      if (!IsPhaseDone(scene_, hit) && !phase->Run()) {
        scene_.Cancel();
        scene_.UserInterface().ShowMessage("Scene not solved.");
        break;
      }
      RetrievePhaseSolve(*GetPhase(scene_, hit));
      scene_.Accept("Retrieve phase's solve");
      break;
    }
    default: break;
  }
}
