/*
 * Connects the program's English texts to the current interface language. Each TextOwner enters
 * itself in a locked registry when it is constructed and leaves it when destroyed, and All hands
 * out the list. A text is identified by its owner's name and an integer key, which the kinds of
 * table derive differently: from a control id, a computed item key or a hash. Texts() lists a
 * table's keys with their English, and the lookups pass the same keys to TextOwner::Text.
 */
#include "core/language/language.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/language/language_table.h"

namespace {

struct Registry {
  std::mutex lock;
  std::vector<const TextOwner*> owners;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives the static owners
  return *registry;
}

using KeyedTexts = std::vector<std::pair<int, std::string_view>>;

// Find and Texts share this test, so a row that can't be looked up is not listed either.
bool HasText(const ControlTip& row) { return row.controlId != 0 && row.text && *row.text; }

}  // namespace

// The English serves as the owner name too, with key 0, which is how TipTable::LookupIn asks for
// its texts.
std::string Translate(std::string_view english) { return InterfaceLanguage().TextFor(english, 0, english); }

TextOwner::TextOwner(std::string_view name) : name_(name) {
  const std::lock_guard guard(TheRegistry().lock);
  TheRegistry().owners.push_back(this);
}

TextOwner::~TextOwner() {
  const std::lock_guard guard(TheRegistry().lock);
  auto& owners = TheRegistry().owners;
  // The search runs from the back, where the newest owners are. base() is one past the element
  // found, hence the -1: for the last of three owners it is end(), and end() - 1 is that owner.
  owners.erase(std::find(owners.rbegin(), owners.rend(), this).base() - 1);
}

std::vector<const TextOwner*> TextOwner::All() {
  // The caller gets a copy and walks it without the lock, so the pointers are good only while
  // their owners live.
  const std::lock_guard guard(TheRegistry().lock);
  return TheRegistry().owners;
}

// The interface language is asked on every call, so a result reflects the language current at that
// moment.
TipText TextOwner::Text(int key, std::string_view english) const {
  return {InterfaceLanguage().TextFor(name_, key, english), std::string(english)};
}

KeyedTexts TipRecord::Texts() const { return {{0, english_}}; }

TipTable::TipTable(std::initializer_list<const char*> texts) {
  // A text whose hash is already present adds nothing; the first record stays.
  for (const char* text : texts) records_.try_emplace(LanguageHash(text), text, text);
}

std::string TipTable::Lookup(std::string_view english) const {
  const auto found = records_.find(LanguageHash(english));
  return found == records_.end() ? "" : found->second.Get().translated;
}

std::string TipTable::LookupIn(std::string_view english, const LanguageTable* language) const {
  const auto found = records_.find(LanguageHash(english));
  // Different texts can share a hash, so the name is compared as well. A text not held here, or a
  // null language, gives the English back, where Lookup gives an empty string for an unknown hash.
  const bool held = found != records_.end() && found->second.Name() == english;
  return held && language ? language->TextFor(english, 0, english) : std::string(english);
}

const TipTable StandardButtonTips{"OK", "Cancel", "Yes", "No", "Save", "Retry", "Abort", "Ignore"};

std::optional<TipText> ControlTipTable::Find(int controlId) const {
  for (const ControlTip& row : rows_) {
    // A row without text does not end the search, so a later row with the same id can still
    // answer.
    if (row.controlId == controlId && HasText(row)) return Text(controlId, row.text);
  }
  return std::nullopt;
}

KeyedTexts ControlTipTable::Texts() const {
  KeyedTexts texts;
  for (const ControlTip& row : rows_) {
    if (HasText(row)) texts.emplace_back(row.controlId, row.text);
  }
  return texts;
}

int GuiItemText::Key() const {
  // Items of the first two kinds share one id, and buttons have none, so their parameter tells them apart.
  constexpr int kBitKind = 8, kRadioKind = 9, kButtonKind = 10;
  constexpr int kSharedIdBase = 11000, kButtonBase = 10000;
  // The last non-negative id wins; starting from ids[0] leaves `id` negative when there is none.
  int id = ids[0];
  for (int candidate : ids) {
    if (candidate >= 0) id = candidate;
  }
  const int number = std::atoi(parameter.c_str());
  if (id < 0) return kind == kButtonKind ? number + kButtonBase : -1;
  // Id 12 of kind 8 with parameter "3" gives 12 * 1000 + 3 + 11000 = 23003, while a button without
  // an id and with parameter "4" gives 10004. A parameter that is not a number counts as 0.
  return kind == kBitKind || kind == kRadioKind ? id * 1000 + number + kSharedIdBase : id;
}

KeyedTexts GuiDescTable::Texts() const {
  KeyedTexts texts;
  for (const GuiItemText& item : items_) {
    if (!item.text.empty()) texts.emplace_back(item.Key(), item.text);
  }
  return texts;
}

std::optional<std::string> FindGuiItemText(const GuiDescTable& table, const GuiItemText& item) {
  // Items without any id all have this key, so none of them can be told from the others.
  const int key = item.Key();
  if (key == -1) return std::nullopt;
  for (const GuiItemText& row : table.items_) {
    // The English comes from the table's row; the text of `item` itself is not consulted.
    if (!row.text.empty() && row.Key() == key) return table.Text(key, row.text).translated;
  }
  return std::nullopt;
}

TextTable::TextTable(const char* name, std::initializer_list<std::pair<const char*, const char*>> pairs)
    : TextOwner(name) {
  for (const auto& [key, english] : pairs) Add(key, english);
}

// Adding a key again replaces its English, unlike in TipTable. Only the hash of the key is kept,
// and it becomes the key given to TextOwner::Text.
void TextTable::Add(std::string_view key, std::string_view english) { texts_[LanguageHash(key)] = english; }
KeyedTexts TextTable::Texts() const { return {texts_.begin(), texts_.end()}; }

std::optional<TipText> FindLanguageText(const TextTable& table, std::string_view key) {
  const auto found = table.texts_.find(LanguageHash(key));
  if (found == table.texts_.end()) return std::nullopt;
  return table.Text(found->first, found->second);
}

TextTable& TesselTitles() {
  static TextTable table("tessel_titles");
  return table;
}

TextTable& TesselArgs() {
  static TextTable table("tessel_args");
  return table;
}

TextTable& DialogTranslations() {
  static TextTable table("dialog_translations");
  return table;
}

TextTable& XmlTools() {
  static TextTable table("xmltools");
  return table;
}

namespace {

// The four interface tables are in the owner list from start-up, in this order, whether or not anything has added
// to them yet, so a language file lists them the same way every time.
const bool kInterfaceTablesRegistered = [] {
  // The returned references are dropped, because the first call to each function constructs its
  // table and thereby registers it. The order of these calls is therefore the order in the list
  // for tables not built before.
  TesselTitles();
  TesselArgs();
  DialogTranslations();
  XmlTools();
  return true;
}();

}  // namespace
