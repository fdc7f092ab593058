/*
 * Smooths an object's path, its distance from the camera and its field of view over a range of
 * frames, with a window whose width and strength can differ from frame to frame. Each pass reads
 * the whole range into arrays, filters them, writes keys back and then interpolates, so no frame
 * is averaged with already filtered neighbours. The passes reach their data through a table of
 * callbacks, filled either from the scene or from a phase, which lets both share the same
 * arithmetic. The object's control bits decide which passes do anything, and the path pass ends by
 * running the distance pass on what it has written.
 */
#include "engine/solve/path_filter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Bit k of the low six selects channel k of a HexKey. A control value of 0x47, for example,
// filters channels 0 to 2 and the field of view, and leaves the distance alone.
constexpr int kPathChannelBits = 0x3F, kFovBit = 0x40, kDistanceBit = 0x80;
constexpr int kPositionChannels = 0x7;

// What the filters read and write: the scene itself, or the scene as a phase presents it.
struct FilterAccess {
  // Both ends are inclusive, so a range holds end - start + 1 frames.
  int start = 0, end = 0, control = 0;
  double rate = 24;
  bool writeSeed = false;  ///< the target path; values come from the solved path when there is one
  bool hasSolved = false;
  std::function<double(int)> frequency, strength;
  std::function<HexKey(int frame, PathKind which)> readHex;
  std::function<void(int frame, const HexKey&)> writeHex;  ///< into the target path
  std::function<void()> interpolate;
  std::function<Vector(int frame)> cameraPosition;  ///< null for a camera
  // May be empty; the distance pass tests it before calling.
  std::function<void(int frame, double distance)> keyDistance;
  std::function<double(int frame)> currentFov;
  std::function<void(int frame, double fov)> writeFov;
  std::function<void()> interpolateFov;
};

// A negative limit stands for that end of the shot, each on its own: with a shot of 0 to 99, (-1,
// 20) becomes 0 to 20. Other values are taken as given. The arguments are changed in place.
void Range(const FilterAccess& access, int& first, int& last) {
  if (first < 0) first = access.start;
  if (last < 0) last = access.end;
}

// Entry j belongs to frame first + j, the indexing used by all the arrays here. Negative settings
// become 0, which FilterChannel takes as leaving the frame unfiltered.
void Rates(const FilterAccess& access, int first, int n, std::vector<double>& frequencies,
           std::vector<double>& strengths) {
  frequencies.resize(n);
  strengths.resize(n);
  for (int j = 0; j < n; ++j) {
    frequencies[j] = std::max(0.0, access.frequency(first + j));
    strengths[j] = std::max(0.0, access.strength(first + j));
  }
}

// Slides the object along its line from the camera until its distance is the filtered one, so its
// direction from the camera is kept. An offset of (0, 0, -10) with a filtered distance of 8 is
// scaled by 0.8 to (0, 0, -8).
void FilterDistance(FilterAccess& access, int first, int last) {
  if (!(access.control & kDistanceBit)) return;
  Range(access, first, last);
  const int n = last - first + 1;
  if (n > 0) {
    std::vector<double> frequencies, strengths, distances(n), filtered(n);
    Rates(access, first, n, frequencies, strengths);
    std::vector<HexKey> keys(n);
    std::vector<Vector> centres(n);
    for (int j = 0; j < n; ++j) {
      keys[j] = access.readHex(first + j, PATH_CURRENT);
      if (access.cameraPosition) centres[j] = access.cameraPosition(first + j);
      distances[j] = Distance({keys[j].x, keys[j].y, keys[j].z}, centres[j]);
    }
    FilterChannel(distances, filtered, frequencies, strengths, access.rate);
    for (int j = 0; j < n; ++j) {
      const Vector offset = Vector{keys[j].x, keys[j].y, keys[j].z} - centres[j];
      const double length = Length(offset);
      // An object exactly at the centre has no direction to move in; the zero factor leaves it
      // there and avoids a division by zero.
      const Vector moved = centres[j] + offset * (length > 0 ? filtered[j] / length : 0);
      keys[j].x = moved.x, keys[j].y = moved.y, keys[j].z = moved.z;
      keys[j].status = KEY_KEYED;
      // Sets the bits of the three position channels and clears their partners eight places up,
      // leaving the other channels' bits as they were: 0x738 becomes 0x03F.
      keys[j].keyTypes = (keys[j].keyTypes & ~0x707) | kPositionChannels;
      access.writeHex(first + j, keys[j]);
      if (access.keyDistance) access.keyDistance(first + j, filtered[j]);
    }
  }
  // Runs even when the range was empty, as long as the distance bit is set.
  access.interpolate();
}

// If any channel is selected, the limits are already resolved when they are handed on to the
// distance pass; otherwise that pass resolves them itself.
void FilterPath(FilterAccess& access, int first, int last) {
  const int selected = access.control & kPathChannelBits;
  if (selected) {
    Range(access, first, last);
    const int n = last - first + 1;
    if (n > 0) {
      std::vector<double> frequencies, strengths;
      Rates(access, first, n, frequencies, strengths);
      const PathKind source = access.hasSolved ? PATH_SOLVED : PATH_SEED;
      std::vector<HexKey> keys(n);
      std::vector<uint8_t> valid(n);
      // Hides the parameter of the same name until the end of this block. The distance pass below
      // lies outside it and gets the frame number.
      HexKey last{};
      for (int j = 0; j < n; ++j) {
        keys[j] = access.readHex(first + j, source);
        valid[j] = keys[j].status != KEY_NONE;
        // A frame without a value lends its neighbours those of the last frame that has one.
        if (valid[j])
          last = keys[j];
        else
          for (int k = 0; k < HexKey::kChannels; ++k) keys[j][k] = last[k];
      }
      std::vector<double> values(n), filtered(n);
      for (int k = 0; k < HexKey::kChannels; ++k) {
        // The shift binds tighter than the mask, so this tests bit k.
        if (!(selected & 1 << k)) continue;
        for (int j = 0; j < n; ++j) values[j] = keys[j][k];
        FilterChannel(values, filtered, frequencies, strengths, access.rate);
        for (int j = 0; j < n; ++j) keys[j][k] = filtered[j];
      }
      for (int j = 0; j < n; ++j) {
        // The borrowed values only served the neighbours' averages; a frame that had no key is not
        // given one.
        if (!valid[j]) continue;
        keys[j].status = KEY_KEYED;
        // Channels that were not selected keep their type bits, both the low ones and those eight
        // places up.
        keys[j].keyTypes = selected | (keys[j].keyTypes & ~(selected << 8));
        access.writeHex(first + j, keys[j]);
      }
    }
    access.interpolate();
  }
  if (access.control & kDistanceBit) FilterDistance(access, first, last);
}

// Unlike the path pass, this one has no test for missing values: every frame in the range is
// averaged and keyed.
void FilterFov(FilterAccess& access, int first, int last) {
  if (!(access.control & kFovBit)) return;
  Range(access, first, last);
  const int n = last - first + 1;
  if (n > 0) {
    std::vector<double> frequencies, strengths, fovs(n), filtered(n);
    Rates(access, first, n, frequencies, strengths);
    for (int j = 0; j < n; ++j) fovs[j] = access.currentFov(first + j);
    FilterChannel(fovs, filtered, frequencies, strengths, access.rate);
    for (int j = 0; j < n; ++j) access.writeFov(first + j, filtered[j]);
  }
  access.interpolateFov();
}

// The callbacks hold the scene by reference, so the result must not outlive it. The object, target
// and seed flag are copied.
FilterAccess AccessToScene(MrvI& scene, int object, bool seed) {
  FilterAccess a;
  const int shot = Objects(scene).GetObjShot(object);
  a.start = Shots(scene).GetShotStart(shot);
  a.end = Shots(scene).GetShotEnd(shot);
  a.rate = Db(scene).Get<double>(SHOT, shot, SHOT_RATE);
  a.control = Db(scene).Get<int>(OBJECT, object, OBJ_FILTCTL);
  a.hasSolved = Db(scene).Count(OBJECT, object, OBJ_PATHHIST) > 0;
  // Without a solved path the seed path is the target, whatever the caller asked for.
  a.writeSeed = seed || !a.hasSolved;
  const PathKind target = a.writeSeed ? PATH_SEED : PATH_SOLVED;
  a.frequency = [&scene, object](int f) { return Objects(scene).GetObjFilterFreq(object, f); };
  a.strength = [&scene, object](int f) { return Objects(scene).GetObjFilterStrength(object, f); };
  a.readHex = [&scene, object](int f, PathKind which) { return Objects(scene).GetObjHex(object, f, which); };
  a.writeHex = [&scene, object, target](int f, const HexKey& key) { Objects(scene).PutObjHex(object, f, key, target); };
  a.interpolate = [&scene, object, target] { Objects(scene).InterpolateObjPath(object, target == PATH_SEED, true); };
  const int camera = Objects(scene).GetObjCamera(object);
  // An object that is its own camera leaves the callback empty, and the distance pass then
  // measures from a default-constructed centre.
  if (camera != object)
    a.cameraPosition = [&scene, camera](int f) { return Objects(scene).GetObjTransformValue(camera, f).t; };
  if (a.writeSeed) a.keyDistance = [&scene, object](int f, double d) { Objects(scene).SetObjDistCnsKey(object, f, d); };
  a.currentFov = [&scene, object](int f) { return Objects(scene).GetObjFOV(object, f); };
  a.writeFov = [&scene, object, seed](int f, double fov) {
    Objects(scene).SetObjFOV(object, f, fov, KEY_KEYED, seed ? PATH_SEED : PATH_SOLVED);
  };
  a.interpolateFov = [&scene, object, seed] { Objects(scene).InterpolateObjFOV(object, seed); };
  return a;
}

// Path writes go to the solved path here, and no distance keys are set, since that callback stays
// empty. The phase is held by reference and must outlive the result.
FilterAccess AccessThroughPhase(Phase& phase, int object) {
  FilterAccess a;
  const int shot = Objects(phase.Scene()).GetObjShot(object);
  a.start = phase.GetShotStart(shot);
  a.end = phase.GetShotEnd(shot);
  a.rate = phase.GetShotRate(shot);
  a.control = phase.GetObjFilterCtl(object);
  a.hasSolved = phase.HasObjPath(object, false);
  a.frequency = [&phase, object](int f) { return phase.GetObjFilterFreq(object, f); };
  a.strength = [&phase, object](int f) { return phase.GetObjFilterStrength(object, f); };
  a.readHex = [&phase, object](int f, PathKind which) {
    HexKey key;
    phase.GetObjHex(object, f, key, which);
    return key;
  };
  a.writeHex = [&phase, object](int f, const HexKey& key) { phase.SetObjHex(object, f, key, PATH_SOLVED); };
  a.interpolate = [&phase, object] { phase.InterpolateObjPath(object, false, true); };
  const int camera = Objects(phase.Scene()).GetObjCamera(object);
  if (camera != object) a.cameraPosition = [&phase, camera](int f) { return phase.GetObjTransformValue(camera, f).t; };
  a.currentFov = [&phase, object](int f) {
    double fov = 0;
    phase.GetObjActiveFOV(object, f, fov);
    return fov;
  };
  a.writeFov = [&phase, object](int f, double fov) { phase.SetObjFOV(object, f, KEY_KEYED, fov); };
  a.interpolateFov = [&phase, object] { phase.InterpolateObjFOV(object); };
  return a;
}

}  // namespace

// Weighted average around each frame, blended with the input by strength. Output must not overlap
// input, since later frames still read earlier unfiltered values, and the other spans need at
// least as many entries as the input.
void FilterChannel(std::span<const double> input, std::span<double> output, std::span<const double> frequencies,
                   std::span<const double> strengths, double rate) {
  const int n = static_cast<int>(input.size());
  for (int j = 0; j < n; ++j) {
    output[j] = input[j];
    if (frequencies[j] == 0 || strengths[j] == 0) continue;
    // The half width is about one period in frames. Adding 0.4 makes most fractions round up: at
    // rate 24, a frequency of 10 gives 2.4 + 0.4, so 3 frames, while 6 gives 4.
    const int halfWidth = static_cast<int>(std::nearbyint(rate / frequencies[j] + 0.4));
    // The window shrinks equally on both sides near the ends, so a steady ramp passes unchanged
    // and the first and last frames keep their values. With 10 samples and a half width of 4,
    // sample 2 uses 2 neighbours on each side.
    const int e = std::min({halfWidth, j, n - 1 - j});
    if (e <= 0) continue;
    double sum = input[j], weights = 1;
    for (int k = 1; k <= e; ++k) {
      // A Hamming window: 1 at the centre, 0.08 at the edge.
      const double w = 0.54 + 0.46 * std::cos(kPi * k / e);
      // With e = 2 the weights are 0.54 and 0.08 on each side, 2.24 in total, so a lone spike of 1
      // falls to about 0.45.
      sum += w * (input[j - k] + input[j + k]);
      weights += 2 * w;
    }
    // Dividing by the total weight keeps a constant channel constant. At strength 0.5 the spike of
    // 1 ends at about 0.72.
    output[j] = strengths[j] * (sum / weights) + (1 - strengths[j]) * input[j];
  }
}

void FilterObjPath(Phase& phase, int object, int first, int last) {
  FilterAccess access = AccessThroughPhase(phase, object);
  FilterPath(access, first, last);
}
// Does nothing, not even interpolation, unless the object's distance bit is set.
void FilterObjDistance(Phase& phase, int object, int first, int last) {
  FilterAccess access = AccessThroughPhase(phase, object);
  FilterDistance(access, first, last);
}
void FilterObjFOV(Phase& phase, int object, int first, int last) {
  FilterAccess access = AccessThroughPhase(phase, object);
  FilterFov(access, first, last);
}
// The seed flag picks the path that is written; the values filtered still come from the solved
// path when there is one.
void FilterObjPath(MrvI& scene, int object, bool seed, int first, int last) {
  FilterAccess access = AccessToScene(scene, object, seed);
  FilterPath(access, first, last);
}
void FilterObjDistance(MrvI& scene, int object, bool seed, int first, int last) {
  FilterAccess access = AccessToScene(scene, object, seed);
  FilterDistance(access, first, last);
}
void FilterObjFOV(MrvI& scene, int object, bool seed, int first, int last) {
  FilterAccess access = AccessToScene(scene, object, seed);
  FilterFov(access, first, last);
}
