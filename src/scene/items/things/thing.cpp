/*
 * Supplies the placement and channel editing that item handles share, and turns the scene's
 * selection into handles and back. Channel reads and writes go through the virtual transform,
 * scale and pivot methods, so a kind that overrides those gets working channels without more code.
 * Positions, scales and pivots are converted between the stored axes and the user's on the way.
 */
#include "scene/items/things/thing.h"

#include <cmath>

#include "core/math/handed.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_axes.h"

namespace {

Vector Magnitudes(const Vector& v) { return {std::abs(v.x), std::abs(v.y), std::abs(v.z)}; }

// Between (tilt, pan, roll), as stored, and (pan, tilt, roll).
Vector SwapPanAndTilt(const Vector& angles) { return {angles.y, angles.x, angles.z}; }

}  // namespace

// The -1 for row kinds, a multi-mesh and unknown numbers is what makes MakeThing return null for
// them.
int SceneClassOfThing(int kind) {
  switch (kind) {
    case THING_TRACKER:
    case THING_SEED: return TRACKER;
    case THING_EXTRA: return EXTRA;
    case THING_MESH: return MESH;
    case THING_CAMERA:
    case THING_OBJECT:
    case THING_CHECKLINE: return OBJECT;
    case THING_LIGHT: return LITE;
    case THING_FLEX: return FLEX;
    case THING_CURVE: return CURVE;
    case THING_SPLINE: return SPLINE;
    case THING_CONSTRAINT: return ADVCNS;
    default: return -1;
  }
}

ThingPtr Thing::Clone() const { return MakeThing(scene_, Kind(), index_); }

Vector Thing::Shown(const Vector& stored) const {
  return TransformDirection(stored, SceneHandedConverter(scene_, false).ToUser());
}

Vector Thing::Stored(const Vector& shown) const {
  return TransformDirection(shown, SceneHandedConverter(scene_, false).ToInternal());
}

Transform Thing::WorldTransform(int frame) const { return ParentTransform(frame) * LocalTransform(frame); }

void Thing::SetWorldTransform(int frame, const Transform& world) {
  // Cancels the parent, so that WorldTransform gives `world` back once the kind has stored the
  // local transform.
  SetLocalTransform(frame, Transform::Invert(ParentTransform(frame)) * world);
}

void Thing::ApplyTransform(int frame, const Transform& change, double scale) {
  Transform world = WorldTransform(frame);
  // With scale 3 and a change that only adds 1 to x, an item at x = 2 goes to 6 and then to 7.
  world.t *= scale;
  if (scale != 1) SetScale(GetScale() * scale);
  SetWorldTransform(frame, change * world);
}

std::optional<Vector> Thing::GetChannel(ThingChannel channel, int frame) const {
  switch (channel) {
    case ThingChannel::Position: return Shown(LocalTransform(frame).t);
    case ThingChannel::Rotation: return SwapPanAndTilt(RotationToPathAngles(LocalTransform(frame), Can(TC_CAMERA)));
    // The sign is dropped both here and when storing, so an axis conversion that flips a direction
    // can't turn a scale negative.
    case ThingChannel::Scale: return Magnitudes(Shown(GetScale()));
    case ThingChannel::Segments:
      return MeshIndex() < 0 ? Vector() : scene_.Get<Vector>(MESH, MeshIndex(), MESH_SEGMENTS);
    case ThingChannel::Pivot: return Shown(GetPivot());
  }
  return std::nullopt;
}

void Thing::SetChannel(ThingChannel channel, int frame, const ChannelValue& value) {
  // Missing components become 0, so an edit of rotation, scale, segments or pivot must give all
  // three to keep the others.
  const Vector given(value.x.value_or(0), value.y.value_or(0), value.z.value_or(0));
  switch (channel) {
    case ThingChannel::Position: {
      Transform local = LocalTransform(frame);
      const Vector old = Shown(local.t);
      // Works in the user's axes: from (1, 2, 3), x = 5 alone gives (5, 2, 3), or (6, 2, 3) when
      // relative.
      local.t =
          Stored(value.relative ? old + given
                                : Vector(value.x.value_or(old.x), value.y.value_or(old.y), value.z.value_or(old.z)));
      return SetLocalTransform(frame, local);
    }
    case ThingChannel::Rotation:
      return SetLocalTransform(frame,
                               HandedToTransform(Can(TC_CAMERA), LocalTransform(frame).t, SwapPanAndTilt(given)));
    case ThingChannel::Scale: return SetScale(Magnitudes(Stored(given)));
    case ThingChannel::Segments: return MeshIndex() < 0 ? void() : scene_.Put(given, MESH, MeshIndex(), MESH_SEGMENTS);
    case ThingChannel::Pivot: return SetPivot(Stored(given));
  }
}

ThingPtr MakeSelectionThing(MrvI& scene, bool allowMulti) {
  // Two or more selected trackers don't end the search: it goes on to the meshes and then to the
  // selected item.
  if (const std::vector<int> trackers = scene.SelectedTrackers(); trackers.size() == 1) {
    return MakeThing(scene, THING_TRACKER, trackers[0]);
  }
  const auto meshes = scene.List<int>(SCENE, SCENE_SELMESH);
  if (meshes.size() == 1) return MakeThing(scene, THING_MESH, meshes[0]);
  if (meshes.size() > 1 && allowMulti) return MakeMultiMeshThing(scene, {meshes.begin(), meshes.end()});
  return MakeThing(scene, scene.Get<int>(SCENE, SCENE_SELECTEDKIND), scene.Get<int>(SCENE, SCENE_SELECTEDTHING));
}

std::vector<ThingPtr> MakeSelectionThings(MrvI& scene, bool withTrackers) {
  std::vector<ThingPtr> things;
  // With no tracker selected, the single selection comes last even when it is a mesh that is listed already.
  const auto add = [&](ThingPtr thing) {
    if (thing) things.push_back(std::move(thing));
  };
  for (const int mesh : scene.List<int>(SCENE, SCENE_SELMESH)) add(MakeThing(scene, THING_MESH, mesh));
  if (!things.empty() && !withTrackers) return things;
  const std::vector<int> trackers = scene.SelectedTrackers();
  for (const int tracker : trackers) add(MakeThing(scene, THING_TRACKER, tracker));
  if (trackers.empty()) add(MakeSelectionThing(scene));
  return things;
}

void SelectThing(MrvI& scene, const Thing* thing) {
  const bool anySelected = !scene.SelectedTrackers().empty() || scene.Count(SCENE, SCENE_SELMESH) > 0 ||
                           scene.Get<int>(SCENE, SCENE_SELECTEDKIND) >= 0;
  // Returning here leaves the selection serial alone when there is nothing to clear.
  if (!anySelected && !thing) return;
  scene.ClearTkSelection();
  BumpSelectionSerial();
  if (!thing) return;

  if (const int spline = scene.Get<int>(SCENE, SCENE_SELSPLINE); spline >= 0 && spline < scene.CountOrZero(SPLINE))
    scene.Put(-1, SCENE, SCENE_SELSPLINE);
  const int index = thing->Index();
  // A tracker whose object isn't the active one goes to the last branch, as a single selected
  // item.
  if (thing->Kind() == THING_TRACKER && scene.GetTkObject(index) == scene.ActiveObject()) {
    for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) {
      // Writes just the trackers whose state differs from the wanted one.
      if (scene.IsTkSelected(tracker) != (tracker == index)) scene.SetTkSelected(tracker, tracker == index);
    }
  } else if (thing->Kind() == THING_MESH) {
    // Adds to the list rather than replacing it, so the list must be empty by now for this to be
    // the only selected mesh.
    scene.Append(index, SCENE, SCENE_SELMESH);
  } else {
    scene.SelectSingleItem(thing->Kind(), index);
  }
}
