// Notes in the perspective view's own window, driven with the mouse.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/windows/floating_perspective.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

class PerspectNotesWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPref(Pref::perModeToggleMode, 0);
    SetShotLength(20);
    Send(IDM_LAUNCH_PERSP);
    window = PlaceFloatingPerspective(kWidth, kHeight);
    ASSERT_TRUE(window);
    view = Perspect::Of(window);
    ASSERT_TRUE(view);
    // Nothing else lies under the notes.
    view->display.showGrid = false;
    view->display.handles = ManipulatorMode::None;
    scene().Begin();
    scene().Put(0, OBJECT, 0, OBJ_SHOW);
    scene().view_flags |= VIEW_NOTES;
    scene().Accept("Hide the camera");
  }

  /// A note shown on every frame, at `place`.
  int AddNote(const std::string& text, MvPoint place, bool stationary) {
    scene().Begin();
    const int note = scene().AddNote();
    scene().PutS(text, NOTE, note, NOTE_TEXT);
    scene().Put(stationary ? 1 : 0, NOTE, note, NOTE_STATIONARY);
    scene().SetNotePos(note, place);
    scene().Put(19, NOTE, note, NOTE_END);
    scene().Accept("Note");
    Redraw();
    return note;
  }

  void Redraw() {
    scene().RedrawAll();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
  }

  /// The window point of a note's anchor: (-0.5, -0.5) is a quarter of the way across and down.
  static POINT Anchor(MvPoint place) {
    return {int(std::lround((1 + place.x) / 2 * kWidth - 0.5)), int(std::lround((1 + place.y) / 2 * kHeight - 0.5))};
  }

  HWND window = nullptr;
  Perspect* view = nullptr;
};

TEST_F(PerspectNotesWindowTest, ANoteIsHitInsideItsBoxAndItsTipNamesIt) {
  const MvPoint place{-0.5, -0.5};
  const int note = AddNote("Check the corner", place, true);
  const POINT anchor = Anchor(place);
  const MvPoint size = view->measureText("Check the corner");
  const int right = anchor.x + int(std::ceil(size.x)) + 12, bottom = anchor.y + int(std::ceil(size.y)) + 12;
  const int frame = view->Frame();
  // The box opens right and down from an anchor in the upper left quarter; its edges are half open.
  EXPECT_EQ(view->HitNote(frame, {double(anchor.x), double(anchor.y)}), note);
  EXPECT_EQ(view->HitNote(frame, {double(right - 1), double(bottom - 1)}), note);
  EXPECT_EQ(view->HitNote(frame, {double(anchor.x - 1), double(anchor.y + 5)}), -1);
  EXPECT_EQ(view->HitNote(frame, {double(right), double(anchor.y + 5)}), -1);
  EXPECT_EQ(view->HitNote(frame, {double(anchor.x + 5), double(bottom)}), -1);
  EXPECT_EQ(PerspectTipText(*view, {anchor.x + 5, anchor.y + 5}),
            "Note" + std::to_string(scene().Get<int>(NOTE, note, NOTE_NUMBER)) + ", all cameras");

  // The later note lies on top; hidden notes, or notes of other frames, are not hit.
  const int later = AddNote("On top", place, true);
  EXPECT_EQ(view->HitNote(frame, {double(anchor.x + 3), double(anchor.y + 3)}), later);
  scene().Begin();
  scene().Put(0, NOTE, later, NOTE_SHOW);
  scene().Accept("Hide");
  EXPECT_EQ(view->HitNote(frame, {double(anchor.x + 3), double(anchor.y + 3)}), note);
  EXPECT_EQ(view->HitNote(frame + 30, {double(anchor.x + 3), double(anchor.y + 3)}), -1);
  scene().view_flags &= ~VIEW_NOTES;
  EXPECT_EQ(view->HitNote(frame, {double(anchor.x + 3), double(anchor.y + 3)}), -1);
}

TEST_F(PerspectNotesWindowTest, DraggingANoteMovesItAsOneUndoStepAndAJitterOrEscapeLeavesIt) {
  const MvPoint place{-0.5, -0.5};
  const int note = AddNote("Drag me", place, true);
  const POINT anchor = Anchor(place);
  const POINT inside{anchor.x + 8, anchor.y + 8};
  const int steps = scene().UndoCount();

  // A stationary note follows the pointer across the window: 64 by 36 pixels are a tenth of it each way.
  drive::Drag(window, inside, {inside.x + 64, inside.y + 36});
  drive::Settle();
  drive::Screenshot(window, "perspect_note_dragged");
  MvPoint moved = scene().GetNotePos(note);
  EXPECT_NEAR(moved.x, place.x + 0.2, 1e-9);
  EXPECT_NEAR(moved.y, place.y + 0.2, 1e-9);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_EQ(UndoName(), "Moved note");
  EXPECT_EQ(view->drag, PerspectDrag::None);
  scene().Undo();
  EXPECT_EQ(scene().GetNotePos(note), place);
  Redraw();

  // Less than four pixels across and down together is a jitter: no move and no undo step.
  const int before = scene().UndoCount();
  drive::Drag(window, inside, {inside.x + 2, inside.y + 1});
  drive::Settle();
  EXPECT_EQ(scene().GetNotePos(note), place);
  EXPECT_EQ(scene().UndoCount(), before);

  // Escape in the middle of a drag takes it back.
  drive::MouseDown(window, inside);
  drive::MouseMove(window, {inside.x + 40, inside.y + 20});
  drive::Settle();
  EXPECT_NE(scene().GetNotePos(note), place);
  drive::Key(VK_ESCAPE);
  drive::MouseUp(window, {inside.x + 40, inside.y + 20});
  drive::Settle();
  EXPECT_EQ(scene().GetNotePos(note), place);
  EXPECT_EQ(scene().UndoCount(), before);
  EXPECT_EQ(view->drag, PerspectDrag::None);
}

// A jitter inside a note's dead zone writes no position on the status line; a drag past it does.
TEST_F(PerspectNotesWindowTest, ANoteJitterWritesNoPositionOnTheStatusLine) {
  const MvPoint place{-0.5, 0.5};
  AddNote("Low", place, true);
  // In the lower half the box opens upwards from its anchor.
  const POINT anchor = Anchor(place);
  const POINT inside{anchor.x + 8, anchor.y - 8};
  ASSERT_TRUE(view->GridPointAt({double(inside.x + 2), double(inside.y + 1)}));
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  drive::MouseDown(window, inside);
  drive::Settle();
  ASSERT_EQ(view->drag, PerspectDrag::Note);
  shown.clear();
  drive::MouseMove(window, {inside.x + 2, inside.y + 1});
  drive::Settle();
  const std::string jittered = shown;
  drive::MouseMove(window, {inside.x + 20, inside.y + 1});
  drive::Settle();
  const std::string dragged = shown;
  drive::MouseUp(window, {inside.x + 20, inside.y + 1});
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
  EXPECT_EQ(jittered, "");
  EXPECT_EQ(dragged.rfind("X: ", 0), 0u) << dragged;
}

TEST_F(PerspectNotesWindowTest, ANoteOfTheImageMovesByTheTravelOverTheTwoDZoom) {
  const MvPoint place{-0.2, -0.3};
  const int note = AddNote("In the image", place, false);
  view->zoom2D = 2;
  Redraw();
  // Zoomed about the centre, the anchor lies twice as far from it.
  const POINT anchor{int(std::lround((1 + 2 * place.x) / 2 * kWidth - 0.5)),
                     int(std::lround((1 + 2 * place.y) / 2 * kHeight - 0.5))};
  ASSERT_EQ(view->HitNote(view->Frame(), {double(anchor.x + 6), double(anchor.y + 6)}), note);
  const POINT inside{anchor.x + 6, anchor.y + 6};
  drive::Drag(window, inside, {inside.x + 64, inside.y - 36});
  drive::Settle();
  const MvPoint moved = scene().GetNotePos(note);
  EXPECT_NEAR(moved.x, place.x + 0.1, 1e-9);
  EXPECT_NEAR(moved.y, place.y - 0.1, 1e-9);
  EXPECT_EQ(UndoName(), "Moved note");
}

// In a window 804 by 364 pixels the anchor of a note at (-0.5, -0.5) falls on (200.5, 90.5): it goes to the even
// pixel (200, 90), for a note pinned to the window and for a note of the image alike, and the box is drawn and hit
// from there.
TEST_F(PerspectNotesWindowTest, AnAnchorOnAHalfPixelGoesToTheEvenPixel) {
  window = PlaceFloatingPerspective(804, 364);
  ASSERT_TRUE(window);
  RECT client{};
  GetClientRect(window, &client);
  ASSERT_EQ(client.right, 804);
  ASSERT_EQ(client.bottom, 364);
  const MvPoint place{-0.5, -0.5};
  const std::string text = "Half way";
  const MvPoint size = view->measureText(text);
  const int left = 200, top = 90;
  const int right = left + int(std::ceil(size.x)) + 12, bottom = top + int(std::ceil(size.y)) + 12;
  for (const bool stationary : {true, false}) {
    SCOPED_TRACE(stationary ? "pinned" : "of the image");
    const int note = AddNote(text, place, stationary);
    const int frame = view->Frame();
    EXPECT_EQ(view->HitNote(frame, {double(left), double(top)}), note);
    EXPECT_EQ(view->HitNote(frame, {double(right - 1), double(bottom - 1)}), note);
    EXPECT_EQ(view->HitNote(frame, {double(left - 1), double(top + 5)}), -1);
    EXPECT_EQ(view->HitNote(frame, {double(left + 5), double(top - 1)}), -1);
    EXPECT_EQ(view->HitNote(frame, {double(right), double(top + 5)}), -1);
    EXPECT_EQ(view->HitNote(frame, {double(left + 5), double(bottom)}), -1);
    // The drawn box starts on the same pixel column: inside its padding it is all the note's colour.
    const int row = bottom - 2;
    const std::vector<COLORREF> pixels = drive::PixelsAt(window, {{left - 1, row}, {left, row}, {left + 4, row}});
    drive::Screenshot(window, stationary ? "perspect_note_half_pixel_pinned" : "perspect_note_half_pixel_image");
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_EQ(pixels[1], pixels[2]);
    // A press on the box's first column takes the note.
    drive::MouseDown(window, {left, top + 5});
    drive::Settle();
    EXPECT_EQ(view->drag, PerspectDrag::Note);
    drive::MouseUp(window, {left, top + 5});
    drive::Settle();
    scene().Begin();
    scene().Put(0, NOTE, note, NOTE_SHOW);
    scene().Accept("Hide");
    Redraw();
  }
}

}  // namespace
