/*
 * Works the Feature panel and its Advanced dialog with simulated clicks and drags, then checks the
 * scene, the preferences and the undo steps that result. The fixture opens a synthetic shot of 6
 * frames, goes to frame 2 and shows the panel. Blips come from the panel's buttons or, once Auto
 * re-blip is ticked, from a change in the Advanced dialog, and FrameBlips reads them back for a
 * shot and frame. Some tests skip the panel and give BlipProgressRunner a small job of their own.
 * The model list and the event hook outlive a scene, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/base/setting_row_groups.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/nn_models.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_focus.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/user_breadcrumbs.h"
#include "ui/tracking/advanced_features.h"
#include "ui/tracking/blip_progress.h"
#include "ui/window/panels.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/panels/gui_area.h"
#include "widgets/toolkit_host.h"

namespace {

class FeaturePanelTest : public AppTest {
 protected:
  // The shot must be open before the panel is. Frames run from 0 to 5, and the tests rely on 2
  // being the current one. GoogleTest skips the test body after a fatal failure here, so the tests
  // can use `panel` without checking it.
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 320;
    options.height = 180;
    options.frames = 6;
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
    scene().SetFrame(2);
    panel = OpenPanel(PANEL_FEATURES);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  // Clicks a button of the panel itself, not of the Advanced dialog, and lets its effects settle.
  // A failed ASSERT returns from this helper only; the calling test goes on.
  void ClickButton(int id) {
    PushButton* button = PushButton::Find(panel, id);
    ASSERT_TRUE(button);
    drive::Click(button->window);
    drive::Settle();
  }

  // A test that makes the panel open afresh has to store the new window here, or ClickButton would
  // look in the old one.
  HWND panel = nullptr;
};

// A panel area's model row offers the installed models whose kind shares a bit with its mask; a mask of 0, none.
TEST_F(FeaturePanelTest, AnAreasModelRowListsTheModelsOfItsKinds) {
  // The list is shared by the whole program, so it is copied here and put back at the end.
  const std::vector<NNModelSpec> saved = NNModelList();
  NNModelList() = {{.name = "Rings", .folderName = "rings", .kind = kNNBlipModel},
                   {.name = "Follow", .folderName = "follow", .kind = kNNTrackingModel},
                   {.name = "Both", .folderName = "both", .kind = kNNBlipModel | kNNTrackingModel}};
  ASSERT_TRUE(GuiArea::listModels);
  // "Both" carries the two kind bits and so turns up under either mask. The result keeps the order
  // of the list.
  EXPECT_EQ(GuiArea::listModels(kNNTrackingModel), (std::vector<std::string>{"Follow", "Both"}));
  EXPECT_EQ(GuiArea::listModels(kNNBlipModel), (std::vector<std::string>{"Rings", "Both"}));
  EXPECT_TRUE(GuiArea::listModels(0).empty());
  NNModelList() = saved;
}

TEST_F(FeaturePanelTest, BlipsOfThisFrameAreFoundAndCleared) {
  drive::Screenshot(GetParent(panel), "feature_panel");
  EXPECT_TRUE(FrameBlips(scene(), 0, 2).empty());
  ClickButton(IDC_FEAT_BLIP1);
  EXPECT_FALSE(FrameBlips(scene(), 0, 2).empty());
  // Only the current frame is searched, so its neighbour stays empty.
  EXPECT_TRUE(FrameBlips(scene(), 0, 3).empty());
  ClickButton(IDC_FEAT_KILLBLIP);
  EXPECT_TRUE(FrameBlips(scene(), 0, 2).empty());
}

TEST_F(FeaturePanelTest, BlipDisplayRowsEditThePreferencesAndFollowBlipsThisFrame) {
  // Rows are numbered from the area's first id, in table order.
  constexpr int kShowTrails = 10000, kEnforced = 10004;
  // The test looks for a change from whatever the preference was, so it doesn't depend on the
  // default.
  const bool shown = PrefBool(Pref::showbliptrails);
  drive::Click(GetDlgItem(panel, kShowTrails));
  drive::Settle();
  EXPECT_NE(PrefBool(Pref::showbliptrails), shown);

  // Setting the preference directly doesn't go through the panel, so a redraw is asked for before
  // the check box is read.
  SetPref(Pref::enforceBlipTrail, 1.0);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(IsDlgButtonChecked(panel, kEnforced), BST_CHECKED);
  ClickButton(IDC_FEAT_BLIP1);
  // Finding blips switches the enforcing off in the preference, and the row follows without a
  // further redraw request.
  EXPECT_FALSE(PrefBool(Pref::enforceBlipTrail));
  EXPECT_EQ(IsDlgButtonChecked(panel, kEnforced), BST_UNCHECKED);
}

TEST_F(FeaturePanelTest, AdvancedOpensTheDetectorRowsAndAutoReblipFollowsAChange) {
  ClickButton(IDC_FEAT_ADVANCED);
  const HWND advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  drive::Screenshot(advanced, "advanced_features");
  // Without a neural net the area shows the detector's own 16 rows; a chosen net swaps them for
  // others.
  EXPECT_EQ(GuiArea::Find(advanced, IDC_GUIAREA)->controls.size(), 16u);
  // The setting rows lie inside the window down to the foot of their area, and the dialog was prepared as every
  // dialog is: fonts, translation and fitting.
  EXPECT_LE(GetRectInParent(GetDlgItem(advanced, IDC_GUIAREA)).bottom, GetClientRect(advanced).bottom);
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_ADVFEAT"));

  // Corner trackers is the fifth row.
  constexpr int kCorners = 10004;
  // Stored so that the test can look for a change, and later for the return to this very value.
  const int corners = scene().Get<int>(SHOT, 0, SHOT_DO_CORNERS);
  // Auto re-blip must be ticked before the row is changed, since it is the change that starts the
  // search.
  drive::Click(GetDlgItem(advanced, IDC_FEAT_RECALC));
  drive::Click(GetDlgItem(advanced, kCorners));
  drive::Settle();
  EXPECT_NE(scene().Get<int>(SHOT, 0, SHOT_DO_CORNERS), corners);
  EXPECT_FALSE(FrameBlips(scene(), 0, 2).empty()) << "Auto re-blip finds the current frame's blips";
  // The change and its blips are one step.
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  // A single undo has to restore the setting and remove the blips together.
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_DO_CORNERS), corners);
  EXPECT_TRUE(FrameBlips(scene(), 0, 2).empty());

  ClickButton(IDC_FEAT_ADVANCED);
  // The button that opens the dialog also closes it.
  EXPECT_FALSE(AdvancedFeaturesDialog());
}

// Auto re-blip finds the frame's blips as Blips this frame does: on a stereo pair, for both eyes.
TEST_F(FeaturePanelTest, AutoReblipFindsTheBlipsOfBothEyesOfAStereoPair) {
  // The right eye gets a shot of the same size and length as the left one, so that frame 2 exists
  // in both.
  synth::ShotOptions options;
  options.width = 320;
  options.height = 180;
  options.frames = 6;
  // The sequence lies in this folder, which is deleted when the test ends, so it has to be
  // declared outside any inner scope.
  const TempFolder rightFolder;
  scene().Begin();
  // The new camera brings its own shot, and the stereo settings and blips are kept under the
  // shot's index rather than the camera's.
  const int right = scene().GetObjShot(scene().NewCamera());
  scene().Accept("Right eye");
  ASSERT_TRUE(OpenShot(scene(), right, synth::Shot(options).WriteSequence(rightFolder.Path())));
  scene().Begin();
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, right, SHOT_STEREO);
  scene().Accept("Stereo");
  ASSERT_TRUE(scene().IsStereoShot(0));
  // The left eye is made active and frame 2 current again, because the search starts from the
  // active shot and the current frame.
  Focus(scene()).SetActiveObject(0);
  scene().SetFrame(2);
  drive::Settle();
  ClickButton(IDC_FEAT_ADVANCED);
  const HWND advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  constexpr int kCorners = 10004;
  drive::Click(GetDlgItem(advanced, IDC_FEAT_RECALC));
  drive::Click(GetDlgItem(advanced, kCorners));
  drive::Settle();
  EXPECT_FALSE(FrameBlips(scene(), 0, 2).empty());
  EXPECT_FALSE(FrameBlips(scene(), right, 2).empty()) << "the right eye's frame is found again too";
  ClickButton(IDC_FEAT_ADVANCED);
}

TEST_F(FeaturePanelTest, TheAdvancedDialogOpensAgainWhereItWasWithAutoReblipAsItWas) {
  ClickButton(IDC_FEAT_ADVANCED);
  HWND advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  drive::Click(GetDlgItem(advanced, IDC_FEAT_RECALC));
  const RECT before = GetRectInParent(advanced);
  // Only the position changes; width and height are worked out from the old rectangle.
  MoveWindow(advanced, before.left + 37, before.top + 23, before.right - before.left, before.bottom - before.top);
  drive::Settle();
  // The position is read back instead of computed, so the later comparison is with where the
  // window really ended up.
  const RECT moved = GetRectInParent(advanced);
  ClickButton(IDC_FEAT_ADVANCED);
  ASSERT_FALSE(AdvancedFeaturesDialog());
  ClickButton(IDC_FEAT_ADVANCED);
  advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  // The tick was set before the dialog closed, so it has to outlast the window that showed it.
  EXPECT_EQ(IsDlgButtonChecked(advanced, IDC_FEAT_RECALC), BST_CHECKED);
  const RECT again = GetRectInParent(advanced);
  EXPECT_EQ(again.left, moved.left);
  EXPECT_EQ(again.top, moved.top);
  ClickButton(IDC_FEAT_ADVANCED);
}

TEST_F(FeaturePanelTest, AChosenNeuralNetShowsItsOwnRows) {
  const std::vector<NNModelSpec> saved = NNModelList();
  // The scene stores the folder name "spots", not the display name "Spots", as the check after the
  // choice shows.
  NNModelList().push_back({.name = "Spots", .folderName = "spots", .kernelSize = 9, .kind = kNNBlipModel});
  ClickButton(IDC_FEAT_ADVANCED);
  const HWND advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  // The list drops down under the box, one row a model after "(no neural net)".
  const HWND box = GetDlgItem(advanced, IDC_FEAT_NNMODEL);
  drive::Click(box);
  drive::Settle();
  drive::Screenshot(nullptr, "advanced_features_neural_net_list");
  RECT face{};
  GetClientRect(box, &face);
  // Aims at the middle of the list's second row, taking a row to be as tall as the box. With a box
  // 20 pixels high, the rows span 20 to 40 and 40 to 60, and the sum gives 50.
  POINT spots{10, face.bottom + face.bottom + face.bottom / 2};
  ClientToScreen(box, &spots);
  // The list is a window of its own, so it is looked up by screen position. Getting the box itself
  // back would mean that no list had dropped down.
  const HWND list = WindowFromPoint(spots);
  ASSERT_TRUE(list && list != box);
  POINT inList = spots;
  // Back to the list's own coordinates, which the click needs.
  ScreenToClient(list, &inList);
  drive::Click(list, inList);
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NN_MODEL), "spots");
  // The 16 detector rows have given way to the neural net's 5.
  EXPECT_EQ(GuiArea::Find(advanced, IDC_GUIAREA)->controls.size(), 5u) << "the neural net's rows";
  drive::Screenshot(advanced, "advanced_features_neural_net");
  ClickButton(IDC_FEAT_ADVANCED);
  NNModelList() = saved;
}

// The panel's own list chooses the shot's model, which brings its tiling and thresholds along, as one step.
TEST_F(FeaturePanelTest, TheModelListChoosesTheShotsNeuralNetWithItsSettings) {
  const std::vector<NNModelSpec> saved = NNModelList();
  // The tile sizes and thresholds are unusual values that differ from one another, so a value
  // copied into the wrong setting would be noticed.
  NNModelList().push_back({.name = "Dots",
                           .folderName = "dots",
                           .kernelSize = 9,
                           .kind = kNNBlipModel,
                           .tileWidth = 96,
                           .tileHeight = 64,
                           .tilesPerBatch = 12,
                           .minimumAmplitude = 0.05,
                           .minimumContrast = 0.07,
                           .blipDensity = 0.004});
  NNModelList().push_back({.name = "Corners", .folderName = "corners", .kernelSize = 9, .kind = kNNBlipModel});
  // The models are listed when the panel opens.
  OpenPanel(PANEL_SOLVER);
  // Showing another panel in between makes this one open anew, so its window is fetched again.
  panel = OpenPanel(PANEL_FEATURES);
  ASSERT_TRUE(panel);
  Boxer* models = Boxer::Find(panel, IDC_FEAT_NNMODEL);
  ASSERT_TRUE(models);
  ASSERT_EQ(models->CurrentItemText(), "(no neural net)");
  // A refresh leaves the list as it is while the selection stays.
  const int firstItemId = models->items.at(1).id;
  // The mark is made in the list's item alone. A refresh that rebuilt the items would write "Dots"
  // over it.
  models->items.at(1).text = "Marked";
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(models->items.at(1).text, "Marked");
  EXPECT_EQ(models->items.at(1).id, firstItemId);
  models->items.at(1).text = "Dots";
  const int dots = models->FindText("Dots");
  // Row 0 is "(no neural net)", so a model can't be found there, and a failed search can't pass
  // either.
  ASSERT_GT(dots, 0);
  // The models are offered in the order they are listed.
  EXPECT_EQ(models->FindText("Corners"), dots + 1);
  models->SetCurrentIndex(dots);  // as the user's choice from the list
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NN_MODEL), "dots");
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_NN_TILE_WIDTH), 96);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_NN_TILE_HEIGHT), 64);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_NN_TILES_PER_BATCH), 12);
  EXPECT_DOUBLE_EQ(scene().Get<double>(SHOT, 0, SHOT_NN_MIN_CONTRAST), 0.07);
  EXPECT_DOUBLE_EQ(scene().Get<double>(SHOT, 0, SHOT_NN_BLIP_DENSITY), 0.004);
  // The model and the settings it brings share this one step.
  EXPECT_EQ(UndoName(), "Set Neural Net Model");
  EXPECT_EQ(Boxer::Find(panel, IDC_FEAT_NNMODEL)->CurrentItemText(), "Dots");
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NN_MODEL), "");
  NNModelList() = saved;
}

TEST_F(FeaturePanelTest, PeelLatchesThePeelMode) {
  // The first click latches the mode at 1 and the second releases it to 0; the button's checked
  // state goes with it.
  ClickButton(IDC_FEAT_PEEL);
  EXPECT_EQ(scene().peel_mode, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_FEAT_PEEL)->checked, 1);
  ClickButton(IDC_FEAT_PEEL);
  EXPECT_EQ(scene().peel_mode, 0);
}

TEST_F(FeaturePanelTest, PeelingAfterTheSplinesChangedAsksToLinkTheFramesFirst) {
  // Marks the splines as changed inside an edit of its own, which is what makes peeling need a
  // link first.
  const auto changeSplines = [&] {
    scene().Begin();
    SetSplinesChanged(scene());
    scene().Accept("Splines");
  };
  std::vector<std::string> questions;
  // Arms one reply for the next message box, so it must be called before the click that raises the
  // question. `button` is captured by value because the lambda runs after this helper has
  // returned, while `questions` belongs to the test and can be held by reference.
  const auto answer = [&](const char* button) {
    drive::WhenModal([&questions, button] {
      questions.push_back(drive::MessageBoxText());
      drive::PressMessageBoxButton(button);
    });
  };
  // Asking is off by default, so it is switched on before the first attempt.
  SetPref(Pref::askAboutLink, 1.0);
  changeSplines();
  // Cancel leaves peel mode off and the frames unlinked.
  answer("Cancel");
  ClickButton(IDC_FEAT_PEEL);
  ASSERT_EQ(questions, std::vector<std::string>{"Splines have changed, and a 'Link frames' is needed. Do it now?"});
  EXPECT_EQ(scene().peel_mode, 0);
  EXPECT_TRUE(GetSplinesChanged(scene()));
  answer("Yes");
  ClickButton(IDC_FEAT_PEEL);
  // The second question shows that Cancel left the need for a link standing.
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(scene().peel_mode, 1);
  // Yes clears the flag by linking, and peel mode still comes on from the same click.
  EXPECT_FALSE(GetSplinesChanged(scene()));
  EXPECT_EQ(UndoName(), "Relink frame");
  ClickButton(IDC_FEAT_PEEL);
  EXPECT_EQ(scene().peel_mode, 0);

  // Peel all asks the same, and peels without linking on No; unchanged splines ask nothing.
  changeSplines();
  answer("No");
  ClickButton(IDC_FEAT_PEELALL);
  EXPECT_EQ(questions.size(), 3u);
  // After No the flag stays set, although the peeling was done.
  EXPECT_TRUE(GetSplinesChanged(scene()));
  EXPECT_EQ(UndoName(), "Peel All");
  // Not asked, as by default, the frames are linked at once.
  SetPref(Pref::askAboutLink, 0.0);
  ClickButton(IDC_FEAT_PEEL);
  // Still three questions: this click linked without asking.
  EXPECT_EQ(questions.size(), 3u);
  EXPECT_EQ(scene().peel_mode, 1);
  EXPECT_FALSE(GetSplinesChanged(scene()));
}

}  // namespace

namespace {

TEST_F(FeaturePanelTest, BlipsOfAllFramesRunBehindTheProgressDialogAsOneStep) {
  ClickButton(IDC_FEAT_BLIP_ALL);
  // The click returns only when the whole run is over, so all six frames can be checked straight
  // away.
  for (int frame = 0; frame < 6; ++frame) EXPECT_FALSE(FrameBlips(scene(), 0, frame).empty()) << frame;
  EXPECT_FALSE(drive::FindTopLevel("Computing Blips"));
  // One undo is enough to empty a frame again, so the run was not recorded frame by frame.
  scene().Undo();
  EXPECT_TRUE(FrameBlips(scene(), 0, 4).empty());
}

TEST_F(FeaturePanelTest, StopCancelsTheRunAndTheDialogSaysSo) {
  std::string titleAfterStop;
  // Armed before the run starts, because the run holds this thread until the job has ended.
  drive::WhenShown("Computing Blips", [&](HWND dialog) {
    drive::Screenshot(dialog, "blip_progress");
    drive::Click(GetDlgItem(dialog, IDCANCEL));
    // Read right after the click, while the job may still be winding up, so the new title can be
    // seen.
    titleAfterStop = GetWindowText(dialog);
  });
  bool sawCancel = false;
  const WorkRunner run = BlipProgressRunner(scene(), 0, 0, 5);
  run([&](Progress& progress) {
    // Bounded: a Stop that never arrives fails the case instead of hanging it.
    for (int wait = 0; wait < 2000 && !progress.Cancelled(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Tells a real cancel from a loop that merely ran out: 2000 waits of 10 ms are at least 20
    // seconds.
    sawCancel = progress.Cancelled();
  });
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(titleAfterStop, "Stopping");
  // The title had changed, so a leftover window has to be looked for under the new one.
  EXPECT_FALSE(drive::FindTopLevel("Stopping"));
}

TEST_F(FeaturePanelTest, CommandsAreReportedAndRecordedAndTheClosedPanelEndsPeelMode) {
  std::vector<std::pair<int, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string&) {
    // Events of other windows are dropped, so the list holds only what the panel reports.
    if (window == panel) events.emplace_back(id, type);
  };
  ClickButton(IDC_FEAT_KILLBLIP);
  TheToolkitHost().uiEvent = saved;
  EXPECT_EQ(events, (std::vector<std::pair<int, UIEventType>>{{IDC_FEAT_KILLBLIP, UIEventType::Started},
                                                              {IDC_FEAT_KILLBLIP, UIEventType::Done}}));
  EXPECT_EQ(LastCommandId(), IDC_FEAT_KILLBLIP);

  ClickButton(IDC_FEAT_PEEL);
  ASSERT_EQ(scene().peel_mode, 1);
  // Showing another panel closes this one, and the latched peel mode must not outlive it.
  SetPanel(scene(), PANEL_TRACKER, -1);
  drive::Settle();
  EXPECT_EQ(scene().peel_mode, 0);
}

TEST_F(FeaturePanelTest, ASpinnerThatNoRowTakesIsOneUndoStepPerDrag) {
  // An id that none of the panel's rows uses, so the message reaches the panel's general handling.
  constexpr int kStray = 4242;
  const int steps = scene().UndoCount();
  // The id and the phase of the drag travel together in one message parameter.
  SendMessage(panel, WM_SPINNER_NOTIFY, kStray | kSpinStart);
  ASSERT_TRUE(scene().IsHolding());
  // The edit made while the scene is held is what the commit turns into a single step.
  scene().Put(3, SCENE, SCENE_SELSPLINE);
  SendMessage(panel, WM_SPINNER_NOTIFY, kStray | kSpinCommit);
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  // An abandoned drag leaves nothing.
  SendMessage(panel, WM_SPINNER_NOTIFY, kStray | kSpinStart);
  scene().Put(4, SCENE, SCENE_SELSPLINE);
  SendMessage(panel, WM_SPINNER_NOTIFY, kStray | kSpinCancel);
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  // The committed 3 remains; the 4 from the abandoned drag has been taken back.
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELSPLINE), 3);
}

TEST_F(FeaturePanelTest, TheFrameShownIsTheOneLinkedAndBecomesCurrent) {
  // Linking counts from its own start again, which leaves the blipped frame; the frame it names is taken.
  for (const auto& [linkedFrame, current] : {std::pair{-1, 3}, std::pair{4, 4}, std::pair{1, 1}}) {
    const WorkRunner run = BlipProgressRunner(scene(), 0, 0, 5);
    run([linkedFrame](Progress& progress) {
      progress.SetStage("Computing Blips");
      // Half of the 6 frames from 0 to 5 puts the scene at frame 3.
      progress.SetFraction(0.5);
      progress.SetStage("Linking");
      // The fraction falls back to 0 for the linking stage, which must not send the scene back to
      // frame 0.
      progress.SetFraction(0.0);
      // With -1 no frame is named and 3 stays. Naming 4 moves ahead and naming 1 moves back, so
      // the named frame wins in both directions.
      if (linkedFrame >= 0) progress.SetCurrentFrame(linkedFrame);
    });
    EXPECT_EQ(scene().CurrentFrame(), current) << linkedFrame;
  }
}

TEST(BlipProgressText, CountsFramesDoneAndTheOneUnderWay) {
  // On the first frame nothing is done yet, but the percentage already counts the frame under way.
  EXPECT_EQ(BlipProgressText(10, 1, 10, 19), "Frame 11f\r\r0 of 10 (10.0%)");
  // The frame under way counts as done here: (10 - 10 + 1) of 10 frames is 10 percent, while the
  // text above still says 0 of 10.
  EXPECT_EQ(BlipProgressPercent(10, 10, 19), 10);
  EXPECT_EQ(BlipProgressText(19, 0, 10, 19), "Frame 19f\r\r9 of 10 (100.0%)");
  EXPECT_EQ(BlipProgressPercent(12, 10, 12), 100);
  // One frame of three is 33.3 percent, given as the whole number 33.
  EXPECT_EQ(BlipProgressPercent(0, 0, 2), 33);
}

TEST_F(FeaturePanelTest, AnEmptyRangeShowsNoDialog) {
  bool shown = false;
  drive::WhenShown("Computing Blips", [&](HWND) { shown = true; });
  // The first frame, 4, lies after the last, 3, so there is nothing to run and the call returns
  // false.
  EXPECT_FALSE(RunAutoTrackOnShot(scene(), 0, 4, 3));
  drive::Settle();
  EXPECT_FALSE(shown);
}

// Before any panel opens, the Feature panel's row groups can be found by name and its tooltips are listed for
// translators as "featpan"; the Advanced Feature Control dialog's model list has the same tooltip as the panel's.
TEST(FeaturePanelTables, TheRowGroupsAndTooltipsAreRegisteredByName) {
  const struct {
    const char* group;
    size_t rows;
    const char* firstKey;
  } groups[] = {{"blipref", 5, "showbliptrails"}, {"advfeaspec", 16, "smallBlipSize"}, {"neurnet", 5, "nnBlipDensity"}};
  for (const auto& group : groups) {
    const std::span<const GuiAreaItem> rows = SettingRows(group.group);
    // Fatal on purpose: front() below is undefined on an empty span.
    ASSERT_EQ(rows.size(), group.rows) << group.group;
    EXPECT_STREQ(rows.front().key, group.firstKey) << group.group;
  }
  EXPECT_TRUE(SettingRows("no such group").empty());
  const std::vector<const TextOwner*> owners = TextOwner::All();
  EXPECT_NE(std::ranges::find(owners, std::string_view("featpan"), &TextOwner::Name), owners.end());
  const std::optional<TipText> modelTip = FeaturePanelTips().Find(IDC_FEAT_NNMODEL);
  // The optional is read through a pointer-like access below, so a missing tip has to stop the
  // test here.
  ASSERT_TRUE(modelTip);
  EXPECT_NE(modelTip->english.find("neural net"), std::string::npos);
}

// Each peeling limit is one step a drag, under its own name, holding the dragged value as a whole number; Escape in a
// drag leaves nothing. With Auto re-blip on, each change finds the frame's blips again.
TEST_F(FeaturePanelTest, ThePeelingLimitSpinnersWriteTheObjectsLimitsOneStepADrag) {
  ClickButton(IDC_FEAT_ADVANCED);
  const HWND advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  // Ticked before the drags, so that each changed limit also starts a search.
  drive::Click(GetDlgItem(advanced, IDC_FEAT_RECALC));
  drive::Settle();
  struct Case {
    int id, entry;
    const char* step;
  };
  const Case cases[] = {
      {IDC_FEAT_SPNMINTRK, OBJ_LINKPAR_MINTRKLEN, "Blip minimum track length"},
      {IDC_FEAT_SPNMAXTRKCNT, OBJ_LINKPAR_MAXTRKCNT, "Blip maximum tracker count"},
      {IDC_FEAT_SPNMINTKPF, OBJ_LINKPAR_MINTRKPERFRM, "Blip minimum trackers/frame"},
  };
  // The limits are entries of one array attribute of the object, picked by `entry`.
  const auto limit = [&](int entry) { return scene().Get<int>(OBJECT, 0, OBJ_LINKPAR, entry); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const HWND window = GetDlgItem(advanced, c.id);
    auto* spinner = Spinner::Find(advanced, c.id);
    ASSERT_TRUE(spinner);
    const double shown = spinner->Value();
    // Taken anew for each limit, so each drag is measured by itself.
    const int steps = scene().UndoCount();
    const POINT center = drive::CenterOf(window);
    drive::Drag(window, center, {center.x + 60, center.y});
    drive::Settle();
    EXPECT_NE(spinner->Value(), shown);
    // The spinner may show a fraction while the object holds the nearest whole number: 12.4 is
    // stored as 12.
    EXPECT_EQ(limit(c.entry), int(std::lround(spinner->Value())));
    // The blips found again during the drag add no step of their own.
    EXPECT_EQ(scene().UndoCount(), steps + 1);
    EXPECT_EQ(UndoName(), c.step);

    const int kept = limit(c.entry);
    drive::MouseDown(window, center);
    drive::MouseMove(window, {center.x + 40, center.y});
    // Escape comes while the button is still down. The release that follows must not commit the
    // abandoned value.
    drive::Key(VK_ESCAPE);
    drive::MouseUp(window, {center.x + 40, center.y});
    drive::Settle();
    EXPECT_EQ(limit(c.entry), kept);
    EXPECT_EQ(scene().UndoCount(), steps + 1);
  }
  EXPECT_FALSE(FrameBlips(scene(), 0, 2).empty()) << "Auto re-blip finds the current frame's blips";
  ClickButton(IDC_FEAT_ADVANCED);
}

// Ticking Auto re-blip stops enforcing a minimum trail that would hide the freshly found blips, only when trails are
// shown with a minimum length and it is enforced.
TEST_F(FeaturePanelTest, TickingAutoReblipStopsEnforcingAShownMinimumTrail) {
  struct Case {
    double shown, minimum, enforced;
    bool cleared;
  };
  // The first case meets all three conditions; each of the others drops exactly one and must leave
  // the preference alone.
  const Case cases[] = {{1, 5, 1, true}, {0, 5, 1, false}, {1, 0, 1, false}, {1, 5, 0, false}};
  constexpr int kEnforcedRow = 10004;  // the Feature panel's "Min.Trail Enforced"
  WFPresetStore& store = PresetStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shown << " " << c.minimum << " " << c.enforced);
    // These live for one turn of the loop and restore the preferences at its end, so no case sees
    // what an earlier one left behind.
    const ScopedPref shown(Pref::showbliptrails, c.shown), minimum(Pref::minbliptrail, c.minimum),
        enforced(Pref::enforceBlipTrail, c.enforced);
    scene().RedrawAll();
    ClickButton(IDC_FEAT_ADVANCED);
    const HWND advanced = AdvancedFeaturesDialog();
    ASSERT_TRUE(advanced);
    // The dialog remembers its tick between openings. The click at the end of each turn removes
    // it, so the next case starts unticked.
    ASSERT_NE(IsDlgButtonChecked(advanced, IDC_FEAT_RECALC), BST_CHECKED);
    // Preference changes have their own undo history in the store, apart from the scene's.
    const int steps = store.UndoCount();
    drive::Click(GetDlgItem(advanced, IDC_FEAT_RECALC));
    drive::Settle();
    // Enforcing survives only where it was on and the case doesn't clear it: the second and third
    // cases stay on, the first is switched off, and the fourth was never on.
    EXPECT_EQ(PrefBool(Pref::enforceBlipTrail), c.enforced && !c.cleared);
    EXPECT_EQ(store.UndoCount(), steps + (c.cleared ? 1 : 0));
    if (c.cleared) {
      EXPECT_EQ(store.UndoName(), "Don't use minimum trail setting");
      EXPECT_EQ(IsDlgButtonChecked(panel, kEnforcedRow), BST_UNCHECKED) << "the Feature panel follows";
    }
    // Unticking changes no preference.
    drive::Click(GetDlgItem(advanced, IDC_FEAT_RECALC));
    drive::Settle();
    // The same count as after ticking, so the cleared preference is not switched back either.
    EXPECT_EQ(store.UndoCount(), steps + (c.cleared ? 1 : 0));
    ClickButton(IDC_FEAT_ADVANCED);
  }
}

}  // namespace
