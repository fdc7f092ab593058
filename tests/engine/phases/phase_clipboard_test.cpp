// Phases copied as a document paste into another scene with their kinds, parameters and wires, under new ids.
#include <gtest/gtest.h>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_clipboard.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/test_scene.h"

namespace {

class PhaseClipboardTest : public SceneTest {
 protected:
  void SetUp() override {
    SetShotLength(0, 10);
    clean = CreatePhase(scene, kKindCleanStart);
    scale = CreatePhase(scene, kKindTrackerDistance);
    solve = CreatePhase(scene, kKindSolve);
    ConnectPhaseInput(scene, scale, 0, GetPhaseUniqueId(scene, clean));
    ConnectPhaseInput(scene, solve, 0, GetPhaseUniqueId(scene, scale));
    SetRootPhase(scene, solve);
    GetPhase(scene, scale)->SetParamDouble(0, 2.5);
    GetPhase(scene, solve)->SetParamKey(9, 4, 0.75);
    SetPhasePosition(scene, clean, {0, 0});
    SetPhasePosition(scene, scale, {3, 0});
    SetPhasePosition(scene, solve, {6, 1});
    for (const int phase : {clean, scale, solve}) SetPhaseSelected(scene, phase, true);
  }
  int clean = -1, scale = -1, solve = -1;
};

TEST_F(PhaseClipboardTest, PastedPhasesKeepKindsParametersAndWiresUnderNewIds) {
  const std::string text = WritePhaseClipboardText(scene, true);
  EXPECT_NE(text.find("<PhaseClipboard>"), std::string::npos) << text;
  EXPECT_NE(text.find("kname=\"Tracker/Tracker Distance\""), std::string::npos) << text;

  MrvI other;
  NewScene(other);
  other.Begin();
  ASSERT_TRUE(ReadPhaseClipboardText(other, text, {10, 5}));
  ASSERT_EQ(other.Count(PHASE), 3);
  for (int phase = 0; phase < 3; ++phase) {
    EXPECT_EQ(GetPhaseKind(other, phase), GetPhaseKind(scene, phase));
    EXPECT_NE(GetPhaseUniqueId(other, phase), GetPhaseUniqueId(scene, phase));
    EXPECT_EQ(GetPhaseName(other, phase), GetPhaseName(scene, phase));
    EXPECT_TRUE(IsPhaseSelected(other, phase));
  }
  EXPECT_EQ(GetInputPhaseIndex(other, 1, 0), 0);
  EXPECT_EQ(GetInputPhaseIndex(other, 2, 0), 1);
  EXPECT_EQ(GetRootPhase(other), 2);
  EXPECT_EQ(GetPhase(other, 1)->GetParamDouble(0), 2.5);
  EXPECT_TRUE(GetPhase(other, 2)->ParamKeyAt(9, 4));
  EXPECT_EQ(GetPhase(other, 2)->GetParamAt(9, 4), 0.75);
  // The centre of (0,0), (3,0), (6,1) is (3, 0.35): pasted at (10, 5), the first lands at (7, 4.65).
  EXPECT_NEAR(GetPhasePosition(other, 0).x, 7, 1e-9);
  EXPECT_NEAR(GetPhasePosition(other, 0).y, 4.65, 1e-9);
  other.Cancel();
}

TEST_F(PhaseClipboardTest, TextThatIsNotAPhaseDocumentChangesNothing) {
  const std::string before = Snapshot(scene);
  for (const char* text : {"not xml at all <<", "<Other><Phase kind=\"1\"/></Other>", ""})
    EXPECT_FALSE(ReadPhaseClipboardText(scene, text, {0, 0})) << text;
  // A file that is missing, or a folder, is no document; an empty file is one of no text.
  const TempFolder folder;
  EXPECT_FALSE(ReadFileText(folder.File("missing.xml")));
  EXPECT_FALSE(ReadPhaseClipboard(scene, folder.File("missing.xml"), {0, 0}));
  EXPECT_FALSE(ReadPhaseClipboard(scene, folder.Path(), {0, 0}));
  EXPECT_EQ(ReadFileText(folder.Write("empty.xml", "")), "");
  EXPECT_EQ(Snapshot(scene), before);
  // Unknown kinds and wires to phases that aren't there are passed over.
  ASSERT_TRUE(ReadPhaseClipboardText(scene,
                                     "<PhaseClipboard><Phase kind=\"99\"/><Phase kind=\"2\"/><Connections>"
                                     "<Connect iphase=\"0\" input=\"0\" source=\"5\"/></Connections></PhaseClipboard>",
                                     {0, 0}));
  EXPECT_EQ(scene.Count(PHASE), 4);
  EXPECT_EQ(GetInputPhaseIndex(scene, 3, 0), -1);
}

TEST_F(PhaseClipboardTest, AWireNumberedBeyondAnyPhasesInputsIsPassedOver) {
  // A wire on input 3 fills the inputs before it; one on input 2000000000 would fill that many, and is dropped.
  ASSERT_TRUE(ReadPhaseClipboardText(scene,
                                     "<PhaseClipboard><Phase kind=\"2\"/><Phase kind=\"1\"/><Connections>"
                                     "<Connect iphase=\"1\" input=\"2000000000\" source=\"0\"/>"
                                     "<Connect iphase=\"0\" input=\"3\" source=\"1\"/>"
                                     "</Connections></PhaseClipboard>",
                                     {0, 0}));
  ASSERT_EQ(scene.Count(PHASE), 5);
  EXPECT_EQ(PhaseInputCount(scene, 4), PhaseInputCount(scene, solve));
  EXPECT_EQ(GetInputPhaseIndex(scene, 4, 0), -1);
  EXPECT_EQ(PhaseInputCount(scene, 3), 4);
  EXPECT_EQ(GetInputPhaseIndex(scene, 3, 3), 4);
}

TEST_F(PhaseClipboardTest, AHandWrittenDocumentPastesByItsOwnRules) {
  // Names are kept only when free (whatever their case), an existing root stays, the offsets are from the paste
  // position, and a wire named before its phases links nothing.
  const char* document = R"(<PhaseClipboard>
  <Connections>
    <Connect iphase="0" input="0" source="1"/>
  </Connections>
  <Phase phno="0" kind="1" name="phase1" isRoot="1" px="-1.5" py="0.25" color="255"/>
  <Phase phno="1" kind="2" name="Fresh name" px="1.5" py="0" sx="3" sy="2"/>
  <Connections>
    <Connect iphase="1" input="0" source="0"/>
  </Connections>
</PhaseClipboard>
)";
  ASSERT_TRUE(ReadPhaseClipboardText(scene, document, {10, 5}));
  ASSERT_EQ(scene.Count(PHASE), 5);
  EXPECT_EQ(GetPhaseName(scene, 3), "Phase4");
  EXPECT_EQ(GetPhaseName(scene, 4), "Fresh name");
  EXPECT_EQ(GetRootPhase(scene), solve);
  EXPECT_EQ(scene.Get<int>(PHASE, 3, A_PHASE_COLOR), 255);
  EXPECT_NEAR(GetPhasePosition(scene, 3).x, 8.5, 1e-12);
  EXPECT_NEAR(GetPhasePosition(scene, 3).y, 5.25, 1e-12);
  EXPECT_NEAR(GetPhaseSize(scene, 4).x, 3, 1e-12);
  EXPECT_EQ(GetInputPhaseIndex(scene, 3, 0), -1);
  EXPECT_EQ(GetInputPhaseIndex(scene, 4, 0), 3);
  EXPECT_EQ(SelectedPhaseCount(scene), 2);
  EXPECT_FALSE(IsPhaseSelected(scene, clean));
}

TEST_F(PhaseClipboardTest, TheWrittenCentreSitsOnTheGridAndValuesKeepSixDigits) {
  // Positions 0 and 0.25 average 0.125: 2.5 steps of the grid, whose even neighbour is 2, so the centre is 0.1.
  SetPhasePosition(scene, clean, {0, 0});
  SetPhasePosition(scene, scale, {0.25, 0});
  ClearPhaseSelection(scene);
  SetPhaseSelected(scene, clean, true);
  SetPhaseSelected(scene, scale, true);
  GetPhase(scene, scale)->SetParamDouble(0, 1234.5678);
  const std::string text = WritePhaseClipboardText(scene, true);
  EXPECT_NE(text.find("px=\"-0.1\""), std::string::npos) << text;
  EXPECT_NE(text.find("px=\"0.15\""), std::string::npos) << text;
  EXPECT_NE(text.find("dval=\"1234.57\""), std::string::npos) << text;
  // The scale phase's input is the clean start, written; the solve phase is not, so nothing names it.
  EXPECT_NE(text.find("<Connect iphase=\"1\" input=\"0\" source=\"0\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<Connect iphase=\"0\" input=\"0\" source=\"-1\"/>"), std::string::npos) << text;
}

}  // namespace
