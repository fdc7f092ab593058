// The planar panels in the real window: "Create" and four clicks in the camera view make a tracker, and each control
// of the planar panel and the Planar Options panel is one named undo step that one undo takes back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "../camera/cam_view_fixture.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_pose.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_focus.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "ui/camera/tracker_view.h"
#include "ui/planar/planar_panel.h"
#include "ui/planar/planar_panel_layout.h"
#include "ui/window/panels.h"
#include "ui/window/playback.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/painter.h"
#include "widgets/tooltip.h"
#include "widgets/tooltip_provider.h"

namespace {

class PlanarPanelTest : public CamViewFixture {
 protected:
  void SetUp() override {
    CamViewFixture::SetUp();
    OpenView();
    panel = OpenPanel(PANEL_PLANAR);
    ASSERT_TRUE(panel);
    drive::Settle();
    options = PlanarOptionsWindow(scene());
    ASSERT_TRUE(options);
  }

  CamView& View() {
    CamView& view = *FindCamViews(scene()).front();
    view.UpdateMapping();
    return view;
  }
  POINT At(const CamView& view, MvPoint uv) const {
    const MvPoint p = view.ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  /// Four clicks after "Create" make a planar tracker. Nothing is selected first: the handles of a selected planar
  /// under the clicks would take them.
  int CreateByClicks() {
    scene().Begin();
    scene().ClearTkSelection();
    scene().Accept("Select");
    drive::Click(GetDlgItem(panel, IDC_TRK_CREATE));
    drive::Settle();
    EXPECT_TRUE(PlanarCreateArmed());
    CamView& view = View();
    const MvPoint corners[] = {{-0.4, -0.4}, {0.4, -0.4}, {0.4, 0.4}, {-0.4, 0.4}};
    for (const MvPoint& p : corners) {
      drive::MouseMove(view.hwnd, At(view, p));
      drive::Click(view.hwnd, At(view, p));
    }
    drive::Settle();
    return scene().SelectedTrackers().empty() ? -1 : scene().SelectedTrackers().front();
  }

  /// Keys the corners of a plane leaning back and turned, 1.2 times as wide as high, at the frame; inside a step.
  void KeyLeaningPlane(int tracker, int frame) {
    const std::array<MvPoint, 4> seen =
        PlanarCornersFromPose({0, 0, 0.3, 0.4, 0.1, 0.5, 1.2, std::tan(0.35)}, scene().GetShotAspect(0));
    for (int k = 0; k < 4; ++k) SetCornerKey(scene(), k, tracker, frame, seen[k]);
  }
  /// The pose of the keyed corners at the frame.
  std::optional<PlanarPose> KeyedPose(int tracker, int frame) const {
    std::array<MvPoint, 4> keys;
    for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(scene(), k, tracker, frame);
    return PlanarPoseFromCorners(keys, scene().GetShotAspect(0));
  }

  HWND panel = nullptr, options = nullptr;
};

TEST_F(PlanarPanelTest, FourClicksAfterCreateMakeOneTracker) {
  const int trackers = scene().Count(TRACKER);
  const int undo = scene().UndoCount();
  const int tracker = CreateByClicks();
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_FALSE(PlanarCreateArmed());
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");
  ASSERT_TRUE(scene().IsTkPlanar(tracker));
  const int frame = View().Frame();
  EXPECT_NE(GetCornerKey(scene(), 0, tracker, frame), GetCornerKey(scene(), 2, tracker, frame));
  // Made with nothing selected, it takes the panel's choices: a 3-D planar of the Luma channel.
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION), PLANAR_3D);
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_CHANNEL), 4);
  drive::Screenshot(mainWindow(), "planar_created");
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackers);
}

TEST_F(PlanarPanelTest, EachControlIsOneNamedUndoStep) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  drive::Settle();

  const auto spin = [](HWND window, int id, double value) {
    return [window, id, value] {
      double typed = value;
      SendMessage(GetDlgItem(window, id), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&typed), 0);
    };
  };
  const auto choose = [](HWND window, int id, int index) {
    return [window, id, index] { Boxer::Find(window, id)->SetCurrentIndex(index); };
  };
  const auto click = [](HWND window, int id) { return [window, id] { PushButton::Find(window, id)->Click(); }; };
  struct Case {
    std::function<void()> act;
    int attribute;
    const char* step;
  };
  const Case cases[] = {
      {click(panel, IDC_TRK_CHANNEL), TRACKER_CHANNEL, "Planar Channel"},
      {click(panel, IDC_PLN_AUTOMASKBTN), TRACKER_PLANAR_AUTOMASK, "Planar AutoMask enable"},
      {choose(panel, IDC_PLN_DETAILBOX, 2), TRACKER_PLANAR_DETAIL, "Planar Detail"},
      {choose(panel, IDC_PLN_LIGHTBOX, 1), TRACKER_PLANAR_LIGHTING, "Planar Lighting"},
      {choose(panel, IDC_PLN_MOTYPE, 3), TRACKER_PLANAR_MOTION, "Planar motion type"},
      {spin(panel, IDC_PLN_SRCHROT, 0.1), TRACKER_PLANAR_ROT_RANGE, "Set Rotation Search Range"},
      {spin(panel, IDC_PLN_SRCHSCL, 0.05), TRACKER_PLANAR_SCALE_RANGE, "Set Scale Search Range"},
      {spin(panel, IDC_TRK_SPNBRITE, 0.5), TRACKER_BRITE, "Brightness"},
      {choose(options, IDC_PLN_ALPHAPOL, 1), TRACKER_PLANAR_ALPHA, "Alpha polarity"},
      {spin(options, IDC_PLN_AMDIFF, 0.3), TRACKER_PLANAR_AUTOMASK_DIFF, "Set Auto-Mask Difference"},
      {spin(options, IDC_PLN_AMCOVER, 0.7), TRACKER_PLANAR_AUTOMASK_COVER, "Set Auto-Mask Coverage"},
      {spin(options, IDC_PLN_AMSPREAD, 0.05), TRACKER_PLANAR_AUTOMASK_SPREAD, "Set Auto-Mask Spread"},
      {click(options, IDC_ROTO_CIR), TRACKER_PLANAR_MASK_POINTS, "Create circular in-plane mask"},
  };
  auto value = [&](const Case& c) {
    if (c.attribute == TRACKER_PLANAR_MASK_POINTS) return double(MaskPointCount(scene(), tracker));
    return scene().ProbeType(TRACKER, tracker, c.attribute) == DT_DBL
               ? scene().GetOr(0.0, TRACKER, tracker, c.attribute)
               : scene().GetOr(0, TRACKER, tracker, c.attribute);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const double before = value(c);
    const int undo = scene().UndoCount();
    c.act();
    drive::Settle();
    EXPECT_EQ(scene().UndoCount(), undo + 1);
    EXPECT_EQ(LastStep(), c.step);
    EXPECT_NE(value(c), before);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    EXPECT_EQ(scene().UndoCount(), undo);
    EXPECT_EQ(value(c), before);
  }
  drive::Screenshot(GetParent(panel), "planar_panels");

  // At its main frame a 3-D planar's own field of view can be typed: the corners are refitted to it.
  ASSERT_TRUE(scene().IsPlanar3D(tracker));
  const int frame = View().Frame();
  scene().Begin();
  KeyLeaningPlane(tracker, frame);
  scene().Accept("Perspective");
  spin(panel, IDC_PLN_FOV, 60)();  // typed in degrees
  drive::Settle();
  EXPECT_EQ(LastStep(), "Set Planar FOV");
  const auto pose = KeyedPose(tracker, frame);
  ASSERT_TRUE(pose);
  EXPECT_NEAR(2 * std::atan(pose->tanHalfFov), 60 * std::numbers::pi / 180, 0.02);
}

// A field of view or a 3-D aspect typed at a 3-D planar's main frame makes its corners those of a plane seen so,
// the other value staying as the corners imply it; every other corner key and the whole track go, also when the
// corners there imply no plane and so stay as they are.
TEST_F(PlanarPanelTest, ATypedFieldOfViewOrAspectRefitsTheMainFrameAndClearsTheRest) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  const int frame = View().Frame();
  const double aspect = scene().GetShotAspect(0);
  // Corners 2 and 3 swapped: the outline crosses itself.
  const std::array<MvPoint, 4> crossed = {{{-0.3, -0.3}, {0.3, -0.3}, {0.3, 0.3}, {-0.3, 0.3}}};
  ASSERT_FALSE(PlanarPoseFromCorners(crossed, aspect));
  struct Case {
    int id;
    double typed;  // as shown: degrees for the field of view
    bool plane;
  };
  const Case cases[] = {
      {IDC_PLN_FOV, 60, true}, {IDC_PLN_ASPECT, 2, true}, {IDC_PLN_FOV, 60, false}, {IDC_PLN_ASPECT, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << (c.plane ? " plane" : " crossed"));
    scene().Begin();
    scene().Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    SetPlanarRefFrame(scene(), tracker, frame);
    if (c.plane) {
      KeyLeaningPlane(tracker, frame);
    } else {
      for (int k = 0; k < 4; ++k) SetCornerKey(scene(), k, tracker, frame, crossed[k]);
    }
    KeyLeaningPlane(tracker, frame + 3);
    scene().SetTkPos(tracker, frame + 1, TK_VALID, {0.1, 0.1});
    scene().Accept("Keys");
    scene().RedrawAll();
    drive::Settle();
    const std::optional<PlanarPose> before = KeyedPose(tracker, frame);
    double typed = c.typed;
    SendMessage(GetDlgItem(panel, c.id), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&typed), 0);
    drive::Settle();
    EXPECT_EQ(LastStep(), c.id == IDC_PLN_FOV ? "Set Planar FOV" : "Set Planar Aspect");
    EXPECT_FALSE(IsCornerKeyed(scene(), 0, tracker, frame + 3));
    MvPoint at;
    EXPECT_FALSE(scene().GetTkPos(tracker, frame + 1, at) & TK_VALID);
    ASSERT_TRUE(IsCornerKeyed(scene(), 0, tracker, frame));
    if (c.plane) {
      const std::optional<PlanarPose> after = KeyedPose(tracker, frame);
      ASSERT_TRUE(before && after);
      const double fov = 2 * std::atan(after->tanHalfFov);
      if (c.id == IDC_PLN_FOV) {
        EXPECT_NEAR(fov, 60 * std::numbers::pi / 180, 0.02);
        EXPECT_NEAR(after->aspect, before->aspect, 0.01);
      } else {
        EXPECT_NEAR(after->aspect, 2, 0.01);
        EXPECT_NEAR(fov, 2 * std::atan(before->tanHalfFov), 0.02);
      }
    } else {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(GetCornerKey(scene(), k, tracker, frame).x, crossed[k].x, 1e-6) << k;
    }
  }
}

TEST_F(PlanarPanelTest, EnableBackwardsAndDoneTipsSayTheSelectionsState) {
  const int first = CreateByClicks();
  const int second = CreateByClicks();
  ASSERT_GE(first, 0);
  ASSERT_NE(first, second);
  const auto tip = [&](int id) { return AttachedToolTip(GetDlgItem(panel, id)).text; };
  const auto startsWith = [](const std::string& text, const char* start) { return text.rfind(start, 0) == 0; };
  const auto select = [&](std::initializer_list<int> trackers) {
    scene().Begin();
    scene().ClearTkSelection();
    for (const int t : trackers) scene().SetTkSelected(t);
    scene().Accept("Select");
    scene().RedrawAll();
    drive::Settle();
  };

  select({first});
  EXPECT_PRED2(startsWith, tip(IDC_TRK_ENA), "Tracker(s) enabled on this frame");
  EXPECT_PRED2(startsWith, tip(IDC_TRK_BWD), "Track forwards through the shot");
  EXPECT_PRED2(startsWith, tip(IDC_TRK_DONE), "Tracker(s) are not done/locked");

  scene().Begin();
  scene().Put(1, TRACKER, second, TRACKER_BWD);
  scene().Put(1, TRACKER, second, TRACKER_DONE);
  scene().Accept("Backwards and done");
  select({second});
  EXPECT_PRED2(startsWith, tip(IDC_TRK_BWD), "Track backwards through the shot");
  EXPECT_PRED2(startsWith, tip(IDC_TRK_DONE), "Tracker(s) are done and locked");

  select({first, second});
  EXPECT_PRED2(startsWith, tip(IDC_TRK_BWD), "Track forwards or backwards through the shot");
  EXPECT_PRED2(startsWith, tip(IDC_TRK_DONE), "Tracker(s) are done and locked, or not");
  EXPECT_PRED2(startsWith, tip(IDC_TRK_ENA), "Tracker(s) enabled on this frame");
}

/// The icon a button paints: its current state's, else its own.
std::string ShownIcon(HWND window, int id) {
  const PushButton* button = PushButton::Find(window, id);
  if (!button) return "(no button)";
  if (button->items.empty() || button->currentItem < 0 || button->currentItem >= int(button->items.size()))
    return button->icon;
  return button->items[button->currentItem].icon;
}

TEST_F(PlanarPanelTest, SmallButtonsShowIconsThatFollowTheirState) {
  // The square buttons are too narrow for their captions: each paints an icon instead.
  for (const int id : {IDC_PB_REWIND, IDC_PB_BACK1, IDC_PB_PLAY, IDC_PB_FWD1, IDC_PB_TOEND, IDC_PB_BACKKEY,
                       IDC_PB_FWDKEY, IDC_TRK_CREATE, IDC_TRK_DELETE, IDC_TRK_CHANNEL, IDC_PLN_SHOWRGB, IDC_TRK_DONE,
                       IDC_PLN_AUTOMASKBTN, IDC_TRK_BWD, IDC_TRK_ENA, IDC_PLN_MORE})
    EXPECT_NE(ShownIcon(panel, id), "") << "planar panel button " << id;
  for (const int id :
       {IDC_PLN_UP, IDC_PLN_DN, IDC_ROTO_CRE, IDC_ROTO_POLAR, IDC_ROTO_DEL, IDC_ROTO_CIR, IDC_ROTO_UP, IDC_ROTO_DN})
    EXPECT_NE(ShownIcon(options, id), "") << "options panel button " << id;

  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  EXPECT_EQ(ShownIcon(panel, IDC_TRK_DONE), "unlock");
  EXPECT_EQ(ShownIcon(panel, IDC_TRK_CHANNEL), "channel-luma");
  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_DONE);
  scene().Put(1, TRACKER, tracker, TRACKER_BWD);
  scene().Accept("Backwards and done");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(ShownIcon(panel, IDC_TRK_DONE), "lock");
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checked, 1);
  // The selection is locked: Done stays enabled to unlock it, the other settings are disabled.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_TRK_DONE)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_TRK_BWD)));
  EXPECT_EQ(ShownIcon(panel, IDC_TRK_BWD), "track-backward");
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(ShownIcon(panel, IDC_TRK_DONE), "unlock");
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checked, 0);
  drive::Screenshot(mainWindow(), "planar_panel_icons");
}

TEST_F(PlanarPanelTest, ShowRGBSwitchesTheMonitorBetweenColoursAndTheTrackedChannel) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  const HWND monitor = GetDlgItem(panel, IDC_TRK_MONITOR);
  ASSERT_TRUE(monitor);
  // The pixels of a grid over the monitor whose three channels differ.
  const auto coloured = [&] {
    RedrawWindow(monitor, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    RECT client;
    GetClientRect(monitor, &client);
    std::vector<POINT> grid;
    for (int y = 5; y < client.bottom; y += 16)
      for (int x = 5; x < client.right; x += 16) grid.push_back({x, y});
    int count = 0;
    for (const COLORREF c : drive::PixelsAt(monitor, grid))
      count += GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c);
    return count;
  };
  ASSERT_TRUE(PlanarViewShowsRGB());
  const int inColour = coloured();
  EXPECT_GT(inColour, 8) << "of the grid's pixels";
  PushButton* showRGB = PushButton::Find(panel, IDC_PLN_SHOWRGB);
  ASSERT_TRUE(showRGB && showRGB->IsEnabled());
  showRGB->Click();
  drive::Settle();
  EXPECT_FALSE(PlanarViewShowsRGB());
  // The tracker tracks luma: only the overlays keep a colour.
  EXPECT_LT(coloured(), inColour / 4);
  showRGB->Click();
  drive::Settle();
  EXPECT_TRUE(PlanarViewShowsRGB());
  EXPECT_EQ(coloured(), inColour);
}

TEST_F(PlanarPanelTest, TheStackButtonsSwapLayerKeys) {
  const int back = CreateByClicks();
  const int front = CreateByClicks();
  ASSERT_GE(back, 0);
  ASSERT_NE(back, front);
  const Ruid backKey = scene().Get<Ruid>(TRACKER, back, TRACKER_PLANAR_LAYER);
  const Ruid frontKey = scene().Get<Ruid>(TRACKER, front, TRACKER_PLANAR_LAYER);
  ASSERT_LT(backKey, frontKey);
  // The front one cannot rise further: no step.
  const int undo = scene().UndoCount();
  PushButton::Find(options, IDC_PLN_UP)->Click();
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), undo);
  PushButton::Find(options, IDC_PLN_DN)->Click();
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar down in stack");
  EXPECT_EQ(scene().Get<Ruid>(TRACKER, front, TRACKER_PLANAR_LAYER), backKey);
  EXPECT_EQ(scene().Get<Ruid>(TRACKER, back, TRACKER_PLANAR_LAYER), frontKey);
}

// A double click on a row of the stacking list renames that tracker, in a form that belongs to the main window.
TEST_F(PlanarPanelTest, ADoubleClickedStackRowIsRenamedInAFormOfTheMainWindow) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  drive::Settle();
  Lister* list = Widget::Find<Lister>(options, IDC_ROTO_OSM);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 1u);
  HWND owner = nullptr;
  bool asked = false;
  drive::WhenModal([&] {
    asked = true;
    const HWND form = drive::FindTopLevel("Moravelle");
    owner = GetWindow(form, GW_OWNER);
    drive::Screenshot(form, "planar_rename");
    drive::Type("Door\n");
  });
  list->Emit(&Lister::DoubleClicked, 0);
  drive::Settle();
  ASSERT_TRUE(asked);
  EXPECT_EQ(owner, mainWindow());
  EXPECT_EQ(scene().GetS(TRACKER, tracker, TRACKER_NAME), "Door");
}

}  // namespace

namespace {

// In the Planar room, as in the Trackers room, a step in the playback direction tracks the selected planar tracker.
// A plane keyed before the solve and tracked after it: stepping on with the panel's buttons and back to the key frame,
// the panel shows there the solved field of view and the aspect that the tracked frames hold.
TEST_F(PlanarPanelTest, TheKeyFrameShowsTheFieldOfViewAndAspectOfTheFramesTrackedAfterASolve) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  const int frame = View().Frame(), camera = scene().GetObjCamera(0);
  const double solved = 0.9;
  scene().Begin();
  scene().Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  SetPlanarRefFrame(scene(), tracker, frame);
  KeyLeaningPlane(tracker, frame);
  RunTrackerAtFrame(scene(), tracker, frame);
  scene().Accept("Keyed");
  scene().Begin();
  scene().NewList(FOVKey{}, OBJECT, camera, OBJ_FOVHIST);
  for (int f = 0; f <= frame + 2; ++f) scene().Put(FOVKey{solved, 1, KEY_SMOOTH}, OBJECT, camera, OBJ_FOVHIST, f);
  scene().Accept("Solved");
  scene().pbrate = 1;
  const auto shown = [&](int id) {
    drive::Settle();
    const Spinner* spinner = Spinner::Find(panel, id);
    EXPECT_TRUE(spinner && !spinner->blank) << id;
    return spinner ? spinner->Value() : 0.0;
  };
  for (int step = 1; step <= 2; ++step) drive::Click(GetDlgItem(panel, IDC_PB_FWD1));
  drive::Settle();
  ASSERT_EQ(scene().CurrentFrame(), frame + 2);
  ASSERT_TRUE(scene().GetTkValidUV(tracker, frame + 2));
  const double trackedFov = shown(IDC_PLN_FOV), trackedAspect = shown(IDC_PLN_ASPECT);
  EXPECT_NEAR(trackedFov, solved, 1e-6);
  for (int step = 1; step <= 2; ++step) drive::Click(GetDlgItem(panel, IDC_PB_BACK1));
  drive::Settle();
  ASSERT_EQ(scene().CurrentFrame(), frame);
  EXPECT_NEAR(shown(IDC_PLN_FOV), solved, 1e-6);
  EXPECT_NEAR(shown(IDC_PLN_ASPECT), trackedAspect, 1e-6);
}

TEST_F(PlanarPanelTest, StepsInThePlanarRoomTrackTheSelectedTracker) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  const int frame = View().Frame();
  scene().pbrate = 1;
  EXPECT_FALSE(scene().GetTkValidUV(tracker, frame + 1));
  Send(IDC_PB_FWD1);
  EXPECT_EQ(scene().CurrentFrame(), frame + 1);
  EXPECT_TRUE(scene().GetTkValidUV(tracker, frame + 1));
}

}  // namespace

// Pressing the panel's Play while the shot plays asks the playback to stop at the press; the release that follows is
// not a second Play that would start it again.
TEST_F(PlanarPanelTest, APressOfPlayWhilePlayingStopsThePlaybackAndItsReleaseDoesNotRestartIt) {
  scene().playStart = 0, scene().playEnd = 11;
  scene().pbrate = 0.2;  // a few seconds for the shot's twelve frames
  scene().SetFrame(0);
  Send(IDC_PB_PLAY);
  ASSERT_EQ(state().playState, PlayState::Playing);
  const HWND play = GetDlgItem(panel, IDC_PB_PLAY);
  drive::MouseDown(play, drive::CenterOf(play));
  EXPECT_TRUE(drive::WaitUntil([this] { return state().playState != PlayState::Playing; }, 1000));
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
  const int stoppedAt = scene().CurrentFrame();
  EXPECT_LT(stoppedAt, 11);
  drive::MouseUp(play, drive::CenterOf(play));
  drive::Settle();
  EXPECT_EQ(state().playState, PlayState::Stopped);
  EXPECT_EQ(scene().CurrentFrame(), stoppedAt);
  // Stopped, a click plays as before.
  drive::Click(play);
  EXPECT_TRUE(drive::WaitUntil([this] { return state().playState != PlayState::Stopped; }, 1000));
  Send(IDC_PB_PLAY);
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
}

TEST_F(PlanarPanelTest, AKnownAspectMotionOffersToRefitTheKeyedCorners) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  const int frame = View().Frame();
  scene().Begin();
  KeyLeaningPlane(tracker, frame);
  scene().SetTkAspectKey(tracker, frame, 1.6);
  scene().Accept("Perspective");
  const auto keyedAspect = [&] {
    const auto pose = KeyedPose(tracker, frame);
    return pose ? pose->aspect : 0;
  };
  ASSERT_NEAR(keyedAspect(), 1.2, 1e-6);
  constexpr int kPerspective = 5, kKnownAspect = 8;  // "3D Perspective", "3D Known Aspect"
  struct Case {
    const char* answer;
    int motion;
    double planeAspect;
  } cases[] = {{"Cancel", PLANAR_3D, 1.2}, {"No", 65, 1.2}, {"Yes", 65, 1.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Boxer::Find(panel, IDC_PLN_MOTYPE)->SetCurrentIndex(kPerspective);
    drive::Settle();
    std::string asked;
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      asked = text;
      return c.answer;
    });
    Boxer::Find(panel, IDC_PLN_MOTYPE)->SetCurrentIndex(kKnownAspect);
    drive::Settle();
    EXPECT_NE(asked.find("Automatically adjust the keyed corners of the following known-FOV or known-aspect trackers"),
              std::string::npos)
        << asked;
    EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION), c.motion);
    EXPECT_NEAR(keyedAspect(), c.planeAspect, 1e-3);
  }
}

// Both panels open in the interface language and its colours, and the planar panel's monitor is square.
TEST_F(PlanarPanelTest, ThePanelsOpenInTheInterfaceLanguageAndColours) {
  // Start-up enters the texts of every dialog template for translation, as here.
  std::string csv;
  for (const auto& [dialog, id] : {std::pair{IDD_PLANAR_PANEL, IDC_TRK_CREATE}, {IDD_PLANAR2ND_PANEL, IDC_ROTO_CRE}}) {
    const DialogTemplate* layout = DialogTemplate::Find(dialog);
    ASSERT_TRUE(layout);
    DialogTexts texts{layout->id, layout->title, {}};
    for (const DialogItem& item : layout->items) texts.controls.push_back({item.className, item.id, item.text});
    for (const dlg::Row& row : layout->rows)
      for (const DialogItem& item : row) texts.controls.push_back({item.className, item.id, item.text});
    RegisterDialogTexts(texts);
    const std::string key = std::to_string(dialog) + "::Butt::" + std::to_string(id) + "::Create";
    csv += std::to_string(LanguageHash("dialog_translations")) + "," + std::to_string(LanguageHash(key)) + ",Neu\n";
  }
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  TempFolder folder;
  ASSERT_TRUE(table.ReadCsv(folder.Write("de.csv", csv), false));
  {
    const ScopedPref language(Pref::ttlanguage, std::string("de"));
    const ScopedPref dialogs(Pref::ttDialogs, 1);
    SetPanel(scene(), PANEL_SUMMARY, -1);
    SetPanel(scene(), PANEL_PLANAR, PANEL_PLANAR_OPTIONS);
    drive::Settle();
    panel = PlanarPanelWindow(scene()), options = PlanarOptionsWindow(scene());
    ASSERT_TRUE(panel && options);
    EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_TRK_CREATE)), "Neu");
    EXPECT_EQ(GetWindowText(GetDlgItem(options, IDC_ROTO_CRE)), "Neu");
  }
  table.Clear();
  const RECT monitor = GetRectInParent(GetDlgItem(panel, IDC_TRK_MONITOR));
  EXPECT_EQ(monitor.right - monitor.left, monitor.bottom - monitor.top);
  for (const HWND window : {panel, options}) {
    const HDC dc = GetDC(window);
    EXPECT_EQ(SendMessage(window, WM_ERASEBKGND, WPARAM(dc), 0), 1);
    EXPECT_EQ(SendMessage(window, WM_CTLCOLORSTATIC, WPARAM(dc), 0), LRESULT(GetPrefBrush(UiColor::UIBackground)));
    ReleaseDC(window, dc);
  }
}

// Closing the planar panel ends its delete and create modes: clicks in the view no longer delete or make trackers.
TEST_F(PlanarPanelTest, ClosingThePanelEndsItsDeleteAndCreateModes) {
  drive::Click(GetDlgItem(panel, IDC_TRK_DELETE));
  drive::Settle();
  ASSERT_NE(UiState(scene()).delete_trk_mode, 0);
  SetPlanarCreateArmed(true);
  SetPanel(scene(), PANEL_SUMMARY, -1);
  drive::Settle();
  ASSERT_FALSE(PlanarPanelWindow(scene()));
  EXPECT_EQ(UiState(scene()).delete_trk_mode, 0);
  EXPECT_EQ(UiState(scene()).create_trk_mode, 0);
  EXPECT_FALSE(PlanarCreateArmed());
}

// The Options panel closing after the planar panel takes the creation mode that kept its spinners live, but not the
// tracker panel's own, which that panel's Create button shows. Each panel floats in a carrier of its own here, so
// either can close alone.
TEST_F(PlanarPanelTest, ClosingTheOptionsAloneEndsTheCreationModeUnlessTheTrackerPanelHasIt) {
  struct Dock {
    MrvI& scene;
    ~Dock() { SetFloatMode(scene, FLOAT_NONE); }
  } dock{scene()};
  SetFloatMode(scene(), FLOAT_MANY);
  for (const int beside : {PANEL_SUMMARY, PANEL_TRACKER}) {
    SCOPED_TRACE(beside);
    SetPanel(scene(), PANEL_PLANAR, -1);
    SetPanel(scene(), PANEL_PLANAR_OPTIONS, -1);
    SetPanel(scene(), beside, -1);
    ClosePanel(scene(), PANEL_PLANAR);
    drive::Settle();
    ASSERT_FALSE(PlanarPanelWindow(scene()));
    ASSERT_TRUE(PlanarOptionsWindow(scene()));
    UiState(scene()).create_trk_mode = 1;
    ClosePanel(scene(), PANEL_PLANAR_OPTIONS);
    drive::Settle();
    ASSERT_FALSE(PlanarOptionsWindow(scene()));
    EXPECT_EQ(UiState(scene()).create_trk_mode, beside == PANEL_TRACKER ? 1 : 0);
    EXPECT_FALSE(PlanarOverlayInstalled(scene()));
    UiState(scene()).create_trk_mode = 0;
    ClosePanel(scene(), beside);
  }
}

// The 3-D size steps by a share of the object's world size.
TEST_F(PlanarPanelTest, TheSizeStepsByTheObjectsWorldSize) {
  scene().Begin();
  scene().Put(4.0, OBJECT, Focus(scene()).ActiveObject(), OBJ_WLDSZ);
  scene().Accept("World size");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_DOUBLE_EQ(Spinner::Find(panel, IDC_PLN_SIZE)->step, 0.02);
}

// With nothing selected the settings of the next tracker stay enabled while the tracker panel's creation mode is on,
// not for the planar "Create" alone. Else they show nothing.
TEST_F(PlanarPanelTest, WithNothingSelectedTheSettingsFollowCreate) {
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Select");
  const std::pair<int, double> kLastValues[] = {
      {IDC_PLN_AMDIFF, 0.2}, {IDC_PLN_AMCOVER, 0.6}, {IDC_PLN_AMSPREAD, 0.05}};
  for (const auto& [id, value] : kLastValues) {
    Spinner* spinner = Spinner::Find(options, id);
    ASSERT_TRUE(spinner);
    spinner->SetValue(value);
  }
  enum class Making { PlanarCreate, TrackerMode, Nothing };
  for (const Making making : {Making::PlanarCreate, Making::TrackerMode, Making::Nothing}) {
    SCOPED_TRACE(int(making));
    const bool creating = making == Making::TrackerMode;
    SetPlanarCreateArmed(making == Making::PlanarCreate);
    UiState(scene()).create_trk_mode = making == Making::TrackerMode;
    scene().RedrawAll();
    drive::Settle();
    for (const int id : {IDC_TRK_DONE, IDC_TRK_ENA, IDC_TRK_BWD, IDC_TRK_CHANNEL, IDC_PLN_AUTOMASKBTN, IDC_TRK_SPNSRX,
                         IDC_TRK_SPNSRY, IDC_PLN_SRCHROT, IDC_PLN_SRCHSCL})
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(panel, id)), creating) << id;
    EXPECT_EQ(Spinner::Find(panel, IDC_TRK_SPNSRX)->blank, !creating);
    // The Options panel's auto-mask spinners likewise, showing the values they had.
    for (const auto& [id, value] : kLastValues) {
      const Spinner* spinner = Spinner::Find(options, id);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(options, id)), creating) << id;
      EXPECT_EQ(spinner->blank, !creating) << id;
      if (creating) {
        EXPECT_DOUBLE_EQ(spinner->Value(), value) << id;
      }
    }
    if (creating) drive::Screenshot(options, "planar_options_creating");
  }
}

/// The tooltip pop-up that is up, or null.
HWND ShownTooltip() {
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
    if (IsWindowVisible(window) && Widget::Find<TooltipWidget>(window)) return window;
  return nullptr;
}

// The Options panel's tips are the table "planaropt": its twelve controls in order, each attached to its control,
// and a translation filed under the table's name reaches the panel. Resting the pointer on a control shows its tip.
TEST_F(PlanarPanelTest, TheOptionsTipsAreTheirOwnTranslatableTable) {
  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto table = std::ranges::find(owners, std::string_view("planaropt"), &TextOwner::Name);
  ASSERT_NE(table, owners.end());
  std::vector<int> ids;
  for (const auto& [id, text] : (*table)->Texts()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{IDC_PLN_UP, IDC_PLN_DN, IDC_PLN_ALPHAPOL, IDC_ROTO_CRE, IDC_ROTO_POLAR, IDC_ROTO_DEL,
                                   IDC_ROTO_CIR, IDC_ROTO_UP, IDC_ROTO_DN, IDC_PLN_AMDIFF, IDC_PLN_AMCOVER,
                                   IDC_PLN_AMSPREAD}));
  EXPECT_EQ(AttachedToolTip(GetDlgItem(options, IDC_ROTO_DEL)).text, "Delete in-plane mask (or shift-right-click it)");
  EXPECT_EQ(AttachedToolTip(GetDlgItem(options, IDC_PLN_AMSPREAD)).text,
            "Spreading. Increasing values cause the matte to expand more, to accommodate more motion in the occluding "
            "object from frame to frame.");

  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  TempFolder folder;
  const std::string owner = std::to_string(LanguageHash("planaropt"));
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(
      folder.Write("de.csv",
                   "0,0,\"header\"\n" + owner + "," + std::to_string(IDC_PLN_AMDIFF) + ",\"Differenzschwelle\"\n"),
      false));
  // Floated by "More", the panel opens again, whole on the screen.
  drive::Click(GetDlgItem(panel, IDC_PLN_MORE));
  drive::Settle();
  struct Dock {
    ~Dock() {
      SetPlanarOptionsWanted(false);
      SetPlanarCreateArmed(false);
    }
  } dock;
  options = PlanarOptionsWindow(scene());
  ASSERT_TRUE(options);
  const HWND threshold = GetDlgItem(options, IDC_PLN_AMDIFF);
  EXPECT_EQ(AttachedToolTip(threshold).text, "Differenzschwelle");
  EXPECT_EQ(AttachedToolTip(GetDlgItem(options, IDC_ROTO_CRE)).text, "Create in-plane mask in front of others");

  RECT box{};
  // A disabled control takes no pointer: the spinners are enabled while trackers are being made.
  UiState(scene()).create_trk_mode = 1;
  scene().RedrawAll();
  drive::Settle();
  ASSERT_TRUE(IsWindowEnabled(threshold));
  GetClientRect(threshold, &box);
  POINT on{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, screen = on;
  ClientToScreen(threshold, &screen);
  SetCursorPos(screen.x, screen.y);
  drive::MouseMove(threshold, on);
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 5000));
  EXPECT_EQ(Widget::Find<TooltipWidget>(ShownTooltip())->Text(), "Differenzschwelle");
  drive::Screenshot(nullptr, "planar_options_tip");
}

// A spinner notification of a control the panel writes nothing for closes the step it opened.
TEST_F(PlanarPanelTest, ASpinnerWithNothingToWriteLeavesNoStepOpen) {
  ASSERT_FALSE(scene().IsHolding());
  PlanarPanelSpinner(scene(), panel, IDC_TRK_SPNPX, 7, 0.5);
  EXPECT_FALSE(scene().IsHolding());
}

// Height is the plane's own setting, which a done tracker keeps; a typed field of view keeps a known aspect.
TEST_F(PlanarPanelTest, HeightSparesADoneTrackerAndAFieldOfViewKeepsAKnownAspect) {
  const int tracker = CreateByClicks();
  ASSERT_GE(tracker, 0);
  const int frame = View().Frame();
  scene().Begin();
  KeyLeaningPlane(tracker, frame);
  scene().Put(PLANAR_3D | PLANAR_KNOWN_ASPECT, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene().SetTkAspectKey(tracker, frame, 1.5);
  scene().Put(-0.5, TRACKER, tracker, TRACKER_PLANAR_SIZE);
  scene().Accept("Known aspect");
  scene().RedrawAll();
  drive::Settle();
  double typed = 50;  // degrees
  SendMessage(GetDlgItem(panel, IDC_PLN_FOV), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&typed), 0);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Set Planar FOV");
  const auto pose = KeyedPose(tracker, frame);
  ASSERT_TRUE(pose);
  EXPECT_NEAR(2 * std::atan(pose->tanHalfFov), 50 * std::numbers::pi / 180, 0.02);
  EXPECT_NEAR(pose->aspect, 1.5, 0.01);

  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_DONE);
  scene().Accept("Done");
  scene().RedrawAll();
  drive::Settle();
  SendMessage(panel, WM_COMMAND, IDC_PLN_HEIGHT, 0);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(TRACKER, tracker, TRACKER_PLANAR_SIZE), -0.5);
}

// "More" floats the Options panel, a second "More" docks it beside the planar panel again, and a planar panel that
// opens while it floated brings it back floating.
TEST_F(PlanarPanelTest, MoreFloatsTheOptionsPanelAndTakesItBack) {
  ASSERT_EQ(UiState(scene()).float_panel, FLOAT_NONE);
  const auto floating = [&] {
    const HWND options = PlanarOptionsWindow(scene());
    return options && !(GetWindowLong(GetParent(options), GWL_STYLE) & WS_CHILD);
  };
  drive::Click(GetDlgItem(panel, IDC_PLN_MORE));
  drive::Settle();
  EXPECT_TRUE(floating());
  EXPECT_TRUE(PlanarOptionsWanted());
  ASSERT_TRUE(PlanarPanelWindow(scene()));
  drive::Screenshot(nullptr, "planar_options_floating");
  drive::Click(GetDlgItem(PlanarPanelWindow(scene()), IDC_PLN_MORE));
  drive::Settle();
  EXPECT_FALSE(PlanarOptionsWanted());
  ASSERT_TRUE(PlanarOptionsWindow(scene()));
  EXPECT_FALSE(floating());

  drive::Click(GetDlgItem(PlanarPanelWindow(scene()), IDC_PLN_MORE));
  drive::Settle();
  ASSERT_TRUE(floating());
  SetPanel(scene(), PANEL_SUMMARY, -1);
  SetPanel(scene(), PANEL_PLANAR, -1);
  drive::Settle();
  EXPECT_TRUE(floating());
  SetPlanarOptionsWanted(false);
}

namespace {

// The planar panel's tips are the table "planarpan", one row a control, each attached to its control; the panel's
// messages are found by their English texts.
TEST_F(PlanarPanelTest, ThePanelsTipsAreTheTablePlanarpan) {
  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto table = std::ranges::find(owners, std::string_view("planarpan"), &TextOwner::Name);
  ASSERT_NE(table, owners.end());
  std::vector<int> ids;
  for (const auto& [id, text] : (*table)->Texts()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{1052, 2148, 2155, 1062, 1054, 1050, 1049, 1048, 1051, 1045, 1047, 2169,
                                   2150, 2156, 2157, 2168, 2167, 2161, 2162, 2163, 2153, 2154, 1605, 2158}));
  const struct {
    int id;
    const char* tip;
  } cases[] = {
      {IDC_TRK_CREATE,
       "Create new planar tracker: click top-left, top-right, bottom-right, bottom-left corners. Or use 'C'"},
      {IDC_PLN_LIGHTBOX, "Type of lighting compensation applied. (More takes longer.)"},
      {IDC_PLN_SRCHSCL, "Scale search size (percent change/frame)."},
      {IDC_TRK_COLOR, "Tracker (unselected) color. Right-click for default"},
  };
  for (const auto& c : cases) EXPECT_EQ(AttachedToolTip(GetDlgItem(panel, c.id)).text, c.tip) << c.id;
  // Resting the pointer on the motion-type box shows its tip.
  const HWND motion = GetDlgItem(panel, IDC_PLN_MOTYPE);
  SetPlanarCreateArmed(true);
  scene().RedrawAll();
  drive::Settle();
  struct Disarm {
    ~Disarm() { SetPlanarCreateArmed(false); }
  } disarm;
  ASSERT_TRUE(IsWindowEnabled(motion));
  RECT box{};
  GetClientRect(motion, &box);
  POINT on{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, screen = on;
  ClientToScreen(motion, &screen);
  SetCursorPos(screen.x, screen.y);
  drive::MouseMove(motion, on);
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 5000));
  EXPECT_EQ(Widget::Find<TooltipWidget>(ShownTooltip())->Text(),
            "Tracked motion axes. T=Translate, R=Rotate, S=Scale, A=Rectangle Aspect, Z=Camera Zoom (FOV).");
  drive::Screenshot(nullptr, "planar_panel_tip");
  EXPECT_EQ(PlanarPanelText("Moravelle Planar Perspective Tracker"), "Moravelle Planar Perspective Tracker");
}

// The 3-D aspect of a selected 3-D planar whose corners give no pose is the tracker panel's: the ratio of its edges
// in pixels. Here the outline crosses itself: its top and bottom edges are 1 view unit wide (a image heights, with a
// the image aspect, in units of half the height), and its sides are the diagonals of a rectangle 1 wide and 0.4 high.
TEST_F(PlanarPanelTest, TheAspectOfAPlanarWithoutAPoseIsItsEdgeRatio) {
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene().Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene().SetTkEnabled(tracker, frame, true);
  SetPlanarRefFrame(scene(), tracker, frame);
  const std::array<MvPoint, 4> flat = {MvPoint{-0.5, -0.2}, {0.5, -0.2}, {0.5, 0.2}, {-0.5, 0.2}};
  for (int k = 0; k < 4; ++k) SetCornerKey(scene(), k, tracker, frame, flat[k]);
  RunPlanarAtFrame(scene(), tracker, frame, nullptr);
  scene().ClearTkSelection();
  scene().SetTkSelected(tracker);
  scene().Accept("Flat planar");
  scene().RedrawAll();
  drive::Settle();
  const double imageAspect = scene().GetShotAspect(0);
  ASSERT_FALSE(PlanarPoseFromCorners(flat, imageAspect));
  const Spinner* aspect = Spinner::Find(panel, IDC_PLN_ASPECT);
  ASSERT_TRUE(aspect);
  EXPECT_FALSE(aspect->blank);
  EXPECT_NEAR(aspect->Value(), imageAspect / std::hypot(imageAspect, 0.4), 1e-9);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_PLN_ASPECT)));  // its reference frame
}

}  // namespace
