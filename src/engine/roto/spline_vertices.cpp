/*
 * Reads and edits the vertices of roto splines, each with a track of one RotoKey per frame.
 * Outline vertices are stored relative to the spline's centre and handle: reading combines the
 * three, and writing undoes that with the centre and handle of the same frame. Key edits refuse a
 * locked spline, write the entry, then leave RecalcVertexTrack to refill the frames between keys
 * and raise the scene's changed flag. A caller that switches the recalculation off has to call
 * RecalcVertexTrack itself afterwards. The corner and selection flags run parallel to the tracks
 * and are inserted and deleted with them.
 */
#include <algorithm>
#include <complex>

#include "engine/frames/matte_services.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"

namespace {

bool Refuses(const MrvI& scene, int spline) { return Windows(scene).RefusesEdit({SPLINE, spline, SPLINE_LOCK}); }

std::complex<double> AsComplex(const MvPoint& point) { return {point.x, point.y}; }
MvPoint AsPoint(std::complex<double> number) { return {number.real(), number.imag()}; }

// A frame outside the track reads its nearest end: with 50 entries, frame 80 gives entry 49 and
// frame -3 gives entry 0. A vertex without entries reads as the origin.
MvPoint Stored(const MrvI& scene, int spline, int vertex, int frame) {
  const auto track = Db(scene).List<RotoKey>(SPLINK, spline, vertex);
  if (track.empty()) return {};
  const RotoKey& key = track[std::clamp<ptrdiff_t>(frame, 0, std::ssize(track) - 1)];
  return {key.x, key.y};
}

std::vector<int> KeyFrames(const MrvI& scene, int spline, int vertex) {
  const auto track = Db(scene).List<RotoKey>(SPLINK, spline, vertex);
  std::vector<int> frames;
  for (int frame = 0; frame < std::ssize(track); ++frame) {
    if (track[frame].is_key) frames.push_back(frame);
  }
  return frames;
}

// Shifts both flag lists and the tracks by the same index, so that a vertex number means the same
// vertex in all three. The new track is empty and reads as the origin until a key is written.
void OpenVertex(MrvI& scene, int spline, int vertex) {
  Scene& db = Db(scene);
  for (const int flags : {SPLINE_CORNER, SPLINE_PTSEL}) {
    if (vertex < db.Count(SPLINE, spline, flags)) db.Insert(1, SPLINE, spline, flags, vertex);
    db.Put(0, SPLINE, spline, flags, vertex);
  }
  db.Insert(1, SPLINK, spline, vertex);
  db.NewList(RotoKey(), SPLINK, spline, vertex);
  SetSplinesChanged(scene);
}

}  // namespace

int SplineVertexCount(const MrvI& scene, int spline) { return Db(scene).CountOrZero(SPLINK, spline); }

// Complex multiplication lets the handle turn and scale the whole outline at once. With the centre
// at (0.5, 0), the handle stored as (0, 2) and a vertex stored as (1, 0), the product is (0, 2)
// and the vertex lies at (0.5, 2).
MvPoint GetSplineVertex(const MrvI& scene, int spline, int vertex, int frame, bool raw) {
  const MvPoint own = Stored(scene, spline, vertex, frame);
  if (raw || vertex == kSplineCentre) return own;
  const MvPoint centre = Stored(scene, spline, kSplineCentre, frame);
  if (vertex == kSplineHandle) return centre + own;
  return centre + AsPoint(AsComplex(Stored(scene, spline, kSplineHandle, frame)) * AsComplex(own));
}

bool IsVertexKeyed(const MrvI& scene, int spline, int vertex, int frame) {
  const auto track = Db(scene).List<RotoKey>(SPLINK, spline, vertex);
  // A negative frame turns into a huge unsigned number here and so counts as not keyed.
  return size_t(frame) < track.size() && track[frame].is_key;
}

bool IsSplineCorner(const MrvI& scene, int spline, int vertex) {
  return Db(scene).Get<bool>(SPLINE, spline, SPLINE_CORNER, vertex);
}
bool IsVertexSelected(const MrvI& scene, int spline, int vertex) {
  return Db(scene).Get<bool>(SPLINE, spline, SPLINE_PTSEL, vertex);
}
bool IsSplineEnabled(const MrvI& scene, int spline, int frame) {
  return IsOnAt(Db(scene).List<EnableKey>(SPLINE, spline, SPLINE_ENA), frame);
}

bool IsSplineKeyedAt(const MrvI& scene, int spline, int frame) {
  for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
    if (IsVertexKeyed(scene, spline, vertex, frame)) return true;
  }
  return std::ranges::count(Db(scene).List<EnableKey>(SPLINE, spline, SPLINE_ENA), frame, &EnableKey::Frame) > 0;
}

void SetVertexSelected(MrvI& scene, int spline, int vertex, bool selected) {
  Db(scene).Put(selected, SPLINE, spline, SPLINE_PTSEL, vertex);
}

// Frames between two keys are interpolated linearly, and frames outside the keys hold the nearest
// one. With keys at 10 and 20, frame 15 gets a share of 0.5, frame 5 copies key 10 and frame 25
// copies key 20.
void RecalcVertexTrack(MrvI& scene, int spline, int vertex) {
  SetSplinesChanged(scene);
  const auto old = Db(scene).List<RotoKey>(SPLINK, spline, vertex);
  if (old.empty()) return;
  const std::vector<int> keys = KeyFrames(scene, spline, vertex);
  std::vector<RotoKey> track(old.size());
  // Without any key the loop is skipped, and the whole track goes back to default entries.
  for (int frame = 0; !keys.empty() && frame < std::ssize(track); ++frame) {
    const auto next = std::ranges::upper_bound(keys, frame);
    const int from = next == keys.begin() ? *next : next[-1], to = next == keys.end() ? from : *next;
    const float share = to == from ? 0 : float(frame - from) / float(to - from);
    track[frame] = {old[frame].is_key, std::lerp(old[from].x, old[to].x, share),
                    std::lerp(old[from].y, old[to].y, share)};
  }
  Db(scene).PutRun(track, SPLINK, spline, vertex, 0);
}

// The inverse of GetSplineVertex: subtracts the centre, then for outline vertices divides by the
// handle. Moving the centre or handle therefore carries the outline along without touching its
// tracks.
void SetSplineVertex(MrvI& scene, int spline, int vertex, int frame, const MvPoint& position, bool recalc, bool raw) {
  if (Refuses(scene, spline)) return;
  MvPoint stored = position;
  if (!raw && vertex != kSplineCentre) stored -= Stored(scene, spline, kSplineCentre, frame);
  if (!raw && vertex >= kFirstOutlineVertex) {
    // A handle without length shrinks the outline to a point, wherever its vertices are put.
    const MvPoint handle = Stored(scene, spline, kSplineHandle, frame);
    stored =
        handle == MvPoint() ? Stored(scene, spline, vertex, frame) : AsPoint(AsComplex(stored) / AsComplex(handle));
  }
  Db(scene).Put(RotoKey{1, float(stored.x), float(stored.y)}, SPLINK, spline, vertex, frame);
  if (recalc) RecalcVertexTrack(scene, spline, vertex);
}

// Only the key mark goes at first; the position stays until the track is recalculated from the
// remaining keys.
void UnkeyVertex(MrvI& scene, int spline, int vertex, int frame, bool recalc) {
  if (Refuses(scene, spline) || frame < 0 || frame >= Db(scene).Count(SPLINK, spline, vertex)) return;
  RotoKey entry = Db(scene).Get<RotoKey>(SPLINK, spline, vertex, frame);
  entry.is_key = 0;
  Db(scene).Put(entry, SPLINK, spline, vertex, frame);
  if (recalc) RecalcVertexTrack(scene, spline, vertex);
}

// Writes back the stored numbers as raw ones, so the shape on this frame stays as it was. Without
// raw they would be taken for positions and converted a second time.
void KeyAllVertices(MrvI& scene, int spline, int frame) {
  if (Refuses(scene, spline)) return;
  for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
    if (!IsVertexKeyed(scene, spline, vertex, frame))
      SetSplineVertex(scene, spline, vertex, frame, Stored(scene, spline, vertex, frame), true, true);
  }
}

int AddSplineVertex(MrvI& scene, int spline) {
  if (Refuses(scene, spline)) return -1;
  const int vertex = SplineVertexCount(scene, spline);
  OpenVertex(scene, spline, vertex);
  return vertex;
}

// A parameter of 3.4 puts the new vertex at index 4, after vertex 3. It is keyed on the frames
// where vertex 3 has keys. Being negated, the range check also turns away a NaN.
void InsertSplineVertex(MrvI& scene, int spline, double parameter) {
  if (Refuses(scene, spline) || !(parameter >= kSplineHandle && parameter < SplineVertexCount(scene, spline))) return;
  const int before = static_cast<int>(parameter);
  std::vector<std::pair<int, MvPoint>> keys;
  if (before >= kFirstOutlineVertex) {
    // The points are sampled before OpenVertex renumbers the outline, because the parameter refers
    // to the old numbering.
    for (const int frame : KeyFrames(scene, spline, before))
      keys.emplace_back(frame, GetSplinePointAt(scene, spline, frame, false, parameter));
  }
  OpenVertex(scene, spline, before + 1);
  for (const auto& [frame, point] : keys) SetSplineVertex(scene, spline, before + 1, frame, point);
}

// The centre and handle can't be deleted, as every outline vertex is stored relative to them.
void DeleteSplineVertex(MrvI& scene, int spline, int vertex) {
  if (Refuses(scene, spline) || vertex < kFirstOutlineVertex) return;
  for (const int flags : {SPLINE_CORNER, SPLINE_PTSEL}) Db(scene).Delete(1, SPLINE, spline, flags, vertex);
  Db(scene).Delete(1, SPLINK, spline, vertex);
  SetSplinesChanged(scene);
}

void SetSplineCorner(MrvI& scene, int spline, int vertex, bool corner) {
  if (Refuses(scene, spline)) return;
  Db(scene).Put(corner, SPLINE, spline, SPLINE_CORNER, vertex);
  SetSplinesChanged(scene);
}

void SetSplineEnable(MrvI& scene, int spline, int frame, bool on) {
  if (Refuses(scene, spline)) return;
  BinKey(Db(scene), {SPLINE, spline, SPLINE_ENA}).SetKey(frame, on);
  SetSplinesChanged(scene);
}

bool DeleteSplineEnableKeys(MrvI& scene, int spline, int frame, int flags) {
  if (Refuses(scene, spline) || !BinKey(Db(scene), {SPLINE, spline, SPLINE_ENA}).DeleteKeys(frame, flags)) return false;
  SetSplinesChanged(scene);
  return true;
}

// Spline x is in units of the image height, so a new aspect stretches it: from 1.5 to 1.8 the
// factor is 1.2. A previous aspect of 0 gives a factor that isn't finite and changes nothing.
void FixUpAspect(MrvI& scene, int shot, double previousAspect) {
  const double factor = Shots(scene).GetShotAspect(shot) / previousAspect;
  if (factor == 1 || !std::isfinite(factor)) return;
  for (int spline = 0; spline < Db(scene).Count(SPLINE); ++spline) {
    if (Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOT) != shot) continue;
    for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene, spline); ++vertex) {
      // KeyFrames returns its own list, so writing to the track inside the loop doesn't disturb
      // the iteration.
      for (const int frame : KeyFrames(scene, spline, vertex)) {
        const MvPoint point = GetSplineVertex(scene, spline, vertex, frame);
        SetSplineVertex(scene, spline, vertex, frame, {point.x * factor, point.y}, false);
      }
      RecalcVertexTrack(scene, spline, vertex);
    }
  }
}
