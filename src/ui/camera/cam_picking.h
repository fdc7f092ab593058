// What lies under the mouse in a camera view. Points are window points of the view's mapping.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/math/vector.h"
#include "engine/frames/shot_cache.h"
#include "engine/raster/map3d.h"

class CamView;
class MrvI;
class Thing;
using ThingPtr = std::unique_ptr<Thing>;

/// Bits of HitTracker's answer.
inline constexpr int kHitBody = 1, kHitSeed = 2, kHitSolved = 4, kHitSearch = 8;
/// Bits of TrackerHandleAt's answer.
inline constexpr int kHandlePattern = 1, kHandleSearch = 2, kHandleOffset = 4;
/// The ends of the reference crosshairs while they show: point 0 at +c0 and -c0, point 1 at +c1 and -c1.
inline constexpr int kHandleCrosshair0Plus = 256, kHandleCrosshair0Minus = 512, kHandleCrosshair1Plus = 1024,
                     kHandleCrosshair1Minus = 2048;
inline constexpr int kHandleCrosshairs =
    kHandleCrosshair0Plus | kHandleCrosshair0Minus | kHandleCrosshair1Plus | kHandleCrosshair1Minus;

/// Which of a tracker's marks lie under the point: kHit bits, 0 for none. A planar tracker answers by its own hit test.
int HitTracker(const CamView& view, int tracker, const MvPoint& window);
/// Whether any part of a planar tracker lies under the point at the view's frame (defined with the planar tools).
bool PlanarTrackerHit(const CamView& view, int tracker, const MvPoint& window);
/// Which trackers a pick may take: any, or only those tracked on the view's frame.
enum class PickTrackers { Any, TrackedOnly };
/// The tracker whose marks lie under the point; -1 for none. Trackers tracked on the view's frame come before those
/// that only their solved or seed point shows there (a point seen on other frames, hidden here, may project onto what
/// the user clicks); within each, the ones drawn as selected first.
int TrackerAt(const CamView& view, const MvPoint& window, PickTrackers which = PickTrackers::Any);
/// Which resize handles of a supervised, unlocked tracker lie under the point: kHandle bits.
int TrackerHandleAt(const CamView& view, int tracker, const MvPoint& window);

/// The view's mapping of the scene into its window, at the view's frame.
Map3DCamView CamViewMap(const CamView& view);

/// What a click selects: a tracker of the shown object, then of another object (or its seed), a checkline while the
/// lens panel is current, a light, an extra point, a shown constraint's graphic, a moving object's figure or a mesh.
/// Null on empty image.
ThingPtr ThingAt(const CamView& view, const MvPoint& window);
/// Whether a tracker can be linked with the one selected tracker: another of its object or of its stereo partner,
/// while some camera view shows the active shot.
bool IsPairableWithSelected(MrvI& scene, int tracker);
/// Seen from the stereo partner of the active object: the one selected tracker when it has no partner yet, else -1.
int StereoPartnerCandidate(MrvI& scene, int object);

/// The roto spline of the view's shot under the point: a control point (`vertex` gets its number; 0 is the centre),
/// or with `parameter` given the nearest outline, whose position along the spline `parameter` gets. -1 for none.
int HitTestRotoSpline(const CamView& view, const MvPoint& window, int* vertex = nullptr, double* parameter = nullptr);

enum class LassoMode { Replace, Add, Remove };
/// The current roto spline's control points inside the polygon: they alone become selected, or are added to or
/// removed from the selection.
void LassoSelectSplinePoints(MrvI& scene, std::span<const MvPoint> polygon, int frame, LassoMode mode);
/// Adds to the selection the shown meshes whose box centre projects inside the polygon.
void LassoSelectMeshes(const CamView& view, std::span<const MvPoint> polygon);
/// With rectangle selection on and two or five points, the rectangle that the first and last span. A negative mode
/// stands for the scene's own rectangle-selection setting.
void MakeLassoRectangle(MrvI& scene, std::vector<MvPoint>& points, int mode);

/// The colour around a normalized image point, red, green and blue from 0 to 1: an average over up to 15 by 15 pixels,
/// weighted by a cosine that falls to zero just past the window's edge. None when the point lies off the image.
std::optional<std::array<double, 3>> SampleImageAt(const ImgBuffer& image, double u, double v);
