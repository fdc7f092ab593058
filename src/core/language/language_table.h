// Tooltip languages: CSV files of "owner hash,key,text" lines that translate the registered texts.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/language/window_texts.h"

class TextOwner;

struct LanguageEntry {
  const TextOwner* owner;  ///< null for menu texts
  std::string ownerName;
  int ownerHash, key;
  std::string english;
};

class LanguageTable {
 public:
  /// Lists the texts of every registered owner, replacing those listed before; menu texts stay.
  void Build();
  /// Lists the titles of submenus and of the fixed commands.
  void AddMenu(const MenuTexts& menu, const std::string& ownerName);
  const std::vector<LanguageEntry>& Entries() const { return entries_; }
  void Clear() { *this = {}; }

  /// False only when the file cannot be read. Bad lines are logged and, with `warn`, those for no listed text.
  bool ReadCsv(const std::string& path, bool warn);
  /// The translation, or else `english`.
  std::string TextFor(std::string_view ownerName, int key, std::string_view english) const;
  void TranslateMenu(MenuTexts& menu, const std::string& ownerName) const;

  /// Logs and counts the texts that a language file could not tell apart.
  int Check() const;
  /// Writes the listed English texts as a file for a translator to fill in.
  bool WriteTemplate(const std::string& path) const;

 private:
  std::vector<LanguageEntry> entries_;
  // By owner hash and key. Kept apart from the entries, so that texts registered later are translated too.
  std::map<std::pair<int, int>, std::string> translations_;
};

/// The table that every look-up uses. Change it only at start-up, before other threads ask for texts.
LanguageTable& InterfaceLanguage();

/// Enters a dialog's texts into DialogTranslations().
void RegisterDialogTexts(const DialogTexts& dialog);
/// Replaces those of its texts that were registered by their translations.
void TranslateDialog(DialogTexts& dialog);
