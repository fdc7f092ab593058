// The 3-D flex curves as the camera view and the 3-D viewports draw them, through their Map3D.
#pragma once

#include <functional>
#include <memory>

#include "core/math/vector.h"

class Map3D;
class MrvI;
class Thing;
class ViewCanvas;

/// Each shown flex's curve at the frame, 24 chords a point, in the selected flex's colour, its own or the flex
/// colour, `lineWidth` wide; a point that does not image is left out. The selected flex, while unsolved, shows its
/// control points as squares, and every flex its enabled start and end anchors. `map` is set up for world points;
/// `toCanvas` takes its positions to the view's drawing coordinates.
void DrawFlexCurves(ViewCanvas& canvas, MrvI& scene, const Map3D& map, int frame,
                    const std::function<MvPoint(const MvPoint&)>& toCanvas, double lineWidth = 1);
/// The flex at the canvas point `at`, as drawn: a control point of the selected unsolved flex (within the handle's
/// size and slop), else a curve (within the line tolerance), else an anchor; its Thing names the part (-1 the curve,
/// -2 the start anchor, -3 the end anchor). Null when none. On a curve, `parameter` (when given) gets the position
/// along it, 0 to 1: the middle of the chord hit.
std::unique_ptr<Thing> HitTestFlexCurves(MrvI& scene, const Map3D& map, int frame, const MvPoint& at,
                                         const std::function<MvPoint(const MvPoint&)>& toCanvas,
                                         double* parameter = nullptr);
