// Small bars of buttons that float over the camera and perspective views.
//
//   toolbars = std::make_unique<MovableToolbarSet>(scene, *surface, *this);
//   toolbars->Load("Camera View Toolbars", "camtool14.xml", "Cam");
//   toolbars->RestoreSettings(*edit.Entry());  toolbars->Resize(clientSize);
//
// The view offers each message to HandleMessage first, calls Draw last, and asks TipText before its own tips; the set
// passes each to its bars. A click sends the view WM_COMMAND, with one of the codes below in the high word.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/prefs/wf_preset.h"
#include "ui/gl/view_canvas.h"

class ButtonStrip;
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
  std::string fullName;  ///< The bar's key, "::" and the name: the key of its tooltip.
  std::string idText;    ///< The id as the definition wrote it.
  std::string text;
  MvRect rect = {};
  bool checked = false;
  bool pressedLook = false, hover = false;
  int enabled = 1;  ///< 0 ignores clicks; negative hides the label.
  PackedColor highlight = 0;
  float highlightAlpha = 1;
  std::shared_ptr<ToolbarDragMode> dragMode = {};
  // For a bar of icons: indices into its sheet.
  int hoverIcon = -1, checkedIcon = -1, normalIcon = -1, disabledIcon = -1;
  /// The button's picture in the set's button strip, in a bar of either kind; -1 without.
  int stripIcon = -1;
  std::vector<int> overlays = {};
  int overlayIndex = 0;

  /// True when the button has a picture of its own in a bar of icons, in any of its states.
  bool HasIcon() const { return normalIcon >= 0 || checkedIcon >= 0 || hoverIcon >= 0 || disabledIcon >= 0; }
};

class MovableToolbarSet;

/// One bar. Its elements are its buttons, by command id, its title grip and its close box.
struct MovableToolbar {
  static constexpr int kGripId = -100, kCloseId = -101, kNothingId = -1;
  /// What a press holds: a left or middle press, or a right one.
  enum class Capture { None, Press, RightPress };

  /// A bar of that name, with nothing pressed and no buttons; its icons in cells of `iconSize`.
  void Init(std::string barName, std::string barKey, int iconSize);
  /// Nothing for a command id of 0 or less.
  void AddButton(int id, std::string idText, std::string buttonName, std::string buttonTip, std::string buttonText);
  /// After a change of labels, orientation, mode or location.
  void Layout();
  /// The extent of a button's label, or of its icon where the set has one for the command.
  MvRectD MeasureLabel(const MovableButton& button) const;
  /// The text flags the title is measured with: through a device context the title is in the bold interface font.
  /// Button labels are in the painter's current font in both painters.
  int TitleFlags() const;
  void BringToFront();

  /// The pressed look of an element; the pressed id follows unless `leavePressedId`.
  void SetPressed(int element, bool on, bool leavePressedId = false);
  /// The hover look of an element, and the hover id with it.
  void SetHover(int element, bool on);
  bool IsPressed(int element) const;
  bool IsHover(int element) const;

  /// With OpenGL and through a device context, the same shapes in their own colours.
  void Draw(ViewCanvas& canvas) const;
  void PaintGdi(ViewCanvas& canvas) const;
  /// Nothing unless the point is on the bar.
  std::optional<std::string> TipText(IPoint point) const;
  /// True when the message is used up. The bar may be gone by then: a command can rebuild the set. The perspective
  /// view's form also presses with the middle button.
  bool HandleCamMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool HandlePerspectMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// The grip, the close box, a button's id or kNothingId.
  int HitTest(IPoint point) const;
  /// Ends a grip drag or a press with a drag mode as if it never began; false when there was neither.
  bool CancelPress();
  /// Lets go of whatever is held, without a command.
  void EndPress();

  std::string name;
  std::string key;  ///< The start of its tooltips' keys, such as "Cam::View".
  bool stacked = false, textMode = true, visible = true;
  IPoint location = {};
  int iconCell = 32;
  IPoint iconOffset = {16, 16};  ///< Where in its cell a button's icon is centred, in icon mode.
  MvPoint iconScale{0.5, 0.5};   ///< The icons' scale in icon mode: the command icons are of double density.
  std::vector<MovableButton> buttons = {};
  MvRect barRect = {}, gripRect = {}, closeRect = {};
  MovableToolbarSet* set = nullptr;

  // What the mouse is doing with it.
  Capture capture = Capture::None;
  int pressedId = 0, hoverId = 0;
  bool gripPressed = false, gripHover = false, closePressed = false, closeHover = false;
  IPoint pressPoint = {}, dragOrigin = {};
  bool dragging = false, wasChecked = false, cursorHidden = false;
  int pressClick = 0;

  /// The colours of one of the two painters.
  struct Palette;

 private:
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool middlePresses);
  MovableButton* ButtonById(int id);
  const MovableButton* ButtonById(int id) const;
  ToolbarDragMode* PressedMode();
  bool Move(IPoint point, WPARAM keys);
  bool Press(IPoint point, WPARAM keys, int click);
  bool Release(IPoint point, WPARAM keys, int click);
  bool DoubleClick(IPoint point);
  void PutCursorBack() const;
  void Redraw() const;
  void SendCommand(int id, int click) const;
  void DrawBar(ViewCanvas& canvas, const Palette& palette) const;
  void DrawTextBar(ViewCanvas& canvas, const Palette& palette) const;
  void DrawIconBar(ViewCanvas& canvas) const;
};

class MovableToolbarSet {
 public:
  MovableToolbarSet(MrvI& scene, const ViewSurface& surface, OGLMovableOracle& oracle);
  ~MovableToolbarSet() { Destroy(); }
  MovableToolbarSet(const MovableToolbarSet&) = delete;
  MovableToolbarSet& operator=(const MovableToolbarSet&) = delete;

  /// The buttons of the shown bars, each with an id, as `oracle` answers for them; what it leaves stays.
  void RefreshButtons(OGLMovableOracle& oracle);
  void RefreshButtons() { RefreshButtons(oracle_); }

  // Definitions. Each replaces the bars there were, unless it fails.
  /// From the scene's preset of that name, or else the file in the user's folder or the support folder.
  bool Load(std::string_view presetName, const std::string& fileName, std::string_view prefix, bool ortho = false);
  bool LoadToolbarsFromPreset(std::string_view presetName, std::string_view prefix, bool ortho = false);
  bool LoadToolbarsFromXml(const std::string& path, std::string_view prefix);
  /// The bars of another set as they stand there, defined, placed, shown and stacked alike, for drawing elsewhere:
  /// laid out with this set's strip and icon size.
  void CopyBarsOf(const MovableToolbarSet& other);
  /// Lets go of every bar.
  void Destroy();
  /// For the first button of that command in each bar.
  void SetDragMode(int id, const std::shared_ptr<ToolbarDragMode>& mode);
  /// The icons of bars in icon mode, by command id (names of the toolkit's icons), for the bars loaded after this:
  /// each button of such a command shows its icon, any other its label. With `inTextBars` the icons also stand for
  /// those commands' labels in text bars.
  void UseIcons(const std::vector<std::pair<int, std::string>>& commandIcons, bool inTextBars = false);

  // Where the bars are, as a preset of type "Movable Toolbar Settings".
  WFPresetPtr CollectToolbarSettings() const;
  void ApplyToolbarSettings(const WFPreset& settings);
  /// From and to a view's entry in the view-state cache, inside a preset transaction.
  void RestoreSettings(WFPreset& viewEntry);
  void SaveSettings(WFPreset& viewEntry) const;

  /// Bars in the right or lower half keep their distance from that edge, and every bar stays inside where it fits.
  void Resize(IPoint clientSize);
  /// The shown bars, back to front, with OpenGL or, on a canvas of a device context, through it.
  void Draw(ViewCanvas& canvas);
  /// Offers the message to the shown bars, front to back, until one uses it up. The set may be gone by then.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// Of the front-most shown bar under the point.
  std::optional<std::string> TipText(IPoint point) const;

  /// Lists the bars at the top of the "Toolbars" submenu of a view's menu, in place of those listed before.
  void FillToolbarsMenu(HMENU menu) const;
  /// Shows or hides a bar; false when the id is not one of that list.
  bool HandleCommand(int id);

  /// The bars from front to back, by their place in `bars`.
  const std::vector<int>& FrontToBack() const { return frontToBack_; }
  void BringToFront(const MovableToolbar& bar);
  HWND Window() const;
  MrvI& Scene() const { return scene_; }
  const ViewSurface& Surface() const { return surface_; }

  /// In the order of their definition.
  std::vector<MovableToolbar> bars;
  IPoint nominalSize;
  bool middleButtonPresses = false;
  const GLIconSet* iconSet = nullptr;      ///< Icons that replace the labels of some commands.
  const GLIconSheet* iconSheet = nullptr;  ///< For bars that are not in text mode.
  /// The owner view's manipulator buttons, kept by the view across rebuilds of its set; set before the bars are
  /// loaded.
  std::shared_ptr<const ButtonStrip> strip;
  /// How many times their usual width and height the icons are drawn, and icon cells laid out: larger for a preview
  /// movie's wide pixels or large frames.
  MvPoint iconZoom{1, 1};

 private:
  void Adopt(std::vector<MovableToolbar> defined, std::string_view prefix);

  MrvI& scene_;
  const ViewSurface& surface_;
  OGLMovableOracle& oracle_;
  std::vector<int> frontToBack_;
  std::shared_ptr<const GLIconSet> icons_;  ///< The sheet of UseIcons.
};

/// Enters the tips of the toolbars delivered in that file, by "prefix::bar::button", into the "xmltools" table, once
/// for each file: a tip is translated only while it is still the delivered text that its translation was made for.
void EnterDeliveredToolbarTips(const std::string& path, std::string_view prefix);

/// The settings kept in a view's entry, converted from the older text form if need be; null when it has none.
WFPresetPtr ReadToolbarSettings(WFPreset& viewEntry);
/// Replaces the view entry's last settings of type "Movable Toolbar Settings" by a copy of `settings`.
void StoreToolbarSettings(const WFPreset& settings, WFPreset& viewEntry);

/// Where a view's toolbar arrangement of that name is kept in a preset source: "/Built-in/Current/...", the user's
/// "/User/Current/..." or the scene's "/Scene/Current/...".
std::string ToolbarPresetPath(int source, std::string_view presetName);
/// In one preset transaction named `undoName`, after `first`: each copy replaces the arrangement of the second source
/// by that of the first. A source without one copies nothing; a destination without one gets one, so that the first
/// save has somewhere to go. The step is recorded under its name either way.
void CopyToolbarArrangements(std::string_view presetName, std::initializer_list<std::pair<int, int>> copies,
                             std::string_view undoName, const std::function<void(WFPresetStore&)>& first = {});
