/*
 * Carries the settings of a lens preset file over to a shot and its camera. The preset name is
 * turned into a path through the preset list, the file is parsed, and each child of SETTINGS is
 * looked up in a table that leads from element name to the function storing its value. Some values
 * become keys at the shot's first frame, others plain attributes.
 */
#include "engine/lens/lens_preset_settings.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "core/base/xml.h"
#include "engine/lens/lens_presets.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int kResampleBit = 128;

// Reads the number at the start of the text; the value stays 0 when there is none.
double Number(const std::string& text) {
  double value = 0;
  std::sscanf(text.c_str(), "%lg", &value);
  return value;
}

int Integer(const std::string& text) { return std::atoi(text.c_str()); }

// A name that isn't listed comes back unchanged, so a plain file path works too. If several
// entries share the name, the path of the last one wins.
std::string PresetPath(const std::string& name) {
  std::string path = name;
  for (const CaliMapPtr& map : LensPresets().Entries()) {
    if (map->name == name) path = map->path;
  }
  return path;
}

void SetSeedFieldOfView(MrvI& scene, int shot, int first, double degrees) {
  const int camera = Shots(scene).GetShotCamera(shot);
  if (camera < 0) return;
  // The key is read before it is changed, so that members other than its angle and status are
  // written back as they were.
  FOVKey key = Db(scene).Get<FOVKey>(OBJECT, camera, OBJ_FOVSEED, first);
  key.fov = degrees * kRadiansPerDegree;
  key.status = KEY_KEYED;
  Db(scene).Put(key, OBJECT, camera, OBJ_FOVSEED, first);
  Db(scene).Put(LENSMODE_KNOWN, OBJECT, camera, OBJ_LENSMODE);
  Objects(scene).InterpolateObjFOV(camera, true);
}

}  // namespace

bool ApplyLensPresetSettings(MrvI& scene, int shot, const std::string& presetName) {
  const std::string path = PresetPath(presetName);
  // The length test keeps size() - 4 from wrapping round on a short path.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".lni") != 0) return false;
  XmlNode root;
  if (!root.ReadFile(path) || root.name != "Lens") return false;
  const XmlNode* settings = root.Child("SETTINGS");
  if (!settings) return false;
  const int first = Db(scene).Get<int>(SHOT, shot, SHOT_START);
  const auto key = [&](int attribute) {
    // The returned function outlives the call to key, so it must hold the attribute by value.
    return [&scene, shot, first, attribute](const std::string& text) {
      TrackAt(scene, SHOT, shot, attribute).SetKey(first, Number(text));
    };
  };
  const std::map<std::string, std::function<void(const std::string&)>, std::less<>> appliers = {
      {"fov",
       [&](const std::string& t) {
         TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXFOV).SetKey(first, Number(t) * kRadiansPerDegree);
       }},
      {"camfov", [&](const std::string& t) { SetSeedFieldOfView(scene, shot, first, Number(t)); }},
      {"quadratic", key(SHOT_PREDISTORT)},
      {"cubic", key(SHOT_PRECUBIC)},
      {"quartic", key(SHOT_PREQUARTIC)},
      {"scale", key(SHOT_GYRO_FIXSCL)},
      {"bpw", [&](const std::string& t) { Db(scene).Put(Number(t), SHOT, shot, SHOT_PLATEW); }},
      {"resample",
       [&](const std::string& t) {
         const int mode = Db(scene).Get<int>(SHOT, shot, SHOT_GYRO_MODE);
         // Clears the bit, then ORs in the file's integer: 128 turns mode 5 into 133, and 0 turns
         // 133 into 5, with the other mode bits kept.
         Db(scene).Put((mode & ~kResampleBit) | Integer(t), SHOT, shot, SHOT_GYRO_MODE);
       }},
      {"outhres", [&](const std::string& t) { Db(scene).Put(Integer(t), SHOT, shot, SHOT_GYRO_OUTHRES); }},
      {"outvres", [&](const std::string& t) { Db(scene).Put(Integer(t), SHOT, shot, SHOT_GYRO_OUTVRES); }},
      {"outaspect", [&](const std::string& t) { Db(scene).Put(Number(t), SHOT, shot, SHOT_GYRO_OUTASP); }},
      {"padding",
       [&](const std::string& t) {
         double left = 1e30, right = -1e30, top = 1e30, bottom = -1e30;
         // Takes the first, third, fourth and sixth numbers: "0.1 1 0.2 0.3 1 0.4" gives left 0.1,
         // right 0.2, top 0.3 and bottom 0.4.
         std::sscanf(t.c_str(), "%lg %*g %lg %lg %*g %lg", &left, &right, &top, &bottom);
         Db(scene).Put(left, SHOT, shot, SHOT_PREPADL);
         Db(scene).Put(right, SHOT, shot, SHOT_PREPADR);
         Db(scene).Put(top, SHOT, shot, SHOT_PREPADT);
         Db(scene).Put(bottom, SHOT, shot, SHOT_PREPADB);
       }},
  };
  for (const XmlNodePtr& child : settings->children) {
    const auto found = appliers.find(child->name);
    // Elements without an applier are passed over. A repeated element is applied again, so the
    // later one counts.
    if (found != appliers.end()) found->second(child->text);
  }
  return true;
}
