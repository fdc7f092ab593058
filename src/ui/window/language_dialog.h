// Choosing the language of tooltips, menus and script names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/types.h"

/// Moves the text's first sentence, up to and with its full stop (or its ideographic or Devanagari stop, or else its
/// first blank), into `sentence`; what follows, less leading blanks, stays. Without any, the whole text moves.
void SplitFirstSentence(std::string& text, std::string& sentence);
/// "English", then the tooltip languages that are installed.
std::vector<std::string> ListInterfaceLanguages();
/// Such as "Deutsch (German)"; the name itself where its own name is the same or unknown.
std::string LanguageDisplayName(const std::string& englishName);
/// The language of a language tag such as "fr-FR.UTF-8", by its English name: the table's row whose code is the
/// tag's first two characters; empty when none has it.
std::string SuggestedLanguageName(std::string_view tag);
/// The same for the user's first preferred system language.
std::string SuggestedLanguageName();
class LanguageTable;
/// The texts of one installed tooltip language, matched by name ignoring case, for showing a choice before it is
/// made; none when no language has the name or its file cannot be read. Menus are not in it.
std::unique_ptr<LanguageTable> LoadLanguagePreview(const std::string& name);
/// The modal dialog. True after OK, with the choices stored as "Change Preferences".
bool RunLanguageDialog();

/// At the main window's creation, once its menu and the views' right-click menu exist: loads the community and
/// tooltip languages that the preferences choose, puts them into the menus and the tooltips, and records which were
/// taken. The community language changes the main menu only.
void StartLanguages(HMENU mainMenu, HMENU rightClickMenu);
/// File > Make new language template: asks for the language's name and a file, and writes every text of the main
/// and right-click menus and of the dialogs there, untranslated, for a translator to fill in.
void SaveLanguageTemplate(HWND owner);
