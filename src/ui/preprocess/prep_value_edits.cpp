// The preprocessor's numeric fields. One drag of a spinner, or one typed value, is one undo step named after its
// setting: at each step of a drag the records since the drag's start are rolled back and the setting is applied
// afresh, so the step ends up holding one change.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/ids/camera_control_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/stabilizer.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/preprocess/prep_commands.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"

namespace {

// Turns spinner notifications from the preprocessor window into shot settings, view state and undo
// steps. PrepUI::OnSpinner finds the control's row in kValueEdits, opens an undo step on kBegin,
// and on kChange rolls back to the step's mark before it calls the row's apply function with an
// EditContext. Where spinners depend on one another, the apply functions read the siblings from
// the page, write the setting to the shot and then correct the siblings. kEnd accepts the step and
// kCancel drops it, while a change that arrives with no step open alters no setting. The frame and
// margin spinners bypass the table and use no undo step.
constexpr int kBegin = 1, kChange = 2, kEnd = 4, kCancel = 8;

/// The spinners whose change moves or resizes the preprocessed image, so that its cached frames go stale at once.
bool ChangesSize(int id) {
  // An id listed here makes OnSpinner put validation records into the undo step at its start and
  // after its changes; other ids get neither.
  switch (id) {
    case IDC_PREP_LCROPSPN:
    case IDC_PREP_WUSEDSPN:
    case IDC_PREP_RCROPSPN:
    case IDC_PREP_TCROPSPN:
    case IDC_PREP_HUSEDSPN:
    case IDC_PREP_BCROPSPN:
    case IDC_PREP_UCTRSPN:
    case IDC_PREP_VCTRSPN:
    case IDC_GYRO_OUTHEISPN:
    case IDC_GYRO_OUTASPSPN:
    case IDC_GYRO_OUTWIDSPN: return true;
    default: return false;
  }
}

// A spinner that is not on the page yields the fallback, so callers choose one that is harmless in
// their formula, such as 1 for a width they divide by.
double SpinnerValue(HWND page, int id, double fallback = 0) {
  const Spinner* spinner = Spinner::Find(page, id);
  return spinner ? spinner->Value() : fallback;
}
// The value is clamped to the spinner's own range for display, so the number shown can differ from
// the one just stored in the shot. Does nothing when the page has no such spinner.
void ShowSpinner(HWND page, int id, double value) {
  if (Spinner* spinner = Spinner::Find(page, id))
    spinner->SetValue(std::clamp(value, spinner->minimum, spinner->maximum));
}

/// What a change of one spinner does: `v` is its value, `page` its window.
struct EditContext {
  // The references last for one OnSpinner call, which builds the context on its stack, so an apply
  // function must not keep the context or its address.
  PrepUI& prep;
  MrvI& scene;
  HWND page;
  int id;
  double v;
  int k;   ///< the key frame
  int kr;  ///< the stabiliser's key frame
};
struct ValueEdit {
  int id;
  // English text that is translated when the step is accepted. OnSpinner keeps this pointer
  // between notifications, so it has to be a string that outlives the drag, as the table's
  // literals do.
  const char* undoName;
  // Runs after the rollback to the start of the drag, so it must set the whole value and never add
  // to what an earlier step left. A plain function pointer, so the lambdas in the table cannot
  // capture.
  void (*apply)(EditContext&);
};

// The caller picks the frame because the tracks differ: image settings are keyed at `k`,
// stabiliser settings at `kr`.
void KeyTrack(EditContext& c, int attribute, int frame) {
  TrackAt(c.scene, SHOT, c.prep.shot, attribute).SetKey(frame, c.v);
}

/// The three crop spinners of one axis become the two paddings of that axis.
void SetPaddingAxis(EditContext& c, bool horizontal) {
  const int before = horizontal ? IDC_PREP_LCROPSPN : IDC_PREP_TCROPSPN;
  const int used = horizontal ? IDC_PREP_WUSEDSPN : IDC_PREP_HUSEDSPN;
  const int after = horizontal ? IDC_PREP_RCROPSPN : IDC_PREP_BCROPSPN;
  // The used size is held at 1 or more because both paddings and the centre below are divided by
  // it.
  const double b = SpinnerValue(c.page, before), w = std::max(1.0, SpinnerValue(c.page, used, 1)),
               a = SpinnerValue(c.page, after);
  // Paddings are fractions of the used size, not pixels. With 100 before, 800 used and 300 after,
  // they become 0.125 and 0.375. The stored padding is read first so that the other axis keeps its
  // values.
  PrepPadding padding = GetShotPadding(c.scene, c.prep.shot);
  (horizontal ? padding.left : padding.top) = b / w;
  (horizontal ? padding.right : padding.bottom) = a / w;
  SetShotPadding(c.scene, c.prep.shot, padding);
  UpdatePrepAspect(c.scene, c.prep.shot);
  // The centre runs from -1 to 1 across the used part, with 0 in its middle, and the formula
  // reduces to (a - b) / w. For 100, 800 and 300 it shows (600 - 100) / 800 * 2 - 1 = 0.25.
  ShowSpinner(c.page, horizontal ? IDC_PREP_UCTRSPN : IDC_PREP_VCTRSPN, ((b + w + a) / 2 - b) / w * 2 - 1);
}

/// A new centre of the picture between its paddings: the padding on the side it moves to shrinks, or when that is
/// gone the other grows.
void SetCentreAxis(EditContext& c, bool horizontal) {
  // With the aspect maintained, one centre cannot move alone, so both axes are set from both
  // centre spinners, and the former paddings are replaced whichever axis was edited.
  if (PrepMaintainAspect()) {
    const double u = SpinnerValue(c.page, IDC_PREP_UCTRSPN), v = SpinnerValue(c.page, IDC_PREP_VCTRSPN);
    // Each axis gets paddings that sum to 2 * half, so width and height grow by the same factor.
    // For u = 0.2 and v = -0.4, half is 0.2: left 0.1, right 0.3, top 0.4, bottom 0, a sum of 0.4
    // both ways.
    const double half = std::max(std::abs(u), std::abs(v)) / 2;
    const PrepPadding padding{half - u / 2, half - v / 2, half + u / 2, half + v / 2};
    SetShotPadding(c.scene, c.prep.shot, padding);
    // The fractions go back to pixels for the four crop spinners, which would otherwise still show
    // the paddings from before the move.
    const double w = SpinnerValue(c.page, IDC_PREP_WUSEDSPN, 1), h = SpinnerValue(c.page, IDC_PREP_HUSEDSPN, 1);
    ShowSpinner(c.page, IDC_PREP_LCROPSPN, padding.left * w);
    ShowSpinner(c.page, IDC_PREP_RCROPSPN, padding.right * w);
    ShowSpinner(c.page, IDC_PREP_TCROPSPN, padding.top * h);
    ShowSpinner(c.page, IDC_PREP_BCROPSPN, padding.bottom * h);
    return;
  }
  const int beforeId = horizontal ? IDC_PREP_LCROPSPN : IDC_PREP_TCROPSPN;
  const int usedId = horizontal ? IDC_PREP_WUSEDSPN : IDC_PREP_HUSEDSPN;
  const int afterId = horizontal ? IDC_PREP_RCROPSPN : IDC_PREP_BCROPSPN;
  double before = SpinnerValue(c.page, beforeId), after = SpinnerValue(c.page, afterId);
  const double w = std::max(1.0, SpinnerValue(c.page, usedId, 1));
  // Both centres are put on a 0 to 1 scale across the used size. With 100 before, 800 used and 300
  // after, `now` is 0.625, and a requested 0 gives e = 0.5.
  const double e = (c.v + 1) / 2, now = ((before + w + after) / 2 - before) / w;
  // Each candidate solves (after - before) / w = c.v for one padding while the other stays put, so
  // applying either one alone reaches the requested centre.
  const double newAfter = w * (2 * e - 1) + before, newBefore = after + w * (1 - 2 * e);
  // The centre moves towards the start, so the padding after the picture shrinks first. From 100,
  // 800 and 300, a centre of 0 gives after = 100, while -0.25 would need after = -100, so before
  // grows to 500 instead.
  if (now > e) {
    if (newAfter >= 0)
      after = newAfter;
    else
      before = newBefore;
  } else {
    // The mirror case. From 100, 800 and 300, a centre of 0.5 would need before = -100, so after
    // grows to 500 and before stays at 100. An unchanged centre also lands here and gives back the
    // same paddings.
    if (newBefore >= 0)
      before = newBefore;
    else
      after = newAfter;
  }
  // The stored padding is read again so that only this axis is replaced.
  PrepPadding padding = GetShotPadding(c.scene, c.prep.shot);
  (horizontal ? padding.left : padding.top) = before / w;
  (horizontal ? padding.right : padding.bottom) = after / w;
  SetShotPadding(c.scene, c.prep.shot, padding);
  UpdatePrepAspect(c.scene, c.prep.shot);
  // Both paddings are written back, since either one may have changed; the next edit of this axis
  // starts from these spinners.
  ShowSpinner(c.page, beforeId, before);
  ShowSpinner(c.page, afterId, after);
}

void SetRoi(EditContext& c) {
  // All four edges are taken from the page whichever one was edited, because a key holds the whole
  // rectangle. Absent spinners default to the full 0 to 1 range.
  const PrepROI roi{{SpinnerValue(c.page, IDC_PREP_LROISPN), SpinnerValue(c.page, IDC_PREP_TROISPN)},
                    {SpinnerValue(c.page, IDC_PREP_RROISPN, 1), SpinnerValue(c.page, IDC_PREP_BROISPN, 1)}};
  SetShotROIKey(c.scene, c.prep.shot, c.k, roi);
}

/// High, low and gamma give the mid level: mid = 2^-gamma × (high − low) + low.
void SetLevelsFromGamma(EditContext& c) {
  const double high = SpinnerValue(c.page, IDC_PREP_HILEVSPN, 1), low = SpinnerValue(c.page, IDC_PREP_LOLEVSPN);
  const double gamma = SpinnerValue(c.page, IDC_PREP_GAMMASPN, 1);
  // Gamma 1 puts mid halfway and each further unit halves its distance from low: with low 0.2 and
  // high 1, gamma 1 gives 0.6 and gamma 2 gives 0.4.
  const double mid = std::pow(2.0, -gamma) * (high - low) + low;
  SetShotLevelsKey(c.scene, c.prep.shot, c.k, {low, mid, high});
  ShowSpinner(c.page, IDC_PREP_MIDLEVSPN, mid);
}
void SetLevelsFromMid(EditContext& c) {
  const double high = SpinnerValue(c.page, IDC_PREP_HILEVSPN, 1), low = SpinnerValue(c.page, IDC_PREP_LOLEVSPN);
  const double mid = SpinnerValue(c.page, IDC_PREP_MIDLEVSPN, 0.5);
  SetShotLevelsKey(c.scene, c.prep.shot, c.k, {low, mid, high});
  // The inverse of SetLevelsFromGamma: low 0, high 1 and mid 0.25 show gamma 2. With equal high
  // and low the ratio would divide by zero, and with mid at low the logarithm would have no finite
  // value, so the gamma spinner then stays as it was.
  if (high != low && mid > low) ShowSpinner(c.page, IDC_PREP_GAMMASPN, -std::log2((mid - low) / (high - low)));
}

void SetMotionComponent(EditContext& c, bool second) {
  // A key holds both components, so the current pair is read at the same frame and only one member
  // is replaced; otherwise an edit of u would wipe v.
  MvPoint motion = Shots(c.scene).GetShotStabDelta(c.prep.shot, c.kr);
  (second ? motion.y : motion.x) = c.v;
  Shots(c.scene).SetShotStabDeltaKey(c.prep.shot, c.kr, motion);
}

/// The focal length in millimetres becomes the field of view, or for a fisheye its scale parameter.
void SetFocalLength(EditContext& c) {
  const double plate = Shots(c.scene).GetShotBackPlateWidth(c.prep.shot);
  const int type = Db(c.scene).GetOr(kLensClassic, SHOT, c.prep.shot, SHOT_PRELENSTYPE);
  // A focal length of zero or less has no angle and would upset the divisions below. No key is
  // set, and the rollback before this call leaves the setting as it was when the drag began.
  if (c.v <= 0) return;
  // The range test relies on the fisheye types being consecutive in the lens enumeration, from
  // stereographic to orthographic.
  if (type >= kLensFisheyeStereographic && type <= kLensFisheyeOrthographic) {
    // Stereographic and equisolid lenses use a quarter of the plate width, the other fisheyes
    // half. For a 36 mm plate and a 9 mm lens that gives 1 and 2.
    const double factor = type == kLensFisheyeStereographic || type == kLensFisheyeEquisolid ? 0.25 : 0.5;
    Shots(c.scene).SetShotAdvParmKey(4, c.prep.shot, c.kr, plate * factor / c.v);
  } else {
    // The pinhole relation, in radians: a 36 mm plate with an 18 mm lens gives 2 * atan(1), a
    // right angle.
    Shots(c.scene).SetShotStabFOVKey(c.prep.shot, c.kr, 2 * std::atan(plate * 0.5 / c.v));
  }
}

// A new spinner needs a row here, since OnSpinner asserts on an id it cannot find. Rows that share
// an apply function belong to one compound setting and carry the same undo name.
const ValueEdit kValueEdits[] = {
    {IDC_EXPOSE_SPN, "Set exposure adj", [](EditContext& c) { KeyTrack(c, SHOT_PREEXPOSE, c.k); }},
    {IDC_PREP_LCROPSPN, "horizontal padding", [](EditContext& c) { SetPaddingAxis(c, true); }},
    {IDC_PREP_WUSEDSPN, "horizontal padding", [](EditContext& c) { SetPaddingAxis(c, true); }},
    {IDC_PREP_RCROPSPN, "horizontal padding", [](EditContext& c) { SetPaddingAxis(c, true); }},
    {IDC_PREP_TCROPSPN, "vertical padding", [](EditContext& c) { SetPaddingAxis(c, false); }},
    {IDC_PREP_HUSEDSPN, "vertical padding", [](EditContext& c) { SetPaddingAxis(c, false); }},
    {IDC_PREP_BCROPSPN, "vertical padding", [](EditContext& c) { SetPaddingAxis(c, false); }},
    {IDC_PREP_UCTRSPN, "Horizontal center", [](EditContext& c) { SetCentreAxis(c, true); }},
    {IDC_PREP_VCTRSPN, "Vertical center", [](EditContext& c) { SetCentreAxis(c, false); }},
    {IDC_PREP_LROISPN, "Region of interest", SetRoi},
    {IDC_PREP_TROISPN, "Region of interest", SetRoi},
    {IDC_PREP_RROISPN, "Region of interest", SetRoi},
    {IDC_PREP_BROISPN, "Region of interest", SetRoi},
    {IDC_PREP_HILEVSPN, "Set levels", SetLevelsFromGamma},
    {IDC_PREP_LOLEVSPN, "Set levels", SetLevelsFromGamma},
    {IDC_PREP_GAMMASPN, "Set levels", SetLevelsFromGamma},
    {IDC_PREP_MIDLEVSPN, "Set levels", SetLevelsFromMid},
    {IDC_PREP_COLORSPN, "Set color level", [](EditContext& c) { KeyTrack(c, SHOT_PRECOLOR, c.k); }},
    {IDC_PREP_HUESPN, "Set hue gain", [](EditContext& c) { KeyTrack(c, SHOT_PREHUE, c.k); }},
    {IDC_PREP_DISTORTSPN, "Predistortion", [](EditContext& c) { KeyTrack(c, SHOT_PREDISTORT, c.k); }},
    {IDC_PREP_SCALESPN, "image scaling", [](EditContext& c) { KeyTrack(c, SHOT_PRESCALE, c.k); }},
    {IDC_PREP_BLURSPN, "Pre-blur", [](EditContext& c) { SetShotBlurKey(c.scene, c.prep.shot, c.k, c.v); }},
    {IDC_GYRO_FREQSPN, "stabilize frequency",
     [](EditContext& c) {
       // The key comes first, so the reference is made with the new frequency already in the
       // track.
       KeyTrack(c, SHOT_GYRO_FREQ, c.kr);
       MakeStabilizeReference(c.scene, c.prep.shot);
     }},
    {IDC_GYRO_DUSPN, "stabilizer motion u", [](EditContext& c) { SetMotionComponent(c, false); }},
    {IDC_GYRO_MAXSCLSPN, "Maximum zoom",
     [](EditContext& c) { Db(c.scene).Put(c.v, SHOT, c.prep.shot, SHOT_GYRO_MAXSCL); }},
    {IDC_GYRO_DVSPN, "stabilizer motion v", [](EditContext& c) { SetMotionComponent(c, true); }},
    {IDC_GYRO_OUTHEISPN, "stab. output width",
     [](EditContext& c) { Db(c.scene).Put(int(std::lround(c.v)), SHOT, c.prep.shot, SHOT_GYRO_OUTVRES); }},
    {IDC_GYRO_DROTSPN, "stabilizer rotation", [](EditContext& c) { KeyTrack(c, SHOT_GYRO_FIXROT, c.kr); }},
    {IDC_GYRO_OUTASPSPN, "stab. output aspect",
     [](EditContext& c) {
       // The new aspect is stored before UpdatePrepAspect runs, so that the update can see it.
       Db(c.scene).Put(c.v, SHOT, c.prep.shot, SHOT_GYRO_OUTASP);
       UpdatePrepAspect(c.scene, c.prep.shot);
     }},
    {IDC_GYRO_DSCLSPN, "stabilizer scale",
     [](EditContext& c) { Shots(c.scene).SetShotStabScaleKey(c.prep.shot, c.kr, c.v); }},
    {IDC_GYRO_OUTWIDSPN, "stab. output width",
     [](EditContext& c) { Db(c.scene).Put(int(std::lround(c.v)), SHOT, c.prep.shot, SHOT_GYRO_OUTHRES); }},
    {IDC_GYRO_FOVSPN, "field of view",
     [](EditContext& c) { Shots(c.scene).SetShotStabFOVKey(c.prep.shot, c.kr, c.v); }},
    {IDC_GYRO_FLSPN, "focal length", SetFocalLength},
    {IDC_PREP_HIPASSSPN, "Pre-hi-pass", [](EditContext& c) { SetShotHipassKey(c.scene, c.prep.shot, c.k, c.v); }},
    {IDC_PREP_CUBICSPN, "PreCubic", [](EditContext& c) { KeyTrack(c, SHOT_PRECUBIC, c.k); }},
    {IDC_PREP_LUBLURSPN, "Pre-luma-blur", [](EditContext& c) { SetShotLumaBlurKey(c.scene, c.prep.shot, c.k, c.v); }},
    {IDC_PREP_CRBLURSPN, "Pre-chroma-blur",
     [](EditContext& c) { SetShotChromaBlurKey(c.scene, c.prep.shot, c.k, c.v); }},
    {IDC_PREP_DENOISESPN, "Pre-denoise", [](EditContext& c) { SetShotDenoiseKey(c.scene, c.prep.shot, c.k, c.v); }},
    {IDC_PREP_QUARTICSPN, "PreQuartic", [](EditContext& c) { KeyTrack(c, SHOT_PREQUARTIC, c.k); }},
    {IDC_PREP_VSCALESPN, "vertical scaling", [](EditContext& c) { KeyTrack(c, SHOT_PREVSCALE, c.k); }},
    {IDC_PREP_ECCENSPN, "eccentricity", [](EditContext& c) { KeyTrack(c, SHOT_PREECCENTRICITY, c.k); }},
};

// Returns a pointer into the static table, or null for an id without a row; the first match wins.
const ValueEdit* FindEdit(int id) {
  for (const ValueEdit& edit : kValueEdits)
    if (edit.id == id) return &edit;
  return nullptr;
}

}  // namespace

// `code` holds bits that may arrive together, so one call can begin, change and end an edit, and
// the blocks run in that order. kCancel is compared as a whole value and takes its own branch. A
// drag spreads the same phases over several calls, with the scene's held undo step and
// hasPendingName carrying the state between them.
void PrepUI::OnSpinner(HWND page, int id, int code) {
  const bool isFrame = id == IDC_PREP_FRAMESPN, isMargin = id == IDC_PREP_MARGINSPN;
  const ValueEdit* edit = isFrame || isMargin ? nullptr : FindEdit(id);
  // Only the dialog's own spinners notify it, and each of them has a setting above; the command port can drive only
  // spinners that are shown.
  if (!isFrame && !isMargin && !edit) AssertFailed("0");
  // Shared by the end and the cancelling of a frame drag: both unfreeze the view and settle the
  // view and the scene on the frame the spinner shows.
  auto endFrameDrag = [&] {
    dragging = 0;
    if (view) view->freeze = false;
    const int frame = FrameSpinnerValue();
    if (view) view->frame = frame;
    Focus(scene).SetFrame(frame);
  };
  bool changed = code & kChange;
  if (code == kCancel) {
    if (isFrame) {
      endFrameDrag();
    } else if (!isMargin && Db(scene).IsHolding()) {
      // Cancelling restores the settings, but frames prepared during the drag still show the
      // abandoned values, so they are invalidated and the GL caches flushed.
      Db(scene).Cancel();
      InvalidateShotFrames(scene, shot, true);
      Windows(scene).FlushGLCaches();
    }
    changed = false;
  } else {
    if (code & kBegin) {
      // Stays false until a change is applied, which is how kEnd tells a real edit from a click
      // that changed nothing.
      hasPendingName = false;
      if (isFrame) {
        dragging = 1;
        // Under kUpdateNeither the view holds its picture until endFrameDrag releases it.
        if (view && uptype == kUpdateNeither) view->freeze = true;
      } else if (!isMargin) {
        // A step still open from elsewhere is dropped first, so the new one holds nothing but this
        // edit.
        if (Db(scene).IsHolding()) Db(scene).Cancel();
        Db(scene).Begin();
        // Added before the SubStart mark, so the rollbacks during the drag leave it in place. It
        // is the counterpart of the PushValidateShot call made after the changes.
        if (ChangesSize(id)) Db(scene).AddUndo(std::make_unique<UndoValidateShot>(scene, shot, false, true));
        Db(scene).SubStart();
      }
    }
    if (code & kChange) {
      const double value = SpinnerValue(page, id);
      if (isMargin) {
        xmargin = value;
        if (view) view->margin = value;
      } else if (isFrame) {
        // The spinner's value is a double and frames are whole: 12.6 becomes 13.
        const int frame = int(std::lround(value));
        // Under kUpdateBoth the scene follows each move. In the other modes a drag moves just the
        // view, and endFrameDrag gives the scene its frame once; a change outside a drag sets both
        // at once.
        if (uptype == kUpdateBoth) {
          Focus(scene).SetFrame(frame);
          if (view) view->frame = frame;
        } else if (dragging) {
          if (view) view->frame = frame;
        } else {
          Focus(scene).SetFrame(frame);
          if (view) view->frame = frame;
        }
      } else if (Db(scene).IsHolding()) {
        // Returns to the SubStart mark, so ten moves of one drag leave the records of the tenth
        // and not of all ten. The key frames are asked for after this rollback.
        Db(scene).SubCancel();
        EditContext context{*this, scene, page, id, value, KeyFrame(true).frame, RawKeyFrame()};
        edit->apply(context);
        pendingUndoName = edit->undoName;
        hasPendingName = true;
      }
    }
    // The record made after an earlier move went with its rollback, so each move adds a new one
    // behind its change.
    if ((code & (kChange | kEnd)) && !dragging && edit && ChangesSize(id) && Db(scene).IsHolding())
      ::PushValidateShot(scene, shot, true);
    if (code & kEnd) {
      if (isFrame) {
        endFrameDrag();
      } else if (!isMargin && Db(scene).IsHolding()) {
        // Without an applied change the step is cancelled, so clicking a spinner and letting go
        // leaves no empty entry in the undo list.
        if (hasPendingName)
          Db(scene).Accept(Translate(pendingUndoName));
        else
          Db(scene).Cancel();
      }
    }
  }
  Refresh();
  if (view) view->Invalidate();
  if (rivada) SendMessage(rivada, kMsgRefresh);
  // Under kUpdateBoth the other windows are redrawn each time. In the other modes they wait for a
  // call that neither changed a value nor leaves a frame drag running, such as a lone kEnd or a
  // cancel.
  if (!(uptype != kUpdateBoth && (changed || dragging))) Windows(scene).RedrawAll();
}
