// Scripts reach the AprilTag detector; the detection itself is tested with the detector.
#include <gtest/gtest.h>

#include "core/image/img_buffer.h"
#include "script/objects/image_thing.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

using AprilTagScripts = SceneTest;

TEST_F(AprilTagScripts, DetectorsAreTunedAndRunOnImages) {
  SceneInterp interp(&scene);
  ImgPtr blank = ImgBuffer::Create(64, 48, kDepth8);
  interp.DefineGlobal("blank", new MrvImageThing(interp, std::move(blank)));
  interp.DefineGlobal("nothing", new MrvImageThing(interp, nullptr));
  EXPECT_EQ(RunTessel(interp,
                      "d = Scene.AprilTagDetector(3) d.decimate = 1 d.familyName; d.decimate; d.totalWidth;"
                      " #d.Analyze(blank); blank.width"),
            "tag36h111100"
            "64");
  EXPECT_NE(RunTessel(interp, "d = Scene.AprilTagDetector(3) d.Analyze(nothing)").find("No image to process"),
            std::string::npos);
}

}  // namespace
