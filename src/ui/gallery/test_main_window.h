// A test window of the toolkit's main window: menus rebuilt each time they open, entries with their own actions, and
// script menus from the live script lists. Most entries show a message or write a usage event instead of working.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "script/driver/script_catalogue.h"
#include "widgets/layout/containers.h"
#include "widgets/main_window_base.h"

class TestMainWindow : public MainWindow {
 public:
  MenuItems BuildMenus(const std::string& title) override;

  MenuItems BuildFileMenu();
  MenuItems MakeRecentItems();
  MenuItems BuildScriptMenu();
  MenuItems BuildScriptsMenuItems(const ScriptList& specs) const;
  MenuItems BuildHelpMenu();
  MenuItems BuildHelpMenuPDFItems() const;

  void OnTest5();
  void OnTest6();
  void OnRunScript();
  void OnScriptBarManager();
  void OnAbout();
};

/// A collapsible panel ten units wide.
class CollapsiblePanelTest : public CollapsiblePanel {
 public:
  using CollapsiblePanel::CollapsiblePanel;
  IPoint SizeHint() override;
};

/// A row of the Help menu's documentation table.
struct TestHelpDocument {
  unsigned char document;
  const char* text;
  const char* usageType;
};
extern const TestHelpDocument kTestHelpDocuments[11];

using UsageProperties = std::vector<std::pair<std::string, std::string>>;
/// Writes a usage record: its name, properties and type. The application sets where it goes; without it the log
/// keeps what was done.
using TestUsageWriter = std::function<void(const std::string& name, const UsageProperties&, const std::string& type)>;
void SetTestUsageWriter(TestUsageWriter writer);
void WriteTestUsageRecord(const std::string& name, const UsageProperties& properties, const std::string& type);

/// The number of entries the next Recent submenu gets.
int& TestRecentCounter();
/// The script path that the Run script chooser starts from.
std::string& TestScriptPath();
/// The About box text, lines separated by '\r'.
std::string TestAboutText();
