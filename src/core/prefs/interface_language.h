// Puts the languages that the preferences choose into the program's menus and dialogs. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/types.h"

struct LanguageFile {
  std::string name, path;
};

/// The scan of the script folders offers each file here; true when it is a language of either kind.
bool AddLanguageFile(const std::string& path);
void ClearLanguageFiles();
const std::vector<LanguageFile>& TooltipLanguages();
const std::vector<LanguageFile>& CommunityLanguages();

// Start-up calls these two in order, once the menus exist. Each returns the file it chose, for the caller's usage
// record and, with a tooltip language, the font beside it.
std::optional<LanguageFile> LoadCommunityLanguage(HMENU mainMenu);
std::optional<LanguageFile> StartInterfaceLanguage(HMENU mainMenu, HMENU rightClickMenu);

/// Translates a dialog that is opening, by the community language or else, if wanted, the tooltip language.
void TranslateDialog(HWND dialog, int dialogId);
/// The same for texts gathered by the caller, who puts them into its windows. False when no language applies.
struct DialogTexts;
bool TranslateDialogTexts(DialogTexts& texts);

/// Write the files that translators start from.
bool WriteTranslationTemplate(const std::string& path);
bool WriteCommunityTemplate(const std::string& path, std::string_view name, HMENU mainMenu, HMENU rightClickMenu);

/// The tooltip and the label of a row of the preference table, in the loaded language.
struct PrefTableRow;
std::string PrefLabel(const PrefTableRow& row);
std::string PrefTooltip(const PrefTableRow& row);
/// The name of a colour of the preferences' colour list, in the loaded language; the labels hold the colours' names.
struct ColorPrefEntry;
std::string ColorPrefLabel(const ColorPrefEntry& entry);
