// GeoH tracking against rendered footage whose true poses are known: a tumbling crate, and two boxes on a hinge.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/base/parallel.h"
#include "core/math/euler.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_reload.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/geoh/geoh_track.h"
#include "engine/geoh/geoh_visibility.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 640, kHeight = 360, kFrames = 31;

Vector V(synth::Vec3 v) { return {v.x, v.y, v.z}; }
Transform ToTransform(const synth::Pose& pose) {
  return Transform::FromRows(V(pose.right), V(pose.up), V(pose.back), V(pose.position));
}

/// The eight corners of a box, and its twelve triangles turned outward, appended to a mesh's geometry.
void AddBox(MeshGeometry& geometry, Vector low, Vector high) {
  const int first = int(geometry.vertices.size());
  for (int i = 0; i < 8; ++i)
    geometry.vertices.push_back({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
  const Vector centre = (low + high) * 0.5;
  const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    for (const auto& [a, b, c] : {std::array{q[0], q[1], q[2]}, std::array{q[0], q[2], q[3]}}) {
      const Vector& p = geometry.vertices[first + a];
      const bool outward =
          Dot(Cross(geometry.vertices[first + b] - p, geometry.vertices[first + c] - p), p - centre) > 0;
      geometry.faces.push_back({7, {first + a, outward ? first + b : first + c, outward ? first + c : first + b}});
    }
  }
}

class GeoHTracking : public testing::Test {
 protected:
  void Open(const synth::Shot& shot) {
    LoadShippedConfig();
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(folder.Path())));
    scene.Begin();
    // The scale of the set: it bounds how far a joint may move, and so how far the tracker's steps reach.
    scene.Put(10.0, OBJECT, 0, OBJ_WLDSZ);
    for (int f = 0; f < kFrames; ++f) {
      scene.SetObjTransform(0, f, {ToTransform(shot.CameraAt(f)), KEY_KEYED}, PATH_SOLVED);
      scene.SetObjSolvedFOV(0, f, shot.FovAt(f) * kPi / 180, KEY_KEYED);
    }
  }

  /// A GeoH object keyed at frame 0 on its true pose, with its pose joints free from there on.
  int KeyedObject(int parent, const Transform& world, int freeJoints, int keyFrame = 0) {
    const int object = scene.NewGeoHObject(0, keyFrame, parent);
    SetGeoActualW(scene, object, keyFrame, world, true);
    for (int k = 0; k < 6; ++k) {
      if (freeJoints & (1 << k)) SetGeoParamLocked(scene, object, k, keyFrame, false);
    }
    return object;
  }

  void DriveAll(int object, int mesh, int first, int count) {
    std::vector<uint8_t> mask(scene.Count(MESH, mesh, MESH_VTX), 0);
    for (int v = first; v < first + count; ++v) mask[v] = 1;
    ASSERT_TRUE(SetGeoVertices(scene, object, mesh, mask));
  }

  /// A still shot of a crate that moves through it.
  static synth::Shot CrateShot() {
    return synth::Shot(
        {.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still, .movingObject = true});
  }

  /// A box mesh from `low` to `high` (placed by its own transform `meshOwn`, when given) on a GeoH object keyed on the
  /// shot's first pose with its pose joints free, the box's eight corners driving it. Answers the object.
  int DrivenCrate(const synth::Shot& shot, Vector low, Vector high, const std::optional<Transform>& meshOwn = {}) {
    const int mesh = NewMesh(scene);
    MeshGeometry geometry;
    AddBox(geometry, low, high);
    SetMeshGeometry(scene, mesh, geometry);
    const int crate = KeyedObject(-1, ToTransform(shot.ObjectAt(0)), 0x3F);
    scene.SetMeshObject(mesh, crate);
    if (meshOwn) SetMeshOwnTransform(scene, mesh, *meshOwn);
    DriveAll(crate, mesh, 0, 8);
    return crate;
  }

  /// Pixels, with the first pixel's centre at (0.5, 0.5) as the renderer has it.
  synth::Pixel Seen(int frame, const Vector& world) {
    const MvPoint uv = scene.ProjectToImage(0, frame, world).value_or(MvPoint{-9, -9});
    return {(uv.x + 1) * kWidth / 2, (uv.y + 1) * kHeight / 2};
  }

  /// The worst distance between where the solved and the true placement put the corners of a box.
  double WorstCornerMiss(int frame, const Transform& solved, const Transform& truth, Vector low, Vector high) {
    double worst = 0;
    for (int i = 0; i < 8; ++i) {
      const Vector corner{i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z};
      const synth::Pixel a = Seen(frame, TransformPoint(corner, solved)),
                         b = Seen(frame, TransformPoint(corner, truth));
      worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
    }
    return worst;
  }

  static double AngleBetween(const Transform& a, const Transform& b) {
    const Transform relative = Transform::Transpose(b) * a;
    const double trace = relative.row[0].x + relative.row[1].y + relative.row[2].z;
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
  }

  /// Axis-locked trackers at points of the object's own frame, placed where the shot shows them on every frame.
  void AddTrackers(int object, const std::vector<Vector>& points, const std::function<synth::Pose(int)>& carrier) {
    for (const Vector& p : points) {
      const int tracker = scene.NewTracker(object);
      scene.Put(p, TRACKER, tracker, TRACKER_SEED);
      scene.Put(TKLOCK_XYZ, TRACKER, tracker, TRACKER_AXLOCK);
      scene.SetTkEnabled(tracker, 0, true);
      for (int f = 0; f < kFrames; ++f) {
        const synth::Pixel at = Seen(f, TransformPoint(p, ToTransform(carrier(f))));
        scene.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {at.x / kWidth * 2 - 1, at.y / kHeight * 2 - 1});
      }
      scene.Put(1, TRACKER, tracker, TRACKER_DONE);
    }
  }

  /// A crate keyed on its truth at frame 0, with trackers on its corners, solved there and then put in live preview.
  int LiveCrate(const std::function<synth::Pose(int)>& pose, Vector half) {
    const int crate = KeyedObject(-1, ToTransform(pose(0)), 0x3F);
    std::vector<Vector> corners;
    for (int i = 0; i < 8; ++i)
      corners.push_back({i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    AddTrackers(crate, corners, pose);
    EXPECT_TRUE(GeoHTrack(scene, crate, 0, 0, false));
    scene.Put(1, OBJECT, crate, OBJ_GEO_LIVE_SOLVE);
    return crate;
  }

  TempFolder folder;
  ParallelServer server{4};
  MrvI scene;
};

// From one key the corners stray furthest where the crate has turned most from it (about 0.64 px by frame 28): the
// key's patterns see its faces at the key's slant. Automatic keys every five frames renew them and hold the corners
// within half a pixel.
class GeoHCrate : public GeoHTracking, public testing::WithParamInterface<int> {};

TEST_P(GeoHCrate, TrackedFromItsKeysStaysOnItsTruth) {
  const int keyEvery = GetParam();
  const synth::Shot shot = CrateShot();
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const int crate = DrivenCrate(shot, -half, half);
  scene.SetGeoIsFine(crate, 1);
  scene.Put(keyEvery, OBJECT, crate, OBJ_GEO_KEY_EVERY);

  double worstMiss = 0, worstCorner = 0, worstAngle = 0;
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_TRUE(GeoHTrack(scene, crate, f, 0, false)) << f;
    Transform solved;
    scene.GetObjTransform(crate, f, solved);
    const Transform truth = ToTransform(shot.ObjectAt(f));
    const synth::Pixel at = Seen(f, solved.t), want = Seen(f, truth.t);
    worstMiss = std::max(worstMiss, std::hypot(at.x - want.x, at.y - want.y));
    worstCorner = std::max(worstCorner, WorstCornerMiss(f, solved, truth, -half, half));
    worstAngle = std::max(worstAngle, AngleBetween(solved, truth) * 180 / kPi);
  }
  RecordProperty("worst_centre_px", std::to_string(worstMiss));
  RecordProperty("worst_corner_px", std::to_string(worstCorner));
  RecordProperty("worst_degrees", std::to_string(worstAngle));
  EXPECT_LT(worstMiss, 0.5);
  EXPECT_LT(worstAngle, 1.0);
  if (keyEvery) {
    EXPECT_LT(worstCorner, 0.5);
    EXPECT_GT(scene.List<int>(OBJECT, crate, OBJ_GEO_KEYFRAMES).size(), 1u) << "keys were added on the way";
  }
}

INSTANTIATE_TEST_SUITE_P(OneKeyOrAKeyEveryFiveFrames, GeoHCrate, testing::Values(0, 5),
                         [](const auto& info) { return info.param ? "KeyEveryFive" : "OneKey"; });

TEST_F(GeoHTracking, GarbageMattesBlankTheVisibilityBuffer) {
  const synth::Shot shot = CrateShot();
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const int crate = DrivenCrate(shot, -half, half);
  ASSERT_TRUE(GeoHTrack(scene, crate, 0, 0, false));
  const auto seen = [&] { return JeoVisibilityBuffer(scene, 8, 0, 0).SurfacePoints(crate); };
  const std::vector<Vector> whole = seen();
  ASSERT_GT(whole.size(), 50u);
  // Every surface point lies on the crate's faces, deep in perspective as they are: the cells hold the true depth.
  const Transform crateFromWorld = Transform::Invert(ToTransform(shot.ObjectAt(0)));
  for (const Vector& p : whole) {
    const Vector local = TransformPoint(p, crateFromWorld);
    const double onFace =
        std::max({std::abs(local.x) / half.x, std::abs(local.y) / half.y, std::abs(local.z) / half.z});
    EXPECT_NEAR(onFace, 1, 1e-4) << "a surface point off the face";
  }
  // The crate's middle, in the spline's units: x across -aspect to aspect, y down -1 to 1.
  const synth::Pixel centre = Seen(0, ToTransform(shot.ObjectAt(0)).t);
  const double aspect = double(kWidth) / kHeight, middle = (centre.x / kWidth * 2 - 1) * aspect;
  const int spline =
      NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-aspect, -1}, .p1 = {middle, 1}});
  SetSplineObject(scene, spline, -1);
  SetSplineEnable(scene, spline, 0, true);
  const std::vector<Vector> right = seen();
  EXPECT_GT(right.size(), 10u);
  EXPECT_LT(right.size(), whole.size() * 3 / 4);
  for (const Vector& p : right) EXPECT_GT(Seen(0, p).x, centre.x - 8) << "a point behind the matte";
  SetSplineEnable(scene, spline, 0, false);
  EXPECT_EQ(seen().size(), whole.size());
}

// The rows and columns of the buffer where an object shows.
std::pair<int, int> ExtentOf(const JeoVisibilityBuffer& buffer, int object) {
  int low = buffer.rows, high = -1, left = buffer.columns, right = -1;
  for (int j = 0; j < buffer.rows; ++j) {
    for (int i = 0; i < buffer.columns; ++i) {
      if (buffer.Cell(i, j).label != object) continue;
      low = std::min(low, j), high = std::max(high, j), left = std::min(left, i), right = std::max(right, i);
    }
  }
  return {high - low + 1, right - left + 1};
}

// An anamorphic lens divides heights by the depth plus its anamorphic distance: the crate's rows shrink as the scene's
// own projection of its corners says, and its columns stay.
TEST_F(GeoHTracking, AnAnamorphicCamerasVisibilityIsSqueezedVertically) {
  const synth::Shot shot = CrateShot();
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const int crate = DrivenCrate(shot, -half, half);
  ASSERT_TRUE(GeoHTrack(scene, crate, 0, 0, false));
  Transform crateWorld;
  scene.GetObjTransform(crate, 0, crateWorld);
  // The crate's height in cells, from its corners as the camera projects them.
  const auto projectedRows = [&](int rows) {
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 8; ++i) {
      const Vector corner{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z};
      const double v = scene.ProjectToImage(0, 0, TransformPoint(corner, crateWorld)).value().y;
      low = std::min(low, v), high = std::max(high, v);
    }
    return (high - low) / 2 * rows;
  };
  const JeoVisibilityBuffer plain(scene, 4, 0, 0);
  const auto [rows, columns] = ExtentOf(plain, crate);
  ASSERT_NEAR(rows, projectedRows(plain.rows), 1.5);
  Transform camera;
  scene.GetObjTransform(0, 0, camera);
  const double depth = -TransformPoint(crateWorld.t, Transform::Invert(camera)).z;
  ASSERT_GT(depth, 1);
  scene.SetObjAnaDistKey(0, 0, depth);
  const JeoVisibilityBuffer squeezed(scene, 4, 0, 0);
  const auto [squeezedRows, squeezedColumns] = ExtentOf(squeezed, crate);
  EXPECT_LT(squeezedRows, rows * 3 / 4);
  EXPECT_NEAR(squeezedRows, projectedRows(squeezed.rows), 1.5);
  EXPECT_EQ(squeezedColumns, columns);
}

// The shot's alpha blanks the cells it excludes: the crate's matte as alpha hides the crate with mode 2 and keeps
// it with mode 1. The blanking runs in chunks of rows on the workers, with the same cells as on one thread.
TEST_F(GeoHTracking, TheShotsAlphaBlanksTheCellsItExcludes) {
  const synth::Shot shot = CrateShot();
  Open(shot);
  const int crate = DrivenCrate(shot, {-0.55, -0.45, -0.5}, {0.55, 0.45, 0.5});
  ASSERT_TRUE(GeoHTrack(scene, crate, 0, 0, false));
  TempFolder mattes;
  scene.PutS(shot.WriteMattes(mattes.Path()), SHOT, 0, SHOT_ALPHANAME);
  scene.Put(1, SHOT, 0, SHOT_KEEPALPHA);
  FlushShot(scene, 0);
  const size_t whole = JeoVisibilityBuffer(scene, 4, 0, 0).SurfacePoints(crate).size();
  ASSERT_GT(whole, 50u);
  scene.Put(2, SHOT, 0, SHOT_GEO_ALPHA_POLARITY);
  EXPECT_LT(JeoVisibilityBuffer(scene, 4, 0, 0).SurfacePoints(crate).size(), whole / 10);
  scene.Put(1, SHOT, 0, SHOT_GEO_ALPHA_POLARITY);
  const JeoVisibilityBuffer kept(scene, 4, 0, 0);
  EXPECT_GT(kept.SurfacePoints(crate).size(), whole * 3 / 4);

  // Inside a job, a job runs inline on the caller's thread.
  std::optional<JeoVisibilityBuffer> inline_;
  ParallelFor(1, [&](int) { inline_.emplace(scene, 4, 0, 0); });
  for (int j = 0; j < kept.rows; ++j) {
    for (int i = 0; i < kept.columns; ++i) ASSERT_EQ(inline_->Cell(i, j).label, kept.Cell(i, j).label) << i << " " << j;
  }
}

// A crate whose vertices are city-sized numbers, brought back to its place by its own transform: the vertices are
// worked in single precision, whose steps there (1/16) throw its surface off its faces, unless "Using city-sized
// models" keeps them in double precision.
TEST_F(GeoHTracking, CitySizedVerticesNeedDoublePrecision) {
  const synth::Shot shot = CrateShot();
  Open(shot);
  const Vector half{0.55, 0.45, 0.5}, far{1.0e6 + 0.3, -2.0e6 + 0.2, 1.5e6 + 0.1};
  const int crate = DrivenCrate(shot, far - half, far + half, Transform::Translation(-far));
  ASSERT_TRUE(GeoHTrack(scene, crate, 0, 0, false));
  const Transform crateFromWorld = Transform::Invert(ToTransform(shot.ObjectAt(0)));
  const auto farthestOffFace = [&] {
    double farthest = 0;
    const std::vector<Vector> points = JeoVisibilityBuffer(scene, 8, 0, 0).SurfacePoints(crate);
    EXPECT_GT(points.size(), 50u);
    for (const Vector& p : points) {
      const Vector local = TransformPoint(p, crateFromWorld);
      farthest = std::max(
          farthest,
          std::abs(std::max({std::abs(local.x) / half.x, std::abs(local.y) / half.y, std::abs(local.z) / half.z}) - 1));
    }
    return farthest;
  };
  const double single = farthestOffFace();
  const ScopedPref doublePrecision(Pref::citymodels, 1);
  const double twice = farthestOffFace();
  EXPECT_GT(single, 1e-2);
  EXPECT_LT(twice, 1e-4);
}

/// The advanced options: careful 1 and 2 track on a blurred image (1 then refines on the sharp one), spinny turns the
/// patches with the object's roll.
class GeoHOptions : public GeoHTracking, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(GeoHOptions, TheCrateStaysOnItsTruth) {
  const auto [attribute, value] = GetParam();
  constexpr int kOptionFrames = 12;
  const synth::Shot shot = CrateShot();
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const int crate = DrivenCrate(shot, -half, half);
  scene.SetGeoIsFine(crate, 1);
  scene.Put(value, OBJECT, crate, attribute);
  double worst = 0;
  for (int f = 0; f < kOptionFrames; ++f) {
    ASSERT_TRUE(GeoHTrack(scene, crate, f, 0, false)) << f;
    Transform solved;
    scene.GetObjTransform(crate, f, solved);
    const synth::Pixel at = Seen(f, solved.t), want = Seen(f, ToTransform(shot.ObjectAt(f)).t);
    worst = std::max(worst, std::hypot(at.x - want.x, at.y - want.y));
  }
  RecordProperty("worst_centre_px", std::to_string(worst));
  EXPECT_LT(worst, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Modes, GeoHOptions,
                         testing::Values(std::pair{OBJ_GEO_CAREFUL, 1}, std::pair{OBJ_GEO_CAREFUL, 2},
                                         std::pair{OBJ_GEO_SPINNY, 1}),
                         [](const auto& info) {
                           return info.param.first == OBJ_GEO_SPINNY ? std::string("Spinny")
                                                                     : "Careful" + std::to_string(info.param.second);
                         });

class GeoHHinge : public GeoHTracking, public testing::WithParamInterface<bool> {};

TEST_P(GeoHHinge, RecoversTheJointAngleOnEveryFrame) {
  const bool fromTrackers = GetParam();
  const synth::Shot shot({.width = kWidth,
                          .height = kHeight,
                          .frames = kFrames,
                          .move = synth::Move::Still,
                          .movingObject = true,
                          .hinged = true});
  Open(shot);
  const Vector hinge = V(synth::kHingePoint);
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  AddBox(geometry, V(synth::kBaseLow), V(synth::kBaseHigh));
  AddBox(geometry, V(synth::kLidLow) + hinge, V(synth::kLidHigh) + hinge);  // the lid at rest, in the base's frame
  SetMeshGeometry(scene, mesh, geometry);
  const int base = KeyedObject(-1, ToTransform(shot.ObjectAt(0)), 0x3F);
  scene.SetMeshObject(mesh, base);
  const int lid = scene.NewGeoHObject(0, 0, base);
  scene.SetGeoPivot(lid, Transform::Translation(hinge));
  scene.SetGeoLockKey(lid, GEO_RZ, 0, shot.HingeAngleAt(0));
  SetGeoParamLocked(scene, lid, GEO_RZ, 0, false);
  DriveAll(base, mesh, 0, 8);
  DriveAll(lid, mesh, 8, 8);
  scene.SetGeoIsFine(base, 1);
  if (fromTrackers) {
    std::vector<Vector> baseCorners, lidCorners;
    for (int i = 0; i < 8; ++i) {
      baseCorners.push_back(geometry.vertices[i]);
      lidCorners.push_back(geometry.vertices[8 + i] - hinge);
    }
    AddTrackers(base, baseCorners, [&](int f) { return shot.ObjectAt(f); });
    AddTrackers(lid, lidCorners, [&](int f) { return shot.LidAt(f); });
  }

  std::vector<GeoHAnalyticsRecord> reports;
  SetGeoHAnalyticsWriter([&](std::string_view name, const GeoHAnalyticsRecord& record) {
    if (name == "TrackGeoH") reports.push_back(record);
  });
  double worst = 0;
  for (int f = 0; f < kFrames; ++f) {
    TrackGeoH(scene, f, 0);
    ASSERT_FALSE(TakeGeoHStopRequest(scene)) << f;
    GeoParams joints{};
    ASSERT_TRUE(GetGeoParams(scene, GeoParamKind::Joints, lid, f, joints));
    const double miss = std::abs(joints[GEO_RZ] - shot.HingeAngleAt(f)) * 180 / kPi;
    worst = std::max(worst, miss);
    EXPECT_LT(miss, 1.0) << "frame " << f;
  }
  RecordProperty("worst_degrees", std::to_string(worst));
  // Every tracked frame gave the same two reports; a call with none sends them out with their count.
  TrackGeoH(scene, 0, 0);
  SetGeoHAnalyticsWriter({});
  ASSERT_EQ(reports.size(), 2u);
  const auto value = [](const GeoHAnalyticsRecord& record, std::string_view key) {
    for (const auto& [name, text] : record) {
      if (name == key) return text;
    }
    return std::string();
  };
  EXPECT_EQ(value(reports[0], "Type"), fromTrackers ? "Hybrid2D" : "ImageBased");
  EXPECT_EQ(value(reports[0], "Repeated"), std::to_string(kFrames - 1));
  EXPECT_EQ(value(reports[1], "Deformer"), "yes");
}

TEST_F(GeoHTracking, ALivePreviewIsSolvedWhereverItIsAskedFor) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const auto pose = [&](int f) { return shot.ObjectAt(f); };
  const int crate = LiveCrate(pose, half);
  EXPECT_TRUE(GeoHTrack(scene, crate, 5, 0, false)) << "live objects are not tracked";
  for (const int f : {12, 25}) {
    Transform solved;
    scene.GetObjTransform(crate, f, solved);
    // Only frame 0 is stored, and the crate has moved far from it.
    EXPECT_LT(WorstCornerMiss(f, solved, ToTransform(pose(f)), -half, half), 0.05) << f;
    EXPECT_GT(WorstCornerMiss(f, ToTransform(pose(0)), ToTransform(pose(f)), -half, half), 20) << f;
  }
}

// The solver panel can take a GeoH child out of GeoH solving and leave it in the hierarchy. Under a live ancestor its
// solved pose is still the preview's: its node in the solved tree, which follows the child's own current path, as a
// key of the preview. Where that path has no key, the node has no pose and neither has the child.
TEST_F(GeoHTracking, AChildOutOfGeoHModeIsShownFromItsNodeInTheLivePreview) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const auto pose = [&](int f) { return shot.ObjectAt(f); };
  const int crate = LiveCrate(pose, half);
  const int child = scene.NewGeoHObject(0, 0, crate);
  scene.Put(SOLVEMD_AUTOMATIC, OBJECT, child, OBJ_SOLVEMD);
  ASSERT_TRUE(scene.HasLivePreviewAncestor(child));
  ASSERT_EQ(scene.Count(OBJECT, child, OBJ_PATHHIST), 0);
  const auto solvedAt12 = [&](Transform& shown) { return scene.GetObjSolveTransform(child, 12, shown); };
  Transform shown, seed;
  EXPECT_EQ(solvedAt12(shown), KEY_KEYED);
  scene.GetObjSeedTransform(child, 12, seed);
  EXPECT_LT(WorstCornerMiss(12, shown, seed, -half, half), 1e-6);

  const Transform placed = ToTransform(pose(25));
  scene.SetObjTransform(child, 12, {placed, KEY_KEYED}, PATH_SEED);
  EXPECT_EQ(solvedAt12(shown), KEY_KEYED);
  EXPECT_LT(WorstCornerMiss(12, shown, placed, -half, half), 1e-6);

  scene.SetObjTransform(child, 12, {placed, KEY_NONE}, PATH_SEED);
  EXPECT_EQ(solvedAt12(shown), KEY_NONE);
  EXPECT_EQ(shown, Transform());
}

// With every joint locked an evaluation has nothing to solve: it keeps no values of its own, so that between two lock
// keys the joints take the lock values of each frame rather than those of the frame evaluated first.
TEST_F(GeoHTracking, AnEvaluationWithEveryJointLockedFollowsItsLockValues) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  const Transform start = ToTransform(shot.ObjectAt(0));
  Transform moved = start;
  moved.t = moved.t + Vector{0.4, -0.2, 0.3};
  const int object = KeyedObject(-1, start, 0);
  SetGeoActualW(scene, object, 10, moved, true);
  const auto evaluate = [&](int frame) {
    const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
    JeoSolver solver(*tree, frame, 1, false);
    EXPECT_EQ(solver.VariableCount(), 0);
    EXPECT_TRUE(solver.Solve(true, -1));
    return tree->Find(object)->applied;
  };
  evaluate(0);
  EXPECT_FALSE(CachedGeoValues(scene, object));
  const auto between = evaluate(5);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(between[k], GetGeoLockValue(scene, object, k, 5), 1e-9) << k;
  EXPECT_GT(std::abs(between[0] - GetGeoLockValue(scene, object, 0, 0)), 0.1) << "the lock values move between keys";
}

TEST_F(GeoHTracking, TreeHashModesSeparateTheInputsFromTheView) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  const auto pose = [&](int f) { return shot.ObjectAt(f); };
  const int crate = KeyedObject(-1, ToTransform(pose(0)), 0x3F);
  AddTrackers(crate, {{0.5, 0.5, 0.5}, {-0.5, 0.5, -0.5}}, pose);
  constexpr int kFrame = 3;
  using Hashes = std::array<uint64_t, 3>;
  const auto hashes = [&](double trackerWeight = 1) {
    const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, crate);
    tree->LoadParams(kFrame, true);
    tree->SetupCamera(kFrame, true);
    tree->trackers.at(0).weight = trackerWeight;
    return Hashes{HashGeoHTree(*tree, kFrame, 0), HashGeoHTree(*tree, kFrame, 1), HashGeoHTree(*tree, kFrame, 2)};
  };
  const Hashes base = hashes();
  EXPECT_EQ(hashes(), base) << "a fresh tree of the same scene";
  // Which modes see the change, for mode 0, 1 and 2.
  const auto seen = [&](const Hashes& changed) {
    return std::array{changed[0] != base[0], changed[1] != base[1], changed[2] != base[2]};
  };
  EXPECT_EQ(seen(hashes(0.5)), (std::array{true, true, true})) << "a tracker's weight";

  const Transform pivot = scene.Get<Transform>(OBJECT, crate, OBJ_GEO_PIVOT);
  Transform moved = pivot;
  moved.t.x += 0.1;
  scene.Put(moved, OBJECT, crate, OBJ_GEO_PIVOT);
  EXPECT_EQ(seen(hashes()), (std::array{true, false, true})) << "the pivot";
  scene.Put(pivot, OBJECT, crate, OBJ_GEO_PIVOT);
  ASSERT_EQ(hashes(), base);

  Transform camera;
  scene.GetObjTransform(0, kFrame, camera);
  camera.t.y += 0.2;
  scene.SetObjTransform(0, kFrame, {camera, KEY_KEYED}, PATH_SOLVED);
  EXPECT_EQ(seen(hashes()), (std::array{false, true, true})) << "the camera";
}

TEST_F(GeoHTracking, ALivePreviewSolvesOnceUntilAnInputChangesEvenUnrecorded) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const auto pose = [&](int f) { return shot.ObjectAt(f); };
  const int crate = LiveCrate(pose, half);
  const int before = GeoHPreviewSolveCount(scene);
  Transform first, again;
  scene.GetObjTransform(crate, 12, first);
  scene.GetObjTransform(crate, 12, again);
  EXPECT_EQ(GeoHPreviewSolveCount(scene), before + 1) << "the second request is answered from the cache";
  EXPECT_EQ(first, again);
  ASSERT_LT(WorstCornerMiss(12, first, ToTransform(pose(12)), -half, half), 0.05);

  // A drag patches the trackers in place, leaving no undo record and no change count: frame 12 now shows the
  // crate where frame 25 has it.
  for (const int tracker : scene.List<int>(OBJECT, crate, OBJ_TRACKERS)) {
    const std::span<TrackerHist> hist = scene.PatchList<TrackerHist>(TRACKER, tracker, TRACKER_HIST);
    hist[12] = hist[25];
  }
  Transform dragged;
  scene.GetObjTransform(crate, 12, dragged);
  EXPECT_EQ(GeoHPreviewSolveCount(scene), before + 2);
  EXPECT_LT(WorstCornerMiss(25, dragged, ToTransform(pose(25)), -half, half), 0.05) << "not the stale pose";

  Transform other;
  scene.GetObjTransform(crate, 5, other);
  EXPECT_EQ(GeoHPreviewSolveCount(scene), before + 3) << "another frame solves again";
  EXPECT_LT(WorstCornerMiss(5, other, ToTransform(pose(5)), -half, half), 0.05);
}

TEST_F(GeoHTracking, TrackingBackwardRunsFromTheLastKeyToTheFirstFrame) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  scene.SetObjKeyMode(1);
  const Vector half{0.55, 0.45, 0.5};
  const auto pose = [&](int f) { return shot.ObjectAt(f); };
  const int last = kFrames - 1;
  const int crate = KeyedObject(-1, ToTransform(pose(last)), 0x3F, last);
  for (int k = 0; k < 6; ++k) EXPECT_FALSE(IsGeoParamLocked(scene, crate, k, 3)) << "backward, a key holds before it";
  std::vector<Vector> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back({i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
  AddTrackers(crate, corners, pose);
  TrackGeoH(scene, 5, 0);
  EXPECT_EQ(scene.Get<float>(OBJECT, crate, OBJ_GEO_FRAME_ERROR, 5), -1) << "a forward run tracks nothing now";
  for (int f = last; f >= 0; --f) {
    TrackGeoH(scene, f, 1);
    Transform solved;
    scene.GetObjTransform(crate, f, solved);
    EXPECT_LT(WorstCornerMiss(f, solved, ToTransform(pose(f)), -half, half), 0.05) << f;
  }
}

// Turning a preview into results tracks the whole shot outwards from the frame: back to the first frame and on to
// the last, each step from its neighbour. Keys hold forward in key mode 0 and backward in mode 1, so that is how far
// the crate is followed.
TEST_F(GeoHTracking, TrackingFromAFrameCoversTheShotOutwardsFromIt) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Still});
  Open(shot);
  const Vector half{0.55, 0.45, 0.5};
  const auto pose = [&](int f) { return shot.ObjectAt(f); };
  const int middle = kFrames / 2;
  std::vector<Vector> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back({i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
  for (const int keyMode : {0, 1}) {
    scene.SetObjKeyMode(keyMode);
    const int crate = KeyedObject(-1, ToTransform(pose(middle)), 0x3F, middle);
    AddTrackers(crate, corners, pose);
    GeoHTrackFromFrame(scene, crate, middle);
    const int first = keyMode ? 0 : middle + 1, last = keyMode ? middle - 1 : kFrames - 1;
    for (int f = first; f <= last; ++f) {
      EXPECT_GE(scene.Get<float>(OBJECT, crate, OBJ_GEO_FRAME_ERROR, f), 0) << keyMode << " " << f;
      Transform solved;
      scene.GetObjTransform(crate, f, solved);
      EXPECT_LT(WorstCornerMiss(f, solved, ToTransform(pose(f)), -half, half), 0.05) << keyMode << " " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FromPatchesOrTrackers, GeoHHinge, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Trackers" : "Patches"; });

}  // namespace
