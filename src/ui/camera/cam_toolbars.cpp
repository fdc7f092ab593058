// The camera view's movable toolbars: their definitions, how their buttons stand, and the buttons that change the
// gamma, exposure and roto overlay opacity of the view by dragging.

#include <algorithm>
#include <memory>

#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "scene/items/interface_state.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/window/commands.h"
#include "widgets/cursors.h"

namespace {

/// Dragging right or up raises the setting by 0.002 a pixel, five times as fast with Shift and a tenth with Control,
/// the keys as they are now. Every camera view repaints, as the views of one scene share nothing else that this
/// changes.
class CamSettingMode : public CamMode {
 public:
  bool MouseDown(CamView& view, int x, int y) override {
    // Every drag step computes from this value and the anchor, not from the previous step, so
    // rounding and clamping never accumulate. Cancel writes the same value back, so it is only
    // meaningful after a press.
    startValue = Setting(view);
    anchorX = x, anchorY = y;
    return true;
  }

  int MouseDrag(CamView& view, int x, int y) override {
    const IPoint jump = WrapCursorAtScreenEdge(view.hwnd, {x, y});
    anchorX += jump.x, anchorY += jump.y;
    // Window y grows downward, so the vertical part is subtracted. From the anchor, 50 pixels
    // right and 30 up give 50 - (-30) = 80, which adds 0.16 to the start value, 0.8 with Shift or
    // 0.016 with Control.
    double d = (x - anchorX) - (y - anchorY);
    // Shift wins when both keys are down. The factor applies to the whole distance from the
    // anchor, so pressing Shift after 100 pixels takes the change from 0.2 to 1.0 at the next drag
    // step.
    if (IsKeyDown(VK_SHIFT))
      d *= 5;
    else if (IsKeyDown(VK_CONTROL))
      d *= 0.1;
    // The sum is clamped, not the distance, so the pointer must come back over any overshoot
    // before the value moves again. An exposure started at 9.9 and dragged 100 pixels right stops
    // at 10, and falls below it only once the drag is back under 50 pixels.
    Setting(view) = std::clamp(startValue + d * kPerPixel, Low(), High());
    return 2;
  }

  int MouseUp(CamView&, int, int, WPARAM) override { return 1; }
  void Cancel(CamView& view) override { Setting(view) = startValue; }
  bool HidesCursor(CamView&) override { return false; }

 protected:
  // Returns the view's own field by reference, because the base class both reads and writes the
  // setting through it.
  virtual double& Setting(CamView& view) const = 0;
  virtual double Low() const = 0;
  virtual double High() const = 0;

  /// The press, moved along by each jump of the cursor at the screen edge.
  int anchorX = 0, anchorY = 0;
  // The modes are shared by all camera views, so this holds the start of one drag at a time;
  // another press on the same mode overwrites it.
  double startValue = 0;

 private:
  // At this rate the full opacity range of 0 to 1 takes 500 pixels, and exposure from -10 to 10
  // takes 10000, or 2000 with Shift.
  static constexpr double kPerPixel = 0.002;
};

class CamGammaCMode final : public CamSettingMode {
 public:
  const char* Name() const override { return "CamGammaCMode"; }

 protected:
  double& Setting(CamView& view) const override { return view.gamma; }
  // Keeps gamma above zero however far the drag goes down.
  double Low() const override { return 0.01; }
  double High() const override { return 10; }
};

class CamExposeCMode final : public CamSettingMode {
 public:
  const char* Name() const override { return "CamExposeCMode"; }

 protected:
  double& Setting(CamView& view) const override { return view.exposure; }
  double Low() const override { return -10; }
  double High() const override { return 10; }
};

/// A press alone already turns the overlay on.
class CamRotoAlphaCMode final : public CamSettingMode {
 public:
  const char* Name() const override { return "CamRotoAlphaCMode"; }
  bool MouseDown(CamView& view, int x, int y) override {
    view.rotoOverlay = 1;
    return CamSettingMode::MouseDown(view, x, y);
  }

 protected:
  double& Setting(CamView& view) const override { return view.rotoAlpha; }
  double Low() const override { return 0; }
  double High() const override { return 1; }
};

/// What a button of one view's toolbars hands its drag to.
class CamModeButton final : public ToolbarDragMode {
 public:
  // Keeps references only. The view must outlive the button, while the modes passed by
  // AttachDragModes are function statics.
  CamModeButton(CamView& view, CamMode& mode) : view_(view), mode_(mode) {}

  bool MouseDown(IPoint point, WPARAM) override { return mode_.MouseDown(view_, point.x, point.y); }
  Redraw MouseDrag(IPoint point, WPARAM) override {
    const int wish = mode_.MouseDrag(view_, point.x, point.y);
    // Translates the mode's number for the toolbar; anything but 1 or 2 asks for no redraw.
    return wish == 2 ? Redraw::Scene : wish == 1 ? Redraw::View : Redraw::Nothing;
  }
  Release MouseUp(IPoint point, WPARAM keys) override {
    const int outcome = mode_.MouseUp(view_, point.x, point.y, keys);
    return outcome == 1 ? Release::RestoreCursor : outcome == -1 ? Release::KeepPressed : Release::Done;
  }
  void Cancel() override { mode_.Cancel(view_); }
  bool HidesCursor() const override { return mode_.HidesCursor(view_); }

 private:
  CamView& view_;
  CamMode& mode_;
};

/// What the buttons of bars in icon mode show; the rest keep their labels.
const std::vector<std::pair<int, std::string>> kCamToolbarIcons = {
    {IDM_CAM_RESETZOOM, "fit"},       {IDM_CAM_FILL50, "zoom-out"},     {IDM_CAM_FILL200, "zoom-in"},
    {IDM_CAM_VIEWRGB, "channel-rgb"}, {IDM_CAM_VIEWR, "channel-red"},   {IDM_CAM_VIEWG, "channel-green"},
    {IDM_CAM_VIEWB, "channel-blue"},  {IDM_CAM_VIEWA, "channel-alpha"}, {IDM_CAM_EXPOSE, "sun"},
    {IDM_CAM_VIEWROTO, "mask"},       {IDM_VIEW_IMAGE, "image"},        {IDM_VIEW_TRACKERS, "tracker"},
    {IDM_VIEW_TRAILS, "path"},        {IDM_VIEW_MESHES, "mesh"},
};

}  // namespace

const std::vector<std::pair<int, std::string>>& CamToolbarIcons() { return kCamToolbarIcons; }

// The set receives this object as its oracle, so the object must stay at one address. The view
// member is declared before the set and is therefore already bound if the set's constructor
// queries a button.
CamToolbars::CamToolbars(CamView& view) : view(view), set(view.scene, view.Surface(), *this) {}
CamToolbars::~CamToolbars() = default;

void CamView::LoadToolbars() {
  // Destroys the old bars before the new ones are built; assignment alone would have both alive
  // during construction. Until the assignment the pointer is null, which CamViewOracle::Query
  // checks for.
  toolbars.reset();
  toolbars = std::make_unique<CamToolbars>(*this);
  toolbars->set.UseIcons(CamToolbarIcons());
  toolbars->set.Load("Camera View Toolbars", "camtool14.xml", "Cam");
  toolbars->AttachDragModes();
  toolbars->set.Resize({clientWidth, clientHeight});
}

CamMode& CamGammaMode() {
  static CamGammaCMode mode;
  return mode;
}

CamMode& CamExposeMode() {
  static CamExposeCMode mode;
  return mode;
}

CamMode& CamRotoAlphaMode() {
  static CamRotoAlphaCMode mode;
  return mode;
}

// Each button gets its own adapter bound to this view, around a mode that all views share.
void CamToolbars::AttachDragModes() {
  set.SetDragMode(IDM_CAM_GAMMA, std::make_shared<CamModeButton>(view, CamGammaMode()));
  set.SetDragMode(IDM_CAM_EXPOSE, std::make_shared<CamModeButton>(view, CamExposeMode()));
  set.SetDragMode(IDM_CAM_VIEWROTO, std::make_shared<CamModeButton>(view, CamRotoAlphaMode()));
}

namespace {

/// A setting that a button shows pressed: one bit of the scene's view or tracker-display flags.
struct FlagRow {
  int id;
  int InterfaceState::*word;
  // A bit index, not a mask: 5 tests the value 32.
  int bit;
};

constexpr FlagRow kFlagButtons[] = {
    {IDM_VIEW_SHOWSEL, &InterfaceState::view_flags, 0},        {IDM_VIEW_SHOWPTS, &InterfaceState::view_flags, 2},
    {IDM_VIEW_SOLID, &InterfaceState::view_flags, 4},          {IDM_VIEW_TRACKERS, &InterfaceState::view_flags, 5},
    {IDM_VIEW_TRAILS, &InterfaceState::view_flags, 8},         {IDM_VIEW_IMAGE, &InterfaceState::view_flags, 9},
    {IDM_VIEW_ONLYTHIS, &InterfaceState::view_flags, 10},      {IDM_VIEW_LENSGRID, &InterfaceState::view_flags, 16},
    {IDM_VIEW_OUTLSOLID, &InterfaceState::view_flags, 20},     {IDM_VIEW_TOON, &InterfaceState::view_flags, 21},
    {IDM_VIEW_SPLINES, &InterfaceState::view_flags, 23},       {IDM_VIEW_RADAR, &InterfaceState::taffy_flags, 9},
    {IDM_VIEW_ONLYSELECTED, &InterfaceState::taffy_flags, 11}, {IDM_VIEW_XHAIRS, &InterfaceState::taffy_flags, 13},
    {IDM_VIEW_ONLYVIS3D, &InterfaceState::taffy_flags, 14},
};

/// The other settings a button shows, of the scene or of this view.
struct SettingRow {
  int id;
  // A plain function pointer, so the table's lambdas must capture nothing and take all they need
  // from the two arguments.
  bool (*on)(const CamView& view, const InterfaceState& ui);
};

// Rows that read one field with opposite tests, such as polygon and rectangle, always show exactly
// one button pressed. The two following rows may both be off, and a channel of 1 presses no
// channel button.
constexpr SettingRow kSettingButtons[] = {
    {IDM_TRACK_PAN2FOLLOW, [](const CamView&, const InterfaceState& ui) { return ui.panToFollow == 1; }},
    {IDM_TRACK_PAN2FOLLOW3D, [](const CamView&, const InterfaceState& ui) { return ui.panToFollow == 2; }},
    {IDM_VPT_LOCKSEL, [](const CamView&, const InterfaceState& ui) { return ui.should_lock != 0; }},
    {IDM_EDIT_POLYGON, [](const CamView&, const InterfaceState& ui) { return ui.rectangular_lasso == 0; }},
    {IDM_EDIT_RECTANGLE, [](const CamView&, const InterfaceState& ui) { return ui.rectangular_lasso != 0; }},
    {IDM_EDIT_LASSOTRACKER, [](const CamView&, const InterfaceState& ui) { return ui.lasso_meshes == 0; }},
    {IDM_EDIT_LASSOMESH, [](const CamView&, const InterfaceState& ui) { return ui.lasso_meshes != 0; }},
    {IDM_CAM_VIEWRGB, [](const CamView& view, const InterfaceState&) { return view.channel == 0; }},
    {IDM_CAM_VIEWR, [](const CamView& view, const InterfaceState&) { return view.channel == 2; }},
    {IDM_CAM_VIEWG, [](const CamView& view, const InterfaceState&) { return view.channel == 3; }},
    {IDM_CAM_VIEWB, [](const CamView& view, const InterfaceState&) { return view.channel == 4; }},
    {IDM_CAM_VIEWA, [](const CamView& view, const InterfaceState&) { return view.channel == 5; }},
    {IDM_CAM_VIEWROTO, [](const CamView& view, const InterfaceState&) { return view.rotoOverlay != 0; }},
};

}  // namespace

// Looks a command up in the flag table, then the settings table, then the range of toolbar
// commands, and the first match answers. An id listed in both tables would thus follow its flag
// row.
ToolbarButtonState CamViewOracle::Query(int id) {
  const InterfaceState& ui = UiState(view.scene);
  for (const FlagRow& row : kFlagButtons)
    if (row.id == id) return {.checked = ((ui.*row.word >> row.bit) & 1) != 0};
  for (const SettingRow& row : kSettingButtons)
    if (row.id == id) return {.checked = row.on(view, ui)};
  if (id >= kFirstToolbarCommand && id < kFirstToolbarCommand + kToolbarCommandCount && view.toolbars) {
    // A toolbar command's offset in the range is the bar's index, so the third command stands for
    // bars[2]. The range can hold more commands than there are bars, hence the size check.
    const size_t bar = size_t(id - kFirstToolbarCommand);
    if (bar < view.toolbars->set.bars.size()) return {.checked = view.toolbars->set.bars[bar].visible};
  }
  // Unknown commands, and toolbar commands without a bar, get the default state.
  return {};
}

// The temporary oracle holds just a reference to the view, so each query reads the current
// settings.
ToolbarButtonState CamToolbars::Query(int id) { return CamViewOracle(view).Query(id); }
