// Community languages: XML files of hand translations of menus and dialogs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/language/window_texts.h"

/// An empty `to` means untranslated.
struct CtpMenuItem {
  int id = 0;
  std::string from, to;
};

struct CtpDialogItem {
  int id = 0;
  std::string className, from, to;
};

struct CtpDialog {
  int id = 0;
  std::string from, to;
  std::vector<CtpDialogItem> items;
  /// -1 not tried yet, 0 none of its items found a control, 1 some did: a dialog whose controls never match is not
  /// searched again.
  mutable int applied = -1;
};

/// The first control whose class equals the item's ignoring case (any class for an item without one) and whose text
/// equals the item's English ignoring case; none for an item without English.
ControlText* FindDialogControl(std::vector<ControlText>& controls, const CtpDialogItem& item);

struct CtpLanguage {
  std::string encoding = "UTF-8";
  std::string language, lastChange, codePageName, notes;
  int codePageNo = 0;
  std::vector<CtpMenuItem> menuItems;
  std::vector<CtpDialog> dialogs;

  /// Nothing unless the file is a community language with something in it.
  static std::optional<CtpLanguage> ReadFile(const std::string& path);
  /// The name that a file gives its language; empty when it is not a language file.
  static std::string NameInFile(const std::string& path);
  /// Every text of these menus and dialogs, untranslated.
  static CtpLanguage Template(std::span<const MenuTexts> menus, std::span<const DialogTexts> dialogs);
  /// Adds the items of a menu untranslated, each submenu's items before the submenu's own title (id 0).
  void CollectMenu(const MenuTexts& menu);
  /// Stamps the file with the time of writing.
  bool WriteFile(const std::string& path) const;

  // Texts are matched by id, or failing that by their English, ignoring case.
  void ApplyToMenu(MenuTexts& menu) const;
  void ApplyToDialog(DialogTexts& dialog) const;
};
