#include "engine/reproject/zuvedariz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/progress.h"
#include "engine/formats/fetch_options.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_readers.h"
#include "engine/lens/solver_lens.h"
#include "engine/mesh/mesh_access.h"
#include "engine/reproject/time_warp.h"
#include "engine/reproject/zuvedarizer.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"
#include "support/scene/textured_courtyard.h"

namespace {

class ZuveDariz : public TexturedCourtyard {
 protected:
  explicit ZuveDariz(synth::ShotOptions options = {.width = 320, .height = 180, .frames = 30})
      : TexturedCourtyard(options) {}

  /// Camera 0 views and is the source; nothing is antialiased, so that alpha is 0 or 255.
  ZuveDarizParams SameCamera() const {
    ZuveDarizParams params;
    params.viewCamera = params.sourceCamera = scene.GetObjUniqueId(0);
    params.edgeAntialiasing = 0;
    params.interpolation = 0;
    return params;
  }

  /// Mean absolute difference in 8-bit levels, over the pixels `use` accepts.
  template <class Use>
  static double Difference(const ImgBuffer& image, const std::vector<uint8_t>& truth, const Use& use, int* count) {
    double sum = 0;
    *count = 0;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        if (!use(x, y)) continue;
        uint8_t bgr[3];
        image.GetRow8(x, y, 1, bgr);
        for (int c = 0; c < 3; ++c)
          sum += std::abs(int(bgr[2 - c]) - int(truth[(size_t(y) * image.Width() + x) * 3 + c]));
        *count += 3;
      }
    }
    return *count ? sum / *count : 0;
  }
};

TEST_F(ZuveDariz, FrameTenCarriedIntoFrameTwentyMatchesTheFootage) {
  scene.Begin();
  for (const synth::Shot::Box& box : footage.Boxes()) AddPlainBox(box);
  scene.Accept("Boxes");
  ZuveDarizParams params = SameCamera();
  params.timeMode = int(ZuveDarizTimeMode::Absolute);
  params.frameControl = 10;
  ZuveDarizer frame(scene, params, 10, 20);
  const ImgPtr image = frame.Render();
  EXPECT_EQ(frame.Messages(), "");
  ASSERT_TRUE(image->HasAlpha());

  // Covered pixels away from the outlines, where both frames see the same surface.
  const uint8_t* alpha = image->AlphaData();
  const int width = image->Width(), height = image->Height();
  const auto inside = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = std::clamp(x + dx, 0, width - 1), py = std::clamp(y + dy, 0, height - 1);
        if (alpha[py * width + px] != 255) return false;
      }
    }
    const synth::SurfacePoint seen = footage.Pick(20, {x + 0.5, y + 0.5});
    return footage.Visible(10, seen);
  };
  int count = 0;
  const double difference = Difference(*image, footage.Render(20), inside, &count);
  EXPECT_GT(count, 3 * 2000);
  EXPECT_LT(difference, 3.0);
}

// Near the image's edges each filter reads the clamped edge pixels until all its taps along an axis lie outside.
TEST_F(ZuveDariz, SamplersReadTheEdgePixelsUntilAllTheirTapsLieOutside) {
  ZuveDarizer frame(scene, SameCamera(), 10, 10);
  const double w = GetShotCache(scene, scene.GetObjShot(0)).GetImageSize().width;
  using Sampler = ZuveDarizer::Shaded (ZuveDarizer::*)(double, double) const;
  const Sampler bilinear = &ZuveDarizer::SampleBilinear, lanczos2 = &ZuveDarizer::SampleLanczos2,
                lanczos3 = &ZuveDarizer::SampleLanczos3, mitchell = &ZuveDarizer::SampleMitchell2;
  const ZuveDarizer::Shaded first = frame.SampleBilinear(0, 5), last = frame.SampleBilinear(w - 1, 5);
  ASSERT_EQ(first.alpha, 255);
  struct Case {
    const char* name;
    Sampler sampler;
    double px;
    const ZuveDarizer::Shaded* expected;  // null: transparent; the pixel otherwise
  };
  const Case cases[] = {
      {"bilinear -0.7", bilinear, -0.7, &first},
      {"bilinear -1.2", bilinear, -1.2, nullptr},
      {"bilinear w - 0.5", bilinear, w - 0.5, &last},
      {"bilinear w", bilinear, w, nullptr},
      {"Lanczos-2 -2", lanczos2, -2, &first},
      {"Lanczos-2 -2.01", lanczos2, -2.01, nullptr},
      {"Lanczos-2 w + 0.99", lanczos2, w + 0.99, &last},
      {"Lanczos-2 w + 1", lanczos2, w + 1, nullptr},
      {"Lanczos-3 -3", lanczos3, -3, &first},
      {"Lanczos-3 -3.01", lanczos3, -3.01, nullptr},
      {"Lanczos-3 w + 1.99", lanczos3, w + 1.99, &last},
      {"Lanczos-3 w + 2", lanczos3, w + 2, nullptr},
      {"Mitchell-2 -2.01", mitchell, -2.01, nullptr},
      {"Mitchell-2 w + 1", mitchell, w + 1, nullptr},
  };
  for (const Case& c : cases) {
    const ZuveDarizer::Shaded sample = (frame.*c.sampler)(c.px, 5);
    const ZuveDarizer::Shaded expected = c.expected ? *c.expected : ZuveDarizer::Shaded{};
    EXPECT_NEAR(sample.alpha, expected.alpha, 0.5) << c.name;
    EXPECT_NEAR(sample.r, expected.r, 1e-3) << c.name;
    EXPECT_NEAR(sample.g, expected.g, 1e-3) << c.name;
    EXPECT_NEAR(sample.b, expected.b, 1e-3) << c.name;
  }
  EXPECT_EQ(frame.SampleMitchell2(-2, 5).alpha, 255);
  EXPECT_EQ(frame.SampleBilinear(5, -1.2).alpha, 0) << "the rows alike";
}

// A source camera that no object has falls back to the current object, whose splines then say what may be seen.
TEST_F(ZuveDariz, AMissingSourceUsesTheCurrentObjectAndItsSplines) {
  scene.Begin();
  for (const synth::Shot::Box& box : footage.Boxes()) AddPlainBox(box);
  // The camera keeps no spline of its own.
  for (int spline = 0; spline < scene.CountOrZero(SPLINE); ++spline) SetSplineObject(scene, spline, -1);
  const int moving = scene.NewObject();
  const int spline = NewSpline(scene, scene.GetObjShot(0), {SplineCreateRequest::FullFrame});
  SetSplineObject(scene, spline, moving);
  scene.Accept("Boxes");
  Focus(scene).SetActiveObject(moving, true);
  ZuveDarizParams params = SameCamera();
  const ImgPtr plain = ZuveDarizer(scene, params, 10, 10).Render();
  const uint8_t* alpha = plain->AlphaData();
  const int covered = int(std::find(alpha, alpha + plain->Width() * plain->Height(), 255) - alpha);
  ASSERT_LT(covered, plain->Width() * plain->Height());
  params.useSourceSplines = 1;
  EXPECT_EQ(ZuveDarizer(scene, params, 10, 10).ShadePixel(covered % plain->Width(), covered / plain->Width()).alpha, 0)
      << "the camera itself has no spline there";
  params.sourceCamera = 987654321;
  ZuveDarizer frame(scene, params, 10, 10);
  EXPECT_EQ(frame.Messages(), "Source shot/camera doesn't exist, using current.\n");
  EXPECT_EQ(frame.ShadePixel(covered % plain->Width(), covered / plain->Width()).alpha, 255);
}

// Through a distorted view lens a pixel is tested against the viewing splines where it lies in the frame as filmed,
// over which the splines are drawn, not where the lens's distortion removal takes it.
TEST_F(ZuveDariz, ViewingSplinesAreTestedInTheDistortedFrame) {
  constexpr int kFrame = 10;
  constexpr double kEdge = 0.5;  // the spline's right edge, in image coordinates across
  scene.Begin();
  // Seen from inside, so that every ray meets it.
  scene.Put(1, MESH, AddPlainBox(synth::Shot::Courtyard()), MESH_BACKF);
  for (int spline = 0; spline < scene.CountOrZero(SPLINE); ++spline) SetSplineObject(scene, spline, -1);
  const double aspect = scene.GetShotAspect(0);
  const int spline =
      NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-2 * aspect, -2}, .p1 = {kEdge * aspect, 2}});
  SetSplineObject(scene, spline, 0);
  scene.Put(kLensClassic, OBJECT, 0, OBJ_LENSTYPE);
  scene.Put(0.3, OBJECT, 0, OBJ_DISTORT);
  scene.Accept("Lens");
  ZuveDarizParams params = SameCamera();
  const ZuveDarizer open(scene, params, kFrame, kFrame);
  params.useViewingSplines = 1;
  const ZuveDarizer restricted(scene, params, kFrame, kFrame);

  const SolverLens lens(Objects(scene).GetObjLensParams(0, kFrame), aspect);
  ASSERT_TRUE(lens.HasDistortion());
  const double focal = 1 / std::tan(Objects(scene).GetObjFOV(0, kFrame) / 2);
  const int width = 320, height = 180, row = 10;
  int disagreeing = 0;
  for (int x = width / 2; x < width; ++x) {
    const MvPoint e{2 * (x + 0.5) / width - 1, 2 * (row + 0.5) / height - 1};
    if (std::abs(e.x - kEdge) < 0.02) continue;
    ASSERT_EQ(open.ShadePixel(x, row).alpha, 255) << x << " meets the courtyard";
    EXPECT_EQ(restricted.ShadePixel(x, row).alpha, e.x < kEdge ? 255 : 0) << x;
    disagreeing += (e.x < kEdge) != (lens.Undistort(e, focal).x < kEdge);
  }
  EXPECT_GT(disagreeing, 5) << "the lens moves pixels across the edge";
}

TEST_F(ZuveDariz, APixelThatMeetsNoMeshIsTransparentAndASequenceIsNumberedOn) {
  ZuveDarizParams params = SameCamera();
  params.firstViewFrame = 8, params.lastViewFrame = 9;
  const ZuveDarizResult result = RunZuveDariz(scene, params, folder.File("out.0099.png"), "", NoProgress());
  EXPECT_TRUE(result.Ok()) << result.messages;
  EXPECT_EQ(result.framesWritten, 2);
  ASSERT_TRUE(FileExists(folder.File("out.0100.png")));
  FetchOptions options;
  options.wantAlpha = 1;
  const ImgPtr written = ReadImageFile(folder.File("out.0100.png"), options);
  ASSERT_TRUE(written && written->HasAlpha());
  EXPECT_EQ(written->AlphaData()[0], 0);
}

// A run is prepared, run once under whatever shows its progress, and released; a run whose writer can't be had
// renders nothing.
TEST_F(ZuveDariz, ARunIsPreparedRunUnderItsRunnerAndReleased) {
  ZuveDarizParams params = SameCamera();
  params.firstViewFrame = params.lastViewFrame = 8;
  ZuveDarizRun run;
  run.Prepare(scene, params, folder.File("run.0000.png"), "");
  std::string title;
  int calls = 0;
  EXPECT_TRUE(run.Run([&](const std::string& shown, const std::function<void(Progress&)>& work) {
    title = shown;
    ++calls;
    work(NoProgress());
  }));
  EXPECT_EQ(title, "Running ZuveDariz");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run.Result().framesWritten, 1);
  run.Release();
  EXPECT_TRUE(FileExists(folder.File("run.0000.png")));

  ZuveDarizRun refused;
  refused.Prepare(scene, params, folder.File("run.nowriter"), "");
  EXPECT_FALSE(
      refused.Run([&](const std::string&, const std::function<void(Progress&)>& work) { work(NoProgress()); }));
  EXPECT_EQ(refused.Result().status, ZuveDarizStatus::Failed);
  EXPECT_NE(refused.Result().messages.find("no writer"), std::string::npos);
  EXPECT_EQ(refused.Result().framesWritten, 0);
}

TEST_F(ZuveDariz, AMissingCameraOrAnUnknownModeWritesNothing) {
  ZuveDarizParams params = SameCamera();
  params.timeMode = 9;
  ZuveDarizResult result = RunZuveDariz(scene, params, folder.File("mode.0000.png"), "", NoProgress());
  EXPECT_EQ(result.status, ZuveDarizStatus::Failed);
  EXPECT_NE(result.messages.find("source mode"), std::string::npos);
  params.timeMode = 0;
  params.sourceCamera = 12345;
  result = RunZuveDariz(scene, params, folder.File("camera.0000.png"), "", NoProgress());
  EXPECT_EQ(result.status, ZuveDarizStatus::Failed);
  EXPECT_FALSE(FileExists(folder.File("camera.0000.png")));
}

TEST_F(ZuveDariz, ASourceShotOfOneImageIsReadAfreshForEachRun) {
  ZuveDarizParams params = SameCamera();
  params.firstViewFrame = params.lastViewFrame = 0;
  GetShotCache(scene, 0);
  // Held, so that a new cache cannot take the old one's place in memory.
  std::shared_ptr<ShotImages> before = scene.shotCaches[0];
  ASSERT_TRUE(RunZuveDariz(scene, params, folder.File("long.0000.png"), "", NoProgress()).Ok());
  EXPECT_EQ(scene.shotCaches[0], before);  // a shot of many frames keeps its cache

  scene.Begin();
  scene.Put(0, SHOT, 0, SHOT_START);
  scene.Put(0, SHOT, 0, SHOT_END);
  scene.Accept("One image");
  before = scene.shotCaches[0];
  ASSERT_TRUE(RunZuveDariz(scene, params, folder.File("still.0000.png"), "", NoProgress()).Ok());
  EXPECT_NE(scene.shotCaches[0], before);
  EXPECT_TRUE(FileExists(folder.File("still.0000.png")));
}

// Mean absolute difference of two images' colours, in 8-bit levels.
double MeanDifference(const ImgBuffer& a, const ImgBuffer& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 255;
  std::vector<uint8_t> rowA(size_t(a.Width()) * 3), rowB(rowA.size());
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    a.GetRow8(0, y, a.Width(), rowA.data());
    b.GetRow8(0, y, b.Width(), rowB.data());
    for (size_t i = 0; i < rowA.size(); ++i) sum += std::abs(int(rowA[i]) - int(rowB[i]));
  }
  return sum / (double(a.Width()) * a.Height() * 3);
}

// The frames go to writer threads behind the renderer: four at once for a sequence, one for a movie.
TEST_F(ZuveDariz, FramesWrittenBehindTheRendererAreTheRenderedOnesAndAMovieHasThemInOrder) {
  scene.Begin();
  for (const synth::Shot::Box& box : footage.Boxes()) AddPlainBox(box);
  scene.Accept("Boxes");
  ZuveDarizParams params = SameCamera();
  params.firstViewFrame = 2, params.lastViewFrame = 9;
  const TimeWarpMade made = MakeTimeWarp(scene, params);
  ASSERT_TRUE(made.initialised);
  std::vector<ImgPtr> rendered;
  for (int view = 2; view <= 9; ++view) {
    ZuveDarizer frame(scene, params, made.warp->SourceFrame(view), view);
    rendered.push_back(frame.Render());
  }

  ZuveDarizResult result = RunZuveDariz(scene, params, folder.File("seq.0002.png"), "", NoProgress());
  ASSERT_TRUE(result.Ok()) << result.messages;
  EXPECT_EQ(result.framesWritten, 8);
  for (int view = 2; view <= 9; ++view) {
    const std::string reference = folder.File("ref" + std::to_string(view) + ".png");
    ASSERT_TRUE(SaveImageFile(reference, *rendered[view - 2]));
    std::string written = folder.File("seq.0002.png");
    ASSERT_TRUE(AdjustFrameNumber(written, view - 2));
    const std::optional<std::string> bytes = ReadWholeFile(written);
    EXPECT_TRUE(bytes && bytes == ReadWholeFile(reference)) << written;
  }

  result = RunZuveDariz(scene, params, folder.File("out.mov"), "qtmov: <none>,75,16000,0", NoProgress());
  ASSERT_TRUE(result.Ok()) << result.messages;
  EXPECT_TRUE(result.wroteMovie);
  std::string name = folder.File("out.mov");
  const std::shared_ptr<Reader> movie = Reader::Share(OpenReaderByName(name));
  ASSERT_EQ(movie->FormatCode(), kReaderMovie);
  ASSERT_EQ(movie->FrameCount(), 8);
  for (int index = 0; index < 8; ++index) {
    const ImgPtr decoded = movie->GetFrame(index, {});
    ASSERT_TRUE(decoded);
    const double own = MeanDifference(*decoded, *rendered[index]);
    EXPECT_LT(own, 1.0) << "movie frame " << index;
    for (int other = 0; other < 8; ++other) {
      if (other != index) {
        EXPECT_GT(MeanDifference(*decoded, *rendered[other]), own + 1.0) << index << " against " << other;
      }
    }
  }
}

// A frame that can't be written stops the run with the writer's reason; a cancel ends the run once the frames already
// handed over are written, and a movie is still completed.
TEST_F(ZuveDariz, AWriteFailureStopsTheRunWithItsReasonAndACancelKeepsTheQueuedFrames) {
  ZuveDarizParams params = SameCamera();
  params.firstViewFrame = 0, params.lastViewFrame = 29;
  const std::string notAFolder = folder.Write("plain.txt", "x");
  // A movie's file is made before the first frame, so that it fails at once.
  const struct {
    const char* output;
    ZuveDarizStatus status;
    const char* message;
  } failures[] = {{"/seq.0000.png", ZuveDarizStatus::Stopped, "could not be written: Can't write '"},
                  {"/out.mov", ZuveDarizStatus::Failed, "The movie writer refused its settings for "}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.output);
    CancelAfter counted(1000);
    const ZuveDarizResult result =
        RunZuveDariz(scene, params, notAFolder + c.output, "qtmov: <none>,75,16000,0", counted);
    EXPECT_EQ(result.status, c.status);
    // The renderer learns of the failure at the latest when a writer, having failed, takes the next frame from the
    // full queue: 4 frames being written, 4 waiting and the one waiting for room.
    EXPECT_LE(counted.Seen(), 9);
    EXPECT_EQ(result.framesWritten, 0);
    if (c.status == ZuveDarizStatus::Stopped) {
      // Four writers take frames at once, so the first frame to fail may be any of the first four.
      const std::string sequence = notAFolder + "/seq.000";
      const size_t said = result.messages.find(std::string(" ") + c.message + sequence);
      EXPECT_TRUE(result.messages.rfind("Frame ", 0) == 0 && said != std::string::npos && said <= 7) << result.messages;
    } else {
      EXPECT_EQ(result.messages.rfind(c.message + notAFolder + c.output, 0), 0u) << result.messages;
    }
  }

  for (const char* output : {"cut.0000.png", "cut.mov"}) {
    SCOPED_TRACE(output);
    CancelAfter cancel(3);
    const ZuveDarizResult result = RunZuveDariz(scene, params, folder.File(output), "qtmov: <none>,75,16000,0", cancel);
    EXPECT_EQ(result.status, ZuveDarizStatus::Cancelled);
    EXPECT_EQ(result.framesWritten, 3);
    EXPECT_EQ(result.messages, "");
  }
  EXPECT_TRUE(FileExists(folder.File("cut.0002.png")));
  EXPECT_FALSE(FileExists(folder.File("cut.0003.png")));
  std::string name = folder.File("cut.mov");
  const std::shared_ptr<Reader> movie = Reader::Share(OpenReaderByName(name));
  EXPECT_EQ(movie->FormatCode(), kReaderMovie);
  EXPECT_EQ(movie->FrameCount(), 3);
}

TEST(ZuveDarizParams, AParameterStringSetsOnlyTheFieldsItNames) {
  ZuveDarizParams params;
  params.Parse("$0,99;f$5;o$1;ax$a,b;rI");
  EXPECT_EQ(params.firstViewFrame, 0);
  EXPECT_EQ(params.lastViewFrame, 99);
  EXPECT_EQ(params.outputType, 5);
  EXPECT_EQ(params.edgeAntialiasing, 1);
  EXPECT_EQ(params.clipUV, 1);
  EXPECT_EQ(params.removalMeshes, "a,b");
  EXPECT_EQ(params.ignoredMeshes, "a,b");
  EXPECT_EQ(params.textureWidth, 2048);
  EXPECT_EQ(params.playWhenDone, 1);
  params.Init();
  EXPECT_EQ(params.lastViewFrame, 1000000000);
  EXPECT_EQ(params.outputType, 0);
  EXPECT_EQ(params.removalMeshes, "");

  EXPECT_TRUE(NameInList("b", "a,b"));
  EXPECT_FALSE(NameInList("ab", "a,b"));
  EXPECT_FALSE(NameInList(" b", "a,b"));
  EXPECT_FALSE(NameInList("a", ""));
}

class ZuveDarizRemoval : public ZuveDariz {
 protected:
  ZuveDarizRemoval()
      : ZuveDariz(
            {.width = 320, .height = 180, .frames = 40, .move = synth::Move::Still, .pace = 3, .movingObject = true}) {
    scene.Begin();
    object = scene.NewObject();
    for (int frame = 0; frame < 40; ++frame) {
      const synth::Pose pose = footage.ObjectAt(frame);
      const auto placed =
          Transform::FromRows(ToScene(pose.right), ToScene(pose.up), ToScene(pose.back), ToScene(pose.position));
      scene.SetObjTransform(object, frame, {placed}, PATH_SOLVED);
    }
    for (const synth::Shot::Box& box : footage.Boxes()) AddPlainBox(box);
    // The courtyard is seen from inside: its faces turn away from the camera, so it is two-sided.
    scene.Put(1, MESH, AddPlainBox(synth::Shot::Courtyard()), MESH_BACKF);
    crate = AddPlainBox(synth::Shot::Crate(), object);
    scene.PutS("crate", MESH, crate, MESH_NAME);
    scene.Accept("Crate");
  }

  int object = -1, crate = -1;
};

TEST_F(ZuveDarizRemoval, TheDisjointWarpTakesTheCrateOutOfTheFrame) {
  const synth::Pose pose = footage.ObjectAt(5);
  ASSERT_LT(Distance(TransformPoint({}, GetMeshTransform(scene, crate, 5)), ToScene(pose.position)), 1e-9);

  ZuveDarizParams params = SameCamera();
  params.timeMode = int(ZuveDarizTimeMode::DisjointLeading);
  params.removalMeshes = "crate";
  params.outputType = int(ZuveDarizOutput::OverBackground);
  params.firstViewFrame = params.lastViewFrame = 5;
  const TimeWarpMade made = MakeTimeWarp(scene, params);
  ASSERT_TRUE(made.initialised);
  const int source = made.warp->SourceFrame(5);
  EXPECT_GT(source, 5);

  ZuveDarizer frame(scene, params, source, 5);
  const ImgPtr image = frame.Render();
  synth::ShotOptions clean = footage.Options();
  clean.movingObject = false;
  const std::vector<uint8_t> plate = synth::Shot(clean).Render(5), withCrate = footage.Render(5);
  // Where the crate was in the footage, the output is the clean plate.
  const auto onCrate = [&](int x, int y) { return footage.Pick(5, {x + 0.5, y + 0.5}).onObject; };
  int count = 0;
  const double before = [&] {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < 180; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (!onCrate(x, y)) continue;
        for (int c = 0; c < 3; ++c)
          sum += std::abs(int(plate[(y * 320 + x) * 3 + c]) - int(withCrate[(y * 320 + x) * 3 + c]));
        n += 3;
      }
    }
    return sum / n;
  }();
  const double after = Difference(*image, plate, onCrate, &count);
  EXPECT_GT(count, 3 * 300);
  EXPECT_GT(before, 20.0);
  // Both renders carry noise of one level: two such differ by 2 / sqrt(pi), about 1.13 levels, on average. The whole
  // crate is gone: no pixel where it stood is further from the plate than noise allows.
  EXPECT_LT(after, 1.5);
  int worst = 0;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (!onCrate(x, y)) continue;
      uint8_t bgr[3];
      image->GetRow8(x, y, 1, bgr);
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(bgr[2 - c]) - int(plate[(y * 320 + x) * 3 + c])));
    }
  }
  EXPECT_LE(worst, 12);
}

}  // namespace
