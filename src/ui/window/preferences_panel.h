#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/platform/types.h"

class Widget;

/// The modal preferences panel. True when its changes were accepted.
bool RunPreferencesPanel();

/// What OK does while Shift is held, when set: it opens the widget demonstration window, and the panel stays open.
std::function<void()>& WidgetTestOpener();

/// The folder pattern editor of the "Folder presets" page: its window, and how the page shows a kind's path in it.
struct PreferencesFolderEditor {
  Widget* widget = nullptr;
  std::function<void(const std::string& path)> show;
};

/// What the panel borrows from the views that own it: the export views' folder pattern editor, and the image views'
/// writer settings dialog. Unset, the folder page is left out and writer settings can't be edited.
struct PreferencesPanelServices {
  /// Makes the editor as a child of `parent`; `changed` gets each finished edit of the path.
  std::function<PreferencesFolderEditor(Widget* parent, std::function<void(const std::string&)> changed)> folderEditor;
  /// Edits the settings text of the writer for `extension` in place. False when cancelled or it has none.
  std::function<bool(HWND owner, std::string_view extension, std::string& settings)> writerOptions;
};
PreferencesPanelServices& PreferencesServices();
