// Each page of the image preprocessor in the real window: a control changes the frame exactly as the engine does
// when given the same setting, as one named undo step that the dialog's Undo takes back; OK keeps everything as one
// step and Cancel leaves the shot as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/ids/camera_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "engine/frames/save_sequence.h"
#include "engine/lens/lens_grid_file.h"
#include "engine/preprocess/fetch_request.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/stabilizer.h"
#include "prep_fixture.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"
#include "support/scene/redraw_counter.h"
#include "support/scene/solved_scene.h"
#include "ui/camera/cam_view.h"
#include "ui/window/action_ids.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/cursors.h"

namespace {

using PrepPages = PrepFixture;

// One row of the page table. The same setting is made twice, by `drive` through the dialog's
// controls and by `direct` on the scene, and the two rendered frames are compared.
struct PageCase {
  int tab;
  // The undo name the edit has to leave behind; it also labels the row's failures.
  const char* step;
  std::function<void(PrepUI&)> drive;
  // Runs between the caller's Begin and Accept, so it writes to the scene without opening a step
  // of its own.
  std::function<void(MrvI&)> direct;
  // False for a setting that leaves this frame's pixels alone. The comparison works both ways, so
  // such a row also fails if the frame does change.
  bool changesFrame;
};

// Each row goes through the same cycle: edit in the dialog, undo there, make the edit directly,
// undo again. Every row therefore starts from the untouched shot, and one `base` frame serves them
// all.
TEST_F(PrepPages, EachPagesControlChangesTheFrameAsTheEngineDoes) {
  const PageCase cases[] = {
      {kTabRez, "channel invert", [](PrepUI& p) { drive::Click(GetDlgItem(p.page, IDC_PREP_INVERT)); },
       [](MrvI& s) { s.Put(1, SHOT, 0, SHOT_PREINVERT); }, true},
      {kTabFiltering, "Pre-blur", [](PrepUI& p) { Enter(p.page, IDC_PREP_BLURSPN, 2); },
       [](MrvI& s) { s.Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 2); }, true},
      {kTabColor, "Set color level", [](PrepUI& p) { Enter(p.page, IDC_PREP_COLORSPN, 0.25); },
       [](MrvI& s) { s.Track(SHOT, 0, SHOT_PRECOLOR).SetKey(0, 0.25); }, true},
      {kTabColor, "Set levels", [](PrepUI& p) { Enter(p.page, IDC_PREP_GAMMASPN, 2); },
       [](MrvI& s) {
         // A gamma of 2 is stored as the middle level: 0.5 to the power 2 is 0.25, between a low
         // of 0 and a high of 1.
         SetShotLevelsKey(s, 0, 0, {0, 0.25, 1});
       },
       true},
      {kTabCropping, "horizontal padding", [](PrepUI& p) { Enter(p.page, IDC_PREP_LCROPSPN, 24); },
       [](MrvI& s) {
         // The spinner counts pixels and the shot stores a fraction: 24 of the 96 pixel width is
         // 0.25.
         SetShotPadding(s, 0, {0.25, 0, 0, 0});
         UpdatePrepAspect(s, 0);
       },
       true},
      {kTabStabilize, "Maximum zoom", [](PrepUI& p) { Enter(p.page, IDC_GYRO_MAXSCLSPN, 3); },
       [](MrvI& s) { s.Put(3.0, SHOT, 0, SHOT_GYRO_MAXSCL); }, false},
      {kTabLens, "image scaling", [](PrepUI& p) { Enter(p.page, IDC_PREP_SCALESPN, 1.5); },
       [](MrvI& s) { s.Track(SHOT, 0, SHOT_PRESCALE).SetKey(0, 1.5); }, true},
      {kTabLensModel, "Set lens C2", [](PrepUI& p) { Enter(p.page, IDC_PREP_ALPSPN0, 0.2); },
       [](MrvI& s) { s.SetShotAdvParmKey(0, 0, 0, 0.2); }, true},
      {kTabAdjust, "stabilizer scale", [](PrepUI& p) { Enter(p.page, IDC_GYRO_DSCLSPN, 1.25); },
       [](MrvI& s) { s.Track(SHOT, 0, SHOT_GYRO_FIXSCL).SetKey(0, 1.25); }, true},
      {kTabOutput, "stabilize resample", [](PrepUI& p) { drive::Click(GetDlgItem(p.page, IDC_GYRO_ENA_RESAMPLE)); },
       [](MrvI& s) {
         // The flag is or-ed into the mode so that its other bits survive, with 0 as the starting
         // point where the shot has no mode stored.
         s.Put(s.GetOr(0, SHOT, 0, SHOT_GYRO_MODE) | GYRO_RESAMPLE, SHOT, 0, SHOT_GYRO_MODE);
         UpdatePrepAspect(s, 0);
       },
       true},
      {kTabRoi, "Region of interest", [](PrepUI& p) { Enter(p.page, IDC_PREP_RROISPN, 0.5); },
       [](MrvI& s) {
         // A region is a centre and half extents, in coordinates from -1 to 1. Half the width and
         // the full height is therefore {0.5, 1} about the centre.
         SetShotROIKey(s, 0, 0, {{0, 0}, {0.5, 1}});
       },
       true},
  };
  // Counted before the dialog opens, because OK has to fold whatever happened inside it into a
  // single step.
  const int before = scene().UndoCount();
  RunPreprocessor([&](PrepUI& prep) {
    const auto base = Shown(prep);
    // An ASSERT in here leaves the lambda, not the whole test, so the checks after RunPreprocessor
    // still run.
    ASSERT_TRUE(base);
    for (const PageCase& c : cases) {
      SCOPED_TRACE(c.step);
      ChooseTab(prep, c.tab);
      ASSERT_EQ(prep.pageIndex, c.tab);
      // The page behind this tab depends on the shot's lens type. Checking its title and first
      // label makes sure that the row's spinner really is the C2 that its undo name speaks of.
      if (c.tab == kTabLensModel) {
        EXPECT_EQ(GetWindowText(prep.page), "Rad4.Lens");
        EXPECT_EQ(GetWindowText(GetDlgItem(prep.page, IDC_PREP_ALPLAB0)), "C2");
      }
      // Taken after the page was chosen, so that the difference below is due to the control alone.
      const int steps = scene().UndoCount();
      c.drive(prep);
      const auto edited = Shown(prep);
      EXPECT_EQ(scene().UndoCount(), steps + 1);
      EXPECT_EQ(LastStep(), c.step);
      EXPECT_EQ(!SamePixels(edited.get(), base.get()), c.changesFrame);

      // The dialog's own button has to remove the step from the scene's history as well as restore
      // the picture, so both are checked.
      drive::Click(GetDlgItem(prep.controls, IDC_PREP_UNDO));
      EXPECT_EQ(scene().UndoCount(), steps);
      EXPECT_TRUE(SamePixels(Shown(prep).get(), base.get()));

      // The dialog's edit has been undone by now, so the direct edit starts from the same scene.
      // `edited` was rendered before that undo and still holds the dialog's result.
      scene().Begin();
      c.direct(scene());
      scene().Accept("direct");
      EXPECT_TRUE(SamePixels(edited.get(), Direct().get()));
      // Takes the direct edit back, or the next row would start from it and no longer match
      // `base`.
      scene().Undo();
    }
    // One step is kept for OK.
    Enter(prep.page, IDC_PREP_BROISPN, 0.75);
  });
  // The eleven rows each left nothing behind, so the region edit is all that OK has to keep. It
  // gets the dialog's name instead of its own.
  EXPECT_EQ(scene().UndoCount(), before + 1);
  EXPECT_EQ(LastStep(), "Image Preprocessor");
  EXPECT_EQ(GetShotROI(scene(), 0, 0).size.y, 0.75);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(GetShotROI(scene(), 0, 0).size.y, 1);
}

// The `false` passed to RunPreprocessor closes the dialog with Cancel.
TEST_F(PrepPages, CancelLeavesTheShotAsItWasAndAddsNoStep) {
  const int before = scene().UndoCount();
  RunPreprocessor(
      [&](PrepUI& prep) {
        ChooseTab(prep, kTabFiltering);
        Enter(prep.page, IDC_PREP_BLURSPN, 3);
        // The edit is already in the scene while the dialog is open. Cancel therefore has to take
        // it out again; there is no separate copy that could simply be dropped.
        EXPECT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 3);
      },
      false);
  EXPECT_EQ(scene().UndoCount(), before);
  EXPECT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 0);
}

TEST_F(PrepPages, GammaAndMidFollowEachOtherAndKeysModeKeysTheFrame) {
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabColor);
    Enter(prep.page, IDC_PREP_GAMMASPN, 2);
    // The middle level is 0.5 to the power of gamma, so 2 gives 0.25. The other spinner has to
    // show this without being touched.
    EXPECT_DOUBLE_EQ(Spinner::Find(prep.page, IDC_PREP_MIDLEVSPN)->Value(), 0.25);
    Enter(prep.page, IDC_PREP_MIDLEVSPN, 0.5);
    // The same relation backwards: 0.5 is 0.5 to the power 1. The tolerance allows for rounding in
    // the conversion.
    EXPECT_NEAR(Spinner::Find(prep.page, IDC_PREP_GAMMASPN)->Value(), 1, 1e-9);
    // In keys mode an edit keys the current frame instead of frame 0.
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_MAKEKEYS));
    // Moves off frame 0 first. There, an edit in keys mode and a plain edit would key the same
    // frame and couldn't be told apart.
    drive::Click(GetDlgItem(prep.controls, IDC_PB_FWD1));
    ASSERT_EQ(prep.FrameSpinnerValue(), 1);
    Enter(prep.page, IDC_PREP_COLORSPN, 0.5);
    EXPECT_TRUE(scene().Track(SHOT, 0, SHOT_PRECOLOR).IsKeyed(1));
    // Back to the key from the end.
    drive::Click(GetDlgItem(prep.controls, IDC_PB_TOEND));
    // The end is frame 2, which has no key, so stepping back by key has to land on the one just
    // set at frame 1.
    drive::Click(GetDlgItem(prep.controls, IDC_PB_BACKKEY));
    EXPECT_EQ(prep.FrameSpinnerValue(), 1);
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_MAKEKEYS));
  });
}

}  // namespace

namespace {

TEST_F(PrepPages, ALensTypeOutsideTheTableShowsTheClassicPageInsteadOfStopping) {
  scene().Begin();
  // Written straight into the scene, since the lens type list offers table entries and couldn't
  // produce this value.
  scene().Put(13, SHOT, 0, SHOT_PRELENSTYPE);
  scene().Accept("damaged");
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabLensModel);
    EXPECT_EQ(GetWindowText(prep.page), "Classic Lens");
    // Beyond the page's title, the preview has to go on producing a frame with the unknown type.
    EXPECT_TRUE(Shown(prep));
    // Choosing a lens type mends the shot.
    ChooseTab(prep, kTabLens);
    // CB_SETCURSEL changes the row without notifying the parent, so the CBN_SELCHANGE a user's
    // choice would cause is sent by hand on the next line.
    SendMessage(GetDlgItem(prep.page, IDC_PREP_LENSTYPE), CB_SETCURSEL, 0);
    SendMessage(prep.page, WM_COMMAND, MAKEWPARAM(IDC_PREP_LENSTYPE, CBN_SELCHANGE));
    drive::Settle();
    // Rows count from 0 and the stored types here from 1, so row 0 is stored as type 1.
    EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_PRELENSTYPE), 1);
    EXPECT_EQ(LastStep(), "Change lens type");
  });
}

}  // namespace

namespace {

// Two dialogs are nested here. Each callback is registered before the action that opens its
// window, and the inner one closes the preprocessor before the outer one presses OK in the shot's
// settings.
TEST_F(PrepPages, TheShotDialogsPreprocessorButtonOpensItForTheShot) {
  bool edited = false;
  drive::WhenShown(" Settings (", [&](HWND full) {
    drive::WhenShown("Image Preprocessor", [&](HWND) {
      PrepUI* prep = OpenPrepUI();
      ASSERT_TRUE(prep);
      ChooseTab(*prep, kTabFiltering);
      Enter(prep->page, IDC_PREP_BLURSPN, 2);
      // Posted, not sent, so that this callback can return before the dialog handles OK and goes
      // away.
      PostMessage(prep->controls, WM_COMMAND, IDOK);
    });
    drive::Click(PushButton::Find(full, 1398)->window);
    // The settings dialog may be closed only after the preprocessor over it has gone, hence the
    // wait before its OK is pressed.
    ASSERT_TRUE(drive::WaitUntil([] { return !OpenPrepUI(); }, 20000));
    drive::Settle();
    drive::Click(PushButton::Find(full, IDOK)->window);
    // Set as the last act, so an ASSERT that fails earlier in this callback leaves it false and
    // the wait below reports it.
    edited = true;
  });
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return edited; }, 20000));
  drive::Settle();
  EXPECT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 2);
  // A single undo has to bring the blur back to 0, although the edit passed through two dialogs.
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 0);
}

}  // namespace

namespace {

TEST_F(PrepPages, ADragOfASpinnerIsOneStepThatUndoTakesBack) {
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabFiltering);
    HWND blur = GetDlgItem(prep.page, IDC_PREP_BLURSPN);
    const int steps = scene().UndoCount();
    const POINT middle = drive::CenterOf(blur);
    drive::MouseDown(blur, middle);
    // Forty moves of 3 pixels, 120 in all. If each were a step of its own, the count below would
    // grow by 40 instead of 1.
    for (int x = 1; x <= 40; ++x) drive::MouseMove(blur, POINT{middle.x + 3 * x, middle.y});
    // Released where the last move ended, so that letting go adds no further change.
    drive::MouseUp(blur, POINT{middle.x + 120, middle.y});
    drive::Settle();
    // How much blur 120 pixels give isn't fixed here. What counts is that it is clearly more than
    // nothing and that the spinner and the scene agree on it.
    const double dragged = scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0);
    EXPECT_GT(dragged, 0.5);
    EXPECT_EQ(Spinner::Find(prep.page, IDC_PREP_BLURSPN)->Value(), dragged);
    EXPECT_EQ(scene().UndoCount(), steps + 1);
    EXPECT_EQ(LastStep(), "Pre-blur");
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_UNDO));
    EXPECT_EQ(scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0), 0);
    EXPECT_EQ(scene().UndoCount(), steps);
  });
}

}  // namespace

namespace {

// The flag is set by the first click, and the preview then equals the frame taken before the blur.
// The second click brings the blur back without its being entered again, so the switch affects
// what is shown and not the setting.
TEST_F(PrepPages, TheEnableSwitchShowsTheFrameWithoutItsFiltersAndColours) {
  RunPreprocessor([&](PrepUI& prep) {
    const auto plain = Shown(prep);
    ChooseTab(prep, kTabFiltering);
    Enter(prep.page, IDC_PREP_BLURSPN, 3);
    const auto blurred = Shown(prep);
    // Without a visible blur the comparisons below would hold whatever the switch did.
    ASSERT_FALSE(SamePixels(plain.get(), blurred.get()));
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ENABLE));
    EXPECT_TRUE(prep.view->enable);
    EXPECT_TRUE(SamePixels(Shown(prep).get(), plain.get()));
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ENABLE));
    EXPECT_TRUE(SamePixels(Shown(prep).get(), blurred.get()));
  });
}

TEST_F(PrepPages, ARegionDraggedPastTheDisplaysEdgeGoesOnFromTheOtherSide) {
  RunPreprocessor([&](PrepUI& prep) {
    PrepImageView& view = *prep.view;
    const int frame = scene().CurrentFrame();
    const PrepROI start = GetShotROI(scene(), 0, frame);
    // The middle of the region's left side, then straight left to the display's edge.
    const IPoint side = view.ToView(1, {start.center.x - start.size.x, start.center.y});
    drive::MouseDown(view.window, {side.x, side.y});
    // The window's corner in screen coordinates. A client x of -origin.x is then screen x 0, the
    // display's left edge.
    POINT origin{0, 0};
    ClientToScreen(view.window, &origin);
    drive::MouseMove(view.window, {-origin.x, side.y});
    drive::Settle();
    const PrepROI atEdge = GetShotROI(scene(), 0, frame);
    EXPECT_LT(atEdge.center.x, start.center.x);
    // The pointer was put at the right side; a move event there is no move at all.
    const IPoint pointer = PointerScreenPos();
    // The right half is enough to show that the pointer was carried over; its exact column isn't
    // tied down.
    EXPECT_GT(pointer.x, WrapDisplaySize().x / 2);
    // Moving the pointer by program brings a move event as well. Taken for a drag, it would throw
    // the region back by nearly the width of the display.
    drive::MouseMove(view.window, {pointer.x - origin.x, side.y});
    drive::Settle();
    EXPECT_NEAR(GetShotROI(scene(), 0, frame).center.x, atEdge.center.x, 1e-9);
    drive::MouseUp(view.window, {pointer.x - origin.x, side.y});
    drive::Settle();
    EXPECT_EQ(LastStep(), "Drag ROI");
  });
}

// Undo puts back the check lines as they were before the line was drawn, the modified flag and frame with them;
// redo puts back the drawn line as the first undo found it.
TEST_F(PrepPages, UndoAndRedoPutBackTheCheckLinesWholeState) {
  RunPreprocessor([&](PrepUI& prep) {
    // The button is a switch: this click starts drawing check lines, and the same click after the
    // drag ends it.
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    const POINT middle = drive::CenterOf(prep.view->window);
    drive::Drag(prep.view->window, {middle.x - 60, middle.y - 30}, {middle.x + 60, middle.y + 30});
    drive::Settle();
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    // A copy, because undo and redo change the live buffer that PrepCheckLines refers to.
    const CheckLineBuffer drawn = PrepCheckLines();
    ASSERT_EQ(drawn.lines.size(), 1u);
    ASSERT_TRUE(drawn.modified);
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_UNDO));
    EXPECT_TRUE(PrepCheckLines().lines.empty());
    EXPECT_EQ(PrepCheckLines().modified, 0);
    // Frame and selection are both -1 as long as no line has been drawn.
    EXPECT_EQ(PrepCheckLines().frame, -1);
    EXPECT_EQ(PrepCheckLines().selection, -1);
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_REDO));
    ASSERT_EQ(PrepCheckLines().lines.size(), 1u);
    EXPECT_EQ(PrepCheckLines().lines[0].end.x, drawn.lines[0].end.x);
    EXPECT_EQ(PrepCheckLines().modified, 1);
    EXPECT_EQ(PrepCheckLines().frame, drawn.frame);
    EXPECT_EQ(PrepCheckLines().selection, drawn.selection);
  });
}

TEST_F(PrepPages, ACheckLineDrawnInThePreviewShowsInTheCameraViewAndIsStoredAsShown) {
  Send(IDK_LAYOUT_CAMERA);
  // Check lines show in the camera view while the lens panel is current.
  scene().primaryPanel = PANEL_LENS;
  drive::Settle();
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_FALSE(views.empty());
  const HWND camera = views.front()->hwnd;
  // Draws the camera view, saves it as a PNG in the test's folder and returns the file's bytes, so
  // that two pictures can be compared as strings.
  const auto picture = [&](const char* name) {
    scene().RedrawAll();
    // Paints the window at once, so the screenshot can't catch the picture from before the redraw.
    UpdateWindow(camera);
    drive::Settle();
    const std::string path = folder.File(std::string(name) + ".png");
    EXPECT_TRUE(drive::SaveScreenshot(camera, path));
    drive::Screenshot(camera, name);
    return ReadWholeFile(path).value_or("");
  };
  std::vector<CheckLine> edited;
  RunPreprocessor([&](PrepUI& prep) {
    // The fallback holds one line, so a size of 0 means that a list is there and is empty. A
    // missing list would give 1 and fail.
    EXPECT_EQ(CheckLinesBeingEdited(scene(), scene().GetShotCamera(0)).value_or(std::vector<CheckLine>{{}}).size(), 0u);
    const std::string before = picture("without_line");
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    const POINT middle = drive::CenterOf(prep.view->window);
    drive::Drag(prep.view->window, {middle.x - 60, middle.y - 30}, {middle.x + 60, middle.y + 30});
    drive::Settle();
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    ASSERT_EQ(PrepCheckLines().lines.size(), 1u);
    // Taken while the dialog is open, since no list is returned once it has closed. These are the
    // positions the stored line is measured against below.
    edited = CheckLinesBeingEdited(scene(), scene().GetShotCamera(0)).value_or(std::vector<CheckLine>{});
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_NE(picture("with_line"), before);
  });
  EXPECT_FALSE(CheckLinesBeingEdited(scene(), scene().GetShotCamera(0)).has_value());
  // Closed with OK, the camera holds the line where the camera view showed it.
  const int object = scene().GetShotCamera(0);
  // One line is stored as two points, its start at index 0 and its end at index 1.
  ASSERT_EQ(scene().CountOrZero(OBJECT, object, OBJ_CKLINE), 2);
  const MvPoint start = scene().Get<MvPoint>(OBJECT, object, OBJ_CKLINE, 0);
  const MvPoint end = scene().Get<MvPoint>(OBJECT, object, OBJ_CKLINE, 1);
  EXPECT_NEAR(start.x, edited[0].start.x, 1e-5);
  EXPECT_NEAR(start.y, edited[0].start.y, 1e-5);
  EXPECT_NEAR(end.x, edited[0].end.x, 1e-5);
  EXPECT_NEAR(end.y, edited[0].end.y, 1e-5);
  // Rules out a line shrunk to a point, which could satisfy the comparisons above with nothing
  // really drawn.
  EXPECT_GT(std::abs(end.x - start.x), 0.1);
}

TEST_F(PrepPages, ALassoIsMarchingAntsOfWhiteAndBlackEveryEightPixels) {
  RunPreprocessor([&](PrepUI& prep) {
    PrepImageView& view = *prep.view;
    const POINT middle = drive::CenterOf(view.window);
    const POINT start{middle.x - 60, middle.y - 30};
    drive::MouseDown(view.window, start);
    // The first three moves run 90 pixels along one row, which gives a straight side to sample.
    // The last turns the corner, so the lasso isn't just a line.
    for (const POINT at : {POINT{start.x + 30, start.y}, POINT{start.x + 60, start.y}, POINT{start.x + 90, start.y},
                           POINT{start.x + 90, start.y + 40}})
      drive::MouseMove(view.window, at);
    // The pixels are read while the button is still down, because letting go empties the lasso.
    Redraw(view.window);
    // Along the first side, from the press: white for 8 pixels, black for the next 8, white again.
    const auto at = [&](int x) { return drive::PixelAt(view.window, {start.x + x, start.y}); };
    // Samples at 4, 12, 20 and 28 lie in the middle of the runs 0-7, 8-15, 16-23 and 24-31, away
    // from the pixels where the colour changes.
    EXPECT_EQ(at(4), RGB(255, 255, 255));
    EXPECT_EQ(at(12), RGB(0, 0, 0));
    EXPECT_EQ(at(20), RGB(255, 255, 255));
    EXPECT_EQ(at(28), RGB(0, 0, 0));
    drive::MouseUp(view.window, {start.x + 90, start.y + 40});
    drive::Settle();
    EXPECT_TRUE(view.lasso.empty());
  });
}

TEST_F(PrepPages, TheCameraViewGetsTheDialogsMappingForObjectsOfItsShotOnly) {
  scene().Begin();
  // The new camera has a shot of its own, so the two cameras stand for an object of the edited
  // shot and one outside it.
  const int other = scene().NewCamera();
  scene().Accept("New camera");
  const int camera = scene().GetShotCamera(0), otherShot = scene().GetObjShot(other);
  EXPECT_EQ(PrepViewMapping(scene(), camera).Mapper(), nullptr);
  RunPreprocessor([&](PrepUI&) {
    // Kept in a variable so that the mapping outlives the several uses of the pointer it hands
    // out.
    const PrepViewMapping mapping(scene(), camera);
    ASSERT_NE(mapping.Mapper(), nullptr);
    EXPECT_EQ(mapping.Mapper()->workWidth, 96);
    EXPECT_EQ(mapping.Mapper()->workHeight, 54);
    EXPECT_EQ(PrepViewMapping(scene(), other).Mapper(), nullptr);
    // No object at all, given as -1, gets no mapping either.
    EXPECT_EQ(PrepViewMapping(scene(), -1).Mapper(), nullptr);
  });
  EXPECT_EQ(PrepViewMapping(scene(), camera).Mapper(), nullptr);

  // A shot without footage is mapped at the standard size.
  bool ran = false;
  drive::WhenShown("Image Preprocessor", [&](HWND) {
    drive::Settle();
    const PrepViewMapping mapping(scene(), other);
    EXPECT_TRUE(mapping.Mapper() && mapping.Mapper()->workWidth == 1920 && mapping.Mapper()->workHeight == 1080);
    // The roles are now reversed: with the other shot being edited, the first camera is the one
    // left without a mapping.
    EXPECT_EQ(PrepViewMapping(scene(), camera).Mapper(), nullptr);
    ran = true;
    PostMessage(OpenPrepUI()->controls, WM_COMMAND, IDCANCEL);
  });
  // The callback above has to be in place first, because this call returns after the dialog has
  // closed. Cancel makes it return 0.
  EXPECT_EQ(ShowImagePreprocessor(scene(), MainWindowOf(scene()), otherShot, false), 0);
  // Without this, a dialog that never appeared would skip the checks in the callback unnoticed.
  EXPECT_TRUE(ran);
}

TEST_F(PrepPages, TheCameraViewShowsTheEditedCheckLinesAtTheScenesFrame) {
  scene().Begin();
  // The scaling has to differ between the frames, or lines mapped at the wrong frame would look
  // right.
  scene().Track(SHOT, 0, SHOT_PRESCALE).SetKey(0, 1.0);
  scene().Track(SHOT, 0, SHOT_PRESCALE).SetKey(2, 2.0);
  scene().Accept("Set image scaling");
  const int camera = scene().GetShotCamera(0);
  RunPreprocessor([&](PrepUI& prep) {
    // Put straight into the dialog's buffer, so the same line is seen at both frames without any
    // mouse rounding.
    PrepCheckLines().lines = {{{0.2, 0.1}, {0.4, -0.1}, 0}};
    drive::Click(GetDlgItem(prep.controls, IDC_PB_REWIND));
    const std::vector<CheckLine> first = CheckLinesBeingEdited(scene(), camera).value_or(std::vector<CheckLine>{});
    drive::Click(GetDlgItem(prep.controls, IDC_PB_TOEND));
    ASSERT_EQ(scene().CurrentFrame(), 2);
    const std::vector<CheckLine> last = CheckLinesBeingEdited(scene(), camera).value_or(std::vector<CheckLine>{});
    ASSERT_TRUE(first.size() == 1 && last.size() == 1);
    // Twice the image scaling at the last frame: the lines lie twice as far out.
    EXPECT_NEAR(last[0].end.x, 2 * first[0].end.x, 1e-6);
    EXPECT_NEAR(last[0].end.y, 2 * first[0].end.y, 1e-6);
  });
}

// The output page's "Save sequence" shows the dialog over the preprocessor, for the shot being edited, and the dialog
// can be used while the preprocessor waits.
TEST_F(PrepPages, SaveSequenceFromTheOutputPageOpensOverThePage) {
  // A copy of the real dialog function. The replacement forwards to it, and it is put back after
  // the run, because the replacement refers to locals of this test.
  const auto dialog = SaveSequenceDialog();
  std::vector<std::pair<HWND, int>> asked;
  SaveSequenceDialog() = [&](MrvI& shown, HWND parent, const MovieOutputSettings& settings) {
    asked.emplace_back(parent, settings.shot);
    return dialog(shown, parent, settings);
  };
  HWND page = nullptr, owner = nullptr, preprocessor = nullptr;
  bool usable = false;
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabOutput);
    page = prep.page;
    preprocessor = GetTopLevelWindow(prep.page);
    drive::WhenShown("Save Processed Image Sequence", [&](HWND saving) {
      // The dialog is asked for with the page as its parent, but a page is a child window. Owner
      // and page are therefore both reduced to their top-level windows before they are compared.
      owner = GetTopLevelWindow(GetWindow(saving, GW_OWNER));
      usable = IsWindowEnabled(saving);
      PostMessage(saving, WM_COMMAND, IDCANCEL, 0);
    });
    // The callback for the save dialog is registered before this click, so it is ready to cancel
    // the dialog that the click opens.
    drive::Click(GetDlgItem(prep.page, IDC_GYRO_SAVESEQ));
    drive::Settle();
  });
  SaveSequenceDialog() = dialog;
  // Exactly one request, from the output page and for shot 0.
  EXPECT_EQ(asked, (std::vector<std::pair<HWND, int>>{{page, 0}}));
  EXPECT_EQ(owner, preprocessor);
  EXPECT_NE(owner, mainWindow());
  EXPECT_TRUE(usable);
}

// With the rectangle lasso chosen, the second point makes the lasso the rectangle from the press to it.
TEST_F(PrepPages, ARectangleLassoTakesTheCornersFromThePressToThePointer) {
  UiState(scene()).rectangular_lasso = 1;
  RunPreprocessor([&](PrepUI& prep) {
    PrepImageView& view = *prep.view;
    const POINT middle = drive::CenterOf(view.window);
    const POINT start{middle.x - 40, middle.y - 20}, end{middle.x + 30, middle.y + 25};
    drive::MouseDown(view.window, start);
    drive::MouseMove(view.window, end);
    // The order matters, since the lists are compared element by element: from the press down its
    // own side, across to the pointer, then up to the press's height.
    const std::vector<MvPoint> corners{MvPoint(start.x, start.y), MvPoint(start.x, end.y), MvPoint(end.x, end.y),
                                       MvPoint(end.x, start.y)};
    // Checked before the button goes up, while the lasso is still there.
    EXPECT_EQ(view.lasso, corners);
    drive::MouseUp(view.window, end);
  });
  // The choice is put back to the free lasso, as it lives in the interface state and not in the
  // shot.
  UiState(scene()).rectangular_lasso = 0;
}

// On a solved camera the view shows a solved tracker where the camera films its point, even at a frame where the
// tracker has no position of its own.
TEST_F(PrepPages, OnASolvedCameraTrackersShowWhereTheirPointsAreFilmed) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 3, .trackers = 2});
  const std::vector<int> trackers = scene().ObjTrackers(0);
  // With flags of 0 the second tracker has no valid position at frame 0, though its coordinates
  // are kept. It can then appear in the view by its solved point alone.
  scene().SetTkPos(trackers[1], 0, 0, scene().GetTkUV(trackers[1], 0));
  scene().Accept("Solved");
  RunPreprocessor([&](PrepUI& prep) {
    std::vector<int> shown;
    for (const PrepImageView::VisibleTracker& tracker : prep.view->VisibleTrackers()) {
      shown.push_back(tracker.tracker);
      const std::optional<MvPoint> filmed = scene().GetTkPredictedUV(tracker.tracker, prep.view->frame);
      ASSERT_TRUE(filmed);
      EXPECT_NEAR(Length(tracker.position - *filmed), 0, 1e-9);
    }
    // The loop checks the trackers that are shown; this makes sure that none is missing, the
    // second one above all.
    EXPECT_EQ(shown, trackers);
  });
}

// Each step of an edit in the image is reported to the dialog. A region is picked where the current frame shows it,
// even while its edits key frame 0, and a dragged corner gets the pointer back on it when let go.
TEST_F(PrepPages, EachEditInTheImageIsReportedAndADraggedCornerGetsThePointerBack) {
  constexpr int kFrame = 2;
  scene().Begin();
  Focus(scene()).SetFrame(kFrame);
  // The two keys differ on purpose. The corner lies at (0.5, 0.5) on frame 0 and at (0.1 + 0.4,
  // 0.05 + 0.35) = (0.5, 0.4) on frame 2, so a press at the latter shows which region is being
  // picked.
  SetShotROIKey(scene(), 0, 0, {{0, 0}, {0.5, 0.5}});
  SetShotROIKey(scene(), 0, kFrame, {{0.1, 0.05}, {0.4, 0.35}});
  const MvPoint trackerAt{-0.6, -0.6};
  const int tracker = scene().NewTracker(scene().GetShotCamera(0));
  scene().SetTkPos(tracker, kFrame, TK_VALID | TK_ENABLED, trackerAt);
  scene().SetTkEnabled(tracker, kFrame, true);
  scene().Accept("Keyed region");
  RunPreprocessor([&](PrepUI& prep) {
    PrepImageView& view = *prep.view;
    // With keys mode off, the drag edits the key at frame 0 while frame 2 is on screen.
    ASSERT_FALSE(view.makeKeys);
    std::vector<int> actions;
    Connect(&view, &PrepImageView::UserAction, [&](int action) { actions.push_back(action); });
    // True if at least one report came in and all of them name this action. It empties the list,
    // so each call judges the edit made since the last one.
    const auto reported = [&](int action) {
      const bool only = !actions.empty() && std::ranges::all_of(actions, [&](int a) { return a == action; });
      actions.clear();
      return only;
    };

    const PrepROI shown = GetShotROI(scene(), 0, kFrame);
    const IPoint corner = view.ToView(1, shown.center + shown.size);
    drive::MouseDown(view.window, {corner.x, corner.y});
    EXPECT_EQ(view.mode, PrepImageView::kSizeROI);
    drive::MouseMove(view.window, {corner.x + 12, corner.y + 8});
    drive::MouseUp(view.window, {corner.x + 12, corner.y + 8});
    drive::Settle();
    EXPECT_EQ(LastStep(), "Drag ROI");
    EXPECT_TRUE(reported(PrepImageView::kSizeROI));
    // Read from the view's own region, the one the drag has been changing, and turned into screen
    // coordinates below to match the pointer's.
    const IPoint dragged = view.ToView(1, view.roi.center + view.roi.size);
    POINT screen{dragged.x, dragged.y};
    ClientToScreen(view.window, &screen);
    EXPECT_EQ(PointerScreenPos(), (IPoint{screen.x, screen.y}));

    view.showOverlays = true;  // as the dialog's "Show" sets it
    const IPoint onTracker = view.ToView(0, trackerAt);
    drive::Click(view.window, {onTracker.x, onTracker.y});
    EXPECT_EQ(LastStep(), "Select tracker");
    EXPECT_TRUE(reported(PrepImageView::kPickTracker));

    // Away from the tracker at (-0.6, -0.6) and from the region, so the press picks up neither and
    // starts a lasso.
    const IPoint empty = view.ToView(0, {-0.9, 0.9});
    drive::Drag(view.window, {empty.x, empty.y}, {empty.x + 20, empty.y - 20});
    drive::Settle();
    EXPECT_EQ(LastStep(), "Lasso Selection");
    EXPECT_TRUE(reported(PrepImageView::kLasso));

    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    // Drops whatever the switch itself may have reported, leaving the reports of the drag.
    actions.clear();
    drive::Drag(view.window, {empty.x, empty.y}, {empty.x + 30, empty.y - 10});
    drive::Settle();
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    EXPECT_EQ(LastStep(), "Move checkline");
    EXPECT_TRUE(reported(PrepImageView::kCheckLine));
  });
}

// A Control-middle drag scrubs through the frames at the Control rate, a fiftieth of a frame a pixel, all the way.
TEST_F(PrepPages, AControlMiddleDragScrubsAtTheControlRateThroughout) {
  RunPreprocessor([&](PrepUI& prep) {
    PrepImageView& view = *prep.view;
    Focus(scene()).SetFrame(0);
    const IPoint from = view.ToView(0, {0, 0});
    drive::MouseDown(view.window, {from.x, from.y}, drive::Button::Middle, drive::kControl);
    ASSERT_EQ(view.mode, PrepImageView::kScrub);
    // 30 pixels on, then 60: a frame at 0.02 a pixel, where the plain rate of 0.1 would reach the last frame, 2.
    for (const int dx : {30, 60}) drive::MouseMove(view.window, {from.x + dx, from.y}, drive::kControl);
    drive::MouseUp(view.window, {from.x + 60, from.y}, drive::Button::Middle, drive::kControl);
    drive::Settle();
    EXPECT_EQ(Focus(scene()).CurrentFrame(), 1);
    EXPECT_EQ(view.mode, 0);
  });
}

// The POI offers a move only where a press would drag it: once the stabiliser has reference keys.
TEST_F(PrepPages, ThePointOfInterestShowsTheMoveCursorOnlyWithReferenceKeys) {
  RunPreprocessor([&](PrepUI& prep) {
    PrepImageView& view = *prep.view;
    const IPoint poi = view.ToView(1, scene().GetShotPOI(0, view.frame));
    EXPECT_NE(view.CursorFor(poi), CursorShape::Move);
    scene().Begin();
    // Three default vectors: that keys exist is what turns the cursor on, not what they hold.
    const std::vector<Vector> references(3);
    WriteStabTrack(scene(), StabTrack::Reference, 0, references);
    scene().Accept("Reference keys");
    // The point is looked up again instead of reusing `poi`, so the check holds even if the new
    // keys move it in the view.
    EXPECT_EQ(view.CursorFor(view.ToView(1, scene().GetShotPOI(0, view.frame))), CursorShape::Move);
  });
}

}  // namespace

namespace {

// Add Checkline, and a lens preset or colour map opened from a file, redraw the preview and every view: the images
// change with them, and the camera view shows the check lines being drawn.
TEST_F(PrepPages, AddCheckLineAndTheFilesOpenedOnTheLensAndColorPagesRedrawTheViews) {
  const std::string cube = folder.File("identity.cube"), lens = folder.File("grid.lni");
  // The smallest identity map: size 2 needs 2 x 2 x 2 = 8 rows, with red changing fastest. Each
  // corner of the colour cube maps to itself.
  ASSERT_TRUE(WriteWholeFile(cube, "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
  LensGridResult grid;
  grid.n = {-0.02, 0.004, 0, 0};
  grid.aspect = 1.5;
  grid.shot = 0;
  scene().Begin();
  ASSERT_TRUE(WriteLensGridFile(scene(), grid, lens, "Grid"));
  scene().Accept("Write lens");
  RunPreprocessor([&](PrepUI& prep) {
    // Created once the dialog is up, so the redraws of opening it aren't counted.
    const RedrawCounter counter;
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    drive::Settle();
    EXPECT_EQ(counter.redraws, 1) << "Add Checkline";
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    drive::Settle();
    EXPECT_EQ(counter.redraws, 2) << "Add Checkline off";
    const struct {
      int tab, button;
      std::string file;
      const char* step;
    } opens[] = {{kTabLens, IDC_PREP_OPENLENS, lens, "Set lens preset to file"},
                 {kTabColor, IDC_PREP_OPENCOLOR, cube, "Set colormap to file"}};
    for (const auto& open : opens) {
      SCOPED_TRACE(open.step);
      ChooseTab(prep, open.tab);
      const int before = counter.redraws;
      // Registered before the button's message goes out, since the file dialog runs modally from
      // within it.
      drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(open.file)); });
      // Posted, because a sent message wouldn't return until the file dialog had closed, and the
      // wait below couldn't start.
      PostMessage(prep.page, WM_COMMAND, open.button, 0);
      ASSERT_TRUE(drive::WaitUntil([&] { return LastStep() == open.step; }));
      drive::Settle();
      // At least one more redraw than after the page was chosen. The exact number is left open
      // here, unlike for Add Checkline.
      EXPECT_GT(counter.redraws, before);
    }
  });
}

}  // namespace
