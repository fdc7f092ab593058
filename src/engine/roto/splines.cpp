/*
 * Creates, copies, moves and upgrades whole splines, and answers questions about them for the rest
 * of the scene code. A spline is a record in SPLINE plus its vertex tracks in SPLINK under the
 * same index, and it is also listed in its shot's SHOT_SPLINES; functions that add or move one
 * keep these in step. The order of that list matters, since RotoStack takes the last entry as the
 * topmost layer. Changes to shape or ownership raise the scene's splines-changed flag. The last
 * block installs the functions that the scene code calls through InstalledSceneWork.
 */
#include "engine/roto/splines.h"

#include <algorithm>

#include "core/base/paths.h"
#include "core/base/unique_id.h"
#include "engine/frames/matte_services.h"
#include "engine/roto/roto_masks.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Counted in bytes, not characters.
constexpr size_t kLongestLayerName = 15;
// The centre, the handle and four corners.
constexpr int kQuadVertices = kFirstOutlineVertex + 4;

/// As stored: the centre, the handle and the outline.
std::vector<MvPoint> FirstVertices(const SplineCreateRequest& request, double aspect) {
  // Both points are opposite corners for a rectangle; for a circle they are the ends of a
  // diameter.
  const MvPoint centre = Lerp(request.p0, request.p1, 0.5);
  switch (request.kind) {
    case SplineCreateRequest::Empty: return {{0, 0}, {aspect / 2, 0}};
    case SplineCreateRequest::FullFrame:
      // A handle of (1, 0) is the complex number one, so the stored corners are also their
      // positions.
      return {{0, 0}, {1, 0}, {aspect, -1}, {aspect, 1}, {-aspect, 1}, {-aspect, -1}};
    case SplineCreateRequest::Rectangle: {
      // Half the width becomes the handle's length, and the height is stored relative to it. For
      // p0 (0, 0) and p1 (0.8, 0.4) the centre is (0.4, 0.2), the handle 0.4 long and the height
      // 0.5, so the first corner comes out at (0.4 - 0.4, 0.2 - 0.2), which is p0.
      const double width = std::abs(request.p0.x - centre.x);
      const double height = std::abs(request.p0.y - centre.y) / (width == 0 ? 1 : width);
      return {centre, {width, 0}, {-1, -height}, {1, -height}, {1, height}, {-1, height}};
    }
    case SplineCreateRequest::Circle:
      // The handle sits at 0.8 of the radius and the vertices at 1.25 times the handle. As 0.8 *
      // 1.25 is 1, the first vertex falls exactly on p0.
      return {centre, (request.p0 - centre) * 0.8, {1.25, 0}, {0, 1.25}, {-1.25, 0}, {0, -1.25}};
    default: return {};
  }
}

std::string LayerName(const std::string& path) {
  std::string name = SplitTrailingDigits(SplitPath(path).name).first;
  // For a name that isn't cut, the loop below reads the string's terminating zero and stops at
  // once. If a two-byte character fills bytes 14 and 15, the length drops from 15 to 14.
  size_t length = std::min(name.size(), kLongestLayerName);
  while (length > 0 && (name[length] & 0xC0) == 0x80) --length;  // Not inside a character.
  return length == 0 ? "Alpha" : name.substr(0, length);
}

/// Gives a spline the attributes from SPLINE_KIND on that it lacks, counted again before each; returns how many.
int AddMissingSplineAttributes(MrvI& scene, int spline) {
  Scene& db = Db(scene);
  const Address at{SPLINE, spline};
  int added = 0;
  // Counts as it answers, so each attribute may be asked about only once, and its Put has to
  // follow before the next question.
  const auto lacks = [&](int attribute) {
    const bool missing = db.Count(at) <= attribute;
    added += missing;
    return missing;
  };
  if (lacks(SPLINE_KIND)) db.Put(kVertexSpline, at, SPLINE_KIND);
  if (lacks(SPLINE_IMAGEFILE)) db.PutS("", at, SPLINE_IMAGEFILE);
  if (lacks(SPLINE_LEVEL_LOW)) db.Put(0, at, SPLINE_LEVEL_LOW);
  if (lacks(SPLINE_LEVEL_HIGH)) db.Put(255, at, SPLINE_LEVEL_HIGH);
  if (lacks(SPLINE_MLPARAMS)) db.PutS("", at, SPLINE_MLPARAMS);
  return added;
}

/// Brings a spline of an older project up to date, one step for each layout it may have been saved in. A step applies
/// while the record ends before the step's last attribute (counted again before each step) and writes every attribute
/// of the step, as that layout introduced them together. Returns the steps applied plus the attributes added after.
int UpgradeSplineRecord(MrvI& scene, int spline) {
  // The steps run from the front of the record to its end. Each lengthens the record, which is
  // what the next count relies on.
  Scene& db = Db(scene);
  const Address at{SPLINE, spline};
  int steps = 0;
  const auto endsBefore = [&](int last) {
    const bool applies = db.Count(at) <= last;
    steps += applies;
    return applies;
  };
  if (endsBefore(SPLINE_SHOW)) db.Put(1, at, SPLINE_SHOW);
  if (endsBefore(SPLINE_ENA)) {
    db.PutS("Spline" + std::to_string(spline + 1), at, SPLINE_NAME);
    db.Put(1, at, SPLINE_SHOW);
    db.NewList(kNoEnableKey, at, SPLINE_ENA);
    // A spline saved without enable keys is on from frame 0.
    db.Append(EnableKey::Make(0, true), at, SPLINE_ENA);
  }
  if (endsBefore(SPLINE_UATTR)) db.NewNodeTab(at, SPLINE_UATTR);
  if (endsBefore(SPLINE_UID)) db.Put(Ruid{NewUniqueId()}, at, SPLINE_UID);
  if (endsBefore(SPLINE_COLOR)) {
    db.Put(0, at, SPLINE_LOCK);
    db.Put(kDefaultItemColor, at, SPLINE_COLOR);
  }
  if (endsBefore(SPLINE_PTSEL)) {
    db.NewList(0, at, SPLINE_PTSEL);
    // One cleared selection flag for each corner flag, as the two lists are indexed by the same
    // vertex number.
    for (int vertex = 0; vertex < db.Count(at, SPLINE_CORNER); ++vertex) db.Append(0, at, SPLINE_PTSEL);
  }
  if (endsBefore(SPLINE_IGNORE)) {
    db.Put(0, at, SPLINE_INVERT);
    db.Put(0, at, SPLINE_IGNORE);
  }
  return steps + AddMissingSplineAttributes(scene, spline);
}

// Gives each vertex with an empty track a key at frame 0 and returns how many it filled. The
// handle gets (1, 0), which leaves the outline unscaled; a zero handle would collapse it onto the
// centre.
int UpgradeVertexTracks(MrvI& scene, int spline) {
  int filled = 0;
  for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
    if (Db(scene).Count(SPLINK, spline, vertex) > 0) continue;
    // Written directly, since SetSplineVertex would refuse a locked spline.
    Db(scene).Put(RotoKey{1, vertex == kSplineHandle ? 1.0f : 0.0f, 0}, SPLINK, spline, vertex, 0);
    ++filled;
  }
  return filled;
}

/// Within a pixel, clockwise from the top right.
bool CoversFrame(const MrvI& scene, int spline, int shot) {
  const ShotAccess& shots = Shots(scene);
  const double aspect = shots.GetShotAspect(shot);
  const auto [width, height] = shots.GetShotImageSize(shot);
  const MvPoint reach{aspect - aspect / height, 1 - 1.0 / width};
  // Multiplying by the signs folds each corner into the positive quadrant, so one comparison
  // serves all four: (-aspect, 1) becomes (aspect, 1). The order is that of the FullFrame outline
  // in FirstVertices; the same rectangle started from another corner fails.
  constexpr MvPoint kSigns[] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int corner = 0; corner < 4; ++corner) {
    if (!IsSplineCorner(scene, spline, kFirstOutlineVertex + corner)) return false;
    // Checked on every frame of the shot, so a rectangle that leaves the edges part of the time
    // doesn't count.
    for (int frame = shots.GetShotStart(shot); frame <= shots.GetShotEnd(shot); ++frame) {
      const MvPoint point = GetSplineVertex(scene, spline, kFirstOutlineVertex + corner, frame);
      if (point.x * kSigns[corner].x < reach.x || point.y * kSigns[corner].y < reach.y) return false;
    }
  }
  return true;
}

}  // namespace

// Appends the spline and returns its index. A negative shot leaves it in no shot's list and gives
// it an aspect of 1.
int NewSpline(MrvI& scene, int shot, const SplineCreateRequest& request) {
  Scene& db = Db(scene);
  const bool fromFile = request.kind == SplineCreateRequest::AlphaFile;
  // The name is chosen before the record exists, so the search meets only finished splines.
  const std::string name = UniqueSplineName(scene, fromFile ? LayerName(request.path) : "Spline", !fromFile);
  const std::vector<MvPoint> vertices = FirstVertices(request, shot < 0 ? 1 : Shots(scene).GetShotAspect(shot));
  const int spline = db.Count(SPLINE);
  const Address at{SPLINE, spline};
  db.NewNodeTab(at);
  db.NewNodeTab(SPLINK, spline);
  db.Put(Ruid{NewUniqueId()}, at, SPLINE_UID);
  db.NewList(-1, at, SPLINE_CORNER);
  // The centre and handle get a cleared flag even when the request brings no vertices. Outline
  // vertices are corners except in a circle, which stays smooth.
  for (int vertex = 0; vertex < std::max<int>(vertices.size(), kFirstOutlineVertex); ++vertex)
    db.Append(vertex >= kFirstOutlineVertex && request.kind != SplineCreateRequest::Circle, at, SPLINE_CORNER);
  db.NewList(0, at, SPLINE_PTSEL);
  SetSplineObject(scene, spline, -1);
  SetSplineShot(scene, spline, shot);
  db.Put(1, at, SPLINE_SHOW);
  db.Put(0, at, SPLINE_INVERT);
  db.Put(0, at, SPLINE_IGNORE);
  // Must be cleared before the vertices are written below, because SetSplineVertex does nothing on
  // a locked spline.
  db.Put(0, at, SPLINE_LOCK);
  db.Put(kDefaultItemColor, at, SPLINE_COLOR);
  AddMissingSplineAttributes(scene, spline);
  db.PutS(name, at, SPLINE_NAME);
  db.NewList(kNoEnableKey, at, SPLINE_ENA);
  db.Append(EnableKey::Make(0, true), at, SPLINE_ENA);
  db.NewNodeTab(at, SPLINE_UATTR);
  for (int vertex = 0; vertex < std::ssize(vertices); ++vertex) {
    db.Append(0, at, SPLINE_PTSEL);
    db.NewList(RotoKey(), SPLINK, spline, vertex);
    // Raw, as FirstVertices already gives stored values. One key at frame 0 leaves nothing to
    // interpolate.
    SetSplineVertex(scene, spline, vertex, 0, vertices[vertex], false, true);
  }
  if (fromFile) {
    // Replaces the default kind and empty path that AddMissingSplineAttributes put there.
    db.Put(kAlphaFileSpline, at, SPLINE_KIND);
    db.PutS(request.path, at, SPLINE_IMAGEFILE);
  }
  if (shot >= 0) db.Append(spline, SHOT, shot, SHOT_SPLINES);
  return spline;
}

namespace {

// A new camera's spline, which the scene asks for as AddFullFrameSpline.
void AddFullFrameSpline(MrvI& scene, int shot, int camera) {
  SetSplineObject(scene, NewSpline(scene, shot, {SplineCreateRequest::FullFrame}), camera);
}

}  // namespace

// Object, shot, keys and flags come over with the records; only the id and name are made anew. The
// copy goes to the end of its shot's list, so it becomes the topmost layer.
int CloneSpline(MrvI& scene, int spline) {
  Scene& db = Db(scene);
  const int copy = db.Count(SPLINE), shot = db.Get<int>(SPLINE, spline, SPLINE_SHOT);
  for (const SceneClass table : {SPLINE, SPLINK}) db.CopyNodes(1, db, {table, copy}, {table, spline});
  db.Put(Ruid{NewUniqueId()}, SPLINE, copy, SPLINE_UID);
  db.PutS(UniqueSplineName(scene, "Spline", true), SPLINE, copy, SPLINE_NAME);
  if (shot >= 0) db.Append(copy, SHOT, shot, SHOT_SPLINES);
  SetSplinesChanged(scene);
  return copy;
}

void DeleteSpline(MrvI& scene, int spline) { DeleteItem(scene, SPLINE, spline); }

// The spline becomes the topmost layer of its new shot, which has to exist because its list is
// appended to unconditionally. A move to the same shot returns early and so keeps the layer order.
// The object stays as it was.
void MoveSplineToShot(MrvI& scene, int spline, int shot) {
  Scene& db = Db(scene);
  const int old = db.Get<int>(SPLINE, spline, SPLINE_SHOT);
  if (old == shot) return;
  const auto list = old < 0 ? std::span<const int>() : db.List<int>(SHOT, old, SHOT_SPLINES);
  if (const auto found = std::ranges::find(list, spline); found != list.end())
    db.Delete(1, SHOT, old, SHOT_SPLINES, found - list.begin());
  SetSplineShot(scene, spline, shot);
  db.Append(spline, SHOT, shot, SHOT_SPLINES);
  SetSplinesChanged(scene);
}

// Sets only the spline's own field. MoveSplineToShot also updates the shots' lists.
void SetSplineShot(MrvI& scene, int spline, int shot) { Db(scene).Put(shot, SPLINE, spline, SPLINE_SHOT); }

// A camera is replaced by the camera of the spline's present shot, so the shot has to be set
// first. Other objects go to their opposite, and a garbage spline's -1 stays.
void RetargetSplineObject(MrvI& scene, int spline) {
  const int object = Db(scene).Get<int>(SPLINE, spline, SPLINE_OBJ),
            shot = Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOT);
  if (object >= 0)
    SetSplineObject(
        scene, spline,
        Objects(scene).IsCamera(object) ? Shots(scene).GetShotCamera(shot) : Objects(scene).GetObjOpposite(object));
}

void SetSplineObject(MrvI& scene, int spline, int object) {
  Db(scene).Put(object, SPLINE, spline, SPLINE_OBJ);
  SetSplinesChanged(scene);
}

// A stored selection beyond the last spline reads as none.
int GetCurrentSpline(const MrvI& scene) {
  const int spline = Db(scene).Get<int>(SCENE, SCENE_SELSPLINE);
  return spline < Db(scene).Count(SPLINE) ? spline : -1;
}

// Selecting a spline clears the tracker selection; deselecting with -1 leaves the trackers alone.
void SetCurrentSpline(MrvI& scene, int spline) {
  Db(scene).Put(spline, SCENE, SCENE_SELSPLINE);
  if (spline >= 0) Trackers(scene).ClearTkSelection();
}

bool GetSplinesChanged(const MrvI& scene) { return Db(scene).GetOr(false, SCENE, SCENE_SPLCHG); }

void SetSplinesChanged(MrvI& scene, bool changed) {
  if (GetSplinesChanged(scene) != changed) Db(scene).Put(changed, SCENE, SCENE_SPLCHG);
}

// The base is returned unchanged only if it is free and no number is forced.
std::string UniqueSplineName(const MrvI& scene, std::string_view base, bool forceNumber) {
  return forceNumber || SceneWide(scene).FindByName(SPLINE, base) >= 0 ? SceneWide(scene).FirstFreeName(SPLINE, base)
                                                                       : std::string(base);
}

double GetSplineAspect(const MrvI& scene, int spline) {
  const int shot = Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOT);
  return shot < 0 ? 1 : Shots(scene).GetShotAspect(shot);
}

bool IsDefaultFullFrameRoto(const MrvI& scene, int shot) {
  const Scene& db = Db(scene);
  if (db.Count(SHOT, shot, SHOT_SPLINES) != 1) return false;
  const int spline = Shots(scene).GetShotSpline(shot, 0);
  const Address at{SPLINE, spline};
  // The vertex count has to be tested before CoversFrame, which reads four outline corners without
  // checking that they exist.
  return db.Get<int>(at, SPLINE_OBJ) == Shots(scene).GetShotCamera(shot) && db.Count(at, SPLINE_ENA) == 1 &&
         IsSplineEnabled(scene, spline, Shots(scene).GetShotStart(shot)) && !db.Get<bool>(at, SPLINE_IGNORE) &&
         !db.Get<bool>(at, SPLINE_INVERT) && SplineVertexCount(scene, spline) == kQuadVertices &&
         CoversFrame(scene, spline, shot);
}

bool OnlyDefaultSpline(MrvI& scene, int shot) { return IsDefaultFullFrameRoto(scene, shot); }
bool IsFullFrameMatte(MrvI& scene, int camera) {
  return IsDefaultFullFrameRoto(scene, Objects(scene).GetObjShot(camera));
}

namespace {

// Opening an older project asks for this.
int UpgradeSplines(MrvI& scene) {
  int changes = 0;
  for (int spline = 0; spline < Db(scene).CountOrZero(SPLINE); ++spline)
    changes += UpgradeSplineRecord(scene, spline) + UpgradeVertexTracks(scene, spline);
  return changes;
}

// Runs while the program's statics are initialised, so the functions are in place without an
// explicit call.
const bool kInstalled = [] {
  InstalledSceneWork().addFullFrameSpline = AddFullFrameSpline;
  InstalledSceneWork().upgradeSplines = UpgradeSplines;
  InstalledSceneWork().pointBelongsToObject = PointBelongsToObject;
  return true;
}();

}  // namespace
