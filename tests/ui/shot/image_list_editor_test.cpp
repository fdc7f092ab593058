/*
 * Opens a shot from a text file listing image paths, edits that list through the application's own
 * dialogs, and compares the list file on disk with the shot's frame count. The fixture writes five
 * images but lists four, so one is left to add. Tests that edit the opened shot first mark it as a
 * survey shot, because the menu command otherwise answers with a message box. Dialog handlers are
 * registered before the command that brings the dialog up, and what they record is mostly checked
 * after it has closed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/base/files.h"
#include "core/platform/controls.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "widgets/paint/painter.h"

namespace {

constexpr const char* kTitle = "Image Sequence Editor";

class ImageListEditorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 64;
    options.height = 36;
    options.frames = 5;
    // The images get a folder of their own, so that the directory walk below finds nothing but
    // them; the list file goes one level up.
    const std::string images = folder.Path() + "/in";
    ASSERT_TRUE(CreateDirectories(images));
    synth::Shot(options).WriteSequence(images);
    for (const auto& entry : std::filesystem::directory_iterator(images)) names.push_back(entry.path().string());
    // A directory walk promises no order, and the tests refer to images by their place in the
    // names.
    std::ranges::sort(names);
    ASSERT_EQ(names.size(), 5u);
    // The fifth image is kept back for adding.
    extra = names.back();
    names.pop_back();
    list = folder.Path() + "/survey.ifl";
    ASSERT_TRUE(WriteWholeFile(list, Lines(names)));
    ASSERT_TRUE(OpenShot(scene(), 0, list));
    original = *ReadWholeFile(list);
  }

  // The text of a list file: one path per line, with a newline after the last one too, as the
  // tests compare whole files exactly.
  static std::string Lines(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& name : entries) text += name + "\n";
    return text;
  }

  void MakeSurvey() {
    scene().Begin();
    scene().Put(1, SHOT, 0, SHOT_IS_SURVEY);
    scene().Accept("survey");
  }

  int Frames() const { return scene().Get<int>(SHOT, 0, SHOT_FRAMECNT); }

  /// Opens the editor from the Shot menu, runs `inside`, then presses `close`.
  void RunEditor(const std::function<void(HWND dialog, HWND list)>& inside, int close) {
    // Before the dialog appears no window has its title, so the wait below would pass at once if
    // it did not also require this flag.
    bool ran = false;
    drive::WhenShown(kTitle, [&](HWND dialog) {
      inside(dialog, GetDlgItem(dialog, IDC_IFLIST));
      drive::Click(GetDlgItem(dialog, close));
      ran = true;
    });
    Send(IDM_SHOT_EDITSURVEY);
    ASSERT_TRUE(drive::WaitUntil([&] { return ran && !drive::FindTopLevel(kTitle); }, 10000));
    drive::Settle();
  }

  std::vector<std::string> names;
  std::string extra, list, original;
};

TEST_F(ImageListEditorTest, OnlySurveyShotsAreEdited) {
  std::string message;
  drive::WhenModal([&] {
    // The text has to be read before the button closes the box; once filled, it also ends the wait
    // below.
    message = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  Send(IDM_SHOT_EDITSURVEY);
  ASSERT_TRUE(drive::WaitUntil([&] { return !message.empty(); }, 10000));
  EXPECT_EQ(message, "Only survey-style shot image lists can be edited");
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
}

// The editor paints itself and its controls in the interface colours.
TEST_F(ImageListEditorTest, TheEditorTakesTheInterfaceColours) {
  MakeSurvey();
  LRESULT painted = 0, brush = 0;
  RunEditor(
      [&](HWND dialog, HWND) {
        painted = SendMessage(dialog, WM_PAINT, 0, 0);
        const HDC dc = GetDC(dialog);
        // The reply to this message is the brush for a static control's background, so the check
        // compares brush handles, not colours.
        brush = SendMessage(dialog, WM_CTLCOLORSTATIC, WPARAM(dc), 0);
        ReleaseDC(dialog, dc);
      },
      IDCANCEL);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(brush, LRESULT(GetPrefBrush(UiColor::UIBackground)));
}

TEST_F(ImageListEditorTest, MovesAndDeletionsAreWrittenAtOnceAndCancelPutsAllBack) {
  MakeSurvey();
  std::string afterMoves, afterDelete;
  int framesInside = 0, listed = 0, grownBy = 0;
  RunEditor(
      [&](HWND dialog, HWND box) {
        drive::Screenshot(dialog, "image_list_editor");
        // Enlarged, the list grows and the buttons keep to the right and bottom edges.
        const RECT before = GetRectInParent(GetDlgItem(dialog, IDC_IFLMOVEDOWN));
        const RECT dialogBefore = GetRectInParent(dialog);
        MoveWindow(dialog, dialogBefore.left, dialogBefore.top, 1200, 900);
        drive::Settle();
        drive::Screenshot(dialog, "image_list_editor_large");
        const RECT after = GetRectInParent(GetDlgItem(dialog, IDC_IFLMOVEDOWN));
        // A button tied to the bottom edge moves down by the height the dialog gains: at 900 high,
        // a shift above 300 means it began below 600.
        grownBy = after.top - before.top;
        listed = int(SendMessage(box, LB_GETCOUNT));
        // Up from the first and down from the last do nothing; down from the first swaps.
        SendMessage(box, LB_SETCURSEL, 0);
        drive::Click(GetDlgItem(dialog, IDC_IFLMOVEUP));
        SendMessage(box, LB_SETCURSEL, 3);
        drive::Click(GetDlgItem(dialog, IDC_IFLMOVEDOWN));
        // LB_SETCURSEL sends no selection notification, so the button must act on the row that is
        // current when it is pressed.
        SendMessage(box, LB_SETCURSEL, 0);
        drive::Click(GetDlgItem(dialog, IDC_IFLMOVEDOWN));
        // Read while the dialog is still open, since Cancel puts the original text back.
        afterMoves = *ReadWholeFile(list);
        // The key goes to the window with the focus, which has to be the list and not the button
        // just clicked.
        SetFocus(box);
        drive::Key(VK_DELETE);
        drive::Settle();
        afterDelete = *ReadWholeFile(list);
        framesInside = Frames();
      },
      IDCANCEL);
  EXPECT_EQ(listed, 4);
  EXPECT_GT(grownBy, 300);
  EXPECT_EQ(afterMoves, Lines({names[1], names[0], names[2], names[3]}));
  // The deleted entry was the selected one, at 1 after the move.
  EXPECT_EQ(afterDelete, Lines({names[1], names[2], names[3]}));
  EXPECT_EQ(framesInside, 3);
  EXPECT_EQ(*ReadWholeFile(list), original);
  EXPECT_EQ(Frames(), 4);
}

TEST_F(ImageListEditorTest, AddedImagesFollowTheSelectionAndOkIsOneUndoStep) {
  MakeSurvey();
  int selected = -1;
  RunEditor(
      [&](HWND dialog, HWND box) {
        SendMessage(box, LB_SETCURSEL, 1);
        drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(extra)); });
        drive::Click(GetDlgItem(dialog, IDC_IFLADD));
        // A failed assertion here leaves only this lambda, so RunEditor still closes the dialog.
        ASSERT_TRUE(drive::WaitUntil([&] { return Frames() == 5; }, 10000));
        selected = int(SendMessage(box, LB_GETCURSEL));
      },
      IDOK);
  // The image goes in after the selected row 1, and the selection moves on to it at row 2.
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(*ReadWholeFile(list), Lines({names[0], names[1], extra, names[2], names[3]}));
  EXPECT_EQ(Frames(), 5);
  // Frames count from 0, so five of them end at 4.
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_END), 4);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(Frames(), 4);
  // The list file stays as edited: undo takes back the shot, not the file.
  EXPECT_EQ(*ReadWholeFile(list), Lines({names[0], names[1], extra, names[2], names[3]}));
}

TEST_F(ImageListEditorTest, AddSurveyShotMakesASurveyShotOfTheNewList) {
  const std::string fresh = folder.Path() + "/fresh.ifl";
  const int shots = scene().Count(SHOT);
  // Two file choosers appear in turn, first for the list and then for the image. The second
  // handler is registered only once the editor is up, so it cannot take the first chooser.
  drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(fresh)); });
  bool edited = false;
  drive::WhenShown(kTitle, [&](HWND dialog) {
    drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(extra)); });
    drive::Click(GetDlgItem(dialog, IDC_IFLADD));
    drive::Settle();
    drive::Click(GetDlgItem(dialog, IDOK));
    edited = true;
  });
  Send(IDM_FILE_ADDSURVEY);
  ASSERT_TRUE(drive::WaitUntil([&] { return edited && !drive::FindTopLevel(kTitle); }, 10000));
  drive::Settle();
  EXPECT_EQ(*ReadWholeFile(fresh), Lines({extra}));
  // The count before the command is the index of the added shot, which is valid only if exactly
  // one was added.
  ASSERT_EQ(scene().Count(SHOT), shots + 1);
  EXPECT_EQ(scene().Get<int>(SHOT, shots, SHOT_IS_SURVEY), 1);
  EXPECT_EQ(scene().Get<int>(SHOT, shots, SHOT_FRAMECNT), 1);
}

}  // namespace
