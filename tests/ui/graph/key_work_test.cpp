// The channel tree and the key work of the graph editor, on scenes without a window.
#include "ui/graph/key_work_fixture.h"

#include <tuple>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "engine/geoh/geoh_joints.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/shot_images.h"
#include "scene/items/things/thing_kind.h"
#include "support/core/damaged_files.h"
#include "ui/graph/object_channels.h"

namespace {

/// 1920 by 1080 footage that the preprocessor halves: errors are pixels of the halved image that was tracked.
class HalvedFootage : public ShotImages {
 public:
  std::optional<Source> DescribeSource() const override { return Source{1920, 1080, 40, 0}; }
  std::string SourceFileName(int) const override { return {}; }
  std::string SourceAlphaFileName(int) const override { return {}; }
  ShotImageSize ProcessedSize() const override { return {960, 540}; }
  std::shared_ptr<const ImgBuffer> ProcessedImage(int) override { return nullptr; }
};

TEST_F(KeyWorkTest, TheErrorCurvesAreTheSolversOwnFigures) {
  MakeSolvedScene(scene, {.frames = 40, .trackers = 12});
  scene.shotCaches = {std::make_shared<HalvedFootage>()};
  // Tracked positions a few pixels off where the solve puts them, different for every tracker and frame.
  for (int t = 0; t < scene.Count(TRACKER); ++t)
    for (int f = 0; f < 40; ++f) {
      const MvPoint at = scene.GetTkUV(t, f) + MvPoint{0.004 * std::sin(t + 0.3 * f), 0.003 * std::cos(2 * t - f)};
      scene.SetTkPos(t, f, TK_TRACKED | TK_ENABLED | TK_VALID, at);
    }
  scene.Accept("Solved");
  LayOut();
  auto root = editor.MakeRoot();
  ChannelNode& fork = *root->Child(kRootActiveTrackers);
  fork.SetSubDrawn(editor.viewIndex, kForkRmsError, true);
  fork.SetSubDrawn(editor.viewIndex, kForkMaxError, true);
  const CurveSet forkCurves = fork.GetCurves(0, 39);
  const Curve* rms = FindCurve(forkCurves, kForkRmsError);
  const Curve* largest = FindCurve(forkCurves, kForkMaxError);
  ASSERT_TRUE(rms && largest);
  EXPECT_EQ(rms->identifier, "tfrmse");
  EXPECT_EQ(largest->identifier, "tfmaxe");
  ErrorViewer* view = GetErrorViewer(scene, 0, 39);
  ASSERT_TRUE(view);
  double worstSeen = 0;
  for (int f = 0; f < 40; ++f) {
    double sum = 0, worst = 0;
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      const double e = SolverError(scene, t, f);
      sum += e * e;
      worst = std::max(worst, e);
    }
    ASSERT_TRUE(rms->HasValueAt(f));
    EXPECT_NEAR(rms->ValueAt(f), std::sqrt(sum / scene.Count(TRACKER)), 1e-9) << f;
    EXPECT_NEAR(rms->ValueAt(f), view->ValueAt(f), 1e-9) << f;
    EXPECT_NEAR(largest->ValueAt(f), worst, 1e-9) << f;
    worstSeen = std::max(worstSeen, worst);
  }
  EXPECT_GT(worstSeen, 1);  // the errors are not trivially zero
  for (const int position : {0, 5, 11}) {
    ChannelNode& tracker = *fork.Child(position);
    tracker.SetSubDrawn(editor.viewIndex, kTkError, true);
    const CurveSet curves = tracker.GetCurves(0, 39);
    const Curve* error = FindCurve(curves, kTkError);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->identifier, "trkerr");
    for (int f = 0; f < 40; ++f) EXPECT_NEAR(error->ValueAt(f), SolverError(scene, tracker.TrackerIndex(), f), 1e-9);
  }
  // An unchanged scene reuses the caches; an edit refills them.
  const int fills = editor.errorCurveCache->Fills();
  fork.GetCurves(0, 39);
  EXPECT_EQ(editor.errorCurveCache->Fills(), fills);
  scene.Begin();
  scene.SetTkPos(0, 3, TK_TRACKED | TK_ENABLED | TK_VALID, scene.GetTkUV(0, 3) + MvPoint{0.01, 0});
  scene.Accept("Move");
  fork.GetCurves(0, 39);
  EXPECT_EQ(editor.errorCurveCache->Fills(), fills + 1);
  // A repeated step leaves the change count where it was, and still refills them.
  scene.Continue("Move");
  scene.SetTkPos(0, 3, TK_TRACKED | TK_ENABLED | TK_VALID, scene.GetTkUV(0, 3) + MvPoint{0.01, 0});
  scene.Accept("Move");
  fork.GetCurves(0, 39);
  EXPECT_EQ(editor.errorCurveCache->Fills(), fills + 2);
  scene.shotCaches.clear();
}

TEST_F(KeyWorkTest, AnObjectWithoutASolvedPathHasNoErrorValuesAtAll) {
  SetShotLength(0, 20);
  AddTracker(0, {0.1, 0.1}, 0, 19);
  scene.Accept("Tracker");
  Curve curve;
  curve.Reset(0, 19);
  editor.errorCurveCache->GetCurve(0, 0, 19, false, 0, curve);
  for (int f = 0; f < 20; ++f) EXPECT_FALSE(curve.HasValueAt(f));
}

TEST_F(KeyWorkTest, DeglitchBringsASpikeBackToItsNeighboursAndUndoRestoresIt) {
  SetShotLength(0, 30);
  const int t = scene.NewTracker(0);
  scene.SetTkEnabled(t, 0, true);
  for (int f = 0; f < 30; ++f)
    scene.SetTkPos(t, f, TK_TRACKED | TK_ENABLED | TK_VALID, {-0.5 + 0.03 * f, 0.1 + 0.002 * f * f / 30});
  const double pixel = 2.0 / scene.GetShotRawWidth(0);
  const MvPoint clean = scene.GetTkUV(t, 12);
  scene.SetTkPos(t, 12, TK_TRACKED | TK_ENABLED | TK_VALID, clean + MvPoint{20 * pixel, 0});
  scene.Accept("Spike");
  LayOut();
  Show(0, kTkUPos);
  auto root = editor.MakeRoot();
  ChannelNode* node = ActiveTracker(*root, 0);
  const int x = int(std::lround(editor.FrameToX(12))),
            y = int(std::lround(ValueToY(editor, *node, kTkUPos, clean.x + 20 * pixel)));
  const int first = int(std::floor(editor.XToFrame(x - 8))) - 2, last = int(std::ceil(editor.XToFrame(x + 8))) + 2;
  std::vector<CurveHit> hits = HitCurves(editor, x, y, *root, first, last);
  ASSERT_FALSE(hits.empty());
  scene.Begin();
  DeglitchAtHits(editor, hits);
  scene.Accept("Deglitch");
  const MvPoint fixed = scene.GetTkUV(t, 12);
  const MvPoint between = (scene.GetTkUV(t, 11) + scene.GetTkUV(t, 13)) * 0.5;
  EXPECT_LT(Pixels(fixed - between), 0.5);
  scene.Undo();
  EXPECT_NEAR(scene.GetTkUV(t, 12).x, clean.x + 20 * pixel, 1e-6);
}

TEST_F(KeyWorkTest, ApproximatedKeysStayWithinTheLimitAtEveryFrame) {
  SetShotLength(0, 80);
  GenKeyTrack track = scene.Track(OBJECT, 0, OBJ_FILTFRQ);
  std::vector<double> original;
  for (int f = 0; f < 80; ++f) {
    original.push_back(20 + 8 * std::sin(f / 9.0) + 3 * std::cos(f / 4.0));
    track.SetKey(f, original.back());
  }
  // Smooth keys: the curve through them is the natural spline that the approximation measures against.
  for (int k = 0; k < track.Count(); ++k) track.SetKeyType(k, KEY_SMOOTH);
  std::vector<int> frames;
  for (int f = 0; f < 80; ++f) frames.push_back(f);
  ChannelRef ref{OBJECT, 0, -1, kCodePlain, kObjFilterFreq};
  scene.ChangeKeySel(ToKeyChannel(ref), frames, true);
  scene.Accept("Keys");
  const double limit = 2;  // thousandths of the unit's range, 0 to 50
  std::string report;
  scene.Begin();
  ApproximateKeys(editor, 1000, report, limit);
  scene.Accept("Approximate keys");
  const int kept = scene.Track(OBJECT, 0, OBJ_FILTFRQ).Count();
  EXPECT_LT(kept, 40);
  EXPECT_GE(kept, 3);
  for (int f = 0; f < 80; ++f)
    EXPECT_LE(std::abs(scene.Track(OBJECT, 0, OBJ_FILTFRQ).Get(f) - original[f]), limit * 50 / 1000 + 1e-9) << f;
  EXPECT_NE(report.find(" keys, "), std::string::npos);
  // A stop count of 2 keeps the ends only.
  scene.Undo();
  scene.Begin();
  report.clear();
  ApproximateKeys(editor, 2, report, limit);
  scene.Accept("Approximate keys");
  EXPECT_EQ(scene.Track(OBJECT, 0, OBJ_FILTFRQ).Count(), 2);
  EXPECT_EQ(report, "Filter Freq.: 2 keys, 1000 err");
  // With a limit of 0 that the curve never meets, a stop count of 5 ends with exactly 5 keys.
  scene.Undo();
  scene.Begin();
  report.clear();
  ApproximateKeys(editor, 5, report, 0);
  scene.Accept("Approximate keys");
  EXPECT_EQ(scene.Track(OBJECT, 0, OBJ_FILTFRQ).Count(), 5);
  EXPECT_EQ(report.rfind("Filter Freq.: 5 keys, ", 0), 0u) << report;
}

// A nudge of 10 pixels on a channel whose range is 0 to 1, at scale 1, in an editor whose client height less its
// toolbox is 520, adds 1.04 * 10 / 520 = 0.02. A selected frame that had no key gets one, of the kind of the key
// before it: the key the value made is not stamped with the "no key" kind the frame read before.
TEST_F(KeyWorkTest, ANudgeMovesTheSelectedValuesAndAKeyItMakesKeepsAKind) {
  SetShotLength(0, 30);
  GenKeyTrack track = scene.Track(OBJECT, 0, OBJ_FILTSTR);
  track.SetKey(0, 0.2);
  track.SetKey(20, 0.6);
  track.SetKeyType(track.FindKey(0), KEY_LINEAR);
  track.SetKeyType(track.FindKey(20), KEY_SMOOTH);
  ASSERT_EQ(track.Count(), 2);
  const ChannelRef ref{OBJECT, 0, -1, kCodePlain, kObjFilterStrength};
  scene.ChangeKeySel(ToKeyChannel(ref), std::vector<int>{10, 20}, true);
  scene.Accept("Keys");
  LayOut();
  editor.clientH = 600;
  editor.toolboxH = 80;
  auto root = editor.MakeRoot();
  ChannelNode* node = root->Child(kRootObjects)->Child(0);
  ASSERT_TRUE(node);
  editor.chan_scale[node->GetSubUnit(kObjFilterStrength)] = 1;
  ASSERT_EQ(GetUnitRange(scene, node->GetSubUnit(kObjFilterStrength)).lo, 0);
  ASSERT_EQ(GetUnitRange(scene, node->GetSubUnit(kObjFilterStrength)).hi, 1);
  const double between = scene.Track(OBJECT, 0, OBJ_FILTSTR).Get(10);
  EXPECT_EQ(node->GetKeyKind(kObjFilterStrength, 10), -1);

  scene.Begin();
  const ChannelKeysList edited = NudgeSelectedKeyValues(editor, *root, 10);
  scene.Accept("Adjust keys");
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].kinds, (std::vector<int>{-1, KEY_SMOOTH}));
  GenKeyTrack after = scene.Track(OBJECT, 0, OBJ_FILTSTR);
  ASSERT_EQ(after.Count(), 3);
  EXPECT_NEAR(after.Get(10), between + 0.02, 1e-6);
  EXPECT_NEAR(after.Get(20), 0.62, 1e-6);
  EXPECT_EQ(after.GetKeyType(after.FindKey(10)), KEY_LINEAR);
  EXPECT_EQ(after.GetKeyType(after.FindKey(20)), KEY_SMOOTH);
  root = editor.MakeRoot();
  node = root->Child(kRootObjects)->Child(0);
  node->BeginEdit();
  EXPECT_EQ(node->GetKeyKind(kObjFilterStrength, 10), KEY_LINEAR);
  EXPECT_EQ(node->GetKeyKind(kObjFilterStrength, 20), KEY_SMOOTH);
  // No distance, no edit.
  EXPECT_TRUE(NudgeSelectedKeyValues(editor, *root, 0).empty());
}

TEST_F(KeyWorkTest, TheKeyStatusListsFramesAndValuesOrNothingWhenTooLong) {
  SetShotLength(0, 30);
  const int t = AddTracker(0, {0.1, 0.2}, 0, 29);
  scene.Accept("Tracker");
  auto root = editor.MakeRoot();
  ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
  ASSERT_EQ(node->TrackerIndex(), t);
  const int offset = scene.GetFrameUIOffset(0);
  ChannelKeysList list{{node, node->GetChannelRef(kTkUPos), {5, 6}, {0.5, 0.25}, {0, 0}}};
  EXPECT_EQ(KeyStatusText(list), node->GetPathName() + "/" + node->GetSubName(kTkUPos) +
                                     StringPrintf("[%d]: 0.5, [%d]: 0.25", 5 + offset, 6 + offset));
  EXPECT_EQ(KeyStatusText({}), "");
  for (int f = 7; f < 29; ++f) list[0].frames.push_back(f), list[0].values.push_back(0.123456789);
  EXPECT_EQ(KeyStatusText(list), std::nullopt);
}

TEST_F(KeyWorkTest, KeysOnAStraightLineApproximateToTheirEnds) {
  SetShotLength(0, 30);
  GenKeyTrack track = scene.Track(OBJECT, 0, OBJ_FILTFRQ);
  std::vector<int> frames;
  for (int f = 0; f < 30; ++f) {
    track.SetKey(f, 5 + 0.5 * f);
    frames.push_back(f);
  }
  for (int k = 0; k < track.Count(); ++k) track.SetKeyType(k, KEY_SMOOTH);
  scene.ChangeKeySel(ToKeyChannel({OBJECT, 0, -1, kCodePlain, kObjFilterFreq}), frames, true);
  scene.Accept("Keys");
  std::string report;
  scene.Begin();
  ApproximateKeys(editor, 1000, report, 0.001);
  scene.Accept("Approximate keys");
  EXPECT_EQ(scene.Track(OBJECT, 0, OBJ_FILTFRQ).Count(), 2);
  EXPECT_NEAR(scene.Track(OBJECT, 0, OBJ_FILTFRQ).Get(17), 5 + 0.5 * 17, 1e-9);
  EXPECT_EQ(report.rfind("Filter Freq.: 2 keys, ", 0), 0u) << report;
}

// An entry of an object's or a phase's plain node with an attribute is found by the key commands, but the tree shows
// only the entries without one as selected.
TEST_F(KeyWorkTest, APlainItemsEntryWithAnAttributeIsFoundButNotShownSelected) {
  SetShotLength(0, 30);
  const int phase = CreatePhase(scene, kKindSolve);
  scene.Accept("Phase");
  for (const int cls : {OBJECT, PHASE}) {
    SCOPED_TRACE(cls);
    const int item = cls == OBJECT ? 0 : phase;
    scene.Begin();
    scene.ClearKeySels();
    scene.ChangeKeySel(ToKeyChannel({cls, item, 5, kCodePlain, 0}), std::vector<int>{4, 9}, true);
    scene.ChangeKeySel(ToKeyChannel({cls, item, -1, kCodePlain, 1}), std::vector<int>{7}, true);
    scene.Accept("Keys");
    auto root = editor.MakeRoot();
    ChannelNode* node = root->Child(cls == OBJECT ? kRootObjects : kRootPhases)->Child(item);
    ASSERT_TRUE(node);
    EXPECT_EQ(FindChannelNode(editor, *root, {cls, item, 5, kCodePlain, 0}), node);
    const ChannelKeysList list = GatherSelectedKeys(editor, *root);
    ASSERT_EQ(list.size(), 2u);
    const ChannelKeys& withAttribute = list[0].ref.attr == 5 ? list[0] : list[1];
    EXPECT_EQ(withAttribute.node, node);
    EXPECT_EQ(withAttribute.frames, (std::vector<int>{4, 9}));
    ApplyStoredKeySelection(editor, *root);
    EXPECT_EQ(node->GetSelectedKeys(0), std::vector<int>{});
    EXPECT_EQ(node->GetSelectedKeys(1), std::vector<int>{7});
  }
}

TEST_F(KeyWorkTest, TheKeyClipboardKeepsTenDigitsAndRefusesAForeignTree) {
  SetShotLength(0, 30);
  const int a = AddTracker(0, {0.1, 0.2}, 0, 29), b = AddTracker(0, {-0.3, 0.4}, 0, 29);
  const MvPoint keys[] = {{0.1234567890123456, -0.98765432109876}, {1.0 / 3, 2.0 / 7}};
  scene.SetTkKey(a, 5, keys[0]);
  scene.SetTkKey(a, 9, keys[1]);
  for (const int f : {5, 9})
    scene.SetTkPos(a, f, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, scene.GetTkKeyAt(a, f));
  const std::vector<int> frames = {5, 9};
  for (const int sub : {kTkUPos, kTkVPos})
    scene.ChangeKeySel(ToKeyChannel({TRACKER, a, -1, kCodePlain, sub}), frames, true);
  scene.Accept("Keys");
  LayOut();
  Show(0, kTkUPos);
  {
    auto root = editor.MakeRoot();
    root->Child(kRootActiveTrackers)->Child(0)->SetAllDrawn(editor.viewIndex, true);
  }
  scene.Begin();
  {
    auto root = editor.MakeRoot();
    CopyKeys(editor, *root, false);
  }
  scene.Accept("Edit/Cut");
  const XmlNodePtr clip = scene.Attached<XmlClipboard>().node;
  ASSERT_EQ(clip->name, "ClipboardKeys");
  ASSERT_EQ(clip->children.size(), 2u);
  EXPECT_EQ(*clip->children[0]->GetAttribute("name"), "U. Pos");
  scene.Begin();
  {
    auto root = editor.MakeRoot();
    ChannelNode* target = root->Child(kRootActiveTrackers)->Child(1);
    ASSERT_EQ(target->TrackerIndex(), b);
    ASSERT_TRUE(PasteKeys(editor, *target, -1, true));
  }
  scene.Accept("Edit/Paste");
  for (int k = 0; k < 2; ++k) {
    const int f = frames[k];
    const int index = scene.FindTkKey(b, f);
    ASSERT_GE(index, 0);
    // The tree holds ten significant digits, and the keys are stored in single precision.
    EXPECT_FLOAT_EQ(scene.GetTkKey(b, index).x, scene.GetTkKey(a, scene.FindTkKey(a, f)).x);
    EXPECT_FLOAT_EQ(scene.GetTkKey(b, index).y, scene.GetTkKey(a, scene.FindTkKey(a, f)).y);
  }
  // 0.12345679104... as stored, cut to ten significant digits.
  EXPECT_EQ(*clip->children[0]->children[0]->GetAttribute("value"), "0.123456791");

  // Any other root pastes nothing.
  auto foreign = std::make_shared<XmlNode>();
  foreign->name = "ScriptData";
  foreign->children = clip->children;
  scene.Attached<XmlClipboard>().node = foreign;
  const int before = scene.Count(TRACKER, b, TRACKER_KEY);
  scene.Begin();
  auto root = editor.MakeRoot();
  EXPECT_FALSE(PasteKeys(editor, *root->Child(kRootActiveTrackers)->Child(1), -1, true));
  EXPECT_FALSE(PasteKeys(editor, *root->Child(kRootActiveTrackers)->Child(1), kTkUPos, false));
  scene.Cancel();
  EXPECT_EQ(scene.Count(TRACKER, b, TRACKER_KEY), before);
}

// A locked tracker keeps what its lock guards: those writes are refused, while an enable key can still be deleted
// and every edit still re-tracks (which leaves a locked tracker alone) and marks its sub-channel changed.
TEST_F(KeyWorkTest, ALockedTrackerRefusesWhatItsLockGuardsAndTheEditGoesOn) {
  SetShotLength(0, 30);
  const int t = AddTracker(0, {0.1, 0.2}, 0, 29);
  scene.SetTkKey(t, 10, {0.1, 0.2});
  scene.SetTkEnabled(t, 20, false);
  scene.SetTkEnabled(t, 22, true);
  scene.Put(1, TRACKER, t, TRACKER_DONE);
  scene.Accept("Locked");
  const int undo = scene.UndoCount();
  auto root = editor.MakeRoot();
  ChannelNode& node = *ActiveTracker(*root, 0);
  scene.Begin();
  ChannelKeysList list{{&node, node.GetChannelRef(kTkUPos), {10, 12}, {0.7, 0.7}, {-1, -1}}};
  node.BeginEdit();
  uint32_t edited = 0;
  for (const int sub : {kTkUPos, kTkUSize, kTkUOffset, kTkIsOffset, kTkHandAnimated}) {
    node.SetValue(sub, 12, 0.7);
    node.DeleteKey(sub, 10);
    edited |= 1u << sub;
  }
  node.SetValue(kTkEnable, 12, 0.2);
  node.DeleteKey(kTkEnable, 20);
  EXPECT_EQ(node.dirtySubs, edited | 1u << kTkEnable);
  node.EndEdit();
  WriteKeys(list);
  DeleteKeys(list);
  scene.Accept("Refused");
  EXPECT_EQ(scene.GetTkKeyAt(t, 10).x, 0.1f);
  EXPECT_LT(scene.FindTkKey(t, 12), 0);
  EXPECT_LT(scene.FindTkPatternSizeKey(t, 12), 0);
  EXPECT_LT(scene.FindTkOffsetKey(t, 12), 0);
  EXPECT_FALSE(scene.TkOffsetActive(t, 12));
  EXPECT_FALSE(scene.TkHandAnimated(t, 12));
  // The enable accessor refused the switch at 12; the switch off at 20 was deleted.
  EXPECT_TRUE(scene.TkEnabled(t, 12));
  EXPECT_TRUE(scene.TkEnabled(t, 20));
  EXPECT_FALSE(scene.TkHasEnableKey(t, 12));
  // The tracked results were neither cleared nor re-tracked.
  for (const int f : {10, 12, 20}) {
    EXPECT_TRUE(scene.Get<TrackerHist>(TRACKER, t, TRACKER_HIST, f).IsValid()) << f;
    EXPECT_NEAR(scene.GetTkUV(t, f).x, 0.1, 1e-6) << f;
  }
  EXPECT_LE(scene.UndoCount(), undo + 1);
}

TEST_F(KeyWorkTest, AStoredAxisSettingOutOfRangeShowsTheTrackerWithoutWorldValues) {
  SetShotLength(0, 10);
  const int t = AddTracker(0, {0.1, 0.2}, 0, 9);
  scene.SetTkSolved(t, {1, 2, 3}, TKSOLVE_PER_FRAME);
  scene.Put(7, SCENE, SCENE_AXES);
  scene.Accept("Odd axes");
  auto root = editor.MakeRoot();
  ChannelNode& node = *ActiveTracker(*root, 0);
  EXPECT_FALSE(node.IsSubListed(kTkX));
  const CurveSet curves = node.GetCurves(0, 9);
  EXPECT_FALSE(FindCurve(curves, kTkX));
  EXPECT_TRUE(FindCurve(curves, kTkUPos));
}

TEST_F(KeyWorkTest, GroupRulesOfKeyLists) {
  SetShotLength(0, 30);
  AddTracker(0, {0.1, 0.2}, 0, 29);
  scene.Accept("Tracker");
  auto root = editor.MakeRoot();
  ChannelNode* node = ActiveTracker(*root, 0);
  const ChannelRef u = node->GetChannelRef(kTkUPos), v = node->GetChannelRef(kTkVPos);
  // U at 10 and 20, V at 20: deleting takes V's key at 10 unless it is written back.
  ChannelKeysList list{{node, u, {10, 20}, {}, {}}, {node, v, {20}, {}, {}}};
  ChannelKeysList mates = CollectGroupMates(list);
  ASSERT_EQ(mates.size(), 1u);
  EXPECT_EQ(mates[0].ref.sub, kTkVPos);
  EXPECT_EQ(mates[0].frames, std::vector<int>{10});
  ChannelKeysList onlyV{{node, v, {7}, {}, {}}};
  SpreadKeyGroups(onlyV);
  ASSERT_EQ(onlyV.size(), 2u);
  EXPECT_EQ(onlyV[0].ref.sub, kTkUPos);
  EXPECT_EQ(onlyV[1].frames, std::vector<int>{7});
  KeepGroupLeaders(onlyV);
  ASSERT_EQ(onlyV.size(), 1u);
  EXPECT_EQ(onlyV[0].ref.sub, kTkUPos);
  // The click rule keeps a selection that the press lands in.
  scene.Begin();
  SelectKeys(editor, {{node, u, {10, 20}, {}, {}}}, 0, false);
  SelectKeys(editor, {{node, u, {20}, {}, {}}}, 0, true);
  EXPECT_EQ(scene.FindKeySel(ToKeyChannel(u)), (std::vector<int>{10, 20}));
  SelectKeys(editor, {{node, u, {5}, {}, {}}}, 0, true);
  EXPECT_EQ(scene.FindKeySel(ToKeyChannel(u)), std::vector<int>{5});
  scene.Cancel();
}

TEST_F(KeyWorkTest, ObjectPathsShowInTheUsersAxesAndWriteBack) {
  SetShotLength(0, 20);
  scene.Put(1, SCENE, SCENE_AXES);
  HexKey key;
  key.x = 1, key.y = 2, key.z = 3, key.status = KEY_KEYED;
  scene.Put(key, OBJECT, 0, OBJ_PATHSEED, 4);
  scene.Accept("Seed");
  auto root = editor.MakeRoot();
  ChannelNode* seed = root->Child(kRootObjects)->Child(0)->Child(kObjChildSeedPath);
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->GetName(), "Seed Path");
  CurveSet curves = seed->GetCurves(4, 4);
  ASSERT_EQ(curves.size(), 8u);
  EXPECT_DOUBLE_EQ(curves[0].ValueAt(4), 1);
  EXPECT_DOUBLE_EQ(curves[1].ValueAt(4), 3);
  EXPECT_DOUBLE_EQ(curves[2].ValueAt(4), -2);
  EXPECT_EQ(curves[0].marks[0], kKey);
  scene.Begin();
  seed->BeginEdit();
  seed->SetValue(2, 4, 5);
  seed->EndEdit();
  scene.Accept("Edit");
  const HexKey written = scene.Get<HexKey>(OBJECT, 0, OBJ_PATHSEED, 4);
  EXPECT_DOUBLE_EQ(written.y, -5);
  EXPECT_DOUBLE_EQ(written.x, 1);
  EXPECT_DOUBLE_EQ(written.z, 3);
  // The conversion of an edit batch is the one of the axis setting when the batch began.
  scene.Begin();
  seed->BeginEdit();
  scene.Put(0, SCENE, SCENE_AXES);
  seed->SetValue(2, 4, 6);
  seed->EndEdit();
  scene.Put(1, SCENE, SCENE_AXES);
  scene.Accept("Edit again");
  EXPECT_DOUBLE_EQ(scene.Get<HexKey>(OBJECT, 0, OBJ_PATHSEED, 4).y, -6);
  // Active locks keep a flag and its keyed mark in the object's word.
  ChannelNode* locks = root->Child(kRootObjects)->Child(0)->Child(kObjChildActiveLocks);
  scene.Begin();
  locks->BeginEdit();
  locks->SetValue(4, 10, 1);  // Tilt
  locks->EndEdit();
  scene.Accept("Lock");
  const int word = scene.Get<int>(OBJECT, 0, OBJ_AXIS_LOCK, 10);
  EXPECT_TRUE(word & 0x8);
  EXPECT_TRUE(word & 0x8000);
}

// A solved object that was never seeded shows seed curves; a key written on them grows the empty seed lists.
TEST_F(KeyWorkTest, AKeyOnAnUnseededPathGrowsTheSeedLists) {
  SetShotLength(0, 20);
  scene.Put(1, SCENE, SCENE_AXES);
  HexKey solved;
  solved.x = 1, solved.y = 2, solved.z = 3, solved.status = KEY_VALID;
  for (int f = 0; f < 20; ++f) scene.Put(solved, OBJECT, 0, OBJ_PATHHIST, f);
  scene.Clear(OBJECT, 0, OBJ_PATHSEED);
  scene.Clear(OBJECT, 0, OBJ_FOVSEED);
  scene.Accept("Solved");
  ASSERT_EQ(scene.CountOrZero(OBJECT, 0, OBJ_PATHSEED), 0);
  ASSERT_EQ(scene.CountOrZero(OBJECT, 0, OBJ_FOVSEED), 0);
  auto root = editor.MakeRoot();
  ChannelNode* seed = root->Child(kRootObjects)->Child(0)->Child(kObjChildSeedPath);
  ASSERT_TRUE(seed);
  scene.Begin();
  seed->BeginEdit();
  seed->SetValue(0, 6, 5);
  seed->SetValue(6, 6, 40);
  seed->EndEdit();
  scene.Accept("Edit");
  ASSERT_GT(scene.CountOrZero(OBJECT, 0, OBJ_PATHSEED), 6);
  const HexKey written = scene.Get<HexKey>(OBJECT, 0, OBJ_PATHSEED, 6);
  EXPECT_EQ(written.status, 2);
  EXPECT_DOUBLE_EQ(written.x, 5);
  ASSERT_GT(scene.CountOrZero(OBJECT, 0, OBJ_FOVSEED), 6);
  const FOVKey fov = scene.Get<FOVKey>(OBJECT, 0, OBJ_FOVSEED, 6);
  EXPECT_EQ(fov.status, 2);
  EXPECT_NEAR(fov.fov, 40 * 0.017453292519943295, 1e-12);
}

TEST_F(KeyWorkTest, ShotsSkipFramesAndMeshesShowTheirTextureSwitch) {
  SetShotLength(0, 20);
  const int mesh = NewMesh(scene);
  BinKey(scene, {MESH, mesh, MESH_TXTR_ENA}).SetKey(0, true);
  scene.Accept("Mesh");
  auto root = editor.MakeRoot();
  ChannelNode* shot = root->Child(kRootShots)->Child(0);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->GetName(), scene.GetObjName(0) + " Shot");
  scene.Begin();
  shot->SetValue(0, 7, 0);
  scene.Accept("Skip");
  CurveSet curves = shot->GetCurves(0, 19);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].ValueAt(7), 1);
  EXPECT_EQ(curves[0].marks[7], kKey);
  EXPECT_EQ(curves[0].ValueAt(8), 0);
  scene.Begin();
  shot->DeleteKey(0, 7);
  shot->SetValue(0, 40, 1);  // outside the shot: nothing
  scene.Accept("Unskip");
  EXPECT_EQ(shot->GetCurves(7, 7)[0].ValueAt(7), 0);
  ChannelNode* meshNode = root->Child(kRootMeshes)->Child(mesh);
  ASSERT_TRUE(meshNode);
  EXPECT_FALSE(meshNode->IsSubListed(0));
  EXPECT_EQ(meshNode->GetCurves(0, 19).size(), 1u);
  EXPECT_TRUE(meshNode->IsOnAt(0, 12));

  // Deleting a mesh from its channel removes it, and the later meshes move down.
  scene.Begin();
  const int later = NewMesh(scene);
  scene.PutS("Later", MESH, later, MESH_NAME);
  scene.Accept("Second mesh");
  root = editor.MakeRoot();
  const int meshes = scene.Count(MESH);
  scene.Begin();
  EXPECT_TRUE(root->Child(kRootMeshes)->Child(mesh)->DeleteItem());
  scene.Accept("Delete mesh");
  EXPECT_EQ(scene.Count(MESH), meshes - 1);
  EXPECT_EQ(scene.GetS(MESH, later - 1, MESH_NAME), "Later");
}

// A light's channel selects the light as the other views do, with the light in the upper half of the selection, and
// shows it selected while one of its rays is.
TEST_F(KeyWorkTest, ALightsChannelSelectsTheLightAsTheOtherViewsDo) {
  scene.NewLight();
  const int light = scene.NewLight();
  scene.Accept("Lights");
  auto root = editor.MakeRoot();
  ChannelNode* first = root->Child(kRootLights)->Child(0);
  ChannelNode* second = root->Child(kRootLights)->Child(light);
  ASSERT_TRUE(first && second);
  scene.Begin();
  second->SetSelected(true, false);
  scene.Accept("Select light");
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDTHING), PackThingIndex(light));
  EXPECT_TRUE(second->IsSelected());
  EXPECT_FALSE(first->IsSelected());
  scene.Begin();
  scene.SelectSingleItem(THING_LIGHT, PackThingIndex(light, 0));
  scene.Accept("Select its ray");
  EXPECT_TRUE(second->IsSelected());
  EXPECT_FALSE(first->IsSelected());
}

// The forks that hold a class of the scene give it as their address; any other kind of fork is a programming error.
TEST_F(KeyWorkTest, AForkOfTheRootGivesItsClassAndAnyOtherKindIsAFatalCheck) {
  auto root = editor.MakeRoot();
  int code, cls, item, attr;
  for (const auto& [child, expected] : {std::pair{kRootShots, SHOT},
                                        {kRootObjects, OBJECT},
                                        {kRootPhases, PHASE},
                                        {kRootLights, LITE},
                                        {kRootMeshes, MESH}}) {
    ASSERT_TRUE(root->Child(child)->GetSceneAddress(code, cls, item, attr)) << child;
    EXPECT_EQ(cls, expected) << child;
    EXPECT_EQ(item, -1) << child;
  }
  const ChannelFork stray(editor, kRootActiveTrackers);
  EXPECT_EQ(stray.GetName(), "???");
  EXPECT_EQ(stray.ChildCount(), 0);
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  EXPECT_THROW(stray.GetSceneAddress(code, cls, item, attr), std::runtime_error);
  SetAssertHandler(previous);
}

// A done object's GeoH writes are refused by the accessors, each with the locked warning, and the node marks the
// sub-channel dirty all the same; a joint value the accessors cannot set (the distance) marks it too.
TEST_F(KeyWorkTest, ARefusedGeoHWriteStillMarksTheJointChannelDirty) {
  SetShotLength(0, 20);
  const int object = scene.NewObject();
  scene.Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
  scene.Accept("GeoH object");
  auto root = editor.MakeRoot();
  ChannelNode* node = root->Child(kRootObjects)->Child(object);
  ASSERT_EQ(node->ChildCount(), 10);
  ChannelNode* joints = node->Child(6);
  ChannelNode* locks = node->Child(8);
  ChannelNode* enables = node->Child(9);
  ASSERT_TRUE(joints && locks && enables);
  EXPECT_EQ(locks->GetName(), "Lock Values");
  scene.Begin();
  locks->SetValue(5, 4, 45);  // Roll is parameter ry
  scene.Accept("Lock value");
  EXPECT_EQ(locks->dirtySubs, 1u << 5);
  GenKeyTrack track = scene.Track(OBJECT, object, OBJ_GEO_LOCK + 4);
  EXPECT_NEAR(track.Get(4), 0.7853981633974483, 1e-12);
  const int kind = track.GetKeyType(track.FindKey(4));

  Loggia::Install(nullptr);  // the warning goes straight to the status line
  static int warnings;
  warnings = 0;
  SetStatusLineSink([](const std::string& text) { warnings += text == "Trying to change something that is locked!"; });
  locks->dirtySubs = enables->dirtySubs = joints->dirtySubs = 0;
  scene.Begin();
  scene.Put(1, OBJECT, object, OBJ_GEO_DONE);
  locks->SetValue(5, 6, 10);
  EXPECT_EQ(locks->dirtySubs, 1u << 5);
  locks->dirtySubs = 0;
  locks->DeleteKey(5, 4);
  EXPECT_EQ(locks->dirtySubs, 1u << 5);
  locks->dirtySubs = 0;
  locks->SetKeyKind(5, 4, kind + 1);
  EXPECT_EQ(locks->dirtySubs, 1u << 5);
  enables->SetValue(4, 8, 0);  // Tilt is parameter rx, locked until written otherwise
  enables->DeleteKey(3, 8);
  EXPECT_EQ(enables->dirtySubs, (1u << 4) | (1u << 3));
  joints->SetValue(6, 3, 2.5);
  EXPECT_EQ(joints->dirtySubs, 1u << 6);
  scene.Accept("Refused");
  SetStatusLineSink({});
  EXPECT_EQ(warnings, 5);  // the lock value, its deletion and its kind, the lock state and its deletion
  GenKeyTrack after = scene.Track(OBJECT, object, OBJ_GEO_LOCK + 4);
  EXPECT_TRUE(after.IsKeyed(4));
  EXPECT_FALSE(after.IsKeyed(6));
  EXPECT_EQ(after.GetKeyType(after.FindKey(4)), kind);
  EXPECT_TRUE(scene.List<EnableKey>(OBJECT, object, OBJ_GEO_LOCKED + 3).empty());
  // Out of the shot's frames nothing is marked.
  locks->dirtySubs = 0;
  locks->SetValue(5, 40, 1);
  locks->DeleteKey(5, -1);
  EXPECT_EQ(locks->dirtySubs, 0u);
}

// The joint values show only where the solved path is keyed, the rotations in degrees; a velocity shows at the second
// of two keyed frames in a row, as the difference of their shown values.
TEST_F(KeyWorkTest, GeoHJointVariablesAndVelocitiesShowAtTheSolvedPathsKeys) {
  SetShotLength(0, 20);
  const int object = scene.NewObject();
  scene.Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
  scene.Accept("GeoH object");
  auto root = editor.MakeRoot();
  ChannelNode* node = root->Child(kRootObjects)->Child(object);
  ChannelNode* joints = node->Child(6);
  ChannelNode* velocities = node->Child(7);
  ASSERT_EQ(joints->GetName(), "Joint Variables");
  ASSERT_EQ(velocities->GetName(), "Joint Velocities");
  // Pan (rz) and X at frames 4, 5, 8 and 19, written through the joint channel as solved keys.
  const struct {
    int frame;
    double x, pan;
  } written[] = {{4, 0.5, 30}, {5, 0.75, 50}, {8, 1.5, -20}, {19, 2, 10}};
  scene.Begin();
  for (const auto& w : written) {
    joints->SetValue(0, w.frame, w.x);
    joints->SetValue(3, w.frame, w.pan);
  }
  scene.Accept("Joints");
  for (const auto& w : written) ASSERT_EQ(Objects(scene).GetObjPathKeyType(object, w.frame, PATH_SOLVED), KEY_KEYED);
  ASSERT_NE(Objects(scene).GetObjPathKeyType(object, 6, PATH_SOLVED), KEY_KEYED);
  GeoParams stored{};
  ASSERT_TRUE(GetGeoParams(scene, GeoParamKind::Joints, object, 5, stored));
  EXPECT_NEAR(stored[GEO_RZ], 50 * kPi / 180, 1e-9);

  const CurveSet values = joints->GetCurves(0, 19), steps = velocities->GetCurves(0, 19);
  ASSERT_EQ(values.size(), 7u);
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(values[3].identifier, "jnmrx");
  EXPECT_EQ(steps[0].identifier, "jvlpx");
  for (int f = 0; f <= 19; ++f) {
    SCOPED_TRACE(f);
    const bool keyed = f == 4 || f == 5 || f == 8 || f == 19;
    EXPECT_EQ(values[0].HasValueAt(f), keyed);
    EXPECT_EQ(values[0].marks[f], keyed ? kKey : kNoValue);
    EXPECT_EQ(steps[3].HasValueAt(f), f == 5);
  }
  for (const auto& w : written) {
    EXPECT_NEAR(values[0].ValueAt(w.frame), w.x, 1e-9) << w.frame;
    EXPECT_NEAR(values[3].ValueAt(w.frame), w.pan, 1e-9) << w.frame;
  }
  EXPECT_NEAR(steps[3].ValueAt(5), 20, 1e-9);
  EXPECT_NEAR(steps[0].ValueAt(5), 0.25, 1e-9);
  EXPECT_EQ(steps[3].marks[5], kValue);
  // Distance is not a rotation: shown as the accessor gives it.
  GeoParams at8{};
  ASSERT_TRUE(GetGeoParams(scene, GeoParamKind::Joints, object, 8, at8));
  EXPECT_GT(at8[GEO_DIST], 0);
  EXPECT_NEAR(values[6].ValueAt(8), at8[GEO_DIST], 1e-9);
}

// The joint channels' Y and Z are the parameters py and pz with Z up (axis setting 0) and pz and py under any other
// setting, also one stored in a scene file that no setting names; all seven curves show under every setting.
TEST_F(KeyWorkTest, GeoHJointChannelsMapTheirAxesByTheScenesSetting) {
  SetShotLength(0, 20);
  const int object = scene.NewObject();
  scene.Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
  scene.Accept("GeoH object");
  for (const auto& [axes, yParameter] : {std::pair{0, 1}, {1, 2}, {2, 2}, {7, 2}, {-3, 2}}) {
    scene.Begin();
    scene.Put(axes, SCENE, SCENE_AXES);
    scene.Accept("Axes");
    auto root = editor.MakeRoot();
    ChannelNode* node = root->Child(kRootObjects)->Child(object);
    ChannelNode* values = node->Child(8);
    ChannelNode* enables = node->Child(9);
    ASSERT_TRUE(values && enables) << axes;
    scene.Begin();
    values->SetValue(1, 4, 2.5);  // "Y"
    enables->SetValue(2, 6, 0);   // "Z" unlocked from frame 6
    scene.Accept("Lock value");
    EXPECT_EQ(values->dirtySubs, 1u << 1) << axes;
    EXPECT_DOUBLE_EQ(scene.Track(OBJECT, object, OBJ_GEO_LOCK + yParameter).Get(4), 2.5) << axes;
    const CurveSet curves = values->GetCurves(0, 19), states = enables->GetCurves(0, 19);
    ASSERT_EQ(curves.size(), 7u) << axes;
    ASSERT_EQ(states.size(), 7u) << axes;
    EXPECT_EQ(curves[1].identifier, "jlvpy") << axes;
    EXPECT_DOUBLE_EQ(curves[1].ValueAt(4), 2.5) << axes;
    EXPECT_EQ(states[2].ValueAt(8), 0) << axes;  // the Z parameter, 3 - yParameter, is unlocked
    EXPECT_EQ(states[1].ValueAt(8), 1) << axes;
    EXPECT_FALSE(IsGeoParamLocked(scene, object, 3 - yParameter, 8)) << axes;
    scene.Begin();
    scene.Clear(OBJECT, object, OBJ_GEO_LOCK + yParameter);
    scene.Clear(OBJECT, object, OBJ_GEO_LOCKED + 3 - yParameter);
    scene.Accept("Clear");
  }
}

TEST_F(KeyWorkTest, AGeoHObjectsAffectParentFollowsTheScenesDirectionAndItsLock) {
  SetShotLength(0, 20);
  const int object = scene.NewObject();
  scene.Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
  scene.Accept("GeoH object");
  auto root = editor.MakeRoot();
  ChannelNode* node = root->Child(kRootObjects)->Child(object);
  ASSERT_TRUE(node);
  scene.Begin();
  node->SetValue(kObjGeoAffectParent, 4, 1);  // on from frame 4, tracking forward
  scene.Accept("Affect parent");
  const auto at = [&](int frame) {
    const CurveSet curves = node->GetCurves(0, 19);
    const Curve* curve = FindCurve(curves, kObjGeoAffectParent);
    return curve ? curve->ValueAt(frame) : -1;
  };
  EXPECT_EQ(at(2), 0);
  EXPECT_EQ(at(8), 1);
  // Tracking backward the same key holds for the frames before it.
  scene.Begin();
  scene.Put(1, SCENE, SCENE_GEO_BACKWARD);
  scene.Accept("Backward");
  EXPECT_EQ(at(2), 1);
  EXPECT_EQ(at(8), 0);
  // A done object refuses the write.
  scene.Begin();
  scene.Put(1, OBJECT, object, OBJ_GEO_DONE);
  node->SetValue(kObjGeoAffectParent, 1, 0);
  scene.Accept("Refused");
  EXPECT_EQ(at(0), 1);
  EXPECT_EQ(scene.List<EnableKey>(OBJECT, object, OBJ_GEO_AFFECTS_PARENT).size(), 1u);
}

TEST_F(KeyWorkTest, APhaseShowsAndKeysItsAnimatedParameters) {
  SetShotLength(0, 20);
  const int phase = CreatePhase(scene, kKindBlendPath);
  ASSERT_GE(phase, 0);
  std::unique_ptr<Phase> made = GetPhase(scene, phase);
  int animated = -1;
  for (int p = 0; p < made->ParamCount() && animated < 0; ++p) {
    const PhaseParamDesc* desc = made->ParamDescriptor(p);
    if (desc && desc->control == PhaseControl::FloatSpinner) animated = p;
  }
  ASSERT_GE(animated, 0);
  made->MakeParamAnimated(animated, 0.25);
  scene.Accept("Phase");
  auto root = editor.MakeRoot();
  ChannelNode* node = root->Child(kRootPhases)->Child(phase);
  ASSERT_TRUE(node);
  ASSERT_EQ(node->SubCount(), 1);
  EXPECT_EQ(node->GetSubName(0), made->ParamName(animated));
  scene.Begin();
  node->SetValue(0, 6, 0.75);
  scene.Accept("Key");
  const CurveSet curves = node->GetCurves(6, 6);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_DOUBLE_EQ(curves[0].ValueAt(6), 0.75);
  EXPECT_EQ(curves[0].marks[0], kKey);
}

// The kind names, signs and describes its parameters under the scene's axis setting: under setting 1 the animated
// path's Y parameter (the row labelled Z) is shown negated, and a value set on its curve is stored negated.
TEST_F(KeyWorkTest, APhasesCurvesFollowTheScenesAxisSetting) {
  SetShotLength(0, 20);
  const int phase = CreatePhase(scene, kKindAnimatePath);
  ASSERT_GE(phase, 0);
  constexpr int kAnimatedY = 2;
  GetPhase(scene, phase)->MakeParamAnimated(kAnimatedY, 0);
  scene.Accept("Phase");
  for (const int axes : {0, 1}) {
    scene.Begin();
    scene.Put(axes, SCENE, SCENE_AXES);
    scene.Accept("Axes");
    std::unique_ptr<Phase> made = GetPhase(scene, phase);
    const int sign = made->ParamSign(kAnimatedY, axes);
    ASSERT_EQ(sign, axes == 1 ? -1 : 1);
    auto root = editor.MakeRoot();
    ChannelNode* node = root->Child(kRootPhases)->Child(phase);
    const int sub = FindSubByName(*node, made->ParamName(kAnimatedY, axes));
    ASSERT_GE(sub, 0) << axes;
    EXPECT_EQ(node->GetSubUnit(sub), 5) << axes;
    scene.Begin();
    node->SetValue(sub, 6, 5);
    scene.Accept("Key");
    EXPECT_DOUBLE_EQ(scene.Track(PHASE, phase, A_PHASE_PARAM0 + kAnimatedY).Get(6), 5.0 * sign) << axes;
    const CurveSet curves = node->GetCurves(6, 6);
    ASSERT_GT(curves.size(), size_t(sub));
    EXPECT_DOUBLE_EQ(curves[size_t(sub)].ValueAt(6), 5) << axes;
    EXPECT_EQ(curves[size_t(sub)].identifier, made->ParamName(kAnimatedY, axes)) << axes;
  }
}

TEST_F(KeyWorkTest, AShotsLensShowsItsTypesParametersAndAnUnknownTypeNone) {
  SetShotLength(0, 20);
  scene.Put(3, SHOT, 0, SHOT_PRELENSTYPE);
  scene.Put(1, SHOT, 0, SHOT_INTLC);
  scene.Accept("Lens");
  auto root = editor.MakeRoot();
  ChannelNode* lens = root->Child(kRootShots)->Child(0)->Child(1);
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->GetName(), "Lens");
  EXPECT_TRUE(lens->IsSubListed(8 + 22));
  EXPECT_EQ(lens->GetSubName(8 + 22), "ROT");
  EXPECT_FALSE(lens->IsSubListed(2));
  scene.Begin();
  lens->SetValue(8 + 22, 7, 90);  // frame 7 is the second field of source frame 3
  scene.Accept("Rotation");
  EXPECT_NEAR(scene.Track(SHOT, 0, SHOT_PRELENSPARAM + 22).Get(3), 1.5707963267948966, 1e-12);
  EXPECT_TRUE(scene.Track(SHOT, 0, SHOT_PRELENSPARAM + 22).IsKeyed(3));
  scene.Begin();
  scene.Put(99, SHOT, 0, SHOT_PRELENSTYPE);
  scene.Accept("Unknown lens");
  auto again = editor.MakeRoot();
  ChannelNode* unknown = again->Child(kRootShots)->Child(0)->Child(1);
  EXPECT_EQ(unknown->GetCurves(0, 19).size(), 2u);  // the field of view and the focal length only
  EXPECT_FALSE(unknown->IsSubListed(8));
}

TEST_F(KeyWorkTest, DeletingABasicLensTracksLastKeyLeavesItsDefault) {
  SetShotLength(0, 20);
  scene.Put(1, SHOT, 0, SHOT_PRELENSTYPE);
  scene.Accept("Classic");
  auto root = editor.MakeRoot();
  ChannelNode* lens = root->Child(kRootShots)->Child(0)->Child(1);
  ASSERT_TRUE(lens);
  ASSERT_EQ(lens->GetSubName(2), "Quadratic Distort");
  scene.Begin();
  GenKeyTrack track = scene.Track(SHOT, 0, SHOT_PREDISTORT);
  track.DeleteKeys(0, kDeleteAllKeys);
  lens->SetValue(2, 6, 25);  // shown in thousandths
  scene.Accept("Distort");
  ASSERT_EQ(track.Count(), 1);
  EXPECT_DOUBLE_EQ(track.Get(6), 0.025);
  // The last key gone, the track keeps its default as a key at frame 0, as the preprocessor's own delete does.
  scene.Begin();
  lens->DeleteKey(2, 6);
  scene.Accept("Delete");
  ASSERT_EQ(track.Count(), 1);
  EXPECT_EQ(track.Keys()[0].frame, 0);
  EXPECT_NE(track.Get(6), 0.025);
}

// A preprocessor key deleted from its channel goes as the shot's own deleter takes it: the last key of a colour,
// levels, region or stabiliser track leaves the track's default keyed at frame 0; a filter's leaves nothing.
TEST_F(KeyWorkTest, DeletingAShotsLastPreprocessorKeyLeavesWhatItsTrackKeeps) {
  SetShotLength(0, 20);
  scene.Accept("Shot");
  auto root = editor.MakeRoot();
  ChannelNode* shot = root->Child(kRootShots)->Child(0);
  const struct {
    int child, sub, attribute;
    double written, left;  // the value keyed at frame 6, and what the track reads once its keys are gone
    int keysLeft;
  } cases[] = {
      {0, 0, SHOT_PREBLUR, 2, 0, 0},     {2, 0, SHOT_PRECOLOR, 0.4, 1, 1},  {2, 2, SHOT_PRELEVTRK, 0.2, 0, 1},
      {3, 2, SHOT_PREROISIZ, 0.5, 1, 1}, {4, 3, SHOT_GYRO_FIXSCL, 2, 1, 1},
  };
  for (const auto& c : cases) {
    ChannelNode* node = shot->Child(c.child);
    ASSERT_TRUE(node) << c.child;
    scene.Begin();
    node->BeginEdit();
    node->SetValue(c.sub, 6, c.written);
    node->EndEdit();
    scene.Accept("Key");
    EXPECT_TRUE(scene.Track(SHOT, 0, c.attribute).IsKeyed(6)) << node->GetSubName(c.sub);
    scene.Begin();
    node->BeginEdit();
    for (const int frame : {0, 6}) node->DeleteKey(c.sub, frame);
    node->EndEdit();
    scene.Accept("Unkey");
    EXPECT_EQ(scene.CountOrZero(SHOT, 0, c.attribute), c.keysLeft) << node->GetSubName(c.sub);
    EXPECT_NEAR(node->GetCurves(6, 6)[c.sub].ValueAt(6), c.left, 1e-6) << node->GetSubName(c.sub);
  }
}

// A region key lives in both the centre and the size track: a new kind given through any of its four curves reaches
// both keys, and every curve reads the kind back.
TEST_F(KeyWorkTest, ARegionKeysKindIsOneForItsCentreAndSize) {
  SetShotLength(0, 20);
  scene.Accept("Shot");
  auto root = editor.MakeRoot();
  ChannelNode* region = root->Child(kRootShots)->Child(0)->Child(3);
  ASSERT_TRUE(region);
  ASSERT_EQ(region->GetSubName(0), "U Center");
  ASSERT_EQ(region->GetSubName(3), "V Size");
  scene.Begin();
  region->BeginEdit();
  region->SetValue(3, 6, 0.5);
  region->EndEdit();
  scene.Accept("Key");
  for (const int through : {3, 0}) {
    const int kind = through == 3 ? KEY_SMOOTH : 0;
    scene.Begin();
    region->BeginEdit();
    region->SetKeyKind(through, 6, kind);
    region->EndEdit();
    scene.Accept("Kind");
    for (const int attribute : {SHOT_PREROICTR, SHOT_PREROISIZ}) {
      GenKeyTrack track = scene.Track(SHOT, 0, attribute);
      ASSERT_GE(track.FindKey(6), 0) << attribute;
      EXPECT_EQ(track.GetKeyType(track.FindKey(6)), kind) << attribute << " through " << through;
    }
    for (int sub = 0; sub < 4; ++sub) EXPECT_EQ(region->GetKeyKind(sub, 6), kind) << sub << " through " << through;
  }
}

TEST_F(KeyWorkTest, DeletingTheSeedPathsLastDistanceKeyLeavesItsDefault) {
  SetShotLength(0, 20);
  scene.Accept("Shot");
  auto root = editor.MakeRoot();
  ChannelNode* seed = root->Child(kRootObjects)->Child(0)->Child(kObjChildSeedPath);
  ASSERT_TRUE(seed);
  ASSERT_EQ(seed->GetSubName(7), "Distance");
  scene.Begin();
  GenKeyTrack track = scene.Track(OBJECT, 0, OBJ_DISTCNS);
  track.DeleteKeys(0, kDeleteAllKeys);
  scene.SetObjDistCnsKey(0, 6, 3.5);
  scene.Accept("Distance");
  ASSERT_EQ(track.Count(), 1);
  // The last key gone, the track keeps its default as a key at frame 0, as the soft-lock dialog's delete does.
  scene.Begin();
  seed->BeginEdit();
  seed->DeleteKey(7, 6);
  seed->EndEdit();
  scene.Accept("Delete");
  ASSERT_EQ(track.Count(), 1);
  EXPECT_EQ(track.Keys()[0].frame, 0);
  EXPECT_NE(track.Get(6), 3.5);
}

TEST_F(KeyWorkTest, ACamerasLensChannelFollowsItsTypeAndShowsRotationInDegrees) {
  SetShotLength(0, 20);
  scene.Put(1, OBJECT, 0, OBJ_LENSTYPE);
  scene.Accept("Classic");
  EXPECT_EQ(editor.MakeRoot()->Child(kRootObjects)->Child(0)->Child(kObjChildLens), nullptr);
  scene.Begin();
  scene.Put(3, OBJECT, 0, OBJ_LENSTYPE);
  scene.ResetObjAdvParms(0);
  scene.SetObjAdvParmKey(22, 0, 5, 0.5);  // ROT, radians
  scene.Accept("Anamorphic");
  auto root = editor.MakeRoot();
  ChannelNode* lens = root->Child(kRootObjects)->Child(0)->Child(kObjChildLens);
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->GetName(), "Lens Distortion");
  ASSERT_EQ(lens->SubCount(), 23);
  EXPECT_EQ(lens->GetSubName(22), "ROT");
  EXPECT_EQ(lens->GetSubName(23), "???");
  EXPECT_EQ(lens->GetSubUnit(22), 42);
  EXPECT_EQ(lens->GetSubColorPref(9), 143);  // "CY02" takes the colour of sub-channel 1
  CurveSet curves = lens->GetCurves(0, 19);
  ASSERT_EQ(curves.size(), 23u);
  EXPECT_EQ(curves[22].identifier, "lensparm22");
  EXPECT_NEAR(curves[22].ValueAt(5), 28.64788975654116, 1e-9);
  EXPECT_EQ(curves[22].marks[5], kKey);
  EXPECT_EQ(curves[22].marks[6], kValue);
  scene.Begin();
  lens->SetValue(22, 8, 90);
  lens->SetValue(30, 8, 1);  // no such parameter: nothing
  scene.Accept("Rotate");
  EXPECT_EQ(lens->dirtySubs, 1u << 22);
  EXPECT_NEAR(scene.GetObjAdvParm(22, 0, 8), 1.5707963267948966, 1e-12);
  // The standard anamorphic type keeps degrees on screen but its unit kind stays the plain one.
  scene.Begin();
  scene.Put(7, OBJECT, 0, OBJ_LENSTYPE);
  scene.Accept("Standard");
  EXPECT_EQ(lens->GetSubUnit(22), 41);
  EXPECT_NEAR(lens->GetCurves(8, 8)[22].ValueAt(8), 90, 1e-9);
  // The same node follows a change of type.
  scene.Begin();
  scene.Put(2, OBJECT, 0, OBJ_LENSTYPE);
  scene.Accept("Radial");
  EXPECT_EQ(lens->SubCount(), 8);
  EXPECT_EQ(lens->GetSubName(0), "C2");
  EXPECT_EQ(lens->GetSubName(7), "VCTR");
}

// No file or script leaves a camera with a lens type outside 1 to 12, so the lens channel takes one for a fault of
// the program.
TEST_F(KeyWorkTest, ALensTypeOutsideTheTwelveIsAFailedCheckOfTheLensChannel) {
  SetShotLength(0, 20);
  scene.Put(12, OBJECT, 0, OBJ_LENSTYPE);
  scene.Accept("Fisheye");
  auto root = editor.MakeRoot();
  ChannelNode* lens = root->Child(kRootObjects)->Child(0)->Child(kObjChildLens);
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->SubCount(), 8);
  const damage::ChecksThrow checks;
  for (const int type : {0, 13, -1}) {
    scene.Begin();
    scene.Put(type, OBJECT, 0, OBJ_LENSTYPE);
    scene.Accept("Damaged");
    EXPECT_EQ(damage::FailedCheckText([&] { lens->SubCount(); }), "IsLensType(type)") << type;
  }
}

// R = Rz(roll) Ry(yaw) Rx(pitch), built from the angles to check them against the matrix they came from.
Transform FromTurns(double pitch, double yaw, double roll) {
  const double cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw), cr = std::cos(roll),
               sr = std::sin(roll);
  return Transform::FromRows({cr * cy, cr * sy * sp - sr * cp, cr * sy * cp + sr * sp},
                             {sr * cy, sr * sy * sp + cr * cp, sr * sy * cp - cr * sp}, {-sy, cy * sp, cy * cp});
}

TEST_F(KeyWorkTest, AThreeDPlanarsPoseShowsItsCameraSpacePlacementInDegrees) {
  // A 3 x 2 plane 10 units ahead, seen with a 60 degree field of view, tracked at frame 0.
  SetShotLength(0, 5);
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene.SetPlanarMotionType(tracker, 1);
  SetPlanarRefFrame(scene, tracker, 0);
  scene.Put(2.0, TRACKER, tracker, TRACKER_PLANAR_SIZE);
  const double aspect = scene.GetShotAspect(0), e = std::tan(1.0471975511965976 / 2), ay = 0.4, ax = 0.2;
  const Vector across{std::cos(ay), 0, -std::sin(ay)},
      down{std::sin(ax) * std::sin(ay), std::cos(ax), std::sin(ax) * std::cos(ay)}, centre{1.2, -0.7, 10};
  for (int corner = 0; corner < 4; ++corner) {
    const Vector p = centre + across * ((corner & 1 ? 0.5 : -0.5) * 3) + down * ((corner & 2 ? 0.5 : -0.5) * 2);
    scene.Put(Vector(p.x / e, aspect * p.y / e, p.z), TRACKER, tracker, TRACKER_PLANAR_CORNERS + corner, 0);
  }
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 0, TK_VALID, {0, 0});
  scene.Accept("Plane");
  auto pose = MakeTrackerSubNode(editor, kCodePose, tracker, 0);
  ASSERT_TRUE(pose);
  EXPECT_EQ(pose->GetName(), "3D Pose");
  const CurveSet curves = pose->GetCurves(0, 1);
  ASSERT_EQ(curves.size(), 7u);
  // The camera's own axes: y up, looking down -z.
  EXPECT_NEAR(curves[0].ValueAt(0), 1.2, 1e-6);
  EXPECT_NEAR(curves[1].ValueAt(0), 0.7, 1e-6);
  EXPECT_NEAR(curves[2].ValueAt(0), -10, 1e-6);
  EXPECT_NEAR(curves[6].ValueAt(0), 60, 1e-6);
  EXPECT_EQ(curves[0].marks[0], kValue);
  EXPECT_EQ(curves[0].marks[1], kNoValue);  // not tracked there
  const double toRadians = 1 / 57.29577951308232;
  const Transform rebuilt =
      FromTurns(curves[3].ValueAt(0) * toRadians, curves[4].ValueAt(0) * toRadians, curves[5].ValueAt(0) * toRadians);
  const Transform truth = GetPlanarPose(scene, tracker, 0, PlanarPoseFrame::Camera)->transform;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rebuilt.row[i][j], truth.row[i][j], 1e-9) << i << j;
  // A quarter turn about y: the pitch folds into the roll.
  const PoseAngles quarter = PoseAnglesOf(FromTurns(0.3, 1.5707963267948966, 0.5));
  EXPECT_EQ(quarter.pitch, 0);
  EXPECT_NEAR(quarter.yaw, 1.5707963267948966, 1e-9);
  const PoseAngles down90 = PoseAnglesOf(FromTurns(0, -1.5707963267948966, 0));
  EXPECT_NEAR(down90.yaw, -1.5707963267948966, 1e-9);
}

TEST_F(KeyWorkTest, APhaseTreeShowsTheSceneAsThePhasePresentsIt) {
  MakeSolvedScene(scene, {.frames = 10, .trackers = 3});
  const int phase = CreatePhase(scene, kKindSolve);
  scene.Accept("Phase");
  auto root = editor.MakeRoot();
  ChannelNode* objects = root->Child(kRootPhases)->Child(phase)->Child(1);
  ASSERT_TRUE(objects);
  ChannelNode* camera = objects->Child(0);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->GetPathName(), GetPhaseName(scene, phase) + "/" + scene.GetObjName(0));
  ChannelNode* tracker = camera->Child(5)->Child(1);
  ASSERT_TRUE(tracker);
  const CurveSet curves = tracker->GetCurves(0, 9);
  const Curve* x = FindCurve(curves, kTkX);
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->ValueAt(4), scene.GetTkSolvedWorld(tracker->TrackerIndex(), 4)->x, 1e-9);
  EXPECT_TRUE(tracker->GetKeyFrames(0, 9)[0] == std::nullopt);  // nothing of a phase's tree can be keyed
  // The lock nodes: soft-lock weights in the weight unit, lock states unitless, nothing outside the eight channels.
  for (const auto& [child, name, unit] : {std::tuple{3, "Active Locks", 0}, {4, "Soft Lock Weights", 11}}) {
    ChannelNode* locks = camera->Child(child);
    ASSERT_TRUE(locks);
    EXPECT_EQ(locks->GetName(), name);
    for (const int sub : {0, 7}) EXPECT_EQ(locks->GetSubUnit(sub), unit) << name << " " << sub;
    for (const int sub : {-1, 8, 40}) {
      EXPECT_EQ(locks->GetSubUnit(sub), 0) << name << " " << sub;
      EXPECT_EQ(locks->GetSubName(sub), "???") << name << " " << sub;
      EXPECT_EQ(locks->GetSubColorPref(sub), 0) << name << " " << sub;
    }
  }
  // Opening a node in the phase's tree leaves the scene's tree as it was.
  camera->SetExposed(editor.viewIndex, true);
  EXPECT_TRUE(camera->IsExposed(editor.viewIndex));
  EXPECT_FALSE(root->Child(kRootObjects)->Child(0)->IsExposed(editor.viewIndex));
  // A stored axis setting that no setting names shows the tracker without positions.
  scene.Begin();
  scene.Put(9, SCENE, SCENE_AXES);
  scene.Accept("Odd axes");
  auto again = editor.MakeRoot();
  ChannelNode* odd = again->Child(kRootPhases)->Child(phase)->Child(1)->Child(0)->Child(5)->Child(1);
  EXPECT_FALSE(FindCurve(odd->GetCurves(0, 9), kTkX));
  EXPECT_FALSE(odd->IsSubListed(kTkX));
}

}  // namespace
