/*
 * Checks what a scene reports about its shots: lengths, sizes, file names, average velocities,
 * tracker colours, lens state and the stereo relation between two eyes. Small ShotImages classes
 * take the place of real footage in scene.shotCaches, indexed by shot, so the expected numbers
 * follow from a known 8 by 4 ramp. The stereo tests pair shot 0 with a right eye added by the
 * fixture. The last test watches the caches being released as a scene ends.
 */
#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/shot_images.h"
#include "scene/items/tracker_lists.h"
#include "support/core/damaged_files.h"
#include "support/scene/test_scene.h"

namespace {

/// A sequence numbered from 1001, whose 8 by 4 frames have each pixel's column for red.
class RampImages : public ShotImages {
 public:
  // Width, height, number of frames, and the number of the first one.
  std::optional<Source> DescribeSource() const override { return Source{8, 4, 100, 1001}; }
  std::string SourceFileName(int frame) const override { return std::to_string(1001 + frame); }
  std::string SourceAlphaFileName(int) const override { return {}; }
  ShotImageSize ProcessedSize() const override { return {8, 4}; }
  // The frame is ignored, so the picture is the same throughout the shot.
  std::shared_ptr<const ImgBuffer> ProcessedImage(int) override {
    const ImgPtr image = ImgBuffer::Create(8, 4, kDepthFloat);
    for (int pixel = 0; pixel < 8 * 4; ++pixel) {
      const float rgb[] = {static_cast<float>(pixel % 8), 1, 0};
      // Pixels are counted along the rows: pixel 13 is column 5 of row 1 and gets red 5.
      image->PutRowFloat(pixel % 8, pixel / 8, 1, rgb);
    }
    return image;
  }
};

TEST_F(SceneTest, InterlacedShotsCountFields) {
  scene.shotCaches = {std::make_shared<RampImages>()};
  scene.SetShotFrameCount(0, 100);
  scene.Put(INTERLACE_ODD, SHOT, 0, SHOT_INTLC);
  scene.Put(true, SHOT, 0, SHOT_MATCH_FRAME_NUMBERS);
  // With interlacing a frame holds two fields, and the shot is counted in fields: 100 frames make
  // 200.
  EXPECT_EQ(scene.GetShotLength(0), 200);
  EXPECT_EQ(scene.GetShotActualLength(0), 200);
  // The number shown doubles too: 2 x 1001.
  EXPECT_EQ(scene.GetFrameUIOffset(0), 2002);
  // Field 7 belongs to frame 3, hence 1001 + 3. Field 200 is past the last, 199, and has no name;
  // a shot that does not exist has width 0.
  EXPECT_EQ(scene.GetShotImageFileName(0, 7), "1004");
  EXPECT_EQ(scene.GetShotImageFileName(0, 200), "");
  EXPECT_EQ(scene.GetShotRawWidth(5), 0);
  scene.shotCaches.clear();
}

/// A shot whose footage can't be read.
class NoFootage : public RampImages {
 public:
  std::optional<Source> DescribeSource() const override { return std::nullopt; }
};

TEST_F(SceneTest, AShotWithoutFootageAndItsPlateAndVelocities) {
  scene.shotCaches = {std::make_shared<NoFootage>()};
  // Without a source description the answers are 1920 by 1080, ten frames and no offset, not the 8
  // by 4 and 100 frames of the base class.
  EXPECT_EQ(scene.GetShotRawWidth(0), 1920);
  EXPECT_EQ(scene.GetShotRawHeight(0), 1080);
  EXPECT_EQ(scene.GetShotRawLength(0), 10);
  EXPECT_EQ(scene.GetShotActualLength(0), 10);
  EXPECT_EQ(scene.GetShotFirstFrameOffset(0), 0);
  scene.shotCaches.clear();

  // (1 + 0.1 + 0.05) x 36 x 2.
  scene.Put(0.1, SHOT, 0, SHOT_PREPADL);
  scene.Put(0.05, SHOT, 0, SHOT_PREPADR);
  scene.Put(36.0, SHOT, 0, SHOT_PLATEW);
  scene.Put(2.0, SHOT, 0, SHOT_SQEZ);
  EXPECT_DOUBLE_EQ(scene.GetShotBackPlateWidth(0), 82.8);

  scene.Clear(SHOT, 0, SHOT_AVGVEL);
  // Clearing frames 10 to 12 of an empty list extends it to 13 entries, so that frame 12 has one.
  scene.ClearShotAvgVel(0, 10, 12);
  EXPECT_EQ(scene.Count(SHOT, 0, SHOT_AVGVEL), 13);
  scene.Put(MvPoint(4, 5), SHOT, 0, SHOT_AVGVEL, 11);
  scene.Put(MvPoint(6, 7), SHOT, 0, SHOT_AVGVEL, 12);
  // The range includes both ends; clearing 11 alone zeroes that entry, keeps its neighbour and
  // does not shorten the list.
  scene.ClearShotAvgVel(0, 11, 11);
  EXPECT_EQ(scene.Count(SHOT, 0, SHOT_AVGVEL), 13);
  EXPECT_EQ(scene.Get<MvPoint>(SHOT, 0, SHOT_AVGVEL, 11), MvPoint());
  EXPECT_EQ(scene.Get<MvPoint>(SHOT, 0, SHOT_AVGVEL, 12), MvPoint(6, 7));
}

TEST_F(SceneTest, AverageColorsStayInsideTheImage) {
  for (const double u : {0.125, -1.0, 3.0}) AddTracker(0, {u, 0}, 0, 0);
  scene.shotCaches = {std::make_shared<RampImages>()};
  // In an 8-pixel image u = 0.125 falls in column 4, and columns 3 to 5 average 4. At the left
  // edge columns 0 and 1 remain, averaging 0.5. A tracker outside the image gets -1 throughout.
  EXPECT_EQ(AverageTrackerColors(scene, 0, 0, false), (std::vector<Vector>{{4, 1, 0}, {0.5, 1, 0}, {-1, -1, -1}}));
  // More than four trackers are measured by the workers, each into its own entry.
  const ParallelServer server(4);
  // Puts one tracker at the centre of each column: i = 0 gives u = -0.875, column 0, and i = 7
  // gives 0.875, column 7.
  for (int i = 0; i < 8; ++i) AddTracker(0, {-0.875 + 0.25 * i, 0}, 0, 0);
  const std::optional<std::vector<Vector>> colors = AverageTrackerColors(scene, 0, 0, false);
  ASSERT_TRUE(colors && colors->size() == 11u);
  // A column's three-pixel block, clipped at the image's edges.
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*colors)[3 + i], Vector(i == 0 ? 0.5 : i == 7 ? 6.5 : i, 1, 0)) << i;
  scene.shotCaches.clear();
}

TEST_F(SceneTest, ShotLensKnowsWhetherItDistorts) {
  scene.Put(kLensClassic, SHOT, 0, SHOT_PRELENSTYPE);
  scene.SetShotDistortKey(0, 50, 0);
  // A key that holds the default value does not count as a change.
  EXPECT_TRUE(scene.ShotLensAtDefaults(0));
  scene.SetShotDistortKey(0, 50, 0.01);
  EXPECT_TRUE(scene.ShotLensHasDistortion(0) && scene.ShotLensAnyAnimated(0));

  scene.Put(kLensFisheyeEquisolid, SHOT, 0, SHOT_PRELENSTYPE);
  scene.ResetShotAdvParms(0);
  // A fisheye distorts by its own projection, even with its parameters at their defaults.
  EXPECT_TRUE(scene.ShotLensAtDefaults(0) && scene.ShotLensHasDistortion(0));
  scene.SetShotAdvParmKey(LensCenterParamIndex(kLensFisheyeEquisolid), 0, 3, 0.1);
  scene.RescaleShotAdvParms(0, 2);
  EXPECT_TRUE(scene.ShotAdvParmsKeyedAt(0, 3));
  // Rescaling by 2 doubles the centre's 0.1 and leaves its key on frame 3; frame 0, ahead of that
  // key, reads the same value.
  EXPECT_EQ(scene.GetShotAdvParm(LensCenterParamIndex(kLensFisheyeEquisolid), 0, 0), 0.2);

  // A type outside 1 to 12 is a fault of the program's: its one check, "0".
  const damage::ChecksThrow checks;
  scene.Put(13, SHOT, 0, SHOT_PRELENSTYPE);
  EXPECT_EQ(damage::FailedCheckText([&] { scene.CountShotAdvParms(0); }), "0");
}

TEST_F(SceneTest, StereoPairsNeedEqualRanges) {
  const int right = AddRightEye();
  EXPECT_EQ(scene.GetObjOpposite(0), right);
  EXPECT_EQ(scene.GetObjDominant(0), right);
  // A shorter right shot ends the pairing that GetObjOpposite reports, but the link itself stays,
  // and the left eye is still found.
  scene.SetShotEnd(1, 5);
  EXPECT_EQ(scene.GetObjOpposite(0), -1);
  EXPECT_EQ(scene.GetStereoLeft(1), 0);
}

TEST_F(SceneTest, StereoLocksHoldUntilTheNextMark) {
  SetShotLength(0, 100);
  EXPECT_FALSE(scene.IsStereoAnimated(0));
  scene.SetStereoLocks(0, 10, 1, 1);
  scene.SetStereoLocks(0, 50, 0, 1);
  // Set last, between the two others: the lock still ends at the mark on 50, not further on.
  scene.SetStereoLocks(0, 30, 1, 1);
  for (const auto& [frame, word] : {std::pair{9, 0}, {49, 1}, {99, 0}})
    EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_STAXIS_LOCK, frame), word);
  EXPECT_EQ(scene.GetStereoLockSummary(0), 65537);
  // The distance lock is set at 30 and followed at 31; before frame 0 and past the list nothing is.
  const int distance = StereoLockWord::Lock(STEREO_DISTANCE);
  struct Case {
    int frame;
    bool locked, marked;
  };
  // Frame 50 is marked yet not locked, since its mark is the one that switches the lock off.
  for (const Case& c : {Case{30, true, true}, Case{31, true, false}, Case{50, false, true}, Case{-1, false, false},
                        Case{5000, false, false}}) {
    const StereoLockWord word = scene.GetStereoLockWord(0, c.frame);
    EXPECT_EQ(word.Has(distance), c.locked) << c.frame;
    EXPECT_EQ(word.IsMarked(distance), c.marked) << c.frame;
  }
  EXPECT_FALSE(scene.IsStereoKeyedAt(0, 30));
  // A mark on the distance counts as a key once the distance is in its varying mode.
  scene.Put(STEREO_VARYING, SHOT, 0, SHOT_STIOD_MD);
  EXPECT_TRUE(scene.IsStereoKeyedAt(0, 30));
  scene.ResetShotStereo(0);
  EXPECT_EQ(scene.GetStereoLockSummary(0), 0);
  EXPECT_EQ(scene.GetShotStereoValue(STEREO_DISTANCE, 0, 7), 0.065);
}

TEST_F(SceneTest, StereoValuesAreMeasuredFromTheDominantEye) {
  std::array<double, 6> values;
  EXPECT_FALSE(scene.CalcStereoValues(0, 0, values));
  const int right = AddRightEye();
  const double c = std::cos(Radians(10)), s = std::sin(Radians(10));
  scene.SetObjTransform(0, 0, {Transform()}, PATH_SEED);
  // The right eye stands 2 along x from the left one and is turned by 10 degrees about the
  // vertical.
  scene.SetObjTransform(right, 0, {Transform::FromRows({c, 0, s}, {0, 1, 0}, {-s, 0, c}, {2, 0, 0})}, PATH_SEED);
  // The dominance changes the direction alone. Measured from the left eye the baseline lies along
  // its x axis, giving 0; from the turned right eye it gives -10 degrees. The distance and the 10
  // degrees between the eyes stay as they are.
  for (const auto& [dominance, direction] : {std::pair{0, 0}, {1, -10}, {2, 5}, {3, -5}}) {
    scene.Put(dominance, SHOT, 0, SHOT_STDOMIN);
    ASSERT_TRUE(scene.CalcStereoValues(right, 0, values));
    const double expected[] = {2, Radians(direction), 0, Radians(-10), 0, 0};
    for (int channel = 0; channel < STEREO_CHANNELS; ++channel)
      EXPECT_NEAR(values[channel], expected[channel], 1e-9) << dominance << channel;
  }
}

}  // namespace

namespace {

/// Notes when the scene lets it go.
class NotedImages : public RampImages {
 public:
  // Holds a reference to the list, which therefore has to outlive the scene and its caches.
  NotedImages(std::vector<int>& released, int shot) : released_(released), shot_(shot) {}
  ~NotedImages() override { released_.push_back(shot_); }

 private:
  std::vector<int>& released_;
  int shot_;
};

TEST(SceneEnd, ReleasesTheShotCachesLastFirst) {
  std::vector<int> released;
  {
    MrvI scene;
    // The scene is the sole owner, so a destructor runs just when the scene drops its pointer.
    // std::vector does not specify the order in which it destroys its elements, so the last-first
    // order can't be left to it.
    for (int shot = 0; shot < 3; ++shot) scene.shotCaches.push_back(std::make_shared<NotedImages>(released, shot));
  }
  EXPECT_EQ(released, (std::vector<int>{2, 1, 0}));
}

}  // namespace
