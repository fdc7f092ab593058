/*
 * Supplies the items of the test window's menus when the toolkit asks for them by title, and
 * carries out their actions. BuildMenus hands each known title to a builder; the script builder
 * draws on the live script lists and turns them into submenus through BuildScriptsMenuItems. Three
 * function-local statics outlast the menus: the usage writer, the Recent counter and the last
 * chosen script path. Menu actions report what was done through WriteTestUsageRecord, which goes
 * to the installed writer or, without one, to the log.
 */
#include "ui/gallery/test_main_window.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "ui/window/main_window.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/layout/relative_layout.h"

namespace {

void ShowTestNumber(unsigned number) {
  ShowMessage(MessageIconKind::Logo, "Moravelle", std::to_string(number), kMessageOK, kMessageOK);
}

// Compares bytes as unsigned, so that text outside ASCII sorts after it even where plain char is
// signed: the byte 0xC3 counts as 195, not -61. Capitals come before small letters, whatever the
// interface language.
bool ByteLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
}

// Made on first use, so it can be set or read at any point of start-up; it is empty until
// SetTestUsageWriter fills it.
TestUsageWriter& UsageWriter() {
  static TestUsageWriter writer;
  return writer;
}

/// The title in the interface language, when one is chosen and script names are to be translated; a translation
/// counts only for the very title it was made for.
std::string TranslatedTitle(const ScriptEntry& spec) {
  const WFPrefs prefs;
  if (prefs.GetString(Pref::ttlanguage).empty() || prefs.GetIntChecked(Pref::ttScripts) == 0) return spec.title;
  // The key is the file name without folder and extension: "tools/Align.py" is looked up as
  // "Align". Scripts of the same name in different folders share a key, which is why the title is
  // compared below.
  const std::optional<TipText> found =
      FindLanguageText(TesselTitles(), std::filesystem::path(spec.path).stem().string());
  if (!found) return spec.title;
  // An entry without a translation falls back to its English text.
  const std::string& text = found->translated.empty() ? found->english : found->translated;
  return !text.empty() && found->english == spec.title ? text : spec.title;
}

void LogMenuOperation(const std::string& operation) {
  WriteTestUsageRecord("Event", {{"Operation", operation}}, "Menu");
}

}  // namespace

void SetTestUsageWriter(TestUsageWriter writer) { UsageWriter() = std::move(writer); }

void WriteTestUsageRecord(const std::string& name, const UsageProperties& properties, const std::string& type) {
  if (const auto& write = UsageWriter()) return write(name, properties, type);
  // Without a writer, the operation "ScriptBarManager" is logged as "Usage: Event Menu
  // Operation=ScriptBarManager".
  std::string line = "Usage: " + name + " " + type;
  for (const auto& [key, value] : properties) line += " " + key + "=" + value;
  LogQuietText(line);
}

int& TestRecentCounter() {
  static int counter = 1;
  return counter;
}

std::string& TestScriptPath() {
  static std::string path;
  return path;
}

// The titles are compared whole, ampersand included; one that is not listed here gets an empty
// menu.
MenuItems TestMainWindow::BuildMenus(const std::string& title) {
  if (title == "&File") return BuildFileMenu();
  if (title == "&Edit")
    return {MenuItem("Test 5", [this] { OnTest5(); }).Shortcut('A' | MenuItem::kControl),
            MenuItem("Test 6", [this] { OnTest6(); }).Enabled(false)};
  if (title == "S&cript") return BuildScriptMenu();
  if (title == "&Help") return BuildHelpMenu();
  return {};
}

// The Recent submenu is built together with its parent, so each build of this menu advances the
// counter, whether or not the submenu is opened.
MenuItems TestMainWindow::BuildFileMenu() {
  return {
      {"Test &1", [] { ShowTestNumber(1); }}, {"Test &2", [] { ShowTestNumber(2); }}, {},
      {"Test &3", [] { ShowTestNumber(3); }}, {"Test &4", [] { ShowTestNumber(4); }}, {"Recent", MakeRecentItems()}};
}

MenuItems TestMainWindow::MakeRecentItems() {
  int& counter = TestRecentCounter();
  // The entry number is a 16-bit one; the submenu stops growing there.
  const int count = std::min(counter, 65535);
  MenuItems items;
  for (int index = 0; index < count; ++index) {
    // With at most 65535 entries the last index is 65534, which fits in 16 bits; the caption and
    // the number shown are both one more than the index.
    const auto entry = static_cast<unsigned short>(index);
    items.emplace_back(std::to_string(index + 1), [entry] { ShowTestNumber(entry + 1u); });
  }
  // Advanced after the items are made: the first call gives one entry and the second two.
  if (counter < 65535) ++counter;
  return items;
}

void TestMainWindow::OnTest5() { ShowMessage(MessageIconKind::Logo, "Moravelle", "Test 5"); }

void TestMainWindow::OnTest6() { ShowMessage(MessageIconKind::Logo, "Moravelle", "Test 6"); }

MenuItems TestMainWindow::BuildScriptMenu() {
  MenuItems items{{"User script folder", [] {}},
                  {"System script folder", [] {}},
                  {"Run script", [this] { OnRunScript(); }},
                  {"Script bars", BuildScriptsMenuItems(Scripts().toolbars)},
                  {"Script bar manager", [this] { OnScriptBarManager(); }}};
  // With no recent scripts, their separator is left out as well.
  const std::vector<std::string> recent = GetMRUList(Pref::recentScripts);
  if (!recent.empty()) {
    items.emplace_back();
    for (const std::string& path : recent) {
      // The recent list holds the paths of the scripts run: an entry is named by the title of the tool at that path,
      // and a script that is no tool by its path.
      const ScriptList& tools = Scripts().menuScripts;
      const auto tool = std::ranges::find(tools, path, &ScriptEntry::path);
      const std::string used = tool != tools.end() ? tool->title : path;
      // The name is captured rather than an iterator, because the script list may have changed by
      // the time the entry is chosen. The scene is tested first, so without one the message
      // appears with no search.
      items.emplace_back(used + " (again)", [used] {
        const bool present = AppScene() && std::ranges::any_of(Scripts().menuScripts,
                                                               [&](const ScriptEntry& e) { return e.title == used; });
        if (!present) ShowMessage(MessageIconKind::Logo, "Moravelle", "Script no longer available.");
      });
    }
  }
  items.emplace_back();
  // The tool scripts belong to the scene's interface: without one the menu ends at the separator.
  if (AppScene())
    for (MenuItem& tool : BuildScriptsMenuItems(Scripts().menuScripts)) items.push_back(std::move(tool));
  return items;
}

// Gathers the scripts by menu path, then makes one submenu for each named group and puts the
// scripts of the unnamed group straight into the result. Inside a submenu the commands keep the
// order of the list; only the top level is sorted by caption.
MenuItems TestMainWindow::BuildScriptsMenuItems(const ScriptList& specs) const {
  std::vector<std::pair<std::string, std::vector<unsigned short>>> groups;
  for (size_t index = 0; index < specs.size(); ++index) {
    if (specs[index].path.empty()) continue;
    const std::string& group = specs[index].menuPath;
    auto found = std::ranges::find(groups, group, &decltype(groups)::value_type::first);
    if (found == groups.end()) {
      groups.push_back({group, {}});
      // The insertion may have moved the vector's storage, so the iterator is taken again.
      found = groups.end() - 1;
    }
    found->second.push_back(static_cast<unsigned short>(index));
  }
  // The unnamed group sorts first. As the final sort is stable too, a loose command stays ahead of
  // a submenu with the same caption.
  std::ranges::stable_sort(groups, ByteLess, &decltype(groups)::value_type::first);
  MenuItems result;
  for (const auto& [group, indices] : groups) {
    MenuItems commands;
    for (const unsigned short index : indices) commands.emplace_back(TranslatedTitle(specs[index]), [] {});
    if (group.empty()) {
      for (MenuItem& command : commands) result.push_back(std::move(command));
    } else {
      std::string name = group;
      // One closing bar is dropped, so "Tools|" is shown as "Tools"; a bar further inside stays
      // part of the caption.
      if (name.ends_with('|')) name.pop_back();
      result.emplace_back(name, std::move(commands));
    }
  }
  // Sorts by the captions as shown, so translated titles can change the order.
  std::ranges::stable_sort(result, ByteLess, &MenuItem::text);
  return result;
}

void TestMainWindow::OnRunScript() {
  std::string& path = TestScriptPath();
  // The chooser works on a copy: cancelling leaves the remembered path as it was and writes no
  // record.
  std::string chosen = path;
  const std::vector<FileFilter> filters{{"Any Script", "*.py;*.tsl;*.lma"},
                                        {"Python Script", "*.py"},
                                        {"Tessel Script", "*.tsl"},
                                        {"Lumessa Script", "*.lma"}};
  if (!ChooseFileName(false, chosen, filters, "Select Script to Run", window)) return;
  path = chosen;
  LogMenuOperation("RunScriptDirect");
}

void TestMainWindow::OnScriptBarManager() { LogMenuOperation("ScriptBarManager"); }

IPoint CollapsiblePanelTest::SizeHint() {
  // The unit is rounded to a whole pixel before it is multiplied: a scale of 1.33 gives 26.6, so
  // 27, and a width of 270. The height is the content's own.
  return {10 * static_cast<unsigned short>(scale * 20 + 0.5f), content->SizeHint().y};
}
