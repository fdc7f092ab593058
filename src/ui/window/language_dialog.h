// Choosing the language of tooltips, menus and script names.
#pragma once

#include <string>
#include <vector>

/// Moves the text's first sentence, up to and with its full stop (or its ideographic or Devanagari stop, or else its
/// first blank), into `sentence`; what follows, less leading blanks, stays. Without any, the whole text moves.
void SplitFirstSentence(std::string& text, std::string& sentence);
/// "English", then the tooltip languages that are installed.
std::vector<std::string> ListInterfaceLanguages();
/// Such as "Deutsch (German)"; the name itself where its own name is the same or unknown.
std::string LanguageDisplayName(const std::string& englishName);
/// The language of the user's system, by its English name; empty when none of the table's.
std::string SuggestedLanguageName();
/// The modal dialog. True after OK, with the choices stored as "Change Preferences".
bool RunLanguageDialog();
