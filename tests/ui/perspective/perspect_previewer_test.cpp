// The Previewer dialog's compression, shutter and remembered-extension settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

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

// Channels that the file type can't take refuse the start before the shutter is written, and the dialog stays open;
// the options are kept with the shot only once the file name gives a type.
TEST_F(PreviewerTest, ARefusedStartChangesNothingAndANameWithoutTypeIsNotKept) {
  Perspect view(nullptr, scene(), kPerspectPaneA);
  const PreviewShutter before = ShotShutter(scene(), 0);
  const std::string typeless = folder.File("frames.0000.unknowntype");
  std::string refusal, undo;
  bool startAgain = false;
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    SetDlgItemStr(dialog, IDC_PREVIEW_NAME, typeless);
    Spinner::Find(dialog, IDC_PREVIEW_SHUTANG)->SetValue(90);
    drive::WhenModal([&] {
      refusal = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    drive::Click(GetDlgItem(dialog, IDOK));
    scene().UndoName(undo);
    startAgain = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  PreviewMovieDialog(view, 0);
  drive::Settle();
  EXPECT_EQ(refusal, kInvalidPreviewChannels);
  EXPECT_NE(undo, "Update shutter angle/phase");
  EXPECT_EQ(ShotShutter(scene(), 0).angle, before.angle);
  EXPECT_TRUE(startAgain);
  ASSERT_EQ(LoadPreviewOptions(scene(), 0).fileName, typeless);

  // A name without an extension, read by the compression button, is not stored over the one before.
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    SetDlgItemStr(dialog, IDC_PREVIEW_NAME, folder.File("frames"));
    drive::WhenModal([] { drive::PressMessageBoxButton("OK"); });
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS));
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  PreviewMovieDialog(view, 0);
  drive::Settle();
  EXPECT_EQ(LoadPreviewOptions(scene(), 0).fileName, typeless);
}

// The dialog's housekeeping: its controls' tips, listed under "previewer", the burn-in box that is the scene's own
// flag (shown at opening, copied back at Start, locked while rendering), the start and end of every command on the
// event stream, and the place it was left at, which the next opening takes.
TEST_F(PreviewerTest, TheDialogKeepsItsTipsBurnInEventsAndPlace) {
  EXPECT_TRUE(
      std::ranges::any_of(TextOwner::All(), [](const TextOwner* owner) { return owner->Name() == "previewer"; }));
  UiState(scene()).burnin_when |= BURNIN_PREVIEW;
  Perspect view(nullptr, scene(), kPerspectPaneA);
  std::vector<std::pair<int, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string&) { events.emplace_back(id, type); };
  struct Restore {
    std::function<void(int, HWND, UIEventType, const std::string&)> saved;
    ~Restore() { TheToolkitHost().uiEvent = saved; }
  } restore{saved};
  bool checkedAtOpen = false, lockedWhileRendering = false;
  std::string tip;
  RECT placed{};
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    tip = AttachedToolTip(GetDlgItem(dialog, IDC_PREVIEW_BROWSE)).text;
    drive::Screenshot(dialog, "previewer");
    checkedAtOpen = IsDlgButtonChecked(dialog, IDC_PREVIEW_BURNIN) == BST_CHECKED;
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_BURNIN));
    SetDlgItemStr(dialog, IDC_PREVIEW_NAME, folder.File("frames.0000.bmp"));
    SetWindowPos(dialog, nullptr, 31, 47, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    drive::Click(GetDlgItem(dialog, IDOK));
    lockedWhileRendering = !IsWindowEnabled(GetDlgItem(dialog, IDC_PREVIEW_BURNIN));
    GetWindowRect(dialog, &placed);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  PreviewMovieDialog(view, 0);
  drive::Settle();
  EXPECT_EQ(tip, "Choose the output file and its type");
  EXPECT_TRUE(checkedAtOpen);
  EXPECT_FALSE(UiState(scene()).burnin_when & BURNIN_PREVIEW) << "Start takes the box into the scene's flag";
  EXPECT_TRUE(lockedWhileRendering);
  const std::vector<std::pair<int, UIEventType>> start{{IDOK, UIEventType::Started}, {IDOK, UIEventType::Done}};
  EXPECT_NE(std::search(events.begin(), events.end(), start.begin(), start.end()), events.end());

  RECT reopened{};
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    GetWindowRect(dialog, &reopened);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  PreviewMovieDialog(view, 0);
  drive::Settle();
  EXPECT_EQ(reopened.left, placed.left);
  EXPECT_EQ(reopened.top, placed.top);
}

// Browse asks the save panel for the one type "MP4 Movie": a name typed without an extension becomes a movie, and one
// typed with another type's extension keeps it.
TEST_F(PreviewerTest, BrowseOffersMP4AndKeepsAnotherTypedExtension) {
  Perspect view(nullptr, scene(), kPerspectPaneA);
  const auto browse = [&](const std::string& typed) {
    std::vector<std::string> types;
    std::string shown;
    drive::WhenShown("Preview Movie", [&](HWND dialog) {
      drive::WhenModal([&] {
        types = drive::ChooserFileTypes();
        drive::Screenshot(nullptr, "previewer_browse_panel");
        EXPECT_TRUE(drive::ChooseFile(typed));
      });
      drive::Click(GetDlgItem(dialog, IDC_PREVIEW_BROWSE));
      drive::Settle();
      shown = GetDlgItemStr(dialog, IDC_PREVIEW_NAME);
      drive::Click(GetDlgItem(dialog, IDCANCEL));
    });
    PreviewMovieDialog(view, 0);
    drive::Settle();
    EXPECT_EQ(types, (std::vector<std::string>{"MP4 Movie (*.mp4)"})) << typed;
    return shown;
  };
  EXPECT_EQ(browse(folder.File("take")), folder.File("take.mp4"));
  EXPECT_EQ(browse(folder.File("frames.0001.png")), folder.File("frames.0001.png"));
}

// Compression reads the name without taking the boxes: closing without Start keeps the options the shot had.
TEST_F(PreviewerTest, TheBoxesAreKeptOnlyAtStart) {
  Perspect view(nullptr, scene(), kPerspectPaneA);
  PreviewOptions kept = LoadPreviewOptions(scene(), 0);
  kept.fileName = folder.File("kept.0000.bmp");
  kept.allItems = true;
  kept.compression = "kept compression";
  StorePreviewOptions(scene(), 0, kept);
  const std::string chosen = folder.File("chosen.0000.bmp");
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    CheckDlgButton(dialog, IDC_PREVIEW_ALLITEMS, BST_UNCHECKED);
    SetDlgItemStr(dialog, IDC_PREVIEW_NAME, chosen);
    drive::WhenModal([] { drive::PressMessageBoxButton("OK"); });
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS));
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  PreviewMovieDialog(view, 0);
  drive::Settle();
  const PreviewOptions stored = LoadPreviewOptions(scene(), 0);
  EXPECT_EQ(stored.fileName, kept.fileName);
  EXPECT_TRUE(stored.allItems);
  EXPECT_EQ(stored.compression, "kept compression");
}

}  // namespace
