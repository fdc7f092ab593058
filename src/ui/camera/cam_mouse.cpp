// The camera view's mouse tools: pan, scrub and zoom; creating, selecting, moving and resizing trackers; the lasso.
// Every edit of the scene is one undo transaction, opened at the press and accepted at the release, so that a drag is
// undone in one step and a right click or Escape takes it back.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/splines.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "scene/items/script_graphics.h"
#include "scene/items/things/thing.h"
#include "script/objects/script_camera.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/selection_text.h"
#include "ui/mesh/light_panel.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/rooms.h"
#include "ui/window/time_scrub.h"
#include "widgets/cursors.h"

namespace {

/// A tracker or lasso drag starts only this far, in window pixels, from the press.
constexpr double kDeadZone = 4;
/// A note moves once the mouse has travelled this far, across and down together.
constexpr double kNoteDeadZone = 5;
/// Mouse movement to resize movement.
constexpr double kResizeGain = 0.3;
constexpr double kFineGain = 0.019999999552965164, kCoarseGain = 2, kNormalGain = 0.25;

bool KeyHeld(int key) { return GetAsyncKeyState(key) < 0; }

void Redraw(MrvI& scene) { scene.RedrawAll(); }

bool IsRectanglePick(const ScriptPick* pick) { return pick && pick->kind == ScriptPickKind::Rectangle; }

/// A left press while a script waits for a pick: a graphic is picked at once; a point or rectangle at the release.
/// True when the press went to the pick.
bool PressForScriptPick(CamView& view, const MvPoint& at) {
  ScriptCameraState& state = ScriptCamera(view.scene);
  const std::shared_ptr<ScriptPick> pick = state.pick;
  if (!pick || view.drag != CamDrag::None) return false;
  if (pick->kind == ScriptPickKind::Graphic) {
    // A miss keeps waiting.
    const int group = LineOverlayAt(view, at);
    const auto& groups = view.scene.Attached<ScriptGraphics>().Groups();
    if (group < 0 || group >= int(groups.size())) return true;
    state.CompletePick({.shot = view.shotIndex, .group = groups[group].name});
    Redraw(view.scene);
    return true;
  }
  view.drag = CamDrag::ScriptPick;
  view.dragPress = at;
  view.dragStart = view.FromWindow(at);
  SetCapture(view.hwnd);
  if (IsRectanglePick(pick.get()))
    ShowCursor(false);
  else
    view.savedCursor = SetCursor(LoadAppCursor(kCursorMove));
  Redraw(view.scene);
  return true;
}

/// The two opposite corners, least first.
ScriptPickResult RectanglePick(const CamView& view, const MvPoint& a, const MvPoint& b) {
  return {.shot = view.shotIndex,
          .first = {std::min(a.x, b.x), std::min(a.y, b.y)},
          .second = {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

}  // namespace

void CamView::CancelDrag() {
  const CamDrag old = std::exchange(drag, CamDrag::None);
  switch (old) {
    case CamDrag::None: return;
    case CamDrag::Pan:
      if (IsFollowing() && ShowsActiveObject()) {
        followOffset = dragStartPan;
        FollowSelection();
      } else {
        panX = dragStartPan.x;
        panY = dragStartPan.y;
      }
      UpdateMapping();
      InvalidateRect(hwnd);
      break;
    case CamDrag::Scrub: scrub_->CancelScrub(); break;
    case CamDrag::Zoom: ShowCursor(true); break;
    case CamDrag::Lasso:
      lassoPoints.clear();
      scene.Cancel();
      Redraw(scene);
      break;
    case CamDrag::MoveCheckline:
      scene.Cancel();
      Redraw(scene);
      break;
    case CamDrag::MoveNote:
    case CamDrag::AddCheckline:
      scene.Cancel();
      ShowCursor(true);
      Redraw(scene);
      break;
    case CamDrag::ScriptPick: {
      ScriptCameraState& state = ScriptCamera(scene);
      if (IsRectanglePick(state.pick.get()))
        ShowCursor(true);
      else
        SetCursor(std::exchange(savedCursor, nullptr));
      lassoPoints.clear();
      if (GetCapture() == hwnd) ReleaseCapture();
      state.CancelPick();
      Redraw(scene);
      return;
    }
    case CamDrag::CreateTracker:
    case CamDrag::MoveTracker:
    case CamDrag::ResizePattern:
    case CamDrag::ResizeSearch:
    case CamDrag::MoveOffset:
    case CamDrag::MoveKeepOffset:
      scene.Cancel();
      ShowCursor(true);
      ClosePopupView();
      scene.UpdateTkCache();
      Redraw(scene);
      break;
  }
  if (GetCapture() == hwnd) ReleaseCapture();
}

MvPoint CamView::AnchorMouse(const MvPoint& at) {
  dragStart = FromWindow(at);
  dragAnchor = at;
  dragGain = kNormalGain;
  return dragStart;
}

MvPoint CamView::ScaledDragPoint(WPARAM keys, const MvPoint& at) {
  const double gain = keys & MK_CONTROL ? kFineGain : keys & MK_SHIFT ? kCoarseGain : kNormalGain;
  const MvPoint size = ImageSize();
  const MvPoint d{2 * (at.x - dragAnchor.x) / (size.x * scaleX), 2 * (at.y - dragAnchor.y) / (size.y * scaleY)};
  const MvPoint result = dragStart + d * dragGain;
  if (gain != dragGain) {
    dragStart = result;
    dragAnchor = at;
    dragGain = gain;
  }
  return result;
}

void CamView::StartTrackerDrag(CamDrag kind, const MvPoint& at) {
  drag = kind;
  dragPress = dragAnchor = at;
  dragPastSlop = false;
  SetCapture(hwnd);
  ShowCursor(false);
  Redraw(scene);
}

void CamView::OnButtonDown(UINT message, WPARAM keys, const MvPoint& at) {
  if (message == WM_RBUTTONDOWN) {
    if (drag != CamDrag::None) {
      CancelDrag();
      return;
    }
    drag = CamDrag::Zoom;
    dragMoved = false;
    dragAnchor = dragPress = at;
    SetCapture(hwnd);
    ShowCursor(false);
    return;
  }
  if (drag != CamDrag::None) return;
  if (message == WM_LBUTTONDOWN && PressForScriptPick(*this, at)) return;
  if (message == WM_MBUTTONDOWN) {
    dragAnchor = dragPress = at;
    if (keys & MK_CONTROL) {
      drag = CamDrag::Scrub;
      scrub_->BeginScrub(scene, hwnd, objectIndex, keys & 0xFF, {int(at.x), int(at.y)});
    } else {
      drag = CamDrag::Pan;
      // While following, the pan moves the selection off the centre.
      dragStartPan = IsFollowing() && ShowsActiveObject() ? followOffset : MvPoint{panX, panY};
      SetCapture(hwnd);
    }
    return;
  }
  OnLeftButtonDown(keys, at);
}

void CamView::OnLeftButtonDown(WPARAM keys, const MvPoint& at) {
  if (objectIndex < 0 || objectIndex >= scene.Count(OBJECT)) return;
  const int frame = Frame();
  std::vector<int> selected = scene.SelectedTrackers();
  dragPress = at;
  if (GreenScreenEyedropperOn()) {
    // The Screen Keying panel's eyedropper: the click only picks the key colour.
    if (shotIndex < 0 || shotIndex >= scene.Count(SHOT) || scene.ActiveShot() < 0) return;
    RGBImage image;
    GetShotCache(scene, shotIndex).GetRGBImage(frame, std::nullopt, image);
    const MvPoint uv = FromWindow(at);
    if (const auto color = SampleImageAt(image, uv.x, uv.y)) {
      const auto byte = [](double value) { return std::clamp(int(std::lround(value * 255)), 0, 255); };
      scene.Begin();
      SetGreenScreenKeyFromColor(scene, scene.ActiveShot(),
                                 PackColor(byte((*color)[0]), byte((*color)[1]), byte((*color)[2])));
      scene.Accept("Set screen matte color");
      EndGreenScreenEyedropper();
      Redraw(scene);
    }
    return;
  }
  if (const int note = NoteAt(*this, at, frame); note >= 0) {
    StartNoteDrag(note, at);
    return;
  }
  if (KeyHeld('C') || (scene.create_trk_mode && TrackerAt(*this, at) < 0)) {
    // Create a tracker at the click; the drag then places it like a move. The tracker room shows its settings: only
    // its panels, as a room tab's panel command does, since a new layout would replace this view during its press.
    if (KeyHeld('C') && scene.mainWindow && !WindowState(scene).panelWindows[PANEL_TRACKER])
      RoomManager::ChangeRoomById(scene, PANEL_TRACKER, true);
    scene.view_flags |= VIEW_TRACKERS;
    scene.Begin();
    // Created in one eye's view while the other eye's tracker is selected, the two become a stereo pair.
    const int partner = StereoPartnerCandidate(scene, objectIndex);
    MakeObjectActive();
    CreateTrackerAt(*this, AnchorMouse(at));
    if (partner >= 0) LinkStereoPair(scene, partner);
    scene.SubStart();
    OpenPopupTrackerView(1);
    StartTrackerDrag(CamDrag::CreateTracker, at);
    dragAnchor = at;
    return;
  }
  if (selected.size() == 1 && (KeyHeld('Z') || KeyHeld(VK_OEM_7))) {
    MoveSelectedToClick(at);
    return;
  }
  if (scene.peel_mode) {
    // The trail through a detected feature becomes a tracker of the shown object.
    if (const int blip = BlipAt(*this, at, shotIndex, frame); blip >= 0) {
      scene.Begin();
      MakeObjectActive();
      TrackerFromBlip(scene, objectIndex, frame, blip);
      scene.UpdateTkCache();
      scene.Accept("Peel blip to tracker");
      Redraw(scene);
      return;
    }
  }
  if (ShowsActiveObject() && selected.size() == 1 && !scene.IsTkDone(selected[0])) {
    const int handles = TrackerHandleAt(*this, selected[0], at);
    if (handles & (kHandleSearch | kHandlePattern)) {
      scene.Begin();
      scene.SubStart();
      StartTrackerDrag(handles & kHandleSearch ? CamDrag::ResizeSearch : CamDrag::ResizePattern, at);
      return;
    }
    if (handles & kHandleOffset) {
      scene.Begin();
      StartOffsetDrag(keys & MK_SHIFT ? CamDrag::MoveKeepOffset : CamDrag::MoveOffset, at);
      return;
    }
  }
  const int tracker = TrackerAt(*this, at);
  if (tracker < 0) {
    PressEmptySpace(keys, at);
    return;
  }
  if (CoordSetupStep(scene) != CoordinateStep::Off) {
    // A three-point coordinate set-up takes the tracker as its next point.
    if (!ShowsActiveObject()) {
      MessageBeep();
      return;
    }
    PickCoordinateTracker(scene, tracker);
    Redraw(scene);
    return;
  }
  if (LightPickMode() != LightPick::None) {
    // The Light panel waits for the source or the target of its ray.
    scene.Begin();
    PickLightRayTracker(scene, tracker);
    scene.Accept("Set ray to tracker");
    Redraw(scene);
    return;
  }
  if (keys & MK_CONTROL) {
    // Links the one selected tracker with this one: within its object, or across a stereo pair.
    if (!IsPairableWithSelected(scene, tracker)) {
      MessageBeep();
      return;
    }
    scene.Begin();
    LinkStereoPair(scene, tracker, keys & MK_SHIFT);
    scene.Accept("Set linked tracker");
    Redraw(scene);
    return;
  }
  if (keys & MK_SHIFT) {
    if (!ShowsActiveObject()) {
      MessageBeep();
      return;
    }
    scene.Begin();
    scene.SetTkSelected(tracker, !scene.IsTkSelected(tracker));
    scene.Accept("Toggle Selection");
    Redraw(scene);
    return;
  }
  if (scene.delete_trk_mode) {
    scene.Begin();
    const int list[] = {tracker};
    DeleteTrackers(scene, list);
    scene.Accept("Delete tracker");
    Redraw(scene);
    return;
  }
  if (scene.IsTkDone(tracker)) {
    scene.Begin();
    MakeObjectActive();
    scene.ClearTkSelection();
    scene.SetTkSelected(tracker);
    scene.Accept("Select tracker");
    Redraw(scene);
    return;
  }
  if (scene.edit_offsets && scene.TkOffsetActive(tracker, frame)) {
    // In offset mode a click on a tracker drags its offset.
    scene.Begin();
    MakeObjectActive();
    scene.ClearTkSelection();
    scene.SetTkSelected(tracker);
    StartOffsetDrag(CamDrag::MoveOffset, at);
    return;
  }
  // Select it and move it; the tracker keeps its distance from the mouse.
  scene.Begin();
  MakeObjectActive();
  scene.ClearTkSelection();
  scene.SetTkSelected(tracker);
  scene.SetTkEnabled(tracker, frame, true);
  scene.SubStart();
  AnchorMouse(at);
  MvPoint position = scene.GetTkUV(tracker, frame);
  if (HitTracker(*this, tracker, at) == kHitSearch) GetTkGuessUV(scene, tracker, frame, position);
  dragStart = dragStart + (position - FromWindow(at));
  OpenPopupTrackerView(0);
  StartTrackerDrag(CamDrag::MoveTracker, at);
}

void CamView::MoveSelectedToClick(const MvPoint& at) {
  if (!ShowsActiveObject()) {
    MessageBeep();
    return;
  }
  const int tracker = scene.SelectedTrackers()[0], frame = Frame();
  scene.Begin();
  scene.SetTkEnabled(tracker, frame, true);
  const MvPoint uv = AnchorMouse(at);
  scene.SubStart();
  scene.SetTkKey(tracker, frame, uv);
  RunTrackerAtFrame(scene, tracker, frame);
  RefreshTkSolve(scene, tracker, frame);
  OpenPopupTrackerView(1);
  StartTrackerDrag(CamDrag::MoveTracker, at);
  dragPastSlop = true;
}

void CamView::StartLasso(WPARAM keys, const MvPoint& at, bool keepSelection) {
  scene.Begin();
  MakeObjectActive();
  if (!keepSelection) scene.ClearTkSelection();
  scene.SubStart();
  drag = CamDrag::Lasso;
  lassoSolved = keys & MK_CONTROL;
  lassoPoints = {FromWindow(at)};
  dragAnchor = at;
  SetCapture(hwnd);
  Redraw(scene);
}

void CamView::PressEmptySpace(WPARAM keys, const MvPoint& at) {
  const bool shift = keys & MK_SHIFT;
  if (scene.primaryPanel == PANEL_LENS) {
    // A checkline's end or body: select it and drag it.
    if (int code = 0; ChecklineAt(*this, at, objectIndex, code)) {
      const ThingPtr line =
          MakeThing(scene, THING_CHECKLINE, PackChecklineIndex(objectIndex, code >> 2, (code & 3) - 1));
      scene.Begin();
      MakeObjectActive();
      SelectThing(scene, line.get());
      scene.SubStart();
      checklineCorner = code;
      drag = CamDrag::MoveCheckline;
      dragAnchor = dragPress = at;
      dragPastSlop = false;
      SetCapture(hwnd);
      Redraw(scene);
      return;
    }
  }
  if (scene.create_ckl_mode) {
    // A new checkline from the press; the drag places its second end.
    scene.Begin();
    MakeObjectActive();
    const int line = scene.AddCheckLine(objectIndex);
    const MvPoint uv = FromWindow(at);
    scene.Put(uv, OBJECT, objectIndex, OBJ_CKLINE, 2 * line);
    scene.Put(uv, OBJECT, objectIndex, OBJ_CKLINE, 2 * line + 1);
    const ThingPtr thing = MakeThing(scene, THING_CHECKLINE, PackChecklineIndex(objectIndex, line, 1));
    SelectThing(scene, thing.get());
    scene.Put(Frame(), OBJECT, objectIndex, OBJ_CKLFRM);
    scene.SubStart();
    checklineCorner = 4 * line + 2;
    drag = CamDrag::AddCheckline;
    dragAnchor = dragPress = at;
    SetCapture(hwnd);
    ShowCursor(false);
    Redraw(scene);
    return;
  }
  const ThingPtr thing = ThingAt(*this, at);
  const int kind = thing ? thing->Kind() : 0;
  if (thing && !(kind == THING_MESH && scene.zdrop_lock)) {
    if (kind == THING_MESH && shift) {
      scene.Begin();
      SelectMesh(scene, thing->Index(), !IsMeshSelected(scene, thing->Index()));
      scene.Accept("Toggle Mesh Selection");
      Redraw(scene);
      return;
    }
    if (shift) {
      StartLasso(keys, at, true);
      return;
    }
    scene.Begin();
    if (kind == THING_TRACKER) {
      // Another object's tracker: that object becomes the active one.
      const int tracker = thing->Index();
      scene.SetActiveObject(scene.GetTkObject(tracker));
      scene.ClearTkSelection();
      scene.SetTkSelected(tracker);
      scene.Accept("Switch and Select");
    } else {
      SelectThing(scene, thing.get());
      scene.Accept("Select something");
    }
    Redraw(scene);
    return;
  }
  if (shift) {
    StartLasso(keys, at, true);
  } else if (scene.zdrop_lock && scene.SelectedTrackers().size() == 1) {
    MoveSelectedToClick(at);
  } else {
    StartLasso(keys, at, false);
  }
}

void CamView::StartNoteDrag(int note, const MvPoint& at) {
  dragNote = scene.Get<Ruid>(NOTE, note, NOTE_RUID);
  drag = CamDrag::MoveNote;
  dragMoved = false;
  dragPress = at;
  scene.Begin();
  Redraw(scene);
  SetCapture(hwnd);
  ShowCursor(false);
}

void CamView::DragNote(const MvPoint& at) {
  if (!dragMoved && std::abs(at.x - dragPress.x) + std::abs(at.y - dragPress.y) < kNoteDeadZone) return;
  dragMoved = true;
  int note = -1;
  for (int i = 0; i < scene.CountOrZero(NOTE); ++i)
    if (scene.Get<Ruid>(NOTE, i, NOTE_RUID) == dragNote) note = i;
  if (note < 0) return;
  // A note pinned to the window keeps its place in the window, whatever the zoom.
  const bool pinned = scene.Get<int>(NOTE, note, NOTE_STATIONARY);
  const auto local = [&](const MvPoint& p) {
    return pinned ? MvPoint{2 * (p.x + 0.5) / std::max(clientWidth, 1) - 1,
                            2 * (p.y + 0.5) / std::max(clientHeight, 1) - 1}
                  : FromWindow(p);
  };
  scene.Cancel();
  scene.Begin();
  const MvPoint stored = scene.Get<MvPoint>(NOTE, note, NOTE_POS);
  scene.Put(stored + (local(at) - local(dragPress)), NOTE, note, NOTE_POS);
  Redraw(scene);
}

void CamView::DragCheckline(const MvPoint& at) {
  if (drag == CamDrag::MoveCheckline && !dragPastSlop) {
    if (std::abs(at.x - dragPress.x) <= kDeadZone && std::abs(at.y - dragPress.y) <= kDeadZone) return;
    dragPastSlop = true;
  }
  const int line = checklineCorner >> 2, end = checklineCorner & 3;
  if (line >= scene.CountOrZero(OBJECT, objectIndex, OBJ_CKLINE) / 2) return;
  scene.SubCancel();
  const MvPoint p = FromWindow(at);
  if (end == 0) {
    const MvPoint shift = p - FromWindow(dragAnchor);
    for (const int entry : {2 * line, 2 * line + 1})
      scene.Put(scene.Get<MvPoint>(OBJECT, objectIndex, OBJ_CKLINE, entry) + shift, OBJECT, objectIndex, OBJ_CKLINE,
                entry);
  } else {
    scene.Put(p, OBJECT, objectIndex, OBJ_CKLINE, 2 * line + end - 1);
  }
  Redraw(scene);
}

void CamView::StartOffsetDrag(CamDrag kind, const MvPoint& at) {
  scene.SubStart();
  dragMoved = false;
  StartTrackerDrag(kind, at);
  if (kind == CamDrag::MoveOffset) OpenPopupTrackerView(0);
}

void CamView::DragOffset(const MvPoint& at) {
  if (drag == CamDrag::MoveOffset && !dragMoved) {
    if (std::abs(at.x - dragPress.x) + std::abs(at.y - dragPress.y) < kNoteDeadZone) return;
    dragMoved = true;
  }
  scene.SubCancel();
  const std::vector<int> selected = scene.SelectedTrackers();
  if (selected.size() == 1) {
    const int tracker = selected[0], frame = Frame();
    const MvPoint change = (FromWindow(at) - FromWindow(dragAnchor)) * kResizeGain;
    const MvPoint offset = scene.GetTkOffset(tracker, frame);
    if (drag == CamDrag::MoveOffset) {
      scene.SetTkOffsetKey(tracker, frame, offset + change);
      OpenPopupTrackerView(2);
      PlacePopupView();
    } else {
      // The offset point stays where it is drawn; the change stays at this frame.
      const int next = frame + (scene.IsTkBackward(tracker) ? -1 : 1);
      if (scene.TkOffsetActive(tracker, next)) scene.SetTkOffsetKey(tracker, next, scene.GetTkOffset(tracker, next));
      scene.SetTkKey(tracker, frame, scene.GetTkUV(tracker, frame, true) + change, true);
      scene.SetTkOffsetKey(tracker, frame, offset - change);
      RunTrackerAtFrame(scene, tracker, frame);
      RefreshTkSolve(scene, tracker, frame);
    }
  }
  Redraw(scene);
}

void CamView::DragTracker(WPARAM keys, const MvPoint& at) {
  if (!dragPastSlop) {
    if (std::abs(at.x - dragPress.x) <= kDeadZone && std::abs(at.y - dragPress.y) <= kDeadZone) return;
    dragPastSlop = true;
  }
  scene.SubCancel();
  MvPoint p = ScaledDragPoint(keys, at);
  const std::vector<int> selected = scene.SelectedTrackers();
  if (selected.size() == 1) {
    const int tracker = selected[0], frame = Frame();
    const int type = scene.GetTkType(tracker);
    const bool snaps =
        type == TKTYPE_BLACK_SPOT || type == TKTYPE_WHITE_SPOT || type == TKTYPE_SYMMETRIC || type == TKTYPE_NEURAL;
    if (snaps && !KeyHeld(VK_MENU)) {
      const PatternMatch match = MatchTrackerAtFrame(scene, tracker, frame, p, 3.0);
      const MvPoint size = ImageSize();
      if (match && std::abs(match.position.x - p.x) <= 4 / size.x && std::abs(match.position.y - p.y) <= 4 / size.y)
        p = match.position;
    }
    scene.SetTkKey(tracker, frame, p);
    RunTrackerAtFrame(scene, tracker, frame);
    RefreshTkSolve(scene, tracker, frame);
    OpenPopupTrackerView(2);
    PlacePopupView();
  }
  Redraw(scene);
}

void CamView::ResizeTracker(const MvPoint& at) {
  scene.SubCancel();
  const std::vector<int> selected = scene.SelectedTrackers();
  if (selected.size() == 1) {
    const int tracker = selected[0], frame = Frame();
    const MvPoint change = (FromWindow(at) - FromWindow(dragAnchor)) * kResizeGain;
    if (drag == CamDrag::ResizePattern) {
      const MvPoint size = scene.GetTkPatternSize(tracker, frame) + change;
      scene.SetTkPatternSizeKey(tracker, frame, {std::max(size.x, 0.0001), std::max(size.y, 0.0001)});
    } else {
      const MvPoint size = scene.GetTkSearchSize(tracker, frame) + change;
      scene.SetTkSearchSizeKey(tracker, frame, {std::max(size.x, 0.0), std::max(size.y, 0.0)});
    }
  }
  Redraw(scene);
}

void CamView::DragLasso(WPARAM keys, const MvPoint& at) {
  lassoPoints.push_back(FromWindow(at));
  MakeLassoRectangle(lassoPoints, scene.rectangular_lasso);
  if (lassoPoints.size() >= 3) {
    scene.SubCancel();
    if (keys & MK_CONTROL) lassoSolved = true;
    if (scene.primaryPanel == PANEL_ROTO && GetCurrentSpline(scene) >= 0) {
      const LassoMode mode = keys & MK_CONTROL ? LassoMode::Remove
                             : keys & MK_SHIFT ? LassoMode::Add
                                               : LassoMode::Replace;
      LassoSelectSplinePoints(scene, lassoPoints, Frame(), mode);
    } else if (scene.lasso_meshes) {
      LassoSelectMeshes(*this, lassoPoints);
    } else {
      for (const int tracker : LassoSelectTrackers(*this, lassoPoints, lassoSolved)) scene.SetTkSelected(tracker);
    }
  }
  Redraw(scene);
}

void CamView::OnMouseMove(WPARAM keys, const MvPoint& at) {
  switch (drag) {
    case CamDrag::None: ShowReadout(at); return;
    case CamDrag::Pan:
      if (IsFollowing() && ShowsActiveObject()) {
        followOffset = dragStartPan + (at - dragAnchor);
        FollowSelection();
      } else {
        fitted = false;
        panX = dragStartPan.x + at.x - dragAnchor.x;
        panY = dragStartPan.y + at.y - dragAnchor.y;
      }
      UpdateMapping();
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      return;
    case CamDrag::Scrub: scrub_->ScrubTo(keys, {int(at.x), int(at.y)}); return;
    case CamDrag::Zoom:
      if (std::abs(dragAnchor.y - at.y) < 3) return;
      ZoomSteps(dragPress, dragAnchor.y - at.y);
      dragAnchor.y = at.y;
      dragMoved = true;
      return;
    case CamDrag::CreateTracker:
    case CamDrag::MoveTracker: DragTracker(keys, at); return;
    case CamDrag::ResizePattern:
    case CamDrag::ResizeSearch: ResizeTracker(at); return;
    case CamDrag::MoveOffset:
    case CamDrag::MoveKeepOffset: DragOffset(at); return;
    case CamDrag::Lasso: DragLasso(keys, at); return;
    case CamDrag::MoveNote: DragNote(at); return;
    case CamDrag::MoveCheckline:
    case CamDrag::AddCheckline: DragCheckline(at); return;
    case CamDrag::ScriptPick:
      // A rectangle shows its outline as the lasso does.
      if (IsRectanglePick(ScriptCamera(scene).pick.get())) {
        const ScriptPickResult box = RectanglePick(*this, dragStart, FromWindow(at));
        lassoPoints = {box.first, {box.second.x, box.first.y}, box.second, {box.first.x, box.second.y}};
        Redraw(scene);
      }
      return;
  }
}

void CamView::OnButtonUp(UINT message, WPARAM keys, const MvPoint& at) {
  const CamDrag old = drag;
  if (message == WM_LBUTTONUP && old == CamDrag::ScriptPick) {
    drag = CamDrag::None;
    if (GetCapture() == hwnd) ReleaseCapture();
    ScriptCameraState& state = ScriptCamera(scene);
    const MvPoint release = FromWindow(at);
    ScriptPickResult result{.shot = shotIndex, .first = release};
    if (IsRectanglePick(state.pick.get())) {
      lassoPoints.clear();
      ShowCursor(true);
      result = RectanglePick(*this, dragStart, release);
    } else {
      SetCursor(std::exchange(savedCursor, nullptr));
    }
    state.CompletePick(result);
    Redraw(scene);
    return;
  }
  if (message == WM_RBUTTONUP) {
    if (old != CamDrag::Zoom) return;
    drag = CamDrag::None;
    ReleaseCapture();
    ShowCursor(true);
    if (!dragMoved) ShowContextMenu(at);
    return;
  }
  if (message == WM_MBUTTONUP) {
    if (old == CamDrag::Scrub) {
      drag = CamDrag::None;
      scrub_->EndScrub();
    } else if (old == CamDrag::Pan) {
      drag = CamDrag::None;
      ReleaseCapture();
    }
    return;
  }
  switch (old) {
    case CamDrag::CreateTracker:
    case CamDrag::MoveTracker:
    case CamDrag::ResizePattern:
    case CamDrag::ResizeSearch:
    case CamDrag::MoveOffset:
    case CamDrag::MoveKeepOffset: {
      drag = CamDrag::None;
      const char* name = old == CamDrag::CreateTracker    ? "Create Tracker"
                         : old == CamDrag::ResizePattern  ? "Resize Tracker"
                         : old == CamDrag::ResizeSearch   ? "Resize Search"
                         : old == CamDrag::MoveOffset     ? "Change offset channel"
                         : old == CamDrag::MoveKeepOffset ? "Drag tracker, not offset"
                         : dragPastSlop                   ? "Move Tracker"
                                                          : "Select Tracker";
      if (old == CamDrag::MoveTracker && dragPastSlop) {
        // The cursor reappears over the tracker, which moved more finely than the mouse.
        const std::vector<int> selected = scene.SelectedTrackers();
        if (selected.size() == 1) {
          const MvPoint p = ToWindow(scene.GetTkUV(selected[0], Frame()));
          POINT screen{int(std::lround(p.x)), int(std::lround(p.y))};
          ClientToScreen(hwnd, &screen);
          SetCursorPos(screen.x, screen.y);
        }
      }
      scene.Accept(name);
      scene.UpdateTkCache();
      ClosePopupView();
      ReleaseCapture();
      ShowCursor(true);
      Redraw(scene);
      return;
    }
    case CamDrag::Lasso: {
      drag = CamDrag::None;
      if (lassoPoints.size() < 2) {
        lassoSolved ? scene.Cancel() : scene.Accept("Clear Selection");
      } else if (scene.delete_trk_mode) {
        DeleteSelectedTrackers(scene);
        scene.Accept("Delete lassoed trackers");
      } else {
        scene.Accept("Lasso Selection");
      }
      lassoPoints.clear();
      ReleaseCapture();
      Redraw(scene);
      return;
    }
    case CamDrag::MoveNote:
      drag = CamDrag::None;
      dragMoved ? scene.Accept("Moved note") : scene.Cancel();
      ReleaseCapture();
      ShowCursor(true);
      Redraw(scene);
      return;
    case CamDrag::MoveCheckline:
      drag = CamDrag::None;
      if (dragPastSlop) {
        scene.Put(Frame(), OBJECT, objectIndex, OBJ_CKLFRM);
        scene.Accept("Move checkline");
      } else {
        scene.Accept("Select checkline");
      }
      ReleaseCapture();
      Redraw(scene);
      return;
    case CamDrag::AddCheckline:
      drag = CamDrag::None;
      scene.Accept("Add Checkline");
      ReleaseCapture();
      ShowCursor(true);
      Redraw(scene);
      ShowChecklineMenu(at);
      return;
    default: (void)keys; return;
  }
}

void CamView::ShowReadout(const MvPoint& at) const {
  const MvPoint uv = FromWindow(at);
  const MvPoint size = ImageSize();
  char text[512];
  std::snprintf(text, sizeof text, "X: %10.1lf\tY: %10.1lf\tU: %10.4lf\tV: %10.4lf\t%s: %s%s", (uv.x + 1) / 2 * size.x,
                (uv.y + 1) / 2 * size.y, uv.x, uv.y, "Sel", DescribeSelection(scene).c_str(),
                scene.zdrop_lock ? "   ZDROP-LOCK" : "");
  // With Control, the pixel's own values replace the coordinates.
  if (KeyHeld(VK_CONTROL) && shotIndex >= 0 && shotIndex < scene.Count(SHOT)) {
    const ImgPtr image = GetShotCache(scene, shotIndex).TryGetImage(Frame());
    const int x = int(std::lround((uv.x + 1) / 2 * size.x - 0.5)), y = int(std::lround((uv.y + 1) / 2 * size.y - 0.5));
    if (image && x >= 0 && y >= 0 && x < image->Width() && y < image->Height()) {
      uint8_t bytes[3];  // blue first
      float values[3];   // red first
      image->GetRow8(x, y, 1, bytes);
      image->GetRowFloat(x, y, 1, values);
      if (image->HasAlpha()) {
        uint8_t alpha = 0;
        image->ReadAlphaSpan(x, y, 1, &alpha);
        std::snprintf(text, sizeof text, "X: %d\tY: %d\tRGBA %d, %d, %d, %d\tFLT: %.4lf, %.4lf, %.4lf, %.4lf", x, y,
                      bytes[2], bytes[1], bytes[0], alpha, values[0], values[1], values[2], alpha / 255.0);
      } else {
        std::snprintf(text, sizeof text, "X: %d\tY: %d\tRGB %d, %d, %d\tFLT: %.4lf, %.4lf, %.4lf", x, y, bytes[2],
                      bytes[1], bytes[0], values[0], values[1], values[2]);
      }
    }
  }
  ShowStatus(text);
}

int CamView::CursorAt() const {
  POINT point{};
  GetCursorPos(&point);
  ScreenToClient(hwnd, &point);
  const MvPoint at{double(point.x), double(point.y)};
  if (drag == CamDrag::ScriptPick) return kCursorMove;
  const int tracker = TrackerAt(*this, at);
  if (tracker < 0) return IDC_ARROW;
  if (!ShowsActiveObject()) return kCursorSplitCross;
  const int handles = TrackerHandleAt(*this, tracker, at);
  if (handles & kHandleOffset) return IDC_SIZEALL;
  if (handles & (kHandlePattern | kHandleSearch)) return IDC_SIZENWSE;
  return kCursorSplitCross;
}
