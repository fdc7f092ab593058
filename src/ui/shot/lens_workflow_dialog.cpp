// The assistant only asks: the caller adjusts the scene for the answer and then changes the images.

#include "ui/shot/lens_workflow_dialog.h"

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/window.h"
#include "engine/frames/matte_services.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The template puts OK left of Cancel; opening swaps the two, so that OK ends up at the right.
const DialogTemplate kLensWorkflow{
    IDD_LENSWORKFLOW,
    "Lens Workflow Assistant for Changing Images",
    331,
    176,
    dlg::kPopup,
    {
        dlg::DefButton(IDOK, "OK", {205, 155, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {274, 155, 50, 14}),
        dlg::Label("This assistant can help with the following tasks by adjusting the scene settings:",
                   {30, 28, 267, 20}),
        dlg::FirstRadio(IDC_LENSWF_SAVED, "Switch to saved footage --- reset image preprocessor", {37, 53, 280, 12}),
        dlg::Radio(IDC_LENSWF_REDISTORT, "Re-distort CGI --- change to Apply mode", {37, 72, 280, 12}),
        dlg::Radio(IDC_LENSWF_OTHER, "Other --- don't do anything special", {37, 91, 280, 12}),
        dlg::Label("Before switching to saved footage or configuring to re-distort CGI, you should be sure to "
                   "File/Save. After changing the imagery, you should File/Save As to a new file.",
                   {40, 115, 235, 26}),
    }};

// The same table serves to set the tips on opening and to remove them on destruction, so an entry
// added here is covered by both.
const ControlTipTable kLensWorkflowTips{
    "lensworkflow",
    {
        {IDC_LENSWF_SAVED,
         "You have saved the output of the image preprocessor to disk, and are now loading the saved sequence."},
        {IDC_LENSWF_REDISTORT,
         "You have rendered some CGI footage and wish to re-distort it, then composite with the original footage."},
        {IDC_LENSWF_OTHER, "Changing images for other reasons."},
    }};

/// Each button takes the other's place in the dialog.
void SwapButtons(HWND dialog, int first, int second) {
  // Both rectangles are read before either button moves; otherwise the second would be placed from
  // the first one's new position. With the template's numbers, OK goes from x 205 to 274 and
  // Cancel from 274 to 205. A second call would undo the swap.
  const HWND a = GetDlgItem(dialog, first), b = GetDlgItem(dialog, second);
  RECT ra{}, rb{};
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  POINT corners[4] = {{ra.left, ra.top}, {ra.right, ra.bottom}, {rb.left, rb.top}, {rb.right, rb.bottom}};
  // GetWindowRect gives screen coordinates, while MoveWindow places a child relative to its
  // parent's client area, so the corners are converted first.
  MapWindowPoints(nullptr, dialog, corners, 4);
  // Size travels with position: each button also takes the other's width and height, so buttons of
  // unequal size still fill the two places exactly.
  MoveWindow(a, corners[2].x, corners[2].y, corners[3].x - corners[2].x, corners[3].y - corners[2].y);
  MoveWindow(b, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y);
}

// Returns the control id itself as the answer. IDOK stands for no tick, and AdjustShotForNewImages
// treats it like "Other", doing nothing.
int ChosenTask(HWND dialog) {
  for (const int id : {IDC_LENSWF_SAVED, IDC_LENSWF_REDISTORT, IDC_LENSWF_OTHER})
    if (IsDlgButtonChecked(dialog, id)) return id;
  return IDOK;
}

/// The dialog's parameter: whether its tips are on the controls, so that closing takes them off once.
struct LensWorkflowRun {
  bool tipsShown = false;
};

// The run's address arrives in lParam of WM_INITDIALOG and is kept in the window's user data,
// where WM_DESTROY picks it up again.
INT_PTR LensWorkflowAssistantProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
      open_adjust(dialog, IDD_LENSWORKFLOW);
      // "Other" is preselected, so pressing OK straight away asks for no change to the scene.
      CheckRadioButton(dialog, IDC_LENSWF_SAVED, IDC_LENSWF_OTHER, IDC_LENSWF_OTHER);
      SetDialogToolTips(kLensWorkflowTips, dialog);
      reinterpret_cast<LensWorkflowRun*>(lParam)->tipsShown = true;
      SwapButtons(dialog, IDOK, IDCANCEL);
      ReportUIEvent(IDD_LENSWORKFLOW, dialog, UIEventType::DialogOpened);
      return 1;
    }
    case WM_COMMAND: {
      const UIEventScope report(int(wParam), dialog);
      // The low word holds the control id and the high word the notification code, so only the low
      // word is compared. EndDialog's value becomes the result of RunLensWorkflowAssistant.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, ChosenTask(dialog));
      return 0;
    }
    case WM_DESTROY: {
      ReportUIEvent(IDD_LENSWORKFLOW, dialog, UIEventType::DialogClosed);
      // The pointer is null if the window is destroyed before WM_INITDIALOG stored it, hence the
      // test. Clearing the flag keeps a repeated message from removing the tips again.
      if (auto* run = reinterpret_cast<LensWorkflowRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
          run && run->tipsShown) {
        RemoveDialogToolTips(kLensWorkflowTips, dialog);
        run->tipsShown = false;
      }
      return 0;
    }
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

// The lens mode of a 360 degree shot's preprocessor: removing the lens, or applying it.
constexpr int kVRRemove = 2, kVRApply = 3;

}  // namespace

int RunLensWorkflowAssistant(MrvI& scene) {
  // The run can live on the stack because DialogBoxParam is modal and returns only after the
  // dialog has ended.
  LensWorkflowRun run;
  return int(
      DialogBoxParam(kLensWorkflow, MainWindowOf(scene), LensWorkflowAssistantProc, reinterpret_cast<LPARAM>(&run)));
}

// Writes to the scene without a Begin or Accept of its own, so the caller must have a transaction
// open. Tasks other than the two handled, including IDCANCEL and IDOK, change nothing.
void AdjustShotForNewImages(MrvI& scene, int shot, int task) {
  Scene& db = Db(scene);
  if (task == IDC_LENSWF_SAVED) {
    ResetShotPreset(scene, shot);
    Shots(scene).ResetShotStabilizer(shot);
    return;
  }
  if (task != IDC_LENSWF_REDISTORT) return;
  // Read before any write, because it is needed twice as the aspect from before the change: for
  // SHOT_REFASP and for FixUpAspect at the end.
  const double previousAspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  // The output takes the raw image's size and the source aspect. Raw images of 1920 by 1080 give
  // an output of 1920 by 1080.
  db.Put(Shots(scene).GetShotRawWidth(shot), SHOT, shot, SHOT_GYRO_OUTHRES);
  db.Put(Shots(scene).GetShotRawHeight(shot), SHOT, shot, SHOT_GYRO_OUTVRES);
  db.Put(db.Get<double>(SHOT, shot, SHOT_SRCASP), SHOT, shot, SHOT_GYRO_OUTASP);
  // The OR adds the resample bit and keeps the other mode bits, so a shot that already has it is
  // unchanged.
  db.Put(db.Get<int>(SHOT, shot, SHOT_GYRO_MODE) | GYRO_RESAMPLE, SHOT, shot, SHOT_GYRO_MODE);
  db.Put(previousAspect, SHOT, shot, SHOT_REFASP);
  // Only a shot set to remove the lens is turned round, from 2 to 3. Any other VR mode stays as it
  // is.
  if (db.Get<int>(SHOT, shot, SHOT_VRMODE) == kVRRemove) SetShotVRMode(scene, shot, kVRApply);
  SetShotPreApply(scene, shot, 1);
  // The aspect updates come last, once the output size, mode and apply setting are in place.
  UpdatePrepAspect(scene, shot);
  FixUpAspect(scene, shot, previousAspect);
}
