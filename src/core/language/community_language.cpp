/*
 * Reads, builds, writes and applies community languages. ReadFile parses XML into a CtpLanguage,
 * and Template builds an untranslated one from given menus and dialogs; both sort their lists with
 * SortAll, and WriteFile writes the lists in whatever order they then have. ApplyToMenu and
 * ApplyToDialog overwrite English texts in place with the translations that FindItem and
 * FindDialogControl lead them to. Applying leaves the language itself unchanged except for each
 * dialog's `applied` mark, which carries over from one call to the next.
 */
#include "core/language/community_language.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <tuple>

#include "core/base/strings.h"
#include "core/base/xml.h"

namespace {

// Commands from here on are made at run time, for scripts and recent files.
constexpr int kFirstDynamicCommand = 50000;

// Both keys are tuples of references into the item, so sorting copies no strings for them; the
// second member orders the entries that share the first.
constexpr auto kById = [](const auto& item) { return std::tie(item.id, item.from); };
constexpr auto kByText = [](const auto& item) { return std::tie(item.from, item.id); };

template <typename Order>
void SortAll(CtpLanguage& language, Order order) {
  std::ranges::stable_sort(language.menuItems, {}, order);
  std::ranges::stable_sort(language.dialogs, {}, order);
  for (CtpDialog& dialog : language.dialogs) std::ranges::stable_sort(dialog.items, {}, order);
}

std::string Text(const XmlNode& node, const char* attribute) { return node.GetAttribute(attribute).value_or(""); }
// A missing or non-numeric attribute gives 0, and FindItem then matches such an entry by its
// English alone.
int Number(const XmlNode& node, const char* attribute) { return std::atoi(Text(node, attribute).c_str()); }

// A null parent gives an empty list, so a file without a MenuItems or Dialogs element needs no
// check of its own. The pointers stay owned by the parent.
std::vector<const XmlNode*> ChildrenNamed(const XmlNode* parent, std::string_view name) {
  std::vector<const XmlNode*> found;
  for (size_t i = 0; parent && i < parent->children.size(); ++i) {
    if (parent->children[i]->name == name) found.push_back(parent->children[i].get());
  }
  return found;
}

// The result points into `document`, which has to outlive it. The root is the first child of an
// "xml" node where there is one, otherwise the document node itself.
const XmlNode* ReadRoot(XmlNode& document, const std::string& path) {
  if (!document.ReadFile(path)) return nullptr;
  const XmlNode* root = document.name == "xml" && !document.children.empty() ? document.children[0].get() : &document;
  return root->name == "CTPLanguage" && root->GetAttribute("language") ? root : nullptr;
}

template <typename Item>
XmlNodePtr AddItem(XmlNode& parent, const char* element, const Item& item) {
  const XmlNodePtr node = parent.NewChild(element);
  node->AddAttributeInt("id", item.id);
  // Only dialog items have a className, so menu items and dialogs are written without a class
  // attribute.
  if constexpr (requires { item.className; }) node->AddAttribute("class", item.className);
  node->AddAttribute("from", item.from);
  node->AddAttribute("to", item.to);
  return node;
}

/// One command can have several titles, so among those with its id the one with the same English is preferred.
template <typename Item>
const Item* FindItem(const std::vector<Item>& items, int id, const std::string& english) {
  // With entries {5, "Open"} and {5, "Close"}, id 5 with "close" gives the second, id 5 with
  // "Save" the first by id, and id 7 with "Open" the first by text. An id of 0 or below and an
  // empty English never match, so untitled entries are not paired with each other.
  const Item *byId = nullptr, *byText = nullptr;
  for (const Item& item : items) {
    const bool sameId = id > 0 && item.id == id, sameText = !english.empty() && EqualsNoCase(item.from, english);
    if (sameId && sameText) return &item;
    if (sameId && !byId) byId = &item;
    if (sameText && !byText) byText = &item;
  }
  return byId ? byId : byText;
}

std::string TimeOfWriting() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char local[32], utc[32];
  // Both times come from the same `now`. The local text must be finished before gmtime_r refills
  // `parts`. The longer text, the UTC one, takes 25 characters and its terminator, which fits in
  // 32.
  std::strftime(local, sizeof local, "%Y-%m-%dT%H:%M:%S", localtime_r(&now, &parts));
  std::strftime(utc, sizeof utc, " (%Y-%m-%dT%H:%M:%SGMT)", gmtime_r(&now, &parts));
  return std::string(local) + utc;
}

}  // namespace

std::string CtpLanguage::NameInFile(const std::string& path) {
  XmlNode document;
  const XmlNode* root = ReadRoot(document, path);
  // A file with a proper root but no entries still gives its name here, although ReadFile returns
  // nothing for it.
  return root ? Text(*root, "language") : "";
}

std::optional<CtpLanguage> CtpLanguage::ReadFile(const std::string& path) {
  XmlNode document;
  const XmlNode* root = ReadRoot(document, path);
  if (!root) return std::nullopt;
  CtpLanguage result;
  if (root != &document) result.encoding = document.GetAttribute("encoding").value_or(result.encoding);
  result.language = Text(*root, "language");
  result.lastChange = Text(*root, "lastChange");
  result.codePageNo = Number(*root, "codePageNo");
  result.codePageName = Text(*root, "codePageName");
  result.notes = Text(*root, "notes");
  for (const XmlNode* item : ChildrenNamed(root->Child("MenuItems"), "menuitem")) {
    result.menuItems.push_back({Number(*item, "id"), Text(*item, "from"), Text(*item, "to")});
  }
  for (const XmlNode* node : ChildrenNamed(root->Child("Dialogs"), "Dialog")) {
    CtpDialog dialog{Number(*node, "id"), Text(*node, "from"), Text(*node, "to"), {}};
    for (const XmlNode* item : ChildrenNamed(node, "dlgitem")) {
      dialog.items.push_back({Number(*item, "id"), Text(*item, "class"), Text(*item, "from"), Text(*item, "to")});
    }
    result.dialogs.push_back(std::move(dialog));
  }
  if (result.menuItems.empty() && result.dialogs.empty()) return std::nullopt;
  SortAll(result, kById);
  return result;
}

void CtpLanguage::CollectMenu(const MenuTexts& menu) {
  for (const MenuText& item : menu) {
    CollectMenu(item.items);
    // A submenu is recorded with id 0, so its entry can later be found only by its title.
    const int id = item.isSubmenu ? 0 : item.id;
    // Leaves out commands from 50000 up, and entries with id 0 that have no title either. An
    // untitled item with another id is kept.
    if (id < kFirstDynamicCommand && (id != 0 || !item.PlainTitle().empty()))
      menuItems.push_back({id, item.PlainTitle(), ""});
  }
}

CtpLanguage CtpLanguage::Template(std::span<const MenuTexts> menus, std::span<const DialogTexts> dialogs) {
  CtpLanguage result;
  for (const MenuTexts& menu : menus) result.CollectMenu(menu);
  for (const DialogTexts& texts : dialogs) {
    CtpDialog dialog{texts.id, texts.title, "", {}};
    for (const ControlText& control : texts.controls) {
      if (!control.text.empty()) dialog.items.push_back({control.id, control.className, control.text, ""});
    }
    result.dialogs.push_back(std::move(dialog));
  }
  // std::ranges::unique compares neighbours only, so entries with one id have to stand together
  // first: {7, "Copy"} and {7, "copy"} next to each other become one entry, while {7, "Copy"} and
  // {8, "Copy"} both stay.
  SortAll(result, kById);
  const auto repeats = std::ranges::unique(result.menuItems, [](const CtpMenuItem& a, const CtpMenuItem& b) {
    return a.id == b.id && EqualsNoCase(a.from, b.from);
  });
  result.menuItems.erase(repeats.begin(), repeats.end());
  // The final order is by English, and WriteFile keeps it; ReadFile sorts by id again.
  SortAll(result, kByText);
  return result;
}

bool CtpLanguage::WriteFile(const std::string& path) const {
  XmlNode document;
  document.name = "xml";
  document.AddAttribute("version", "1.0");
  document.AddAttribute("encoding", encoding);
  const XmlNodePtr root = document.NewChild("CTPLanguage");
  root->AddAttribute("language", language);
  // The stored `lastChange` is not what gets written, and the object keeps its old value after the
  // call.
  root->AddAttribute("lastChange", TimeOfWriting());
  root->AddAttributeInt("codePageNo", codePageNo);
  root->AddAttribute("codePageName", codePageName);
  root->AddAttribute("notes", notes);
  const XmlNodePtr menuList = root->NewChild("MenuItems"), dialogList = root->NewChild("Dialogs");
  for (const CtpMenuItem& item : menuItems) AddItem(*menuList, "menuitem", item);
  for (const CtpDialog& dialog : dialogs) {
    const XmlNodePtr node = AddItem(*dialogList, "Dialog", dialog);
    for (const CtpDialogItem& item : dialog.items) AddItem(*node, "dlgitem", item);
  }
  return document.WriteFile(path);
}

void CtpLanguage::ApplyToMenu(MenuTexts& menu) const {
  for (MenuText& item : menu) {
    ApplyToMenu(item.items);
    const CtpMenuItem* match = FindItem(menuItems, item.id, item.PlainTitle());
    if (match && !match->to.empty()) item.title = match->to;
  }
}

ControlText* FindDialogControl(std::vector<ControlText>& controls, const CtpDialogItem& item) {
  if (item.from.empty()) return nullptr;
  const auto found = std::ranges::find_if(controls, [&](const ControlText& candidate) {
    return (item.className.empty() || EqualsNoCase(candidate.className, item.className)) &&
           EqualsNoCase(candidate.text, item.from);
  });
  return found == controls.end() ? nullptr : &*found;
}

void CtpLanguage::ApplyToDialog(DialogTexts& dialog) const {
  const CtpDialog* match = FindItem(dialogs, dialog.id, dialog.title);
  if (!match) return;
  if (!match->to.empty()) dialog.title = match->to;
  // The title above is translated on every call; the mark only saves the search through the
  // controls.
  if (match->applied == 0) return;
  // Set before the loop, so that 0 remains unless some item reaches a control. A dialog whose
  // items all lack a translation ends at 0 too.
  if (match->applied < 0) match->applied = 0;
  for (const CtpDialogItem& item : match->items) {
    if (item.to.empty()) continue;
    const auto byId =
        item.id > 0 ? std::ranges::find(dialog.controls, item.id, &ControlText::id) : dialog.controls.end();
    // The id decides first, and the English is tried when the item has no positive id or no
    // control has it. Translated controls no longer carry their English, so two items without ids
    // that both say "Name" reach two different "Name" controls in turn, once the first has become
    // "Nom".
    ControlText* control = byId != dialog.controls.end() ? &*byId : FindDialogControl(dialog.controls, item);
    if (!control) continue;
    control->text = item.to;
    match->applied = 1;
  }
}
