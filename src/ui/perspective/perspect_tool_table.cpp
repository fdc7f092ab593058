// The perspective view's tool table. A press asks the rows in this order and goes to the first that may start there,
// once Maya-style navigation (`Perspect::MayaNavMouse`, which sees every mouse message first, but for a right press
// that leaving the click-centred mode, the manipulator's panel or the link deletion takes before it) has not taken it:
// the middle button's navigation in every mode, the notes over the picture, the manipulator's handles before anything
// behind them, the right button's link deletion, scrub, 2-D zoom and menu, a mode that a key held makes active for one
// drag, then the rows of the mouse modes, and last the click that selects what lies under it.

#include <array>

#include "ui/perspective/perspect.h"

std::unique_ptr<PerspectTool> MakeMiddleNavigationTool();
std::unique_ptr<PerspectTool> MakePerspectNoteTool();
std::unique_ptr<PerspectTool> MakeManipulatorTool();
std::unique_ptr<PerspectTool> MakeManipulatorPanelTool();
std::unique_ptr<PerspectTool> MakeLeaveClickCentredTool();
std::unique_ptr<PerspectTool> MakeDeleteLinkTool();
std::unique_ptr<PerspectTool> MakePerspectScrubTool();
std::unique_ptr<PerspectTool> MakeZoom2DTool();
std::unique_ptr<PerspectTool> MakeTemporaryModeTool();
std::unique_ptr<PerspectTool> MakeNavigateModeTool();
std::unique_ptr<PerspectTool> MakeLassoTrackersTool();
std::unique_ptr<PerspectTool> MakeLassoMeshesTool();
std::unique_ptr<PerspectTool> MakeLassoVerticesTool();
std::unique_ptr<PerspectTool> MakeFieldOfViewTool();
std::unique_ptr<PerspectTool> MakeMoveGridTool();
std::unique_ptr<PerspectTool> MakeScrubTimebarTool();
std::unique_ptr<PerspectTool> MakeZoomModeTool();
std::unique_ptr<PerspectTool> MakePlaceOnMeshTool();
std::unique_ptr<PerspectTool> MakePlaceLinksTool();
std::unique_ptr<PerspectTool> MakeMoveVerticesTool();
std::unique_ptr<PerspectTool> MakeAddVerticesTool();
std::unique_ptr<PerspectTool> MakeCreateObjectTool();
std::unique_ptr<PerspectTool> MakePinTool();
std::unique_ptr<PerspectTool> MakeAddCardTool();
std::unique_ptr<PerspectTool> MakeLightsaberTool();
std::unique_ptr<PerspectTool> MakeDoNotTrackLassoTool();
std::unique_ptr<PerspectTool> MakeGeoHPaintTool();
std::unique_ptr<PerspectTool> MakeSmudgeTool();
std::unique_ptr<PerspectTool> MakeRelaxTool();
std::unique_ptr<PerspectTool> MakeAssembleTool();
std::unique_ptr<PerspectTool> MakeGeoHSurfaceLassoTool();
std::unique_ptr<PerspectTool> MakeGeoHThruLassoTool();
std::unique_ptr<PerspectTool> MakeGeoHAirbrushTool();
std::unique_ptr<PerspectTool> MakeGeoHWeightBlurTool();
std::unique_ptr<PerspectTool> MakeAddStereoSecondTool();
std::unique_ptr<PerspectTool> MakePaintAlphaTool();
std::unique_ptr<PerspectTool> MakePaintLoopTool();
std::unique_ptr<PerspectTool> MakePenZigzagTool();
std::unique_ptr<PerspectTool> MakePenSmoothTool();
std::unique_ptr<PerspectTool> MakeGeoHCreateTool();
std::unique_ptr<PerspectTool> MakeClickSelectTool();

namespace {

const auto kRows = std::to_array<PerspectToolRow>({
    {"Navigation", MakeMiddleNavigationTool},
    // A note lies over everything else.
    {"Move note", MakePerspectNoteTool},
    // Handles of the selection.
    {"Manipulator", MakeManipulatorTool},
    {"Leave click-centred mode", MakeLeaveClickCentredTool},
    {"Manipulator panel", MakeManipulatorPanelTool},
    // The right button on a tracker link's dot deletes the link.
    {"Delete link", MakeDeleteLinkTool},
    // The right button: with Control it scrubs time; a drag zooms in 2-D, a click opens the menu.
    {"Scrub", MakePerspectScrubTool},
    {"Zoom 2D", MakeZoom2DTool},
    // A key held at a left press makes another mode active for that drag.
    {"Temporary mode", MakeTemporaryModeTool},
    // The mouse modes, each while the view is in it.
    {"Navigate", MakeNavigateModeTool},
    {"Lasso Trackers", MakeLassoTrackersTool},
    {"Lasso Meshes", MakeLassoMeshesTool},
    {"Lasso Vertices", MakeLassoVerticesTool},
    {"Field of view", MakeFieldOfViewTool},
    {"Move Grid", MakeMoveGridTool},
    {"Scrub Timebar", MakeScrubTimebarTool},
    {"Zoom 2D mode", MakeZoomModeTool},
    {"Place on mesh", MakePlaceOnMeshTool},
    {"Place Links on mesh", MakePlaceLinksTool},
    {"Move Vertices", MakeMoveVerticesTool},
    {"Add vertices", MakeAddVerticesTool},
    {"Create mesh object", MakeCreateObjectTool},
    {"Create/edit pins", MakePinTool},
    {"Add Card", MakeAddCardTool},
    {"Add Stereo 2nd", MakeAddStereoSecondTool},
    {"Paint Alpha", MakePaintAlphaTool},
    {"Paint Alpha loop", MakePaintLoopTool},
    {"Pen Alpha zigzag", MakePenZigzagTool},
    {"Pen Alpha smooth", MakePenSmoothTool},
    {"Lightsaber deletion", MakeLightsaberTool},
    {"GeoH Lasso to Do Not Track", MakeDoNotTrackLassoTool},
    {"GeoH Create", MakeGeoHCreateTool},
    {"GeoH Paint", MakeGeoHPaintTool},
    {"GeoH Airbrush", MakeGeoHAirbrushTool},
    {"GeoH Weight Blur", MakeGeoHWeightBlurTool},
    {"GeoH Surface Lasso", MakeGeoHSurfaceLassoTool},
    {"GeoH Thru Lasso", MakeGeoHThruLassoTool},
    {"Smudge Mesh", MakeSmudgeTool},
    {"Relax Mesh", MakeRelaxTool},
    {"Assemble mesh", MakeAssembleTool},
    // Where no mode took the press.
    {"Click selection", MakeClickSelectTool},
});

}  // namespace

std::span<const PerspectToolRow> PerspectToolTable() { return kRows; }
