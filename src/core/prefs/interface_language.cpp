/*
 * Keeps the language files found by the script scan, picks the ones named in the preferences and
 * writes their texts into menus and dialogs. Two kinds exist side by side: one community language,
 * held here once loaded, and the tooltip language, held in the shared InterfaceLanguage table.
 * Menus and dialogs are handled alike: their texts are read into plain structures, translated
 * there and written back by position. The file lists must be filled before the two start-up
 * functions run, because those choose from them. Dialogs opened later use whatever start-up
 * loaded.
 */
#include "core/prefs/interface_language.h"

#include <map>

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/community_language.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"

namespace {

constexpr char kMainMenu[] = "moravelle_main_menu";
constexpr char kRightClickMenu[] = "moravelle_right-click_menu";

std::vector<LanguageFile> tooltipLanguages, communityLanguages;
std::optional<CtpLanguage> communityLanguage;

// Compares without regard to case and returns the first match in the order the files were added. A
// preference that names no listed file gives nothing, which callers treat as no language.
std::optional<LanguageFile> Chosen(const std::vector<LanguageFile>& files, PrefId pref) {
  for (const LanguageFile& file : files) {
    if (EqualsNoCase(file.name, PrefText(pref))) return file;
  }
  return std::nullopt;
}

// Recurses through the submenus. An entry without a submenu passes null down, which the loop
// condition turns into an empty list, and that ends the recursion.
MenuTexts ReadMenu(HMENU menu) {
  MenuTexts texts;
  for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
    const HMENU submenu = GetSubMenu(menu, i);
    texts.push_back(
        {GetMenuItemText(menu, i, true), submenu ? 0 : GetMenuItemID(menu, i), submenu != nullptr, ReadMenu(submenu)});
  }
  return texts;
}

// Pairs texts with menu entries by position, so texts must come from ReadMenu on this same menu
// with no entry added, removed or moved since.
void WriteMenu(HMENU menu, const MenuTexts& texts) {
  for (int i = 0; i < int(texts.size()); ++i) {
    if (texts[i].isSubmenu) WriteMenu(GetSubMenu(menu, i), texts[i].items);
    if (texts[i].title != GetMenuItemText(menu, i, true)) SetMenuItemText(menu, i, texts[i].title, true);
  }
}

/// Lists a text that is shown through Translate.
void ListText(const std::string& english) {
  static std::map<std::string, std::optional<TipRecord>> records;
  if (english.empty()) return;
  // The record receives pointers into the map's own key, not into the argument. Nodes of a
  // std::map don't move when others are inserted, so the pointers stay valid. A text listed twice
  // finds its existing record and gets no second one.
  auto& [text, record] = *records.try_emplace(english).first;
  if (!record) record.emplace(text.c_str(), text.c_str());
}

/// Also lists the templates' tooltips.
std::vector<DialogTexts> CollectDialogTemplates() {
  std::vector<DialogTexts> dialogs;
  for (const DialogTemplate* layout : DialogTemplate::All()) {
    DialogTexts dialog{layout->id, layout->title, {}};
    const auto add = [&dialog](const std::vector<DialogItem>& items) {
      for (const DialogItem& item : items) {
        dialog.controls.push_back({item.className, item.id, item.text});
        ListText(item.tip);
      }
    };
    add(layout->items);
    for (const dlg::Row& row : layout->rows) add(row);
    dialogs.push_back(std::move(dialog));
  }
  return dialogs;
}

// The preference number fills the first of four key slots and -1 marks the rest. Lookups build
// their key through this same function, so a change here applies to the tables and the searches
// together.
GuiItemText ItemOf(const PrefTableRow& row) {
  return {int(row.kind), {int(row.number), -1, -1, -1}, row.config, row.label};
}

// The colours' names are keyed past every preference's label, a bit's and a radio button's too.
constexpr int kColorLabelBase = 100000000;

// Colour 3, for example, gets the key 100000003, far from any preference number, so both kinds can
// share one table.
GuiItemText ItemOf(const ColorPrefEntry& entry) {
  return {0, {kColorLabelBase + int(entry.color), -1, -1, -1}, {}, entry.name};
}

const GuiDescTable& PreferenceLabels() {
  static const GuiDescTable table("prefsGUI", [] {
    std::vector<GuiItemText> items;
    for (const PrefTableRow& row : PrefTable()) {
      // Section headings get no entry in the table. Their text is listed for Translate instead,
      // which is also what PrefLabel falls back on.
      if (row.kind == PK_SECTION)
        ListText(row.label);
      else
        items.push_back(ItemOf(row));
    }
    for (const ColorPrefEntry& entry : ColorPrefTable()) items.push_back(ItemOf(entry));
    return items;
  }());
  return table;
}

const ControlTipTable& PreferenceTips() {
  static const ControlTipTable table("prefsTT", [] {
    std::vector<ControlTip> tips;
    for (const PrefTableRow& row : PrefTable()) tips.push_back({ItemOf(row).Key(), row.tooltip});
    return tips;
  }());
  return table;
}

/// Both preference tables, built once: the labels and the tooltips.
void CollectPreferenceLabels() {
  PreferenceLabels();
  PreferenceTips();
}

}  // namespace

bool AddLanguageFile(const std::string& path) {
  if (HasExtension(path, "csv")) {
    tooltipLanguages.push_back({SplitPath(path).name, path});
    return true;
  }
  // An XML file is named by what it says inside and is refused when that name is empty, whereas a
  // CSV file is accepted on its extension and takes its file name.
  const std::string name = HasExtension(path, "xml") ? CtpLanguage::NameInFile(path) : "";
  if (!name.empty()) communityLanguages.push_back({name, path});
  return !name.empty();
}

void ClearLanguageFiles() {
  tooltipLanguages.clear();
  communityLanguages.clear();
}

const std::vector<LanguageFile>& TooltipLanguages() { return tooltipLanguages; }
const std::vector<LanguageFile>& CommunityLanguages() { return communityLanguages; }

std::optional<LanguageFile> LoadCommunityLanguage(HMENU mainMenu) {
  const auto file = Chosen(communityLanguages, Pref::language);
  // Assigned in either case, so a choice that is missing or can't be read also drops a language
  // loaded earlier.
  communityLanguage = file ? CtpLanguage::ReadFile(file->path) : std::nullopt;
  if (!communityLanguage) return std::nullopt;
  // With ttMenus on, the menus are left for the tooltip language, which StartInterfaceLanguage
  // writes under the opposite test. The two never both translate the main menu.
  if (!PrefBool(Pref::ttMenus)) {
    MenuTexts texts = ReadMenu(mainMenu);
    communityLanguage->ApplyToMenu(texts);
    WriteMenu(mainMenu, texts);
  }
  return file;
}

std::optional<LanguageFile> StartInterfaceLanguage(HMENU mainMenu, HMENU rightClickMenu) {
  CollectPreferenceLabels();
  for (const DialogTexts& dialog : CollectDialogTemplates()) RegisterDialogTexts(dialog);

  const std::pair<HMENU, const char*> menus[] = {{mainMenu, kMainMenu}, {rightClickMenu, kRightClickMenu}};
  LanguageTable& table = InterfaceLanguage();
  table.Clear();
  table.Build();
  // The menus are added before the CSV is read, and under the same names that TranslateMenu is
  // given below.
  for (const auto& [menu, name] : menus) table.AddMenu(ReadMenu(menu), name);

  const auto file = Chosen(tooltipLanguages, Pref::ttlanguage);
  if (file) table.ReadCsv(file->path, true);
  if (file && PrefBool(Pref::ttMenus)) {
    for (const auto& [menu, name] : menus) {
      MenuTexts texts = ReadMenu(menu);
      table.TranslateMenu(texts, name);
      WriteMenu(menu, texts);
    }
  }
  for (const char* title : {"OK", "Cancel", "Yes", "No", "Save", "Retry", "Abort", "Ignore"}) {
    SetButtonLabel(title, StandardButtonTips.Lookup(title));
  }
  return file;
}

// Changes texts in place. A loaded community language wins outright, and the tooltip language
// isn't consulted even for texts the former leaves alone.
bool TranslateDialogTexts(DialogTexts& texts) {
  if (communityLanguage) {
    communityLanguage->ApplyToDialog(texts);
    return true;
  }
  if (PrefText(Pref::ttlanguage).empty() || !PrefBool(Pref::ttDialogs)) return false;
  TranslateDialog(texts);
  return true;
}

void TranslateDialog(HWND dialog, int dialogId) {
  // The same condition as in TranslateDialogTexts, tested first so that no window is read when no
  // language applies. It also makes the result of the call below safe to ignore.
  if (!communityLanguage && (PrefText(Pref::ttlanguage).empty() || !PrefBool(Pref::ttDialogs))) return;
  DialogTexts texts{dialogId, GetWindowText(dialog), {}};
  std::vector<HWND> children;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Both lists grow in step, so controls[i] belongs to children[i] when the texts are written
    // back. Only direct children are visited.
    children.push_back(child);
    texts.controls.push_back({GetClassNameStr(child), GetDlgCtrlID(child), GetWindowText(child)});
  }
  TranslateDialogTexts(texts);

  const auto show = [](HWND window, const std::string& text) {
    if (text != GetWindowText(window)) SetWindowText(window, text);
  };
  show(dialog, texts.title);
  for (size_t i = 0; i < children.size(); ++i) show(children[i], texts.controls[i].text);
  FitDialogTexts(dialog);
}

bool WriteTranslationTemplate(const std::string& path) {
  // A copy, brought up to date with the scripts and toolbars that have been read since start-up.
  LanguageTable table = InterfaceLanguage();
  table.Build();
  return table.WriteTemplate(path);
}

bool WriteCommunityTemplate(const std::string& path, std::string_view name, HMENU mainMenu, HMENU rightClickMenu) {
  const MenuTexts menus[] = {ReadMenu(mainMenu), ReadMenu(rightClickMenu)};
  CtpLanguage language = CtpLanguage::Template(menus, CollectDialogTemplates());
  language.language = name;
  language.codePageName = GetPreferredLanguage();
  return language.WriteFile(path);
}

// A label missing from the table falls back to Translate. The argument of value_or is evaluated
// even when the label was found.
std::string PrefLabel(const PrefTableRow& row) {
  return FindGuiItemText(PreferenceLabels(), ItemOf(row)).value_or(Translate(row.label));
}

std::string ColorPrefLabel(const ColorPrefEntry& entry) {
  return FindGuiItemText(PreferenceLabels(), ItemOf(entry)).value_or(Translate(entry.name));
}

std::string PrefTooltip(const PrefTableRow& row) {
  const auto tip = PreferenceTips().Find(ItemOf(row).Key());
  return tip ? tip->translated : row.tooltip;
}
