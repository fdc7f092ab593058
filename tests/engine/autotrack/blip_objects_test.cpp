#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/frames/open_shot.h"
#include "engine/roto/splines.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kNone = -1;

// Over the camera's full-frame layer, two overlapping rectangles: a moving object's on the left, a garbage layer on
// the right that is on at frame 10 only. A blip takes the owner of the last layer on at its frame that holds it.
TEST(AssignBlipObjects, TheLastLayerOnAtTheFrameThatHoldsTheBlipOwnsIt) {
  LoadShippedConfig();
  TempFolder folder;
  ParallelServer server{1};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, synth::Shot({.width = 64, .height = 48, .frames = 14}).WriteSequence(folder.Path())));
  scene.Begin();
  const int camera = scene.GetShotCamera(0);
  const int moving = scene.NewObject();
  const int left = NewSpline(scene, 0, {SplineCreateRequest::Rectangle, {-1.0, -0.5}, {0.3, 0.5}});
  SetSplineObject(scene, left, moving);
  SetSplineEnable(scene, left, 0, true);
  const int right = NewSpline(scene, 0, {SplineCreateRequest::Rectangle, {-0.3, -0.5}, {1.0, 0.5}});
  SetSplineObject(scene, right, kNone);
  SetSplineEnable(scene, right, 0, false);
  SetSplineEnable(scene, right, 10, true);
  SetSplineEnable(scene, right, 11, false);
  const double aspect = scene.GetShotAspect(0);
  // Blip u runs from -1 to 1 across the image, spline x from -aspect to aspect.
  const auto blipAt = [&](double x) { return Blip{.u = float(x / aspect), .v = 0, .type = 0, .obj = 7}; };
  const std::vector<Blip> blips{blipAt(-0.6), blipAt(0), blipAt(0.6), Blip{.u = 0, .v = 0.9f, .type = 0, .obj = 7}};
  for (int frame : {9, 10, 11}) PutFrameBlips(scene, 0, frame, blips);

  AssignBlipObjects(scene, 0, 9, 12);

  struct Expected {
    int frame;
    std::vector<int> owners;  // left only, both, right only, below both
  };
  for (const Expected& want :
       {Expected{9, {moving, moving, camera, camera}}, Expected{10, {moving, kNone, kNone, camera}},
        Expected{11, {moving, moving, camera, camera}}}) {
    SCOPED_TRACE(want.frame);
    const auto assigned = FrameBlips(scene, 0, want.frame);
    ASSERT_EQ(assigned.size(), want.owners.size());
    for (size_t i = 0; i < assigned.size(); ++i) {
      EXPECT_EQ(assigned[i].obj, want.owners[i]) << "blip " << i;
      EXPECT_EQ(assigned[i].u, blips[i].u);  // everything but the owner is kept
    }
  }
  EXPECT_TRUE(FrameBlips(scene, 0, 12).empty());  // a frame without blips gets an empty list
}

}  // namespace
