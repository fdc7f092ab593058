/*
 * Fills a modal dialog with the script exporters and, for the clicked one, a tree of the presets
 * whose type is the exporter's title. shownNames runs parallel to the list's rows and presetPaths
 * ties tree nodes to preset paths, so a change to either widget has to renew its partner. A click
 * goes to ShowSettings, a filter change to ApplyFilter and OK to Accept, which writes the result
 * into choice. Choose runs the whole course and hands choice back.
 */
#include "ui/export/export_preset_browser.h"

#include <algorithm>
#include <cctype>

#include "core/language/language.h"
#include "core/os/runtime_helpers.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "script/driver/script_catalogue.h"
#include "ui/presets/presets_folder_view.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/folder_icon.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/painter.h"

namespace {

// The sources in the order the tree shows them; "Other" stands for every loaded file.
constexpr int kSourceOrder[] = {WFSRC_BUILTIN, WFSRC_FACILITY, WFSRC_OTHER, WFSRC_SCENE, WFSRC_USER};
// Presets more levels than this below the root are left out.
constexpr int kDeepest = 100;

/// The dialog's texts, for the interface languages; "Exporter" and "Settings" are held for translators, not shown.
const TipTable kTexts{"OK",
                      "Cancel",
                      "Choose an Exporter",
                      "Default settings",
                      "Exporter",
                      "Settings",
                      "No selected exporter",
                      "No exporters",
                      "Settings/presets for the selected exporter"};

std::string Tr(std::string_view english) {
  std::string text = kTexts.Lookup(english);
  return text.empty() ? std::string(english) : text;
}

// The cast matters: std::toupper is undefined for a negative int other than EOF, which a signed
// char past ASCII would give.
std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// These words also have to match the start of a preset's path in ShowSettings, so translating them
// here would stop that prefix from being cut off.
const char* SourceName(int source) {
  switch (source) {
    case WFSRC_BUILTIN: return "Built-in";
    case WFSRC_FACILITY: return "Facility";
    case WFSRC_USER: return "User";
    case WFSRC_SCENE: return "Scene";
    default: return "Other";
  }
}

/// The position of the preset's top ancestor among the store's sources, or -1. The walk up counts the preset's
/// levels below the root, a source being one level down.
int SourceOf(const WFPreset& preset) {
  // A preset directly under the root takes no step and gives its own index; one three levels down
  // takes two steps and gives the index of its source. Level 100 still passes, level 101 gives -1,
  // and so does a preset without a parent.
  const WFPreset* top = &preset;
  for (int levels = 1; top->Parent() && !top->Parent()->IsRoot(); top = top->Parent())
    if (++levels > kDeepest) return -1;
  return top->Parent() ? top->IndexInParent() : -1;
}

/// The groups' folder icon: a library's colour, as the preset views draw a source.
std::shared_ptr<FolderIconRenderer> GroupIcon() {
  const Color fill = PresetIconColor(*PresetStore().Source(WFSRC_BUILTIN));
  return std::make_shared<FolderIconRenderer>(fill,
                                              FolderIconRenderer::OutlineFor(fill, ThemeColor(UiColor::UIBackground)));
}

}  // namespace

std::vector<std::string> ExportPresetBrowser::ListExporters(const std::string& filter) {
  std::vector<std::string> names;
  // Both sides are upper-cased before the search, so "mesh" finds "Export Mesh". An empty filter
  // keeps every exporter.
  const std::string wanted = Upper(filter);
  for (const ScriptEntry& exporter : Scripts().exporters)
    if (wanted.empty() || Upper(exporter.title).find(wanted) != std::string::npos) names.push_back(exporter.title);
  // As the program compares names elsewhere: bytes past ASCII, as in UTF-8 names, come before it.
  std::ranges::sort(names,
                    [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
  return names;
}

ExportPresetBrowser::ExportPresetBrowser(MrvI& scene) {
  SetScene(&scene);
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  using Stretch = RelativeLayout::Stretch;
  shownNames = ListExporters("");
  SetTitle(Tr("Choose an Exporter"));
  const int unit = Unit();
  // Sizes follow the interface unit: at 20 pixels a unit the window opens at 600 by 400, with a
  // minimum of 400 by 300.
  Resize({30 * unit, 20 * unit});
  minSize = {20 * unit, 15 * unit};
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->spacing = unit / 2;
  layout->SetMargins(unit / 2);
  auto* cancel = Add<PushButton>(Tr("Cancel"));
  okButton = Add<PushButton>(Tr("OK"));
  // Stays off until a click on an exporter lets ShowSettings turn it on.
  okButton->SetEnabled(false);
  auto* topRule = Add<Separator>();
  auto* bottomRule = Add<Separator>();
  auto* filter = Add<FilterWidget>();
  exporterList = Add<Lister>();
  exporterList->SetWidth(10 * unit);
  exporterList->SetItems(shownNames);
  exporterList->emptyText = Tr("No exporters");
  settingsTree = Add<TreeWidget>();
  settingsTree->emptyText = Tr("No selected exporter");
  settingsTree->SetToolTip(Tr("Settings/presets for the selected exporter"));
  settingsTree->SetEnabled(false);

  layout->Append(filter, Top, {Stretch::Horizontal, 0.5f});
  layout->Add(topRule, Below, Stretch::Horizontal);
  layout->Append(cancel, BottomRight);
  layout->Add(okButton, LeftOf);
  layout->AddRelativeTo(bottomRule, Above, RelativeLayout::Align::Right, -1, cancel, Stretch::Horizontal);
  layout->AddRelativeTo(exporterList, Below, RelativeLayout::Align::Left, -1, topRule, Stretch::Vertical);
  layout->Add(settingsTree, RightOf, Stretch::Both);

  Connect(exporterList, &Lister::Clicked, [this](int) { ShowSettings(exporterList->CurrentEntry()); });
  Connect(okButton, &PushButton::Clicked, [this] { Accept(); });
  Connect(cancel, &PushButton::Clicked, [this] { Close(); });
  Connect(filter, &FilterWidget::Clear, [this] { ApplyFilter(""); });
  Connect(filter, &FilterWidget::Filter, [this](const std::string& text) { ApplyFilter(text); });
}

// Keeps the current exporter by name across the refill. With Alpha, Beta and Gamma shown and Gamma
// current, the filter "gam" moves it from row 2 to row 0 and the tree stays as it is. If the name
// is filtered out, no row is current and the tree is emptied.
void ExportPresetBrowser::ApplyFilter(const std::string& filter) {
  const int current = exporterList->CurrentEntry();
  const std::string remembered = current >= 0 && current < int(shownNames.size()) ? shownNames[current] : "";
  shownNames = ListExporters(filter);
  exporterList->SetItems(shownNames);
  // The old row number would name another exporter now.
  exporterList->SetCurrent(-1);
  if (const auto found = std::ranges::find(shownNames, remembered); !remembered.empty() && found != shownNames.end())
    exporterList->SetCurrent(int(found - shownNames.begin()));
  exporterList->SetEnabled(!shownNames.empty());
  if (exporterList->CurrentEntry() < 0) {
    settingsTree->roots.clear();
    presetPaths.clear();
    settingsTree->RebuildRows();
    settingsTree->SetEnabled(false);
    settingsTree->Invalidate();
  }
}

void ExportPresetBrowser::ShowSettings(int index) {
  okButton->SetEnabled(exporterList->CurrentEntry() >= 0);
  presetPaths.clear();
  defaultRow.reset();
  settingsTree->roots.clear();
  if (index >= 0 && index < int(shownNames.size())) {
    std::vector<WFPreset*> presets;
    // The exporter's title serves as the preset type, which is also the type AddStage gives a new
    // stage.
    PresetStore().Root().CollectOfType(shownNames[index], presets);
    for (const int source : kSourceOrder) {
      TreeWidget::NodePtr group = settingsTree->AddRoot(SourceName(source));
      group->expandable = true;
      group->selectable = false;
      group->icon = GroupIcon();
      // This row gets no entry in presetPaths, so Accept finds no path for it and leaves
      // presetPath empty. It also keeps the Built-in group from being empty, so that group is
      // always expanded.
      if (source == WFSRC_BUILTIN) defaultRow = group->AddChild(Tr("Default settings"));
      for (WFPreset* preset : presets) {
        const int found = SourceOf(*preset);
        // Every loaded library from the first on is a source of its own number, as the store treats them alike;
        // keeping only the first one's under "Other" would hide the presets of every library added after it.
        if (found < 0 || (source == WFSRC_OTHER ? found < WFSRC_OTHER : found != source)) continue;
        const std::string path = preset->GetPath();
        const std::string groupName = SourceName(source);
        // Cuts one leading character, the group's name and the separator after it:
        // "/User/Film/Draft" under "User" has substr(6) taken and shows "Film/Draft". A path that
        // starts otherwise is shown whole.
        std::string text = path;
        if (path.size() > 1 && path.compare(1, groupName.size(), groupName) == 0)
          text = path.size() > groupName.size() + 2 ? path.substr(groupName.size() + 2) : "";
        TreeWidget::NodePtr row = group->AddChild(text);
        row->expandable = false;
        presetPaths.emplace(row, path);
      }
      // Sources without presets stay in the tree as collapsed groups.
      group->expanded = !group->children.empty();
    }
  }
  settingsTree->RebuildRows();
  if (defaultRow) settingsTree->RevealNode(defaultRow, true);
  settingsTree->SetEnabled(true);
  settingsTree->Invalidate();
}

void ExportPresetBrowser::Accept() {
  const int current = exporterList->CurrentEntry();
  if (current >= 0 && current < int(shownNames.size())) choice.exporter = shownNames[current];
  const TreeWidget::Nodes selected = settingsTree->SelectedNodes();
  if (!selected.empty())
    if (const auto path = presetPaths.find(selected.front()); path != presetPaths.end())
      choice.presetPath = path->second;
  Close();
}

// Exec has to return before choice is read. Cancel closes the window without touching choice, so
// both strings come back empty.
ExporterChoice ExportPresetBrowser::Choose(MrvI& scene) {
  ExportPresetBrowser browser(scene);
  browser.CenterOnDisplay();
  browser.Exec();
  return browser.choice;
}
