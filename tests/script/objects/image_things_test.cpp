// Scripts read and change the pixels and metadata of images.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/strings.h"
#include "core/image/img_buffer.h"
#include "core/image/placeholder_buffers.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project.h"
#include "script/objects/image_thing.h"
#include "script/objects/scene_interp.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/libs/grey_dng.h"
#include "support/scene/shipped_config.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class ImageScripts : public SceneTest {
 protected:
  /// New pixels hold whatever the memory held: the cases start from black.
  static ImgPtr Black(int width, int height) {
    ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
    const std::vector<uint8_t> row(size_t(width) * 3, 0);
    for (int y = 0; y < height; ++y) image->PutRow8(0, y, width, row.data());
    return image;
  }
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    interp.DefineGlobal("img", new MrvImageThing(interp, Black(640, 480)));
    interp.DefineGlobal("shared", new MrvImageThing(interp, ImgBuffer::Create(8, 8, kDepth8), 0, true));
    interp.DefineGlobal("half", new MrvImageThing(interp, ImgBuffer::Create(4, 4, kDepthHalf, kDepthHalf)));
    interp.DefineGlobal("wide", new MrvImageThing(interp, ImgBuffer::Create(4, 4, kDepth16, kDepth16)));
    return RunTessel(interp, script);
  }
};

struct Case {
  const char* script;
  const char* output;
};

TEST_F(ImageScripts, PixelsAreReadAndWritten) {
  const Case cases[] = {
      {"img.width; \" \"; img.height; \" \"; img.readOnly; img.isFloat; img.is16Bit; img.hasAlpha", "640 480 0000"},
      {"img.Color(639, 479)", "0"},
      {"img.Color(640, 0)", "Image XY coordinates off edge"},
      {"img.SetColor(0, 0, 255) img.Color(0, 0); \" \"; img.Red(0, 0); img.Blue(0, 0)", "16711680 10"},
      {"img.SetRGB(3, 4, 0, 1, 0) img.Color(3, 4)", "65280"},
      {"img.SetRGB(3, 4, 1, 1, 1) img.SetGreen(3, 4, 0) img.Color(3, 4)", "16711935"},
      {"img.Fill(5, 5, 4, 6, 255) img.Color(5, 5); img.Color(4, 5)", "00"},
      {"img.Fill(2, 2, 4, 3, 65536) img.Color(2, 2); \" \"; img.Color(4, 3); \" \"; img.Color(5, 3)", "1 1 0"},
      {"img.Fill(0, 0, 640, 1, 1)", "Image XY coordinates off edge"},
      {"img.Alpha(1, 1); \" \"; img.SetAlpha(1, 1, 0.5) img.Alpha(1, 1)", "1 1"},
      {"img.hasAlpha = 1 img.Alpha(1, 1); \" \"; img.SetAlpha(1, 1, 0.2) img.Alpha(1, 1); \" \"; img.hasAlpha",
       "1 0.2 1"},
      {"img.hasAlpha = 1.7 img.hasAlpha; img.hasAlpha = 0.9 img.hasAlpha", "10"},
      {"shared.SetRGB(0, 0, 1, 1, 1)", "Attempt to change a read-only image"},
      // Only scaling and hasAlpha take a write, and only of a number; a refused write fails the assignment.
      {"half.scaling = 2 half.scaling", "2"},
      {"img.width = 5", "Can't assign to this object"},
      {"img.readOnly = 1", "Can't assign to this object"},
      {"img.scaling = \"2\"", "Can't assign to this object"},
      {"img.nosuch = 1", "Can't assign to this object"},
      {"shared.scaling = 2", "Can't assign to this object"},  // after "Attempt to change a read-only image"
      {"shared.readOnly; d = shared.Denoise(0.5) d.readOnly; d.width", "108"},
      {"half.isFloat; wide.is16Bit; wide.isFloat", "110"},
      {"img.SetMetaValue(\"b\", 2) img.SetMetaValue(\"a\", \"x\") img.MetaCount(); img.MetaNameByIndex(1); "
       "img.MetaValueByIndex(2); img.MetaPresent(\"a\"); img.MetaPresent(\"c\"); \"[\"; img.MetaNameByIndex(0); "
       "\"]\"; img.MetaValue(\"a\")",
       "2a210[]x"},
      {"img.Fill(0, 0, 319, 239, 16777215) img.Fill(320, 240, 639, 479, 16777215) "
       "c = img.CheckeredCorners(4, 640 / 480) c.width; c.Red(320, 240) < 0.5; c.Red(100, 100) > 0.5",
       "64011"},
      {"img.CheckeredCorners(4)", "Call, but not a function"},
      {"img.Color(1)", "Call, but not a function"},
      {"img.Smudge(1, 1)", "Call, but not a function"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
}

TEST_F(ImageScripts, ImagesAreWrittenAndMapped) {
  TempFolder folder;
  const std::string path = folder.Path() + "/out.png";
  EXPECT_EQ(Run("img.SetColor(1, 1, 255) img.Write(\"" + path + "\", \"made here\"); shared.Write(\"" + path +
                "\"); img.Write(\"" + folder.Path() + "/out.nosuch\")"),
            "110");
  EXPECT_EQ(Run("r = Scene.ReadImage(\"" + path + "\") r.width; r.readOnly"), "80");
  // A map that takes every pixel from where it is gives the image back.
  EXPECT_EQ(Run("m = Scene.NewImage(3, 8, 8) y = 0 while (y < 8) x = 0 while (x < 8) "
                "m.SetRGB(x, y, (x + 0.5) / 8, 1 - (y + 0.5) / 8, 0) x += 1 end y += 1 end "
                "s = Scene.NewImage(0, 8, 8) s.SetColor(2, 5, 255) o = s.ApplyUVMap(m) o.width; o.Color(2, 5)"),
            "816711680");
}

// A shot gives the depth and metadata of its current frame's image, counting the entries from 1. The metadata
// objects read the frame the script is at, rounded; before the first frame there is no image, so every name reads
// empty, and 0 as a number. A number is the leading number of the text.
TEST(ShotImageScripts, AShotsFrameGivesItsImagesDepthAndMetadata) {
  LoadShippedConfig();
  TempFolder folder;
  const char* const iso[] = {"800", "1600"};
  const char* const comment[] = {"first", "1/50 s"};
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(16, 8, kDepth8);
    const std::vector<uint8_t> row(16 * 3, 40);
    for (int y = 0; y < 8; ++y) image->PutRow8(0, y, 16, row.data());
    image->SetMeta("iso", iso[frame]);
    image->SetMeta("exif_lens_model", "35mm Prime");
    image->SetMeta("exif_user_comment", comment[frame]);
    ASSERT_TRUE(SaveImageFile(folder.File(StringPrintf("m.%04d.tif", frame)), *image));
  }
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, folder.File("m.0000.tif")));
  const Case cases[] = {
      {"s = Shot[1] s.is16Bit", "0"},
      {"s = Shot[1] s.MetaValue(\"iso\"); \"|\"; s.MetaValue(\"nothing\"); \"|\"; s.MetaPresent(\"exif_lens_model\"); "
       "s.MetaPresent(\"nothing\")",
       "800||10"},
      {"s = Shot[1] n = s.MetaCount() n > 1; i = 1 found = 0 while (i <= n) if (s.MetaNameByIndex(i) == \"iso\") "
       "found = i end i += 1 end s.MetaValueByIndex(found); \"[\"; s.MetaNameByIndex(0); s.MetaNameByIndex(n + 1); "
       "\"]\"",
       "1800[]"},
      {"m = Shot[1].metastr n = Shot[1].metanum m.iso; \" \"; n.iso + 1", "800 801"},
      {"m = Shot[1].metastr n = Shot[1].metanum frame = 0.6 m.iso; \" \"; m.exif_user_comment; \" \"; "
       "n.exif_user_comment; \" \"; n.exif_lens_model",
       "1600 1/50 s 1 35"},
      {"m = Shot[1].metastr n = Shot[1].metanum frame = -1 \"[\" m.iso; \"]\" n.iso", "[]0"},
      {"frame = 1 \"[\" Shot[1].metastr.nothing; \"]\" Shot[1].metanum.nothing", "[]0"},
      {"Shot[1].metastr < Shot[1].metanum; Shot[1].metanum < Shot[1].metastr", "10"},
  };
  for (const Case& c : cases) {
    SceneInterp interp(&scene);
    EXPECT_EQ(RunTessel(interp, c.script), c.output) << c.script;
  }
}

// A frame's image name is the file that holds it: a DNG sequence's frame has one, a missing frame of it and a
// movie's frames none.
TEST(ShotImageScripts, AFramesImageNameIsItsOwnFileOrNone) {
  LoadShippedConfig();
  TempFolder folder;
  for (const char* name : {"cam_0001.dng", "cam_0003.dng"}) folder.Write(name, GreyDng(3277));
  synth::Shot({.width = 64, .height = 36, .frames = 3}).WriteMovie(folder.File("plate.mp4"));
  const std::string names =
      "\"[\"; frame = 0 Shot[1].imageName; \"|\"; frame = 1 Shot[1].imageName; \"|\"; "
      "frame = 2 Shot[1].imageName; \"]\"";
  const std::pair<std::string, std::string> cases[] = {
      {"cam_0001.dng", "[" + folder.File("cam_0001.dng") + "||" + folder.File("cam_0003.dng") + "]"},
      {"plate.mp4", "[||]"},
  };
  for (const auto& [footage, expected] : cases) {
    MrvI scene;
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, folder.File(footage)));
    SceneInterp interp(&scene);
    EXPECT_EQ(RunTessel(interp, names), expected) << footage;
  }
}

// The shot's calls take the script's frame as it stands: one before the shot's first is a frame the shot lacks, so
// it has no footage, metadata or tracked grid there, and never frame 0's; the frame's own object agrees.
TEST(ShotImageScripts, CallsAtAFrameTheShotLacksAnswerForThatFrame) {
  LoadShippedConfig();
  TempFolder folder;
  const uint8_t grey[] = {40, 200};
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(16, 8, kDepth8);
    const std::vector<uint8_t> row(16 * 3, grey[frame]);
    for (int y = 0; y < 8; ++y) image->PutRow8(0, y, 16, row.data());
    image->SetMeta("iso", frame ? "1600" : "800");
    ASSERT_TRUE(SaveImageFile(folder.File(StringPrintf("g.%04d.tif", frame)), *image));
  }
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, folder.File("g.0000.tif")));
  // Scripts run inside the caller's transaction. A 4 by 4 grid is tracked on both frames, so the rectification has
  // enough points wherever it is tracked.
  scene.Begin();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const int tracker = scene.NewTracker(0);
      scene.SetTkName(tracker, StringPrintf("Grid%dx%d", i, j));
      scene.SetTkEnabled(tracker, 0, true);
      for (int frame = 0; frame < 2; ++frame)
        scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {i * 0.4 - 0.6, j * 0.4 - 0.6});
    }
  }
  // A still roto box about the middle.
  SplineCreateRequest box;
  box.kind = SplineCreateRequest::Rectangle;
  box.p0 = {-0.5, -0.5};
  box.p1 = {0.5, 0.5};
  scene.PutS("Box", SPLINE, NewSpline(scene, 0, box), SPLINE_NAME);
  // The blank the image cache substitutes for a frame it cannot have, as 0x00RRGGBB.
  uint8_t rgb[3];
  EmptyImgBuffer::Create(1, 1)->GetRow8(0, 0, 1, rgb);
  const std::string blank = std::to_string(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
  ASSERT_NE(blank, "2631720") << "the blank must differ from frame 0";
  struct FrameCase {
    std::string script;
    const char* before;  // at frame -1
    const char* second;  // at frame 1; empty: anything but the answer at frame -1
  };
  const FrameCase cases[] = {
      {"\"[\" s.MetaValue(\"iso\"); \"]\"", "[]", "[1600]"},
      {"s.MetaValue(\"iso\") == s.metastr.iso; s.MetaPresent(\"iso\"); s.MetaCount() > 0", "100", "111"},
      {"\"[\" s.MetaNameByIndex(1); \"|\" s.MetaValueByIndex(1); \"]\"", "[|]", ""},
      {"i = s.Image() i.Color(1, 1)", blank.c_str(), "13158600"},
      {"r = s.Rectify(\"\", \"\", \"\", null) r[\"message\"]", "Too few trackers to calibrate.", ""},
      {"g = s.NewGeoH() frame = 1 g.geoKeyFrame; #Obj", "02", "13"},
      // The camera holds its first pose before the first frame, and the box stands still.
      {"typeof(s.ImagePosition(Vector(0, 0, -10)))", "Point", "Point"},
      {"s.insideSpline(\"Box\", Point(0, 0)); s.insideSpline(\"Box\", Point(0.9, 0.9))", "10", "10"},
      {"s.WriteCubeMap(\"" + folder.File("c.cube") + "\", 4); s.WriteUndistortImage(\"" + folder.File("u.exr") + "\")",
       "11", "11"},
      {"typeof(s.UndistortImageMap(1, 0)); typeof(s.RotoMatteForObject(0))", "MrvImageMrvImage", "MrvImageMrvImage"},
  };
  for (const FrameCase& c : cases) {
    for (const int frame : {-1, 1}) {
      SceneInterp interp(&scene);
      const std::string output = RunTessel(interp, StringPrintf("frame = %d s = Shot[1] ", frame) + c.script);
      const std::string expected = frame < 0 ? c.before : c.second;
      if (*c.second || frame < 0)
        EXPECT_EQ(output, expected) << c.script << " at frame " << frame;
      else
        EXPECT_NE(output, c.before) << c.script << " at frame " << frame;
    }
  }
  // The GeoH object made at frame -1 has no key frame; the one made at frame 1 has that frame.
  EXPECT_TRUE(scene.List<int>(OBJECT, 1, OBJ_GEO_KEYFRAMES).empty());
  const std::span<const int> keys = scene.List<int>(OBJECT, 2, OBJ_GEO_KEYFRAMES);
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), std::vector<int>{1});
  scene.Cancel();
}

// A script's map sequence takes the extension's format and puts its own option text, float flag, alpha mode and
// clip flag in place; a map inverted by a script is read and written at full precision.
TEST(ShotImageScripts, ScriptedDistortionMapsKeepTheirFormatAndInvertAtFullPrecision) {
  LoadShippedConfig();
  TempFolder folder;
  constexpr int kWidth = 40, kHeight = 24;
  const ImgPtr frame = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  const std::vector<uint8_t> row(kWidth * 3, 90);
  for (int y = 0; y < kHeight; ++y) frame->PutRow8(0, y, kWidth, row.data());
  ASSERT_TRUE(SaveImageFile(folder.File("f.0000.tif"), *frame));
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, folder.File("f.0000.tif")));
  const auto run = [&](const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  };
  const auto sequence = [&](const std::string& name, const std::string& arguments) {
    const std::string path = folder.File(name + ".0000.dpx");
    EXPECT_EQ(run("Shot[1].WriteUndistortSequence(\"" + path + "\"" + arguments + ")"), "1") << arguments;
    return std::filesystem::file_size(path);
  };
  const auto full = sequence("full", ", \"dpx: 0\"");
  const auto opaque = sequence("opaque", ", \"dpx: 0\", 0, 0");
  EXPECT_LT(opaque, full);
  EXPECT_LT(sequence("squished", ", \"dpx: 1\", 0, 0"), opaque);  // the option text reaches the writer
  EXPECT_GT(sequence("float", ", \"dpx: 0\", 1"), full);          // DPX too can be asked for floats
  // The path must be a text: a number is no file name; nor is a number a sequence's compression.
  for (const char* call : {"WriteUndistortImage(12, 1, 1)", "WriteRedistortImage(12)", "WriteUndistortSequence(7)",
                           "WriteRedistortSequence(7, \"dpx: 0\")", "WriteUndistortSequence(\"a.0000.dpx\", 5)",
                           "WriteRedistortSequence(\"a.0000.dpx\", 5, 0)"})
    EXPECT_NE(run(std::string("Shot[1].") + call).find("Call, but not a function, or no member functions"),
              std::string::npos)
        << call;

  const std::string map = folder.File("map.exr"), inverse = folder.File("inverse.exr");
  ASSERT_EQ(run("Shot[1].WriteUndistortImage(\"" + map + "\", 1, 1)"), "1");
  ASSERT_EQ(run("Scene.InvertUVMap(\"" + map + "\", " + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
                ", 1, \"" + inverse + "\")"),
            "1");
  const ImgPtr read = ReadImageFile(inverse, FetchOptions{.wantAlpha = 1, .depth = kDepthFloat});
  ASSERT_TRUE(read);
  for (const auto& [x, y] : {std::pair{13, 7}, {0, 0}, {kWidth - 1, kHeight - 1}}) {
    float pixel[3];
    read->GetRowFloat(x, y, 1, pixel);
    EXPECT_NEAR(pixel[0], (x + 0.5) / kWidth, 1e-5) << x << "," << y;
    EXPECT_NEAR(pixel[1], 1 - (y + 0.5) / kHeight, 1e-5) << x << "," << y;
  }
}

}  // namespace
