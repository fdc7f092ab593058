#include "ui/gl/wire_models.h"

#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"

namespace {

using Ring = std::vector<Vector>;

void AddRing(WireModel& model, const Ring& ring) {
  for (size_t i = 0; i < ring.size(); ++i) model.insert(model.end(), {ring[i], ring[(i + 1) % ring.size()]});
}

void AddSpokes(WireModel& model, const Ring& ring, const Vector& hub) {
  for (const Vector& point : ring) model.insert(model.end(), {hub, point});
}

void AddPrism(WireModel& model, Ring ring, const Vector& sweep) {
  AddRing(model, ring);
  for (Vector& point : ring) {
    model.insert(model.end(), {point, point + sweep});
    point += sweep;
  }
  AddRing(model, ring);
}

Ring SquareRing(double half, double z) {
  return {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
}

WireModel DoublePyramid(double reach, double base, double waist, double tip) {
  const Ring ring{{reach, 0, waist}, {0, reach, waist}, {-reach, 0, waist}, {0, -reach, waist}};
  WireModel model;
  AddRing(model, ring);
  AddSpokes(model, ring, {0, 0, base});
  AddSpokes(model, ring, {0, 0, tip});
  return model;
}

Transform Sized(double size, const Transform& worldFromObject) {
  return worldFromObject * Transform::Scaling({size, size, size});
}

/// Takes the bone model from a joint to a point, rolled by the joint's own axes: world from the bone model, given
/// world from the joint.
Transform WorldFromBoneModel(const Transform& joint, const Vector& tip) {
  const Vector along = Normalized(tip - joint.t);
  const Vector& across = std::abs(Dot(joint[0], along)) < std::abs(Dot(joint[1], along)) ? joint[0] : joint[1];
  const Vector x = Normalized(Cross(across, along));
  return Sized(Distance(tip, joint.t), Transform::FromRows(x, Cross(along, x), along, joint.t));
}

/// Calls visit(a, b) with the ends of each visible edge, until it answers true.
template <typename Visit>
bool AnyEdge(const PlacedWireModel& figure, const Map3D& map, const Visit& visit) {
  const WireModel& model = *figure.model;
  for (size_t i = 0; i + 1 < model.size(); i += 2) {
    const Projected a = map.Project(TransformPoint(model[i], figure.worldFromModel));
    const Projected b = map.Project(TransformPoint(model[i + 1], figure.worldFromModel));
    if (a.visible && b.visible && std::abs(a.position.x - b.position.x) <= map.SeamWidth() && visit(a, b)) return true;
  }
  return false;
}

}  // namespace

const WireModel& CameraIconModel() {
  // A body box behind a lens pyramid, and a film reel on top: two wheels of ten spokes either side of the body's
  // middle, joined rim to rim. The reel's first rim point is (0.1, 0.26033, 0.30337) around a hub at
  // (y 0.44518, z 0.24685).
  static const WireModel camera = [] {
    constexpr int kReelSides = 10;
    constexpr double kHubY = 0.44518, kHubZ = 0.24685, kFirstY = 0.26033, kFirstZ = 0.30337;
    WireModel model;
    AddPrism(model, SquareRing(0.25, 0), {0, 0, 0.5});
    const Ring lens = SquareRing(0.25, -0.5);
    AddRing(model, lens);
    AddSpokes(model, lens, {});
    const double radius = std::hypot(kFirstY - kHubY, kFirstZ - kHubZ);
    const double start = std::atan2(kFirstZ - kHubZ, kFirstY - kHubY);
    Ring reel;
    for (int i = 0; i < kReelSides; ++i) {
      const double angle = start + 2 * kPi * i / kReelSides;
      reel.emplace_back(0.1, kHubY + radius * std::cos(angle), kHubZ + radius * std::sin(angle));
    }
    AddSpokes(model, reel, {0.1, kHubY, kHubZ});
    AddPrism(model, reel, {-0.2, 0, 0});
    for (Vector& point : reel) point.x = -0.1;
    AddSpokes(model, reel, {-0.1, kHubY, kHubZ});
    return model;
  }();
  return camera;
}

const WireModel& ObjectIconModel() {
  static const WireModel object = [] {
    // An octahedron with a spoke from its centre to each corner; a spoke is drawn whenever its corner projects.
    WireModel model = DoublePyramid(0.5, -0.5, 0, 0.5);
    for (const Vector& corner : {Vector(0, 0, 0.5), Vector(0.5, 0, 0), Vector(0, 0.5, 0), Vector(-0.5, 0, 0),
                                 Vector(0, -0.5, 0), Vector(0, 0, -0.5)})
      model.insert(model.end(), {Vector(0, 0, 0), corner});
    return model;
  }();
  return object;
}

const WireModel& BoneIconModel() {
  // The waist's size and place are the single-precision values of 0.1 and 0.3.
  static const WireModel bone = DoublePyramid(double(0.1f), 0, double(0.3f), 1);
  return bone;
}

std::vector<PlacedWireModel> ObjectWireModels(MrvI& scene, int object, int frame, double size, bool atPivots) {
  const bool isCamera = Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object;
  // World from the item: its displayed transform, or its pivot's.
  const auto worldFromItem = [&](int item) {
    Transform displayed;
    const bool jointed = Objects(scene).GetGeoParent(item) >= 0 || !Objects(scene).GetGeoChildren(item).empty();
    if (atPivots && !isCamera && jointed) return Objects(scene).GetGeoPivotW(item, frame);
    Objects(scene).GetObjDisplayTransform(item, frame, displayed);
    return displayed;
  };
  const Transform worldFromObject = worldFromItem(object);
  const std::vector<int> children = isCamera ? std::vector<int>() : Objects(scene).GetGeoChildren(object);
  if (children.empty()) return {{isCamera ? &CameraIconModel() : &ObjectIconModel(), Sized(size, worldFromObject)}};

  // The icon for a child in the joint's own place: a fifth of the way to the parent, or for a root the mean distance
  // to its children while that isn't 0.
  double reach = size;
  if (const int parent = Objects(scene).GetGeoParent(object); parent >= 0) {
    reach = 0.2 * Distance(worldFromItem(parent).t, worldFromObject.t);
  } else {
    double mean = 0;
    for (const int child : children)
      mean += Distance(worldFromItem(child).t, worldFromObject.t) / double(children.size());
    if (mean != 0) reach = mean;
  }
  std::vector<PlacedWireModel> figures;
  for (const int child : children) {
    const Vector tip = worldFromItem(child).t;
    figures.push_back(tip == worldFromObject.t
                          ? PlacedWireModel{&ObjectIconModel(), Sized(reach, worldFromObject), child}
                          : PlacedWireModel{&BoneIconModel(), WorldFromBoneModel(worldFromObject, tip), child});
  }
  return figures;
}

void DrawWireModel(ViewCanvas& canvas, const PlacedWireModel& figure, const Map3D& map) {
  AnyEdge(figure, map, [&](const Projected& a, const Projected& b) {
    canvas.Line(a.position, b.position);
    return false;
  });
}

void RenderWireModel(FragBuffer& buffer, const PlacedWireModel& figure, const Map3D& map, uint32_t color) {
  AnyEdge(figure, map, [&](const Projected& a, const Projected& b) {
    buffer.AddLineFlat(a.Pixel(), b.Pixel(), {color});
    return false;
  });
}

void AddWireModelLines(const PlacedWireModel& figure, const Map3D& map, std::vector<int32_t>& points,
                       std::vector<uint32_t>& indices) {
  AnyEdge(figure, map, [&](const Projected& a, const Projected& b) {
    for (const IPoint end : {a.Pixel(), b.Pixel()}) {
      indices.push_back(uint32_t(points.size() / 2));
      points.insert(points.end(), {end.x, end.y});
    }
    return false;
  });
}

bool HitTestWireModel(const PlacedWireModel& figure, const Map3D& map, IPoint click) {
  return AnyEdge(figure, map,
                 [&](const Projected& a, const Projected& b) { return PointNearSegment(a.Pixel(), b.Pixel(), click); });
}
