#include "engine/roto/splines.h"

#include <algorithm>

#include "core/base/paths.h"
#include "core/base/unique_id.h"
#include "engine/frames/matte_services.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"

namespace {

constexpr size_t kLongestLayerName = 15;
constexpr int kQuadVertices = kFirstOutlineVertex + 4;

/// As stored: the centre, the handle and the outline.
std::vector<MvPoint> FirstVertices(const SplineCreateRequest& request, double aspect) {
  const MvPoint centre = Lerp(request.p0, request.p1, 0.5);
  switch (request.kind) {
    case SplineCreateRequest::Empty: return {{0, 0}, {aspect / 2, 0}};
    case SplineCreateRequest::FullFrame:
      return {{0, 0}, {1, 0}, {aspect, -1}, {aspect, 1}, {-aspect, 1}, {-aspect, -1}};
    case SplineCreateRequest::Rectangle: {
      const double width = std::abs(request.p0.x - centre.x);
      const double height = std::abs(request.p0.y - centre.y) / (width == 0 ? 1 : width);
      return {centre, {width, 0}, {-1, -height}, {1, -height}, {1, height}, {-1, height}};
    }
    case SplineCreateRequest::Circle:
      return {centre, (request.p0 - centre) * 0.8, {1.25, 0}, {0, 1.25}, {-1.25, 0}, {0, -1.25}};
    default: return {};
  }
}

std::string LayerName(const std::string& path) {
  std::string name = SplitTrailingDigits(SplitPath(path).name).first;
  size_t length = std::min(name.size(), kLongestLayerName);
  while (length > 0 && (name[length] & 0xC0) == 0x80) --length;  // Not inside a character.
  return length == 0 ? "Alpha" : name.substr(0, length);
}

/// Gives a spline the attributes from SPLINE_SHOW on that it lacks; returns how many.
int AddMissingSplineAttributes(MrvI& scene, int spline) {
  const Address at{SPLINE, spline};
  const int had = scene.Count(at);
  const auto lacks = [&](int attribute) { return had <= attribute; };
  if (lacks(SPLINE_ENA)) {
    scene.PutS("Spline" + std::to_string(spline + 1), at, SPLINE_NAME);
    scene.Put(1, at, SPLINE_SHOW);
    scene.NewList(kNoEnableKey, at, SPLINE_ENA);
    scene.Append(EnableKey::Make(0, true), at, SPLINE_ENA);
  }
  if (lacks(SPLINE_UATTR)) scene.NewNodeTab(at, SPLINE_UATTR);
  if (lacks(SPLINE_UID)) scene.Put(Ruid{NewUniqueId()}, at, SPLINE_UID);
  if (lacks(SPLINE_PTSEL)) {
    scene.NewList(0, at, SPLINE_PTSEL);
    for (int vertex = 0; vertex < scene.Count(at, SPLINE_CORNER); ++vertex) scene.Append(0, at, SPLINE_PTSEL);
  }
  constexpr std::pair<int, int> kDefaults[] = {
      {SPLINE_LOCK, 0},        {SPLINE_COLOR, kDefaultItemColor}, {SPLINE_INVERT, 0},
      {SPLINE_IGNORE, 0},      {SPLINE_KIND, kVertexSpline},      {SPLINE_LEVEL_LOW, 0},
      {SPLINE_LEVEL_HIGH, 255}};
  for (const auto& [attribute, value] : kDefaults) {
    if (lacks(attribute)) scene.Put(value, at, attribute);
  }
  for (const int text : {SPLINE_IMAGEFILE, SPLINE_MLPARAMS}) {
    if (lacks(text)) scene.PutS("", at, text);
  }
  return scene.Count(at) - had;
}

int UpgradeVertexTracks(MrvI& scene, int spline) {
  int filled = 0;
  for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
    if (scene.Count(SPLINK, spline, vertex) > 0) continue;
    scene.Put(RotoKey{1, vertex == kSplineHandle ? 1.0f : 0.0f, 0}, SPLINK, spline, vertex, 0);
    ++filled;
  }
  return filled;
}

/// Within a pixel, clockwise from the top right.
bool CoversFrame(const MrvI& scene, int spline, int shot) {
  const double aspect = scene.GetShotAspect(shot);
  const auto [width, height] = scene.GetShotImageSize(shot);
  const MvPoint reach{aspect - aspect / height, 1 - 1.0 / width};
  constexpr MvPoint kSigns[] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int corner = 0; corner < 4; ++corner) {
    if (!IsSplineCorner(scene, spline, kFirstOutlineVertex + corner)) return false;
    for (int frame = scene.GetShotStart(shot); frame <= scene.GetShotEnd(shot); ++frame) {
      const MvPoint point = GetSplineVertex(scene, spline, kFirstOutlineVertex + corner, frame);
      if (point.x * kSigns[corner].x < reach.x || point.y * kSigns[corner].y < reach.y) return false;
    }
  }
  return true;
}

}  // namespace

int NewSpline(MrvI& scene, int shot, const SplineCreateRequest& request) {
  const bool fromFile = request.kind == SplineCreateRequest::AlphaFile;
  const std::string name = UniqueSplineName(scene, fromFile ? LayerName(request.path) : "Spline", !fromFile);
  const std::vector<MvPoint> vertices = FirstVertices(request, shot < 0 ? 1 : scene.GetShotAspect(shot));
  const int spline = scene.Count(SPLINE);
  const Address at{SPLINE, spline};
  scene.NewNodeTab(at);
  scene.NewNodeTab(SPLINK, spline);
  scene.NewList(-1, at, SPLINE_CORNER);
  for (int vertex = 0; vertex < std::max<int>(vertices.size(), kFirstOutlineVertex); ++vertex)
    scene.Append(vertex >= kFirstOutlineVertex && request.kind != SplineCreateRequest::Circle, at, SPLINE_CORNER);
  SetSplineObject(scene, spline, -1);
  SetSplineShot(scene, spline, shot);
  AddMissingSplineAttributes(scene, spline);
  scene.PutS(name, at, SPLINE_NAME);
  for (int vertex = 0; vertex < std::ssize(vertices); ++vertex) {
    scene.NewList(RotoKey(), SPLINK, spline, vertex);
    SetSplineVertex(scene, spline, vertex, 0, vertices[vertex], false, true);
  }
  if (fromFile) {
    scene.Put(kAlphaFileSpline, at, SPLINE_KIND);
    scene.PutS(request.path, at, SPLINE_IMAGEFILE);
  }
  if (shot >= 0) scene.Append(spline, SHOT, shot, SHOT_SPLINES);
  return spline;
}

namespace {

// A new camera's spline, which the scene asks for as AddFullFrameSpline.
void AddFullFrameSpline(MrvI& scene, int shot, int camera) {
  SetSplineObject(scene, NewSpline(scene, shot, {SplineCreateRequest::FullFrame}), camera);
}

}  // namespace

int CloneSpline(MrvI& scene, int spline) {
  const int copy = scene.Count(SPLINE), shot = scene.Get<int>(SPLINE, spline, SPLINE_SHOT);
  for (const SceneClass table : {SPLINE, SPLINK}) scene.CopyNodes(1, scene, {table, copy}, {table, spline});
  scene.Put(Ruid{NewUniqueId()}, SPLINE, copy, SPLINE_UID);
  scene.PutS(UniqueSplineName(scene, "Spline", true), SPLINE, copy, SPLINE_NAME);
  if (shot >= 0) scene.Append(copy, SHOT, shot, SHOT_SPLINES);
  SetSplinesChanged(scene);
  return copy;
}

void DeleteSpline(MrvI& scene, int spline) { DeleteItem(scene, SPLINE, spline); }

void MoveSplineToShot(MrvI& scene, int spline, int shot) {
  const int old = scene.Get<int>(SPLINE, spline, SPLINE_SHOT);
  if (old == shot) return;
  const auto list = old < 0 ? std::span<const int>() : scene.List<int>(SHOT, old, SHOT_SPLINES);
  if (const auto found = std::ranges::find(list, spline); found != list.end())
    scene.Delete(1, SHOT, old, SHOT_SPLINES, found - list.begin());
  SetSplineShot(scene, spline, shot);
  scene.Append(spline, SHOT, shot, SHOT_SPLINES);
  SetSplinesChanged(scene);
}

void SetSplineShot(MrvI& scene, int spline, int shot) { scene.Put(shot, SPLINE, spline, SPLINE_SHOT); }

void RetargetSplineObject(MrvI& scene, int spline) {
  const int object = scene.Get<int>(SPLINE, spline, SPLINE_OBJ), shot = scene.Get<int>(SPLINE, spline, SPLINE_SHOT);
  if (object >= 0)
    SetSplineObject(scene, spline, scene.IsCamera(object) ? scene.GetShotCamera(shot) : scene.GetObjOpposite(object));
}

void SetSplineObject(MrvI& scene, int spline, int object) {
  scene.Put(object, SPLINE, spline, SPLINE_OBJ);
  SetSplinesChanged(scene);
}

int GetCurrentSpline(const MrvI& scene) {
  const int spline = scene.Get<int>(SCENE, SCENE_SELSPLINE);
  return spline < scene.Count(SPLINE) ? spline : -1;
}

void SetCurrentSpline(MrvI& scene, int spline) {
  scene.Put(spline, SCENE, SCENE_SELSPLINE);
  if (spline >= 0) scene.ClearTkSelection();
}

bool GetSplinesChanged(const MrvI& scene) { return scene.GetOr(false, SCENE, SCENE_SPLCHG); }

void SetSplinesChanged(MrvI& scene, bool changed) {
  if (GetSplinesChanged(scene) != changed) scene.Put(changed, SCENE, SCENE_SPLCHG);
}

std::string UniqueSplineName(const MrvI& scene, std::string_view base, bool forceNumber) {
  return forceNumber || scene.FindByName(SPLINE, base) >= 0 ? scene.FirstFreeName(SPLINE, base) : std::string(base);
}

double GetSplineAspect(const MrvI& scene, int spline) {
  const int shot = scene.Get<int>(SPLINE, spline, SPLINE_SHOT);
  return shot < 0 ? 1 : scene.GetShotAspect(shot);
}

bool IsDefaultFullFrameRoto(const MrvI& scene, int shot) {
  if (scene.Count(SHOT, shot, SHOT_SPLINES) != 1) return false;
  const int spline = scene.GetShotSpline(shot, 0);
  const Address at{SPLINE, spline};
  return scene.Get<int>(at, SPLINE_OBJ) == scene.GetShotCamera(shot) && scene.Count(at, SPLINE_ENA) == 1 &&
         IsSplineEnabled(scene, spline, scene.GetShotStart(shot)) && !scene.Get<bool>(at, SPLINE_IGNORE) &&
         !scene.Get<bool>(at, SPLINE_INVERT) && SplineVertexCount(scene, spline) == kQuadVertices &&
         CoversFrame(scene, spline, shot);
}

bool OnlyDefaultSpline(MrvI& scene, int shot) { return IsDefaultFullFrameRoto(scene, shot); }
bool IsFullFrameMatte(MrvI& scene, int camera) { return IsDefaultFullFrameRoto(scene, scene.GetObjShot(camera)); }

namespace {

// Opening an older project asks for this.
int UpgradeSplines(MrvI& scene) {
  int changes = 0;
  for (int spline = 0; spline < scene.CountOrZero(SPLINE); ++spline)
    changes += AddMissingSplineAttributes(scene, spline) + UpgradeVertexTracks(scene, spline);
  return changes;
}

const bool kInstalled = [] {
  InstalledSceneWork().addFullFrameSpline = AddFullFrameSpline;
  InstalledSceneWork().upgradeSplines = UpgradeSplines;
  return true;
}();

}  // namespace
