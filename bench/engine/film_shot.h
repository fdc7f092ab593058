// The film tracks: real shots' 2D tracks with their known lens, read and put into a scene for the solver.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/math/vector.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"

// A film track: "# width W height H f F k1 K1 k2 K2", then lines of track, frame (from 1), x and y in pixels. A pixel
// lies F * n * (1 + K1 r^2 + K2 r^4) from the centre for the ideal point n, r = |n|.
struct FilmShot {
  double width = 0, height = 0, focal = 0, k1 = 0, k2 = 0;
  std::map<int, std::map<int, MvPoint>> tracks;  ///< by track, then frame
  int frames = 0;

  MvPoint Ideal(const MvPoint& pixel) const {
    const MvPoint offset{(pixel.x - width / 2) / focal, (pixel.y - height / 2) / focal};
    MvPoint n = offset;
    for (int i = 0; i < 50; ++i) {
      const double r2 = LengthSquared(n);
      n = offset / (1 + k1 * r2 + k2 * r2 * r2);
    }
    return n;
  }
  MvPoint Pixel(const MvPoint& n) const {
    const double r2 = LengthSquared(n);
    return MvPoint{width / 2, height / 2} + n * (focal * (1 + k1 * r2 + k2 * r2 * r2));
  }
};

inline bool ReadFilmShot(const std::string& path, FilmShot& shot) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream header(line.substr(1));
  std::string word;
  while (header >> word) {
    double value = 0;
    header >> value;
    if (word == "width") shot.width = value;
    if (word == "height") shot.height = value;
    if (word == "f") shot.focal = value;
    if (word == "k1") shot.k1 = value;
    if (word == "k2") shot.k2 = value;
  }
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int track = 0, frame = 0;
    MvPoint p;
    if (!(row >> track >> frame >> p.x >> p.y)) continue;
    shot.tracks[track][frame - 1] = p;
    shot.frames = std::max(shot.frames, frame);
  }
  return shot.width > 0 && shot.height > 0 && shot.focal > 0 && shot.frames > 0;
}

// The lens is known: the tracks go in without its distortion, with the field of view it gives.
inline void LoadFilmShot(MrvI& scene, const FilmShot& shot) {
  NewScene(scene);
  scene.Begin();
  scene.SetShotFrameCount(0, shot.frames);
  scene.SetShotEnd(0, shot.frames - 1);
  scene.Put(shot.width / shot.height, SHOT, 0, SHOT_ASPECT);
  scene.InterpolateObjPath(0, true);
  scene.Put(LENSMODE_KNOWN, OBJECT, 0, OBJ_LENSMODE);
  scene.Put(0, SCENE, SCENE_AUTO_PLACE);
  const double fov = 2 * std::atan(shot.width / (2 * shot.focal));
  for (int frame = 0; frame < shot.frames; ++frame) scene.SetObjSeedFOV(0, frame, fov, KEY_KEYED);
  const double scale = 2 * shot.focal / shot.width;
  for (const auto& [track, positions] : shot.tracks) {
    const int t = scene.NewTracker(0);
    for (const auto& [frame, pixel] : positions) {
      const MvPoint n = shot.Ideal(pixel);
      scene.SetTkEnabled(t, frame, true);
      scene.SetTkPos(t, frame, TK_TRACKED | TK_ENABLED | TK_VALID,
                     {n.x * scale, n.y * scale * shot.width / shot.height});
    }
  }
}
