// The camera view's tool table. A press asks the rows in this order and goes to the first that may start there, so
// a row sits above the ones whose presses it takes first: a letter key held, a panel's mode, a handle before the body
// it belongs to. Each row's factory is defined in the tool's own file.

#include <array>

#include "scene/items/scene_db.h"
#include "ui/camera/cam_view.h"

std::unique_ptr<CamTool> MakeZoomTool();
std::unique_ptr<CamTool> MakePanTool();
std::unique_ptr<CamTool> MakeScrubTool();
std::unique_ptr<CamTool> MakeScriptPickTool();
std::unique_ptr<CamTool> MakeEyedropperTool();
std::unique_ptr<CamTool> MakeMoveNoteTool();
std::unique_ptr<CamTool> MakeRotoCreateTool();
std::unique_ptr<CamTool> MakeRotoSplineTool();
std::unique_ptr<CamTool> MakeRotoKillTool();
std::unique_ptr<CamTool> MakeRotoShapeTool();
std::unique_ptr<CamTool> MakeFlexCurveTool();
std::unique_ptr<CamTool> MakeFlexCurveKillTool();
std::unique_ptr<CamTool> MakePlanarCreationUnderWayTool();
std::unique_ptr<CamTool> MakePlanarCreateTool();
std::unique_ptr<CamTool> MakePlanarEditTool();
std::unique_ptr<CamTool> MakePlanarMaskCreateTool();
std::unique_ptr<CamTool> MakePlanarHandleMenuTool();
std::unique_ptr<CamTool> MakeEnginePlanarEditTool();
std::unique_ptr<CamTool> MakeEnginePlanarHandleMenuTool();
std::unique_ptr<CamTool> MakeCreateTrackerTool();
std::unique_ptr<CamTool> MakeCreateModeTrackerTool();
std::unique_ptr<CamTool> MakeKeySelectedTool();
std::unique_ptr<CamTool> MakePeelTool();
std::unique_ptr<CamTool> MakeResizeTrackerTool();
std::unique_ptr<CamTool> MakeCrosshairTool();
std::unique_ptr<CamTool> MakeOffsetHandleTool();
std::unique_ptr<CamTool> MakeMoveChecklineTool();
std::unique_ptr<CamTool> MakeAddChecklineTool();
std::unique_ptr<CamTool> MakeSelectThingTool();
std::unique_ptr<CamTool> MakeDropSelectedTool();
std::unique_ptr<CamTool> MakeLassoTool();
std::unique_ptr<CamTool> MakeCoordinatePickTool();
std::unique_ptr<CamTool> MakeLightRayPickTool();
std::unique_ptr<CamTool> MakeLinkTrackersTool();
std::unique_ptr<CamTool> MakeToggleTrackerTool();
std::unique_ptr<CamTool> MakeDeleteTrackerTool();
std::unique_ptr<CamTool> MakeSelectLockedTrackerTool();
std::unique_ptr<CamTool> MakeOffsetModeTool();
std::unique_ptr<CamTool> MakeShiftDragTrackerTool();
std::unique_ptr<CamTool> MakeSelectionLockTool();
std::unique_ptr<CamTool> MakeSwitchEyeTool();
std::unique_ptr<CamTool> MakeDragTrackerTool();
std::unique_ptr<CamTool> MakeConstraintDrawingTool();

namespace {

/// The rows below it act on the shown object: without one, a left press does nothing.
class NeedsObjectTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left &&
           (view.objectIndex < 0 || view.objectIndex >= Db(view.scene).Count(OBJECT));
  }
  ToolPress Press(CamView&, const ToolEvent&) override { return ToolPress::Done; }
};

std::unique_ptr<CamTool> MakeNeedsObjectTool() { return std::make_unique<NeedsObjectTool>(); }

const auto kRows = std::to_array<CamToolRow>({
    // Overlays have the presses first: the selected planar tracker of the engine kind outside the planar panels,
    // then a pick that a script waits for, then the open panel's own.
    {"Edit engine planar tracker", MakeEnginePlanarEditTool},
    {"Engine planar handle right button", MakeEnginePlanarHandleMenuTool},
    {"Script pick", MakeScriptPickTool, 650},
    // A roto spline being made by clicks takes every press, the right one that ends it included.
    {"Create roto spline", MakeRotoCreateTool},
    // So does an in-plane mask shape of a planar tracker.
    {"Create in-plane mask", MakePlanarMaskCreateTool},
    // And a planar tracker being made by four clicks, whose fresh start waits below for an object.
    {"Planar tracker under way", MakePlanarCreationUnderWayTool},
    // The right button on the selected planar's handles: with Shift it deletes what lies there, without it nothing.
    {"Planar handle right button", MakePlanarHandleMenuTool},
    // The roto panel's edits of the splines under the pointer, the right button's included.
    {"Edit roto spline", MakeRotoSplineTool},
    {"Kill roto keys", MakeRotoKillTool},
    {"Create roto box or circle", MakeRotoShapeTool},
    // The flex panel's curves, which a curve being given its points by clicks holds until the right button.
    {"Edit flex curve", MakeFlexCurveTool},
    {"Kill flex curve keys", MakeFlexCurveKillTool},
    // The right and middle buttons.
    {"Zoom", MakeZoomTool, -1},
    {"Pan", MakePanTool, 1},
    {"Scrub", MakeScrubTool, 55},
    {"Needs an object", MakeNeedsObjectTool},
    {"Create planar tracker", MakePlanarCreateTool},
    // The selected planar tracker's handles, and Shift with the right button on them.
    {"Edit planar tracker", MakePlanarEditTool},
    {"Screen key eyedropper", MakeEyedropperTool},
    {"Move note", MakeMoveNoteTool, 42},
    // The C key held.
    {"Create tracker", MakeCreateTrackerTool, 2},
    {"Key selected tracker", MakeKeySelectedTool},
    {"Peel feature", MakePeelTool},
    // The selected tracker's handles.
    {"Resize tracker", MakeResizeTrackerTool, 10},
    {"Move offset", MakeOffsetHandleTool, 20},
    {"Move crosshair", MakeCrosshairTool, 70},
    // Where no tracker lies.
    {"Move checkline", MakeMoveChecklineTool, 4},
    {"Create tracker in create mode", MakeCreateModeTrackerTool, 2},
    {"Add checkline", MakeAddChecklineTool, 32},
    {"Select thing", MakeSelectThingTool},
    {"Drop selected tracker", MakeDropSelectedTool},
    {"Lasso", MakeLassoTool, 8},
    // On a tracker.
    {"Coordinate pick", MakeCoordinatePickTool},
    {"Light ray pick", MakeLightRayPickTool},
    {"Link trackers", MakeLinkTrackersTool},
    // Shift on the one selected tracker whose offset is on drags the tracker under its offset point.
    {"Drag tracker, not offset", MakeShiftDragTrackerTool},
    {"Toggle selection", MakeToggleTrackerTool},
    {"Delete tracker", MakeDeleteTrackerTool},
    // A plain click, from here on.
    {"Selection lock", MakeSelectionLockTool},
    {"Switch eye", MakeSwitchEyeTool},
    {"Select locked tracker", MakeSelectLockedTrackerTool},
    {"Offset mode", MakeOffsetModeTool},
    {"Move tracker", MakeDragTrackerTool, 3},
    // Draws only.
    {"Constraint drawing", MakeConstraintDrawingTool},
});

}  // namespace

std::span<const CamToolRow> CamToolTable() { return kRows; }
