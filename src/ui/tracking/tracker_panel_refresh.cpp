// The Tracker panel's refresh: its controls show what the selected trackers share at the current frame.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/math/color.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/tracking/tracker_panel_controls.h"
#include "ui/tracking/tracker_panel_layout.h"
#include "ui/window/tracker_state_tips.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"

namespace {

/// The Tevra rows, shown in place of Size, Aspect and the placeholders while every selected tracker is a Tevra one.
constexpr int kTevraRows[] = {IDC_PLN_LABELMOTYPE, IDC_PLN_MOTYPE,  IDC_TRK_LABELPIX, IDC_TRK_PIXAUTO, IDC_TRK_SPNPIX,
                              IDC_PLN_SRCHROT,     IDC_PLN_SRCHSCL, IDC_PLN_DRIFT,    IDC_TRK_SMOOTH};
constexpr int kPatternRows[] = {IDC_TRK_LABELSZ,  IDC_TRK_SPNSZ,    IDC_TRK_LABELASP,   IDC_TRK_SPNASP,
                                IDC_TRK_DUMMYONE, IDC_TRK_DUMMYTWO, IDC_TRK_DUMMYTHREE, IDC_TRK_DUMMYFOUR};

/// The value that every selected tracker shares, within `tolerance`; nothing when none are selected or they differ.
std::optional<double> Shared(MrvI& scene, const std::function<double(int tracker)>& value, double tolerance = 1e-9) {
  std::optional<double> shared;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    const double v = value(tracker);
    if (!shared)
      shared = v;
    else if (std::fabs(*shared - v) > tolerance)
      return std::nullopt;
  }
  return shared;
}

/// 1 when every selected tracker has the property, 0 when none does, -1 when they differ or none are selected.
int SharedState(MrvI& scene, const std::function<bool(int tracker)>& has) {
  const std::optional<double> shared = Shared(scene, [&](int tracker) { return has(tracker) ? 1.0 : 0.0; });
  return shared ? int(*shared) : -1;
}

/// Blank where the selection differs; with nothing selected in create mode, it keeps the next new tracker's value.
void ShowSpinner(HWND panel, int id, std::optional<double> value, bool forNewTracker = false) {
  Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner || spinner->HasFocus()) return;
  if (!value && forNewTracker) {
    spinner->SetBlank(false);
    spinner->SetEnabled(true);
    return;
  }
  spinner->SetBlank(!value);
  if (value) spinner->SetValue(*value);
  spinner->SetEnabled(value.has_value());
}

/// A spinner is marked when some selected tracker has a key of its value at the frame; a right click then deletes.
void ShowKeyMarks(MrvI& scene, HWND panel, int frame) {
  const auto anyKeyed = [&](const std::function<bool(int tracker)>& keyed) {
    return std::ranges::any_of(Trackers(scene).SelectedTrackers(), keyed);
  };
  const auto trackKeyed = [&](int attribute) {
    return anyKeyed([&](int t) {
      return Db(scene).CountOrZero(TRACKER, t, attribute) > 0 &&
             TrackAt(scene, TRACKER, t, attribute).FindKey(frame) >= 0;
    });
  };
  const bool position = anyKeyed([&](int t) { return Trackers(scene).FindTkKey(t, frame) >= 0; });
  const bool size = anyKeyed([&](int t) { return Trackers(scene).FindTkPatternSizeKey(t, frame) >= 0; });
  const bool offset = anyKeyed([&](int t) { return Trackers(scene).FindTkOffsetKey(t, frame) >= 0; });
  const bool search = trackKeyed(TRACKER_XSRCH), weight = trackKeyed(TRACKER_WEIGHT);
  const std::pair<int, bool> marks[] = {{IDC_TRK_SPNPX, position}, {IDC_TRK_SPNPY, position}, {IDC_TRK_SPNSZ, size},
                                        {IDC_TRK_SPNASP, size},    {IDC_TRK_SPNSRX, search},  {IDC_TRK_SPNSRY, search},
                                        {IDC_TRK_SPNOFX, offset},  {IDC_TRK_SPNOFY, offset},  {IDC_TRK_SPNWEI, weight}};
  for (const auto& [id, keyed] : marks)
    if (Spinner* spinner = Spinner::Find(panel, id)) spinner->SetKeyed(keyed);
}

/// With nothing selected in create mode, the button keeps the state that the next new tracker gets.
void ShowSelectionState(MrvI& scene, HWND panel, int id, int state) {
  if (Trackers(scene).SelectedTrackers().empty() && UiState(scene).create_trk_mode) return;
  ShowTrackerButtonState(panel, id, state);
}

void ShowText(HWND panel, int id, const std::string& text) {
  if (Editor* field = Widget::Find<Editor>(panel, id); field && field->GetText() != text) field->SetText(text);
}

std::string FormatError(std::optional<double> pixels) {
  if (!pixels) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3lf hpix", *pixels);
  return text;
}

/// Shows a button's common state: a multi-state button its item, a latching one its pressed state.
void ShowItem(HWND panel, int id, int state) {
  if (PushButton* button = PushButton::Find(panel, id)) button->SetCurrentItem(std::max(0, state));
}

void ShowStateTip(HWND panel, int id, int state, TrackerStateButton kind) {
  if (PushButton* button = PushButton::Find(panel, id)) button->SetToolTip(TrackerStateTip(kind, state));
}

/// The colour each selected tracker is drawn in while unselected.
Color TrackerColor(MrvI& scene, const std::vector<int>& selected) {
  std::optional<int> shared;
  const int attribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  for (const int tracker : selected) {
    int color = Db(scene).Get<int>(TRACKER, tracker, attribute);
    if (color == kDefaultColor)
      color = int(PrefColor(Trackers(scene).IsTkZWT(tracker)                         ? UiColor::CamVuZWTTrackers
                            : Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                                     : UiColor::CamVuAutoTrackers));
    if (shared && *shared != color) return Color::FromPacked(kDefaultColor);
    shared = color;
  }
  return Color::FromPacked(shared.value_or(kDefaultColor));
}

void UpdateTrackerPanelRows(MrvI& scene, HWND panel, const std::vector<int>& selected) {
  const int frame = Focus(scene).CurrentFrame();
  const bool forNew = UiState(scene).create_trk_mode && selected.empty();
  const bool allTevra = !selected.empty() && std::ranges::all_of(selected, [&](int t) {
    return Db(scene).Get<int>(TRACKER, t, TRACKER_TYPE) == TKTYPE_TEVRA;
  });
  for (const int id : kTevraRows) ShowWindow(GetDlgItem(panel, id), allTevra ? SW_SHOW : SW_HIDE);
  for (const int id : kPatternRows) ShowWindow(GetDlgItem(panel, id), allTevra ? SW_HIDE : SW_SHOW);

  int kind = SharedState(scene, [&](int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_TYPE) != 0; }) < 0 ? -1 : 0;
  if (const auto common = Shared(scene, [&](int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_TYPE); }))
    kind = int(*common);
  else if (selected.empty() && UiState(scene).create_trk_mode)
    kind = PrefInt(Pref::defaultTrackerType);
  ShowItem(panel, IDC_TRK_TYPE, kind);
  const auto channel = Shared(scene, [&](int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_CHANNEL); });
  ShowItem(panel, IDC_TRK_CHANNEL, channel ? int(*channel) : 0);

  ShowTrackerButtonState(panel, IDC_TRK_HASOFF,
                         SharedState(scene, [&](int t) { return Trackers(scene).TkOffsetActive(t, frame); }));
  ShowTrackerButtonState(panel, IDC_TRK_HANDANIM,
                         SharedState(scene, [&](int t) { return Trackers(scene).TkHandAnimated(t, frame); }));
  ShowTrackerButtonState(panel, IDC_TRK_CLIFF, SharedState(scene, [&](int t) {
                           return Db(scene).Get<int>(TRACKER, t, TRACKER_CLIFFHANGER) != 0;
                         }));
  if (CheckBox* edit = Widget::Find<CheckBox>(panel, IDC_TRK_EDITOFF))
    edit->SetChecked(UiState(scene).edit_offsets != 0);

  // A zero-weighted tracker among others marks the button with a question.
  const int zwt = SharedState(scene, [&](int t) { return Trackers(scene).IsTkZWT(t); });
  if (PushButton* button = PushButton::Find(panel, IDC_TRK_ZWT))
    button->SetText(zwt < 0 && !selected.empty() ? "ZWT?" : "ZWT");

  ShowSpinner(
      panel, IDC_TRK_SPNGAIN,
      Shared(scene, [&](int t) { return -std::log2(std::max(1e-9, Db(scene).Get<double>(TRACKER, t, TRACKER_GAIN))); }),
      forNew);
  ShowSpinner(panel, IDC_TRK_SPNBRITE,
              Shared(scene, [&](int t) { return Db(scene).Get<double>(TRACKER, t, TRACKER_BRITE); }), forNew);
  const int autoPixels =
      SharedState(scene, [&](int t) { return Db(scene).GetOr(0, TRACKER, t, TRACKER_AUTO_PIX_PERCENT) != 0; });
  if (CheckBox* box = Widget::Find<CheckBox>(panel, IDC_TRK_PIXAUTO)) {
    box->SetState(autoPixels < 0 ? BST_INDETERMINATE : autoPixels ? BST_CHECKED : BST_UNCHECKED);
    box->SetEnabled(allTevra);
  }
  if (allTevra) {
    ShowSpinner(panel, IDC_TRK_SPNPIX,
                Shared(scene, [&](int t) { return Db(scene).GetOr(90.0, TRACKER, t, TRACKER_PIX_PERCENT); }));
    if (autoPixels != 0) Spinner::Find(panel, IDC_TRK_SPNPIX)->SetEnabled(false);
    ShowSpinner(panel, IDC_PLN_SRCHROT,
                Shared(scene, [&](int t) { return Db(scene).GetOr(0.0, TRACKER, t, TRACKER_PLANAR_ROT_RANGE); }));
    ShowSpinner(panel, IDC_PLN_SRCHSCL,
                Shared(scene, [&](int t) { return Db(scene).GetOr(0.0, TRACKER, t, TRACKER_PLANAR_SCALE_RANGE); }));
    ShowSpinner(panel, IDC_PLN_DRIFT,
                Shared(scene, [&](int t) { return Db(scene).GetOr(1, TRACKER, t, TRACKER_DRIFT_REDUCTION); }));
    ShowSpinner(panel, IDC_TRK_SMOOTH,
                Shared(scene, [&](int t) { return Db(scene).GetOr(0.0, TRACKER, t, TRACKER_SMOOTHING_LEVEL); }));
    const auto motion = Shared(scene, [&](int t) { return Db(scene).GetOr(0, TRACKER, t, TRACKER_PLANAR_MOTION); });
    int row = -1;
    for (size_t i = 0; motion && i < kMotionModels.size(); ++i)
      if (kMotionModels[i].value == int(*motion)) row = int(i);
    if (Boxer* list = Boxer::Find(panel, IDC_PLN_MOTYPE)) list->SetCurrent(row);
  }

  if (Swatch* swatch = Swatch::Find(panel, IDC_TRK_COLOR)) {
    swatch->SetEnabled(!selected.empty());
    if (!selected.empty()) swatch->SetBackgroundColor(TrackerColor(scene, selected));
  }
  ShowStateTip(panel, IDC_TRK_ENA, SharedState(scene, [&](int t) { return Trackers(scene).TkEnabled(t, frame); }),
               TrackerStateButton::Enable);
  ShowStateTip(panel, IDC_TRK_BWD, SharedState(scene, [&](int t) { return Trackers(scene).IsTkBackward(t); }),
               TrackerStateButton::Backwards);
  ShowStateTip(panel, IDC_TRK_DONE, SharedState(scene, [&](int t) { return Trackers(scene).IsTkDone(t); }),
               TrackerStateButton::Done);
  InvalidateRect(GetDlgItem(panel, IDC_TRK_MONITOR), nullptr, false);
}
}  // namespace

void ShowTrackerButtonState(HWND panel, int id, int state) {
  if (PushButton* button = PushButton::Find(panel, id)) button->SetChecked(state);
}

void UpdateTrackerPanel(MrvI& scene, HWND panel) {
  TrackerAccess& trackers = Trackers(scene);
  ShotAccess& shots = Shots(scene);
  InterfaceState& uiState = UiState(scene);
  const int frame = Focus(scene).CurrentFrame();
  const bool forNew = uiState.create_trk_mode && trackers.SelectedTrackers().empty();
  ShowSpinner(panel, IDC_TRK_SPNPX, Shared(scene, [&](int t) { return Trackers(scene).GetTkUV(t, frame).x; }));
  ShowSpinner(panel, IDC_TRK_SPNPY, Shared(scene, [&](int t) { return Trackers(scene).GetTkUV(t, frame).y; }));
  ShowSpinner(panel, IDC_TRK_SPNSZ, Shared(scene, [&](int t) { return Trackers(scene).GetTkSize(t, frame); }), forNew);
  ShowSpinner(panel, IDC_TRK_SPNASP, Shared(scene, [&](int t) { return Trackers(scene).GetTkAspect(t, frame); }),
              forNew);
  ShowSpinner(panel, IDC_TRK_SPNSRX, Shared(scene, [&](int t) { return Trackers(scene).GetTkSearchSize(t, frame).x; }),
              forNew);
  ShowSpinner(panel, IDC_TRK_SPNSRY, Shared(scene, [&](int t) { return Trackers(scene).GetTkSearchSize(t, frame).y; }),
              forNew);
  ShowSpinner(panel, IDC_TRK_SPNOFX, Shared(scene, [&](int t) { return Trackers(scene).GetTkOffset(t, frame).x; }));
  ShowSpinner(panel, IDC_TRK_SPNOFY, Shared(scene, [&](int t) { return Trackers(scene).GetTkOffset(t, frame).y; }));
  ShowSpinner(panel, IDC_TRK_SPNWEI, Shared(scene, [&](int t) { return Trackers(scene).GetTkWeight(t, frame); }),
              forNew);
  ShowKeyMarks(scene, panel, frame);
  ShowSpinner(panel, IDC_TRK_SPNAKEY,
              Shared(scene, [&](int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_AUTOKEY); }), forNew);
  ShowSpinner(panel, IDC_TRK_SPNMIX, Shared(scene, [&](int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_MIX); }),
              forNew);
  ShowSelectionState(scene, panel, IDC_TRK_DONE,
                     SharedState(scene, [&](int t) { return Trackers(scene).IsTkDone(t); }));
  ShowSelectionState(scene, panel, IDC_TRK_BWD,
                     SharedState(scene, [&](int t) { return Trackers(scene).IsTkBackward(t); }));
  ShowSelectionState(scene, panel, IDC_TRK_ENA,
                     SharedState(scene, [&](int t) { return Trackers(scene).TkEnabled(t, frame); }));
  ShowTrackerButtonState(panel, IDC_TRK_ZWT, SharedState(scene, [&](int t) { return Trackers(scene).IsTkZWT(t); }));
  ShowTrackerButtonState(panel, IDC_TRK_CREATE, uiState.create_trk_mode ? 1 : 0);
  ShowTrackerButtonState(panel, IDC_TRK_DELETE, uiState.delete_trk_mode ? 1 : 0);
  const std::vector<int> selected = trackers.SelectedTrackers();
  const bool one = selected.size() == 1;
  // Errors are in half-pixels across the image width; v runs over the height, so it is scaled by the aspect.
  std::optional<double> frameError, totalError;
  if (one) {
    const int tracker = selected.front();
    const int shot = trackers.GetTkShot(tracker);
    const double width = shots.GetShotImageSize(shot).width;
    const double aspect = shots.GetShotAspect(shot) > 0 ? shots.GetShotAspect(shot) : 1;
    const auto tracked = trackers.GetTkValidUV(tracker, frame);
    if (tracked && shots.IsShot360(shot)) {
      const auto solved = trackers.GetTkSolvedWorld(tracker, frame);
      if (solved)
        frameError = width * 0.5 *
                     PanoramaFrameError(*tracked,
                                        Objects(scene).GetObjTransformValue(
                                            Objects(scene).GetObjCamera(trackers.GetTkObject(tracker)), frame),
                                        *solved);
    } else if (const auto predicted = trackers.GetTkPredictedUV(tracker, frame); predicted && tracked) {
      frameError = width * 0.5 * std::hypot(tracked->x - predicted->x, (tracked->y - predicted->y) / aspect);
    }
    if (trackers.GetTkSolveStatus(tracker) != TKSOLVE_NONE) totalError = trackers.GetTkError(tracker) * 0.5 * width;
  }
  ShowText(panel, IDC_TRK_FERR, FormatError(frameError));
  ShowText(panel, IDC_TRK_TERR, FormatError(totalError));
  for (const int id : {IDC_TRK_DONE, IDC_TRK_BWD, IDC_TRK_ENA, IDC_TRK_FINAL, IDC_TRK_ZWT, IDC_MAKEKEY, IDC_TRK_HASOFF,
                       IDC_TRK_CLONEOFF, IDC_TRK_HANDANIM, IDC_TRK_CLIFF, IDC_TRK_EXACT, IDC_TRK_CHANNEL, IDC_TRK_TYPE})
    if (PushButton* button = PushButton::Find(panel, id))
      button->SetEnabled(!selected.empty() ||
                         (uiState.create_trk_mode && (id == IDC_TRK_TYPE || id == IDC_TRK_CHANNEL)));
  UpdateTrackerPanelRows(scene, panel, selected);
}
