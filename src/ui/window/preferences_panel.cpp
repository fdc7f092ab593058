// The preferences panel: one page for each group of the preference catalogue, or the rows that match a search.
// Edits are kept until OK, which writes the changed ones as one preference step.

#include "ui/window/preferences_panel.h"

#include <strings.h>

#include <cstdlib>
#include <map>
#include <variant>

#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "ui/window/main_window.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/panels/host_panel.h"

namespace {

using Pending = std::variant<double, std::string>;

bool Editable(const PrefTableRow& row) {
  return row.number != Pref::none && row.kind != PK_SECTION && row.kind != PK_BUTTON && !IsSecurePref(row.number);
}

bool Matches(const PrefTableRow& row, const std::string& search) {
  return strcasestr(row.label, search.c_str()) != nullptr ||
         (row.tooltip && strcasestr(row.tooltip, search.c_str()) != nullptr);
}

// The window-settings buttons, by their number in the table.
constexpr int kSceneAsPreferences = 0, kRemovePreferences = 1, kSceneToPreferences = 2, kPlacementsAsPreferences = 3;
/// The "Placements and Settings" choice that never loads them.
constexpr int kNeverLoadWindowSettings = 0;

bool IsWindowSettingsAction(int action) { return action >= kSceneAsPreferences && action <= kPlacementsAsPreferences; }

void RunWindowSettingsAction(int action) {
  switch (action) {
    case kSceneAsPreferences:
    case kPlacementsAsPreferences:
      VuCache::SaveAllWindowState();
      VuCache::CopyToSource(WFSRC_USER, action == kPlacementsAsPreferences);
      break;
    case kRemovePreferences: {
      PresetTransaction transaction;
      if (WFPreset* kept = VuCache::Holder(WFSRC_USER)) kept->RemoveAllChildren();
      transaction.Accept("Remove window preferences");
      break;
    }
    case kSceneToPreferences: {
      MrvI* scene = AppScene();
      if (!scene || PrefInt(Pref::vucacheMode) == kNeverLoadWindowSettings) break;
      VuCache::CloseAllFloatingWindows(*scene);
      ConfigureUI(*scene, true);
      break;
    }
    default: break;
  }
}

class PreferencesWindow : public ModalWindow {
 public:
  PreferencesWindow() : ModalWindow("Preferences") {
    auto* grid = InstallGridLayout(this);
    groups_ = Add<Boxer>();
    std::vector<std::string> names;
    for (const char* name : PrefGroupNames())
      if (std::string_view(name) != kSecurePrefGroup && HasRows(name)) names.push_back(name);
    names.push_back(kColorPrefGroup);
    groups_->SetTexts(names, 0);
    groups_->OnChange([this](int) { Build(); });
    search_ = Add<Editor>();
    search_->SetToolTip("Look for the given text in the names and descriptions of the preferences");
    Connect(search_, &Editor::TextEdited, [this](const std::string&) { Build(); });
    grid->AddField("Group", groups_);
    grid->AddField("Search", search_);
    host_ = Add<HostPanel>();
    host_->SetFixedSize({Unit() * 26, Unit() * 20});
    grid->AddRow({host_}, 1);
    AddOkCancel();
    Build();
  }

  void Accept() override {
    // With Shift held, OK opens the widget demonstration window instead, and the preferences stay open.
    if (GetKeyState(VK_SHIFT) < 0 && WidgetTestOpener()) {
      WidgetTestOpener()();
      return;
    }
    PresetTransaction transaction;
    const WFPrefs prefs;
    const auto rows = PrefTable();
    for (const auto& [color, value] : colors_) prefs.SetColor(color, value);
    for (const auto& [index, value] : pending_) {
      const PrefTableRow& row = rows[size_t(index)];
      if (const double* number = std::get_if<double>(&value)) {
        prefs.SetDouble(row.number, *number);
      } else {
        prefs.SetString(row.number, std::get<std::string>(value));
      }
    }
    transaction.Accept("Change Preferences");
    ApplyPreferences();
    ModalWindow::Accept();
  }

 private:
  static bool HasRows(std::string_view group) {
    for (const PrefTableRow& row : PrefTable())
      if (row.group == group && Editable(row)) return true;
    return false;
  }

  double Number(int index) const {
    if (const auto found = pending_.find(index); found != pending_.end()) return std::get<double>(found->second);
    return PrefDouble(PrefTable()[size_t(index)].number);
  }
  std::string Text(int index) const {
    if (const auto found = pending_.find(index); found != pending_.end()) return std::get<std::string>(found->second);
    return PrefText(PrefTable()[size_t(index)].number);
  }

  void Build() {
    if (page_) delete page_;
    page_ = new Widget(host_);
    auto* grid = InstallGridLayout(page_);
    const std::string search = search_->GetText();
    const std::string group = groups_->CurrentItemText();
    int shown = 0;
    if (search.empty() && group == kColorPrefGroup) shown += AddColors(*grid);
    const auto rows = PrefTable();
    for (int index = 0; index < int(rows.size()); ++index) {
      const PrefTableRow& row = rows[size_t(index)];
      const bool wanted =
          search.empty() ? row.group == group : (Editable(row) || row.kind == PK_BUTTON) && Matches(row, search);
      if (!wanted) continue;
      if (row.kind == PK_SECTION) {
        if (search.empty()) grid->AddRow({page_->Add<Label>(row.label)});
        continue;
      }
      if (row.kind == PK_BUTTON) {
        if (AddActionButton(*grid, row)) ++shown;
        continue;
      }
      if (!Editable(row)) continue;
      ++shown;
      AddControl(*grid, index, row);
    }
    if (shown == 0) grid->AddRow({page_->Add<Label>("No matching preferences found")});
    host_->AddWidget(page_, HostPanel::kGrowHeight);
    page_->SetVisible(true);
  }

  /// The buttons that act at once on the kept window settings, each one preset step of its own. Not undone by Cancel.
  bool AddActionButton(GridLayout& grid, const PrefTableRow& row) {
    const int action = std::atoi(row.config);
    if (!IsWindowSettingsAction(action)) return false;
    auto* button = page_->Add<PushButton>(row.label);
    if (row.tooltip) button->SetToolTip(row.tooltip);
    button->OnClick([action] { RunWindowSettingsAction(action); });
    grid.AddRow({button});
    return true;
  }

  /// One swatch for each interface colour: a click chooses, a right click goes back to the factory colour.
  int AddColors(GridLayout& grid) {
    int shown = 0;
    for (const ColorPrefEntry& entry : ColorPrefTable()) {
      auto* swatch = page_->Add<Swatch>();
      const auto pending = colors_.find(entry.color);
      const uint32_t value = pending != colors_.end() ? pending->second : PrefColor(entry.color);
      swatch->SetBackgroundColor(Color::FromPacked(value));
      swatch->SetToolTip("Click to choose a colour; right-click for the factory colour");
      Connect(swatch, &Swatch::ColorChanged,
              [this, color = entry.color](const Color& chosen) { colors_[color] = chosen.Packed(); });
      Connect(swatch, &Swatch::RightClicked, [this, swatch, entry] {
        colors_[entry.color] = entry.defaultColor;
        swatch->SetBackgroundColor(Color::FromPacked(entry.defaultColor));
      });
      grid.AddField(entry.name, swatch);
      ++shown;
    }
    return shown;
  }

  void AddControl(GridLayout& grid, int index, const PrefTableRow& row) {
    Widget* control = nullptr;
    switch (row.kind) {
      case PK_CHECK: {
        auto* check = page_->Add<CheckBox>(row.label);
        check->SetChecked(Number(index) != 0);
        check->OnToggle([this, index](bool on) { pending_[index] = on ? 1.0 : 0.0; });
        grid.AddRow({check});
        control = check;
        break;
      }
      case PK_CHOICE: {
        auto* box = page_->Add<Boxer>();
        const auto choices = row.Choices();
        std::vector<std::string> labels;
        int current = -1;
        for (size_t position = 0; position < choices.size(); ++position) {
          labels.push_back(choices[position].label);
          if (choices[position].value == int(Number(index))) current = int(position);
        }
        box->SetTexts(labels, current);
        box->OnChange([this, index, choices](int position) {
          if (position >= 0 && position < int(choices.size()))
            pending_[index] = double(choices[size_t(position)].value);
        });
        grid.AddField(row.label, box);
        control = box;
        break;
      }
      case PK_INT:
      case PK_REAL:
      case PK_ANGLE: {
        const PrefRange range = row.Range();
        const double scale = range.scale == 0 ? 1 : range.scale;
        auto* field = page_->Add<Editor>();
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", range.digits, Number(index) * scale);
        field->SetText(text);
        Connect(field, &Editor::TextEdited, [this, index, scale](const std::string& typed) {
          char* end = nullptr;
          const double shown = std::strtod(typed.c_str(), &end);
          if (end != typed.c_str()) pending_[index] = shown / scale;
        });
        grid.AddField(row.label, field);
        control = field;
        break;
      }
      default: {
        auto* field = page_->Add<Editor>();
        field->SetText(Text(index));
        Connect(field, &Editor::TextEdited, [this, index](const std::string& typed) { pending_[index] = typed; });
        grid.AddField(row.label, field);
        control = field;
        break;
      }
    }
    if (control && row.tooltip) control->SetToolTip(row.tooltip);
  }

  Boxer* groups_ = nullptr;
  Editor* search_ = nullptr;
  HostPanel* host_ = nullptr;
  Widget* page_ = nullptr;
  std::map<int, Pending> pending_;
  std::map<UiColor, uint32_t> colors_;
};

}  // namespace

std::function<void()>& WidgetTestOpener() {
  static std::function<void()> opener;
  return opener;
}

bool RunPreferencesPanel() {
  PreferencesWindow window;
  window.deleteWithWindow = false;
  window.Exec();
  return window.accepted;
}
