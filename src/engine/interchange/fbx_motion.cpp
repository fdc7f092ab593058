// Placing and animating nodes; trackers.
#include "engine/interchange/fbx_context.h"
#include "engine/lens/anamorphic.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

/// An FBX camera looks along its X axis.
constexpr Transform kFbxCameraAxes = Transform::FromRows({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
// Serves both as a distance in scene units and as a bound on the root of summed squared
// differences between matrix rows.
constexpr double kJointStillness = 1e-5;

// FBX numbers its Euler orders with XYZ as 0, so an order other than the three tested here is
// written as XYZ.
int FbxRotationOrderCode(RotationOrder order) {
  return order == RotationOrder::ZXY ? 4 : order == RotationOrder::ZYX ? 5 : order == RotationOrder::YXZ ? 3 : 0;
}

/// The joint that a GeoH object's node hangs under, or -1.
int ParentJoint(const FbxExportContext& context, int object) {
  const int parent = Objects(context.scene).GetGeoParent(object);
  // A parent that is not exported has no node to hang under, so the object then counts as having
  // no joint and keeps its full transform.
  return parent >= 0 && Db(context.scene).Get<int>(OBJECT, parent, OBJ_EXPORTABLE) ? parent : -1;
}

// Without a joint this is the object's own transform; with one, the joint's is inverted and taken
// off. If neither turns, a joint at x = 10 and an object at x = 12 give x = 2. For skins the joint
// is first moved by the object's pivot, so a pivot of x = 1 leaves x = 1.
Transform RelativeTransform(const FbxExportContext& context, int object, int frame) {
  const Transform own = Objects(context.scene).GetObjTransformValue(object, frame);
  const int joint = ParentJoint(context, object);
  if (joint < 0) return own;
  Transform parent = Objects(context.scene).GetObjTransformValue(joint, frame);
  if (context.pointCacheSetting == FbxOptions::kSkins) {
    parent = parent * Objects(context.scene).GetGeoPivot(object);
  }
  return Transform::Invert(parent) * own;
}

Transform LocalTransform(const FbxExportContext& context, int object, int frame) {
  const Transform relative = RelativeTransform(context, object, frame);
  if (!Objects(context.scene).IsCamera(object)) return context.ToFbxAxes(relative);
  // The camera axes are multiplied in on the right, so they turn the camera within its own frame
  // before it is placed.
  const Transform camera = context.cameraHeading * kFbxCameraAxes;
  return context.toFbxAxes * (relative * camera);
}

// Gives a mask of the channels that need curves. Under a joint the object's own variation says too
// little, since both may move together and stay still relative to each other, so the relative
// transform is tested frame by frame.
int MovingChannels(const FbxExportContext& context, int object) {
  if (ParentJoint(context, object) < 0) return Objects(context.scene).TransformVariation(object);
  const Transform first = RelativeTransform(context, object, context.firstFrame);
  int moving = 0;
  for (int frame = context.firstFrame + 1; frame <= context.lastFrame; ++frame) {
    // Comparing with the first frame rather than the previous one catches slow drift: steps of
    // 0.000004 pass the limit at the third frame, with 0.000012.
    const Transform now = RelativeTransform(context, object, frame);
    double squares = 0;
    for (int row = 0; row < 4; ++row) squares += LengthSquared(now[row] - first[row]);
    if (Distance(now.t, first.t) >= kJointStillness) moving |= kTranslationVaries;
    if (std::sqrt(squares) >= kJointStillness) moving |= kRotationVaries;
  }
  return moving;
}

/// A pyramid that stands on its tip.
FbxObject& BuildChisel(FbxExportContext& context) {
  // The tip lies at the origin, so it marks the tracker's exact position. With s = 2 the base is 4
  // by 4 and stands 6 from the tip.
  const double s = context.worldSize * context.markerSize;
  const Vector shape[] = {{0, 0, 0}, {-s, -s, 3 * s}, {-s, s, 3 * s}, {s, s, 3 * s}, {s, -s, 3 * s}};
  const MvPoint uvs[] = {{0.5, 0.5}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<std::vector<int>> polygons{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
  // The base runs along each edge against the direction of the side that shares it, in both forms,
  // so that all faces have the same orientation.
  if (context.quads) {
    polygons.push_back({4, 3, 2, 1});
  } else {
    polygons.insert(polygons.end(), {{2, 1, 3}, {4, 3, 1}});
  }
  FbxMesh mesh;
  // The polygon is a copy because its corners are overwritten with the indexes of new points. Each
  // corner gets a point of its own, 16 with quads and 18 without, so that neighbouring faces don't
  // share normals.
  for (std::vector<int> polygon : polygons) {
    for (int& corner : polygon) {
      mesh.points.push_back(context.ToFbxPoint(shape[corner]));
      mesh.uvs.push_back(uvs[corner]);
      corner = int(mesh.points.size()) - 1;
    }
    mesh.AddPolygon(polygon);
    // Only the points just added are filled by the resize, so it must follow each AddPolygon for
    // every face to get its own normal.
    mesh.normals.resize(mesh.points.size(), mesh.PolygonNormals().back());
  }
  mesh.uvSets = {{"Chisel_UVDiff", "LayerElementUV"}, {"Chisel_UVEmit", "LayerElementEmissiveUV"}};
  return mesh.AddTo(context.document, "Chisel");
}

// The position in the list is the value stored as the marker's "Look", so the order must not
// change. "Hard Cross" gives 1; an unknown name gives -1, for which CreateMarker writes no look.
int MarkerLookIndex(std::string_view name) {
  static constexpr std::string_view kLooks[] = {"Cube", "Hard Cross", "Light Cross", "Sphere", "Capsule", "Box",
                                                "Bone", "Circle",     "Square",      "Stick",  "None"};
  const auto found = std::ranges::find(kLooks, name);
  return found == std::end(kLooks) ? -1 : int(found - kLooks);
}

FbxObject& CreateTrackerNode(FbxExportContext& context, int tracker, FbxObject& group) {
  FbxDocument& document = context.document;
  const std::string name = Trackers(context.scene).GetTkName(tracker);
  const PackedColor color = Trackers(context.scene).GetTkColor(tracker);
  const Address illumination{TRACKER, tracker, TRACKER_ILLUM};
  if (context.markerLook == "Null") return document.NewNode(name, document.NewAttribute("Null"), &group);
  if (context.markerLook == "Chisel") {
    // One mesh is built on first use and shared by all chisel nodes. The colour therefore goes
    // into a material made for each node.
    if (!context.chiselMesh) context.chiselMesh = &BuildChisel(context);
    FbxObject& node = document.NewNode(name, *context.chiselMesh, &group);
    AnimateColorChannels(context, CreatePhongMaterial(context, node, color, 1), "DiffuseColor", illumination);
    return node;
  }
  FbxObject& marker = CreateMarker(context, MarkerLookIndex(context.markerLook), color);
  AnimateColorChannels(context, marker, "Color", illumination);
  return document.NewNode(name, marker, &group);
}

void ExportTracker(FbxExportContext& context, int object, int tracker, FbxObject& group) {
  const MrvI& scene = context.scene;
  FbxObject& node = CreateTrackerNode(context, tracker, group);
  const Vector solved = Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SOLVE);
  // Only the axes are converted here, because SetStaticNodeTransform applies the scale.
  SetStaticNodeTransform(context, Transform::Translation(context.ToFbxAxes(solved)), node);
  SetNodeVisible(node, Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN));

  const bool ofCamera = Objects(scene).IsCamera(object);
  const bool compensated =
      !Db(scene).Get<int>(TRACKER, tracker, TRACKER_GOTFAR) && context.CompensatesAnamorphicDistance();
  // The static position is enough unless the point must be compensated on each frame or belongs to
  // a camera with an animated solve.
  if (!compensated && !(ofCamera && Trackers(scene).IsSolvedPositionAnimated(tracker))) return;
  const auto positionAt = [&](int frame) {
    std::optional<Vector> point = ofCamera ? Trackers(scene).GetTkSolvedWorld(tracker, frame) : solved;
    if (point && compensated) {
      // A camera's tracker is already in world space and needs no carrier; an object's point is
      // carried by the object's transform on that frame.
      const Transform carrier = ofCamera ? Transform{} : Objects(scene).GetObjTransformValue(object, frame);
      point = SetupADCompensationXform(scene, context.mainCamera, carrier, frame).Compensate(*point);
    }
    if (point) point = context.ToFbxPoint(*point);
    return point;
  };
  context.document.Animate(node, "Lcl Translation", context.Sample(positionAt));
}

}  // namespace

Vector EulerFromRotation(RotationOrder order, const Transform& transform) {
  return TransformToAngles(transform, order) * Degrees(1.0);
}

// Expects a transform in the file's axes but not yet scaled, as the scale is applied to the
// translation here.
void SetStaticNodeTransform(const FbxExportContext& context, const Transform& transform, FbxObject& node) {
  const RotationOrder order = context.NodeRotationOrder();
  // FBX readers ignore the node's rotation order unless this is set.
  node.properties.SetBool("RotationActive", true);
  node.properties.SetEnum("RotationOrder", FbxRotationOrderCode(order));
  node.properties.SetTriple("Lcl Translation", transform.t * context.scale, "Lcl Translation");
  node.properties.SetTriple("Lcl Rotation", EulerFromRotation(order, transform), "Lcl Rotation");
}

void SetNodeVisible(FbxObject& node, bool visible) { node.properties.SetNumber("Visibility", visible, "Visibility"); }

// The first frame's placement is stored as the static value, which stays in force for a channel
// that gets no curve. Both sets of keys are gathered in one pass, and MovingChannels decides which
// are written.
void ExportObjectMotion(FbxExportContext& context, int object, FbxObject& node) {
  SetStaticNodeTransform(context, LocalTransform(context, object, context.firstFrame), node);
  const int moving = MovingChannels(context, object);
  const RotationOrder order = context.NodeRotationOrder();
  FbxKeys positions, angles;
  for (int frame = context.firstFrame; frame <= context.lastFrame; ++frame) {
    // Only the returned key state matters here: a frame without a key for the object adds none to
    // the curves.
    if (Transform unused; Objects(context.scene).GetObjTransform(object, frame, unused) == KEY_NONE) continue;
    const Transform local = LocalTransform(context, object, frame);
    const Vector euler = EulerFromRotation(order, local);
    positions.Add(context.TimeOf(frame), local.t * context.scale);
    // Angles are unwrapped against the last stored value, not the raw one, so that turns can add
    // up past 180 degrees from key to key.
    angles.Add(context.TimeOf(frame), angles.values.empty() ? euler : UnwrapAngles(euler, angles.values.back(), order));
  }
  if (moving & kTranslationVaries) context.document.Animate(node, "Lcl Translation", positions);
  if (moving & kRotationVaries) context.document.Animate(node, "Lcl Rotation", angles);
}

// Without illumination keys nothing is added, and the constant colour that the caller has set
// remains.
void AnimateColorChannels(FbxExportContext& context, FbxObject& owner, std::string_view property, const Address& red) {
  if (!SceneWide(context.scene).HasIlluminationKeys(red)) return;
  context.document.Animate(
      owner, property, context.Sample([&](int frame) { return SceneWide(context.scene).GetIllumination(red, frame); }));
}

FbxObject& CreateMarker(FbxExportContext& context, int look, PackedColor color) {
  FbxObject& marker = context.document.NewAttribute("Marker");
  if (look >= 0) marker.properties.SetEnum("Look", look);
  marker.properties.SetColor("Color", FbxColor(color));
  // The size is a plain number that passes through no point conversion, so the file's scale is
  // multiplied in here.
  marker.properties.SetDouble("Size", context.worldSize * context.markerSize * context.scale);
  marker.properties.SetBool("ShowLabel", true);
  return marker;
}

void ExportTrackers(FbxExportContext& context, int object, FbxObject* parent) {
  if (!context.trackers) return;
  const MrvI& scene = context.scene;
  FbxObject* group = nullptr;
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_EXPORTABLE) ||
        !Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED))
      continue;
    // The group is made at the first tracker that passes both tests, so an object without one
    // leaves no empty node.
    if (!group) {
      group = &context.document.NewNode(Objects(scene).GetObjName(object) + "Trackers",
                                        context.document.NewAttribute("Null"), parent);
    }
    ExportTracker(context, object, tracker, *group);
  }
}
