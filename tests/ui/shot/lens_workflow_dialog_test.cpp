/*
 * Drives the assistant that the Change Images command opens ahead of its file chooser, and checks
 * the shot adjustment its answer selects. The dialog runs a loop of its own, so each dialog test
 * registers a handler first and only then sends the command or calls the assistant directly. The
 * handler works the controls from inside that loop and passes what it saw out through captured
 * locals, which are checked once the dialog has closed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/controls.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "ui/shot/lens_workflow_dialog.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr const char* kTitle = "Lens Workflow Assistant for Changing Images";

class LensWorkflowTest : public AppTest {
 protected:
  /// Runs Change Shot Images as far as the assistant, and answers it with `inside`.
  void Answer(const std::function<void(HWND)>& inside) {
    bool answered = false;
    drive::WhenShown(kTitle, [&](HWND dialog) {
      inside(dialog);
      answered = true;
    });
    Send(IDM_SHOT_CHGIMG);
    // A missing title proves nothing by itself, as it is also missing before the assistant opens,
    // so the handler must have run as well.
    ASSERT_TRUE(drive::WaitUntil([&] { return answered && !drive::FindTopLevel(kTitle); }, 10000));
    drive::Settle();
  }
};

TEST_F(LensWorkflowTest, OtherIsTickedOkStandsRightOfCancelAndCancelEndsTheCommand) {
  SetShotLength(10);
  const int undoBefore = scene().UndoCount();
  bool otherTicked = false, okAtRight = false;
  Answer([&](HWND dialog) {
    drive::Screenshot(dialog, "lens_workflow_assistant");
    // Read before any click, so this is the state in which the dialog opens.
    otherTicked = IsDlgButtonChecked(dialog, IDC_LENSWF_OTHER) && !IsDlgButtonChecked(dialog, IDC_LENSWF_SAVED);
    okAtRight = GetRectInParent(GetDlgItem(dialog, IDOK)).left > GetRectInParent(GetDlgItem(dialog, IDCANCEL)).left;
    // Another task is ticked before cancelling, so the unchanged undo count shows that Cancel
    // outweighs the choice.
    drive::Click(GetDlgItem(dialog, IDC_LENSWF_REDISTORT));
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_TRUE(otherTicked);
  EXPECT_TRUE(okAtRight);
  // No file chooser followed and nothing was recorded.
  EXPECT_EQ(scene().UndoCount(), undoBefore);
}

TEST_F(LensWorkflowTest, OkGivesTheTickedTask) {
  SetShotLength(10);
  int chosen = 0;
  drive::WhenShown(kTitle, [&](HWND dialog) {
    drive::Click(GetDlgItem(dialog, IDC_LENSWF_SAVED));
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  chosen = RunLensWorkflowAssistant(scene());
  EXPECT_EQ(chosen, IDC_LENSWF_SAVED);
}

// OK is the default push button, and a command is reported by its whole first parameter: notification code and id.
TEST_F(LensWorkflowTest, OkIsTheDefaultButtonAndCommandsReportCodeAndId) {
  SetShotLength(10);
  std::vector<std::pair<int, UIEventType>> events;
  // The hook is shared by the whole process and the new one refers to the local events, so the old
  // one goes back before the checks.
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string&) { events.emplace_back(id, type); };
  bool okIsDefault = false;
  drive::WhenShown(kTitle, [&](HWND dialog) {
    // The low four bits of a button's style hold its type.
    okIsDefault = (GetWindowLongPtr(GetDlgItem(dialog, IDOK), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_LENSWF_SAVED, 6), 0);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  RunLensWorkflowAssistant(scene());
  TheToolkitHost().uiEvent = saved;
  EXPECT_TRUE(okIsDefault);
  // With code 6 the reported number is 6 * 65536 = 393216 above the bare id.
  const int whole = (6 << 16) | IDC_LENSWF_SAVED;
  const std::vector<std::pair<int, UIEventType>> reported{{whole, UIEventType::Started}, {whole, UIEventType::Done}};
  // The search wants Started and Done as neighbours; other events may come before or after the
  // pair, but not between.
  EXPECT_NE(std::search(events.begin(), events.end(), reported.begin(), reported.end()), events.end());
}

TEST_F(LensWorkflowTest, SavedFootageResetsThePreprocessorAndOtherChangesNothing) {
  SetShotLength(10);
  scene().Begin();
  scene().Put(1, SHOT, 0, SHOT_PREINVERT);
  scene().Put(0.1, SHOT, 0, SHOT_PREPADL);
  AdjustShotForNewImages(scene(), 0, IDC_LENSWF_OTHER);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_PREINVERT), 1);
  AdjustShotForNewImages(scene(), 0, IDC_LENSWF_SAVED);
  scene().Accept("adjust");
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_PREINVERT), 0);
  EXPECT_EQ(scene().Get<double>(SHOT, 0, SHOT_PREPADL), 0.0);
}

}  // namespace
