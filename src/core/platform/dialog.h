// Dialogs and their templates. A template is a table beside the code that serves it:
//
//   const DialogTemplate kFineRun{IDD_FINERUN, "Fine-Tuning in Progress", 186, 71, dlg::kPopup, {
//       dlg::Progress(IDC_FTUNE_PROGRESS, {33, 19, 119, 14}),
//       dlg::Button(IDCANCEL, "Cancel", {67, 42, 50, 14}).Tip("Stops the run."),
//   }};
//
// or, leaving the placing and sizing to the layer, rows of items without boxes:
//
//   const DialogTemplate kRename{IDD_RENAME, "Rename", dlg::kPopup, dlg::Rows{
//       {dlg::Label("Name"), dlg::Edit(IDC_NAME)},
//       {dlg::Check(IDC_ALL, "Every selected tracker")},
//       dlg::OkCancel(),
//   }};
//
// A label, check box or button whose text does not fit its box grows into the free space beside it.
// Tab moves between tab stops, Return presses the default button, and Escape or the close box
// sends WM_COMMAND with IDCANCEL.
#pragma once

#include <vector>

#include "core/platform/controls.h"

inline constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CONTROL = 0x400, DS_CENTER = 0x800;
inline constexpr int IDC_STATIC = -1;

/// In dialog units: 2 pixels across, 1.875 down.
struct DialogBox {
  int x = 0, y = 0, width = 0, height = 0;
};

struct DialogItem {
  std::string className;
  int id = IDC_STATIC;
  std::string text;
  DialogBox box;
  DWORD style = 0;  ///< WS_CHILD is added.
  DWORD exStyle = 0;
  std::string tip = {};

  DialogItem With(DWORD moreStyle) const;
  DialogItem Without(DWORD lessStyle) const;
  DialogItem Hidden() const { return Without(WS_VISIBLE); }
  DialogItem Disabled() const { return With(WS_DISABLED); }
  DialogItem Tip(TextArg tooltip) const;
  /// For rows: the least size, in dialog units. A height of 0 keeps the usual one.
  DialogItem Sized(int width, int height = 0) const;
};

namespace dlg {

inline constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
inline constexpr DWORD kResizable = kPopup | WS_THICKFRAME;
inline constexpr DWORD kPanel = WS_CHILD | DS_CONTROL;

/// Any window class; `style` is added to WS_VISIBLE.
DialogItem Control(TextArg className, int id, TextArg text, DialogBox box = {}, DWORD style = 0);
DialogItem Label(TextArg text, DialogBox box = {}, int id = IDC_STATIC);        ///< "Textr"
DialogItem RightLabel(TextArg text, DialogBox box = {}, int id = IDC_STATIC);   ///< "Textr"
DialogItem CenterLabel(TextArg text, DialogBox box = {}, int id = IDC_STATIC);  ///< "Textr"
DialogItem Group(TextArg text, DialogBox box = {}, int id = IDC_STATIC);        ///< "Groupr"
DialogItem Title(TextArg text, DialogBox box = {}, int id = IDC_STATIC);        ///< "WidgetGroupTitle"
DialogItem Button(int id, TextArg text, DialogBox box = {});                    ///< "Butt"
DialogItem DefButton(int id, TextArg text, DialogBox box = {});                 ///< "Butt"
DialogItem Check(int id, TextArg text, DialogBox box = {});                     ///< "Chekr"
DialogItem Check3(int id, TextArg text, DialogBox box = {});                    ///< "Chekr", three states
DialogItem FirstRadio(int id, TextArg text, DialogBox box = {});                ///< "Chekr", starts a group
DialogItem Radio(int id, TextArg text, DialogBox box = {});                     ///< "Chekr"
DialogItem Spin(int id, DialogBox box = {});                                    ///< "Spinner"
DialogItem Edit(int id, DialogBox box = {});                                    ///< "REdit"
DialogItem TextArea(int id, DialogBox box = {});                                ///< multi-line "EDIT"
DialogItem Combo(int id, DialogBox box = {});                                   ///< "Boxer"
DialogItem List(int id, DialogBox box = {});                                    ///< "Lister"
DialogItem ColorSwatch(int id, DialogBox box = {});                             ///< "Swatch"
DialogItem Progress(int id, DialogBox box = {});                                ///< "ProgressBar"
DialogItem Tabs(int id, DialogBox box = {});                                    ///< "Tabber"
DialogItem Area(int id, DialogBox box = {});                                    ///< "GUIArea"
DialogItem Separator(DialogBox box = {});                                       ///< "Separator", a line

/// Labels that start a row share a column; the other items share the rest of the width. A row that
/// holds the OK or Cancel button sits at the right.
using Row = std::vector<DialogItem>;
struct Rows {
  Rows(std::initializer_list<Row> list) : rows(list) {}
  explicit Rows(std::vector<Row> list) : rows(std::move(list)) {}
  std::vector<Row> rows;
};
Row OkCancel();

}  // namespace dlg

/// A template with an id other than 0 can be found by it while it lives. A template names no font: every dialog shows
/// its texts in the interface font (open_adjust sets it on each control), which replaces the logical dialog fonts.
class DialogTemplate {
 public:
  DialogTemplate(int id, TextArg title, int width, int height, DWORD style, std::vector<DialogItem> items,
                 DWORD exStyle = 0);
  DialogTemplate(int id, TextArg title, DWORD style, dlg::Rows rows, DWORD exStyle = 0);
  DialogTemplate(const DialogTemplate&) = delete;
  ~DialogTemplate();

  static const DialogTemplate* Find(int id);
  static std::vector<const DialogTemplate*> All();

  int id;
  std::string title;
  int width = 0, height = 0;  ///< Dialog units; 0 for rows.
  DWORD style, exStyle;
  std::vector<DialogItem> items;
  std::vector<dlg::Row> rows;
};

/// Modeless, from a template in memory; null for none. Shown only when the style has WS_VISIBLE. `parameter` is
/// WM_INITDIALOG's lParam. A non-zero answer of the procedure is the message's result. The background is painted for
/// it.
HWND CreateDialogIndirectParam(HINSTANCE, const DialogTemplate* layout, HWND parent, DLGPROC procedure,
                               LPARAM parameter = 0);
/// The same from the template registered under `templateId`; null when there is none.
HWND CreateDialogParam(HINSTANCE, int templateId, HWND parent, DLGPROC procedure, LPARAM parameter = 0);
/// Modal; answers the value given to EndDialog, or -1 when the dialog cannot be made.
INT_PTR DialogBoxParam(const DialogTemplate& layout, HWND parent, DLGPROC procedure, LPARAM parameter = 0);
INT_PTR DialogBoxParam(HINSTANCE, int templateId, HWND parent, DLGPROC procedure, LPARAM parameter = 0);
bool EndDialog(HWND dialog, INT_PTR result);

bool MapDialogRect(HWND, RECT* rect);
void SetDialogBaseUnits(int horizontal, int vertical);
LONG GetDialogBaseUnits();
/// The tab stop after (or before) `control` in `dialog`; null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
/// Widens the children whose text is too long for them; call it again after translating a dialog.
void FitDialogTexts(HWND dialog);
/// The texts of the visible descendants that are too long for their windows.
std::vector<std::string> FindClippedTexts(HWND dialog);
/// The toolkit installs this, to attach the tooltips of template items.
void SetDialogTipHook(void (*hook)(HWND control, const std::string& tip));
