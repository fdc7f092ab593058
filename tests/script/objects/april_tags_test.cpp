// Scripts reach the AprilTag detector; the detection itself is tested with the detector.
#include <gtest/gtest.h>

#include <sstream>

#include "core/image/img_buffer.h"
#include "engine/autotrack/tags/april_tags.h"
#include "script/objects/april_things.h"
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
  // An image object can exist with no buffer behind it, and Analyze must report that as an error
  // to the script.
  interp.DefineGlobal("nothing", new MrvImageThing(interp, nullptr));
  // Values print with nothing between them: family tag36h11, decimate 1, total width 10, 0 tags
  // found in the blank image, then the image width 64.
  EXPECT_EQ(RunTessel(interp,
                      "d = Scene.AprilTagDetector(3) d.decimate = 1 d.familyName; d.decimate; d.totalWidth;"
                      " #d.Analyze(blank); blank.width"),
            "tag36h111100"
            "64");
  EXPECT_NE(RunTessel(interp, "d = Scene.AprilTagDetector(3) d.Analyze(nothing)").find("No image to process"),
            std::string::npos);
  // A detector and a result tell their records by their addresses.
  const auto detector = std::make_shared<AprilDetector>(3);
  const auto result = std::make_shared<AprilTagResult>();
  std::ostringstream detectorText, resultText;
  detectorText << "MrvAprilDet " << static_cast<const void*>(detector.get());
  resultText << "MrvAprilRes " << static_cast<const void*>(result.get());
  // The expected texts are built from the very pointers handed to the script objects, so the match
  // holds only while each object keeps the shared record itself and describes that, not a copy.
  EXPECT_EQ(TslPtr(new MrvAprilDetThing(interp, detector))->Description(), detectorText.str());
  EXPECT_EQ(TslPtr(new MrvAprilResThing(interp, result))->Description(), resultText.str());
}

}  // namespace
