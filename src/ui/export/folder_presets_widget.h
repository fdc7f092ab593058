// A folder pattern's editor: a plain path or one made of path tags such as "<EXPORTS>/<SHOTNAME>", with Browse,
// Clear and a menu of the tags, which pastes the chosen one where the text was selected.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "widgets/controls/push_button.h"
#include "widgets/widget.h"

class Editor;

/// A tag of the tags menu and its description.
struct FolderTag {
  std::string_view tag, description;
};
/// The 37 tags of the menu, in its order; the last two name the export itself.
std::span<const FolderTag> FolderTags();

/// The tags button; it notes the editor's selection as the pointer comes to it, before the editor loses it.
class TagsButton : public ActionButton {
 public:
  static void Hovered() {}
  using ActionButton::ActionButton;
  void MouseEnterEvent() override;
};

class FolderPresetsWidget : public Widget {
 public:
  /// A finished change, with the new pattern. Changes made by the owner (Refresh) are not reported.
  static void Changed(const std::string&) {}

  FolderPresetsWidget(std::string_view pattern, Widget* parent);

  /// Shows `pattern` after the owner has set it.
  void Refresh();
  /// Pastes tag `index` of the path-tag table over the remembered selection, or at the end without one.
  void InsertTag(int index);
  /// Sets the pattern to a chosen folder, or empties it when the chooser was cancelled.
  void ChooseFolder(const std::optional<std::string>& folder);

  std::string pattern;
  Editor* editor = nullptr;
  TagsButton* tagsButton = nullptr;
  PushButton* clearButton = nullptr;
  PushButton* browseButton = nullptr;
  /// The editor's selection when the pointer last came to the tags button; -1 without one.
  int selectionStart = -1, selectionEnd = -1;

 private:
  void ClearClicked();
  void BrowseClicked();
  void TextEdited(const std::string& text);
  void EditingFinished();
  void RememberSelection();
  void Emit(const std::string& text) { Widget::Emit(&Changed, text); }
};

/// The longest folder path, in bytes, that the folder chooser hands over; the rest of a longer one is cut off.
inline constexpr size_t kMostFolderPathBytes = 259;
