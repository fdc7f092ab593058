#include "engine/ml/head_track.h"
#include "engine/mesh/primitives.h"
#include "engine/ml/head_track_scene.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "engine/frames/open_shot.h"
#include "ml_fixture.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

/// An ellipsoid head of stacks × slices, outward-wound, with a texture seam along one meridian.
struct HeadMesh {
  // Three floats a vertex: the top pole is vertex 0, the rings follow from top to bottom, and the
  // bottom pole comes last.
  std::vector<float> vertices;
  // Both lists run corner for corner, but `triangles` indexes positions and `triangleUVs` indexes
  // texture coordinates, because the seam has more coordinates than positions.
  std::vector<int32_t> triangles, triangleUVs;
  std::vector<float> uvs;

  // Needs at least two stacks, or there is no ring to join the poles to. The defaults give 7 rings
  // of 12: 7 * 12 + 2 = 86 vertices, 7 * 13 + 2 = 93 texture coordinates and 168 triangles.
  HeadMesh(int stacks = 8, int slices = 12) {
    // Wraps round the ring, so the last slice closes on the first vertex: with 12 slices ring(1,
    // 12) is 1, the same as ring(1, 0).
    const auto ring = [&](int i, int j) { return 1 + (i - 1) * slices + j % slices; };
    // Does not wrap: uvRing(1, 12) is 13 while uvRing(1, 0) is 1. That gives a seam vertex two
    // coordinates, u = 1 and u = 0.
    const auto uvRing = [&](int i, int j) { return 1 + (i - 1) * (slices + 1) + j; };
    vertices = {0, 0.11f, 0};
    uvs = {0.5f, 1};
    for (int i = 1; i < stacks; ++i) {
      // Measured down from the top pole. The poles themselves (i = 0 and i = stacks) are left out
      // of the loop, since a ring there would be `slices` copies of one point.
      const double phi = std::numbers::pi * i / stacks;
      for (int j = 0; j < slices; ++j) {
        const double theta = 2 * std::numbers::pi * j / slices;
        // The half-axes 0.08, 0.11 and 0.09 all differ, so the head is not round about any axis
        // and a turn changes its outline.
        vertices.insert(vertices.end(), {float(0.08 * std::sin(phi) * std::cos(theta)), float(0.11 * std::cos(phi)),
                                         float(0.09 * std::sin(phi) * std::sin(theta))});
      }
      // One coordinate more than the ring has vertices; the extra one, at u = 1, lies on the same
      // vertex as u = 0.
      for (int j = 0; j <= slices; ++j) uvs.insert(uvs.end(), {float(j) / slices, 1 - float(i) / stacks});
    }
    // Read before the pole is appended, so it is the pole's own index: 85 with the defaults.
    const int bottom = int(vertices.size() / 3);
    vertices.insert(vertices.end(), {0, -0.11f, 0});
    const int uvBottom = int(uvs.size() / 2);
    uvs.insert(uvs.end(), {0.5f, 0});
    const auto add = [&](int a, int b, int c, int ua, int ub, int uc) {
      triangles.insert(triangles.end(), {a, b, c});
      triangleUVs.insert(triangleUVs.end(), {ua, ub, uc});
    };
    for (int j = 0; j < slices; ++j) {
      // The later slice comes first here; the bottom cap takes the slices in the opposite order.
      // Both are needed for the normals to point outward at either end.
      add(0, ring(1, j + 1), ring(1, j), 0, uvRing(1, j + 1), uvRing(1, j));
      // Fills the bands between neighbouring rings, two triangles to a quad, both sharing the
      // diagonal from ring(i, j + 1) to ring(i + 1, j). The caps close what is left at the ends.
      for (int i = 1; i + 1 < stacks; ++i) {
        add(ring(i, j), ring(i, j + 1), ring(i + 1, j), uvRing(i, j), uvRing(i, j + 1), uvRing(i + 1, j));
        add(ring(i + 1, j), ring(i, j + 1), ring(i + 1, j + 1), uvRing(i + 1, j), uvRing(i, j + 1),
            uvRing(i + 1, j + 1));
      }
      add(bottom, ring(stacks - 1, j), ring(stacks - 1, j + 1), uvBottom, uvRing(stacks - 1, j),
          uvRing(stacks - 1, j + 1));
    }
  }
  size_t VertexCount() const { return vertices.size() / 3; }
};

/// A head in the world at one frame.
struct HeadPose {
  Transform pose;
};

// Returns radians and ignores the translations. The rows must be orthonormal, as the trace of a
// rotation is 1 + 2 cos(angle): a quarter turn has trace 1, giving acos(0).
double AngleBetween(const Transform& a, const Transform& b) {
  // The angle of a·bᵀ from its trace.
  double trace = 0;
  for (int i = 0; i < 3; ++i) trace += Dot(a.row[i], b.row[i]);
  // Rounding can bring equal rotations slightly above a trace of 3, where acos would return NaN;
  // the clamp makes that an angle of 0.
  return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}

/// The test model: for each frame it describes the given heads as the head-pose model would, by the transform that
/// carries model vertices to pixels at the head's own depth.
class TestHeadPoseModel : public HeadPoseSource {
 public:
  // `frames` is indexed by frame number. It may be empty when a test only wants the mesh or
  // ModelTransform.
  TestHeadPoseModel(const CameraProjection& camera, std::vector<std::vector<HeadPose>> frames)
      : camera_(camera), frames_(std::move(frames)) {}

  // Replaces `text` but appends to `buffer`; the offsets in the JSON count from the buffer's
  // start, so they hold even if it already had bytes in it.
  bool RunFrame(int frame, int smoothingMode, float smoothingLevel, std::vector<uint8_t>& text,
                std::vector<uint8_t>& buffer) override {
    // Logged before the range check, so a request for a frame that isn't there is counted too.
    runs.push_back({frame, smoothingMode, smoothingLevel});
    // Called before the result is built, which lets a test raise the cancel flag in the middle of
    // a frame. The check is needed because calling an empty std::function throws.
    if (onRun) onRun(frame);
    // The sign is tested first, since a negative frame cast to size_t would become a huge index.
    // `text` and `buffer` are left untouched.
    if (frame < 0 || size_t(frame) >= frames_.size()) return false;
    Json objects = Json::array();
    for (const HeadPose& head : frames_[size_t(frame)]) objects.push_back(Describe(head, buffer));
    const std::string dumped = Json{{"objects", objects}}.dump();
    text.assign(dumped.begin(), dumped.end());
    return true;
  }

  /// The model's 4 × 4 transform of a head, column by column: model vertices to pixels, the head's depth left out.
  HeadModelTransform ModelTransform(const HeadPose& head) const {
    Vector base, centre;
    // Pixel centres lie at whole coordinates, so the middle of a 640-pixel width is 319.5, not
    // 320.
    camera_.PixelRay((camera_.width - 1) / 2.0, (camera_.height - 1) / 2.0, base, centre);
    const Vector toHead = head.pose.t - camera_.cameraTransform.t;
    const Vector h = Normalized(toHead);
    Transform alignment;
    // The length of this cross product is the sine of the angle between the line of sight and the
    // central ray. For a head on the optical axis it is zero and can't be normalised, so
    // `alignment` then stays as constructed.
    const Vector axis = Cross(h, Normalized(centre));
    if (Length(axis) > 1e-6)
      alignment = RotationAboutAxis(Normalized(axis), std::acos(std::clamp(Dot(h, Normalized(centre)), -1.0, 1.0)));
    // pose = view · camera · alignment, so view = pose · alignmentᵀ · cameraᵀ.
    const Transform view =
        Transform::Transpose(camera_.cameraTransform) * (Transform::Transpose(alignment) * head.pose);
    // Weak perspective: the head's size in pixels is that of its depth along the optical axis.
    const double depth = -TransformPoint(head.pose.t, Transform::Invert(camera_.cameraTransform)).z;
    // focal * width / 2 is the focal length in pixels, and worldSize turns model units into world
    // units. With the test camera and a depth of 4: 2.1445 * 320 / 4 * 2 = 343 pixels a model
    // unit, so the 0.22-high head spans about 75 pixels. The depth must not be zero.
    const double scale = camera_.focal * camera_.width / 2 / depth * camera_.worldSize;
    double px, py;
    // The exact perspective position of the head's origin; only the size and turn around it use
    // the weak-perspective scale.
    camera_.Project(head.pose.t, px, py);
    // Starts from zeros, and elements 3, 7, 11 and 14 keep them.
    HeadModelTransform m{};
    for (int i = 0; i < 3; ++i) {
      // Row i of `view` is where the model's axis i points in camera space, and it becomes column
      // i of the result.
      m[size_t(4 * i)] = float(scale * view.row[i].x);
      // Camera y points up and pixel y points down, hence the minus. The z row is negated along
      // with it, so the matrix stays a rotation and not a mirror image.
      m[size_t(4 * i + 1)] = float(-scale * view.row[i].y);
      m[size_t(4 * i + 2)] = float(-scale * view.row[i].z);
    }
    m[12] = float(px), m[13] = float(py), m[15] = 1;
    return m;
  }

  HeadMesh mesh;
  // One entry for each RunFrame call, in call order, so tests can count the runs and see which
  // smoothing settings each was given.
  struct Run {
    int frame, mode;
    float level;
  };
  std::vector<Run> runs;
  std::function<void(int)> onRun;

 private:
  template <class T>
  static Json Append(std::vector<uint8_t>& buffer, const std::vector<T>& values, int64_t columns) {
    // A byte offset, taken before the buffer grows. The data pointer is fetched only after the
    // resize, which may move the storage.
    const size_t offset = buffer.size();
    buffer.resize(offset + values.size() * sizeof(T));
    std::memcpy(buffer.data() + offset, values.data(), values.size() * sizeof(T));
    // The shape is rows by columns: 86 vertices are 258 floats, giving {86, 3}.
    return {{"shape", {int64_t(values.size()) / columns, columns}}, {"offset", offset}};
  }

  // Builds one object of the JSON result and appends its four arrays to `buffer`. A braced list is
  // evaluated left to right, so the vertices come first; the test that cuts the buffer at a head's
  // vertex offset relies on that order.
  Json Describe(const HeadPose& head, std::vector<uint8_t>& buffer) const {
    const HeadModelTransform m = ModelTransform(head);
    // An inverted box, which the first vertex replaces. The final box is the exact bound of the
    // projected vertices and is not clipped to the image.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (size_t i = 0; i < mesh.VertexCount(); ++i) {
      const float* p = &mesh.vertices[3 * i];
      const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
      const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    return {{"bbox", {x0, y0, x1, y1}},
            {"obj_tf", m},
            {"vtxes", Append(buffer, mesh.vertices, 3)},
            {"triangle_vtxes", Append(buffer, mesh.triangles, 3)},
            {"uvs", Append(buffer, mesh.uvs, 2)},
            {"triangle_uvs", Append(buffer, mesh.triangleUVs, 3)}};
  }

  CameraProjection camera_;
  std::vector<std::vector<HeadPose>> frames_;
};

// The focal value makes a horizontal field of view of 50 degrees. The camera is moved and turned
// away from the world's origin, so a pose left in camera space would not match the expected one.
CameraProjection TestCamera() {
  CameraProjection camera;
  camera.width = 640;
  camera.height = 480;
  camera.aspect = 640.0 / 480.0;
  camera.focal = 1 / std::tan(50.0 * std::numbers::pi / 180 / 2);
  camera.worldSize = 2.0;
  camera.cameraTransform = Transform::Translation({1, 0.5, 3}) * RotationY(0.2);
  return camera;
}

/// A head `distance` in front of the camera, a little off the axis, turned by (yaw, pitch, roll).
HeadPose HeadAt(const CameraProjection& camera, double distance, double side, double yaw, double pitch, double roll) {
  // The camera looks down -z, so `distance` is depth along the axis and not the straight-line
  // distance: 3 deep with 0.5 to the side is 3.045 away. The tests therefore measure the true
  // distance from the pose.
  const Vector inCamera{side, -0.3 * side, -distance};
  HeadPose head;
  head.pose = RotationY(yaw) * (RotationX(pitch) * RotationZ(roll));
  head.pose = camera.cameraTransform * head.pose;
  // Set after the products, which replace the whole pose including its translation. The angles are
  // relative to the camera: with all three at zero the head has the camera's own orientation.
  head.pose.t = TransformPoint(inCamera, camera.cameraTransform);
  return head;
}

// Gives each test its own folder and a run set up with one fixed camera and no path smoothing. The
// hooks point at the fixture's own members, so a test can read `progress` and `errors` or raise
// `cancel` directly.
class HeadTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders.
    folder = fs::temp_directory_path() / ("head_track_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a process with the same id may have left behind if it ended before TearDown.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A path prefix, not a folder: the caches are named from it, as in shot_Head01.pc2.
    options.projectBase = (folder / "shot").string();
    options.worldSize = float(camera.worldSize);
    options.smoothPath = false;
    hooks.progressFrame = &progress;
    hooks.cancelRequest = &cancel;
    hooks.camera = [this](int) { return camera; };
    hooks.reportError = [this](const std::string& text) { errors.push_back(text); };
  }
  void TearDown() override { fs::remove_all(folder); }

  CameraProjection camera = TestCamera();
  fs::path folder;
  HeadTrackingOptions options;
  HeadTrackingHooks hooks;
  // Starts at -1 so that a reported frame 0 can be told from no report at all.
  std::atomic<int> progress{-1}, cancel{0};
  std::vector<std::string> errors;
  HeadTopology topology;
  std::vector<HeadTrack> tracks;
};

}  // namespace

TEST_F(HeadTrackTest, PlacesMadeUpHeadsAtTheirDistanceAndTurn) {
  // No frames are needed, because the transform is computed directly and RunFrame is never called.
  TestHeadPoseModel model(camera, {});
  const HeadMesh& mesh = model.mesh;
  topology.triangles = mesh.triangles;
  topology.edges = BuildTriangleEdgeTable(mesh.triangles);
  struct Case {
    double distance, side, yaw, pitch, roll;
  };
  // On the axis, off it to both sides, near, far, turned by 2.5 radians and pitched by a whole
  // radian.
  for (const Case& c : std::vector<Case>{{3, 0, 0, 0, 0},
                                         {5, 0.4, 0.5, -0.2, 0.1},
                                         {2.5, -0.5, -0.9, 0.3, -0.2},
                                         {8, 1.5, 2.5, 0.1, 0.4},
                                         {4, 0.2, 0.2, 1.0, 0}}) {
    const HeadPose head = HeadAt(camera, c.distance, c.side, c.yaw, c.pitch, c.roll);
    const HeadModelTransform m = model.ModelTransform(head);
    const auto contour = HeadContour(mesh.vertices.data(), mesh.VertexCount(), m, topology.triangles, topology.edges);
    ASSERT_GT(contour.size(), 8u);
    const Transform placed = EstimateMeshTransform(camera, m, contour);
    const double truth = Distance(head.pose.t, camera.cameraTransform.t);
    // The allowed error grows with the distance, 0.03 at 3 and 0.08 at 8, because the same error
    // in apparent size costs more the farther away the head is.
    EXPECT_NEAR(Distance(placed.t, camera.cameraTransform.t), truth, 0.01 * truth) << c.distance << " " << c.side;
    EXPECT_LT(AngleBetween(placed, head.pose) * 180 / std::numbers::pi, 0.5) << c.distance << " " << c.side;
  }
}

TEST_F(HeadTrackTest, ProjectionAndRaysAgree) {
  CameraProjection plain;
  plain.width = plain.height = 100;
  double px, py;
  plain.Project({0.5, 0, -1}, px, py);
  // The expected values imply a default focal of 1: 0.5 to the side at depth 1 is 0.5 * 50 = 25
  // pixels from the centre at 49.5. The same step upward gives 24.5, since pixel y runs down.
  EXPECT_NEAR(px, 74.5, 1e-9);
  EXPECT_NEAR(py, 49.5, 1e-9);
  plain.Project({0, 0.5, -1}, px, py);
  EXPECT_NEAR(px, 49.5, 1e-9);
  EXPECT_NEAR(py, 24.5, 1e-9);
  Vector origin, direction;
  plain.PixelRay(74.5, 49.5, origin, direction);
  EXPECT_NEAR(Distance(direction, Normalized(Vector{0.5, 0, -1})), 0, 1e-12);
}

TEST_F(HeadTrackTest, FollowsTwoHeadsAndStreamsTheirShapes) {
  // Head 1 is seen on every frame; head 2 appears at frame 2 and is missing at frames 4 and 5.
  std::vector<std::vector<HeadPose>> frames;
  for (int f = 0; f < 8; ++f) {
    std::vector<HeadPose> heads{HeadAt(camera, 4 + 0.05 * f, -0.6 + 0.01 * f, 0.1 * f, 0, 0)};
    // The second head is left out of the list altogether in the gap, so the tracker has to carry
    // its track over two frames with nothing to match.
    if (f >= 2 && f != 4 && f != 5) heads.push_back(HeadAt(camera, 3, 0.5, -0.2, 0.1 * f, 0));
    frames.push_back(heads);
  }
  TestHeadPoseModel model(camera, frames);
  options.firstFrame = 0;
  options.lastFrame = 7;
  // The first head takes Head01; the second finds Head02 taken and moves on to Head03, in its name
  // and in its file.
  hooks.meshNameTaken = [](const std::string& name) { return name == "Head02"; };
  ASSERT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kFinished);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(progress.load(), 7);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].name, "Head01");
  EXPECT_EQ(tracks[1].name, "Head03");
  EXPECT_EQ(tracks[1].cachePath, options.projectBase + "_Head03.pc2");
  EXPECT_EQ(tracks[0].transforms.size(), 8u);
  EXPECT_EQ(tracks[1].firstFrame, 2);
  // Frames 2 to 7, the gap included. Transforms are indexed from the track's first frame, so
  // frames 4 and 5 are entries 2 and 3.
  EXPECT_EQ(tracks[1].transforms.size(), 6u);
  // The gap repeats the pose before it.
  EXPECT_EQ(tracks[1].transforms[2], tracks[1].transforms[1]);
  EXPECT_EQ(tracks[1].transforms[3], tracks[1].transforms[1]);
  for (int f : {0, 7}) {
    const double truth = Distance(frames[size_t(f)][0].pose.t, camera.cameraTransform.t);
    EXPECT_NEAR(Distance(tracks[0].transforms[size_t(f)].t, camera.cameraTransform.t), truth, 0.01 * truth);
  }
  // Both smoothing boxes off: one run a frame.
  EXPECT_EQ(model.runs.size(), 8u);

  ASSERT_TRUE(topology.HasSplit());
  EXPECT_EQ(topology.vertexCount, model.mesh.VertexCount());
  const size_t points = topology.splitSource.size();
  // The seam vertex of each of the 7 rings has two texture coordinates and so needs a copy, while
  // the poles and the other vertices need none.
  EXPECT_GT(points, model.mesh.VertexCount());
  EXPECT_EQ(tracks[0].firstFrameVertices.size(), 3 * points);
  for (const HeadTrack& track : tracks) {
    const auto cache = ReadPc2(track.cachePath);
    ASSERT_TRUE(cache) << track.cachePath;
    EXPECT_EQ(cache->version, 1);
    EXPECT_EQ(cache->points, int32_t(points));
    EXPECT_EQ(cache->startFrame, float(track.firstFrame));
    EXPECT_EQ(cache->sampleRate, 1.0f);
    EXPECT_EQ(cache->samples, int32_t(track.transforms.size()));
    for (int32_t s = 0; s < cache->samples; ++s)
      for (size_t k = 0; k < points; ++k)
        for (int axis = 0; axis < 3; ++axis) {
          // The cache holds the head's own shape in world units without its pose, so the same
          // values are expected in each sample, including those of the gap. A split point is
          // looked up through its source vertex.
          const float wanted =
              model.mesh.vertices[3 * size_t(topology.splitSource[k]) + size_t(axis)] * float(camera.worldSize);
          ASSERT_NEAR(cache->xyz[(size_t(s) * points + k) * 3 + size_t(axis)], wanted, 1e-5);
        }
  }
}

// A head whose first mesh result can't be read starts its track with a missed frame. Seen over the image's corner, it
// is linked to that track on the next frame, which fills the gap from no vertices at all: the gap's sample is zeros,
// split vertices included.
TEST_F(HeadTrackTest, ANewTrackWhoseFirstMeshIsUnreadableFillsItsGapWithZeros) {
  struct FirstMeshLost : TestHeadPoseModel {
    using TestHeadPoseModel::TestHeadPoseModel;
    bool RunFrame(int frame, int smoothingMode, float smoothingLevel, std::vector<uint8_t>& text,
                  std::vector<uint8_t>& buffer) override {
      const bool ran = TestHeadPoseModel::RunFrame(frame, smoothingMode, smoothingLevel, text, buffer);
      // The mesh run of frame 2 ends before the second head's vertices.
      if (ran && frame == 2 && smoothingMode == 1) {
        // Cutting at the second head's vertex offset removes that head's arrays but leaves the
        // first head's whole, since heads are appended in order. Mode 1 is the mesh run, so the
        // path run of the same frame still reports both heads.
        const Json result = Json::parse(text.begin(), text.end());
        buffer.resize(result["objects"][1]["vtxes"]["offset"].get<size_t>());
      }
      return ran;
    }
  };
  std::vector<std::vector<HeadPose>> frames;
  for (int f = 0; f < 5; ++f) {
    std::vector<HeadPose> heads{HeadAt(camera, 4, -0.6, 0.05 * f, 0, 0)};
    if (f >= 2) {
      HeadPose corner = HeadAt(camera, 3, 0.5, -0.2, 0.05 * f, 0);
      Vector origin, direction;
      camera.PixelRay(0, 0, origin, direction);
      // Three units along the ray through pixel (0, 0) puts the head's centre on the image's
      // corner, so most of its box lies outside the image.
      corner.pose.t = origin + 3 * Normalized(direction);
      heads.push_back(corner);
    }
    frames.push_back(heads);
  }
  FirstMeshLost model(camera, frames);
  options.firstFrame = 0;
  options.lastFrame = 4;
  // With only the mesh smoothed, the two settings differ and the mesh gets a model run of its own,
  // which is the one FirstMeshLost damages.
  options.smoothMesh = true;
  options.meshAmount = 0.25f;
  ASSERT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kFinished);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(tracks.size(), 2u);
  ASSERT_TRUE(topology.HasSplit());
  const size_t points = topology.splitSource.size();
  const auto cache = ReadPc2(tracks[1].cachePath);
  ASSERT_TRUE(cache) << tracks[1].cachePath;
  ASSERT_EQ(cache->points, int32_t(points));
  ASSERT_EQ(cache->samples, 3);
  // The first sample is frame 2. The loop after it starts `points` vertices further on, at frame
  // 3, where the real shape must be back.
  for (size_t i = 0; i < 3 * points; ++i) ASSERT_EQ(cache->xyz[i], 0.0f) << i;
  for (size_t k = 0; k < points; ++k)
    for (int axis = 0; axis < 3; ++axis) {
      const float wanted =
          model.mesh.vertices[3 * size_t(topology.splitSource[k]) + size_t(axis)] * float(camera.worldSize);
      ASSERT_NEAR(cache->xyz[(points + k) * 3 + size_t(axis)], wanted, 1e-5);
    }
}

TEST_F(HeadTrackTest, TwoSettingsRunTheModelTwiceAFrame) {
  TestHeadPoseModel model(camera, {{HeadAt(camera, 4, 0, 0, 0, 0)}, {HeadAt(camera, 4, 0.01, 0, 0, 0)}});
  options.firstFrame = 0;
  options.lastFrame = 1;
  options.smoothPath = options.smoothMesh = true;
  options.pathAmount = 2.5f;
  options.meshAmount = 0.25f;
  ASSERT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kFinished);
  // Two frames with two runs each, the path's run before the mesh's. Both levels are exact in
  // binary, so they can be compared for equality.
  ASSERT_EQ(model.runs.size(), 4u);
  EXPECT_EQ(model.runs[0].level, 2.5f);
  EXPECT_EQ(model.runs[1].level, 0.25f);
  EXPECT_EQ(model.runs[1].mode, 1);
}

// A mesh renamed from "Head01" still draws from the first track's file, which a reader may have mapped: the new
// track takes the next name and leaves that file as it is.
TEST_F(HeadTrackTest, ANewTrackNeverRewritesACacheFileThatAMeshDrawsFrom) {
  TestHeadPoseModel model(camera, {{HeadAt(camera, 4, 0, 0, 0, 0)}});
  options.firstFrame = options.lastFrame = 0;
  const std::string named = options.projectBase + "_Head01.pc2";
  { std::ofstream(named) << "in use"; }
  // Only the file hook is set, so it is the taken path and not a taken name that moves the track
  // on to Head02.
  hooks.cacheFileTaken = [&](const std::string& path) { return path == named; };
  ASSERT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kFinished);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].name, "Head02");
  EXPECT_EQ(tracks[0].cachePath, options.projectBase + "_Head02.pc2");
  // The six bytes of "in use" are still there, so the file was neither truncated nor rewritten.
  EXPECT_EQ(fs::file_size(named), 6u);
}

TEST_F(HeadTrackTest, AFailedCacheIsReportedAndKeepsNoTrack) {
  TestHeadPoseModel model(camera, {{HeadAt(camera, 4, 0, 0, 0, 0)}, {HeadAt(camera, 4, 0, 0, 0, 0)}});
  options.firstFrame = 0;
  options.lastFrame = 1;

  // The parent folder is never created, so the cache file can't be opened.
  options.projectBase = (folder / "missing" / "shot").string();
  EXPECT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kFailed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Can't create vertex cache file " + options.projectBase + "_Head01.pc2");
  EXPECT_TRUE(tracks.empty());

  // A device that takes no bytes: the samples fit the file's buffer, so only the final header rewrite and close see
  // the failure.
  errors.clear();
  // Both runs share the fixture, so the errors and the topology of the first are cleared before
  // the second.
  topology.Clear();
  options.projectBase = (folder / "shot").string();
  // On Linux this device can be opened, but writes to it fail for lack of space. The link carries
  // the name the run will choose, and remove_all in TearDown deletes the link, not the device.
  fs::create_symlink("/dev/full", options.projectBase + "_Head01.pc2");
  EXPECT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kFailed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Failed to write vertex cache header.");
  EXPECT_TRUE(tracks.empty());
}

TEST_F(HeadTrackTest, ACancelStopsAfterTheFrameAndLeavesTheWrittenCacheOnDisk) {
  std::vector<std::vector<HeadPose>> frames(6, {HeadAt(camera, 4, 0, 0, 0, 0)});
  TestHeadPoseModel model(camera, frames);
  // The flag goes up while frame 2 is being asked for. That frame is still completed and written,
  // and frame 3 is never requested: three runs and three samples.
  model.onRun = [this](int frame) {
    if (frame == 2) cancel = 1;
  };
  options.firstFrame = 0;
  options.lastFrame = 5;
  EXPECT_EQ(RunHeadTracking(options, model, hooks, topology, tracks), HeadTrackingEnd::kCancelled);
  EXPECT_EQ(model.runs.size(), 3u);
  EXPECT_TRUE(tracks.empty());
  // Frames 0 to 2 were written; the header says so.
  const auto cache = ReadPc2(options.projectBase + "_Head01.pc2");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->startFrame, 0.0f);
  EXPECT_EQ(cache->samples, 3);
}

TEST_F(HeadTrackTest, UnreadableResultsCountAsMissedFrames) {
  class Garbage : public HeadPoseSource {
   public:
    bool RunFrame(int frame, int, float, std::vector<uint8_t>& text, std::vector<uint8_t>& buffer) override {
      // Three ways to be unreadable: text that doesn't parse, an object without a transform, and a
      // well-formed object whose vertex array claims 1,000,000 * 3 floats, 12 million bytes, from
      // a 16-byte buffer.
      static const char* kTexts[] = {"not json", R"({"objects": [{"bbox": [0, 0, 1, 1]}]})",
                                     R"({"objects": [{"bbox": [0, 0, 9, 9], "obj_tf": [1,0,0,0,0,1,0,0,0,0,1,0,5,5,0,1],
                                         "vtxes": {"shape": [1000000, 3], "offset": 0}}]})"};
      // Six frames go through the three forms twice, so the third comes at frames 2 and 5.
      const std::string t = kTexts[frame % 3];
      text.assign(t.begin(), t.end());
      buffer.assign(16, 0);
      return true;
    }
  } garbage;
  options.firstFrame = 0;
  options.lastFrame = 5;
  EXPECT_EQ(RunHeadTracking(options, garbage, hooks, topology, tracks), HeadTrackingEnd::kFinished);
  // The third form starts a track whose mesh never fits, so it is written nothing.
  for (const HeadTrack& track : tracks) EXPECT_EQ(track.writtenFrames, 0);
}

TEST(HeadTrackPiecesTest, CostsAndTouchingBoxes) {
  const HeadBox a{0, 0, 10, 10};
  EXPECT_FLOAT_EQ(HeadTrackCost(a, a), 0.0f);
  EXPECT_GT(HeadTrackCost(a, {5, 0, 15, 10}), 0.0f);
  EXPECT_GT(HeadTrackCost(a, {20, 0, 30, 10}), HeadTrackCost(a, {5, 0, 15, 10}));
  // Sharing just the corner (10, 10) counts as touching; a gap of half a pixel does not.
  EXPECT_TRUE(HeadBoxesTouch(a, {10, 10, 20, 20}));
  EXPECT_FALSE(HeadBoxesTouch(a, {10.5f, 0, 20, 10}));
}

TEST(HeadTrackPiecesTest, SeamSplitCopiesVerticesWithASecondCoordinate) {
  // Two triangles sharing the edge 1-2, whose second triangle gives vertex 2 another coordinate.
  const int32_t triangles[] = {0, 1, 2, 2, 1, 3};
  // Indices into `uvs`, corner for corner with `triangles`: vertex 2 uses coordinate 2 in the
  // first triangle and 4 in the second.
  const int32_t corners[] = {0, 1, 2, 4, 1, 3};
  const float uvs[] = {0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0.5f};
  HeadTopology topology;
  BuildSeamSplit(topology, triangles, corners, 2, uvs, 5, 4);
  EXPECT_EQ(topology.splitBase, 4u);
  // The copy is appended as point 4 with vertex 2 as its source, and only the second triangle's
  // corner is redirected to it. The four original vertices keep their numbers.
  EXPECT_EQ(topology.splitSource, (std::vector<int32_t>{0, 1, 2, 3, 2}));
  EXPECT_EQ(topology.splitTriangles, (std::vector<int32_t>{0, 1, 2, 4, 1, 3}));
  EXPECT_EQ(topology.splitTexCoords[8], 0.5f);
  // Coordinate 7 is past the five given. One bad index drops the whole split, including the one
  // left by the call before.
  const int32_t bad[] = {0, 1, 2, 4, 1, 7};
  BuildSeamSplit(topology, triangles, bad, 2, uvs, 5, 4);
  EXPECT_FALSE(topology.HasSplit());
  EXPECT_TRUE(topology.splitSource.empty());
}

TEST(HeadTrackSceneTest, TracksBecomeMeshesOnMovingObjectsKeyedToTheShotsEnd) {
  TempFolder folder;
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, ml_fixture::WriteShiftedShot(folder.Path(), 64, 48, 6, 1, 0)));
  const int camera = HeadTrackCamera(scene, 0);
  ASSERT_GE(camera, 0);
  const double worldSize = scene.GetObjWorldSize(camera);

  TestHeadPoseModel model(TestCamera(), {});
  HeadTopology topology;
  topology.triangles = model.mesh.triangles;
  topology.vertexCount = model.mesh.VertexCount();
  topology.edges = BuildTriangleEdgeTable(topology.triangles);
  std::vector<HeadTrack> tracks(3);
  for (size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].name = "Head0" + std::to_string(i + 1);
    tracks[i].cachePath = folder.Path() + "/shot_" + tracks[i].name + ".pc2";
    tracks[i].vertexCount = int64_t(model.mesh.VertexCount());
    tracks[i].firstFrame = int32_t(i) * 2;
    tracks[i].transforms = {Transform::Translation({1, 2, 3}), Transform::Translation({2, 2, 3})};
  }
  tracks[0].firstFrameVertices = model.mesh.vertices;  // the second track never had a whole shape
  // A third head came with fewer vertices than the shared faces name: it keeps only the faces within its own.
  tracks[2].vertexCount = 3;
  tracks[2].firstFrameVertices.assign(model.mesh.vertices.begin(), model.mesh.vertices.begin() + 9);
  int facesWithinThree = 0;
  // Counts the faces whose highest index is below 3. In this mesh that is just the first cap
  // triangle, (0, 2, 1).
  for (size_t t = 0; t + 2 < topology.triangles.size(); t += 3)
    facesWithinThree += std::max({topology.triangles[t], topology.triangles[t + 1], topology.triangles[t + 2]}) < 3;

  // Counted before the write, so these are also the indices the first new mesh and object will
  // get.
  const int meshes = scene.CountOrZero(MESH), objects = scene.CountOrZero(OBJECT);
  scene.Begin();
  WriteHeadTracks(scene, topology, tracks, camera, scene.GetShotEnd(0));
  scene.Accept("Head Tracking");
  ASSERT_EQ(scene.CountOrZero(MESH), meshes + 3);
  ASSERT_EQ(scene.CountOrZero(OBJECT), objects + 3);
  const int mesh = meshes, object = scene.Get<int>(MESH, mesh, MESH_PARENT);
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_NAME), "Head01");
  EXPECT_EQ(scene.GetS(OBJECT, object, OBJ_NAME), "HeadObj01");
  EXPECT_EQ(scene.Get<int>(OBJECT, object, OBJ_SOLVEMD), SOLVEMD_DISABLED);
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_VTXCACHE_FILE), tracks[0].cachePath);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_VTX), int(model.mesh.VertexCount()));
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_FACE), int(model.mesh.triangles.size() / 3));
  EXPECT_NEAR(scene.Get<Vector>(MESH, mesh, MESH_VTX, 0).y, model.mesh.vertices[1] * worldSize, 1e-6);
  // Keys from the first frame; the last placement holds to the shot's end.
  Transform placed;
  // The track has placements for frames 0 and 1 only, so frame 1 gives the second one, and so must
  // the shot's last frame.
  scene.GetObjTransform(object, 1, placed);
  EXPECT_EQ(placed.t, (Vector{2, 2, 3}));
  scene.GetObjTransform(object, scene.GetShotEnd(0), placed);
  EXPECT_EQ(placed.t, (Vector{2, 2, 3}));
  const int second = meshes + 1;
  EXPECT_EQ(scene.GetS(MESH, second, MESH_NAME), "Head02");
  EXPECT_EQ(scene.CountOrZero(MESH, second, MESH_VTX), 0);
  EXPECT_NE(scene.Get<int>(MESH, mesh, MESH_COLOR), scene.Get<int>(MESH, second, MESH_COLOR));
  const int third = meshes + 2;
  EXPECT_EQ(scene.Count(MESH, third, MESH_VTX), 3);
  EXPECT_EQ(scene.CountOrZero(MESH, third, MESH_FACE), facesWithinThree);
  // One undo step takes it all back.
  scene.Undo();
  EXPECT_EQ(scene.CountOrZero(MESH), meshes);
  EXPECT_EQ(scene.CountOrZero(OBJECT), objects);
}
