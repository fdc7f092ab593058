// Dialogs that scripts build: `d = NewDialog("fbx", "FBX")`, one item for each setting, `d.Show()`, then the values as
// attributes named after the items.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/common_dialogs.h"
#include "core/platform/types.h"
#include "script/lang/value.h"

class MrvI;
class WFPreset;
enum class ScriptPickKind;

struct ScriptDialogItem {
  enum Kind {
    kOpenFile = 1,
    kSaveFile,
    kPath,
    kString,
    kInt,
    kFloat,
    kCheck,
    kStartRadio,
    kRadio,
    kButton,
    kInfo,
    kChoice,
    kEditableChoice,
    kHidden,
    kSeparator
  };
  bool HoldsNumber() const {
    return kind == kInt || kind == kFloat || kind == kCheck || kind == kRadio || kind == kSeparator;
  }

  Kind kind;
  std::string name, label;
  std::string text, defaultText, extensions;
  std::vector<std::string> choiceLabels, choiceValues;
  double number = 0, minimum = 0, defaultNumber = 0, maximum = 10;
  /// The global function called when the control changes or is pushed.
  std::string function;
  std::string tooltip;
  /// The list whose elements' names a path of this item may hold, each standing for the element's text.
  TslPtr tagList;
  bool setByScript = false, paired = false;
};

/// `NewDialog`, the global that makes dialogs.
class NewDialogThing : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "NewDialog"; }
  TslKind ValueKind() const override { return KIND_FUNCTION; }
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

class DialogObjectThing : public TslRef {
 public:
  DialogObjectThing(TslInterp& interp, std::string id, std::string title, int line = 0)
      : TslRef(interp, line), id(std::move(id)), title(std::move(title)) {}
  const char* TypeName() const override { return "DialogObject"; }
  /// The same items with their values and choices, for the same dialog id; no title, functions or window.
  TslPtr Clone() override;
  MV_TSL_OWN_MEMBERS;

  ScriptDialogItem* Find(std::string_view name);
  /// Defaults for what the script didn't set, then the values kept from the last time, unless reset.
  void PrepareValues();
  /// The values of this dialog kept under `from`, or else under the script's settings; failing those, the user's
  /// most recent ones. Items that the script set keep their values.
  void LoadValues(const WFPreset* from = nullptr);
  /// From the window state of the dialog's id, when neither its settings nor its recent values hold any.
  void LoadLegacyValues();
  /// Where SaveValues keeps the values: the script's settings preset, or the user's most recent values.
  static constexpr int kSettingsPlace = 3, kRecentPlace = 2;
  /// Replaces this dialog's preset in that place; the new one, or null when nothing was written (no preset
  /// transaction is held, the place has no node, or the node or the old preset is locked).
  WFPreset* SaveValues(int place) const;
  /// Keeps the values, in the script's settings and as the user's most recent ones, for the next run.
  void SaveAttributes() const;
  /// Names the dialog's presets: the script's name and the dialog's id.
  std::string Key() const;
  std::string PresetName() const;
  /// The window's title: the dialog's own, else the name of the script's settings.
  std::string Caption() const;
  /// A path of `item` with the program's tokens expanded and, when `BrowseTags` gave the item a list, each element's
  /// name replaced by its text; repeated until nothing changes.
  std::string ExpandTags(const ScriptDialogItem& item, std::string path) const;
  /// 1 after OK, or when no window is needed; 0 when cancelled.
  int Show();
  /// Opens the dialog as a panel that stays while the user works; unless `keepRunning` is 1 or more, the function that
  /// opened it returns there. 1 when the panel was made, else 0.
  int Detach(std::optional<double> keepRunning);

  // The open window, modal or detached. These do nothing without one.
  /// Writes item `item`'s value into its control, or with -1 every item's. Notifications meanwhile call nothing.
  void WriteControls(int item = -1);
  /// Reads the controls into the items; the number of values that had to be brought into their ranges.
  int ReadControls();
  /// Sets the window's caption (Caption).
  void UpdateCaption();
  /// The window's messages, handed on by ScriptDialogWndProc.
  static INT_PTR DlgProc(DialogObjectThing* dialog, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  /// Runs the global function `name` on the values the controls show: a modal dialog's inside the run's transaction, a
  /// detached panel's in an undo step of its own. `out` gets its rounded result, or -1 when values are being written
  /// into the controls, which calls nothing. False only when the script stopped and so ended the modal dialog.
  bool CallFunction(const std::string& name, int* out = nullptr);
  /// 1 without a precheck function, else its rounded answer; -1 after an error.
  int RunPrecheck();
  /// The owner name of the camera-view graphics that this dialog's calls edit.
  std::string GraphicsOwner() const;
  /// The interface-language key of an item's tooltip: script file, dialog id and item name, joined by "::".
  std::string TipKey(const ScriptDialogItem& item) const;

  const std::string id, title;
  std::string precheckFunction, loadPresetCheckFunction;
  std::vector<ScriptDialogItem> items;
  bool alwaysShow = false, reset = false, secondary = false, wasCancelled = false, hidePresetButtons = false;
  /// A detached panel stays after the run, and owns the interpreter until it closes.
  bool detached = false;
  HWND window = nullptr;
  /// An open detached panel holds its dialog; `reloading` while its own redraw is under way.
  TslPtr openPanel;
  bool reloading = false;
};

/// The window procedure of a script's dialog window: the dialog object comes as the creation parameter, is kept in
/// the window's user data and is given every message; 0 without one.
INT_PTR ScriptDialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The user's most recent values of a script's dialogs: "Most Recently Used", its node of the script's category and
/// that node's of the script's name. Missing nodes are made only inside a preset transaction, and the script's own
/// only for writing. (The script's settings preset is `TslInterp::FindDialogPreset`.)
WFPreset* ScriptRecentValues(TslInterp& interp, bool forWriting);

/// Runs the modal window of a dialog: true after OK, with the values read back into the items. Defined beside it.
bool RunScriptDialogWindow(DialogObjectThing& dialog);
/// Item i's control has the id kFirstItemControl + i, and the browse button beside a file or folder field
/// kFirstBrowseControl + i.
inline constexpr int kFirstItemControl = 1000, kFirstBrowseControl = 4000;
/// The label left of item i's control, when it has one.
inline constexpr int kFirstLabelControl = 3000;
/// Opens a dialog as a panel owned by the main window; null when no window can be made.
HWND OpenDetachedScriptPanel(DialogObjectThing& dialog);
/// The kinds a file panel offers for a script's extensions, such as "obj", ".obj" or "obj ply": opening offers them
/// together under the title, saving one kind at a time.
std::vector<FileFilter> ScriptFileFilters(std::string_view title, std::string_view extensions, bool save);
/// An open detached panel takes the camera view's left button: each pick calls `pickFunction` in an undo step of its
/// own, and the right button calls `endFunction`. A pick under way, of any script, is cancelled first. With
/// `ScriptPickKind::Cancel` it only ends the camera view's pick, when it is this dialog's script's, without calling its
/// end function.
void ScriptCamPick(DialogObjectThing& dialog, ScriptPickKind kind, std::string pickFunction = {},
                   std::string endFunction = {});

/// After a function of a script dialog ran: the OpenGL caches are dropped, every view redrawn (unless not `redraw`)
/// and the main window's title brought up to date.
void RefreshAfterDialogCall(MrvI& scene, bool redraw = true);
