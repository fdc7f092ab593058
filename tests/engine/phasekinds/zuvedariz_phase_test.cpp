/*
 * Exercises the ZuveDariz phase from its stored parameters to the files and scene changes a run
 * leaves behind. A shared fixture supplies a short synthetic shot with box meshes and one phase,
 * and the tests edit that phase's parameters between scene.Begin and scene.Accept. Runs and button
 * actions come after Accept, since they act on the settled scene and leave undo steps of their
 * own. Results are then read back from the written frames, the phase's parameters, the mesh
 * selection, the undo name or the solver's output lines.
 */
#include "engine/phasekinds/zuvedariz_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "engine/formats/fetch_options.h"
#include "engine/formats/image_file.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "support/scene/textured_courtyard.h"

namespace {

// The shot has 12 frames of 160 by 90, numbered 0 to 11; the tests' frame limits and pixel counts
// depend on these numbers. The boxes become plain meshes, so there are surfaces to carry, hide,
// rename or select. Setup is accepted as one step, which lets a test open its own with Begin.
class ZuveDarizPhaseTest : public TexturedCourtyard {
 protected:
  ZuveDarizPhaseTest() : TexturedCourtyard({.width = 160, .height = 90, .frames = 12}) {
    scene.Begin();
    for (const synth::Shot::Box& box : footage.Boxes()) AddPlainBox(box);
    phase = CreatePhase(scene, kKindZuveDariz);
    scene.Accept("Phase");
  }
  // An index into the scene's phases, not the unique id; wiring an input needs the id, obtained
  // through GetPhaseUniqueId.
  int phase = -1;
};

TEST_F(ZuveDarizPhaseTest, TheParametersBecomeTheSettingsAndRunningWritesTheLimitedFrames) {
  ASSERT_GE(phase, 0);
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->KindName(), "ZuveDariz");
  scene.Begin();
  // The digits in the name match the first view frame, so limiting the view to 3 through 4 yields
  // out.0003.png and out.0004.png.
  made->SetParamString(kZdFileName, folder.File("out.0003.png"));
  made->SetParamInt(kZdLimitOutput, 1);
  made->SetParamInt(kZdViewStart, 3);
  made->SetParamInt(kZdViewStop, 4);
  made->SetParamInt(kZdTimeMode, int(ZuveDarizTimeMode::DisjointLeading));
  scene.Accept("Settings");

  const ZuveDarizParams params = ZuveDarizParamsOf(*made);
  // The test sets neither camera, so both resolve to object 0 of the scene.
  EXPECT_EQ(params.viewCamera, scene.GetObjUniqueId(0));
  EXPECT_EQ(params.sourceCamera, scene.GetObjUniqueId(0));
  EXPECT_EQ(params.firstViewFrame, 3);
  EXPECT_EQ(params.lastViewFrame, 4);
  EXPECT_EQ(params.clipUV, 1);
  EXPECT_EQ(params.phase, phase);

  // Without a limit, the viewing shot's frames.
  scene.Begin();
  made->SetParamInt(kZdLimitOutput, 0);
  // The stored stop is still 4, but with the limit off the range ends at the shot's last frame, 12
  // - 1 = 11. This also shows that parameters are read back correctly while the step is still
  // open.
  EXPECT_EQ(ZuveDarizParamsOf(*made).lastViewFrame, 11);
  // Turns the limit back on so that the run below covers frames 3 and 4 rather than the whole
  // shot.
  made->SetParamInt(kZdLimitOutput, 1);
  scene.Accept("Limit");

  const ZuveDarizResult result = RunZuveDarizPhase(*made);
  EXPECT_TRUE(result.Ok()) << result.messages;
  EXPECT_TRUE(FileExists(folder.File("out.0003.png")));
  EXPECT_TRUE(FileExists(folder.File("out.0004.png")));
  // The disjoint warp keys its choices into the frame control, in a step of the run's own.
  EXPECT_TRUE(made->ParamKeyAt(kZdFrame, 3));
  EXPECT_EQ(made->GetParamAt(kZdFrame, 3), 4) << "with nothing to remove, the next frame is clear";
  std::string step;
  ASSERT_TRUE(scene.UndoName(step));
  // Searching backwards from position 0 can only match at the start, so this is a prefix test and
  // the rest of the step's name may vary. A name other than "Limit" shows that the run added its
  // own step.
  EXPECT_EQ(step.rfind("Ran ZuveDariz", 0), 0u) << step;
}

TEST_F(ZuveDarizPhaseTest, AChainedInputThatWroteNothingLeavesTheBackgroundToTheViewingShot) {
  scene.Begin();
  const int later = CreatePhase(scene, kKindZuveDariz);
  // The receiving phase is given by index and the source by unique id; swapping the two forms
  // would wire the wrong phase.
  ConnectPhaseInput(scene, later, 0, GetPhaseUniqueId(scene, phase));
  // The earlier phase gets a file name but is never run, so its output does not exist when the
  // later phase looks for a background.
  GetPhase(scene, phase)->SetParamString(kZdFileName, folder.File("never.0000.png"));
  std::unique_ptr<Phase> made = GetPhase(scene, later);
  made->SetParamString(kZdFileName, folder.File("over.0000.png"));
  made->SetParamInt(kZdLimitOutput, 1);
  made->SetParamInt(kZdViewStart, 0);
  made->SetParamInt(kZdViewStop, 0);
  made->SetParamInt(kZdOutputType, int(ZuveDarizOutput::OverBackground));
  // No surface to carry: every pixel is the background's.
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) scene.Put(0, MESH, mesh, MESH_SHOW);
  scene.Accept("Chain");
  ASSERT_TRUE(RunZuveDarizPhase(*made).Ok());
  FetchOptions options;
  options.wantAlpha = 1;
  const ImgPtr written = ReadImageFile(folder.File("over.0000.png"), options);
  ASSERT_TRUE(written);
  const std::vector<uint8_t> truth = footage.Render(0);
  double difference = 0;
  for (int y = 0; y < written->Height(); ++y) {
    for (int x = 0; x < written->Width(); ++x) {
      uint8_t bgr[3];
      written->GetRow8(x, y, 1, bgr);
      // GetRow8 delivers blue first while the rendered truth is red first, hence bgr[2 - c]
      // against channel c. The truth is packed at three bytes a pixel: pixel x = 2, y = 1 starts
      // at (160 + 2) * 3 = 486.
      for (int c = 0; c < 3; ++c) difference += std::abs(int(bgr[2 - c]) - int(truth[(size_t(y) * 160 + x) * 3 + c]));
      if (written->HasAlpha()) {
        ASSERT_EQ(written->AlphaData()[size_t(y) * written->Width() + x], 255);
      }
    }
  }
  // The mean error per channel must stay below one level of 255, which tolerates rounding but not
  // a different picture; the sum runs over 160 * 90 * 3 = 43200 samples.
  EXPECT_LT(difference / (160 * 90 * 3), 1.0);
}

// The earlier phase writes view frames 3 to 5 into a movie that is black where nothing was carried; the later one
// carries nothing either, so where it composites every pixel is the movie's and opaque, not the viewing shot's.
TEST_F(ZuveDarizPhaseTest, AChainedInputThatWroteAMovieIsTheBackgroundFromItsFirstFrameOn) {
  scene.Begin();
  const int later = CreatePhase(scene, kKindZuveDariz);
  ConnectPhaseInput(scene, later, 0, GetPhaseUniqueId(scene, phase));
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) scene.Put(0, MESH, mesh, MESH_SHOW);
  std::unique_ptr<Phase> earlier = GetPhase(scene, phase), made = GetPhase(scene, later);
  earlier->SetParamString(kZdFileName, folder.File("earlier.mov"));
  earlier->SetParamString(kZdCompression, "qtmov: <none>,75,16000,0");
  earlier->SetParamInt(kZdLimitOutput, 1);
  earlier->SetParamInt(kZdViewStart, 3);
  earlier->SetParamInt(kZdViewStop, 5);
  made->SetParamString(kZdFileName, folder.File("over.0002.png"));
  made->SetParamInt(kZdLimitOutput, 1);
  // The range 2 to 4 starts one frame ahead of the movie's 3 to 5, giving one frame without a
  // background and two with one.
  made->SetParamInt(kZdViewStart, 2);
  made->SetParamInt(kZdViewStop, 4);
  made->SetParamInt(kZdOutputType, int(ZuveDarizOutput::OverBackground));
  scene.Accept("Chain");
  // The earlier phase has to run first: without its movie the later one would fall back to the
  // viewing shot, and the black test below would fail.
  ASSERT_TRUE(RunZuveDarizPhase(*earlier).Ok());
  ASSERT_TRUE(RunZuveDarizPhase(*made).Ok());

  FetchOptions options;
  options.wantAlpha = 1;
  const struct {
    const char* file;
    bool composited;
  } frames[] = {{"over.0002.png", false}, {"over.0003.png", true}, {"over.0004.png", true}};
  for (const auto& c : frames) {
    SCOPED_TRACE(c.file);
    const ImgPtr written = ReadImageFile(folder.File(c.file), options);
    ASSERT_TRUE(written);
    int opaque = 0, bright = 0;
    for (int y = 0; y < written->Height(); ++y) {
      for (int x = 0; x < written->Width(); ++x) {
        uint8_t bgr[3];
        written->GetRow8(x, y, 1, bgr);
        // The brightest channel decides, and values up to 8 still count as black, leaving room for
        // small coding errors.
        bright += *std::max_element(bgr, bgr + 3) > 8;
        // An image without an alpha channel counts as opaque throughout, so the expected 0 for
        // frame 2 also requires that its file has alpha.
        opaque += !written->HasAlpha() || written->AlphaData()[size_t(y) * written->Width() + x] == 255;
      }
    }
    // Before the movie's first frame nothing is composited, and the frame keeps its alpha.
    EXPECT_EQ(opaque, c.composited ? 160 * 90 : 0);
    EXPECT_EQ(bright, 0);
  }
}

TEST_F(ZuveDarizPhaseTest, ARecordWithoutIlluminationCompensationGainsIt) {
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  scene.Begin();
  // Parameter n is stored at attribute 256 + n. Removing the last one imitates an older record,
  // and the count then equals the removed parameter's index.
  scene.Delete(1, PHASE, phase, 256 + kZdCompensateIllumination);
  ASSERT_EQ(made->ParamCount(), kZdCompensateIllumination);
  EXPECT_EQ(made->UpgradeParams(), 1);
  EXPECT_EQ(made->GetParamInt(kZdCompensateIllumination), 0);
  // A second upgrade finds nothing to add, so upgrading repeatedly is harmless.
  EXPECT_EQ(made->UpgradeParams(), 0);
  scene.Accept("Upgrade");
}

// The mesh buttons store the selected meshes' names in list order; with none selected the list is emptied. The frame
// buttons turn their range's limit on.
TEST_F(ZuveDarizPhaseTest, TheButtonsStoreTheSelectedMeshesAndTheCurrentFrame) {
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  ASSERT_GE(scene.CountOrZero(MESH), 2);
  scene.Begin();
  scene.PutS("a", MESH, 0, MESH_NAME);
  scene.PutS("b", MESH, 1, MESH_NAME);
  for (int m = 0; m < scene.CountOrZero(MESH); ++m) SelectMesh(scene, m, false);
  // Selected in reverse on purpose: the expected "a,b" then proves that the order comes from the
  // mesh list and not from the selection.
  SelectMesh(scene, 1), SelectMesh(scene, 0);
  scene.Accept("Select");
  made->DoAction(5);
  EXPECT_EQ(made->GetParamString(kZdRemovalMeshes), "a,b");
  scene.Begin();
  for (int m = 0; m < scene.CountOrZero(MESH); ++m) SelectMesh(scene, m, false);
  scene.Accept("Deselect");
  made->DoAction(5);
  EXPECT_EQ(made->GetParamString(kZdRemovalMeshes), "");
  made->DoAction(6);
  EXPECT_EQ(made->GetParamString(kZdIgnoredMeshes), "");

  scene.SetFrame(7);
  // The limit must start off, or the 1 expected after the button would prove nothing.
  ASSERT_EQ(made->GetParamInt(kZdLimitOutput), 0);
  made->DoAction(2);
  EXPECT_EQ(made->GetParamInt(kZdViewStop), 7);
  EXPECT_EQ(made->GetParamInt(kZdLimitOutput), 1);
  made->DoAction(3);
  EXPECT_EQ(made->GetParamInt(kZdSourceStart), 7);
  EXPECT_EQ(made->GetParamInt(kZdLimitSource), 1);
}

// A right click on a mesh button selects exactly the meshes its list names, whole names only; one on a frame button
// goes to the frame the button stored.
TEST_F(ZuveDarizPhaseTest, DialogRightClicksShowTheListedMeshesAndFrames) {
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  scene.Begin();
  while (scene.CountOrZero(MESH) < 5) NewMesh(scene);
  // "ab" contains both listed names and " b" differs from one only by its leading space, so
  // substring matching or trimming would select too much.
  const char* names[] = {"a", "b", "ab", " b", "other"};
  for (int m = 0; m < 5; ++m) scene.PutS(names[m], MESH, m, MESH_NAME);
  // Selected beforehand so the test notices if the right click adds to the selection instead of
  // replacing it.
  SelectMesh(scene, 4);
  made->SetParamString(kZdRemovalMeshes, "a,b");
  made->SetParamInt(kZdSourceStart, 6);
  scene.Accept("Meshes");

  made->DoDialogAction(5);
  std::vector<bool> selected;
  for (int m = 0; m < 5; ++m) selected.push_back(IsMeshSelected(scene, m));
  EXPECT_EQ(selected, (std::vector<bool>{true, true, false, false, false}));
  std::string step;
  ASSERT_TRUE(scene.UndoName(step));
  EXPECT_EQ(step, "Show removal meshes");
  made->DoDialogAction(6);  // an empty list names nothing
  for (int m = 0; m < 5; ++m) EXPECT_FALSE(IsMeshSelected(scene, m)) << m;

  made->DoDialogAction(3);
  EXPECT_EQ(scene.CurrentFrame(), 6);
  // Action 7 has no frame to go to, so the current frame stays where action 3 put it.
  made->DoDialogAction(7);
  EXPECT_EQ(scene.CurrentFrame(), 6);
}

// A run reports to the solver output only behind the solver's dialog, inside a solve.
TEST_F(ZuveDarizPhaseTest, OnlyARunInsideASolveWritesToTheSolverOutput) {
  struct Dialog : ISolverDialog {
    void FlushOutput() override {}
  } dialog;
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  SolverOutput& state = SolveState(scene);
  std::vector<std::string> lines;
  // The listener captures a local vector by reference, and each line is copied into a string
  // because a string_view does not own its text.
  state.SetListener([&](std::string_view line) { lines.emplace_back(line); });
  scene.Begin();
  made->SetParamString(kZdFileName, "");
  scene.Accept("No output");
  EXPECT_FALSE(RunZuveDarizPhase(*made).Ok());
  EXPECT_TRUE(lines.empty());

  state.AttachDialog(&dialog);
  // The same failing run is repeated with only the dialog and the solving flag changed, so the one
  // line received comes from those.
  state.solving = true;
  EXPECT_FALSE(RunZuveDarizPhase(*made).Ok());
  state.solving = false;
  // The scene's solver state outlives this test's locals, so the dialog and the listener are
  // detached before they go out of scope.
  state.AttachDialog(nullptr);
  state.SetListener({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ZuveDariz " + made->Name() + " failed or canceled.");
}

// Parameters that only the settings dialog shows are named and ranged like the panel's own.
TEST_F(ZuveDarizPhaseTest, TheDialogOnlyParametersHaveTheirNames) {
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  EXPECT_EQ(made->ParamName(kZdDistance), "distance");
  EXPECT_EQ(made->ParamName(kZdFrame), "frame");
  EXPECT_EQ(made->ParamName(kZdTextureWidth), "texwid");
  EXPECT_EQ(made->ParamName(kZdSourceStop), "sstop");
  EXPECT_EQ(made->ParamName(kZdOutputType), "outmode") << "the panel's row comes first";
  // A parameter that no table describes falls back to "Param" followed by its index, here 5.
  EXPECT_EQ(made->ParamName(kZdCompression), "Param5") << "no row has it";
  ASSERT_TRUE(made->ParamDescriptor(kZdFrame));
  EXPECT_EQ(made->ParamDescriptor(kZdFrame)->range, "-1.0e10 1.0e10 1");
  // The panel's table and the settings dialog's two panes are on the list of named tables.
  EXPECT_EQ(ParamTableNamed("zuvedariz_phase").size(), 19u);
  // These sizes pin the row counts, so adding or removing a row means updating the number here.
  EXPECT_EQ(ParamTableNamed("vspan1spec").size(), 20u);
  EXPECT_EQ(ParamTableNamed("vspan2spec").size(), 21u);
}

}  // namespace
