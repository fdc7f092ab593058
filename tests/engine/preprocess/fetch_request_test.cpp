// What a frame's snapshot of the preprocessor settings takes from the shot, by stage and by field.
#include "engine/preprocess/fetch_request.h"

#include <gtest/gtest.h>

#include "core/prefs/ids/footage_pref_ids.h"
#include "engine/color/color_map.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "support/core/scoped_pref.h"
#include "support/scene/test_scene.h"

namespace {

class Snapshot : public SceneTest {
 protected:
  void SetUp() override { SetShotLength(0, 20); }
  ScopedPref rawFrames{Pref::rawcache, 1};
};

TEST_F(Snapshot, BlurAndSubsamplingBelongToTheEarlyStageOnlyWhenSubsampling) {
  scene.Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 3.0);
  scene.Put(0, SHOT, 0, SHOT_PRESUB);
  EXPECT_EQ(FetchRequest(scene, 0, 4, EARLY_STAGE).blur, 0);
  EXPECT_EQ(FetchRequest(scene, 0, 4, FULL_STAGE).blur, 3);
  scene.Put(1, SHOT, 0, SHOT_PRESUB);
  EXPECT_EQ(FetchRequest(scene, 0, 4, EARLY_STAGE).blur, 3);
  SetShotROIKey(scene, 0, 0, {{0.2, 0.1}, {0.5, 0.5}});
  const FetchRequest late(scene, 0, 4, LATE_STAGE);
  EXPECT_EQ(late.blur, 3);
  EXPECT_EQ(late.subsample, 0);
  EXPECT_EQ(late.roi, PrepROI{});
  EXPECT_NE(FetchRequest(scene, 0, 4, EARLY_STAGE).roi, PrepROI{});
  scene.Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, -2.0);
  EXPECT_EQ(FetchRequest(scene, 0, 4, FULL_STAGE).blur, 0);
}

// The stage follows the one reading of the preference its caller passes, not a later one; without raw caching there
// is no late stage to ask for.
TEST_F(Snapshot, WithoutRawCachingTheLateStageIsAFatalCheck) {
  scene.Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 3.0);
  scene.Put(0, SHOT, 0, SHOT_PRESUB);
  EXPECT_EQ(FetchRequest(scene, 0, 4, EARLY_STAGE, false).blur, 3);
  {
    ScopedPref off{Pref::rawcache, 0};
    EXPECT_EQ(FetchRequest(scene, 0, 4, EARLY_STAGE, true).blur, 0);
    EXPECT_EQ(FetchRequest(scene, 0, 4, LATE_STAGE, true).blur, 3);
    EXPECT_DEATH(FetchRequest(scene, 0, 4, LATE_STAGE), "stage != LATE_STAGE");
  }
  EXPECT_DEATH(FetchRequest(scene, 0, 4, LATE_STAGE, false), "stage != LATE_STAGE");
}

// A record filled again keeps nothing of what it held: Init clears it first.
TEST_F(Snapshot, InitClearsTheRecordBeforeFillingIt) {
  scene.Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 3.0);
  FetchRequest request(scene, 0, 4, FULL_STAGE);
  request.rivada[2].x = {0.5};
  request.colorMap = std::make_shared<const ColorMap>();
  request.outHRes = 640;
  request.Init(scene, 0, 4, FULL_STAGE);
  EXPECT_EQ(request, FetchRequest(scene, 0, 4, FULL_STAGE));
  EXPECT_EQ(request.blur, 3);
}

TEST_F(Snapshot, FieldsTakeTheStabiliserOfTheirOwnFieldFrames) {
  GenKeyTrack rotation = scene.Track(SHOT, 0, SHOT_GYRO_FIXROT);
  rotation.SetKey(6, 0.6);
  rotation.SetKey(7, 0.7);
  // Odd lines first: shot frame 7 is the second field of source frame 3, whose odd rows are shot frame 6.
  scene.Put(INTERLACE_ODD, SHOT, 0, SHOT_INTLC);
  const FetchRequest odd(scene, 0, 7, FULL_STAGE);
  EXPECT_EQ(odd.frame, 3);
  EXPECT_EQ(odd.stabFlags, FetchRequest::kStabAdjusted);
  EXPECT_DOUBLE_EQ(odd.fieldStab[1].rotation, 0.6);
  EXPECT_DOUBLE_EQ(odd.fieldStab[0].rotation, 0.7);
  scene.Put(INTERLACE_NONE, SHOT, 0, SHOT_INTLC);
  const FetchRequest whole(scene, 0, 7, FULL_STAGE);
  EXPECT_EQ(whole.frame, 7);
  EXPECT_DOUBLE_EQ(whole.fieldStab[0].rotation, 0.7);
  EXPECT_EQ(whole.fieldStab[1], FieldStab{});
  EXPECT_TRUE(whole.needsWarp);
  EXPECT_EQ(FetchRequest(scene, 0, 7, EARLY_STAGE).fieldStab[0], FieldStab{});
}

// A point is mapped through the stabiliser of the field its frame shows: with odd lines first, odd frames show the
// second field, whose own rotation they take.
TEST_F(Snapshot, APointIsMappedThroughItsFramesField) {
  GenKeyTrack rotation = scene.Track(SHOT, 0, SHOT_GYRO_FIXROT);
  rotation.SetKey(6, 0.3);
  rotation.SetKey(7, -0.4);
  scene.Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  int width = Shots(scene).GetShotRawWidth(0), height = Shots(scene).GetShotRawHeight(0);
  if (width <= 0 || height <= 0) width = 1920, height = 1080;
  const MvPoint point{0.4, -0.3};
  for (const int frame : {6, 7}) {
    const FetchRequest request(scene, 0, frame, FULL_STAGE);
    const auto through = [&](int field) {
      return PrepMapper(request, field, width, height).MapPoint(kMapToCamera | kMapStabilize, point).value();
    };
    const std::optional<MvPoint> mapped = MapPrepPoint(scene, 0, frame, point);
    ASSERT_TRUE(mapped) << frame;
    EXPECT_EQ(*mapped, through(frame & 1)) << frame;
    EXPECT_GT(Length(*mapped - through(1 - (frame & 1))), 1e-3) << frame;
  }
}

// The preprocessor keys its settings by source frame in the field modes, so a field reads them at its frame halved.
TEST_F(Snapshot, FieldsReadTheSettingsAtTheirSourceFrame) {
  for (const int frame : {0, 3, 7, 14}) {
    scene.Track(SHOT, 0, SHOT_PREBLUR).SetKey(frame, double(frame));
    scene.Track(SHOT, 0, SHOT_PRESCALE).SetKey(frame, 1 + frame / 10.0);
    scene.Track(SHOT, 0, SHOT_PREDISTORT).SetKey(frame, frame / 100.0);
    SetShotROIKey(scene, 0, frame, {{frame / 100.0, 0}, {0.5, 0.5}});
  }
  scene.Put(kLensClassic, SHOT, 0, SHOT_PRELENSTYPE);
  scene.Put(INTERLACE_ODD, SHOT, 0, SHOT_INTLC);
  for (const int shotFrame : {6, 7}) {
    const FetchRequest field(scene, 0, shotFrame, FULL_STAGE);
    EXPECT_EQ(field.frame, 3);
    EXPECT_DOUBLE_EQ(field.blur, 3);
    EXPECT_DOUBLE_EQ(field.scale, 1.3);
    EXPECT_DOUBLE_EQ(field.lens.quadratic, 0.03);
    EXPECT_DOUBLE_EQ(field.roi.center.x, 0.03);
  }
  scene.Put(INTERLACE_FIRST_ONLY, SHOT, 0, SHOT_INTLC);
  EXPECT_DOUBLE_EQ(FetchRequest(scene, 0, 7, FULL_STAGE).blur, 7);
}

}  // namespace

namespace {

// A shot frame number counts fields in the field modes: it is the first field of its frame by its parity there, and
// the frame is the number halved; the second-field-only mode always shows the second rows.
// A lens type that a damaged file put outside the table stays in the record, with neither the classic lens's
// coefficients nor advanced parameters, so it moves no pixel.
TEST_F(Snapshot, ALensKindOutsideTheTableIsKeptAndDistortsNothing) {
  scene.Put(13, SHOT, 0, SHOT_PRELENSTYPE);
  scene.Track(SHOT, 0, SHOT_PREDISTORT).SetKey(0, 0.1);
  const FetchRequest request(scene, 0, 4, FULL_STAGE);
  EXPECT_EQ(request.lens.lensKind, 13);
  EXPECT_EQ(request.lens.quadratic, 0);
  EXPECT_TRUE(request.lens.lensParms.empty());
  EXPECT_FALSE(request.needsWarp);
  scene.Put(kLensClassic, SHOT, 0, SHOT_PRELENSTYPE);
  EXPECT_TRUE(FetchRequest(scene, 0, 4, FULL_STAGE).needsWarp);
}

TEST_F(Snapshot, TheFieldModesCountTwoFieldsAFrame) {
  for (const auto& [mode, fields] : {std::pair{0, 1}, {1, 2}, {2, 2}, {3, 1}, {4, 1}}) {
    scene.Put(mode, SHOT, 0, SHOT_INTLC);
    EXPECT_EQ(FetchRequest(scene, 0, 4, FULL_STAGE).fieldsPerFrame, fields) << "mode " << mode;
  }
}

TEST(FieldOf, TellsTheFieldAndTheFrameByTheInterlaceMode) {
  const struct {
    int a, mode;
    bool first;
    int frame;
  } cases[] = {
      {5, INTERLACE_EVEN, true, 2},
      {4, INTERLACE_EVEN, false, 2},
      {5, INTERLACE_ODD, false, 2},
      {4, INTERLACE_ODD, true, 2},
      {7, 4, true, 7},
      {7, 3, false, 7},
      {7, 0, false, 7},
      {7, 5, false, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FetchRequest::FieldOf(c.a, c.mode), std::pair(c.first, c.frame)) << c.a << " " << c.mode;
  }
}

}  // namespace
