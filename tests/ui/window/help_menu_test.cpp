// The Help menu's manual and logs where no program on the system opens documents or folders.

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "support/app/app_test.h"
#include "ui/window/commands.h"
#include "ui/window/documentation.h"

namespace {

using HelpMenuTest = AppTest;

/// Runs the command and answers with the text of the window titled `title` that it shows, closing that window.
std::optional<std::string> ShownText(MrvI& scene, int command, const std::string& title) {
  DoMenuCommand(scene, command);
  drive::Settle();
  HWND shown = nullptr;
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window && !shown; window = GetWindow(window, GW_HWNDNEXT))
    if (IsWindowVisible(window) && GetWindowText(window) == title) shown = window;
  if (!shown) return std::nullopt;
  std::string text = GetDlgItemStr(shown, IDC_DOCUMENT_TEXT);
  SendMessage(shown, WM_CLOSE, 0, 0);
  drive::Settle();
  EXPECT_FALSE(IsWindow(shown));
  return text;
}

// Without the manual's PDF the user manual is the user guide installed beside the program, and, with nothing on the
// system to open it, the program shows its text; View Logs shows the program's log.
TEST_F(HelpMenuTest, TheManualAndTheLogsAreShownWhereNoProgramOpensThem) {
  ASSERT_FALSE(FileExists(SupportFolder() + "/Documentation/MoravelleUM.pdf"));
  EXPECT_EQ(DocumentationPath(0), SupportFolder() + "/Documentation/user-guide.md");
  ASSERT_TRUE(IsCommandEnabled(scene(), IDM_HELP_MANUAL));
  const std::optional<std::string> guide = ShownText(scene(), IDM_HELP_MANUAL, "user-guide.md");
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->rfind("# Moravelle user guide", 0), 0u) << guide->substr(0, 80);
  // A document not installed stays greyed.
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_HELP_PLANAR));

  // The case's user folder holds its logs; the program's log there gets a line of the case's own.
  ASSERT_TRUE(GetLogFilePath().starts_with(userFolder.Path()));
  ASSERT_TRUE(
      WriteWholeFile(GetLogFilePath(), ReadWholeFile(GetLogFilePath()).value_or("") + "A line for the log window\n"));
  const std::optional<std::string> log = ShownText(scene(), IDM_HELP_VIEWLOGS, "Moravelle.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("A line for the log window"), std::string::npos);
}

}  // namespace
