// The graph editor's pointer work, lists, splitters and the stereo, preprocessor, roto and stabilizer channels.
#include "ui/graph/key_work_fixture.h"

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/language/language_table.h"
#include "engine/preprocess/prep_mapper.h"
#include "support/core/test_folders.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/scene_channels.h"

namespace {

TEST_F(KeyWorkTest, TheCanvasTipNamesTheValueUnderThePointer) {
  SetShotLength(0, 30);
  const int t = AddTracker(0, {0.25, 0.1}, 0, 29);
  scene.Accept("Tracker");
  LayOut();
  Show(0, kTkUPos);
  auto root = editor.MakeRoot();
  ChannelNode* node = ActiveTracker(*root, 0);
  const int x = int(std::lround(editor.FrameToX(12)));
  const int y = int(std::lround(editor.clientH - 1 - ValueToY(editor, *node, kTkUPos, 0.25)));
  const std::string tip = GraphTipText(editor, x, y);
  EXPECT_EQ(tip.substr(0, tip.find('[')), scene.GetTkName(t) + "/U. Pos");
  EXPECT_NE(tip.find("]: 0.25"), std::string::npos);
  EXPECT_EQ(GraphTipText(editor, x, editor.clientH - editor.canvasRect.top + 2), "");
}

TEST_F(KeyWorkTest, ThePanStaysInsideTheShotUnlockedAndLocked) {
  SetShotLength(0, 30);
  LayOut();
  const int L = editor.canvasRect.left, R = editor.canvasRect.right;
  editor.timeScale = 10;  // 300 pixels of frames, less than the canvas
  editor.timeOffset = 123;
  ClampTimeOffset(editor);
  EXPECT_EQ(editor.timeOffset, 0);  // a short range sits at the left edge
  editor.timeScale = 100;           // 3000 pixels: pan past the end and the right edge stops at frame 30
  editor.timeOffset = 5000;
  ClampTimeOffset(editor);
  EXPECT_LE(editor.timeOffset + R - L, 3000);
  EXPECT_GT(editor.timeOffset + R - L, 2800);
  // Locked, the offset is the main bar's, o = L - timeOffset: never positive, never below R - 30 x scale.
  editor.lockToMain = 1;
  const struct { double o, expected; } cases[] = {{40, 0}, {-20, -20}, {-9000, double(R - 3000)}};
  for (const auto& c : cases) {
    editor.timeOffset = L - c.o;
    ClampTimeOffset(editor);
    EXPECT_EQ(L - editor.timeOffset, c.expected) << c.o;
  }
  // A frame on neither side of the 15 % and 85 % marks leaves the pan alone; one past the far mark brings it in.
  editor.timeOffset = L + 500;
  const double inside = (editor.timeOffset + (L + R) / 2.0 - L) / editor.timeScale;
  ScrollFrameIntoView(editor, inside);
  EXPECT_EQ(editor.timeOffset, L + 500);
  ScrollFrameIntoView(editor, 28);
  const int farMark = int(std::lrint(0.15 * L + 0.85 * R));
  EXPECT_EQ(L - editor.timeOffset, std::max(double(R - 3000), double(farMark - 2800)));
}

TEST_F(KeyWorkTest, AnAddClickOnTheOnOffRowTogglesTheTrackerEvenWhenThePointerTrembles) {
  SetShotLength(0, 30);
  const int t = AddTracker(0, {0.25, 0.1}, 0, 29);
  scene.Accept("Tracker");
  editor.graff = 0;
  editor.yard_mode = kYardAddKeys;
  LayOut();
  Show(0, kTkEnable);
  auto root = editor.MakeRoot();
  ChannelNode* tracker = ActiveTracker(*root, 0);
  int rowY = -1, sub;
  for (int y = 0; y < 500 && rowY < 0; ++y)
    if (TrackerRowAt(editor, root.get(), root->endRow, y, &sub) == tracker && sub == kTkEnable) rowY = y;
  ASSERT_GE(rowY, 0);
  const int x = int(std::lround(editor.FrameToX(12))),
            y = rowY + int(TrackRowHeight(editor, *root) / 2) + editor.clientH - 1 - editor.canvasRect.top;
  const auto click = [&](int tremble) {
    gredit_mouse::TracksToolPress(editor, x, y, 0);
    gredit_mouse::TracksKeyDrag(editor, x + tremble, y, 0, false);  // within the 4 pixels of a click
    gredit_mouse::TracksKeyDrag(editor, x + tremble, y, 0, true);
    editor.dragMode = kDragNone;
  };
  ASSERT_TRUE(scene.TkEnabled(t, 12));
  click(1);
  EXPECT_FALSE(scene.TkEnabled(t, 12));
  EXPECT_TRUE(scene.TkEnabled(t, 11));
  click(0);
  EXPECT_TRUE(scene.TkEnabled(t, 12));
}

TEST_F(KeyWorkTest, AnAddClickOnACurveKeepsItsKeyWhenThePointerTrembles) {
  SetShotLength(0, 30);
  const int t = AddTracker(0, {0.25, 0.1}, 0, 29);
  scene.Accept("Tracker");
  editor.canvas_mode = kToolAddKeys;
  LayOut();
  Show(0, kTkUPos);
  auto root = editor.MakeRoot();
  ChannelNode* node = ActiveTracker(*root, 0);
  const int x = int(std::lround(editor.FrameToX(12)));
  const int y = int(std::lround(editor.clientH - 1 - ValueToY(editor, *node, kTkUPos, 0.25)));
  ASSERT_FALSE(scene.TkIsKeyed(t, 12));
  gredit_mouse::GraphsToolPress(editor, x, y, 0);
  gredit_mouse::GraphsKeyDrag(editor, x + 1, y, 0, false);  // within the 4 pixels of a click
  gredit_mouse::GraphsKeyDrag(editor, x + 1, y, 0, true);
  editor.dragMode = kDragNone;
  EXPECT_TRUE(scene.TkIsKeyed(t, 12));
}

// A press of the add-keys tool on nothing clears the key selection before it sets its mark, so that a band dragged
// with Shift from there selects into an empty selection and not into the one before.
TEST_F(KeyWorkTest, AnAddPressOnNothingStartsFromAnEmptyKeySelection) {
  SetShotLength(0, 30);
  const int t = AddTracker(0, {0.25, 0.1}, 0, 29);
  scene.Accept("Tracker");
  editor.canvas_mode = kToolAddKeys;
  LayOut();
  Show(0, kTkUPos);
  auto root = editor.MakeRoot();
  ChannelNode* node = ActiveTracker(*root, 0);
  const ChannelRef u = node->GetChannelRef(kTkUPos);
  scene.Begin();
  scene.SetTkKey(t, 10, {0.25, 0.1});
  SelectKeys(editor, {{node, u, {10}, {}, {}}}, 0, false);
  scene.Accept("Key");
  ASSERT_EQ(scene.FindKeySel(ToKeyChannel(u)), std::vector<int>{10});
  // Well away from the curve at 0.25, at frames past the key.
  const int x = int(std::lround(editor.FrameToX(20)));
  const int y = int(std::lround(editor.clientH - 1 - ValueToY(editor, *node, kTkUPos, 0.9)));
  gredit_mouse::GraphsToolPress(editor, x, y, kKeyShift);
  gredit_mouse::GraphsKeyDrag(editor, x + 20, y + 20, kKeyShift, false);
  gredit_mouse::GraphsKeyDrag(editor, x + 20, y + 20, kKeyShift, true);
  editor.dragMode = kDragNone;
  EXPECT_TRUE(scene.FindKeySel(ToKeyChannel(u)).empty());
}

TEST_F(KeyWorkTest, TrackRowSelectionDragsRangesFromThePressAndAClickFlashes) {
  SetShotLength(0, 30);
  std::vector<int> t;
  for (int i = 0; i < 5; ++i) t.push_back(AddTracker(0, {0.1 * i, 0.1}, 0, 29));
  scene.Accept("Trackers");
  editor.graff = 0;
  editor.yard_mode = kYardSelectTrackers;
  LayOut();
  auto root = editor.MakeRoot();
  root->Child(kRootActiveTrackers)->SetExposed(editor.viewIndex, true);
  root = editor.MakeRoot();
  const int top = editor.clientH - 1 - editor.canvasRect.top;
  // The pointer's y at the middle of a node's own row, or at the first row of another node for -1.
  const auto rowOf = [&](int tracker) {
    int sub;
    for (int y = 0; y < 500; ++y) {
      ChannelNode* node = TrackerRowAt(editor, root.get(), root->endRow, y, &sub);
      if (node && sub < 0 && (tracker < 0 ? node->TrackerIndex() < 0 : node->TrackerIndex() == tracker))
        return y + int(TrackRowHeight(editor, *root) / 2) + top;
    }
    return -1;
  };
  const int x = int(std::lround(editor.FrameToX(12)));
  const auto selected = [&] {
    std::vector<bool> out;
    for (const int i : t) out.push_back(scene.IsTkSelected(i));
    return out;
  };
  const auto drag = [&](int from, std::vector<int> to, WPARAM keys) {
    gredit_mouse::TracksToolPress(editor, x, rowOf(from), keys);
    for (const int row : to) gredit_mouse::TracksKeyDrag(editor, x, row, keys, false);
    gredit_mouse::TracksKeyDrag(editor, x, to.empty() ? rowOf(from) : to.back(), keys, true);
    editor.dragMode = kDragNone;
  };
  ASSERT_GE(rowOf(t[3]), 0);
  drag(t[1], {rowOf(t[3])}, MK_SHIFT);
  EXPECT_EQ(selected(), std::vector<bool>({false, true, true, true, false}));
  drag(t[1], {rowOf(t[3]), rowOf(t[2])}, 0);  // a plain drag moves one selection along
  EXPECT_EQ(selected(), std::vector<bool>({false, false, true, false, false}));
  // A plain click selects alone and flashes that tracker.
  WindowState(scene).flashTrackers.clear();
  drag(t[4], {}, 0);
  EXPECT_EQ(selected(), std::vector<bool>({false, false, false, false, true}));
  EXPECT_EQ(WindowState(scene).flashTrackers, std::vector<int>{t[4]});
  // Dragged onto a row that is no tracker, the selection is as it was before the press.
  const int other = rowOf(-1);
  ASSERT_GE(other, 0);
  drag(t[1], {rowOf(t[2]), other}, 0);
  EXPECT_EQ(selected(), std::vector<bool>({false, false, false, false, true}));
  // A Shift click on a selected tracker fills towards the nearer selected one.
  scene.Begin();
  scene.SetTkSelected(t[0], true);
  scene.SetTkSelected(t[4], false);
  scene.SetTkSelected(t[3], true);
  scene.Accept("Select");
  drag(t[3], {}, MK_SHIFT);
  EXPECT_EQ(selected(), std::vector<bool>({true, true, true, true, false}));
}

TEST_F(KeyWorkTest, TheSplittersSizeTheNumberZoneWithinItsLimitsAndCancelRestores) {
  editor.graff = 1;
  editor.show_number_zone = 1;
  LayOut();
  const auto middle = [&](const auto& rect) {
    return std::pair{(rect.left + rect.right) / 2, editor.clientH - 1 - (rect.top + rect.bottom) / 2};
  };
  const auto drag = [&](const auto& rect, int dx, UINT end) {
    const auto [x, y] = middle(rect);
    DispatchMouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    DispatchMouse(editor, WM_MOUSEMOVE, MK_LBUTTON, x + dx, y);
    DispatchMouse(editor, end, 0, x + dx, y);
    editor.Layout(900, 600);
  };
  const int gutter = editor.gutterX, zone = editor.numZoneWid;
  // The canvas splitter widens the number zone, up to 260 pixels, and the canvas edge follows it.
  drag(editor.gutterSplitRect, 50, WM_LBUTTONUP);
  EXPECT_EQ(editor.numZoneWid, zone + 50);
  EXPECT_EQ(editor.gutterX, gutter + 50);
  drag(editor.gutterSplitRect, 400, WM_LBUTTONUP);
  EXPECT_EQ(editor.numZoneWid, 260);
  drag(editor.gutterSplitRect, -500, WM_LBUTTONUP);
  EXPECT_EQ(editor.numZoneWid, 60);
  // The list's splitter moves the zone whole, never closer than 54 pixels to the window's left.
  const int narrow = editor.gutterX;
  drag(editor.numSplitRect, 30, WM_LBUTTONUP);
  EXPECT_EQ(editor.numZoneWid, 60);
  EXPECT_EQ(editor.gutterX, narrow + 30);
  drag(editor.numSplitRect, -2000, WM_LBUTTONUP);
  EXPECT_EQ(editor.gutterX, 60 + 54);
  // A right press during the drag puts both back.
  const int before = editor.gutterX;
  drag(editor.gutterSplitRect, 40, WM_RBUTTONDOWN);
  EXPECT_EQ(editor.gutterX, before);
  EXPECT_EQ(editor.numZoneWid, 60);
  EXPECT_EQ(editor.dragMode, kDragNone);
}

TEST_F(KeyWorkTest, AnIsolateDragEndsOnTheTrackerUnderThePointerAndFlashesIt) {
  SetShotLength(0, 30);
  const int a = AddTracker(0, {0.25, 0.1}, 0, 29), b = AddTracker(0, {-0.5, 0.1}, 0, 29);
  scene.Accept("Trackers");
  editor.canvas_mode = kToolIsolate;
  LayOut();
  Show(0, kTkUPos);
  Show(1, kTkUPos);
  auto root = editor.MakeRoot();
  const int x = int(std::lround(editor.FrameToX(12)));
  const auto yOn = [&](int position, double u) {
    return int(std::lround(editor.clientH - 1 - ValueToY(editor, *ActiveTracker(*root, position), kTkUPos, u)));
  };
  WindowState(scene).flashTrackers.clear();
  DispatchMouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, x, yOn(0, 0.25));
  EXPECT_TRUE(scene.IsTkSelected(a));
  DispatchMouse(editor, WM_MOUSEMOVE, MK_LBUTTON, x, yOn(1, -0.5));
  DispatchMouse(editor, WM_LBUTTONUP, 0, x, yOn(1, -0.5));
  EXPECT_FALSE(scene.IsTkSelected(a));
  EXPECT_TRUE(scene.IsTkSelected(b));
  EXPECT_EQ(WindowState(scene).flashTrackers, std::vector<int>{b});
  // On empty canvas the selection stays.
  DispatchMouse(editor, WM_LBUTTONDOWN, MK_LBUTTON, x, yOn(1, 5));
  DispatchMouse(editor, WM_LBUTTONUP, 0, x, yOn(1, 5));
  EXPECT_TRUE(scene.IsTkSelected(b));
}

TEST_F(KeyWorkTest, ListColumnsAndTheToolboxNameWhatTheyDo) {
  SetShotLength(0, 30);
  AddTracker(0, {0.25, 0.1}, 0, 29);
  scene.Accept("Tracker");
  editor.graff = 1;
  LayOut();
  Show(0, kTkUPos);
  auto root = editor.MakeRoot();
  ChannelNode* tracker = ActiveTracker(*root, 0);
  // The y of the tracker's own row and of its first sub-channel row with zoom columns.
  int nodeY = -1, subY = -1, sub;
  for (int y = 0; y < editor.clientH && (nodeY < 0 || subY < 0); ++y)
    if (ChannelNode* node = ChannelRowAt(editor, *root, y, sub); node == tracker) {
      if (sub < 0 && nodeY < 0) nodeY = y;
      if (sub >= 0 && subY < 0 && tracker->HasSubZoom(sub)) subY = y;
    }
  ASSERT_GE(nodeY, 0);
  ASSERT_GE(subY, 0);
  // Columns start where the row's indent ends.
  const auto at = [&](int column, int y) {
    ChannelRowAt(editor, *root, y, sub);
    return GraphTipText(editor, editor.listOriginX + 16 * column + 8, y);
  };
  EXPECT_EQ(at(2, nodeY).substr(0, 47), "Shift-click: add trackers with this color to th");
  EXPECT_NE(at(1, subY).find("Right-click to reset the scale and offsets"), std::string::npos);
  EXPECT_EQ(at(3, subY).substr(0, 40), "Double-click: change the color of this c");
  const GlRect& box = editor.toolboxRect;
  EXPECT_EQ(
      GraphTipText(editor, (box.left + box.right) / 2, editor.clientH - 1 - (box.top + box.bottom) / 2).substr(0, 40),
      "Left-click to hide or show the tool butt");

  // The texts are the handlers' own, which a loaded language translates.
  LanguageTable& language = InterfaceLanguage();
  // English again for the tests that follow in this process.
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }
  } english;
  const TempFolder folder;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.File("template.csv")));
  std::string texts = ReadWholeFile(folder.File("template.csv")).value_or("");
  ASSERT_NE(texts.find("Click to expose or close this node."), std::string::npos);
  ReplaceAll(texts, "Click to expose or close this node.", "Cliquer pour ouvrir ou fermer ce noeud.");
  ASSERT_TRUE(WriteWholeFile(folder.File("fr.csv"), texts));
  ASSERT_TRUE(language.ReadCsv(folder.File("fr.csv"), true));
  EXPECT_EQ(at(0, nodeY), "Cliquer pour ouvrir ou fermer ce noeud.");
  EXPECT_EQ(HandlerTipText("ExposedHandler"), "Cliquer pour ouvrir ou fermer ce noeud.");
  EXPECT_EQ(HandlerTipText("LockHandler"), "Toggle the tracker lock on and off.");
  EXPECT_EQ(HandlerTipText("NoSuchHandler"), "");
}

TEST_F(KeyWorkTest, ToolbarTipsGiveTheToolInBothLanguages) {
  editor.graff = 1;
  LayOut();
  const GLIconBar& tools = SyncGraphToolbar(editor, 1);
  ASSERT_FALSE(tools.buttons.empty());
  EXPECT_EQ(tools.buttons[0].id, IDM_GRC_SELECT);
  EXPECT_EQ(tools.buttons[0].tip.rfind("Select-key tool", 0), 0u);
  EXPECT_EQ(tools.buttons[0].alternateTip, tools.buttons[0].tip);  // English is the interface language here
}

TEST_F(KeyWorkTest, StereoPairsShowTheirValuesAndLocks) {
  SetShotLength(0, 20);
  AddRightEye();
  scene.ResetShotStereo(0, true);
  scene.Accept("Stereo");
  auto root = editor.MakeRoot();
  ChannelNode* fork = root->Child(kRootStereo);
  ASSERT_EQ(fork->ChildCount(), 1);
  ChannelNode* values = fork->Child(0)->Child(2);
  ChannelNode* locks = fork->Child(0)->Child(0);
  ASSERT_EQ(values->GetName(), "Values");
  scene.Begin();
  values->SetValue(1, 5, 10);
  locks->SetValue(3, 6, 0.4);
  scene.Accept("Stereo keys");
  EXPECT_NEAR(scene.GetShotStereoValue(1, 0, 5), 0.17453292519943295, 1e-12);
  EXPECT_NEAR(values->GetCurves(5, 5)[1].ValueAt(5), 10, 1e-9);
  const CurveSet lockCurves = locks->GetCurves(6, 6);
  EXPECT_EQ(lockCurves[3].ValueAt(6), 0);
  EXPECT_EQ(lockCurves[3].marks[0], kKey);
  // The stored selection of a pair's channel finds its node again.
  EXPECT_EQ(FindChannelNode(editor, *root, values->GetChannelRef(1)), values);
  // A camera finds its pair as the left one; the right camera and a moving object find none.
  const auto* stereo = dynamic_cast<const StereoFork*>(fork);
  ASSERT_TRUE(stereo);
  int side = -1;
  EXPECT_EQ(stereo->PairOfCamera(0, side), 0);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(stereo->PairOfCamera(1, side), -1);
  EXPECT_EQ(FindChannelNode(editor, *root, {OBJECT, 0, -1, 228, 0}), fork->Child(0)->Child(3));
  EXPECT_EQ(FindChannelNode(editor, *root, {OBJECT, 1, -1, 229, 0}), nullptr);

  // Under a phase the same pair shows the values the phase presents, unkeyed and not to be edited.
  scene.Begin();
  const int phase = CreatePhase(scene, kKindSolve);
  scene.Accept("Phase");
  auto again = editor.MakeRoot();
  ChannelNode* phaseFork = again->Child(kRootPhases)->Child(phase)->Child(0);
  ASSERT_TRUE(phaseFork);
  EXPECT_EQ(phaseFork->GetName(), "Stereo Pairs");
  ASSERT_EQ(phaseFork->ChildCount(), 1);
  ChannelNode* pair = phaseFork->Child(0);
  EXPECT_EQ(pair->GetName(), again->Child(kRootStereo)->Child(0)->GetName());
  ChannelNode* phaseValues = pair->Child(2);
  const CurveSet shown = phaseValues->GetCurves(5, 5);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_NEAR(shown[1].ValueAt(5), 10, 1e-9);
  EXPECT_EQ(shown[1].marks[0], kValue);
  EXPECT_EQ(pair->Child(0)->GetCurves(6, 6)[3].ValueAt(6), 0);
  scene.Begin();
  phaseValues->SetValue(1, 5, 20);
  phaseValues->DeleteKey(1, 5);
  scene.Accept("Phase stereo");
  EXPECT_NEAR(scene.GetShotStereoValue(1, 0, 5), 0.17453292519943295, 1e-12);
  phaseFork->SetExposed(editor.viewIndex, true);
  EXPECT_TRUE(phaseFork->IsExposed(editor.viewIndex));
  EXPECT_FALSE(again->Child(kRootStereo)->IsExposed(editor.viewIndex));
  // A phase that locks frames past the end of the scene's own lock list shows those locks.
  scene.Begin();
  scene.Delete(10, SHOT, 0, SHOT_STAXIS_LOCK, 10);  // the scene's list now ends at frame 9
  ASSERT_EQ(scene.CountOrZero(SHOT, 0, SHOT_STAXIS_LOCK), 10);
  const int locking = CreatePhase(scene, kKindStereoLocks);
  std::unique_ptr<Phase> made = GetPhase(scene, locking);
  for (int n = 1; n <= 8; ++n) made->SetParamInt(n, 1);
  made->SetParamInt(9, 0);
  made->SetParamInt(10, 19);
  scene.Accept("Stereo locks phase");
  auto third = editor.MakeRoot();
  ChannelNode* lockingFork = third->Child(kRootPhases)->Child(locking)->Child(0);
  ASSERT_TRUE(lockingFork && lockingFork->Child(0) && lockingFork->Child(0)->Child(0));
  const CurveSet locked = lockingFork->Child(0)->Child(0)->GetCurves(15, 15);
  ASSERT_EQ(locked.size(), 8u);
  for (int n = 0; n < 8; ++n) EXPECT_EQ(locked[n].ValueAt(15), 1) << n;
}

TEST_F(KeyWorkTest, AShotsPreprocessorChannelsKeyPerSourceFrame) {
  SetShotLength(0, 20);
  scene.Put(1, SHOT, 0, SHOT_INTLC);
  scene.Accept("Interlaced");
  auto root = editor.MakeRoot();
  ChannelNode* shot = root->Child(kRootShots)->Child(0);
  ChannelNode* filter = shot->Child(0);
  ChannelNode* color = shot->Child(2);
  ChannelNode* region = shot->Child(3);
  ASSERT_TRUE(filter && color && region);
  scene.Begin();
  filter->SetValue(0, 10, -3);  // a negative blur is stored as 0
  color->SetValue(5, 10, 1);    // gamma 1 with the default levels puts the mid level halfway
  region->SetValue(0, 11, 0.5);
  region->SetValue(2, 11, 0.2);
  region->SetValue(3, 11, 0.2);
  scene.Accept("Settings");
  EXPECT_TRUE(scene.Track(SHOT, 0, SHOT_PREBLUR).IsKeyed(5));
  EXPECT_EQ(scene.Track(SHOT, 0, SHOT_PREBLUR).Get(5), 0);
  EXPECT_NEAR(scene.Track(SHOT, 0, SHOT_PRELEVTRK).Get3(5).y, 0.5, 1e-12);
  const CurveSet curves = filter->GetCurves(10, 11);
  EXPECT_EQ(curves[0].marks[0], kKey);                                // frame 10, the first field of source frame 5
  EXPECT_EQ(curves[0].marks[1], kValue);                              // frame 11, its second field
  EXPECT_NEAR(region->GetCurves(10, 10)[4].ValueAt(10), 0.3, 1e-12);  // the margin
}

TEST_F(KeyWorkTest, RotoMasksShowTheirEnableAndVertices) {
  SetShotLength(0, 20);
  scene.Put(1.5, SHOT, 0, SHOT_ASPECT);
  const int spline =
      NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.5, -0.5}, .p1 = {0.5, 0.5}});
  ASSERT_GE(spline, 0);
  SetSplineEnable(scene, spline, 10, false);
  scene.Accept("Spline");
  auto root = editor.MakeRoot();
  ChannelNode* masks = root->Child(kRootShots)->Child(0)->Child(6);
  ASSERT_TRUE(masks);
  EXPECT_EQ(masks->GetName(), "Roto Masks");
  ASSERT_EQ(masks->ChildCount(), scene.Count(SPLINE));  // the shot's own full-frame mask comes first
  ChannelNode* roto = masks->Child(masks->ChildCount() - 1);
  int code, cls, item, attr;
  ASSERT_TRUE(roto->GetSceneAddress(code, cls, item, attr));
  ASSERT_EQ(item, spline);
  const CurveSet enable = roto->GetCurves(9, 10);
  EXPECT_EQ(enable[0].ValueAt(9), 1);
  EXPECT_EQ(enable[0].ValueAt(10), 0);
  EXPECT_EQ(enable[0].marks[1], kKey);
  ASSERT_GE(roto->ChildCount(), 3);
  ChannelNode* point = roto->Child(2);
  EXPECT_EQ(point->GetName(), "Point1");
  // U and V are one Pos track, owned by U; a sub past them is answered as any channel answers it.
  EXPECT_TRUE(point->HasSubTrack(0));
  EXPECT_FALSE(point->HasSubTrack(1));
  EXPECT_TRUE(point->HasSubTrack(2));
  scene.Begin();
  point->BeginEdit();
  point->SetValue(0, 0, 0.2);
  point->EndEdit();
  scene.Accept("Vertex");
  EXPECT_NEAR(GetSplineVertex(scene, spline, 2, 0, true).x, 0.3, 1e-6);  // U of 0.2 on a shot of aspect 1.5
  EXPECT_NEAR(point->GetCurves(0, 0)[0].ValueAt(0), 0.2, 1e-6);

  scene.Begin();
  scene.Put(1, SPLINE, spline, SPLINE_LOCK);
  point->BeginEdit();
  point->SetValue(0, 0, 0.4);
  point->EndEdit();
  scene.Accept("Locked vertex");
  EXPECT_NEAR(GetSplineVertex(scene, spline, 2, 0, true).x, 0.3, 1e-6);

  // A locked spline's enable is left as it was, and the splines are not marked changed; unlocked, they are.
  for (const bool locked : {true, false}) {
    scene.Begin();
    scene.Put(int(locked), SPLINE, spline, SPLINE_LOCK);
    SetSplinesChanged(scene, false);
    roto->SetEnabled(3, false);
    scene.Accept("Enable");
    EXPECT_EQ(IsSplineEnabled(scene, spline, 3), locked) << locked;
    EXPECT_EQ(GetSplinesChanged(scene), !locked) << locked;
  }
}

TEST_F(KeyWorkTest, APairWhoseLeftShotHasNoCameraStillKeepsItsNodesOpen) {
  SetShotLength(0, 20);
  const int right = AddRightEye();
  scene.ResetShotStereo(0, true);
  // The left shot's camera now rides on the right one, so that the left shot has none of its own.
  scene.Put(right, OBJECT, 0, OBJ_PARENT);
  CreatePhase(scene, kKindSolve);
  scene.Accept("Stereo");
  ASSERT_EQ(scene.GetShotCamera(0), -1);
  auto root = editor.MakeRoot();
  ChannelNode* pair = root->Child(kRootStereo)->Child(0);
  ChannelNode* phasePair = root->Child(kRootPhases)->Child(0)->Child(0)->Child(0);
  ASSERT_TRUE(pair && phasePair);
  // The phase keeps its own state, and falls back on the scene's: open the phase's first.
  for (ChannelNode* node : {phasePair, pair})
    for (const int kind : {kStereoActuals, kStereoDifferences}) {
      ChannelNode* sub = node->Child(kind);
      int code, cls, item, attr;
      EXPECT_TRUE(sub->GetSceneAddress(code, cls, item, attr)) << kind;
      EXPECT_FALSE(sub->IsExposed(editor.viewIndex));
      sub->SetExposed(editor.viewIndex, true);
      EXPECT_TRUE(sub->IsExposed(editor.viewIndex)) << sub->GetPathName();
    }
}

TEST_F(KeyWorkTest, StabilizerOutShowsTheWarpedEdgesAndOnlyShowsThem) {
  SetShotLength(0, 10);
  scene.Accept("Shot");
  auto root = editor.MakeRoot();
  ChannelNode* shot = root->Child(kRootShots)->Child(0);
  ChannelNode* out = shot->Child(5);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetName(), "Stabilizer Out");
  EXPECT_FALSE(out->HasSubTrack(3));
  EXPECT_FALSE(out->GetFlags() & kChanIncludedState);
  const auto edges = [&](int frame) {
    const CurveSet curves = out->GetCurves(frame, frame);
    std::vector<double> values;
    for (const Curve& curve : curves) values.push_back(curve.ValueAt(frame));
    return values;
  };
  for (const double v : edges(2)) EXPECT_NEAR(v, 0, 1e-9);  // an untouched shot: border and axes in place

  // A zoom from the stabiliser's input moves every edge the same way; the opposite zoom moves them the other.
  ChannelNode* in = shot->Child(4);
  ASSERT_EQ(in->GetSubName(3), "Delta Zoom");
  scene.Begin();
  in->BeginEdit();
  in->SetValue(3, 2, 2);
  in->SetValue(3, 6, 0.5);
  in->EndEdit();
  scene.Accept("Zoom");
  const std::vector<double> in2 = edges(2), in6 = edges(6);
  // The corrected frame seen in the camera image: zoomed in by 2 it covers the middle half, so each edge lies 0.5
  // inside; zoomed out by 2 it reaches twice as far, 1 outside.
  for (int edge = 3; edge < 7; ++edge) {
    EXPECT_NEAR(in2[edge], 0.5, 1e-9) << edge;
    EXPECT_NEAR(in6[edge], -1, 1e-9) << edge;
  }
  // Degrees typed on the stabiliser's input are stored as value times pi/180; 3 degrees is one where dividing by
  // 180/pi would round one unit lower.
  ASSERT_EQ(in->GetSubName(2), "Delta Rot");
  scene.Begin();
  in->BeginEdit();
  in->SetValue(2, 4, 3.0);
  in->SetValue(0, 4, 1.5);
  in->EndEdit();
  scene.Accept("Rotate");
  EXPECT_EQ(scene.GetShotStabRot(0, 4), 0.05235987755982989);
  EXPECT_EQ(scene.GetShotStabDelta(0, 4).x, 1.5 * 0.017453292519943295);
  const std::vector<double> before = edges(6);
  out->BeginEdit();
  out->SetValue(3, 6, 0.7);
  out->DeleteKey(3, 6);
  out->EndEdit();
  EXPECT_EQ(edges(6), before);
  scene.Begin();
  scene.Put(7, SHOT, 0, SHOT_INTLC);  // an interlace mode no setting names is read as progressive
  scene.Accept("Odd interlace");
  EXPECT_EQ(edges(6), before);

  Transform roll;
  roll.row[0] = {2 * std::cos(0.3), 2 * std::sin(0.3), 0};
  roll.row[1] = {-2 * std::sin(0.3), 2 * std::cos(0.3), 0};
  roll.row[2] = {0, 0, 2};
  const Vector angles = MatrixToPanTiltRoll(roll);  // rescaled before it is taken apart
  EXPECT_NEAR(angles.x, 0, 1e-12);
  EXPECT_NEAR(angles.y, 0, 1e-12);
  EXPECT_NEAR(angles.z, 0.3, 1e-12);
}

TEST(KeyValueDigitsTest, PlacesShowDigitsSignAndBlanks) {
  const struct {
    double value;
    const char* shown;  // the nine places, ten thousands first
  } cases[] = {
      {123.4567, "  1234567"}, {-3.5, "   -35000"},     {0, "    00000"},        {12345.6, "123456000"},
      {-12345, "123450000"},   {123456.7, "234567000"}, {-0.00004, "   -00000"}, {9.99996, "   100000"},
  };
  for (const auto& c : cases) {
    const std::array<char, 9> digits = KeyValueDigits(c.value);
    EXPECT_EQ(std::string(digits.begin(), digits.end()), c.shown) << c.value;
  }
}

TEST(UnitKindsTest, RangesAndCompatibility) {
  MrvI scene(true);
  EXPECT_EQ(GetUnitRange(scene, 11).ref, 60);
  EXPECT_DOUBLE_EQ(GetUnitRange(scene, 11).RefPos(), 0.5);
  EXPECT_DOUBLE_EQ(GetUnitRange(scene, 13).RefPos(), 0.5);
  EXPECT_EQ(GetUnitRange(scene, 99).hi, 1);
  EXPECT_TRUE(UnitsCompatible(2, 36));
  EXPECT_TRUE(UnitsCompatible(3, 7));
  EXPECT_FALSE(UnitsCompatible(0, 1));
  EXPECT_FALSE(UnitsCompatible(11, 23));
  EXPECT_EQ(UniteFrames(std::vector{1, 3, 5}, std::vector{3, 4}), (std::vector{1, 3, 4, 5}));
}

}  // namespace
