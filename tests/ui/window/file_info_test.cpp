// File > File Info: what the project says about itself, and the information text that is saved with it.
#include <gtest/gtest.h>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/controls.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"

namespace {

// Types into the File Info dialog and closes it with a chosen button, then checks the scene's
// information text, its undo steps and the tips of the undo and redo buttons. Edit is the shared
// driver, and an Edit closed with OK also gives the second test a named step for its tips to show.
class FileInfoTest : public AppTest {
 protected:
  /// Opens the dialog, types `text` at the end of the information and presses `button`.
  void Edit(const std::string& text, int button) {
    bool shown = false;
    drive::WhenShown("File Info", [&](HWND dialog) {
      shown = true;
      // Kept in a member because the dialog is gone by the time a test looks at it.
      file = GetWindowText(GetDlgItem(dialog, IDC_SINFO_FILE));
      drive::Click(GetDlgItem(dialog, IDC_SINFO_TEXT));
      // The click may put the caret anywhere in the text, and a later edit has to be added at its
      // end.
      drive::Key(VK_END, drive::kControl);
      drive::Type(text);
      drive::Click(GetDlgItem(dialog, button));
    });
    Send(IDM_FILE_SCNINFO);
    // Both conditions are needed: the dialog is also absent before it opens, and already shown
    // while it is still open.
    ASSERT_TRUE(drive::WaitUntil([&] { return shown && !drive::FindTopLevel("File Info"); }));
  }
  std::string file;
};

TEST_F(FileInfoTest, OkKeepsTheTextAsOneStepAndCancelKeepsNothing) {
  const int steps = scene().UndoCount();
  Edit("shot on the roof", IDCANCEL);
  EXPECT_EQ(file, "(not saved yet)");
  EXPECT_EQ(scene().GetSceneInfo(), "");
  EXPECT_EQ(scene().UndoCount(), steps);

  Edit("shot on the roof", IDOK);
  EXPECT_EQ(scene().GetSceneInfo(), "shot on the roof");
  EXPECT_EQ(UndoName(), "Change file info");
  // Shown again, the text is there to add to.
  Edit(", day two", IDOK);
  EXPECT_EQ(scene().GetSceneInfo(), "shot on the roof, day two");
  // Takes back only ", day two", so each OK was a step of its own.
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().GetSceneInfo(), "shot on the roof");
}

TEST_F(FileInfoTest, TheUndoButtonsTipNamesTheLatestStep) {
  const HWND bar = state().unredoDialog;
  ASSERT_TRUE(bar);
  const auto tip = [&](int id) {
    const HWND button = GetDlgItem(bar, id);
    NMTTDISPINFO request{.hdr = {button, UINT_PTR(button), TTN_GETDISPINFO}};
    // Sent and not posted, because the request lives on this stack and is read on return.
    SendMessage(bar, WM_NOTIFY, WPARAM(button), &request);
    return std::string(request.lpszText ? request.lpszText : "");
  };
  Edit("roof", IDOK);
  EXPECT_TRUE(tip(IDC_TB_UNDO).starts_with("Undo Change file info")) << tip(IDC_TB_UNDO);
  Send(IDM_EDIT_UNDO);
  EXPECT_TRUE(tip(IDC_TB_REDO).starts_with("Redo Change file info")) << tip(IDC_TB_REDO);

  // In another language the tips are translated, with the English as their detail.
  TempFolder folder;
  LanguageTable& table = InterfaceLanguage();
  const auto row = [](const char* owner, const char* text) {
    return std::to_string(LanguageHash(owner)) + ",0," + text + "\n";
  };
  // Only the prefix "Redo " is translated, so the step's name stays English: "Refaire Change file
  // info".
  ASSERT_TRUE(table.ReadCsv(
      folder.Write("fr.csv", row("Redo ", "Refaire ") + row("undobuttonxl", "Rien \xC3\xA0 annuler")), false));
  const auto detail = [&](int id) {
    const HWND button = GetDlgItem(bar, id);
    NMTTDISPINFO request{.hdr = {button, UINT_PTR(button), TTN_GETDISPINFO}};
    SendMessage(bar, WM_NOTIFY, WPARAM(button), &request);
    // lParam starts at zero, so an answer without a detail gives an empty string.
    return std::string(request.lParam ? reinterpret_cast<const char*>(request.lParam) : "");
  };
  const std::string redo = tip(IDC_TB_REDO), redoDetail = detail(IDC_TB_REDO);
  Send(IDM_EDIT_REDO);
  while (scene().UndoCount() > 0) scene().Undo();
  const std::string nothing = tip(IDC_TB_UNDO), nothingDetail = detail(IDC_TB_UNDO);
  // The table is shared by the whole interface, so it is cleared before the checks, which use
  // strings copied earlier.
  table.Clear();
  EXPECT_TRUE(redo.starts_with("Refaire Change file info")) << redo;
  EXPECT_TRUE(redoDetail.starts_with("Redo Change file info")) << redoDetail;
  EXPECT_TRUE(nothing.starts_with("Rien \xC3\xA0 annuler")) << nothing;
  EXPECT_TRUE(nothingDetail.starts_with("Nothing to undo")) << nothingDetail;
}

}  // namespace
