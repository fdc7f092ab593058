// The preferences panel: one page for each group of the preference catalogue, the interface colours, the folder
// presets, or the rows that match a search. Edits are kept until OK, which writes the changed ones as one
// preference step, and the folder paths as another.

#include "ui/window/preferences_panel.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <variant>

#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/refused_action.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/ml/nn_models.h"
#include "engine/movie/qt_movie_output.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/project/project.h"
#include "script/driver/script_catalogue.h"
#include "ui/window/color_list_view.h"
#include "ui/window/commands.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/menus/menu_widget.h"
#include "widgets/paint/font.h"
#include "widgets/panels/host_panel.h"

namespace {

// Every text the panel shows from its own code, for translation.
const TipTable kPanelTexts{
    "OK",
    "Cancel",
    "Choose",
    "Preferences",
    "Export",
    "None",
    "Colors",
    "Folder presets",
    "(no neural net)",
    "Calculation-complete sound file",
    "Unable to save folder presets paths",
    "No matching preferences found",
    "Restart for full effect. Note that all monitors will have the same DPI mode setting.",
    "Language changes will not take effect until the next time Moravelle starts.",
    "The Match Frame Numbers setting is different than this shot's setting. Update the scene to match?",
    "Look for the given text in the names and descriptions of the preferences.",
    "No settings for this file type, or not a valid output file extension. Be sure to select a default save sequence "
    "file extension first.",
    "No settings for this file type, or not a valid output file extension. Be sure to select a default render file "
    "extension first.",
    "Calibration will begin as soon as you close the overall Preferences Settings dialog. You'll be asked to save your "
    "file before then; we recommend doing that.",
    "Calibration will begin as soon as you close the overall Preferences Settings dialog.",
    "Start the 'Preferences as Script' exporter, so you can save a script to load matching preferences on a different "
    "machine. Copies of your other configuration files may also be placed into the exported script.",
    "Different types of files which can go into a specific folder by default. Folder is named below if present",
};

std::string Tr(std::string_view english) { return kPanelTexts.Lookup(english); }

constexpr char kFolderPage[] = "Folder presets";
constexpr char kTitle[] = "Moravelle";
constexpr char kEnglish[] = "English";

/// One pending edit. Only those with `changed` set are written at OK.
struct PrefEdit {
  std::variant<std::string, bool, double, int32_t> value;
  bool changed = false;
};

bool Editable(const PrefTableRow& row) {
  return row.number != Pref::none && row.kind != PK_SECTION && row.kind != PK_BUTTON && !IsSecurePref(row.number);
}

bool Matches(const PrefTableRow& row, const std::string& search) {
  return strcasestr(row.label, search.c_str()) != nullptr ||
         (row.tooltip && strcasestr(row.tooltip, search.c_str()) != nullptr);
}

/// The operation of a button row: its configuration read as a decimal number, 0 without digits.
int ButtonNumber(const PrefTableRow& row) { return std::atoi(row.config); }

// Action buttons, by their number in the table.
constexpr int kSceneAsPreferences = 0, kRemovePreferences = 1, kSceneToPreferences = 2, kPlacementsAsPreferences = 3,
              kSolverCalibration = 4;
// Writer-settings buttons.
constexpr int kExrMaps = 5, kSgiMaps = 6, kTifMaps = 7, kSavedSequences = 8, kRenders = 9;
/// The "Placements and Settings" choice that never loads them.
constexpr int kNeverLoadWindowSettings = 0;

constexpr double kMillimetresPerInch = 25.4;

/// The first row of the table with that preference, or -1.
int RowOf(PrefId pref) {
  const auto rows = PrefTable();
  for (size_t index = 0; index < rows.size(); ++index)
    if (rows[index].number == pref) return int(index);
  return -1;
}

class PreferencesWindow : public ModalWindow {
 public:
  PreferencesWindow() : ModalWindow(Tr("Preferences")) {
    FillEdits();
    auto* grid = InstallGridLayout(this);
    groups_ = Add<Boxer>();
    for (const char* name : PrefGroupNames())
      if (std::string_view(name) != kSecurePrefGroup && HasRows(name)) pages_.push_back(name);
    pages_.push_back(kColorPrefGroup);
    if (PreferencesServices().folderEditor) pages_.push_back(kFolderPage);
    search_ = Add<Editor>();
    search_->SetToolTip(Tr("Look for the given text in the names and descriptions of the preferences."));
    RestoreWindowValues();
    groups_->OnChange([this](int) { Build(); });
    Connect(search_, &Editor::TextEdited, [this](const std::string&) { Build(); });
    grid->AddField("Group", groups_);
    grid->AddField("Search", search_);
    host_ = Add<HostPanel>();
    host_->SetFixedSize({Unit() * 26, Unit() * 20});
    grid->AddRow({host_}, 1);
    AddOkCancel();
    Build();
  }

  ~PreferencesWindow() override {
    // The page shown and the search are kept with the window's place.
    if (registered_ && window) {
      const WFPUndoBase::Suppress quiet(PresetStore());
      VuCache::CloseViewWithValues(window, {{"category", Page()}, {"filter", search_->GetText()}});
    }
  }

  void Accept() override {
    // With Shift held, OK opens the widget demonstration window instead, and the preferences stay open.
    if (GetKeyState(VK_SHIFT) < 0 && WidgetTestOpener()) {
      WidgetTestOpener()();
      return;
    }
    const bool languageChanged = WriteEdits();
    ApplyPreferences();
    if (languageChanged) MessageBox(window, Tr(kLanguageNote), kTitle, MB_OK | MB_ICONEXCLAMATION);
    try {
      OfferMatchFrameNumbers();
    } catch (const RefusedAction&) {
      // The preferences are written; the shot that can't be changed now (a client's transaction is open) is said
      // so in the status line, and the panel closes as OK does.
      ModalWindow::Accept();
      throw;
    }
    ModalWindow::Accept();
  }

  /// Set by the "Solver Calibration" button: the calibration starts once the panel has closed.
  bool calibrateOnClose = false;

 private:
  static constexpr char kLanguageNote[] = "Language changes will not take effect until the next time Moravelle starts.";

  static bool HasRows(std::string_view group) {
    for (const PrefTableRow& row : PrefTable())
      if (row.group == group && (Editable(row) || row.kind == PK_BUTTON)) return true;
    return false;
  }

  /// Every shown value starts as the stored one; the writer settings start empty, to be chosen anew.
  void FillEdits() {
    const auto rows = PrefTable();
    for (size_t index = 0; index < rows.size(); ++index) {
      const PrefTableRow& row = rows[index];
      if (!Editable(row) || row.kind == PK_COMPRESSION) continue;
      PrefEdit& edit = prefEdits_[uint16_t(index)];
      switch (row.kind) {
        case PK_CHECK: edit.value = PrefBool(row.number); break;
        case PK_CHOICE: edit.value = int32_t(PrefInt(row.number)); break;
        case PK_INT:
        case PK_REAL:
        case PK_ANGLE: edit.value = PrefDouble(row.number); break;
        default: edit.value = PrefText(row.number); break;
      }
    }
    for (int kind = 0; kind < PREF_FOLDER_COUNT; ++kind)
      folderEdits_[uint16_t(kind)].value = PrefFolder(PrefFolderIndex(kind));
  }

  /// A changed "Match frame numbers" default can be given to the shot at hand as well, as one undo step.
  void OfferMatchFrameNumbers() {
    const int row = RowOf(Pref::matchFNO);
    MrvI* scene = AppScene();
    if (row < 0 || !Entry(row).changed || !scene) return;
    const int shot = Focus(*scene).ActiveShot();
    const int wanted = PrefBool(Pref::matchFNO) ? 1 : 0;
    if (shot < 0 || shot >= Db(*scene).Count(SHOT) ||
        Db(*scene).Get<int>(SHOT, shot, SHOT_MATCH_FRAME_NUMBERS) == wanted)
      return;
    if (MessageBox(window,
                   Tr("The Match Frame Numbers setting is different than this shot's setting. Update the scene to "
                      "match?"),
                   kTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    Db(*scene).Begin();
    Db(*scene).Put(wanted, SHOT, shot, SHOT_MATCH_FRAME_NUMBERS);
    Shots(*scene).UpdateFrameUIOffset(shot);
    Db(*scene).Accept("Set match-frame status");
    Windows(*scene).RedrawAll();
    Focus(*scene).SetFrame(Focus(*scene).CurrentFrame());
  }

  /// Returns whether the interface language was changed.
  bool WriteEdits() {
    const auto rows = PrefTable();
    bool languageChanged = false;
    {
      PresetTransaction transaction;
      const WFPrefs prefs;
      for (const auto& [color, value] : colorEdits_) prefs.SetColor(color, value);
      for (const auto& [index, edit] : prefEdits_) {
        if (!edit.changed) continue;
        const PrefTableRow& row = rows[index];
        if (const auto* text = std::get_if<std::string>(&edit.value)) {
          if (row.number == Pref::ttlanguage && *text != PrefText(Pref::ttlanguage)) languageChanged = true;
          prefs.SetString(row.number, *text);
        } else if (const auto* flag = std::get_if<bool>(&edit.value)) {
          prefs.SetDouble(row.number, *flag ? 1 : 0);
        } else if (const auto* number = std::get_if<double>(&edit.value)) {
          prefs.SetDouble(row.number, *number);
        } else {
          prefs.SetInt(row.number, std::get<int32_t>(edit.value));
        }
      }
      transaction.Accept("Change Preferences");
    }
    if (std::ranges::any_of(folderEdits_, [](const auto& entry) { return entry.second.changed; })) {
      PresetTransaction transaction;
      const WFPrefs prefs;
      for (const auto& [kind, edit] : folderEdits_)
        if (edit.changed && kind < PREF_FOLDER_COUNT)
          prefs.SetFolderByName(FolderPrefNames[kind], std::get<std::string>(edit.value));
      transaction.Accept("Typing in folder prefs");
    }
    return languageChanged;
  }

  /// The page shown, by its untranslated name (the name the window's place keeps).
  std::string Page() const {
    const int index = groups_->current;
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : "";
  }

  void RestoreWindowValues() {
    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    registered_ = VuCache::OpenView(edit, IDM_EDIT_PREFS, 0, true, window);
    const std::string category = edit.GetString("category");
    int page = 0;
    std::vector<std::string> shown;
    for (size_t index = 0; index < pages_.size(); ++index) {
      if (pages_[index] == category) page = int(index);
      shown.push_back(pages_[index] == kFolderPage ? Tr(kFolderPage) : pages_[index]);
    }
    groups_->SetTexts(shown, page);
    search_->SetText(edit.GetString("filter"));
    edit.Commit();
  }

  PrefEdit& Entry(int index) { return prefEdits_[uint16_t(index)]; }

  void Build() {
    colorList_ = nullptr;
    if (page_) delete page_;
    page_ = new Widget(host_);
    auto* grid = InstallGridLayout(page_);
    const std::string search = search_->GetText();
    const std::string group = Page();
    int shown = 0;
    if (search.empty() && group == kColorPrefGroup) shown += AddColors(*grid);
    if (search.empty() && group == kFolderPage) shown += AddFolderPresets(*grid);
    const auto rows = PrefTable();
    const int unitsRow = RowOf(Pref::defaultPlateWidthUnits);
    for (int index = 0; index < int(rows.size()); ++index) {
      const PrefTableRow& row = rows[size_t(index)];
      const bool wanted =
          search.empty() ? row.group == group : (Editable(row) || row.kind == PK_BUTTON) && Matches(row, search);
      if (!wanted || index == unitsRow) continue;
      if (row.kind == PK_SECTION) {
        if (search.empty()) grid->AddRow({page_->Add<Label>(row.label)});
        continue;
      }
      if (row.kind == PK_BUTTON) {
        AddActionButton(*grid, row);
        ++shown;
        continue;
      }
      if (!Editable(row)) continue;
      ++shown;
      AddControl(*grid, index, row);
    }
    if (shown == 0) grid->AddRow({page_->Add<Label>(Tr("No matching preferences found"))});
    host_->AddWidget(page_, HostPanel::kGrowHeight);
    page_->SetVisible(true);
  }

  // The handlers of the controls: each records the edit, also when the value is the one held.

  void OnTextEdited(int index, const std::string& text) { Record(index, text); }
  void OnFlagToggled(int index, bool on) { Record(index, on); }
  void OnChoiceIndexChanged(int index, int value) { Record(index, int32_t(value)); }
  void OnNumberChanged(int index, double divisor, double value) { Record(index, value / divisor); }

  void OnChoiceTextChanged(int index, const std::string& text) {
    // The drop-down shows its choices' texts (a language's display name, a translated "None"); the value stored is
    // the one the text stands for.
    for (const auto& [shown, value] : TextChoices(PrefTable()[size_t(index)].number)) {
      if (shown != text) continue;
      Record(index, value);
      return;
    }
  }

  /// The stored width is always in millimetres: the shown one times the units' millimetres.
  void OnSensorValueChanged(int widthRow, int unitsRow, double shown) {
    const double factor = std::get<double>(Entry(unitsRow).value);
    Record(widthRow, shown * factor);
  }
  void OnSensorUnitsChanged(int unitsRow, SensorSizeWidget::eUnits units) {
    Record(unitsRow, units == SensorSizeWidget::eMillimetres ? 1.0 : kMillimetresPerInch);
  }

  void OnChooseSoundFile(int index, PushButton& button) {
    if (PrefTable()[size_t(index)].number != Pref::doneSound) return;
    std::string path = std::get<std::string>(Entry(index).value);
    // A bare name is one of the sounds that come with the program.
    if (path.find_first_of("/\\") == std::string::npos) path = MakePath(SupportFolder(), path);
    try {
      if (!ChooseFileName(false, path, {{"Sound Files", "*.wav"}}, Tr("Calculation-complete sound file"), window))
        return;
    } catch (const std::exception&) {
      return;
    }
    Record(index, path);
    button.SetText(FileButtonCaption(index));
  }

  void OnFolderKindChanged(int kind) {
    PrefEdit& edit = folderEdits_[uint16_t(kind)];
    if (folderEditor_.show) folderEditor_.show(std::get<std::string>(edit.value));
  }

  void OnFolderPathChanged(const std::string& path) {
    const int kind = folderKinds_ ? folderKinds_->CurrentId() : -1;
    if (kind < 0 || kind >= folderKinds_->Count()) return;
    PrefEdit& edit = folderEdits_[uint16_t(kind)];
    edit.value = path;
    edit.changed = true;
  }

  void OnActionButton(int number) {
    switch (number) {
      case kSceneAsPreferences:
      case kPlacementsAsPreferences: {
        VuCache::SaveAllWindowState();
        // The copy joins the panel's own step, so that a crash report's trail names the panel.
        PresetTransaction transaction;
        const bool placementsOnly = number == kPlacementsAsPreferences;
        VuCache::CopyToSource(WFSRC_USER, placementsOnly);
        transaction.Accept(placementsOnly ? "Save placements to preferences" : "Window settings to preferences");
        break;
      }
      case kRemovePreferences: {
        // Looks without making: a user source with no window settings is left as it is.
        PresetTransaction transaction;
        if (WFPreset* current = PresetStore().Current(WFSRC_USER, /*noCreate=*/true)) {
          for (int index = current->ChildCount() - 1; index >= 0; --index) {
            if (current->Child(index).Name() != "Viewport Settings") continue;
            current->Child(index).RemoveAllChildren();
            break;
          }
        }
        transaction.Accept("Remove window preferences");
        break;
      }
      case kSceneToPreferences: {
        MrvI* scene = AppScene();
        // Under "Never load" the scene's windows are left as they are.
        if (!scene || Prefs().GetIntChecked(Pref::vucacheMode) == kNeverLoadWindowSettings) break;
        VuCache::CloseAllFloatingWindows(*scene);
        ConfigureUI(*scene, true);
        break;
      }
      case kSolverCalibration: AskForCalibration(); break;
      default: break;
    }
  }

  void AskForCalibration() {
    MrvI* scene = AppScene();
    if (!scene) return;
    const char* text = Db(*scene).ChangeCount() != 0
                           ? "Calibration will begin as soon as you close the overall Preferences Settings dialog. "
                             "You'll be asked to save your file before then; we recommend doing that."
                           : "Calibration will begin as soon as you close the overall Preferences Settings dialog.";
    // The default named is Yes, which the box doesn't have: with no default button, Return arranges no calibration,
    // only a click on OK does.
    if (ShowMessage(MessageIconKind::Question, kTitle, Tr(text), kMessageOK | kMessageCancel, kMessageYes) !=
        kMessageOK)
      return;
    if (AskSaveChanges(*scene)) calibrateOnClose = true;
  }

  void OnWriterSettings(int index, int number, PushButton& button) {
    const auto edit = [&](std::string_view extension) {
      std::string settings = std::get<std::string>(Entry(index).value);
      // The text the writer's dialog leaves is recorded whether it was accepted or not: a cancel leaves it as it was.
      if (!PreferencesServices().writerOptions) return;
      PreferencesServices().writerOptions(window, extension, settings);
      Record(index, settings);
    };
    switch (number) {
      case kExrMaps: edit("exr"); break;
      case kSgiMaps: edit("sgi"); break;
      case kTifMaps: edit("tif"); break;
      case kSavedSequences:
      case kRenders: {
        const int extensionRow = RowOf(number == kSavedSequences ? Pref::defaultImageOutExt : Pref::defaultRenderExt);
        const std::string extension = std::get<std::string>(Entry(extensionRow).value);
        const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
        if (writer && writer->HasOptions()) {
          edit(extension);
          break;
        }
        ShowMessage(MessageIconKind::Logo, kTitle,
                    Tr(number == kSavedSequences
                           ? "No settings for this file type, or not a valid output file extension. Be sure to select "
                             "a default save sequence file extension first."
                           : "No settings for this file type, or not a valid output file extension. Be sure to select "
                             "a default render file extension first."));
        break;
      }
      default: break;
    }
    button.SetText(SettingsButtonCaption(index));
    button.Repaint();
  }

  template <class Value>
  void Record(int index, Value value) {
    if (index < 0) return;
    PrefEdit& edit = Entry(index);
    edit.value = std::move(value);
    edit.changed = true;
  }

  /// The pending file's name, without folder and extension.
  std::string FileButtonCaption(int index) {
    return ReplaceExtension(FileNameOf(std::get<std::string>(Entry(index).value)), "");
  }
  std::string SettingsButtonCaption(int index) {
    const auto* text = std::get_if<std::string>(&Entry(index).value);
    return text && !text->empty() ? *text : Tr("Choose");
  }

  void AddActionButton(GridLayout& grid, const PrefTableRow& row) {
    const int number = ButtonNumber(row);
    auto* button = page_->Add<PushButton>(row.label);
    if (row.tooltip) button->SetToolTip(row.tooltip);
    button->OnClick([this, number] { OnActionButton(number); });
    grid.AddRow({button});
  }

  /// The colour list, one row for each interface colour in table order, showing the colour it will get: a double-click
  /// on a row or a click on its swatch chooses, a right click on the swatch goes back to the factory colour.
  int AddColors(GridLayout& grid) {
    colorList_ = page_->Add<ColorListView>();
    colorList_->keepCurrentRow = true;
    // The list takes the page's height and scrolls its rows itself.
    colorList_->minSize.y = std::max(3 * colorList_->Unit(), host_->ClientRect().Height() - colorList_->Unit());
    std::vector<Lister::Item> rows;
    const std::span<const ColorPrefEntry> table = ColorPrefTable();
    for (size_t index = 0; index < table.size(); ++index) {
      const ColorPrefEntry& entry = table[index];
      Lister::Item& item = rows.emplace_back(ColorPrefLabel(entry));
      item.id = int(index);
      const auto pending = colorEdits_.find(entry.color);
      item.background = Color::FromPacked(pending != colorEdits_.end() ? pending->second : PrefColor(entry.color));
    }
    colorList_->SetItemRecords(std::move(rows));
    Connect(colorList_, &Lister::DoubleClicked, [this](int row) { OnColorDoubleClicked(row); });
    Connect(colorList_, &Lister::Clicked, [this](int row) { OnColorClicked(row); });
    Connect(colorList_, &ColorListView::SwatchRightClicked, [this](int row) { OnColorReset(row); });
    grid.AddRow({colorList_}, 1);
    return int(table.size());
  }

  void OnColorDoubleClicked(int row) {
    if (colorList_) EditColor(row, *colorList_);
  }
  void OnColorClicked(int row) {
    if (colorList_) EditColor(row, *colorList_);
  }
  /// The row's colour goes back to the factory colour; accepting the panel writes it.
  void OnColorReset(int row) {
    Lister::Item* item = colorList_ ? ColorItem(*colorList_, row) : nullptr;
    const std::span<const ColorPrefEntry> table = ColorPrefTable();
    if (!item || item->id < 0 || item->id >= int(table.size())) return;
    const ColorPrefEntry& entry = table[size_t(item->id)];
    colorEdits_[entry.color] = entry.defaultColor;
    item->background = Color::FromPacked(entry.defaultColor);
    colorList_->Repaint();
  }
  /// The colour chooser for a row of the list, starting from the colour it will get; a chosen colour is recorded.
  void EditColor(int row, ColorListView& list) {
    Lister::Item* item = ColorItem(list, row);
    const std::span<const ColorPrefEntry> table = ColorPrefTable();
    if (!item || item->id < 0 || item->id >= int(table.size())) return;
    const UiColor color = table[size_t(item->id)].color;
    const WidgetPtr alive(&list);
    const Color chosen = PickColor(window, item->background);
    if (!alive || chosen.Packed() == item->background.Packed()) return;
    colorEdits_[color] = chosen.Packed();
    item->background = chosen;
    list.Invalidate();
  }
  /// The item of a row of the list, which is never sorted; its id is its row of the colour table.
  static Lister::Item* ColorItem(ColorListView& list, int row) {
    return row >= 0 && row < list.Count() ? &list.items[size_t(row)] : nullptr;
  }

  /// A drop-down of the folder kinds, and the pattern editor of the chosen kind's default folder.
  int AddFolderPresets(GridLayout& grid) {
    folderKinds_ = page_->Add<Boxer>();
    folderKinds_->SetTexts({std::begin(FolderPrefNames), std::end(FolderPrefNames)}, 0);
    folderKinds_->SetToolTip(
        Tr("Different types of files which can go into a specific folder by default. Folder is "
           "named below if present"));
    folderEditor_ =
        PreferencesServices().folderEditor(page_, [this](const std::string& path) { OnFolderPathChanged(path); });
    Connect(folderKinds_, &Boxer::CurrentChanged, [this](int kind) { OnFolderKindChanged(kind); });
    grid.AddRow({folderKinds_});
    grid.AddRow({folderEditor_.widget});
    OnFolderKindChanged(0);
    return 1;
  }

  void AddControl(GridLayout& grid, int index, const PrefTableRow& row) {
    Widget* control = nullptr;
    const PrefEdit& edit = Entry(index);
    if (row.number == Pref::defaultPlateWidth) {
      control = AddSensorWidth(grid, index, row);
    } else if (row.number == Pref::doneSound) {
      auto* button = page_->Add<PushButton>(FileButtonCaption(index));
      button->OnClick([this, index, button] { OnChooseSoundFile(index, *button); });
      grid.AddField(row.label, button);
      control = button;
    } else if (row.number == Pref::ttlanguage || row.number == Pref::defaultExport || row.number == Pref::fontname ||
               row.number == Pref::bigfontname) {
      auto* box = page_->Add<Boxer>();
      const std::string current = std::get<std::string>(edit.value);
      std::vector<std::string> texts;
      int chosen = -1;
      for (const auto& [text, value] : TextChoices(row.number)) {
        if (value == current) chosen = int(texts.size());
        texts.push_back(text);
      }
      box->SetTexts(texts, chosen);
      Connect(box, &Boxer::CurrentTextChanged,
              [this, index](const std::string& text) { OnChoiceTextChanged(index, text); });
      grid.AddField(row.label, box);
      control = box;
    } else {
      control = AddByKind(grid, index, row);
    }
    if (control && row.tooltip) control->SetToolTip(row.tooltip);
  }

  /// The shown texts of a text chosen from a list, and the value each stands for.
  static std::vector<std::pair<std::string, std::string>> TextChoices(PrefId pref) {
    std::vector<std::pair<std::string, std::string>> choices;
    if (pref == Pref::ttlanguage) {
      for (const std::string& language : ListInterfaceLanguages())
        choices.emplace_back(LanguageDisplayName(language), language == kEnglish ? "" : language);
    } else if (pref == Pref::defaultExport) {
      choices.emplace_back(Tr("None"), "None");
      for (const ScriptEntry& exporter : Scripts().exporters) choices.emplace_back(exporter.title, exporter.title);
    } else {
      for (const std::string& face : ListFontFaces()) choices.emplace_back(face, face);
    }
    return choices;
  }

  Widget* AddSensorWidth(GridLayout& grid, int index, const PrefTableRow& row) {
    const int unitsRow = RowOf(Pref::defaultPlateWidthUnits);
    auto* sensor = page_->Add<SensorSizeWidget>();
    const double factor = std::get<double>(Entry(unitsRow).value);
    const bool inches = factor != 1.0;
    sensor->unitButton->SetCurrentItem(inches ? 1 : 0);
    const PrefRange range = row.Range();
    sensor->spinner->SetRange(range.minimum, range.maximum);
    sensor->spinner->SetValue(std::get<double>(Entry(index).value) / factor);
    Connect(sensor, &SensorSizeWidget::ValueChanged,
            [this, index, unitsRow](double shown) { OnSensorValueChanged(index, unitsRow, shown); });
    Connect(sensor, &SensorSizeWidget::UnitsChanged,
            [this, unitsRow](SensorSizeWidget::eUnits units) { OnSensorUnitsChanged(unitsRow, units); });
    grid.AddField(row.label, sensor);
    return sensor;
  }

  Widget* AddByKind(GridLayout& grid, int index, const PrefTableRow& row) {
    const PrefEdit& edit = Entry(index);
    switch (row.kind) {
      case PK_CHECK: {
        auto* check = page_->Add<CheckBox>(row.label);
        check->SetChecked(std::get<bool>(edit.value));
        check->OnToggle([this, index](bool on) { OnFlagToggled(index, on); });
        grid.AddRow({check});
        return check;
      }
      case PK_CHOICE: {
        // Each item's id is the value it stands for, and the box is given the current one by its id: by its place
        // in the list, a choice whose values don't run from 0 ("-1=Ask|No|Yes") showed the next item, or none.
        auto* box = page_->Add<Boxer>();
        std::vector<MenuWidgetItem> items;
        int current = std::numeric_limits<int>::min();  // no item's
        for (const PrefChoice& choice : row.Choices()) {
          if (choice.value == std::get<int32_t>(edit.value)) current = choice.value;
          items.emplace_back(choice.label).id = choice.value;
        }
        box->SetItems(std::move(items), current);
        Connect(box, &Boxer::CurrentChanged, [this, index](int value) { OnChoiceIndexChanged(index, value); });
        grid.AddField(row.label, box);
        return box;
      }
      case PK_NNMODEL: {
        // Scenes keep a model by its folder name; none is the empty text.
        auto* box = page_->Add<Boxer>();
        std::vector<std::string> names{Tr("(no neural net)")}, folders{""};
        const int kinds = ButtonNumber(row);
        int current = 0;
        for (const NNModelSpec& model : NNModelList()) {
          if (!(model.kind & kinds)) continue;
          if (model.folderName == std::get<std::string>(edit.value)) current = int(names.size());
          names.push_back(model.name);
          folders.push_back(model.folderName);
        }
        box->SetTexts(names, current);
        Connect(box, &Boxer::CurrentChanged, [this, index, folders](int position) {
          if (position >= 0 && position < int(folders.size())) OnTextEdited(index, folders[size_t(position)]);
        });
        grid.AddField(row.label, box);
        return box;
      }
      case PK_COMPRESSION: {
        auto* button = page_->Add<PushButton>(SettingsButtonCaption(index));
        const int number = ButtonNumber(row);
        button->OnClick([this, index, number, button] { OnWriterSettings(index, number, *button); });
        grid.AddField(row.label, button);
        return button;
      }
      case PK_INT:
      case PK_REAL:
      case PK_ANGLE: {
        // The spinner works in shown units, which are the stored ones times the row's display scale.
        const PrefRange range = row.Range();
        const double scale = range.scale == 0 ? 1 : range.scale;
        auto* spinner = page_->Add<Spinner>();
        spinner->Setup(row.kind == PK_INT ? Spinner::eInteger : Spinner::eFloat, false, range.minimum,
                       std::get<double>(edit.value) * scale, range.maximum, range.step);
        spinner->SetDecimals(row.kind == PK_INT ? 0 : range.digits);
        Connect(spinner, &Spinner::ValueChanged,
                [this, index, scale](double value, bool) { OnNumberChanged(index, scale, value); });
        grid.AddField(row.label, spinner);
        return spinner;
      }
      default: {
        auto* field = page_->Add<Editor>();
        field->SetText(std::get<std::string>(edit.value));
        Connect(field, &Editor::TextEdited, [this, index](const std::string& typed) { OnTextEdited(index, typed); });
        grid.AddField(row.label, field);
        return field;
      }
    }
  }

  Boxer* groups_ = nullptr;
  std::vector<std::string> pages_;  ///< the pages' untranslated names, in the order shown
  Editor* search_ = nullptr;
  HostPanel* host_ = nullptr;
  Widget* page_ = nullptr;
  ColorListView* colorList_ = nullptr;
  Boxer* folderKinds_ = nullptr;
  PreferencesFolderEditor folderEditor_;
  bool registered_ = false;
  /// By row of the preference table.
  std::map<uint16_t, PrefEdit> prefEdits_;
  std::map<UiColor, uint32_t> colorEdits_;
  /// By folder kind.
  std::map<uint16_t, PrefEdit> folderEdits_;
};

/// Runs the tool script that times the solver's methods on this machine.
void StartSolverCalibration() {
  MrvI* scene = AppScene();
  if (!scene) return;
  const int tool = FindScriptByTitle(Scripts().menuScripts, "Solver Calibration");
  if (tool < 0) {
    MessageBox(MainWindowOf(*scene), "The Solver Calibration script is not installed."_tr, kTitle,
               MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  PostMessage(MainWindowOf(*scene), WM_COMMAND, WPARAM(kToolScriptCommands + tool), 0);
}

}  // namespace

std::function<void()>& WidgetTestOpener() {
  static std::function<void()> opener;
  return opener;
}

PreferencesPanelServices& PreferencesServices() {
  static PreferencesPanelServices services;
  return services;
}

bool RunPreferencesPanel() {
  bool accepted = false, calibrate = false;
  {
    PreferencesWindow window;
    window.deleteWithWindow = false;
    window.Exec();
    accepted = window.accepted;
    calibrate = window.calibrateOnClose;
  }
  if (calibrate) StartSolverCalibration();
  return accepted;
}
