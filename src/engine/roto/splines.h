// Roto splines: closed, animated outlines that say which part of a shot's image belongs to which object.
//
// Positions here have y from -1 at the top to 1, and x from -aspect to aspect. Vertex 0 is the centre c and vertex 1
// the handle, stored as an offset h from it; an outline vertex stores q and lies at c + h q, as complex numbers.
// Changes go into the caller's transaction. FixUpAspect is in engine/frames/matte_services.h.
#pragma once

#include <string>
#include <string_view>

#include "core/math/vector.h"
#include "engine/preprocess/image_move.h"

class MrvI;

inline constexpr int kSplineCentre = 0, kSplineHandle = 1, kFirstOutlineVertex = 2;
/// Values of SPLINE_KIND; any but the first is an image sequence.
inline constexpr int kVertexSpline = 0, kAlphaFileSpline = 2;

struct SplineCreateRequest {
  enum Kind { Empty, FullFrame, Rectangle, Circle, AlphaFile };
  Kind kind = Empty;
  MvPoint p0 = {}, p1 = {};  ///< Opposite corners, or the ends of a diameter.
  std::string path = {};
};

// Records.

/// Belongs to no object yet.
int NewSpline(MrvI& scene, int shot, const SplineCreateRequest& request);
int CloneSpline(MrvI& scene, int spline);
/// Whether locked or not.
void DeleteSpline(MrvI& scene, int spline);
void MoveSplineToShot(MrvI& scene, int spline, int shot);
/// Leaves the shots' lists alone.
void SetSplineShot(MrvI& scene, int spline, int shot);
/// After a change of shot: to that shot's camera, or to the moving object's stereo opposite.
void RetargetSplineObject(MrvI& scene, int spline);
/// -1 makes it a garbage spline.
void SetSplineObject(MrvI& scene, int spline, int object);
int GetCurrentSpline(const MrvI& scene);
/// A spline becomes the whole selection.
void SetCurrentSpline(MrvI& scene, int spline);
/// Whether splines changed since blips were last linked.
bool GetSplinesChanged(const MrvI& scene);
void SetSplinesChanged(MrvI& scene, bool changed = true);
std::string UniqueSplineName(const MrvI& scene, std::string_view base, bool forceNumber);
double GetSplineAspect(const MrvI& scene, int spline);
/// Whether the shot has just one spline, which gives its camera the whole image throughout.
bool IsDefaultFullFrameRoto(const MrvI& scene, int shot);

// Reading vertices and keys. `raw` means the stored value in place of the image position.

int SplineVertexCount(const MrvI& scene, int spline);
MvPoint GetSplineVertex(const MrvI& scene, int spline, int vertex, int frame, bool raw = false);
bool IsVertexKeyed(const MrvI& scene, int spline, int vertex, int frame);
bool IsSplineCorner(const MrvI& scene, int spline, int vertex);
bool IsVertexSelected(const MrvI& scene, int spline, int vertex);
bool IsSplineEnabled(const MrvI& scene, int spline, int frame);
/// By an enable key or any vertex.
bool IsSplineKeyedAt(const MrvI& scene, int spline, int frame);

// Editing. A locked spline refuses all but the first two.

void SetVertexSelected(MrvI& scene, int spline, int vertex, bool selected);
/// Interpolates the frames between the vertex's keys.
void RecalcVertexTrack(MrvI& scene, int spline, int vertex);
void SetSplineVertex(MrvI& scene, int spline, int vertex, int frame, const MvPoint& position, bool recalc = true,
                     bool raw = false);
/// The frame's entry stops being a key and keeps its position until the track is interpolated again, which `recalc`
/// does at once.
void UnkeyVertex(MrvI& scene, int spline, int vertex, int frame, bool recalc = true);
void KeyAllVertices(MrvI& scene, int spline, int frame);
/// Appends a vertex for the caller to key; -1 when refused.
int AddSplineVertex(MrvI& scene, int spline);
/// On the outline: the parameter is the vertex before it plus a fraction of the way to the next.
void InsertSplineVertex(MrvI& scene, int spline, double parameter);
/// Never the centre or the handle.
void DeleteSplineVertex(MrvI& scene, int spline, int vertex);
void SetSplineCorner(MrvI& scene, int spline, int vertex, bool corner);
void SetSplineEnable(MrvI& scene, int spline, int frame, bool on);
/// The flags are those of BinKey::DeleteKeys.
bool DeleteSplineEnableKeys(MrvI& scene, int spline, int frame, int flags);

/// The shot's roto splines drawn on its images: not one around the whole frame, as a new shot's garbage layer is.
int CountShotImageSplines(const MrvI& scene, int shot);
/// Moves their keyed vertices with a change of the shot's images, inside the caller's transaction; between the keys
/// each spline is interpolated again.
void CarryShotSplines(MrvI& scene, int shot, const ImageMove& move);
