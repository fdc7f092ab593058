#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/platform/application.h"
#include "core/platform/ids/command_ids.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/shot/shot_ids.h"

namespace {

class SaveSequenceDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 4;
    ASSERT_TRUE(CreateDirectories(folder.Path() + "/in"));
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path() + "/in")));
    output = folder.Path() + "/out.0000.png";
    scene().Begin();
    scene().PutS(output, SHOT, 0, SHOT_RENDER_FILE);
    scene().Accept("output");
  }

  /// Opens the dialog from the Shot menu and runs `inside` once it shows.
  void RunDialog(const std::function<void(HWND)>& inside) {
    bool ran = false;
    drive::WhenShown("Save Sequence", [&](HWND dialog) {
      inside(dialog);
      ran = true;
    });
    Send(IDM_SHOT_SAVESEQ);
    ASSERT_TRUE(drive::WaitUntil([&] { return ran; }, 10000));
    drive::Settle();
  }

  std::string output;
};

TEST_F(SaveSequenceDialogTest, StartWritesEveryFrameAndKeepsTheChoicesWithTheShot) {
  RunDialog([&](HWND dialog) {
    drive::Screenshot(dialog, "save_sequence_dialog");
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_PREVIEW_NAME)), output);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_PREVIEW_MONITOR)), "Output size: 160x90, 4 frames");
    drive::Click(GetDlgItem(dialog, IDC_SAVESEQ_MESHES));
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Sequence"); }, 20000));
  for (const char* name : {"out.0000.png", "out.0003.png"}) EXPECT_TRUE(FileExists(folder.Path() + "/" + name)) << name;
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "imp: 1,0,1,<>");
  // The stored choices are one step of their own, which undo takes back.
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "");
}

TEST_F(SaveSequenceDialogTest, NoChannelIsRefusedAndStartComesBack) {
  std::string message;
  bool startEnabled = false;
  RunDialog([&](HWND dialog) {
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_RGBINCL));
    // Start is pressed once this handler has returned; the refusal is read from inside its message box, and the
    // dialog is looked at and closed after that.
    drive::WhenModal([&message, dialog, &startEnabled] {
      message = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
      PostToMainThread([dialog, &startEnabled] {
        startEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        PostMessage(dialog, WM_COMMAND, IDCANCEL);
      });
    });
    PostMessage(dialog, WM_COMMAND, IDOK);
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Sequence"); }, 10000));
  EXPECT_EQ(message, "Nothing selected for output!");
  EXPECT_TRUE(startEnabled);
  EXPECT_FALSE(FileExists(output));
  // Closing keeps the choices all the same.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "imp: 0,0,0,<>");
}

}  // namespace
