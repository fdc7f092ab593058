/*
 * Lists the program's English texts under pairs of integers, reads translations for those pairs
 * from CSV files and hands them out. Build and AddMenu fill the entries, which Check,
 * WriteTemplate and the warnings of ReadCsv work from; TextFor looks only at the translations.
 * Menus and dialogs each have one visitor that makes the keys for both listing and translating, so
 * the two agree. Dialog texts go through DialogTranslations() instead of being entered here
 * directly.
 */
#include "core/language/language_table.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/base/build_time.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/language/language.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int32_t kLineBreakMark = 0x21A9, kNoBreakSpace = 0xA0, kOpeningQuote = 0x201C, kClosingQuote = 0x201D;
constexpr int kFirstFixedCommand = 40000, kLastFixedCommand = 41999;

/// Calls visit(item, owner name, key) for each item that can be translated.
template <typename Menu, typename Visit>
void VisitMenu(Menu& menu, const std::string& ownerName, const Visit& visit) {
  for (auto& item : menu) {
    const std::string text = item.PlainTitle();
    // The path uses the title as it was before `visit` can replace it, so translating a submenu
    // doesn't change the keys of its items. Those of a submenu "File" in "Main" belong to
    // "Main.File".
    if (item.isSubmenu) VisitMenu(item.items, ownerName + "." + text, visit);
    if (text.empty()) continue;
    if (item.isSubmenu)
      visit(item, ownerName, LanguageHash(text));
    else if (item.id >= kFirstFixedCommand && item.id <= kLastFixedCommand)
      visit(item, ownerName, item.id);
  }
}

/// Calls visit(text, key text) for the title and each control that has a text.
template <typename Dialog, typename Visit>
void VisitDialog(Dialog& dialog, const Visit& visit) {
  const auto one = [&](auto& text, const char* className, int id) {
    // The text is part of the key, so a control whose wording changes no longer matches its old
    // entry. Button 1 reading "OK" in dialog 101 has the key "101::Button::1::OK".
    if (!text.empty()) visit(text, StringPrintf("%d::%s::%d::%s", dialog.id, className, id, text.c_str()));
  };
  one(dialog.title, "(title)", 0);
  for (auto& control : dialog.controls) one(control.text, control.className.c_str(), control.id);
}

/// A quoted field runs to the next quotation mark: there is no escape.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  while (!line.empty()) {
    const bool quoted = line.front() == '"';
    line.remove_prefix(quoted);
    fields.emplace_back(line.substr(0, line.find(quoted ? '"' : ',')));
    line.remove_prefix(std::min(fields.back().size() + 1, line.size()));
    if (quoted && line.starts_with(',')) line.remove_prefix(1);
  }
  return fields;
}

// Each line-break mark becomes CR LF, whichever line end the English text had. Curly quotation
// marks stay as they are.
std::string DecodeText(std::string_view field) {
  std::vector<int32_t> codePoints;
  Utf8ToCodePoints(field, codePoints);
  std::string text;
  for (int32_t codePoint : codePoints) {
    if (codePoint == kLineBreakMark)
      text += "\r\n";
    else
      AppendCodePoint(text, codePoint == kNoBreakSpace ? ' ' : codePoint);
  }
  return text;
}

// The result must fit in one quoted field on one line. As SplitFields knows no escape, straight
// quotation marks turn into opening and closing ones by turns: say "no" becomes say “no”.
std::string EscapeTemplateText(std::string_view text) {
  const auto isLineEnd = [&](size_t i) { return i < text.size() && (text[i] == '\r' || text[i] == '\n'); };
  std::string escaped;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isLineEnd(i)) {
      AppendCodePoint(escaped, kLineBreakMark);
      if (isLineEnd(i + 1)) ++i;
    } else if (text[i] == '"') {
      AppendCodePoint(escaped, (inQuotes = !inQuotes) ? kOpeningQuote : kClosingQuote);
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

}  // namespace

LanguageTable& InterfaceLanguage() {
  // Made on first use and never deleted, so static objects can look up texts in their constructors
  // and destructors too.
  static LanguageTable* table = new LanguageTable;
  return *table;
}

void LanguageTable::Build() {
  // Menu entries have no owner and survive. Without this step a second Build would list the
  // owners' texts twice.
  std::erase_if(entries_, [](const LanguageEntry& entry) { return entry.owner; });
  for (const TextOwner* owner : TextOwner::All()) {
    for (const auto& [key, english] : owner->Texts()) {
      entries_.push_back({owner, std::string(owner->Name()), LanguageHash(owner->Name()), key, std::string(english)});
    }
  }
}

void LanguageTable::AddMenu(const MenuTexts& menu, const std::string& ownerName) {
  VisitMenu(menu, ownerName, [this](const MenuText& item, const std::string& path, int key) {
    entries_.push_back({nullptr, path, LanguageHash(path), key, item.PlainTitle()});
  });
}

void LanguageTable::TranslateMenu(MenuTexts& menu, const std::string& ownerName) const {
  // The titles must still be English: the paths and the submenus' keys are made from them.
  VisitMenu(menu, ownerName, [this](MenuText& item, const std::string& path, int key) {
    item.title = TextFor(path, key, item.PlainTitle());
  });
}

std::string LanguageTable::TextFor(std::string_view ownerName, int key, std::string_view english) const {
  // While no translation is loaded, this saves hashing the owner's name.
  const auto found = translations_.empty() ? translations_.end() : translations_.find({LanguageHash(ownerName), key});
  return found == translations_.end() ? std::string(english) : found->second;
}

bool LanguageTable::ReadCsv(const std::string& path, bool warn) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return false;
  if (bytes->starts_with(kByteOrderMark)) bytes->erase(0, kByteOrderMark.size());
  std::set<std::pair<int, int>> listed;
  for (const LanguageEntry& entry : entries_) listed.emplace(entry.ownerHash, entry.key);

  enum Field { kOwner, kKey, kText, kComment, kStatus, kFieldCount };
  // A line is read into a buffer of 16,384 bytes: a longer one comes in pieces of at most 16,383, each a line of its
  // own.
  constexpr size_t kLongestPiece = 16383;
  std::vector<std::string> lines;
  for (const std::string& whole : SplitLines(*bytes)) {
    // The test for 0 keeps an empty line as one piece. A line of 20,000 bytes gives pieces of
    // 16,383 and 3,617, which count as two lines in the logged numbers.
    for (size_t at = 0; at == 0 || at < whole.size(); at += kLongestPiece)
      lines.push_back(whole.substr(at, kLongestPiece));
  }
  int number = 0;
  for (const std::string& line : lines) {
    ++number;
    const auto complain = [&](const char* problem) {
      LogInfof("%s, line %d", problem, number);
      LogInfo(line);
    };
    std::vector<std::string> fields = SplitFields(line);
    fields.resize(kFieldCount);
    if (fields[kOwner].empty() || fields[kKey].empty()) {
      complain(fields[kOwner].empty() ? "No first field" : "No second field");
      continue;
    }
    const std::pair id(std::atoi(fields[kOwner].c_str()), std::atoi(fields[kKey].c_str()));
    // The heading that WriteTemplate puts first has the id (0, 0), and fields that don't start
    // with a number read as 0 too. A skipped line leaves any earlier translation of its id in
    // place.
    if (id == std::pair(0, 0) || fields[kText].empty() || fields[kStatus] == "unfinished") continue;
    // The last line for an id wins, across files too, since reading a file doesn't clear the
    // table.
    translations_[id] = DecodeText(fields[kText]);
    if (warn && !listed.contains(id)) complain("No matching tooltip for this");
  }
  return true;
}

int LanguageTable::Check() const {
  int problems = 0;
  std::map<int, const LanguageEntry*> byHash;
  std::map<std::tuple<const TextOwner*, int, int>, const LanguageEntry*> byKey;
  for (const LanguageEntry& entry : entries_) {
    // Leaves this entry as the latest with its hash and yields the one before it, null the first
    // time.
    const LanguageEntry* other = std::exchange(byHash[entry.ownerHash], &entry);
    if (other && other->ownerName != entry.ownerName) {
      LogInfof("Hash conflict, %p %s %d vs %p %s %d", static_cast<const void*>(other->owner), other->ownerName.c_str(),
               other->ownerHash, static_cast<const void*>(entry.owner), entry.ownerName.c_str(), entry.ownerHash);
      ++problems;
    }
    // Menu texts all have a null owner, so only the hash of the path tells two menus apart here.
    if ((other = std::exchange(byKey[{entry.owner, entry.ownerHash, entry.key}], &entry))) {
      LogInfof("Dupl tag, %s %d vs %s %d", other->ownerName.c_str(), other->key, entry.ownerName.c_str(), entry.key);
      LogInfof("A: %s", other->english.c_str());
      LogInfof("B: %s", entry.english.c_str());
      ++problems;
    }
  }
  return problems;
}

bool LanguageTable::WriteTemplate(const std::string& path) const {
  // Clashes are only logged; the file is written all the same.
  Check();
  std::string text(kByteOrderMark);
  text += "0,0,\"Moravelle 2027 tooltip text for translation: replace the third field of each line. Generated " +
          std::string(BuildDateText()) + ".\"\n";
  for (const LanguageEntry& entry : entries_) {
    AppendPrintf(text, "%d,%d,\"%s\"\n", entry.ownerHash, entry.key, EscapeTemplateText(entry.english).c_str());
  }
  return WriteWholeFile(path, text);
}

void RegisterDialogTexts(const DialogTexts& dialog) {
  VisitDialog(dialog, [](const std::string& text, const std::string& key) { DialogTranslations().Add(key, text); });
}

void TranslateDialog(DialogTexts& dialog) {
  if (dialog.id < 0) return;
  VisitDialog(dialog, [](std::string& text, const std::string& key) {
    // The key contains the text, so this finds a match only while the dialog still has the wording
    // it was registered with.
    if (const auto found = FindLanguageText(DialogTranslations(), key)) text = found->translated;
  });
}
