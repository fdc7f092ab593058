// Small bars of buttons that float over the camera and perspective views.
//
//   toolbars = std::make_unique<MovableToolbarSet>(scene, *surface, *this);
//   toolbars->Load("Camera View Toolbars", "camtool14.xml", "Cam");
//   toolbars->RestoreSettings(*edit.Entry());  toolbars->Resize(clientSize);
//
// The view offers each message to HandleMessage first, calls Draw last, and asks TipText before its own tips. A click
// sends it WM_COMMAND, with one of the codes below in the high word.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/prefs/wf_preset.h"
#include "ui/gl/view_canvas.h"

class GLIconSet;
class GLIconSheet;
class MrvI;
class WFPresetStore;
class ViewSurface;

inline constexpr int kToolbarLeftClick = 0, kToolbarRightClick = 1, kToolbarMiddleClick = 2, kToolbarDoubleClick = 0xAA;
/// The items of the "Toolbars" menu: one command for each bar, in the order of their definition.
inline constexpr int kFirstToolbarCommand = 51300, kToolbarCommandCount = 100;

/// What runs while the mouse is held on a button. `keys` are the MK_ flags.
class ToolbarDragMode {
 public:
  enum class Redraw { Nothing, View, Scene };
  enum class Release { KeepPressed, Done, RestoreCursor };

  virtual ~ToolbarDragMode() = default;
  /// False refuses the press.
  virtual bool MouseDown(IPoint point, WPARAM keys) = 0;
  virtual Redraw MouseDrag(IPoint point, WPARAM keys) = 0;
  virtual Release MouseUp(IPoint point, WPARAM keys) = 0;
  virtual void Cancel() = 0;
  virtual bool HidesCursor() const { return false; }
};

/// What is left out stays as it was.
struct ToolbarButtonState {
  std::optional<bool> checked = {};
  std::optional<PackedColor> color = {};
  std::optional<float> alpha = {};
};

/// The view, as it tells how its commands stand.
class OGLMovableOracle {
 public:
  virtual ToolbarButtonState Query(int id) = 0;

 protected:
  ~OGLMovableOracle() = default;
};

struct MovableButton {
  int id = 0;
  std::string name, tip;
  MvRect rect = {};
  bool checked = false;
  int enabled = 1;  ///< 0 ignores clicks; negative hides the label.
  PackedColor highlight = 0;
  float highlightAlpha = 1;
  std::shared_ptr<ToolbarDragMode> dragMode = {};
  // For a bar of icons: indices into its sheet.
  int hoverIcon = -1, checkedIcon = -1, normalIcon = -1, disabledIcon = -1;
  std::vector<int> overlays = {};
  int overlayIndex = 0;
};

struct MovableToolbar {
  std::string name;
  std::string key;  ///< The start of its tooltips' keys, such as "Cam::View".
  bool stacked = false, textMode = true, visible = true;
  IPoint location = {};
  int iconCell = 32;
  std::vector<MovableButton> buttons = {};
  MvRect barRect = {}, gripRect = {}, closeRect = {};
};

class MovableToolbarSet {
 public:
  /// The buttons of the shown bars, each with an id, as `oracle` answers for them; what it leaves stays.
  void RefreshButtons(OGLMovableOracle& oracle);
  MovableToolbarSet(MrvI& scene, const ViewSurface& surface, OGLMovableOracle& oracle);

  // Definitions. Each replaces the bars there were, unless it fails.
  /// From the scene's preset of that name, or else the file in the user's folder or the support folder.
  bool Load(std::string_view presetName, const std::string& fileName, std::string_view prefix, bool ortho = false);
  bool LoadToolbarsFromPreset(std::string_view presetName, std::string_view prefix, bool ortho = false);
  bool LoadToolbarsFromXml(const std::string& path, std::string_view prefix);
  /// For every button of that command.
  void SetDragMode(int id, const std::shared_ptr<ToolbarDragMode>& mode);
  /// The icons of bars in icon mode, by command id (names of the toolkit's icons), for the bars loaded after this:
  /// each button of such a command shows its icon, any other its label.
  void UseIcons(const std::vector<std::pair<int, std::string>>& commandIcons);

  // Where the bars are, as a preset of type "Movable Toolbar Settings".
  WFPresetPtr CollectToolbarSettings() const;
  void ApplyToolbarSettings(const WFPreset& settings);
  /// From and to a view's entry in the view-state cache, inside a preset transaction.
  void RestoreSettings(WFPreset& viewEntry);
  void SaveSettings(WFPreset& viewEntry) const;

  /// Bars in the right or lower half keep their distance from that edge; no shown bar is left covering another.
  void Resize(IPoint clientSize);
  /// Moves each shown bar that covers one shown before it to the right of that bar, or below it.
  void SeparateBars(IPoint clientSize);
  /// After changing a bar by hand.
  void Layout(MovableToolbar& bar) const;
  void Draw(ViewCanvas& canvas);
  /// True when the message is used up. The set may be gone by then: a command can rebuild it.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// Nothing unless the point is on a bar.
  std::optional<std::string> TipText(IPoint point) const;

  /// Lists the bars in the "Toolbars" submenu of a view's menu, before its last four items.
  void FillToolbarsMenu(HMENU menu) const;
  /// Shows or hides a bar; false when the id is not one of that list.
  bool HandleCommand(int id);

  /// In the order of their definition.
  std::vector<MovableToolbar> bars;
  IPoint nominalSize;
  bool middleButtonPresses = false;
  const GLIconSet* iconSet = nullptr;      ///< Icons that replace the labels of some commands.
  const GLIconSheet* iconSheet = nullptr;  ///< For bars that are not in text mode.

 private:
  /// A button by its index, or the grip or close box, of a bar.
  struct Element {
    static constexpr int kGrip = -100, kClose = -101;
    int bar = -1, part = -1;
    explicit operator bool() const { return bar >= 0; }
    bool operator==(const Element&) const = default;
  };

  void Adopt(std::vector<MovableToolbar> defined, std::string_view prefix);
  MvPoint MeasureLabel(const MovableButton& button) const;
  void RefreshButtons() { RefreshButtons(oracle_); }
  /// The bar's shading, checked and hovered buttons, close box and outline: what both modes draw.
  void DrawBarFrame(ViewCanvas& canvas, int index) const;
  void DrawTextBar(ViewCanvas& canvas, int index) const;
  void DrawIconBar(ViewCanvas& canvas, int index) const;
  bool LooksPressed(Element element) const { return pressedLook_ && pressed_ == element; }

  Element HitTest(IPoint point) const;
  MovableButton* ButtonOf(Element element);
  ToolbarDragMode* PressedMode();
  bool Move(IPoint point, WPARAM keys);
  bool Press(IPoint point, WPARAM keys, int click);
  bool Release(IPoint point, WPARAM keys, int click);
  bool DoubleClick(IPoint point);
  bool CancelPress();
  void EndPress();
  void PutCursorBack() const;
  void BringToFront(int bar);
  void Redraw() const;
  void SendCommand(int id, int click) const;

  MrvI& scene_;
  const ViewSurface& surface_;
  OGLMovableOracle& oracle_;
  std::vector<int> frontToBack_;
  Element hover_, pressed_;
  int pressClick_ = kToolbarLeftClick;
  bool pressedLook_ = false, dragging_ = false, wasChecked_ = false, cursorHidden_ = false;
  IPoint pressPoint_, dragOrigin_;
  std::shared_ptr<const GLIconSet> icons_;  ///< The sheet of UseIcons.
};

/// The settings kept in a view's entry, converted from the older text form if need be; null when it has none.
WFPresetPtr ReadToolbarSettings(WFPreset& viewEntry);

/// Where a view's toolbar arrangement of that name is kept in a preset source: "/Built-in/Current/...", the user's
/// "/User/Current/..." or the scene's "/Scene/Current/...".
std::string ToolbarPresetPath(int source, std::string_view presetName);
/// In one preset transaction named `undoName`, after `first`: each copy replaces the arrangement of the second source
/// by that of the first. A source without one copies nothing; a destination without one gets one, so that the first
/// save has somewhere to go. The step is recorded under its name either way.
void CopyToolbarArrangements(std::string_view presetName, std::initializer_list<std::pair<int, int>> copies,
                             std::string_view undoName, const std::function<void(WFPresetStore&)>& first = {});
