// Constraints in the 3-D viewports, the perspective view and the camera view: each view draws the shown, solved
// constraints over its picture, and finds the one under the pointer for its tooltip and for a click, which makes it
// the Geometry Constraints panels' current constraint.
#pragma once

#include <string>

#include "core/math/vector.h"

class CamView;
class Map3D;
class MrvI;
class Perspect;
class ViewCanvas;
struct ViewportMapping;

/// Draws every shown constraint into an orthographic viewport.
void DrawConstraintsInViewport(MrvI& scene, const ViewportMapping& mapping, ViewCanvas& canvas, int frame);
/// The first shown constraint whose graphic passes within the line tolerance of the window point, or -1.
int ConstraintAtInViewport(MrvI& scene, const ViewportMapping& mapping, const MvPoint& window, int frame);

/// Draws every shown constraint into the perspective view at the frame.
void DrawConstraintsInPerspective(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame);
int ConstraintAtInPerspective(const Perspect& view, const Map3D& map, const MvPoint& window, int frame);

/// The camera view's constraint under the window point, or -1.
int ConstraintAtInCamView(const CamView& view, const MvPoint& window);

/// The tooltip of a constraint under the pointer: its kind's summary.
std::string ConstraintTip(MrvI& scene, int constraint);
/// Makes the constraint the current row of every open Geometry Constraints panel whose object holds it.
void SelectConstraintInPanels(MrvI& scene, int constraint);
