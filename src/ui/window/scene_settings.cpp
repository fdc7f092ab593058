// "Scene Settings": the scene's own settings that belong to no shot or object. Each change is applied and redrawn at
// once as an undo step of its own; a dialog span makes them one step named "Scene settings dialog" on OK and takes
// them all back otherwise. The stereo glasses and "Save to prefs" change preferences, which stay either way.

#include "ui/window/scene_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

using dlg::RightLabel;
using dlg::Spin;

/// The largest single-precision value: the sizes have no upper limit of their own.
constexpr double kUnlimited = std::numeric_limits<float>::max();

/// How a size spinner shows a stored 0.
enum class Unset {
  Relative,  ///< automatic: the preference's factor times the active object's world size
  Five,      ///< the big vertex size's 5 pixels
  One,       ///< the small vertex size's 1 pixel
  None,      ///< shown as it is
};

// Describes one size spinner: where its value is stored, what a stored 0 means, and its limits.
// ShowSize, SetUpSpinners and TakeSpinner all work from this table, so a new size needs a row here
// and a control in SettingsItems.
struct SizeControl {
  int id, attribute;
  const char* undoName;
  Unset unset;
  // Read just for Unset::Relative; the other kinds leave it empty.
  PrefId relative = {};
  double least = 0, initial = 0, most = kUnlimited;
  double step = 0;  ///< with `worldStep`, a multiple of the world size
  bool worldStep = false;
};

// SetUpSpinners looks up a spinner for each row, so an id here must also be placed by
// SettingsItems.
const SizeControl kSizes[] = {
    {IDC_SET_NEARSPN, SCENE_PNEAR, "Perspective Near Plane", Unset::Relative, Pref::relNearClip, 0, 0, kUnlimited,
     0.005, true},
    {IDC_SET_FARSPN, SCENE_PFAR, "Perspective Far Plane", Unset::Relative, Pref::relFarClip, 0, 0, kUnlimited, 0.005,
     true},
    {IDC_SET_ORBITSPN, SCENE_PORBDIS, "Perspective Orbit distance", Unset::Relative, Pref::relOrbdis, 0, 0, kUnlimited,
     0.005, true},
    {IDC_SET_TRKSIZSPN, SCENE_PTRKSIZ, "Perspective Tracker Size", Unset::Relative, Pref::relTrksiz, 0, 0, kUnlimited,
     0.0005, true},
    {IDC_SET_CAMSIZSPN, SCENE_PCAMSIZ, "Perspective Camera Size", Unset::Relative, Pref::relCamsiz, 0, 0, kUnlimited,
     0.0005, true},
    {IDC_SET_OBJSIZSPN, SCENE_POBJSIZ, "Perspective Object Size", Unset::Relative, Pref::relObjsiz, 0, 0, kUnlimited,
     0.0005, true},
    {IDC_SET_KEYSIZSPN, SCENE_PKEYSIZ, "Perspective Key Mark Size", Unset::Relative, Pref::relKeysiz, 0, 0, kUnlimited,
     0.0005, true},
    {IDC_SET_LITSIZSPN, SCENE_PLITSIZ, "Perspective Light Size", Unset::Relative, Pref::relLitsiz, 0, 0, kUnlimited,
     0.0005, true},
    {IDC_SET_BIGSIZSPN, SCENE_BIGVTXSIZ, "Perspective Big Vertex Size", Unset::Five, {}, 0, 5, 30, 0.1},
    {IDC_SET_SMLSIZSPN, SCENE_SMALLVTXSIZ, "Perspective Small Vertex Size", Unset::One, {}, 0, 1, 30, 0.1},
    {IDC_SET_IODSPN, SCENE_INTER_OCULAR, "Perspective Interocular", Unset::None, {}, 0, 0.2, kUnlimited, 0.002},
    {IDC_SET_VRGDSPN, SCENE_VERGE_DIST, "Perspective Vergence Distance", Unset::None, {}, 0, 10, kUnlimited, 0.1},
};

constexpr char kSaveQuestion[] = "Save scene settings as permanent preferences?";
// The English question is both the key and the text, so the lookup in SaveToPreferences has to use
// the same constant.
const TextTable kSceneSettingsTexts("scenesettings", {{kSaveQuestion, kSaveQuestion}});

// Null for an id that is no size spinner; TakeSpinner uses this to tell its own controls from
// others.
const SizeControl* SizeOf(int id) {
  const auto found = std::ranges::find(kSizes, id, &SizeControl::id);
  return found != std::end(kSizes) ? &*found : nullptr;
}

// The position of an entry is the value stored in the scene, so reordering the list would change
// what existing scenes mean.
const std::vector<std::string> kAxes = {"Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"};
/// Entry i stands for the value i - 1.
const std::vector<std::string> kDeDuplication = {
    "From preferences",    "Never",         "Imports",          "Imports w/MBM",
    "Imports w/local MBM", "Scene, Single", "Scene, Versioned", "Mesh Area, Single",
    "Mesh Area, Versioned"};
// As with the axes, the position is the stored value, both in the scene and in the units
// preference.
const std::vector<std::string> kUnits = {"Inches",      "Feet",        "Yards",  "Miles",
                                         "Millimeters", "Centimeters", "Meters", "Kilometers"};

/// Bits 0-2 are the right eye's channels and bits 3-5 the left's (red 1, green 2, blue 4); 64 takes the luminance;
/// 256 and 512 interlace, 1024 puts one eye over the other.
struct StereoMode {
  const char* name;
  int value;
};
// The order here is just the order in the list, since the preference holds the value and not the
// position. For example 49 is 1 + 16 + 32: red for the right eye, green and blue for the left,
// which is "L-Cyan, R-Red".
constexpr StereoMode kStereoModes[] = {
    {"Left over Right", 1024},
    {"Interlaced - left first", 256},
    {"Interlaced - right first", 512},
    {"LUMA L-Cyan, R-Red (slow)", 113},
    {"LUMA L-Red, R-Cyan (slow)", 78},
    {"L-Blue, R-Red", 33},
    {"L-Green, R-Red", 17},
    {"L-Cyan, R-Red", 49},
    {"L-Red, R-Blue", 12},
    {"L-Red, R-Green", 10},
    {"L-Red, R-Cyan", 14},
    {"L-Green, R-Magenta", 21},
    {"L-Magenta, R-Green", 42},
    {"L-Yellow, R-Blue", 28},
    {"L-Blue, R-Yellow", 35},
};

constexpr int kSizeColumn[] = {12, 122}, kSizeRow = 72, kRowStep = 16;

/// A labelled spinner of the sizing group, at `row` and `column` of its grid.
std::vector<DialogItem> SizeCell(const char* label, int id, int row, int column, const char* tip) {
  // Row 2, column 1 gives x = 122 and y = 72 + 2 * 16 = 104; the label starts there, one unit
  // lower, and the spinner follows at x = 176.
  const int x = kSizeColumn[column], y = kSizeRow + row * kRowStep;
  return {RightLabel(label, {x, y + 1, 52, 12}), Spin(id, {x + 54, y, 50, 12}).Tip(tip)};
}

// Lays out the controls without any scene values. The lists and spinners stay empty until Open has
// filled them.
std::vector<DialogItem> SettingsItems() {
  std::vector<DialogItem> items = {
      dlg::DefButton(IDOK, "OK", {248, 7, 70, 14}),
      dlg::Button(IDCANCEL, "Cancel", {248, 24, 70, 14}),
      dlg::Button(IDC_SET_LOADFPREF, "Load from prefs", {248, 58, 70, 14}).Tip("Load these settings from preferences"),
      dlg::Button(IDC_SET_SAVE2PREF, "Save to prefs", {248, 75, 70, 14})
          .Tip("Save these settings as the permanent preferences"),
      dlg::Button(IDC_SET_DEFAULTS, "Reset to defaults", {248, 92, 70, 14}).Tip("Reset to factory defaults"),
      RightLabel("Scene's Coordinate Axis Setting: ", {7, 8, 128, 12}),
      dlg::Combo(IDC_PREF_AXES, {137, 7, 100, 12}).Tip("Scene's current axis-mode setting"),
      RightLabel("Scene's Mesh De-Duplication Mode: ", {7, 24, 128, 12}),
      dlg::Combo(IDC_SET_DEDUPEMD, {137, 23, 100, 12})
          .Tip("This scene's mesh de-duplication mode setting. The preferences mode is marked with an asterisk. See "
               "'Mesh De-Duplication' in the manual."),
      RightLabel("Default Exporter Unit Setting", {7, 40, 128, 12}),
      dlg::Combo(IDC_SET_UNITS, {137, 39, 100, 12})
          .Tip("Default units setting for exporters---subject to the exporter implementation. Compositing apps will "
               "almost always use PIXELS, for example. The starred unit shows your default for new scenes."),
      dlg::Group("Perspective Window Sizing Controls - This scene", {7, 58, 232, 116}),
      dlg::Group("Stereo", {7, 178, 232, 46}),
      dlg::Combo(IDC_SET_STEREOMODE, {12, 206, 214, 12}).Tip("Glasses type for stereo mode"),
  };
  const struct {
    const char* label;
    int id;
    const char* tip;
  } grid[] = {
      {"Near Clip", IDC_SET_NEARSPN, "Perspective view Near-plane clipping distance"},
      {"Far Clip", IDC_SET_FARSPN, "Perspective view Far-plane clipping distance"},
      {"Orbit Dist.", IDC_SET_ORBITSPN, "Perspective view orbit distance"},
      {"Tracker Size", IDC_SET_TRKSIZSPN, "Perspective view Tracker size"},
      {"Camera Size", IDC_SET_CAMSIZSPN, "Perspective view Camera size"},
      {"Object Size", IDC_SET_OBJSIZSPN, "Perspective view Object size"},
      {"Key Mark Size", IDC_SET_KEYSIZSPN, "Perspective view path key-mark size(pre-solve)"},
      {"Light Size", IDC_SET_LITSIZSPN, "Perspective view Light size"},
      {"Big Vertex", IDC_SET_BIGSIZSPN,
       "Perspective view mesh big vertex point size (pixels). Used for selected and edit mesh vertices."},
      {"Small Vertex", IDC_SET_SMLSIZSPN,
       "Perspective view mesh small vertex point size (pixels). Used for normal always-drawn vertices."},
  };
  // The cells run left to right, then down: entry 5 lands in row 2, column 1. An added entry
  // therefore shifts those after it.
  for (int i = 0; i < std::ssize(grid); ++i) {
    for (DialogItem& item : SizeCell(grid[i].label, grid[i].id, i / 2, i % 2, grid[i].tip)) items.push_back(item);
  }
  // The ten cells above fill rows 0 to 4, so the swatches take row 5, at y = 72 + 5 * 16 = 152.
  // More than ten cells would run into them.
  const int swatchY = kSizeRow + 5 * kRowStep;
  items.push_back(RightLabel("Ambient", {kSizeColumn[0], swatchY + 1, 52, 12}));
  items.push_back(dlg::ColorSwatch(IDC_SET_SWATCH, {kSizeColumn[0] + 54, swatchY, 16, 12})
                      .Tip("Ambient illumination in scene's perspective views"));
  items.push_back(RightLabel("Shadow", {kSizeColumn[1], swatchY + 1, 52, 12}));
  items.push_back(dlg::ColorSwatch(IDC_SET_SHWATCH, {kSizeColumn[1] + 54, swatchY, 16, 12})
                      .Tip("Shadow color in scene's perspective views"));
  const int stereoY = 190;
  items.push_back(RightLabel("Inter-ocular", {kSizeColumn[0], stereoY + 1, 52, 12}));
  items.push_back(
      Spin(IDC_SET_IODSPN, {kSizeColumn[0] + 54, stereoY, 50, 12}).Tip("Stereo-mode inter-ocular distance"));
  items.push_back(RightLabel("Vergence Dist.", {kSizeColumn[1], stereoY + 1, 52, 12}));
  items.push_back(Spin(IDC_SET_VRGDSPN, {kSizeColumn[1] + 54, stereoY, 50, 12}).Tip("Stereo-mode vergence distance"));
  return items;
}

// Built once at static initialization and shared by all openings of the dialog, so nothing that
// depends on a scene may go into it.
const DialogTemplate kSettings{IDD_SETTINGS, "Scene Settings", 325, 232, dlg::kPopup, SettingsItems()};

// Lives on the stack of RunSceneSettingsDialog, which waits for the modal dialog to end, so the
// window may keep a plain pointer to it.
struct SceneSettingsDlg {
  MrvI& scene;
  bool spinOpen = false;  ///< a spinner's change is in an open transaction

  /// Sets every control from the scene and the preferences.
  static void Refresh(const MrvI& scene, HWND window);
};

// Null until Open has stored the pointer, which matters because Windows sends a dialog some
// messages before WM_INITDIALOG.
SceneSettingsDlg* DialogOf(HWND window) {
  return reinterpret_cast<SceneSettingsDlg*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

double WorldSize(const MrvI& scene) { return Objects(scene).GetObjWorldSize(Focus(scene).ActiveObject()); }

/// The entries of a list, the one that the preference holds marked with "*".
std::vector<std::string> Marked(const std::vector<std::string>& entries, int preferred) {
  // The mark is put before the translated text, so translations need no starred variants. A
  // `preferred` of -1 matches no entry and marks none.
  std::vector<std::string> texts;
  for (int i = 0; i < std::ssize(entries); ++i) texts.push_back((i == preferred ? "*" : "") + Translate(entries[i]));
  return texts;
}

// Ties a swatch to the scene attribute that holds its packed colour and to the name of its undo
// step.
struct SwatchSetting {
  int id, attribute;
  const char* undoName;
};
// Attribute 101 holds the perspective views' shadow colour.
constexpr SwatchSetting kSwatches[] = {{IDC_SET_SWATCH, SCENE_AMBIENT_COLOR, "Set scene ambient color"},
                                       {IDC_SET_SHWATCH, SCENE_SHADOW_COLOR, "Set scene shadow color"}};

/// Unpacked from 0x00BBGGRR.
Color SwatchColor(int packed) {
  return {(packed & 0xFF) / 255.0f, ((packed >> 8) & 0xFF) / 255.0f, ((packed >> 16) & 0xFF) / 255.0f, 1};
}

// The fraction is cut off, not rounded, and values outside 0 to 1 are clamped: (1, 0.5, 0) gives
// 255, 127 and 0, packed as 0x00007FFF. Alpha is dropped.
int PackedSwatch(const Color& color) {
  const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
  return byte(color.r) | byte(color.g) << 8 | byte(color.b) << 16;
}

// Shows the number in effect, not necessarily the stored one, and marks the spinner as keyed where
// the scene overrides the automatic value. It writes nothing to the scene, so a stored 0 stays
// automatic.
void ShowSize(const MrvI& scene, HWND window, const SizeControl& size) {
  Spinner* spinner = Spinner::Find(window, size.id);
  if (!spinner) return;
  const double stored = Db(scene).Get<double>(SCENE, size.attribute);
  double shown = stored;
  bool set = stored != 0;
  switch (size.unset) {
    case Unset::Relative:
      // With a preference of 2 and a world size of 50, a stored 0 shows as 100. The result follows
      // the active object, so it can change without an edit here.
      if (stored == 0) shown = PrefDouble(size.relative) * WorldSize(scene);
      break;
    case Unset::Five:
      if (stored == 0) shown = 5;
      // A stored 5 looks the same as the automatic size, so it isn't marked as set.
      set = stored != 0 && stored != 5;
      break;
    case Unset::One:
      if (stored == 0) shown = 1;
      set = stored != 0 && stored != 1;
      break;
    case Unset::None: set = false; break;
  }
  // The limits come from the spinner, so Setup must have run before. A stored value beyond them is
  // shown at the limit but stays as it is in the scene.
  spinner->SetValue(std::clamp(shown, spinner->minimum, spinner->maximum));
  spinner->SetKeyed(set);
}

void SceneSettingsDlg::Refresh(const MrvI& scene, HWND window) {
  const Scene& db = Db(scene);
  const auto show = [&](int id, int entry) {
    if (Boxer* box = Boxer::Find(window, id)) box->SetCurrent(entry);
  };
  show(IDC_PREF_AXES, db.Get<int>(SCENE, SCENE_AXES));
  // The stored mode starts at -1 for "From preferences", which is entry 0 of the list; SetUpLists
  // takes the 1 off again when an entry is chosen.
  show(IDC_SET_DEDUPEMD, db.Get<int>(SCENE, SCENE_MESH_DEDUPE_MODE) + 1);
  show(IDC_SET_UNITS, db.Get<int>(SCENE, SCENE_UNITS));
  const int stereo = PrefInt(Pref::perStereoMode);
  // A preference that matches no listed mode leaves the list's current entry alone.
  if (const auto mode = std::ranges::find(kStereoModes, stereo, &StereoMode::value); mode != std::end(kStereoModes))
    show(IDC_SET_STEREOMODE, int(mode - std::begin(kStereoModes)));
  for (const SwatchSetting& setting : kSwatches) {
    if (Swatch* swatch = Swatch::Find(window, setting.id))
      swatch->SetBackgroundColor(SwatchColor(db.Get<int>(SCENE, setting.attribute)));
  }
  for (const SizeControl& size : kSizes) ShowSize(scene, window, size);
}

/// One scene edit of its own, then `shown` (what must follow the edit before the views are drawn), then a redraw.
template <typename Edit, typename Shown = void (*)()>
void EditScene(
    MrvI& scene, std::string_view name, Edit edit, Shown shown = [] {}) {
  // The edit runs inside its own Begin and Accept, nested in the dialog's span, so it must not
  // open or close a transaction itself at this level.
  Db(scene).Begin();
  edit();
  Db(scene).Accept(name);
  shown();
  Windows(scene).RedrawAll();
}

void SetUpLists(SceneSettingsDlg& dialog, HWND window) {
  MrvI& scene = dialog.scene;
  // `offset` is added to an entry to get the stored value, and `preferred` is the entry to star.
  // The axes have no preference to show, hence their -1.
  struct List {
    int id, attribute, offset;
    const std::vector<std::string>& entries;
    int preferred;
    const char* undoName;
  };
  const List lists[] = {
      {IDC_PREF_AXES, SCENE_AXES, 0, kAxes, -1, "Change scene Axis setting"},
      {IDC_SET_DEDUPEMD, SCENE_MESH_DEDUPE_MODE, -1, kDeDuplication, PrefInt(Pref::meshDeDupeMode) + 1,
       "Change scene mesh de-duplication setting"},
      {IDC_SET_UNITS, SCENE_UNITS, 0, kUnits, PrefInt(Pref::units), "Change scene export units"},
  };
  for (const List& list : lists) {
    Boxer* box = Boxer::Find(window, list.id);
    box->SetTexts(Marked(list.entries, list.preferred));
    // The callback outlives `lists`, so the row's fields are captured by value. The scene is
    // captured by reference and outlives the dialog. Choosing entry 3 of the de-duplication list
    // stores 3 - 1 = 2.
    box->OnChange([&scene, attribute = list.attribute, offset = list.offset, name = list.undoName](int entry) {
      EditScene(scene, name, [&] { Db(scene).Put(entry + offset, SCENE, attribute); });
    });
  }
  std::vector<std::string> modes;
  for (const StereoMode& mode : kStereoModes) modes.push_back(Translate(mode.name));
  Boxer* stereo = Boxer::Find(window, IDC_SET_STEREOMODE);
  stereo->SetTexts(modes);
  stereo->OnChange([&scene](int entry) {
    // The entry indexes kStereoModes directly, so a list with nothing selected must stop here.
    if (entry < 0 || entry >= std::ssize(kStereoModes)) return;
    SetPref(Pref::perStereoMode, kStereoModes[entry].value, "Stereo mode setting");
    Windows(scene).RedrawAll();
  });
}

/// Any notification of a swatch stores the colour it shows.
bool TakeSwatch(MrvI& scene, HWND window, int id) {
  // False tells the dialog procedure that the command belongs to no swatch and remains unhandled.
  const auto setting = std::ranges::find(kSwatches, id, &SwatchSetting::id);
  if (setting == std::end(kSwatches)) return false;
  const Swatch* swatch = Swatch::Find(window, id);
  if (!swatch) return false;
  const int packed = PackedSwatch(swatch->GetBackgroundColor());
  EditScene(scene, setting->undoName, [&] { Db(scene).Put(packed, SCENE, setting->attribute); });
  return true;
}

void SetUpSpinners(const SceneSettingsDlg& dialog, HWND window) {
  // Measured once at opening, so the steps keep their size while the dialog is open. With a world
  // size of 200, a step of 0.005 becomes 1 and one of 0.0005 becomes 0.1.
  const double world = WorldSize(dialog.scene);
  for (const SizeControl& size : kSizes) {
    const double step = size.worldStep ? size.step * world : size.step;
    Spinner::Find(window, size.id)->Setup(Spinner::eFloat, false, size.least, size.initial, size.most, step);
  }
}

/// A spinner's phases: its start opens a transaction, each value replaces what the last one wrote, its end accepts
/// it under the spinner's name, so that a drag is one step holding its last value. Returning to automatic is all
/// three with 0.
void TakeSpinner(SceneSettingsDlg& dialog, HWND window, WPARAM notification) {
  const SizeControl* size = SizeOf(LOWORD(notification));
  // The low word is the control's id and the bits above it are phases; several may arrive
  // together, so they are tested one by one below, in the order start, change, commit, cancel.
  WPARAM phases = notification & ~WPARAM(0xFFFF);
  // Only the dialog's own spinners send values.
  if (!size && (phases & (kSpinChange | kSpinDeleteKey))) AssertFailed("0");
  if (!size) return;
  MrvI& scene = dialog.scene;
  // Read before the Refresh below, which writes the scene's value back into the spinner.
  double value = Spinner::Find(window, size->id)->Value();
  if (phases & kSpinDeleteKey) {
    // Replaces whatever phases came along, so the 0 is written and accepted within this one call.
    // If a drag is already open, the change phase cancels it first.
    phases = kSpinStart | kSpinChange | kSpinCommit;
    value = 0;
  }
  if ((phases & kSpinStart) && !dialog.spinOpen) {
    Db(scene).Begin();
    dialog.spinOpen = true;
  }
  if (phases & kSpinChange) {
    // Taking back the previous value first keeps one transaction open however long the drag is.
    // Values 3, 4 and 5 leave only 5 to be accepted, and a cancel returns to the value before the
    // drag. A change without a start opens the transaction here.
    if (dialog.spinOpen) Db(scene).Cancel();
    Db(scene).Begin();
    dialog.spinOpen = true;
    Db(scene).Put(value, SCENE, size->attribute);
  }
  if ((phases & kSpinCommit) && dialog.spinOpen) {
    Db(scene).Accept(size->undoName);
    dialog.spinOpen = false;
  }
  if ((phases & kSpinCancel) && dialog.spinOpen) {
    Db(scene).Cancel();
    dialog.spinOpen = false;
  }
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
  // Runs after a cancel too, so the spinner goes back to the restored value, and a new 0 turns at
  // once into its automatic number.
  SceneSettingsDlg::Refresh(scene, window);
}

void Open(SceneSettingsDlg& dialog, HWND window) {
  // Stored first, because the procedure finds its state through it: messages sent during the
  // set-up below would otherwise be treated as if there were no dialog state.
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  open_adjust(window, IDD_SETTINGS);
  // Refresh selects entries and clamps to spinner limits, so the lists and spinners must be set up
  // before it.
  SetUpLists(dialog, window);
  SetUpSpinners(dialog, window);
  SceneSettingsDlg::Refresh(dialog.scene, window);
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_EDIT_SETTINGS, 0, false, window);
  edit.RestorePlacement(window);
  edit.Commit();
  ReportUIEvent(IDD_SETTINGS, window, UIEventType::DialogOpened);
}

void SaveToPreferences(MrvI& scene, HWND window) {
  const std::optional<TipText> question = FindLanguageText(kSceneSettingsTexts, kSaveQuestion);
  // A missing or empty translation falls back to the English question, so the box is never blank.
  const std::string text = question && !question->translated.empty() ? question->translated : kSaveQuestion;
  // Anything but OK leaves before the preset transaction is opened.
  if (MessageBox(window, text, "Moravelle", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  PresetTransaction transaction;
  SceneWide(scene).ViewSettingsToPrefs();
  transaction.Accept("Save scene settings to preferences");
}

// Returns 1 for what it has handled; other messages go to the themed default handling, and
// commands it doesn't know return 0 through TakeSwatch.
INT_PTR SceneSettingsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Open(*reinterpret_cast<SceneSettingsDlg*>(lParam), window);
    return 1;
  }
  SceneSettingsDlg* dialog = DialogOf(window);
  if (!dialog) return ThemedDialogMessage(window, message, wParam);
  MrvI& scene = dialog->scene;
  switch (message) {
    case WM_SPINNER_NOTIFY: TakeSpinner(*dialog, window, wParam); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, window);
      return 1;
    }
    case WM_DESTROY:
      // A dialog closed in mid-drag leaves a transaction open. It has to end here, before
      // DialogBoxParam returns and RunSceneSettingsDialog closes the surrounding span.
      if (dialog->spinOpen) Db(scene).Cancel();
      dialog->spinOpen = false;
      VuCache::CloseView(window);
      ReportUIEvent(IDD_SETTINGS, window, UIEventType::DialogClosed);
      return 0;
    case WM_COMMAND: break;
    default: return ThemedDialogMessage(window, message, wParam);
  }
  const int id = LOWORD(wParam);
  // Reported with the notification code, as the command came.
  const UIEventScope report(int(wParam), window);
  switch (id) {
    case IDOK:
    // The id becomes the result of DialogBoxParam, which decides between keeping and taking back
    // the changes.
    case IDCANCEL: EndDialog(window, id); break;
    // The controls show the new values before the views are drawn with them.
    case IDC_SET_LOADFPREF:
      EditScene(
          scene, "Set scene back to preferences", [&] { SceneWide(scene).ViewSettingsFromPrefs(); },
          [&] { SceneSettingsDlg::Refresh(scene, window); });
      break;
    case IDC_SET_DEFAULTS:
      EditScene(
          scene, "Set scene back to defaults", [&] { SceneWide(scene).ResetViewSettings(); },
          [&] { SceneSettingsDlg::Refresh(scene, window); });
      break;
    case IDC_SET_SAVE2PREF: SaveToPreferences(scene, window); break;
    default: return TakeSwatch(scene, window, id);
  }
  return 1;
}

}  // namespace

// The span opens before the dialog can make an edit and is closed on both paths, so the steps
// accepted inside are either merged or undone together.
void RunSceneSettingsDialog(MrvI& scene) {
  Db(scene).DialogStart();
  SceneSettingsDlg dialog{scene};
  const INT_PTR ended =
      DialogBoxParam(kSettings, MainWindowOf(scene), SceneSettingsDlgProc, reinterpret_cast<LPARAM>(&dialog));
  // Only OK keeps the changes; a dialog that could not be created returns another value and takes
  // the cancel path as well.
  if (ended == IDOK) {
    Db(scene).DialogAccept("Scene settings dialog");
  } else {
    Db(scene).DialogCancel();
  }
  // Needed after a cancel above all, since the views were last drawn with the settings just taken
  // back.
  Windows(scene).RedrawAll();
}
