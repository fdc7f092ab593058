// The Previewer dialog's compression, shutter and remembered-extension settings.

#include <gtest/gtest.h>

#include <string>

#include "core/platform/dialog.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"
#include "widgets/controls/spinner.h"

namespace {

class PreviewerTest : public AppTest {};

TEST_F(PreviewerTest, CompressionOfATypeWithoutSettingsIsExplainedAndANewShutterIsOneUndoStep) {
  Perspect view(nullptr, scene(), kPerspectPaneA);
  std::string withoutName, withoutSettings, undo;
  bool shown = false;
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    shown = true;
    drive::WhenModal([&] {
      withoutName = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS));
    SetDlgItemStr(dialog, IDC_PREVIEW_NAME, folder.File("frames.0000.bmp"));
    drive::WhenModal([&] {
      withoutSettings = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS));
    // A shutter of 90 degrees opening at the frame; Start keeps it, and Cancel then stops the render, after which the
    // dialog closes.
    Spinner::Find(dialog, IDC_PREVIEW_SHUTANG)->SetValue(90);
    Spinner::Find(dialog, IDC_PREVIEW_SHUTPHS)->SetValue(0);
    drive::Click(GetDlgItem(dialog, IDOK));
    scene().UndoName(undo);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  PreviewMovieDialog(view, 0);
  drive::Settle();
  ASSERT_TRUE(shown);
  EXPECT_EQ(withoutName,
            "You must set the file name and type to be able to set the compression options for the correct type.");
  EXPECT_EQ(withoutSettings, "This file type does not have any compression settings.");
  EXPECT_EQ(undo, "Update shutter angle/phase");
  const PreviewShutter shutter = ShotShutter(scene(), 0);
  EXPECT_EQ(shutter.angle, 90);
  EXPECT_EQ(shutter.phase, 0);
}

}  // namespace
