// The buttons, check boxes and drop-downs of the preprocessor's pages and of the dialog itself. Each command that
// changes the shot is one undo step with a fixed name; those that make the cached frames stale ask first, unless
// the user switched those questions off, and are bracketed by records that keep the cache valid on undo and redo.
#include "ui/preprocess/prep_commands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/color/shot_color.h"
#include "engine/frames/open_shot.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/prepsets.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/preprocess/prep_commands_internal.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_layout.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/prepset_manager.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace prep_commands {

// A control's notification enters at PrepUI::OnCommand, which looks its id up in kPrepCommands and
// calls that row's handler. The handler reads the control, then either writes to the shot, usually
// through Step, or sets state of the dialog and its image view. Its answer tells OnCommand whether
// to update the view. Handlers shared by several rows branch on the id. The remaining functions
// serve the rest of the dialog: tooltips, tab changes, the key test behind the key-stepping
// buttons, and the export of a color map. The table here holds the texts that Message translates.
const TipTable kCommandMessages{kAskFlushNow,        kAskSubsample,     kAskDistortion,      kAskResample,
                                kAskReloadMap,       kAskReloadLens,    kAskClearDistortion, kNoPrepsetToDelete,
                                kNoPrepsetToRename,  kAskDeletePrepset, kBadLensFile,        kBadColorMap,
                                kColorMapNotWritten, kEnterName,        kNameTaken};

// An empty lookup result means there is no translation, so the English text, which is also the
// key, is shown instead.
std::string Message(const char* english) {
  std::string text = kCommandMessages.Lookup(english);
  return text.empty() ? english : text;
}

/// The questions that the "noFlushMsg" preference switches off.
bool Confirm(PrepUI& prep, const char* question, UINT icon) {
  // With the preference set, the answer counts as OK without a box being shown, so callers must be
  // ready to go ahead at once.
  if (PrefInt(Pref::noFlushMsg) != 0) return true;
  return MessageBox(prep.controls, Message(question), "Moravelle", MB_OKCANCEL | icon) == IDOK;
}

void Warn(HWND owner, const char* english) {
  MessageBox(owner, Message(english), "Moravelle", MB_OK | MB_ICONEXCLAMATION);
}

// A control that is not on the page counts as unchecked, so a handler that stores this result
// would store 0 for it.
bool Checked(HWND page, int id) {
  const CheckBox* box = Widget::Find<CheckBox>(page, id);
  return box && box->IsChecked();
}

// Returns -1 when the page has no such drop-down; callers must clamp or range-check the row before
// using it as an index or a shift.
int Selection(HWND page, int id) {
  const Boxer* box = Boxer::Find(page, id);
  return box ? box->current : -1;
}

/// One undo step around a change; `validate` brackets it with the records that drop stale frames.
void Step(PrepUI& prep, const char* name, const std::function<void()>& change, bool validate) {
  // Everything `change` writes must happen between Begin and Accept to land in the one undo step.
  // There is no way to cancel from inside `change`, so questions are asked before Step is called.
  MrvI& scene = prep.scene;
  Db(scene).Begin();
  if (validate) prep.PushValidateShot(false);
  change();
  if (validate) {
    // The aspect is brought up to date after the change but before the closing record, so that the
    // two records enclose this write as well. Without `validate` it is not updated, and a change
    // that needs it must call UpdatePrepAspect itself.
    UpdatePrepAspect(scene, prep.shot);
    prep.PushValidateShot(true);
  }
  Db(scene).Accept(Translate(name));
}

}  // namespace prep_commands

using namespace prep_commands;

namespace {

// "Maintain original aspect", kept with the project.
int maintainAspect = 1;
// The comma expression runs the registration during static initialization; the constant exists to
// give that call a place to run.
const bool maintainAspectKept = (KeepWithProject("g.maintain_aspect", maintainAspect), true);

// The order matters for the first record: PrepButtonTip returns it for a key it does not find.
const TipRecord kButtonTips[] = {
    {"prepui_open_map", "Open a colormap directly from a file on disk"},
    {"prepui_reloadmap", "Reload the selected colormap from the file on disk"},
    {"prepui_writemap",
     "Write a .cube colormap file based on the current level and color adjustment settings. When you apply this map, "
     "be sure to reset the color settings to their defaults."},
    {"prepui_open_rivada",
     "Open or close the Rivada curve-based color corrector. This button is blue if the Rivada color corrector is "
     "active. Right-click to turn off Rivada correction."},
    {"prepui_opnlens", "Open a lens profile directly from a file on disk"},
    {"prepui_reloadlens", "Reload the selected lens profile from the file on disk"},
    {"prepui_fetchfov", "Fetch the field of view curve from main lens panel, store in image preprocessor"},
    {"prepui_importdist", "Fetch the distortion value from main lens panel, store in image preprocessor"},
    {"prepui_applystab", "Apply selected effects permanently to tracker data"},
    {"prepui_removestab", "Remove selected effects added earlier to tracker data"},
    {"prepui_addalpha", "Add a separate image sequence as the alpha channel for the shot"},
};

// A refusal leaves the shot untouched and creates no undo step. The name passed in becomes the
// name of that step.
void SetOutputAspect(PrepUI& prep, double aspect, const char* name) {
  if (!Confirm(prep, kAskFlushNow)) return;
  Step(
      prep, name, [&] { Db(prep.scene).Put(aspect, SHOT, prep.shot, SHOT_GYRO_OUTASP); }, true);
  prep.Refresh();
}

// Depths are ordered 0 for 8 bit, 1 for 16 bit, 2 for half and 3 for float, and the comparison
// below relies on that order.
void SetProcessDepth(PrepUI& prep, int depth, const char* name) {
  MrvI& scene = prep.scene;
  Step(prep, name, [&] {
    // The old depth has to be read before the Put below overwrites it, since it stands in for the
    // output depth when none is stored (-1).
    const int before = Db(scene).GetOr(0, SHOT, prep.shot, SHOT_16BITSRC);
    const int stored = Db(scene).GetOr(-1, SHOT, prep.shot, SHOT_16BITOUT);
    Db(scene).Put(depth, SHOT, prep.shot, SHOT_16BITSRC);
    // Lowering the processing depth below the output depth clears the explicit output depth. With
    // 2 stored, choosing 1 resets it to -1; with 0 stored, choosing 1 keeps the 0.
    if (depth < (stored >= 0 ? stored : before)) Db(scene).Put(-1, SHOT, prep.shot, SHOT_16BITOUT);
  });
  prep.Refresh();
}

// ---- The prepset drop-down ----

int ActivePrepSet(PrepUI& prep) { return GetActivePrepSet(prep.scene, prep.shot); }

/// Switches the shot to a prepset, keeping the present settings in the one that was active.
void ActivateFromList(PrepUI& prep, int prepset) {
  MrvI& scene = prep.scene;
  // Step is called without `validate` because this change needs the lens page records as well.
  // They are nested inside the validation records and closed in reverse order.
  Step(prep, "Activate image preprocessor prepset", [&] {
    prep.PushValidateShot(false);
    prep.PushLensPageUndo(false);
    // The present settings must be saved before ApplyPrepSet overwrites them, or edits made since
    // the old prepset was activated would be lost. With no active prepset there is nowhere to keep
    // them.
    if (const int active = ActivePrepSet(prep); active >= 0) CopyShotToPrepSet(scene, prep.shot, active);
    ApplyPrepSet(scene, prep.shot, prepset);
    SetActivePrepSet(scene, prep.shot, prepset);
    UpdatePrepAspect(scene, prep.shot);
    prep.PushLensPageUndo(true);
    prep.PushValidateShot(true);
  });
  // The lens model page is requested again because the prepset may have brought in another lens
  // type. The request is posted, so it is handled after this command has returned.
  if (prep.pageIndex == kTabLensModel) SelectPrepTab(prep, kTabLensModel);
}

// Rows 0 to 4 are commands and the shot's prepsets follow from row 5. Both the list and the active
// prepset are read once, before any change. Cancelled dialogs also end in the refresh at the
// bottom.
void PrepsetChosen(PrepUI& prep, HWND page) {
  MrvI& scene = prep.scene;
  const int row = Selection(page, IDC_PREP_CONFIG);
  const std::vector<int> prepsets = ShotPrepSets(scene, prep.shot);
  const int active = ActivePrepSet(prep);
  switch (row) {
    case 0:
      if (active < 0) {
        // Deleting and renaming work on the active prepset, so without one there is a warning and
        // no undo step.
        Warn(prep.controls, kNoPrepsetToDelete);
      } else if (MessageBox(prep.controls, Message(kAskDeletePrepset), "Moravelle", MB_YESNO | MB_ICONQUESTION) ==
                 IDYES) {
        Step(prep, "Delete prepset", [&] { Db(scene).Delete(1, PREPSET, active); });
      }
      break;
    case 1: {
      if (active < 0) {
        Warn(prep.controls, kNoPrepsetToRename);
        break;
      }
      // The dialog edits this copy. The scene is written only after it is accepted, so cancelling
      // needs no undo.
      PrepSetConfig config{&scene,
                           prep.shot,
                           Db(scene).GetS(PREPSET, active, PREPSET_NAME),
                           Db(scene).GetS(PREPSET, active, PREPSET_DESCRIPTION),
                           Db(scene).GetOr(-1, PREPSET, active, PREPSET_AFFECTS),
                           active};
      if (RunPrepSetConfig(prep.controls, config))
        Step(prep, "Rename/alter prepset", [&] {
          SetPrepSetName(scene, active, config.name);
          SetPrepSetDescription(scene, active, config.description);
          SetPrepSetAffects(scene, active, config.affects);
        });
      break;
    }
    case 2:
      // The reset covers the preset settings and the stabilizer, and uses the same nested records
      // as ActivateFromList so that both are undone together.
      Step(prep, "Reset image preprocessor", [&] {
        prep.PushValidateShot(false);
        prep.PushLensPageUndo(false);
        ResetShotPreset(scene, prep.shot);
        Shots(scene).ResetShotStabilizer(prep.shot, false);
        UpdatePrepAspect(scene, prep.shot);
        prep.PushLensPageUndo(true);
        prep.PushValidateShot(true);
      });
      if (prep.pageIndex == kTabLensModel) SelectPrepTab(prep, kTabLensModel);
      break;
    case 3: {
      // The new prepset starts with empty texts, and the closing -1 stands where renaming passes
      // the index of an existing prepset.
      PrepSetConfig config{&scene, prep.shot, "", "", -1, -1};
      if (!RunPrepSetConfig(prep.controls, config)) break;
      Step(prep, "New image preprocessor prepset", [&] {
        // The outgoing prepset gets the shot's settings first, then the new one gets the same
        // settings. The shot itself is not altered, which is why no validation records are pushed
        // here.
        if (active >= 0) CopyShotToPrepSet(scene, prep.shot, active);
        const int made = NewPrepSet(scene, prep.shot, config.name);
        SetPrepSetDescription(scene, made, config.description);
        SetPrepSetAffects(scene, made, config.affects);
        CopyShotToPrepSet(scene, prep.shot, made);
        SetActivePrepSet(scene, prep.shot, made);
      });
      break;
    }
    // Passing -1 means no prepset is active. Nothing is applied to the shot, so it goes on with
    // the settings it has.
    case 4: Step(prep, "Deactivate prepset", [&] { SetActivePrepSet(scene, prep.shot, -1); }); break;
    default:
      // Row 7, for example, is prepsets[2]. The range check also drops the -1 of an empty
      // selection, which gives -6.
      if (row - 5 >= 0 && row - 5 < int(prepsets.size())) ActivateFromList(prep, prepsets[row - 5]);
      break;
  }
  prep.Refresh();
  prep.UpdateView(false);
}

/// One button, check box or drop-down of the pages or the dialog. `id` tells rows that share a handler apart.
struct PrepCommand {
  int id;
  // Returns Then::Redraw to have OnCommand update the view, or Then::Nothing when no update is
  // needed or the handler has already seen to it.
  Then (*run)(PrepUI& prep, HWND page, int id, int code);
};

// The frame buttons.

Then StepToKey(PrepUI& prep, HWND, int id, int) {
  MrvI& s = prep.scene;
  const int shot = prep.shot;
  const bool back = id == IDC_PB_BACKKEY;
  const int first = Shots(s).GetShotStart(shot), last = Shots(s).GetShotEnd(shot), now = prep.FrameSpinnerValue();
  // At or beyond the end in the chosen direction there is nowhere to go, so the button does
  // nothing.
  if (back ? now <= first : now >= last) return Then::Nothing;
  const int interlace = Db(s).GetOr(0, SHOT, shot, SHOT_INTLC);
  const bool fields = interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD;
  // The end of the shot is the fallback target. In a shot from 0 to 100 with keys at 10 and 25,
  // going back from 40 stops at 25, from 25 at 10, and from 10 at 0.
  int target = back ? first : last;
  // The current frame is skipped, or a key on it would hold the button in place. The end frame
  // needs no test because it is already the target. For interlaced shots the field frame is half
  // the frame number, so 6 and 7 both look at 3.
  for (int frame = now + (back ? -1 : 1); back ? frame > first : frame < last; frame += back ? -1 : 1)
    if (prep.HasKeyAt(frame, fields ? frame / 2 : frame)) {
      target = frame;
      break;
    }
  prep.GoToFrame(target);
  return Then::Nothing;
}

Then StepFrame(PrepUI& prep, HWND, int id, int) {
  MrvI& s = prep.scene;
  const int now = prep.FrameSpinnerValue();
  switch (id) {
    case IDC_PB_REWIND: prep.GoToFrame(Shots(s).GetShotStart(prep.shot)); break;
    case IDC_PB_TOEND: prep.GoToFrame(Shots(s).GetShotEnd(prep.shot)); break;
    // The limit keeps a step at the first frame from leaving the shot; the forward step does the
    // same at the last frame.
    case IDC_PB_BACK1: prep.GoToFrame(std::max(Shots(s).GetShotStart(prep.shot), now - 1)); break;
    default: prep.GoToFrame(std::min(Shots(s).GetShotEnd(prep.shot), now + 1)); break;
  }
  return Then::Nothing;
}

// The dialog's own controls: preview, keys, undo, prepsets.

Then UndoOrRedo(PrepUI& prep, HWND, int id, int) {
  MrvI& s = prep.scene;
  if (id == IDC_PREP_UNDO) {
    if (Db(s).UndoCount() > 0) Db(s).Undo();
  } else if (Db(s).RedoCount() > 0) {
    Db(s).Redo();
  }
  // Undo and redo may change which objects exist or are selected, so the active object is
  // synchronized before the windows are drawn again.
  Focus(s).SyncActiveObject();
  Windows(s).RedrawAll();
  prep.Refresh();
  return Then::Redraw;
}

Then ToggleMakeKeys(PrepUI& prep, HWND page, int id, int) {
  prep.makekeys = PushButton::Find(page, id)->checked != 0;
  // The dialog and its image view each hold a copy of this flag, so both must be set together
  // whenever a view exists.
  if (prep.view) prep.view->makeKeys = prep.makekeys;
  prep.Refresh();
  return Then::Redraw;
}

Then ToggleEnable(PrepUI& prep, HWND page, int id, int) {
  if (prep.view) prep.view->SetEnable(PushButton::Find(page, id)->checked != 0);
  return Then::Redraw;
}

Then ChooseDisplayMode(PrepUI& prep, HWND page, int id, int) {
  // The item is limited to 0 or 1 because it is used directly as the view's stage.
  prep.dtype = std::clamp(PushButton::Find(page, id)->currentItem, 0, 1);
  if (prep.view) {
    prep.view->stage = prep.dtype;
    // The image held by the view belongs to the stage that was just left, so it is dropped along
    // with the change.
    prep.view->DropImage();
  }
  return Then::Redraw;
}

Then ChooseUpdate(PrepUI& prep, HWND page, int id, int) {
  prep.uptype = std::clamp(PushButton::Find(page, id)->currentItem, 0, 2);
  return Then::Redraw;
}

Then ToggleShowTrackers(PrepUI& prep, HWND page, int id, int) {
  prep.show_trackers = PushButton::Find(page, id)->checked != 0;
  if (prep.view) prep.view->showOverlays = prep.show_trackers;
  return Then::Redraw;
}

Then OpenManager(PrepUI& prep, HWND page, int, int) {
  OpenPrepSetManager(prep.scene, page ? page : prep.controls);
  if (prep.pageIndex == kTabLensModel) prep.ShowPage(kTabLensModel);
  prep.Refresh();
  return Then::Redraw;
}

Then ChoosePrepset(PrepUI& prep, HWND page, int, int code) {
  // The drop-down sends other notifications too; only a choice counts. PrepsetChosen updates the
  // view itself, hence Then::Nothing below.
  if (Chosen(code)) PrepsetChosen(prep, page);
  return Then::Nothing;
}

// Channels, filtering and the output format.

Then SetAspect(PrepUI& prep, HWND, int id, int) {
  if (id == IDC_ASPECT_43) {
    SetOutputAspect(prep, 1.3333333333333333, "Set 4:3 aspect");
  } else if (id == IDC_ASPECT_1777) {
    SetOutputAspect(prep, 1.7777777777777777, "Set 16:9 aspect");
  } else {
    // Square pixels mean that the aspect equals width over height: the defaults 1920 and 1080 give
    // about 1.778. Doubles avoid an integer division, and a height of zero or less gives 1.
    const double width = Db(prep.scene).GetOr(1920, SHOT, prep.shot, SHOT_GYRO_OUTHRES),
                 height = Db(prep.scene).GetOr(1080, SHOT, prep.shot, SHOT_GYRO_OUTVRES);
    SetOutputAspect(prep, height > 0 ? width / height : 1, "Set 1:1 pixel aspect aspect");
  }
  return Then::Redraw;
}

Then ToggleInvert(PrepUI& prep, HWND page, int id, int) {
  Step(prep, "channel invert", [&] { SetShotPreInvert(prep.scene, prep.shot, int(Checked(page, id))); });
  return Then::Redraw;
}

/// A drop-down whose row is stored as it stands in a shot attribute, as one undo step.
template <int attribute>
Then ChooseShotRow(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  // The attribute is a template argument, so each instance has its own step name and setter. An
  // attribute other than the first two is treated as the VR mode, so a new one needs a branch both
  // here and in the step.
  const char* name = attribute == SHOT_PRECHAN     ? "Change channel"
                     : attribute == SHOT_PREINTERP ? "Change interpolation"
                                                   : "Change VR Mode";
  Step(prep, name, [&] {
    const int row = Selection(page, id);
    if constexpr (attribute == SHOT_PRECHAN)
      SetShotPreChannel(prep.scene, prep.shot, row);
    else if constexpr (attribute == SHOT_PREINTERP)
      SetShotPreInterp(prep.scene, prep.shot, row);
    else
      SetShotVRMode(prep.scene, prep.shot, row);
  });
  return Then::Redraw;
}

Then ChooseSubsample(PrepUI& prep, HWND page, int id, int code) {
  if (!Chosen(code)) return Then::Nothing;
  MrvI& s = prep.scene;
  // Rows 0, 1 and 2 become factors 1, 2 and 4. A missing selection of -1 is clamped to row 0,
  // since a negative shift would be undefined.
  const int factor = 1 << std::clamp(Selection(page, id), 0, 2);
  // Choosing the present factor again ends here, before the question and without an empty undo
  // step.
  if (factor == Db(s).GetOr(1, SHOT, prep.shot, SHOT_PRESUB)) return Then::Nothing;
  if (!Confirm(prep, kAskSubsample)) {
    // The drop-down already shows the refused row, so the dialog is refreshed from the unchanged
    // shot.
    prep.Refresh();
    return Then::Nothing;
  }
  Step(prep, "Change subsample", [&] {
    prep.PushValidateShot(false);
    SetShotSubsample(s, prep.shot, factor);
    prep.PushValidateShot(true);
  });
  return Then::Redraw;
}

Then ToggleApplyDistortion(PrepUI& prep, HWND page, int id, int) {
  // The check box has already flipped when the question appears, so a refusal refreshes the dialog
  // as well.
  if (!Confirm(prep, kAskDistortion)) {
    prep.Refresh();
    return Then::Nothing;
  }
  Step(
      prep, "Apply distortion", [&] { SetShotPreApply(prep.scene, prep.shot, int(Checked(page, id))); }, true);
  return Then::Redraw;
}

Then ToggleKeepAlpha(PrepUI& prep, HWND page, int id, int) {
  Step(prep, "Set keep-alpha status",
       [&] { Db(prep.scene).Put(int(Checked(page, id)), SHOT, prep.shot, SHOT_KEEPALPHA); });
  prep.Refresh();
  return Then::Redraw;
}

Then SetDepth(PrepUI& prep, HWND, int id, int) {
  switch (id) {
    case IDC_SHOT_8BIT: SetProcessDepth(prep, 0, "Set 8bit shot"); break;
    case IDC_SHOT_16BIT: SetProcessDepth(prep, 1, "Set 16bit shot"); break;
    case IDC_SHOT_HALF: SetProcessDepth(prep, 2, "Set half shot"); break;
    default: SetProcessDepth(prep, 3, "Set float shot"); break;
  }
  return Then::Redraw;
}

Then SetOutputDepth(PrepUI& prep, HWND, int id, int) {
  // The depth is also the index into the names below, so both must keep the same order. An id that
  // matches none of the three counts as float.
  const int depth = id == IDC_SHOT_8BITOUT ? 0 : id == IDC_SHOT_16BITOUT ? 1 : id == IDC_SHOT_HALFOUT ? 2 : 3;
  const char* names[] = {"Set 8bit-out shot", "Set 16bit-out shot", "Set half-out shot", "Set float-out shot"};
  Step(prep, names[depth], [&] { Db(prep.scene).Put(depth, SHOT, prep.shot, SHOT_16BITOUT); });
  prep.Refresh();
  return Then::Redraw;
}

Then ToggleMirror(PrepUI& prep, HWND page, int id, int) {
  const int bit = id == IDC_PREP_MIRRLR ? PREMIRROR_LEFT_RIGHT : PREMIRROR_TOP_BOTTOM;
  Step(prep, id == IDC_PREP_MIRRLR ? "Mirror left/right" : "Mirror top/bottom", [&] {
    // Both mirror directions share one attribute, so the stored value is read and only this
    // button's bit is set or cleared. The other direction stays as it was.
    const int mirror = Db(prep.scene).GetOr(0, SHOT, prep.shot, SHOT_PREMIRROR);
    SetShotPreMirror(prep.scene, prep.shot, Checked(page, id) ? mirror | bit : mirror & ~bit);
  });
  prep.Refresh();
  return Then::Redraw;
}

Then AddAlphaSequence(PrepUI& prep, HWND, int, int) {
  MrvI& s = prep.scene;
  // Begin, Accept and Cancel are called directly because Step always accepts. Here a cancelled
  // choice must leave no undo step behind.
  Db(s).Begin();
  if (ChooseAlphaSequence(s, prep.shot))
    Db(s).Accept("Add alpha sequence"_tr);
  else
    Db(s).Cancel();
  prep.Refresh();
  return Then::Redraw;
}

Then ToggleMaintainAspect(PrepUI&, HWND, int, int) {
  // This flips the stored flag rather than reading the check box, so the two agree only if they
  // agreed before the click. It is not an undo step.
  maintainAspect = !maintainAspect;
  return Then::Nothing;
}

// Each control has one row, and the first match wins. Several shared handlers treat any id they do
// not test for as their last case: another row with StepFrame would step one frame forward.
const PrepCommand kPrepCommands[] = {
    {IDC_PB_REWIND, StepFrame},
    {IDC_PB_TOEND, StepFrame},
    {IDC_PB_BACK1, StepFrame},
    {IDC_PB_FWD1, StepFrame},
    {IDC_PB_BACKKEY, StepToKey},
    {IDC_PB_FWDKEY, StepToKey},

    {IDC_PREP_MAKEKEYS, ToggleMakeKeys},
    {IDC_PREP_ENABLE, ToggleEnable},
    {IDC_PREP_DMODE, ChooseDisplayMode},
    {IDC_PREP_UPDATE, ChooseUpdate},
    {IDC_PREP_SHOWTRK, ToggleShowTrackers},
    {IDC_PREP_UNDO, UndoOrRedo},
    {IDC_PREP_REDO, UndoOrRedo},
    {IDC_PREP_MANAGER, OpenManager},
    {IDC_PREP_CONFIG, ChoosePrepset},

    {IDC_ASPECT_43, SetAspect},
    {IDC_ASPECT_1777, SetAspect},
    {IDC_ASPECT_SQUARE, SetAspect},
    {IDC_PREP_INVERT, ToggleInvert},
    {IDC_PREP_CHANNEL, ChooseShotRow<SHOT_PRECHAN>},
    {IDC_PREP_INTERP, ChooseShotRow<SHOT_PREINTERP>},
    {IDC_SHOT_VRMODE, ChooseShotRow<SHOT_VRMODE>},
    {IDC_PREP_SAMPLE, ChooseSubsample},
    {IDC_PREP_APPLYDIST, ToggleApplyDistortion},
    {IDC_SHOT_KEEPALPHA, ToggleKeepAlpha},
    {IDC_SHOT_ADDALPHA, AddAlphaSequence},
    {IDC_SHOT_8BIT, SetDepth},
    {IDC_SHOT_16BIT, SetDepth},
    {IDC_SHOT_HALF, SetDepth},
    {IDC_SHOT_FLOAT, SetDepth},
    {IDC_SHOT_8BITOUT, SetOutputDepth},
    {IDC_SHOT_16BITOUT, SetOutputDepth},
    {IDC_SHOT_HALFOUT, SetOutputDepth},
    {IDC_SHOT_FLOATOUT, SetOutputDepth},
    {IDC_PREP_MIRRLR, ToggleMirror},
    {IDC_PREP_MIRRTB, ToggleMirror},
    {IDC_PREP_MAINTAIN, ToggleMaintainAspect},

    {IDC_GYRO_TRANS, ChooseAxisMode},
    {IDC_GYRO_ROT, ChooseAxisMode},
    {IDC_GYRO_AUTOSCALE, AutoScale},
    {IDC_GYRO_ENA_ZOOM, ChooseAutoscaleAnimation},
    {IDC_GYRO_GETTRACK, GetStabTracks},
    {IDC_GYRO_ENA_RESAMPLE, ToggleResample},
    {IDC_GYRO_CLRTRACK, ClearStabTracks},
    {IDC_GYRO_SAVESEQ, SaveSequence},
    {IDC_GYRO_IMPORTFOV, ImportFov},
    {IDC_GYRO_IMPORTDISTORT, ImportLensDistortion},
    {IDC_GYRO_APPLYSTAB, ApplyStabilization},
    {IDC_GYRO_REMOVESTAB, ApplyStabilization},
    {IDC_GYRO_AFFPAD, ToggleApplyEffect},
    {IDC_GYRO_AFFDIST, ToggleApplyEffect},
    {IDC_GYRO_AFFSTAB, ToggleApplyEffect},

    {IDC_PREP_LENSNAME, ChooseLensPreset},
    {IDC_PREP_RELOADLENS, ReloadLensPreset},
    {IDC_PREP_OPENLENS, OpenLens},
    {IDC_PREP_LENSTYPE, ChooseLensType},
    {IDC_PREP_ANA6S1, ShowAnamorphicPage},
    {IDC_PREP_ANA6S2, ShowAnamorphicPage},
    {IDC_PREP_ANA6S3, ShowAnamorphicPage},
    {IDC_PREP_COLORNAME, ChooseColorMap},
    {IDC_PREP_RELOADCOLOR, ReloadColorMap},
    {IDC_PREP_OPENCOLOR, OpenColor},
    {IDC_PREP_WRCOLORMAP, WriteColorMap},
    {IDC_PREP_RIVADA, PressRivada},
    {IDC_PREP_ADDCKL, ToggleAddCheckLine},
    {IDC_PREP_DELCKL, RemoveCheckLine},
};

}  // namespace

// Returns a reference into the static table, so it stays valid. An unknown key gets the first
// record instead of an error.
const TipRecord& PrepButtonTip(std::string_view key) {
  for (const TipRecord& tip : kButtonTips)
    if (tip.Name() == key) return tip;
  return kButtonTips[0];
}

// Accepts both kinds of slash: "C:\maps/a.cube" gives "a.cube". A path that ends in a slash gives
// an empty name.
std::string PrepFileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the middle of the padded width, 1 + before + after, measured from the start of the image
// and scaled so that the image runs from -1 to 1. It reduces to after - before: 0.25 and 0.75 give
// 0.5, and equal paddings give 0.
double PaddingCentre(double before, double after) { return ((1 + before + after) / 2 - before) * 2 - 1; }

bool PrepMaintainAspect() { return maintainAspect != 0; }

void SelectPrepTab(PrepUI& prep, int tab) {
  // Posting returns at once and the page changes when the message is handled, so a handler on the
  // present page can finish first. Without a dialog window the call does nothing.
  if (prep.controls) PostMessage(prep.controls, kMsgShowPrepPage, tab);
}

// An id without a row is ignored. The search stops after the first match, whatever the handler
// answers.
void PrepUI::OnCommand(HWND page, int id, int code) {
  for (const PrepCommand& command : kPrepCommands)
    if (command.id == id) {
      if (command.run(*this, page, id, code) == Then::Redraw) UpdateView(false);
      return;
    }
}

// Which curves count depends on the open page, so the key buttons stop at different frames on
// different tabs. Filtering, color and region of interest look at fieldFrame, the other pages at
// frame; the caller must pass both.
bool PrepUI::HasKeyAt(int frame, int fieldFrame) const {
  MrvI& s = scene;
  auto keyed = [&](int attribute, int at) { return TrackAt(s, SHOT, shot, attribute).IsKeyed(at); };
  // While `rivada` is set, its three curves count on every tab, ahead of the page's own.
  if (rivada)
    for (int curve = 0; curve < 3; ++curve)
      if (IsShotCurveKeyedAt(s, shot, curve, fieldFrame)) return true;
  switch (pageIndex) {
    case kTabFiltering:
      return keyed(SHOT_PREBLUR, fieldFrame) || keyed(SHOT_PREHIPASS, fieldFrame) ||
             keyed(SHOT_PRELUMABLUR, fieldFrame) || FindShotChromaBlurKey(s, shot, fieldFrame) >= 0 ||
             FindShotDenoiseKey(s, shot, fieldFrame) >= 0;
    case kTabColor:
      return keyed(SHOT_PRELEVTRK, fieldFrame) || keyed(SHOT_PRECOLOR, fieldFrame) || keyed(SHOT_PREHUE, fieldFrame);
    case kTabRoi: return keyed(SHOT_PREROICTR, fieldFrame) || keyed(SHOT_PREROISIZ, fieldFrame);
    case kTabAdjust:
      return keyed(SHOT_GYRO_FIXMOT, frame) || keyed(SHOT_GYRO_FIXROT, frame) || keyed(SHOT_GYRO_FIXSCL, frame);
    case kTabLens: return keyed(SHOT_GYRO_FIXFOV, frame) || keyed(SHOT_PRESCALE, frame);
    case kTabLensModel:
      // A missing or unknown lens type is treated as classic, whose coefficients have curves of
      // their own. Other types are asked through their advanced parameters.
      if (const int type = Db(s).GetOr(kLensClassic, SHOT, shot, SHOT_PRELENSTYPE);
          !IsLensType(type) || type == kLensClassic)
        return keyed(SHOT_PREDISTORT, frame) || keyed(SHOT_PRECUBIC, frame) || keyed(SHOT_PREQUARTIC, frame) ||
               keyed(SHOT_PREVSCALE, frame) || keyed(SHOT_PREECCENTRICITY, frame);
      return Shots(s).ShotAdvParmsKeyedAt(shot, frame);
    case kTabStabilize: return keyed(SHOT_GYRO_FREQ, frame);
    default: return false;
  }
}

bool PrepUI::WriteCubeColorMap() {
  std::string name = PrepFileNamePart(Db(scene).GetS(SHOT, shot, SHOT_NAME));
  // Removes just the last extension: "plate.v2.exr" becomes "plate.v2". A dot at the very start is
  // kept, as cutting there would leave no name.
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string folder = GetLutsFolder();
  // The folder is created before the file dialog opens, because the suggested path points into it.
  CreateDirectories(folder);
  std::string path = folder + "/" + (name.empty() ? "colormap" : name) + ".cube";
  // Cancelling also returns false, but without the warning that a failed write shows.
  if (!ChooseFileName(true, path, {{"Iridas Cube", "*.cube"}}, "Write .cube ColorMap File"_tr, controls)) return false;
  // Level and color settings can be keyed, as HasKeyAt shows, but the map is written for a single
  // frame, the current one.
  const bool written = WriteShotColorLut(scene, shot, Focus(scene).CurrentFrame(), PrefInt(Pref::colorMapSides), path);
  // A map that could not be written is said so, rather than left to look like a success.
  if (!written) Warn(controls, kColorMapNotWritten);
  // SendMessage waits until the main window has handled the command, so the refresh and repaint
  // below come after it.
  if (HWND main = MainWindowOf(scene)) SendMessage(main, WM_COMMAND, IDM_FILE_LOOKSCRIPT);
  Refresh();
  RepaintAfterChange();
  return written;
}
