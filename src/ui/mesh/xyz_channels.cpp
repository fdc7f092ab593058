// The 3-D panel's X, Y and Z spinners: the selection's position, rotation, scale, segment counts or pivot, as its
// Thing shows them (the scene's axis setting; pan, tilt and roll), and their edits through the same Thing.
#include "ui/mesh/xyz_channels.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/math/handed.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "widgets/controls/spinner.h"

namespace {

// A mode outside Move..Pivot is clamped, not a failed check: it is read from the project's view state, and a stored
// file must not end the program.
ThingChannel ChannelOfMode(int mode) {
  constexpr ThingChannel kChannels[] = {ThingChannel::Position, ThingChannel::Rotation, ThingChannel::Scale,
                                        ThingChannel::Segments, ThingChannel::Pivot};
  return kChannels[std::clamp(mode, int(kMove), int(kPivot))];
}

/// What the selection must be able to do for the mode's spinners to edit it.
int CapabilityOfMode(int mode) {
  constexpr int kCapabilities[] = {TC_MOVE, TC_ROTATE, TC_SCALE, TC_SEGMENTS, TC_PIVOT};
  return kCapabilities[std::clamp(mode, int(kMove), int(kPivot))];
}

bool IsObject(const Thing& thing) { return thing.Kind() == THING_CAMERA || thing.Kind() == THING_OBJECT; }

/// The channel of an object's path key that a spinner shows: pan, tilt or roll when rotating, the stored axis of the
/// shown x, y or z when moving (with Y up the shown y is the stored z, and the other way round).
int PathChannelOf(const MrvI& scene, int mode, int axis) {
  constexpr int kPanTiltRoll[] = {4, 3, 5};
  if (mode == kRotate) return kPanTiltRoll[axis];
  return axis == 0 || Db(scene).Get<int>(SCENE, SCENE_AXES) == 0 ? axis : 3 - axis;
}

/// One channel of an object's displayed path key at the frame; only that channel is keyed.
void SetObjectPathChannel(MrvI& scene, int object, int mode, int axis, double value) {
  const int frame = Focus(scene).CurrentFrame();
  HexKey key = Objects(scene).GetObjHex(object, frame, PATH_DISPLAYED);
  const int channel = PathChannelOf(scene, mode, axis);
  if (mode == kRotate) {
    key[channel] = value;
  } else {
    // With Y up the shown y is the stored z, and the other way round.
    const HandedConverter axes = SceneHandedConverter(scene, false);
    Vector shown = TransformDirection({key.x, key.y, key.z}, axes.ToUser());
    shown[axis] = value;
    const Vector stored = TransformDirection(shown, axes.ToInternal());
    for (int k = 0; k < 3; ++k) key[k] = stored[k];
  }
  key.keyTypes &= ~HexKey::UnkeyedBit(channel);
  key.status = KEY_KEYED;
  Objects(scene).PutObjHex(object, frame, key, PATH_DISPLAYED);
  Objects(scene).InterpolateObjPath(object, Objects(scene).UsesSeedPath(object, PATH_DISPLAYED));
  Windows(scene).FlushGLCaches();
}

/// The "keyed" mark of one spinner: an object's path key channel by channel while moving or turning it, the item's
/// path as a whole in Move, Rotate and Pivot mode otherwise, and none for scale or segments.
bool KeyMark(MrvI& scene, const Thing& thing, int mode, int axis, int frame) {
  if (mode == kScale || mode == kSegments) return false;
  if (IsObject(thing) && mode != kPivot) {
    const HexKey key = Objects(scene).GetObjHex(thing.Index(), frame, PATH_DISPLAYED);
    return key.status == KEY_KEYED && !(key.keyTypes & HexKey::UnkeyedBit(PathChannelOf(scene, mode, axis)));
  }
  return thing.IsKeyed(frame);
}

}  // namespace

void RefreshXyzChannels(MrvI& scene, HWND panel, int mode) {
  const int frame = Focus(scene).CurrentFrame();
  const ThingPtr thing = MakeSelectionThing(scene, true);
  // Several meshes give no values of their own: their spinners are indeterminate.
  const std::optional<Vector> values = thing ? thing->GetChannel(ChannelOfMode(mode), frame) : std::nullopt;
  const bool editable = thing && thing->Can(CapabilityOfMode(mode));
  for (int axis = 0; axis < 3; ++axis) {
    Spinner* spinner = Spinner::Find(panel, kAxisSpinners[axis]);
    spinner->SetEnabled(editable);
    spinner->SetBlank(!values);
    spinner->SetKeyed(thing && values && KeyMark(scene, *thing, mode, axis, frame));
    if (values) spinner->SetValue((*values)[axis]);
  }
}

void SetXyzSelectionChannel(MrvI& scene, int mode, int axis, double value, bool relative) {
  const ThingPtr thing = MakeSelectionThing(scene, true);
  if (!thing || !thing->Can(CapabilityOfMode(mode))) return;
  const int frame = Focus(scene).CurrentFrame();
  const std::optional<Vector> values = thing->GetChannel(ChannelOfMode(mode), frame);
  const bool object = IsObject(*thing);
  if (object && UiState(scene).affect_whole == 0 && (mode == kMove || mode == kRotate)) {
    if (!values) return;
    return SetObjectPathChannel(scene, thing->Index(), mode, axis, relative ? (*values)[axis] + value : value);
  }
  ChannelValue changed;
  if (mode == kMove && !object) {
    // Only the changed value goes, so that several meshes keep their other coordinates.
    changed.relative = relative;
  } else {
    if (!values) return;
    if (relative) value += (*values)[axis];
    changed = {values->x, values->y, values->z};
  }
  if (mode == kSegments) value = std::max(1.0, std::round(value));
  (axis == 0 ? changed.x : axis == 1 ? changed.y : changed.z) = value;
  if (object && UiState(scene).affect_whole != 0) {
    // The change the value makes to the object at the frame is taken back and applied to the object as a whole, so
    // that its paths, trackers and meshes follow, whichever path is shown and whether or not it has been solved.
    const Transform old = thing->LocalTransform(frame);
    const int mark = Db(scene).SubStart();
    thing->SetChannel(ChannelOfMode(mode), frame, changed);
    const Transform now = thing->LocalTransform(frame);
    Db(scene).SubCancel(mark);
    thing->ApplyTransform(frame, now * Transform::Invert(old), 1);
    return Windows(scene).FlushGLCaches();
  }
  thing->SetChannel(ChannelOfMode(mode), frame, changed);
  // A built-in shape is built again with its new segment counts.
  if (const int mesh = thing->MeshIndex(); mode == kSegments && mesh >= 0) {
    if (const int kind = Db(scene).Get<int>(MESH, mesh, MESH_TYPENO); kind >= 0)
      BuildPrimitiveMesh(Db(scene), mesh, MeshKind(kind), false);
  }
  // The meshes that follow a whole object, GeoH ones among them, are drawn afresh too.
  if (mode == kScale || mode == kSegments || mode == kPivot || thing->MeshIndex() >= 0 || object)
    Windows(scene).FlushGLCaches();
}
