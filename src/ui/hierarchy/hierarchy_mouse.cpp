// The hierarchy view's mouse and keys. Every change is one undo step; a plain press on a name opens a transaction
// that stays open while the selection is dragged and is accepted at the release, so that a click merges into the
// previous step and a drop is one "Change ownership".

#include <algorithm>

#include "core/base/log.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/tracking/track_editing.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/hierarchy/hierarchy_view.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/swatch.h"
#include "widgets/cursors.h"
#include "widgets/dialogs/prompt_for_text.h"

namespace {

constexpr char kDragHint[] =
    "While dragging, CONTROL to clone, SHIFT for same *relative* position, not same *world* position.";

/// The chooser's answer as the scene stores a colour: each channel int(255 x value), cut rather than rounded.
PackedColor ChosenColor(const Color& chosen) {
  // 0.5 gives 127.5 and is stored as 127; 1.0 gives 255. The clamp catches values outside 0 to 1,
  // so 1.2 gives 306 and is stored as 255.
  const auto channel = [](float value) { return std::clamp(static_cast<int>(255 * value), 0, 255); };
  return PackColor(channel(chosen.r), channel(chosen.g), channel(chosen.b));
}

WPARAM MouseKeys(const Widget::MouseEvent& event) {
  return (event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0);
}

bool IsObjectKind(int kind) { return kind == THING_CAMERA || kind == THING_OBJECT; }

/// The object a row belongs to for switching the active object, or -1.
int RowObject(const MrvI& scene, const Thing& thing) {
  // Meshes, extras, cameras and moving objects give -1, so pressing their rows does not switch at
  // once; for cameras and moving objects ReleaseLeft does that.
  switch (thing.Kind()) {
    case THING_TRACKER: return Trackers(scene).GetTkObject(thing.Index());
    case THING_SPLINE: return thing.OwnerObject();
    case THING_TRACKERS_ROW:
    case THING_SPLINES_ROW: return thing.ObjectIndex();
    default: return -1;
  }
}

std::vector<int> SelectedMeshes(const MrvI& scene) {
  const auto list = Db(scene).List<int>(SCENE, SCENE_SELMESH);
  return {list.begin(), list.end()};
}

/// Whether the object's shot can keep the playback range of the active shot.
bool KeepsPlaybackRange(MrvI& scene, int object) {
  // Must run before the active object changes, because it compares the object's shot with the shot
  // that is still active.
  ShotAccess& shots = Shots(scene);
  const int shot = Objects(scene).GetObjShot(object), current = Focus(scene).ActiveShot();
  if (shot == current) return true;
  // With no shot on either side there are no frame ranges to compare, so the range is not kept.
  if (shot < 0 || current < 0) return false;
  // Equal first and last frames suffice, so another shot of the same length and start keeps the
  // range; the stereo partner of the active shot keeps it without a comparison.
  return (shots.GetShotStart(shot) == shots.GetShotStart(current) &&
          shots.GetShotEnd(shot) == shots.GetShotEnd(current)) ||
         shots.GetStereoPartner(current) == shot;
}

}  // namespace

// Paints synchronously, but only once this window or its parent has been painted, or if there is
// no parent. Before that the area is just marked invalid and waits for the normal paint.
void HierarchyView::Redraw() {
  RedrawWindow(
      window, nullptr, nullptr,
      RDW_INVALIDATE | RDW_ALLCHILDREN | (painted_ || !GetParent() || GetParent()->painted ? RDW_UPDATENOW : 0));
}

// The pan is an offset of the content and so zero or negative: scroll position 40 is a pan of -40.
void HierarchyView::SetScrollPos(int position) { mPan.y = -position; }

void HierarchyView::SwitchObject(int object) {
  MrvI& scene = *SceneClient::scene_;
  const int playStart = UiState(scene).playStart, playEnd = UiState(scene).playEnd;
  // Decided before SetActiveObject, after which the previous shot could no longer be asked for.
  // The saved range is then written back over whatever the switch has set.
  const bool keep = KeepsPlaybackRange(scene, object);
  Focus(scene).SetActiveObject(object);
  if (keep) UiState(scene).playStart = playStart, UiState(scene).playEnd = playEnd;
}

void HierarchyView::MousePressEvent(MouseEvent& event) {
  SetFocus();
  TraceMouseMessage(window, MouseMessageOf(event, true), int(mDragState));
  // While a drag is running, further button presses are ignored. A right press does nothing by
  // itself; its release cancels the drag.
  if (mDragState != DragState::Idle || event.Right()) return;
  MrvI& scene = *SceneClient::scene_;
  if (event.Middle()) {
    if (event.Control()) {
      BeginScrub(scene, window, Focus(scene).ActiveObject(), MouseKeys(event), event.pos);
      mDragState = DragState::Scrub;
    } else {
      mPressPoint = event.pos;
      GrabMouse(CursorShape::Move);
      mDragState = DragState::Pan;
      // Kept for two uses: MouseMoveEvent adds the pointer's travel to it, and CancelDrag returns
      // to it.
      mPanAtPress = mPan;
    }
    return;
  }
  if (!event.Left()) return;
  BuildRows();
  int zones = 0;
  const int row = RowAt(event.pos, &zones);
  if (row < 0) {
    Db(scene).Begin();
    Trackers(scene).ClearTkSelection();
    Db(scene).Accept("Clear selection");
    Windows(scene).RedrawAll();
    return;
  }
  PressRow(event, row, zones);
}

// Exactly one action is taken per press, tested in this order: expander, column, switch to another
// object, range, toggle, and last the plain press that may turn into a drag. Only that last one
// leaves a transaction open.
void HierarchyView::PressRow(MouseEvent& event, int rowIndex, int zones) {
  MrvI& scene = *SceneClient::scene_;
  HierarchyElement& row = *RowElement(rowIndex);
  if (zones & HE_EXPAND) {
    row.SetExpanded(!row.IsExpanded());
    Redraw();
    return;
  }
  for (const int column : {HE_SHOW, HE_EXPORT, HE_COLOR, HE_LOCK})
    if (zones & column) return ClickColumn(column, row, event);

  const Thing* thing = row.GetThing();
  if (!thing) return;
  const int kind = thing->Kind();
  // A tracker, spline or group row of another object switches to that object first and ends the
  // press there, so it can be neither dragged nor toggled until it is pressed again.
  if (const int object = RowObject(scene, *thing); object >= 0 && object != Focus(scene).ActiveObject()) {
    Db(scene).Begin();
    SwitchObject(object);
    // Cleared after the switch and before the row is selected, so the pressed row is added to an
    // empty tracker selection.
    Trackers(scene).ClearTkSelection();
    row.SetSelected(true);
    Db(scene).Accept("Switch and Select");
    Windows(scene).RedrawAll();
    UpdateMainWindowTitle(scene);
    return;
  }
  if (event.Shift() && (kind == THING_TRACKER || kind == THING_MESH)) {
    SelectRange(rowIndex);
    Windows(scene).RedrawAll();
    return;
  }
  // IsSelected is read inside the same transaction that writes its opposite, and the press ends
  // here without starting a drag.
  if (event.Control()) {
    Db(scene).Begin();
    row.SetSelected(!row.IsSelected());
    Db(scene).Accept("Toggle selection");
    Windows(scene).RedrawAll();
    return;
  }
  // This Begin has no Accept in the method. ReleaseLeft accepts the transaction and CancelDrag
  // cancels it, so each way out of the Press state has to do one or the other.
  Db(scene).Begin();
  // A row that is already selected keeps the whole selection, which allows several selected
  // trackers to be dragged together.
  if (!row.IsSelected()) Trackers(scene).ClearTkSelection();
  row.SetSelected(true);
  Db(scene).SubStart();
  // Reset for each press; if it is still false at the release, ReleaseLeft treats the gesture as a
  // click.
  mDropPossible = false;
  mDragState = DragState::Press;
  GrabMouse(CursorShape::SizeNS);
  ShowStatus(kDragHint);
  Windows(scene).RedrawAll();
}

// The new value is worked out once, from the clicked row, and written to everything affected.
// Selected items therefore end up alike and are not toggled one by one.
void HierarchyView::ClickColumn(int zone, HierarchyElement& row, const MouseEvent& event) {
  MrvI& scene = *SceneClient::scene_;
  const Thing* thing = row.GetThing();
  // A collapsed row stands for the children it conceals, so the click includes them; on an
  // expanded row Control is needed for that.
  const bool wholeTree = event.Control() || !row.IsExpanded();
  // A click on a selected row's column changes every selected mesh and tracker, when there are any.
  const bool toSelection = row.IsSelected();
  const std::vector<int> meshes = toSelection ? SelectedMeshes(scene) : std::vector<int>();
  const std::vector<int> trackers = toSelection ? Trackers(scene).SelectedTrackers() : std::vector<int>();
  const bool many = !meshes.empty() || !trackers.empty();
  bool switched = false;

  if (zone == HE_SHOW) {
    // A hidden item becomes shown and a shown one hidden. A group row with just one visible member
    // counts as shown, so it is hidden first.
    const bool shown = thing && thing->IsHidden();
    Db(scene).Begin();
    if (many) {
      for (const int mesh : meshes) Db(scene).Put(shown, MESH, mesh, MESH_SHOW);
      for (const int tracker : trackers) Db(scene).Put(shown, TRACKER, tracker, TRACKER_SHOWN);
    } else {
      row.SetShown(shown, wholeTree);
    }
    Db(scene).Accept("Set visibility");
  } else if (zone == HE_EXPORT) {
    const bool value = !thing || !thing->IsExportable();
    Db(scene).Begin();
    if (many) {
      for (const int mesh : meshes) Db(scene).Put(value, MESH, mesh, MESH_EXPORTABLE);
      for (const int tracker : trackers) Db(scene).Put(value, TRACKER, tracker, TRACKER_EXPORTABLE);
    } else if (thing) {
      const_cast<Thing*>(thing)->SetExportable(value);
    }
    Db(scene).Accept("Set exportable");
  } else if (zone == HE_COLOR) {
    if (event.Control() || event.Shift()) {
      const int object = thing && thing->Kind() == THING_TRACKER ? Trackers(scene).GetTkObject(thing->Index()) : -1;
      Db(scene).Begin();
      if (object >= 0 && object != Focus(scene).ActiveObject()) {
        SwitchObject(object);
        // Clearing first leaves the clicked row unselected, so SelectByColor sees it as off and
        // selects the matching trackers even without Shift. The switch has to come earlier still,
        // since SelectByColor looks at the active object's trackers.
        Trackers(scene).ClearTkSelection();
        SelectByColor(row, event.modifiers);
        Db(scene).Accept("Switch and select by color");
        switched = true;
      } else {
        SelectByColor(row, event.modifiers);
        Db(scene).Accept("Select by color");
      }
    } else {
      const PackedColor before = thing ? thing->GetColor() : 0;
      const PackedColor after = ChosenColor(PickColor(MainWindowOf(scene), Color::FromPacked(before)));
      // An unchanged colour returns before Begin, so it leaves no undo step.
      if (after == before) return;
      Db(scene).Begin();
      if (many) {
        for (const int mesh : meshes) Db(scene).Put(after, MESH, mesh, MESH_COLOR);
        // With alternate colours on display the chosen colour goes into that set, and the normal
        // tracker colour stays as it was.
        const int attribute = UiState(scene).taffy_flags & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR;
        for (const int tracker : trackers) Db(scene).Put(after, TRACKER, tracker, attribute);
      } else {
        const_cast<Thing*>(thing)->SetColor(after);
      }
      Db(scene).Accept("Set color");
    }
  } else if (zone == HE_LOCK) {
    const bool value = !row.IsLocked();
    const int kind = thing ? int(thing->Kind()) : 0;
    Db(scene).Begin();
    // Stricter than the other columns: a selected tracker row locks only trackers and a selected
    // mesh row only meshes. A row of any other kind locks just itself, whatever else is selected.
    if (toSelection && kind == THING_TRACKER && !trackers.empty()) {
      for (const int tracker : trackers) SetTkDone(scene, tracker, value);
    } else if (toSelection && kind == THING_MESH && !meshes.empty()) {
      for (const int mesh : meshes) Db(scene).Put(value, MESH, mesh, MESH_LOCK);
    } else {
      row.SetLocked(value, wholeTree);
    }
    Db(scene).Accept("Set locked");
  }
  Windows(scene).RedrawAll();
  if (switched) UpdateMainWindowTitle(scene);
}

void HierarchyView::SelectByColor(HierarchyElement& row, int modifiers) {
  MrvI& scene = *SceneClient::scene_;
  const Thing* thing = row.GetThing();
  if (!thing) return;
  const PackedColor color = thing->GetColor();
  // Shift only ever adds. Without it the clicked row decides: if it is selected, all items of its
  // colour are deselected, otherwise they are selected.
  const bool on = (modifiers & InputEvent::kShift) ? true : !row.IsSelected();
  if (thing->Kind() == THING_TRACKER) {
    // Limited to the active object's trackers, so trackers of the same colour on other objects
    // stay as they are; the mesh branch goes through the whole scene.
    for (const int tracker : Trackers(scene).ObjTrackers(Focus(scene).ActiveObject()))
      if (MakeThing(scene, THING_TRACKER, tracker)->GetColor() == color) Trackers(scene).SetTkSelected(tracker, on);
  } else if (thing->Kind() == THING_MESH) {
    for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh)
      if (Db(scene).Get<PackedColor>(MESH, mesh, MESH_COLOR) == color) SelectMesh(Db(scene), mesh, on);
  }
}

// Extends the selection from the nearest selected row to the clicked one, looking upwards first
// and downwards only if that fails. The search stops at the first row of another kind. With
// trackers in rows 3 to 7 and row 4 selected, a click on row 6 selects rows 4 to 6.
void HierarchyView::SelectRange(int clicked) {
  MrvI& scene = *SceneClient::scene_;
  const int kind = RowElement(clicked)->Kind();
  const auto sameKind = [&](int row) { return row >= 0 && row < mRowCount && RowElement(row)->Kind() == kind; };
  int anchor = -1;
  // Starts at the clicked row itself, so if that is already selected it becomes the anchor and the
  // selection does not grow.
  for (int row = clicked; sameKind(row); --row)
    if (RowElement(row)->IsSelected()) {
      anchor = row;
      break;
    }
  if (anchor >= 0) {
    Db(scene).Begin();
    for (int row = anchor; row <= clicked; ++row) RowElement(row)->SetSelected(true);
    Db(scene).Accept("Multi-select");
    return;
  }
  for (int row = clicked; sameKind(row); ++row)
    if (RowElement(row)->IsSelected()) {
      anchor = row;
      break;
    }
  // No selected neighbour of the same kind: nothing is selected, not even the clicked row, and no
  // transaction is opened.
  if (anchor < 0) return;
  Db(scene).Begin();
  // Stops short of the anchor, which is selected already.
  for (int row = clicked; row < anchor; ++row) RowElement(row)->SetSelected(true);
  Db(scene).Accept("Multi-select");
}

void HierarchyView::MouseReleaseEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, false), int(mDragState));
  // The right button abandons whatever drag is running; in the Idle state CancelDrag does nothing.
  if (event.Right()) return CancelDrag();
  if (event.Middle()) {
    if (mDragState == DragState::Scrub) {
      EndScrub();
      mDragState = DragState::Idle;
    } else if (mDragState == DragState::Pan) {
      mDragState = DragState::Idle;
      ReleaseMouse();
    }
    return;
  }
  // Presses that were finished within PressRow leave the state Idle, so their release must not
  // reach ReleaseLeft, which accepts an open transaction.
  if (event.Left() && mDragState == DragState::Press) ReleaseLeft(event);
}

void HierarchyView::ReleaseLeft(MouseEvent& event) {
  MrvI& scene = *SceneClient::scene_;
  // Set to Idle before the capture is released, so a CancelDrag arriving through a focus change
  // finds nothing to cancel and the transaction stays open for the Accept below.
  mDragState = DragState::Idle;
  ReleaseMouse();
  BuildRows();
  // Left of the window there is no row under the pointer, so a drop there goes to the root, as it
  // does on the empty area.
  const int under = event.pos.x < 0 ? -1 : RowAt(event.pos);
  if (mDropPossible) {
    HierarchyElement* target = under >= 0 ? RowElement(under) : mRoot.get();
    // A selected row is part of what is being dragged and takes no drop. The root is exempt from
    // that test.
    if (!target->IsSelected() || target == mRoot.get()) target->Drop(false, event.modifiers);
    Windows(scene).FlushGLCaches();
    int object = -1;
    // After the drop the active object follows the moved item: its new owner for a spline, the
    // object itself for a camera or moving object. Other selections give -1 and leave the active
    // object alone.
    if (target->Kind() == THING_SPLINE) {
      const int spline = Db(scene).Get<int>(SCENE, SCENE_SELSPLINE);
      if (spline >= 0 && spline < Db(scene).CountOrZero(SPLINE))
        object = MakeThing(scene, THING_SPLINE, spline)->OwnerObject();
    } else if (const ThingPtr selection = MakeSelectionThing(scene)) {
      object = IsObjectKind(selection->Kind())     ? selection->ObjectIndex()
               : selection->Kind() == THING_SPLINE ? selection->OwnerObject()
                                                   : -1;
    }
    if (object >= 0 && object != Focus(scene).ActiveObject()) SwitchObject(object);
    Db(scene).Accept("Change ownership");
    UpdateToolbar(scene, true);
  } else {
    // Looks the row up at x = 0, so only the height of the pointer counts in a click, even if it
    // has strayed sideways. There may be no row at that height, hence the null test.
    const HierarchyElement* row = RowElement(RowAt({0, event.pos.y}));
    const Thing* thing = row ? row->GetThing() : nullptr;
    const int object = !thing                          ? -1
                       : IsObjectKind(thing->Kind())   ? thing->ObjectIndex()
                       : thing->Kind() == THING_SPLINE ? thing->OwnerObject()
                                                       : -1;
    if (object >= 0 && object != Focus(scene).ActiveObject()) {
      const int shot = Focus(scene).ActiveShot();
      // Read before the switch, to be compared with the new shot's frames below. Without an active
      // shot both count as 0.
      const int start = shot >= 0 ? Shots(scene).GetShotStart(shot) : 0,
                end = shot >= 0 ? Shots(scene).GetShotEnd(shot) : 0;
      const int playStart = UiState(scene).playStart, playEnd = UiState(scene).playEnd;
      std::vector<int> stored;
      // The tracker selection is stored before the active object changes and put back after it, so
      // the click that switches objects does not lose it.
      Trackers(scene).StoreTkSelection(stored, false);
      Focus(scene).SetActiveObject(object);
      Trackers(scene).StoreTkSelection(stored, true);
      Db(scene).AcceptMerged("Change selection");
      const int now = Focus(scene).ActiveShot();
      // The playback range is kept only if the new shot covers the same frames; otherwise the time
      // bar is scaled anew.
      if (now >= 0 && Shots(scene).GetShotStart(now) == start && Shots(scene).GetShotEnd(now) == end)
        UiState(scene).playStart = playStart, UiState(scene).playEnd = playEnd;
      else
        SetTimeBarScale(scene);
      UpdateMainWindowTitle(scene);
    } else {
      Db(scene).AcceptMerged("Change selection");
    }
  }
  mDropRow = -1;
  Windows(scene).RedrawAll();
}

void HierarchyView::MouseMoveEvent(MouseEvent& event) {
  TraceMouseMessage(window, WM_MOUSEMOVE, int(mDragState));
  // GetFocus returns null when no window of this thread has the keyboard focus, so moving the
  // mouse over the view does not take the focus in that case.
  if (const HWND focus = GetFocus(); focus && focus != window) {
    const std::string name = GetClassNameStr(focus);
    // Focus is left with a text field, so that passing over the view does not interrupt typing.
    if (_stricmp(name.c_str(), "REdit") != 0 && _stricmp(name.c_str(), "EDIT") != 0) SetFocus();
  }
  switch (mDragState) {
    case DragState::Scrub: ScrubTo(MouseKeys(event), event.pos); break;
    case DragState::Pan: {
      // Capping at 0 keeps the content from being pulled away from the left and top edges.
      mPan = {std::min(0, event.pos.x + mPanAtPress.x - mPressPoint.x),
              std::min(0, event.pos.y + mPanAtPress.y - mPressPoint.y)};
      Redraw();
      const IPoint jump = WrapCursorAtScreenEdge(window, event.pos);
      // When the cursor is wrapped to the other side of the screen, the press point moves by the
      // same amount. Without that the next move would see the jump as travel and the content would
      // leap.
      mPressPoint = mPressPoint + jump;
      break;
    }
    case DragState::Press: {
      BuildRows();
      // Above or below the window the list scrolls by one row for each mouse move, and no drop is
      // tested.
      if (event.pos.y < 0) {
        mPan.y = std::min(mPan.y + mRowHeight, 0);
      } else if (event.pos.y >= Size().y) {
        // The limit leaves the last row at the top edge: with 10 rows of 16 pixels the pan stops
        // at -144.
        mPan.y = std::max(mPan.y - mRowHeight, (1 - mRowCount) * mRowHeight);
      } else {
        const int row = event.pos.x < 0 ? -1 : RowAt(event.pos);
        HierarchyElement* target = row >= 0 ? RowElement(row) : mRoot.get();
        if (row >= 0 && target->IsSelected()) {
          mDropRow = -1;
        } else if (target->Drop(true, event.modifiers)) {
          mDropPossible = true;
          mDropRow = target->Row();
        } else {
          mDropRow = -1;
        }
      }
      Redraw();
      break;
    }
    case DragState::Idle: break;
  }
}

void HierarchyView::MouseWheelEvent(WheelEvent& event) {
  SetFocus();
  // Collects fine wheel steps until they make a full notch of 120. Three deltas of 50 scroll 0, 0
  // and 1 row and leave 30 over. Both the division and the remainder round towards zero, so
  // scrolling the other way behaves the same.
  const int total = mWheelRemainder + event.delta;
  mWheelRemainder = total % 120;
  mPan.y = std::min(mPan.y + (total / 120) * mRowHeight, 0);
  Redraw();
  event.accepted = true;
}

void HierarchyView::MouseDoubleClickEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, true, true), int(mDragState));
  if (!event.Left()) return;
  BuildRows();
  int zones = 0;
  const int row = RowAt(event.pos, &zones);
  if (row < 0 || !(zones & HE_NAME)) return;
  // The shared pointer keeps the element, and with it `thing`, alive while the prompt is open; a
  // repaint in that time rebuilds the rows and would otherwise destroy it.
  const std::shared_ptr<HierarchyElement> element = mRoot->Rows()[size_t(row)];
  const Thing* thing = element->GetThing();
  std::string name = thing ? thing->GetName() : "(root)";
  // Group rows lack HE_NAME and so cannot be renamed. The transaction is opened only after the
  // prompt has been confirmed.
  if (!(element->Flags() & HE_NAME) || !PromptForText(name)) return;
  MrvI& scene = *SceneClient::scene_;
  Db(scene).Begin();
  const_cast<Thing*>(thing)->SetName(name);
  Db(scene).Accept("Change name");
  Windows(scene).RedrawAll();
}

void HierarchyView::KeyPressEvent(KeyEvent& event) {
  // Escape is marked as accepted only when it ended a drag; otherwise the event stays unhandled.
  if (event.key == VK_ESCAPE && HasCapture() && mDragState != DragState::Idle) {
    CancelDrag();
    event.accepted = true;
  }
}

void HierarchyView::FocusOutEvent() { CancelDrag(); }

void HierarchyView::CancelDrag() {
  // The state becomes Idle before the clean-up, so a second call caused by releasing the mouse
  // does not cancel twice.
  const DragState was = std::exchange(mDragState, DragState::Idle);
  switch (was) {
    case DragState::Press:
      mDropRow = -1;
      ReleaseMouse();
      // Undoes what PressRow did since its Begin, including the selection made by the press.
      Db(*SceneClient::scene_).Cancel();
      Windows(*SceneClient::scene_).RedrawAll();
      break;
    case DragState::Pan:
      ReleaseMouse();
      mPan = mPanAtPress;
      Redraw();
      break;
    case DragState::Scrub: CancelScrub(); break;
    case DragState::Idle: break;
  }
}
