#include <gtest/gtest.h>

#include "engine/tracking/track_editing.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

TrackerHist Stored(const MrvI& scene, int tracker, int frame) {
  return scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
}

// An interlaced shot of 100 frames holds 200 fields: the rewrite settles every one of them and nothing beyond, and
// the offset track, read and written back through, leaves the stored positions where they were.
TEST(RewriteTrackerTrack, SettlesEveryFieldOfAnInterlacedShot) {
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  scene.Begin();
  const int tracker = scene.NewTracker(0), shot = scene.GetTkShot(tracker);
  scene.Put(100, SHOT, shot, SHOT_FRAMECNT);
  scene.Put(INTERLACE_EVEN, SHOT, shot, SHOT_INTLC);
  scene.Put(99, SHOT, shot, SHOT_END);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkOffsetActive(tracker, 0, true);
  scene.SetTkOffsetKey(tracker, 0, {0.25, -0.125});
  for (const int field : {0, 199, 200})
    scene.Put(TrackerHist{TK_VALID, 0.5f, 0.375f, 0.125f}, TRACKER, tracker, TRACKER_HIST, field);

  RewriteTrackerTrack(scene, tracker);

  for (const int field : {0, 199}) {
    SCOPED_TRACE(field);
    const TrackerHist entry = Stored(scene, tracker, field);
    EXPECT_EQ(entry.status, TK_VALID | TK_ENABLED);
    EXPECT_FLOAT_EQ(entry.u, 0.5f);
    EXPECT_FLOAT_EQ(entry.v, 0.375f);
    EXPECT_FLOAT_EQ(entry.fom, 0.125f);
  }
  EXPECT_EQ(Stored(scene, tracker, 200).status, TK_VALID);  // past the last field
}

}  // namespace
