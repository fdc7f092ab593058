// A column of settings generated from a table (core/base/gui_area_item.h). A panel has a "GUIArea" window where the
// rows go; the controls become the panel's own children:
//
//   case WM_INITDIALOG: GuiArea::Find(panel, IDC_AREA)->SetupPrefs(kRows); ... Refresh();
//   default: if (area->HandleMessage(message, wParam)) return 1;
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "core/platform/window.h"
#include "widgets/panels/gui_interface.h"

// To the panel; lParam is the area's window.
inline constexpr UINT kMsgAreaChanging = 2034;  ///< wParam is an AreaChange
enum AreaChange { kAreaCommitting, kAreaDragging, kAreaModelChosen };
inline constexpr UINT kMsgAreaChanged = 2035;           ///< wParam is the row
inline constexpr UINT kMsgAreaButton = 2036;            ///< wParam is the button's number
inline constexpr UINT kMsgAreaButtonRightClick = 2037;  ///< the same

struct GuiAreaControl {
  GuiAreaItem item;
  HWND window = nullptr;
  HWND textWindow = nullptr;  ///< the label, or the text beside a button
  double minimum = 0, maximum = 0, step = 1, scale = 1;
  int decimals = 3;
  std::vector<std::string> texts = {};  ///< of a list
  std::vector<int64_t> values = {};     ///< their values or unique ids
};

class GuiArea {
 public:
  explicit GuiArea(HWND window) : frameWindow(window), parentWindow(GetParent(window)) {}
  /// The area of a "GUIArea" window, or of the child `id`.
  static GuiArea* Find(HWND window, int id = -1);

  /// Appends rows and builds them; call Refresh next. The texts of the items must outlive the area.
  void Setup(std::unique_ptr<GUInterface> values, std::span<const GuiAreaItem> items,
             std::vector<int> extraIndices = {});
  void SetupPrefs(std::span<const GuiAreaItem> items) { Setup(std::make_unique<PrGUInterface>(), items); }
  void AddControls(std::span<const GuiAreaItem> items);
  /// Makes the windows of the rows from `firstRow` that fit, in place of those made before.
  void BuildGuiAreaControls();
  /// Forgets the rows and the interface; the windows stay.
  void Clear();
  /// Destroys the windows that the area made, and forgets the rows.
  void DestroyControls();
  /// Shows the current value of one row, or of all.
  void Refresh(int which = -1);

  /// Passes a message of the panel to the handlers below; true when it was the area's.
  bool HandleMessage(UINT message, WPARAM wParam);
  bool OnCommand(WPARAM wParam);
  bool OnSpinner(WPARAM wParam);
  bool OnTextChanged(WPARAM wParam);

  /// An index of an address as it stands, or for kXtra0 and below the entry of `xtra` it names.
  int ResolveIndex(int index) const;
  /// Whether the value of a row is a track of keys.
  bool HasKeys(int row) const;

  /// The names of the neural-net models whose flags share a bit with the mask; set at start-up.
  static inline std::function<std::vector<std::string>(int mask)> listModels;

  const HWND frameWindow, parentWindow;
  std::unique_ptr<GUInterface> gui;
  std::vector<GuiAreaControl> controls;
  std::vector<int> xtra;
  int idBase = 10000;  ///< row i has the control id idBase + i
  int firstRow = 0;
  bool rightLabels = false;
  int rowHeight = 12, rowGap = 3, margin = 0, controlWidth = 0;  ///< dialog units; a width of 0 is half

 private:
  struct Columns;
  GuiAddress AddressOf(const GuiAreaControl& control) const;
  int RowOf(WPARAM wParam) const;
  void CreateRow(GuiAreaControl& control, int id, const Columns& columns, int y);
  void DestroyWindows();
  void FillList(GuiAreaControl& control);
  /// The trackers, meshes, cameras or objects that a scene-item list offers, by its params ("trk", "atrk", "msh",
  /// "cam", "obj" or "both"), with their unique ids.
  void FillObjectList(GuiAreaControl& control);
  static void ShowListTexts(const GuiAreaControl& control);
  void RefreshControl(GuiAreaControl& control);
  void Change(int row, const std::function<void(const GuiAddress&)>& write);
  void CommitChange(int row);
  void ChooseFromList(int row);
  void Tell(UINT message, int value) const;
};

LRESULT GuiAreaWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
