// Scripts drive the lens solvers through their script objects.
#include <gtest/gtest.h>

#include <cstring>

#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/shot_access.h"
#include "script/objects/lens_solver_things.h"
#include "script/objects/scene_interp.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class LensSolverScripts : public SceneTest {
 protected:
  LensSolverScripts() { SetShotLength(0, 10); }
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

// Values printed with a comma after each.
std::string Listed(std::initializer_list<const char*> names) {
  std::string text;
  for (const char* name : names) text += std::string(name) + "; \",\"; ";
  return text;
}

TEST_F(LensSolverScripts, ANewStraitSolverReadsItsDefaultsAndConvertsItsValues) {
  EXPECT_EQ(Run("s = Cam[1].Strait() " +
                Listed({"s.lensfov", "s.lensradius", "s.quadratic", "s.anavsqz", "s.anavradadj", "s.outfov",
                        "s.maxoutfov", "s.padcomp", "s.doLens", "s.distotype", "typeof(s)"})),
            "0,1,0,1,1,60,160,1,1,0,MrvStrait,");
  EXPECT_EQ(Run("s = Cam[1].Strait() s.anavradadj = -0.5 s.refFrame = 12.6 s.SetLensType(8, 0) " +
                Listed({"s.anavradadj", "s.refFrame", "s.lenstype", "s.distotype"}) + "s.SetLensType(1, 48) s2 = s " +
                Listed({"s.distotype", "s.RMSErr()", "s2 == s"})),
            "-0.5,13,8,0,48,0,1,");
  EXPECT_EQ(Run("s = Cam[1].Strait() typeof(s.mesh); s.SetLensType(1, 16) s.lensfov = 60 s.MakeGridMesh(3, 3) "
                "s.mesh.nm; #s.mesh.vtx;"),
            "nullGrid9");
  EXPECT_NE(Run("s = Cam[1].Strait() s.RMSErr(1)").find("Call, but not a function, or no member functions"),
            std::string::npos);
}

TEST_F(LensSolverScripts, AStellarSolverKeepsItsSettingsAndSaysWhatItCannotDo) {
  EXPECT_EQ(Run("s = Cam[1].Stellar() s.goes360 = 1.4 s.targetframe = 9 " +
                Listed({"typeof(s)", "s.rolloff", "s.goes360", "s.maxalternate", "s.targetframe", "s.umatchrngfin",
                        "s.lensradius"})),
            "MrvStellar,0.8,1,15,9,0.007,1,");
  // Without blips there is no loop to find.
  EXPECT_EQ(Run("s = Cam[1].Stellar() s.goes360 = 1 s.targetframe = 5 s.FindLoop() s.targetframe; s.Setup();"),
            "-1Blips are required!");
}

// Each solver prints as its type and its solver's address; Groovy's one-argument methods take any value given.
TEST_F(LensSolverScripts, ASolverPrintsItsTypeAndAddressAndGroovyTakesAnyArgumentGiven) {
  SceneInterp interp(&scene);
  for (const auto& [made, type] : {std::pair{NewStraitThing(interp, 0, 1), "MrvStrait 0x"},
                                   std::pair{NewStellarThing(interp, 0, 1), "MrvStellar 0x"},
                                   std::pair{NewGroovyThing(interp, 0, 1), "MrvGroovy 0x"}}) {
    const std::string printed = made->Description();
    EXPECT_TRUE(printed.starts_with(type)) << printed;
    EXPECT_GT(printed.size(), strlen(type)) << printed;
  }
  EXPECT_EQ(Run("g = Cam[1].Groovy() g.RemoveRolling(\"0\")"), "");
  EXPECT_EQ(Run("g = Cam[1].Groovy() g.FrameErr(\"2\");"), "0");
  EXPECT_NE(Run("g = Cam[1].Groovy() g.FrameErr()").find("Call, but not a function, or no member functions"),
            std::string::npos);
}

TEST_F(LensSolverScripts, WriteLNIWritesTheLensFileAndRefusesAPathItCannotWrite) {
  TempFolder folder;
  const std::string good = folder.File("lens.lni"), bad = folder.File("no/such/folder/lens.lni");
  // The settings give the stabilizer's field of view at the shot's first frame.
  TrackAt(scene, SHOT, 0, SHOT_GYRO_FIXFOV).SetKey(scene.Get<int>(SHOT, 0, SHOT_START), 0.75);
  const std::string output =
      Run("s = Cam[1].Strait() s.SetLensType(1, 16) s.lensfov = 60 s.quadratic = 0.05 "
          "s.WriteLNI(\"A&B <lens>\", \"" +
          good +
          "\") \"written\"; "
          "s.WriteLNI(\"x\", \"" +
          bad + "\") \"not reached\";");
  EXPECT_NE(output.find("written"), std::string::npos) << output;
  EXPECT_NE(output.find("Couldn't write the lens file " + bad), std::string::npos) << output;
  EXPECT_EQ(output.find("not reached"), std::string::npos);
  const std::string file = folder.Read("lens.lni");
  EXPECT_EQ(file.substr(0, file.find('\n')), "<Lens title=\"A&amp;B &lt;lens&gt;\">");
  EXPECT_NE(file.find("  <title>A&amp;B &lt;lens&gt;</title>\n  <lenstype>1</lenstype>\n  <distotype>16</distotype>\n"),
            std::string::npos);
  EXPECT_NE(file.find(" <SETTINGS>\n  <fov>0.75</fov>\n"), std::string::npos) << file;
  EXPECT_NE(file.find("  <sample rin=\"0.0000000\" rout=\"0.0000000\"/>\n"), std::string::npos);
  EXPECT_TRUE(file.ends_with(" </DATA>\n</Lens>\n"));
}

// Without a roto mask no output view can bound the image: both bounding searches answer -1 radian in degrees, for
// the script to test, and the aimed one leaves the aim where it was.
TEST_F(LensSolverScripts, ABoundingSearchWithoutARotoMaskAnswersMinusOneRadian) {
  if (const int splines = scene.CountOrZero(SHOT, 0, SHOT_SPLINES)) scene.Delete(splines, SHOT, 0, SHOT_SPLINES, 0);
  EXPECT_EQ(Run("s = Cam[1].Strait() s.SetLensType(1, 16) s.lensfov = 60 s.MaxInscribe() > 0; \",\"; "
                "s.outaim = Point(0.1, 0.2) s.MinBounding() * 3.141592653589793 / 180; \",\"; "
                "s.MinAimedBounding() * 3.141592653589793 / 180; \",\"; s.outaim == Point(0.1, 0.2);"),
            "1,-1,-1,1");
}

// Arguments are taken for their count, and numbers read from whatever value is given; a fresh solver without a lens
// type makes its grid as the output view shows the image points.
TEST_F(LensSolverScripts, MethodsReadAnyValueAndTheGridNeedsNoLensType) {
  EXPECT_EQ(Run("s = Cam[1].Strait() s.MakeGridMesh(\"3\", 3) s.mesh.nm; #s.mesh.vtx; #s.mesh.face; "
                "s.MakeGridMesh(3, 3) #s.mesh.vtx; #s.mesh.face; s.SetLensType(\"1\", \"16\") s.lenstype; "
                "s.distotype;"),
            "Grid9898116");
  EXPECT_NE(Run("s = Cam[1].Strait() s.MakeGridMesh(3)").find("Call, but not a function, or no member functions"),
            std::string::npos);
}

// Quantum and RezRat take the pixel right of the lens centre through the tilt: on a linear lens without distortion
// both grow by 1 / (1 - 0.05 * 2 / width) when the tilt is (0.05, 0).
TEST_F(LensSolverScripts, QuantumAndRezRatTiltTheirPixel) {
  const double width = Shots(scene).GetShotImageSize(0).width, expected = 1 / (1 - 0.05 * 2 / width);
  const std::string output =
      Run("s = Cam[1].Strait() s.SetLensType(1, 0) s.lensfov = 60 q = s.Quantum() r = s.RezRat() "
          "s.tilt = Point(0.05, 0) (s.Quantum() / q - 1) * 1e6; \",\"; (s.RezRat() / r - 1) * 1e6;");
  const size_t comma = output.find(',');
  ASSERT_NE(comma, std::string::npos) << output;
  EXPECT_NEAR(std::stod(output.substr(0, comma)), (expected - 1) * 1e6, 1e-3) << output;
  EXPECT_NEAR(std::stod(output.substr(comma + 1)), (expected - 1) * 1e6, 1e-3) << output;
}

// A lens file that doesn't read is the script's error, and the script goes no further; one that reads is listed.
TEST_F(LensSolverScripts, LoadLensSaysWhenAFileIsNoLensMap) {
  TempFolder folder;
  const std::string good = folder.File("lens.lni");
  Run("s = Cam[1].Strait() s.SetLensType(1, 16) s.lensfov = 60 s.quadratic = 0.05 s.WriteLNI(\"L\", \"" + good + "\")");
  const std::string whole = folder.Read("lens.lni");
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(Run("Scene.LoadLens(\"" + good + "\") \"loaded\""), "loaded");
  for (const std::string& damaged :
       {folder.Write("cut.lni", whole.substr(0, whole.size() / 2)),
        folder.Write("garbage.lni", "<Lens title=\"x\"><DATA>\x01\x02"), folder.File("missing.lni")}) {
    const std::string output = Run("Scene.LoadLens(\"" + damaged + "\") \"not reached\"");
    EXPECT_NE(output.find("Can't read the lens file " + damaged), std::string::npos) << output;
    EXPECT_EQ(output.find("not reached"), std::string::npos) << damaged;
  }
}

}  // namespace
