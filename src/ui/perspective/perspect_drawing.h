// What the perspective view draws and picks, as geometry that drawing, picking and tests share.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/math/color.h"
#include "core/math/ipoint.h"
#include "core/math/transform.h"
#include "core/prefs/ui_colors.h"
#include "engine/raster/mesh_render.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/perspective/perspect.h"

struct GridLines;
class Map3D;
struct PerspHit;
class MrvI;
class Perspect;
class Thing;
class ViewCanvas;

struct PerspectTrackerStyle {
  bool xStyle = false;
  /// World units; in an orthographic view the world length of the preference's pixels.
  double size = 1;
};
PerspectTrackerStyle TrackerStyleOf(const Perspect& view);
/// The four ends of an extra point's X, which faces the viewer: the tracker mark size in world units in every view,
/// orthographic ones too, where the tracker marks keep a size in pixels.
std::array<Vector, 4> ExtraPointCross(const Perspect& view, const Vector& at);
/// The key mark size, world units: the scene's, or the preference's share of the world size.
double KeyMarkSize(const Perspect& view);

/// A solved or seed mark in the world: a V (or upward triangle for a seed) whose tip is the point, or X lines.
struct PerspectMark {
  int tracker = -1;
  bool seed = false;
  Vector point;
  std::vector<Vector> segments;  ///< two points a line, in X style
  std::array<Vector, 3> triangle{};
  PackedColor color = 0;
};
/// The marks of the shown trackers at the frame.
std::vector<PerspectMark> PerspectTrackerMarks(const Perspect& view, int frame);

/// A 2-D track of the locked camera, where it lies over the camera's image in the window.
struct PerspectTrack {
  int tracker = -1;
  MvPoint at;
  /// A planar tracker's four corners in Z order, window points; empty for a point.
  std::vector<MvPoint> corners;
  /// The half size of a point's square, window pixels.
  double half = 0;
};
/// The half size of a 2-D track's square, window pixels: a hundredth of the near plane's half width, seen just
/// beyond it.
double LockedTrackHalfSize(const Perspect& view);
/// The trackers of the locked camera's shot that are tracked at the frame: the planar ones, and the others while
/// unsolved. On a 360-degree shot a point lies in its direction from the camera.
std::vector<PerspectTrack> PerspectLockedTracks(const Perspect& view, int frame);
/// The plane of a shown 3-D planar tracker at the frame: its rectangle as four segments (two points each), in the
/// colour of the planar rows.
struct PerspectPlanarRect {
  int tracker = -1;
  std::array<Vector, 8> segments{};
  PackedColor color = 0;
};
std::vector<PerspectPlanarRect> PerspectPlanarRects(const Perspect& view, int frame);

/// A light as the view draws and picks it: a disc of the light mark size facing the viewer, as a fan of 36 triangles
/// (three corners each), and for each ray whose trackers are both solved, the segments light to first tracker and
/// first to second tracker.
struct PerspectLightFigure {
  std::vector<Vector> disc;
  struct Ray {
    int index = -1;
    std::array<Vector, 4> segments{};
  };
  std::vector<Ray> rays;
};
/// Nothing for a hidden light.
std::optional<PerspectLightFigure> PerspectLightFigureOf(const Perspect& view, int light, int frame);

/// The lines from trackers to the trackers they are linked to, as world segments: between solved points, and while
/// the view is locked to a camera, from or to a tracker of its shot where it was tracked, just beyond the near plane.
std::vector<std::pair<Vector, Vector>> PerspectLinkLines(const Perspect& view, int frame);

/// The tracker links of the mesh that link placement works on, where their dots are drawn, a little toward the eye so
/// that the mesh can't hide them; each with its number among the mesh's vertex links, then its surface links.
struct PerspectLinkDots {
  int mesh = -1;
  std::vector<Vector> points;
  std::vector<int> links;
};
PerspectLinkDots MeshLinkDots(const Perspect& view, int frame);
/// The shown mesh whose unique id the view's `targetMeshId` holds, or -1.
int LinkTargetMesh(const Perspect& view);
/// The link dots of one mesh; none for a mesh out of range.
PerspectLinkDots LinkDotsOf(const Perspect& view, int mesh, int frame);
/// The tracker of a mesh's link by that number, or -1.
int LinkedTracker(const MrvI& scene, int mesh, int link);

/// A shown pin's cross-hair in the world, on a plane just beyond the near one so that it lies over everything: its
/// arrows (as triangles, when they are filled) and its lines, two points a line.
struct PerspectPinMarker {
  int mesh = -1, pin = -1;
  std::vector<Vector> triangles, lines;
};
/// The pins the pin mode shows, in a view locked to their shot's camera, at their frame.
std::vector<PerspectPinMarker> PerspectPinMarkers(const Perspect& view);
/// Those pins at the frame, over everything drawn before them: each a cross-hair of four arrows (or, with "Pins as
/// lines", four lines) around its target and a line from there to its point on the mesh.
void DrawPins(ViewCanvas& canvas, const Perspect& view, int frame);

bool PerspectShowsTracker(const Perspect& view, int tracker);
/// The colour role of a tracker's mark; `opposite` marks the stereo partners of the selection.
UiColor TrackerMarkColor(const MrvI& scene, int tracker, std::span<const char> opposite);
/// The colour a tracker's marks are drawn in: the selection's, else its own, else that of its role.
PackedColor MarkColorOf(const MrvI& scene, int tracker);
/// The colour of a mark whose settled colour is `settled`, as it is at this moment: a flashing tracker's flash colour,
/// else, unless selected, the partner colour of a tracker that `opposite` marks as linked with the selection.
PackedColor LiveMarkColor(MrvI& scene, int tracker, PackedColor settled, std::span<const char> opposite);
/// The tracker's own colour, unless it takes the default.
std::optional<PackedColor> TrackerOwnColor(const MrvI& scene, int tracker);

MeshDisplay PerspectMeshDisplay(const Perspect& view);
/// How the view's mesh passes draw, with their widths and point sizes for a canvas of `scale` device pixels a logical
/// pixel.
GLMeshStyle MeshStyleOf(const Perspect& view, double scale);
/// A mesh drawn after the opaque ones: below full opacity, or shown solid with a texture image of its own or one taken
/// with an alpha from a shot's drawn frame.
bool SeeThroughMesh(const Perspect& view, int mesh);
/// The meshes the view shows, in drawing order: the opaque ones, then the see-through ones, each group farthest from
/// the eye first by the centre of its stored bounds.
std::vector<int> PerspectMeshOrder(const Perspect& view, int frame);
/// Meshes shown everywhere (1), or (2) only in views that are free or look through their host.
bool MeshShownIn(const Perspect& view, int mesh);
/// The spacing, in grid units, of an infinite grid whose unit-spaced lines lie `narrow` and `wide` pixels apart on the
/// screen in its two directions: the smallest power of ten at which the wider family is "targetGridSpacing" pixels
/// apart, more when the grid is seen at a slant.
double ChooseGridSpacing(double narrow, double wide);
/// A value written in a view's corner: "%g" from 1e-6 to 1e6, else "%.0e".
std::string PerspectiveValueText(double value);
/// The grid's plane: rows are its two in-plane axes and its normal, the translation its origin.
Transform GridPlacement(const Perspect& view);
/// The grid with the infinite grid off: twenty cells by twenty over a square of half-size S (the world size) in the
/// grid plane, its 36 inner lines in the grid colour, its border and centre lines in the axis colour.
void DrawFixedGrid(ViewCanvas& canvas, const Perspect& view, const Map3D& map);
/// Draws the grid when it is shown; answers the spacing of its lines, which is 1 for the fixed grid or no grid.
double DrawGrid(ViewCanvas& canvas, Perspect& view, const Map3D& map);
/// An orthographic view's infinite grid: the lines of the chosen spacing across the part of the grid plane the
/// window's corners see, the box around it kept as the view's grid bounds. Returns the spacing, in grid units, or 0
/// when the view sees the plane edge-on and nothing is drawn.
double DrawOrthoInfiniteGrid(ViewCanvas& canvas, Perspect& view, const Map3D& map);
/// A perspective view's infinite grid: one spacing chosen for the nearest part of the plane the view sees, the lines
/// cut off at the depth where they would crowd closer than "targetGridSpacingMin" pixels, and beyond it the horizon
/// and the two axes fading towards it. Returns the spacing, or 0 when nothing is drawn.
double DrawPerspInfiniteGrid(ViewCanvas& canvas, const Perspect& view, const Map3D& map);
/// The spacing and the fade-out depth (a camera z, negative ahead) that grid would use; none when it draws nothing.
std::optional<std::pair<double, double>> PerspGridSpacingAndFar(const Perspect& view);

/// What the pointer rests on, as its tip: a toolbar button's, else a note's name and frames, else what the pick finds
/// there (a tracker's tip, a mesh's tracker link or information, a constraint's kind...); empty for none.
std::string PerspectTipText(Perspect& view, IPoint at);

/// What is drawn over the scene, each piece at its own place in the scene's drawing: the GeoH bones, the paths, the
/// camera frusta, the corner axes, the place flag, the horizon, the nametags, the 2-D zoom border and the pan-to-follow
/// border.
enum class PerspectOverlay { GeoH, Paths, Frusta, CornerAxes, PlaceFlag, Horizon, Nametags, ZoomBorder, FollowBorder };
void DrawPerspectOverlay(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame, PerspectOverlay which);
/// While trackers flash ("Show trackers with links" and the other flashes of the main window), in both phases of the
/// flash, a ring around each solved one.
void DrawPerspectFlashRings(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame);
/// The ring around a flashing tracker's pixel: 30 pairs of corners, inner (17.5 pixels out) then outer (22.5), at 0,
/// 12 ... 348 degrees counter-clockwise on the screen, each pair and the next bounding one piece; the piece from 348 to
/// 360 degrees stays open.
std::vector<MvPoint> FlashRingStrip(const MvPoint& center);
/// The colour of a tracker's nametag: the selection's for a `selected` one, its own or that of its kind ("CamVu ZWT
/// Trackers", "CamVu Trackers" when supervised, else "CamVu Auto Trackers") `onActive`, else "CamVu Other Trackers".
PackedColor NametagColorOf(const MrvI& scene, int tracker, bool selected, bool onActive);
/// The heads-up text, last of all.
void DrawPerspectHeadsUp(ViewCanvas& canvas, const Perspect& view);
/// The heads-up lines: the view's title, the locked object, the frozen frame, the mode, the editing notices.
std::string PerspectHeadsUpText(const Perspect& view);

/// The scene's shown lights as OpenGL lights them at the frame; empty for the eye's own lamp. A light of a kind that
/// is neither point nor directional is drawn as the eye's lamp and logged.
std::vector<GLLamp> SceneLamps(const MrvI& scene, int frame);
/// The light that falls on every mesh, from the scene's ambient colour.
Color SceneAmbient(const MrvI& scene);

/// The shown flexes' curves, and the selected one's control points and the end markers, when flexes are shown.
void DrawFlexes(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame);
/// Picks the flexes as they are drawn: an end marker before a control point before the curve, when it lies no farther
/// than what `hit` holds.
void PickPerspectFlexes(const Perspect& view, const Map3D& map, int frame, double tolerance, const MvPoint& at,
                        PerspHit& hit);
/// The bones of GeoH hierarchies: a wire bone from each object's pivot to each GeoH child, or a joint octahedron
/// where it has none, and the selected object's axes.
void DrawGeoHBones(ViewCanvas& canvas, const Perspect& view, const Map3D& map, int frame);
/// One object's bones as world line pairs, as they are drawn and picked; empty when it shows none.
std::vector<Vector> GeoHBoneLines(const Perspect& view, int object, int frame);
/// The three axes of a GeoH object's tripod at its bone's start, of a size that stays the same on the screen: the first
/// along the object's first axis, the other two as the scene's axis setting names up and depth.
std::array<Vector, 3> GeoHTripodAxes(const Perspect& view, const Transform& worldFromBone);
/// The tripod's axes as lines, two points a line, for the GeoH object selected as a camera; empty otherwise.
std::vector<Vector> GeoHTripodLines(const Perspect& view, int frame);
/// The meshes, with the root object of their hierarchies, that the GeoH display shows as parts of their hierarchies
/// while the GeoH panel is open (and no brush shows the weights itself): each hierarchy's mesh that it drives.
std::vector<std::pair<int, int>> GeoHDrawnMeshes(const Perspect& view);
/// While the GeoH panel is open (and no GeoH brush shows them itself), the vertices of each GeoH mesh as dots coloured
/// by the objects that own them, or by the selected object's weights when its layer is isolated.
void DrawGeoHWeights(ViewCanvas& canvas, const Perspect& view, int frame);
/// One of those meshes, `mesh` of the hierarchy whose root is `host`.
void DrawGeoHMesh(ViewCanvas& canvas, const Perspect& view, int frame, int mesh, int host);
/// The colour of each vertex of a GeoH mesh: the blend of its owners' colours from the hierarchy's root `host` (the
/// not-tracked vertices darker), or with `isolateLayer` the `isolated` object's weights alone, grey or, with
/// `isolateRgb`, as a spectrum.
std::vector<Color> GeoHVertexColours(MrvI& scene, int mesh, int host, int isolated, bool isolateLayer, bool isolateRgb);
/// A weight as a colour from blue (0) through cyan, green and yellow to red (1).
Color GeoHWeightSpectrum(double weight);
/// The frame label in the bottom right corner: with `large` (a preview movie, which an offscreen copy renders) at the
/// size Save Sequence burns in, by the preview switch; otherwise at half that, by the perspective view's switch.
/// Nothing while the view is orthographic.
void DrawPerspectiveBurnIn(ViewCanvas& canvas, const Perspect& view, int frame, bool large);
/// A number in the bottom right corner, 4 pixels in from the edges, in the viewport label colour.
void DrawPerspectiveValue(ViewCanvas& canvas, const Perspect& view, double value);
/// The notes of the frame that belong to the locked camera's shot or to every shot, when notes are shown.
void DrawPerspectNotes(ViewCanvas& canvas, const Perspect& view, int frame);

/// The scene's axis setting, 0 Z up, 1 Y up, 2 Y up left-handed. A project may hold any number there: another one is
/// drawn as Z up and told of once.
int AxisModeOf(const MrvI& scene);

/// The icons of the shown cameras and moving objects, but for the camera the view looks through.
void DrawPerspectObjects(const Perspect& view, int frame);
/// Whether the view shows the manipulator of a selection `thing` (see `Perspect::DrawManipulator`).
bool ShowsManipulatorOf(const Perspect& view, const Thing* thing);

/// Makes the view's shared helpers draw into `canvas` through `map` (set up for the world), or with a `hit` pick with
/// the pointer and tolerance, until the scope ends; the pass before comes back then.
class PerspectPassScope {
 public:
  PerspectPassScope(const Perspect& view, ViewCanvas* canvas, const Map3D* map, PerspHit* hit = nullptr,
                    const MvPoint& at = {}, double tolerance = 0);
  PerspectPassScope(const PerspectPassScope&) = delete;
  ~PerspectPassScope();

 private:
  const Perspect& view_;
  PerspectPass saved_;
};

/// A world line cut at `nearDepth` in front of the eye.
void DrawWorldSegment(ViewCanvas& canvas, const Map3D& map, const Vector& a, const Vector& b, double nearDepth);

/// An infinite grid's lines, given in the coordinates of the grid plane placed by `plane`, in the grid, major-line
/// and axis colours. With OpenGL the lists go to it whole through the view's eye in the plane's frame, lying among the
/// meshes' depths and cut by the eye's near plane; on a device context each is cut at `nearDepth` and projected by
/// `map`. Either way in the canvas's line width and smoothing, after what the canvas drew before.
void DrawGridLines(ViewCanvas& canvas, const Perspect& view, const Map3D& map, const GridLines& lines,
                   const Transform& plane, double nearDepth);

/// A camera's frame as its projection screen shows it: R, G, B, A bytes, rows from the bottom, with alpha from the
/// shot's own alpha (`keepAlpha`), its green-screen key, or the view's roto mask; `frame` is the frame it shows.
struct ScreenTexture {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  bool hasAlpha = false;
  int frame = -1;
};
ScreenTexture MakeProjectionScreenTexture(const Perspect& view, int camera, int frame);
/// Draws a camera's projection screen in pass 0 (before the scene) or 1 (after it): 0 when nothing was drawn, 1 when
/// it was, 2 in pass 0 for a screen with alpha, which waits for pass 1. OpenGL canvases only.
int DrawProjectionScreen(ViewCanvas& canvas, const Perspect& view, int frame, int camera, int pass);
