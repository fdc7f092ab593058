// The camera view's picture: the frame and, over it, what the view flags ask for. The same code draws with OpenGL and
// on a device context.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/math/color.h"
#include "core/math/vector.h"

class FragBuffer;
struct GLCamMeshStyle;

class CamView;
class Map3D;
class MrvI;
class ViewCanvas;

/// The frame in the view's mapping, or nothing where the image is hidden or the shot has none.
/// The line width of "Anti-alias camera view" when it is on, else 0.
double CamSmoothWidth();
/// The overlays' line width: the anti-aliasing width, or 1 without anti-aliasing.
double CamLineWidth();
/// A line that stands out: one more than the anti-aliasing width, or `otherwise` without anti-aliasing.
double CamThickWidth(double otherwise);

void DrawCamImage(ViewCanvas& canvas, const CamView& view);
/// The shown meshes, as the view flags ask (wireframe, solid, cartoon, outlined), with the moving objects' figures.
void DrawCamMeshes(ViewCanvas& canvas, const CamView& view);
/// The shown lights with their rays.
void DrawCamLights(ViewCanvas& canvas, const CamView& view);
/// A transparent mesh and its distance from the camera.
struct MeshDistance {
  int mesh;
  double distance;
};
/// 1 when `a` is nearer than `b`, -1 when farther, else 0: sorting by it puts the farthest first.
int CompareMeshDistance(const MeshDistance& a, const MeshDistance& b);
/// The shown meshes in the order the view draws them solid: with a depth buffer, those of opacity exactly 1 by index,
/// then the others farthest from the view's camera first; painted without one, the unselected meshes and then the
/// selected ones, so that these lie on top, each farthest first, so that a near mesh is not painted over by a far one.
std::vector<int> SolidMeshOrder(const CamView& view, bool depthBuffered = true);
/// The meshes the camera view shows, by index, or with `selectedLast` the unselected ones and then the selected ones,
/// each by index. OpenGL draws wires and cartoons by index, a selected mesh in its place; painted on a device context
/// they go selected last, so that the selected meshes lie on top. The software renderer draws its solid meshes by
/// index, its depth buffer sorting them. Both orders leave out the meshes shown only in the 3-D views.
std::vector<int> ShownMeshes(const CamView& view, bool selectedLast = false);
/// The depth range of the meshes that OpenGL draws: the scene's perspective near and far planes, or else the
/// preferences' shares of the camera's world size.
GLCamMeshStyle CamMeshDepthRange(const CamView& view);
/// A moving object's wire figure at the current frame: its icon or, with GeoH children, a bone to each child. Nothing
/// for a camera. `map` is set up for world coordinates.
void DrawObjectIcons(ViewCanvas& canvas, const CamView& view, int object, const Map3D& map);
/// The same figure by OpenGL, as lines between its projected points.
void DrawObjectIconsGL(ViewCanvas& canvas, const CamView& view, int object, const Map3D& map);
/// The same figure as flat lines in the software renderer's buffer, over the meshes in it.
void DrawObjectIconsSoft(const CamView& view, int object, const Map3D& map, FragBuffer& buffer);
/// Whether a drawn edge of that figure passes within the line hit tolerance of the click, in window pixels.
bool HitTestObjectIcons(const CamView& view, int object, const MvPoint& click);
/// "Tracker line width", or its double-size counterpart while the view draws double size.
int TrackerLineWidth(const CamView& view);
/// The root of the object's parent chain, the one that is its own parent: the camera whose lens and curves it shares.
int CamRootObject(const MrvI& scene, int object);
/// The centre of a tracker's search box at the frame: its guess, kept until the scene's next edit.
bool CamSearchGuess(const CamView& view, int tracker, int frame, MvPoint& guess);
/// The flash's phase when `tracker` is one of the flashing trackers, else -1.
int TrackerFlashPhase(MrvI& scene, int tracker);
/// How far a tracked position lies from its solved point, both in normalized image coordinates: in a 360 degree image
/// the angle between their directions over pi, else their distance with v taken over the shot's aspect.
double RadarDeviation(const MvPoint& tracked, const MvPoint& solved, bool panoramic, double aspect);
/// The trackers on the current frame: other objects' first, then the shown object's, then the selected ones on top. A
/// device context draws each of them through CamView::DrawTrackerGdi.
void DrawCamTrackers(ViewCanvas& canvas, const CamView& view);
/// The frame label at the bottom right while the scene burns it into the camera view: on the OpenGL canvas, and on
/// the device-context one; the same glyph cells on both.
void DrawCamViewBurnInGL(ViewCanvas& canvas, const CamView& view, int frame);
void DrawCamViewBurnIn(ViewCanvas& canvas, const CamView& view, int frame);
/// One tracker as OpenGL draws it: its trail, body, search box, solved point and seed, and its name. `map` is set up
/// for the frame.
void DrawCamTracker(ViewCanvas& canvas, const CamView& view, int tracker, const Map3D& map);
/// What the mouse tools draw, such as the lasso.
void DrawCamToolMarks(ViewCanvas& canvas, const CamView& view);
/// The border that warns of an offset follow, the object's name and the frame number.
/// While the view follows the selection with an offset, a border in the warning colour.
void DrawCamFollowBorder(ViewCanvas& canvas, const CamView& view);
void DrawCamLabels(ViewCanvas& canvas, const CamView& view);
/// A closed outline of normalized image points in marching ants, as a lasso is drawn; nothing for fewer than two.
void DrawOutline(const CamView& view, ViewCanvas& canvas, std::span<const MvPoint> outline);
/// The lasso being drawn in one of the scene's camera views, in normalized image points, which every view of the
/// lasso's object draws; empty while there is none.
std::vector<MvPoint>& DrawnLasso(MrvI& scene);
/// The object whose view the lasso was begun in; -1 before any.
int& DrawnLassoObject(MrvI& scene);

/// Where the canvas, which counts pixel centres, puts a window point of the view's mapping: the pixel that holds it.
MvPoint CanvasPixel(const MvPoint& window);
/// How a tracker is marked in the view: of the active object, selected, cross-marked, its own colour (0x818283 for
/// none) and its flash phase (1 highlighted, 0 plain, -1 not flashing).
struct PlanarLook {
  bool own = false, selected = false, cross = false;
  PackedColor ownColor = 0x818283;
  int flashPhase = -1;
};
/// A planar tracker's outline, grid, handles and reference cross. Defined in ui/planar.
void DrawPlanarTracker(ViewCanvas& canvas, const CamView& view, int tracker, const PlanarLook& look, int lineWidth);
