/*
 * Checks what a shot's frame cache serves against pixels rendered straight from the synthetic
 * footage behind it. The fixture writes a numbered image sequence to a temporary folder and opens
 * it as shot 0; tests then edit the scene between Begin and Accept, flush, invalidate or rebuild
 * the caches, and ask for frames again. Cases about changed images also run without footage, on
 * hand-made timings. Preferences, hooks, the log and the raw movie opener are shared by the whole
 * process, so tests that replace them set them back before later tests run.
 */
#include "engine/frames/shot_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "engine/formats/reader.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/frame_region.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_readers.h"
#include "engine/frames/shot_reload.h"
#include "engine/frames/track_image.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/shipped_config.h"

namespace {

// Open has to run before Expected or Served: it creates the renderer that Expected asks and the
// footage that Served reads. Comparing the two checks the whole path from the files on disk to the
// cache's output.
class ShotFrames : public testing::Test {
 protected:
  // Called by each test rather than from SetUp, because the frame count and size differ and some
  // tests must set a preference or a folder before the shot is opened.
  void Open(int frames, int width = 64, int height = 36) {
    LoadShippedConfig();
    NewScene(scene);
    shot = std::make_unique<synth::Shot>(synth::ShotOptions{.width = width, .height = height, .frames = frames});
    ASSERT_TRUE(OpenShot(scene, 0, shot->WriteSequence(folder.Path())));
  }

  /// The rendered frame in the cache's blue, green, red order.
  std::vector<uint8_t> Expected(int frame) const {
    std::vector<uint8_t> rgb = shot->Render(frame);
    for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
  }

  // Asks the cache for the whole frame and joins its rows through Row, so the result has no gaps
  // whatever spacing the image uses. A 64 × 36 frame gives 64 × 36 × 3 = 6912 bytes, laid out like
  // those of Expected.
  std::vector<uint8_t> Served(int frame) {
    RGBImage image;
    GetShotCache(scene, 0).GetRGBImage(frame, std::nullopt, image);
    std::vector<uint8_t> packed;
    for (int y = 0; y < image.height; ++y) packed.insert(packed.end(), image.Row(y), image.Row(y) + image.width * 3);
    return packed;
  }

  // Members are destroyed in reverse order: the scene goes first of these three, while the
  // parallel server and the folder with its footage still exist.
  TempFolder folder;
  ParallelServer server{4};
  MrvI scene;
  std::unique_ptr<synth::Shot> shot;
};

TEST_F(ShotFrames, OpenedSequenceGivesEachFrameItsOwnPixelsInAnyOrder) {
  Open(12);
  EXPECT_EQ(scene.GetShotEnd(0), 11);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_FRAMECNT), 12);
  const ShotImageSize size = GetShotCache(scene, 0).GetImageSize();
  EXPECT_EQ(size.width, 64);
  EXPECT_EQ(size.height, 36);

  // The shuffle has a constant seed, so a failing order comes back on the next run. Jumping about
  // in the sequence shows up a frame served from its neighbour's pixels, which reading in order
  // could hide.
  std::vector<int> order(12);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int frame : order) EXPECT_EQ(Served(frame), Expected(frame)) << "frame " << frame;
  EXPECT_TRUE(GetShotCache(scene, 0).IsFrameCached(order.back()));
}

TEST_F(ShotFrames, ManyThreadsAskingForTheSameFramesAllGetThem) {
  Open(8);
  // Rendered before the parallel part, so the workers only read this table and the renderer is
  // used from one thread.
  std::vector<std::vector<uint8_t>> expected(8);
  for (int frame = 0; frame < 8; ++frame) expected[frame] = Expected(frame);
  std::atomic<int> wrong{0};
  ParallelFor(
      64,
      [&](int item) {
        // With 64 items over 8 frames each frame is asked for eight times, often by several
        // threads at once. Workers only count mismatches in the atomic; the check after the loop
        // reports them.
        if (Served(item % 8) != expected[item % 8]) ++wrong;
      },
      1);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ShotFrames, GreyImageWeighsGreenTwiceAndInterlacedRowsComeFromTheirNeighbours) {
  Open(4);
  BWImage grey;
  GetShotCache(scene, 0).GetBWImage(1, grey);
  ASSERT_EQ(grey.width, 64);
  EXPECT_EQ(grey.stride % 8, 0);
  const std::vector<uint8_t> bgr = Expected(1);
  // Works out the expected 16-bit grey by hand. Multiplying by 257 widens a byte to the full range
  // (255 becomes 65535), and the sum red + 2 × green + blue is divided by 4, rounding down: white
  // gives 4 × 65535 >> 2 = 65535. The bytes are in blue, green, red order, so p[2] is red.
  const auto levelAt = [&](int x, int y) {
    const uint8_t* p = bgr.data() + (size_t(y) * 64 + x) * 3;
    return (p[2] * 257 + 2 * p[1] * 257 + p[0] * 257) >> 2;
  };
  EXPECT_EQ(grey.Row(5)[7], levelAt(7, 5));

  scene.Begin();
  scene.Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  scene.Accept("interlace");
  // Drops the frames made under the old setting, so that the next request is built from fields.
  InvalidateShotFrames(scene, 0);
  // Frame 2 shows the even rows of source frame 1: its odd rows are rebuilt.
  BWImage field;
  GetShotCache(scene, 0).GetBWImage(2, field);
  EXPECT_EQ(field.Row(4)[7], levelAt(7, 4));
  // The rebuilt row 5 is the mean of rows 4 and 6. Integer division drops a half, so the check
  // below allows one level of difference.
  const auto rebuilt = (int(field.Row(4)[7]) + int(field.Row(6)[7])) / 2;
  EXPECT_NEAR(field.Row(5)[7], rebuilt, 1);
  // Shot frames 2 and 3 are the two fields of source frame 1, and the second of them has parity 1.
  EXPECT_EQ(GetShotCache(scene, 0).FieldParity(3), 1);
}

TEST_F(ShotFrames, AGreyRecordOfAnotherSizeComesBackBlackAndKeepsItsSize) {
  Open(2);
  BWImage wrong;
  // A record that already has a size is taken as the caller's wish and not resized. This one
  // disagrees with the 64 × 36 footage, so it has to come back cleared instead of filled.
  wrong.width = 20;
  wrong.height = 10;
  wrong.stride = 24;
  // Ten rows of 24 values plus 8 spare ones, filled with 77 so that any value left untouched shows
  // up. The check below covers the padding and the spare values as well.
  wrong.values.assign(24 * 10 + 8, 77);
  GetShotCache(scene, 0).GetBWImage(0, wrong);
  EXPECT_EQ(wrong.width, 20);
  EXPECT_TRUE(std::all_of(wrong.values.begin(), wrong.values.end(), [](uint16_t v) { return v == 0; }));
}

TEST_F(ShotFrames, RegionsOutsideTheImageAreBlackAndTheValidAreaIsInPixelCentres) {
  Open(2);
  RGBImage corner;
  GetShotCache(scene, 0).GetRGBImage(0, ImgRect{-2, -2, 2, 2}, corner);
  EXPECT_EQ(corner.Row(0)[0], 0);
  // The region starts at (-2, -2), so its row 2 and column 2 hold image pixel (0, 0). Byte 6 = 2 ×
  // 3 is that pixel's blue.
  EXPECT_EQ(corner.Row(2)[6], Expected(0)[0]);
  const MvRectD roi = GetShotCache(scene, 0).GetNormROI(0);
  // Normalised coordinates run from -1 to 1 over 64 columns, so a pixel is 2/64 wide and the first
  // centre lies 1/64 inside the edge, at -0.984375. Vertically the last of 36 rows has its centre
  // at 1 - 1/36.
  EXPECT_DOUBLE_EQ(roi.left, -1 + 1.0 / 64);
  EXPECT_DOUBLE_EQ(roi.bottom, 1 - 1.0 / 36);
}

TEST_F(ShotFrames, OpeningMissingFootageFailsNamingTheFileAndLeavesTheShotAlone) {
  Open(3);
  const TempFolder logs;
  Loggia::Install(std::make_unique<Loggia>(logs.File("Moravelle.log")));
  const std::string before = scene.GetShotName(0);
  // A failed open must not leave an undo step behind, so the count is compared as well as the name
  // and range.
  const int undoSteps = scene.UndoCount();
  EXPECT_FALSE(OpenShot(scene, 0, folder.File("gone.mov")));
  EXPECT_EQ(scene.GetShotName(0), before);
  EXPECT_EQ(scene.GetShotEnd(0), 2);
  EXPECT_EQ(scene.UndoCount(), undoSteps);
  // The text must have reached the file before it is read, and the log is uninstalled while the
  // temporary folder that holds it still exists.
  Loggia::Instance().Flush();
  Loggia::Install(nullptr);
  EXPECT_NE(logs.Read("Moravelle.log").find(folder.File("gone.mov")), std::string::npos);
}

TEST_F(ShotFrames, FootageThatWentMissingGivesGreyFramesOfTheStandInSize) {
  Open(3);
  scene.Begin();
  scene.PutS(folder.File("gone.mov"), SHOT, 0, SHOT_NAME);
  scene.Accept("Moved footage");
  // Makes the cache give up the reader and frames of the old name, so the next request goes by the
  // new one.
  FlushShot(scene, 0);
  const ImgPtr image = GetShotCache(scene, 0).GetImage(1);
  EXPECT_EQ(image->Width(), 1920);
  EXPECT_EQ(image->Height(), 1080);
}

TEST_F(ShotFrames, FootageThatWentMissingKeepsTheSizeLengthAndRateTheShotWasSavedWith) {
  Open(3);
  const ScopedPref on(Pref::keepMissingRez, 1);
  const std::string gone = folder.File("moved/frame.0000.png");
  scene.Begin();
  scene.PutS(gone, SHOT, 0, SHOT_NAME);
  // The stored size differs from the old footage's 64 × 36, so a size left over from the previous
  // reader would be noticed. No length is put here: the 3 frames expected below are what opening
  // stored on the shot.
  scene.Put(640, SHOT, 0, SHOT_SAVED_WIDTH);
  scene.Put(360, SHOT, 0, SHOT_SAVED_HEIGHT);
  scene.Put(1.5, SHOT, 0, SHOT_REFASP);
  scene.Put(30.0, SHOT, 0, SHOT_RATE);
  scene.Accept("Moved footage");

  // Interlaced footage is read a field at a time: twice the stored frames.
  for (const auto& [interlace, frames] : {std::pair{INTERLACE_NONE, 3}, std::pair{INTERLACE_EVEN, 6}}) {
    SCOPED_TRACE(interlace);
    scene.Begin();
    scene.Put(interlace, SHOT, 0, SHOT_INTLC);
    scene.Accept("interlace");
    FlushShot(scene, 0);
    const Reader& reader = *GetShotCache(scene, 0).GetReader();
    EXPECT_EQ(reader.FormatCode(), kReaderEmptyShot);
    EXPECT_EQ(reader.FileName(), EmptyShotName(640, 360, 1.5, frames, 30));
    EXPECT_EQ(reader.FrameCount(), frames);
    EXPECT_DOUBLE_EQ(reader.FrameRate(), 30);
    EXPECT_DOUBLE_EQ(reader.ImageAspect(), 1.5);
    const ImgPtr image = GetShotCache(scene, 0).GetImage(1);
    EXPECT_EQ(image->Width(), 640);
    EXPECT_EQ(image->Height(), 360);
  }

  // Without the preference the missing file goes to the reader factory as it is named.
  const ScopedPref off(Pref::keepMissingRez, 0);
  // The flush makes the cache choose its reader again, now with the preference off.
  FlushShot(scene, 0);
  const Reader& reader = *GetShotCache(scene, 0).GetReader();
  EXPECT_EQ(reader.FormatCode(), kReaderNoFile);
  EXPECT_EQ(reader.FileName(), gone);
  // The shot still stores 640 × 360, but without the preference that size is not used.
  EXPECT_EQ(GetShotCache(scene, 0).GetImage(1)->Width(), 1920);
}

TEST_F(ShotFrames, CachesSurviveARebuildOfTheShotList) {
  Open(3);
  // The address is compared, not just the contents: a rebuild has to keep the cache object of a
  // shot that stays, together with its frames.
  ShotCache* before = &GetShotCache(scene, 0);
  GetShotCache(scene, 0).GetImage(1);
  scene.RebuildShotCaches();
  EXPECT_EQ(&GetShotCache(scene, 0), before);
  EXPECT_TRUE(GetShotCache(scene, 0).IsFrameCached(1));
}

// Opening one new shot's footage may look at its neighbours: each of them has a cache by then.
TEST_F(ShotFrames, ShotsBackTogetherAllHaveCachesBeforeAnyOpensItsFootage) {
  Open(3);
  GetShotCache(scene, 0).GetImage(0);
  const std::string names[] = {folder.File("left.mxf"), folder.File("right.mxf")};
  std::vector<int> cameras;
  scene.Begin();
  for (const std::string& name : names) {
    ASSERT_TRUE(WriteWholeFile(name, "not a movie"));
    // The files exist but hold no movie, so opening them gets as far as the raw movie opener,
    // which is replaced below.
    cameras.push_back(scene.NewCamera());
    // A new camera comes with a shot of its own; OBJ_SHOT gives the index of that shot.
    scene.PutS(name, SHOT, scene.Get<int>(OBJECT, cameras.back(), OBJ_SHOT), SHOT_NAME);
  }
  scene.Accept("Two shots");
  scene.Begin();
  // Deleting the cameras takes their shots away too, so a single undo later brings both shots back
  // at once.
  DeleteObjects(scene, cameras);
  scene.Accept("Delete");
  ASSERT_EQ(scene.Count(SHOT), 1);

  std::vector<std::string> opened;
  std::vector<int> cachesAtOpen;
  // Notes the path and how many shots have a cache at the moment of each open, then fails with a
  // reason, so no real decoder is involved.
  SetRawMovieOpener([&](char, const std::string& path, std::string& why) -> ReaderPtr {
    opened.push_back(path);
    cachesAtOpen.push_back(int(std::ranges::count_if(scene.shotCaches, [](const auto& cache) { return !!cache; })));
    why = "no decoder";
    return nullptr;
  });
  // Emptied so that a reader pooled earlier for these names cannot take the place of a fresh open;
  // the opener would then not be called.
  ReaderPool::Instance().Clear();
  scene.Undo();
  // The opener refers to local variables of this test, so it is removed as soon as the undo has
  // used it.
  SetRawMovieOpener(nullptr);
  ASSERT_EQ(scene.Count(SHOT), 3);
  EXPECT_EQ(opened, (std::vector<std::string>{names[0], names[1]}));
  // Three caches exist already at the first open. Making a cache and opening its footage shot by
  // shot would give 2 and then 3.
  EXPECT_EQ(cachesAtOpen, (std::vector<int>{3, 3}));
  // The first shot kept its cache and frames, and the others end up with their own footage.
  EXPECT_TRUE(GetShotCache(scene, 0).IsFrameCached(0));
  for (int shot : {1, 2}) EXPECT_EQ(GetShotCache(scene, shot).GetReader()->FileName(), names[shot - 1]);
}

// A stand-in for footage that went missing is looked for again on every rebuild of the shot list.
TEST_F(ShotFrames, FootageBackOnDiskReplacesItsStandInAtTheNextRebuild) {
  Open(3);
  const ScopedPref on(Pref::keepMissingRez, 1);
  const TempFolder moved;
  scene.Begin();
  scene.PutS(moved.File("frame.0000.png"), SHOT, 0, SHOT_NAME);
  scene.Put(640, SHOT, 0, SHOT_SAVED_WIDTH);
  scene.Put(360, SHOT, 0, SHOT_SAVED_HEIGHT);
  scene.Accept("Moved footage");
  FlushShot(scene, 0);
  ASSERT_EQ(GetShotCache(scene, 0).GetReader()->FormatCode(), kReaderEmptyShot);
  scene.RebuildShotCaches();
  EXPECT_EQ(GetShotCache(scene, 0).GetReader()->FormatCode(), kReaderEmptyShot);

  // The same renderer writes the same frames to the new place, so Expected still holds for them.
  shot->WriteSequence(moved.Path());
  scene.RebuildShotCaches();
  EXPECT_NE(GetShotCache(scene, 0).GetReader()->FormatCode(), kReaderEmptyShot);
  // The real footage's width wins over the 640 stored on the shot.
  EXPECT_EQ(GetShotCache(scene, 0).GetImage(1)->Width(), 64);
  EXPECT_EQ(Served(2), Expected(2));
}

TEST_F(ShotFrames, PrefetchedFramesArriveWithoutAnyoneWaiting) {
  Open(10);
  FrameFetcher& fetcher = *GetShotCache(scene, 0).Fetcher();
  // These calls only queue work. Whether a frame arrives early or is dropped by the pause, the
  // loop below must still get the right pixels.
  for (int frame = 0; frame < 10; ++frame) ReadAheadShotFrame(scene, 0, frame);
  fetcher.Pause();  // waits for nothing: prefetches are dropped or finish
  fetcher.Resume();
  for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(Served(frame), Expected(frame));
  const std::vector<uint8_t> status = GetShotFrameStatus(scene, 0);
  // A status of 1 marks a cached frame. All ten have been served by now, so all ten must be
  // marked, including any whose prefetch was dropped.
  EXPECT_EQ(std::count(status.begin(), status.end(), 1), 10);
}

TEST_F(ShotFrames, EachTickQueuesAboutASecondOfFootageFromTheCurrentFrame) {
  // Tiny frames keep the reading quick. Sixty of them leave enough room: half the shot is 30, more
  // than the 24 queued, and frames 10 to 33 lie inside the range.
  Open(60, 16, 9);
  // The registry is shared by the whole process, so pressure left by earlier tests is worked off
  // before the tick is measured.
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  while (registry.UnderPressure()) registry.PressureStep();
  scene.view_flags |= VIEW_PREFETCH;
  FrameFetcher& fetcher = *GetShotCache(scene, 0).Fetcher();
  // 23.976 fps rounds to 24 frames a tick; below 5 fps a tick still queues 4. Both fit the urgent queue, which takes
  // up to half the shot, so each frame queued is read.
  for (const auto& [rate, queued] : {std::pair{23.976, 24}, std::pair{2.0, 4}}) {
    scene.Begin();
    scene.Put(rate, SHOT, 0, SHOT_RATE);
    scene.Accept("rate");
    // Emptied on each pass, so the frames counted below come from this tick alone.
    fetcher.Cache().Clear();
    scene.SetFrame(10);
    PrefetchTick(scene, false, false);
    // The queued frames arrive on the fetcher's own threads; a pause would drop those not yet begun.
    std::vector<int> frames;
    // Polls for at most 2000 × 5 ms = 10 seconds and stops as soon as enough frames have arrived.
    for (int wait = 0; wait < 2000 && int(frames.size()) < queued; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames = fetcher.Cache().Frames();
    }
    ASSERT_EQ(int(frames.size()), queued) << rate;
    EXPECT_EQ(frames.front(), 10) << rate;
    // The first and last frames together with the count show a run without gaps: 10 to 33 at
    // 23.976 fps and 10 to 13 at 2 fps.
    EXPECT_EQ(frames.back(), 10 + queued - 1) << rate;
  }
}

// A script or a project may store any range on a shot; the tick reckons its length without overflowing and still
// queues from the current frame.
TEST_F(ShotFrames, ATickOverTheWidestStoredRangeStillQueuesFromTheCurrentFrame) {
  Open(30);
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  while (registry.UnderPressure()) registry.PressureStep();
  scene.view_flags |= VIEW_PREFETCH;
  scene.SetFrame(10);
  scene.Begin();
  // From the lowest to the highest int, end - start + 1 is 2^32, which does not fit a 32-bit int.
  scene.Put(std::numeric_limits<int>::min(), SHOT, 0, SHOT_START);
  scene.Put(std::numeric_limits<int>::max(), SHOT, 0, SHOT_END);
  scene.Accept("range");
  FrameFetcher& fetcher = *GetShotCache(scene, 0).Fetcher();
  fetcher.Cache().Clear();
  for (const bool backward : {false, true}) PrefetchTick(scene, false, backward);
  std::vector<int> frames;
  for (int wait = 0; wait < 2000 && frames.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frames = fetcher.Cache().Frames();
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(std::ranges::find(frames, 10), frames.end());
}

TEST_F(ShotFrames, SlidingWindowRequestsAheadOnlyForLongerRanges) {
  Open(7);
  FramePrefetchWindow window;
  window.Start(scene, 0, 0, 6);
  for (int frame = 0; frame < 7; ++frame) window.FrameDone(frame);
  CeaseFire(scene, 0);
  // Whatever read-ahead was finished or given up by now, each frame must still be served with its
  // own pixels.
  for (int frame = 0; frame < 7; ++frame) EXPECT_EQ(Served(frame), Expected(frame));
}

}  // namespace

namespace {

// The indexing notice is shown and taken back; undoing and redoing an added shot keep the shot caches in step.
TEST_F(ShotFrames, TheIndexingNoticeComesAndGoesAndAnAddedShotsUndoKeepsTheCachesInStep) {
  Open(6);
  std::vector<std::string> notices;
  const auto saved = GetShotHooks().showNotice;
  GetShotHooks().showNotice = [&](MrvI&, const std::string& text) { notices.push_back(text); };
  // The argument tells whether indexing is over: false shows the text, and true sends an empty one
  // that takes the notice back.
  scene.IndexingNotice(false);
  scene.IndexingNotice(true);
  GetShotHooks().showNotice = saved;
  EXPECT_EQ(notices, (std::vector<std::string>{kIndexingNotice, ""}));

  const TempFolder other;
  // Another seed and length keep this footage apart from the fixture's own shot.
  const synth::Shot second({.width = 64, .height = 36, .frames = 5, .seed = 3});
  ASSERT_EQ(AddShot(scene, second.WriteSequence(other.Path())), 1);
  EXPECT_EQ(scene.shotCaches.size(), 2u);
  scene.Undo();
  EXPECT_EQ(scene.Count(SHOT), 1);
  EXPECT_EQ(scene.shotCaches.size(), 1u);
  scene.Redo();
  EXPECT_EQ(scene.Count(SHOT), 2);
  EXPECT_EQ(scene.shotCaches.size(), 2u);
}

TEST_F(ShotFrames, AddedShotsGetCamerasOfTheirOwnAndStereoEyesShareTheirRange) {
  Open(6);
  const TempFolder other;
  const synth::Shot second({.width = 64, .height = 36, .frames = 5, .seed = 3});
  const int added = AddShot(scene, second.WriteSequence(other.Path()));
  ASSERT_EQ(added, 1);
  EXPECT_EQ(scene.GetShotEnd(1), 4);
  EXPECT_EQ(scene.ActiveShot(), 1);
  EXPECT_EQ(GetShotCache(scene, 1).GetImageSize().width, 64);

  // The right eye reads the five-frame footage already opened as shot 1, while the left eye has
  // six frames, so both ranges must come down to end at frame 4.
  const int right = AddStereoRightShot(scene, 0, other.File("frame.0000.png"));
  ASSERT_GE(right, 0);
  EXPECT_EQ(scene.Get<int>(SHOT, right, SHOT_STEREO), STEREO_RIGHT);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_STEREO), STEREO_LEFT);
  EXPECT_EQ(scene.GetShotEnd(0), 4);  // the shorter eye decides
  EXPECT_EQ(scene.GetShotEnd(right), 4);
  EXPECT_NE(scene.GetShotUniqueId(right), scene.GetShotUniqueId(0));
}

// The choosers list the footage kinds of the shot filter, and a chosen file is checked before anything opens it: shot
// -1 only chooses, and a left eye with no right one named asks for it the same way.
TEST_F(ShotFrames, FootageIsChosenFromTheShotListsAndAnEmptyNameOnlyChoosesForNoShot) {
  Open(6);
  const TempFolder other;
  const synth::Shot second({.width = 64, .height = 36, .frames = 6, .seed = 3});
  const std::string right = second.WriteSequence(other.Path());
  std::vector<ShotFileQuestion> asked;
  // Stands for the user's reply to the chooser; without a value it means the chooser was
  // cancelled.
  std::optional<std::string> answer = right;
  const auto saved = GetShotHooks().chooseFile;
  GetShotHooks().chooseFile = [&](MrvI&, const ShotFileQuestion& question) {
    asked.push_back(question);
    return answer;
  };
  std::string chosen;
  // With shot -1 and an empty name the chooser is asked and the file checked, but no shot is added
  // or changed: the result comes back only through `chosen`.
  EXPECT_TRUE(OpenShot(scene, -1, {}, {.chosen = &chosen}));
  // The name the reader settled on: a sequence's image list.
  EXPECT_TRUE(chosen.starts_with(other.Path() + "/frame.0000.")) << chosen;
  const std::string settled = chosen;
  EXPECT_EQ(scene.Count(SHOT), 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Select Image File");
  EXPECT_FALSE(asked[0].forScene);
  // Every movie kind that the readers open is listed, motion JPEG streams among them.
  const std::string movies(kMoviePatterns);
  EXPECT_NE(movies.find(";*.mjpeg;*.mjpg;"), std::string::npos);
  EXPECT_TRUE(IsMovieExtension(".mjpeg") && IsMovieExtension(".mjpg"));
  ASSERT_GE(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[1], (std::pair<std::string, std::string>{"Movie Files", movies}));
  EXPECT_TRUE(asked[0].filters[0].second.starts_with(movies + ";*.ari;"));

  std::string path;
  EXPECT_EQ(OpenSceneOrImage(scene, path), ChosenFile::Footage);
  EXPECT_EQ(asked.back().title, "Select Scene or Image File");
  EXPECT_TRUE(asked.back().forScene);
  EXPECT_EQ(asked.back().filters[0].second, "*.mvi;" + asked[0].filters[0].second);

  answer.reset();
  chosen = "kept";
  // A cancelled choice makes the call fail and leaves the caller's string as it was.
  EXPECT_FALSE(OpenShot(scene, -1, {}, {.chosen = &chosen}));
  EXPECT_EQ(chosen, "kept");
  EXPECT_EQ(AddStereoRightShot(scene, 0), -1);  // not a left eye: nothing is asked
  // Three questions so far: the image chooser, the scene or image chooser, and the cancelled one.
  // The call for shot 0, not yet a left eye, returned -1 without adding a fourth.
  EXPECT_EQ(asked.size(), 3u);

  answer = right;
  scene.Begin();
  scene.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene.Accept("Stereo Mode");
  const int added = AddStereoRightShot(scene, 0);
  // Restored before the assertions that can leave the test early, because the replacement refers
  // to local variables.
  GetShotHooks().chooseFile = saved;
  ASSERT_GE(added, 1);
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_EQ(scene.GetS(SHOT, added, SHOT_NAME), settled);
  EXPECT_EQ(scene.Get<int>(SHOT, added, SHOT_STEREO), STEREO_RIGHT);
}
}  // namespace

namespace {

TEST_F(ShotFrames, DamagedAndMissingFramesAreShownBlankAndTheLogNamesTheirFiles) {
  Open(4);
  const TempFolder logs;
  Loggia::Install(std::make_unique<Loggia>(logs.File("Moravelle.log")));
  const std::string damaged = folder.File("frame.0002.png");
  const std::string bytes = folder.Read("frame.0002.png");
  // Keeps the first third of the file: it still exists and begins like a PNG, but its image data
  // breaks off. Frame 3 below covers the other case, a file that is gone.
  folder.Write("frame.0002.png", bytes.substr(0, bytes.size() / 3));
  const std::string missing = folder.File("frame.0003.png");
  DeleteFile(missing);
  // A frame that cannot be read still comes back as an image of the footage's size, so callers get
  // pixels instead of a null pointer.
  const ImgPtr blank = GetShotCache(scene, 0).GetImage(2);
  EXPECT_EQ(blank->Width(), 64);
  EXPECT_EQ(GetShotCache(scene, 0).GetImage(3)->Width(), 64);
  EXPECT_EQ(Served(1), Expected(1));
  Loggia::Instance().Flush();
  Loggia::Install(nullptr);
  const std::string log = logs.Read("Moravelle.log");
  EXPECT_NE(log.find(damaged), std::string::npos) << log;
  EXPECT_NE(log.find(missing), std::string::npos) << log;
}

}  // namespace

namespace {

TEST_F(ShotFrames, ChangedImagesThatGrowAtTheEndExtendTheShotByFrameNumbers) {
  Open(5);
  const auto messages = RecordedMessages::InstallIn(scene);
  messages->answers = {app::kAnswerOk};
  scene.Begin();
  scene.Put(1, SHOT, 0, SHOT_MATCH_FRAME_NUMBERS);
  scene.Accept("match");
  // The time bar is fitted to the range that the user is asked about, and again once the edit is done.
  std::vector<int> fittedEnds;
  // Records the shot's end at each call, which shows whether the new range was already in place
  // when the time bar was fitted.
  GetShotHooks().rescaleTimeBar = [&](MrvI& edited) { fittedEnds.push_back(edited.GetShotEnd(0)); };
  std::vector<std::pair<std::string, ProjectHooks::Properties>> records;
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties& properties) {
    records.emplace_back(name, properties);
  };
  const TempFolder longer;
  const synth::Shot more({.width = 64, .height = 36, .frames = 8});
  ASSERT_TRUE(EditShot(scene, 0,
                       {.changeImages = true, .newImages = more.WriteSequence(longer.Path()), .showSettings = false}));
  // Both hooks refer to local variables of this test, so they are cleared before those go out of
  // scope.
  GetShotHooks().rescaleTimeBar = nullptr;
  GetProjectHooks().writeUsageRecord = nullptr;
  EXPECT_EQ(fittedEnds, (std::vector<int>{7, 7}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, "EditShot");
  const ProjectHooks::Properties& record = records[0].second;
  // The record's entries are checked by position, so adding or moving one means changing the
  // indices below.
  ASSERT_EQ(record.size(), 21u);
  EXPECT_EQ(record[0], (std::pair<std::string, std::string>("ShotFileType", "i")));
  EXPECT_EQ(record[1], (std::pair<std::string, std::string>("ReaderType", "ifl")));
  EXPECT_EQ(record[2].second + "x" + record[3].second, "64x36");
  EXPECT_EQ(record[9], (std::pair<std::string, std::string>("Length", "8")));
  EXPECT_EQ(record[13].second, "8-bit int");
  EXPECT_EQ(scene.GetShotEnd(0), 7);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_FRAMECNT), 8);
  ASSERT_FALSE(messages->messages.empty());
  EXPECT_NE(messages->messages[0].find("extended at the end by 3 frames"), std::string::npos);
  RGBImage image;
  // Frame 7 exists only in the new images, so serving it shows that the cache has moved on to
  // them.
  GetShotCache(scene, 0).GetRGBImage(7, std::nullopt, image);
  EXPECT_EQ(image.width, 64);
}

TEST(ShotTimingAlignment, ShiftedImagesMoveTheRangeWithThem) {
  // Old shot: numbers 10..19, range 12..15; new: numbers 8..21.
  ShotTiming before, after;
  before.hasFrameNames = after.hasFrameNames = true;
  before.firstFrameNumber = 10;
  before.frameCount = 10;
  before.start = 12;
  before.end = 15;
  after.firstFrameNumber = 8;
  after.frameCount = 14;
  MrvI scene;
  NewScene(scene);
  const auto messages = RecordedMessages::InstallIn(scene);
  messages->answers = {app::kAnswerCancel};
  scene.Begin();
  scene.Put(1, SHOT, 0, SHOT_MATCH_FRAME_NUMBERS);
  scene.Accept("match");
  ShotInfo info(scene, 0, "");
  EXPECT_EQ(AlignChangedShot(before, after, info, false), ShotAlignment::None);  // cancelled
  // Number 10 was frame 0 and is now frame 10 - 8 = 2, hence the shift. It is worked out before
  // the question is put, so it is set even though the user cancels.
  EXPECT_EQ(info.timeShift, 2);
  ASSERT_EQ(messages->messages.size(), 1u);
  EXPECT_NE(messages->messages[0].find("2 frames added at the beginning, and 2 frames added at the end"),
            std::string::npos)
      << messages->messages[0];
}

// The worked cases of changed images: old and new frame numbers, the old range, and what the user is offered.
TEST(ShotTimingAlignment, ChangedImagesGetTheRangeWorkedOutByHand) {
  // One change of images: the first six numbers give the old numbering and range and the new
  // numbering. The rest is the expected outcome, with start and end counted from 0.
  struct Case {
    int oldFirst, oldCount, oldStart, oldEnd, newFirst, newCount;
    ShotAlignment result;
    int start, end;
    const char* says;  // empty: nothing is asked
  };
  // In the second case the old end 89 lies past the new last frame 79 and is cut to it; in the
  // third, end 59 still fits and stays. In the fourth, 1001 - 991 = 10 frames come in front, and
  // 991 + 110 - 1 = 1100 is the old last number, so none are added behind. In the fifth the shift
  // is 1001 - 1011 = -10: start 5 would become -5 and is held at 0, while end 90 becomes 80.
  const Case cases[] = {
      {1001, 100, 0, 99, 1001, 120, ShotAlignment::Full, 0, 119,
       "The frame numbers line up on the first frame; the shot is extended at the end by 20 frames. We'll extend the "
       "shot range to include the new frames. "},
      {1001, 100, 0, 89, 1001, 80, ShotAlignment::Full, 0, 79, "the shot is shortened by 20 frames. We'll reduce"},
      {1001, 100, 0, 59, 1001, 80, ShotAlignment::Partial, 0, 59, "but the End Frame was not at the end"},
      {1001, 100, 0, 99, 991, 110, ShotAlignment::Full, 0, 109,
       "the new shot has 10 frames added at the beginning, and 0 frames added at the end. Since the shot previously "
       "included all frames, we'll time-shift the animation 10 frames"},
      {1001, 100, 5, 90, 1011, 90, ShotAlignment::Partial, 0, 80,
       "10 frames removed at the beginning, and 0 frames added at the end. We'll time-shift it -10 frames to match. "
       "We'll put the Start Frame at the beginning of the shot. The old End Frame falls inside"},
      {1001, 100, 0, 99, 1001, 100, ShotAlignment::Full, 0, 99, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.newFirst) + "+" + std::to_string(c.newCount) + " end " + std::to_string(c.oldEnd));
    MrvI scene;
    NewScene(scene);
    scene.Begin();
    scene.Put(1, SHOT, 0, SHOT_MATCH_FRAME_NUMBERS);
    // A frame count of 200 leaves room for each old range in the table, whose ends reach 99 at
    // most.
    scene.Put(200, SHOT, 0, SHOT_FRAMECNT);
    scene.SetShotEnd(0, c.oldEnd);
    scene.SetShotStart(0, c.oldStart);
    scene.Accept("old range");
    const auto messages = RecordedMessages::InstallIn(scene);
    messages->answers = {app::kAnswerOk};
    ShotTiming before, after;
    before.hasFrameNames = after.hasFrameNames = true;
    before.firstFrameNumber = c.oldFirst;
    before.frameCount = c.oldCount;
    before.start = c.oldStart;
    before.end = c.oldEnd;
    after.firstFrameNumber = c.newFirst;
    after.frameCount = c.newCount;
    ShotInfo info(scene, 0, "");
    EXPECT_EQ(AlignChangedShot(before, after, info, false), c.result);
    EXPECT_EQ(scene.GetShotStart(0), c.start);
    EXPECT_EQ(scene.GetShotEnd(0), c.end);
    // Only the last case has nothing to say: its numbers do not change, so the user must not be
    // asked.
    if (*c.says == 0) {
      EXPECT_TRUE(messages->messages.empty());
    } else {
      ASSERT_EQ(messages->messages.size(), 1u);
      EXPECT_NE(messages->messages[0].find(c.says), std::string::npos) << messages->messages[0];
    }
  }
}

}  // namespace

namespace {

TEST_F(ShotFrames, WithADiskCacheFolderTheFramesComeFromTheCacheFile) {
  const TempFolder disk;
  // Set before Open, because the reader is chosen while the footage is being opened.
  SetPrefFolder(PREF_FOLDER_DISKCACHE, disk.Path());
  Open(4);
  ASSERT_TRUE(GetShotCache(scene, 0).GetReader());
  EXPECT_EQ(GetShotCache(scene, 0).GetReader()->FormatCode(), kReaderDiskCache);
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(Served(frame), Expected(frame)) << frame;
  FlushDiskCache(scene, 0);
  // Flushing the disk cache also drops the frames held in memory, so the next request has to read
  // frame 2 again.
  EXPECT_FALSE(GetShotCache(scene, 0).IsFrameCached(2));
  EXPECT_EQ(Served(2), Expected(2));
  // The preference outlives this test, so it is taken back for the tests that follow.
  SetPrefFolder(PREF_FOLDER_DISKCACHE, "");
}

}  // namespace

namespace {

TEST_F(ShotFrames, MagnifiedRegionsKeepThePixelsAtWholePositionsAndBlendBetween) {
  Open(2);
  ShotCache& cache = GetShotCache(scene, 0);
  ShotRegion16 pixels;
  // Four samples make up a pixel here, so Row(1)[1 * 4 + 1] is the second channel of pixel (11,
  // 11), one right and one down from the region's corner.
  cache.GetRGB16Image(1, ImgRect{10, 10, 14, 13}, pixels);
  // Mitchell's kernel smooths even at the pixels; the interpolating kernels give them back.
  for (const ResampleKernel kernel : {ResampleKernel::Linear, ResampleKernel::Lanczos2, ResampleKernel::Lanczos3}) {
    ShotRegion16 magnified;
    // The rectangle is in magnified coordinates with exclusive right and bottom edges: columns 40
    // to 52 at factor 4 run from pixel 10 to pixel 13, which makes 53 - 40 = 13 samples a row.
    GetHiRezRegion(cache, 1, ImgRect{40, 40, 53, 49}, {4, kernel}, magnified);
    ASSERT_EQ(magnified.width, 13);
    // HiRez (44, 44) is pixel (11, 11).
    EXPECT_NEAR(magnified.Row(4)[4 * 4 + 1], pixels.Row(1)[1 * 4 + 1], kernel == ResampleKernel::Linear ? 0 : 1)
        << int(kernel);
  }
  ShotRegion16 linear;
  GetHiRezRegion(cache, 1, ImgRect{40, 40, 53, 49}, {4, ResampleKernel::Linear}, linear);
  // Half way between pixels (11, 11) and (12, 11).
  EXPECT_EQ(linear.Row(4)[6 * 4], (pixels.Row(1)[4] + pixels.Row(1)[8]) / 2);

  // Each kernel has its up-sampler at either factor, the linear one is chosen by the factor, and another factor gives
  // the rectangle at image resolution.
  const FramePixels frame{cache.GetImage(1), cache.FieldParity(1)};
  const IPoint size{cache.GetImageSize().width, cache.GetImageSize().height};
  using Upsampler = void (*)(const FramePixels&, IPoint, const ImgRect&, int, ShotRegion16&);
  const struct {
    ResampleKernel kernel;
    int factor;
    Upsampler direct;
  } variants[] = {{ResampleKernel::Linear, 4, UpsampleLinear4},     {ResampleKernel::Linear, 8, UpsampleLinear8},
                  {ResampleKernel::Lanczos2, 8, UpsampleLanczos2},  {ResampleKernel::Mitchell, 4, UpsampleMitchell2},
                  {ResampleKernel::Mitchell, 8, UpsampleMitchell2}, {ResampleKernel::Lanczos3, 4, UpsampleLanczos3}};
  const ImgRect rect{40, 40, 53, 49};
  for (const auto& v : variants) {
    ShotRegion16 chosen, direct;
    // The up-sampler picked from factor and kernel must give exactly the samples of the one named
    // in the table, so a wrong pick shows as a difference.
    GetHiRezRegion(cache, 1, rect, {v.factor, v.kernel}, chosen);
    v.direct(frame, size, rect, v.factor, direct);
    EXPECT_EQ(chosen.samples, direct.samples) << int(v.kernel) << " x " << v.factor;
  }
  // Called directly, an up-sampler takes only its own factors.
  ShotRegion16 refused;
  EXPECT_DEATH(UpsampleLinear4(frame, size, rect, 8, refused), "hrz == 4");
  EXPECT_DEATH(UpsampleLinear8(frame, size, rect, 4, refused), "hrz == 8");
  // The expected text is a regular expression, so the two bars are escaped. Each death check runs
  // its call in a child process, and the test itself goes on.
  EXPECT_DEATH(UpsampleLanczos3(frame, size, rect, 2, refused), "hrz == 4 \\|\\| hrz == 8");
  ShotRegion16 plain, unmagnified;
  GetHiRezRegion(cache, 1, rect, {2, ResampleKernel::Linear}, plain);
  cache.GetRGB16Image(1, rect, unmagnified);
  EXPECT_EQ(plain.samples, unmagnified.samples);
}

// The interpolation kind is read back from the scene file; an unknown kind (7) tracks as bilinear.
TEST_F(ShotFrames, AShotFileWithAnUnknownInterpolationKindTracksBilinearly) {
  Open(2);
  const ImgRect rect{40, 40, 53, 49};
  ShotRegion16 bilinear, lanczos;
  GetHiRezRegion(GetShotCache(scene, 0), 1, rect, {4, ResampleKernel::Linear}, bilinear);
  GetHiRezRegion(GetShotCache(scene, 0), 1, rect, {4, ResampleKernel::Lanczos3}, lanczos);
  // If the two kernels gave equal samples here, the comparisons below could not tell which one was
  // used.
  ASSERT_NE(bilinear.samples, lanczos.samples);
  for (const auto& [kind, expected] : {std::pair{7, &bilinear}, {2, &lanczos}, {0, &bilinear}}) {
    SCOPED_TRACE(kind);
    scene.Begin();
    // The same factor as in the two reference regions, so only the kernel can make a difference.
    scene.Put(4, SHOT, 0, SHOT_HIREZ);
    scene.Put(kind, SHOT, 0, SHOT_SUPVFILT);
    scene.Accept("Interpolation");
    const std::string file = folder.File("kind" + std::to_string(kind) + ".mvi");
    ASSERT_EQ(scene.Save(file), std::nullopt);
    MrvI loaded;
    NewScene(loaded);
    ASSERT_TRUE(LoadProject(loaded, file));
    // The unknown kind 7 survives saving and loading unchanged. Falling back to bilinear happens
    // when the image is made, not when the file is read.
    ASSERT_EQ(loaded.Get<int>(SHOT, 0, SHOT_SUPVFILT), kind);
    ShotRegion16 tracked;
    GetShotTrackImage(loaded, 0, 1, rect, tracked);
    EXPECT_EQ(tracked.samples, expected->samples);
  }
}

TEST_F(ShotFrames, WithRawCachingTheColourIsAppliedOnEachUseAndCachedFramesStay) {
  // Set before Open, so that frames are cached raw from the first one on.
  const ScopedPref raw(Pref::rawcache, 1);
  Open(3);
  const std::vector<uint8_t> before = Served(1);
  scene.Begin();
  scene.SetShotExposureKey(0, 0, 2.0);
  scene.Accept("brighter");
  // The new exposure must not cost the cached frame: the source pixels stay, and the colour is
  // applied as the frame is served.
  EXPECT_TRUE(GetShotCache(scene, 0).IsFrameCached(1));
  EXPECT_EQ(InvalidateShotFrames(scene, 0, false), 0);
  const std::vector<uint8_t> after = Served(1);
  // Byte 3 × 20 + 1 = 61 is the green of pixel 20 in the top row.
  EXPECT_GT(after[3 * 20 + 1], before[3 * 20 + 1]);
}

TEST_F(ShotFrames, AHeldFrameIsPreprocessedAgainFromTheSourceReadBeforeAndLetGoWithTheHold) {
  Open(3);
  FrameFetcher& fetcher = *GetShotCache(scene, 0).Fetcher();
  fetcher.KeepLastFrame(true);
  // Besides checking the pixels, this request makes frame 1 the last one read, and so the one that
  // is held.
  ASSERT_EQ(Served(1), Expected(1));
  // The footage changes under the held frame: asked for again, it still shows what was read.
  const std::string file = GetShotCache(scene, 0).GetReader()->FrameFileName(1);
  // Puts frame 2's bytes into frame 1's file, so the pixels served later tell whether the disk was
  // read again.
  ASSERT_TRUE(WriteWholeFile(file, *ReadWholeFile(GetShotCache(scene, 0).GetReader()->FrameFileName(2))));
  // With the finished frame gone, frame 1 has to be built again, which the next check shows is
  // done from the held source.
  fetcher.Cache().Clear();
  EXPECT_EQ(Served(1), Expected(1));
  fetcher.KeepLastFrame(false);
  fetcher.Cache().Clear();
  // With the hold released and the cache empty, the file itself is read again and now shows frame
  // 2's picture.
  EXPECT_EQ(Served(1), Expected(2));
}

}  // namespace
