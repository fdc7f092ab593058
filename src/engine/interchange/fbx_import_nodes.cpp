// Cameras, moving objects and lights of an FBX import.
#include <cmath>

#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/matte_services.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/interchange/fbx_import.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

// Turns the cameras, moving nodes and lights of an FBX model into scene items. Cameras and moving
// nodes take one route: an object is made or reused, its node is noted in objectNodes_ under the
// object's index, and SamplePath keys its path over the import's frames. A camera also gets its
// aspect ratio and field of view from the film size, while a light is placed once, without keys.
// Skins must be read after these nodes, because ReadSkin finds a cluster's object by searching
// objectNodes_ for its node.
constexpr double kMillimetresPerInch = 25.4;
constexpr int kApertureVertical = 2, kApertureFocalLength = 3;
constexpr int kDirectionalLight = 1, kSpotLight = 2, kAreaLight = 3, kVolumeLight = 4;

/// Of channels from 0 to 255.
int PackColor(const Vector& rgb) {
  // Clamping comes before the shifts below, so a channel can't spill into its neighbour's byte:
  // 300 becomes 255 and -5 becomes 0. With x in the lowest byte, (255, 128, 0) packs to 0x0080FF.
  const auto channel = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
  return channel(rgb.x) | channel(rgb.y) << 8 | channel(rgb.z) << 16;
}

// Compares exactly, with no tolerance: the smallest difference in one frame makes SamplePath key
// the whole range.
bool SameTransform(const Transform& a, const Transform& b) {
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; i < 3; ++i) {
      if (!(a[row][i] == b[row][i])) return false;  // a NaN differs
    }
  }
  return true;
}

}  // namespace

// Bakes the node's global transform into one sample per frame, so the file's own curves and key
// times are not carried over.
void FilmImporter::SamplePath(const FbxSceneObject& node, int object, bool cameraLike) {
  std::vector<Transform> samples;
  for (int frame = firstFrame; frame <= lastFrame; ++frame) {
    samples.push_back(ConvertTransform(model_->GlobalTransform(node, TimeOfFrame(frame)), cameraLike));
  }
  // An empty range still places the object, as the file has it at the first frame.
  if (samples.empty())
    samples.push_back(ConvertTransform(model_->GlobalTransform(node, TimeOfFrame(firstFrame)), cameraLike));
  // Samples are compared with the first one, not with their neighbours, so a slow drift still
  // counts as motion. Over frames 1 to 100 a still node gets one key at frame 1, a moving one gets
  // 100.
  const bool still = std::ranges::all_of(samples, [&](const Transform& t) { return SameTransform(t, samples[0]); });
  for (size_t i = 0; i < (still ? 1 : samples.size()); ++i) {
    Objects(scene_).SetObjTransform(object, firstFrame + int(i), XfKey{samples[i], KEY_KEYED, DefaultKeyTypeMask()},
                                    PATH_SEED);
  }
  Objects(scene_).InterpolateObjPath(object, true, true);
}

// Gives the horizontal field of view in radians. Without a usable film size it is pi/4, which is
// 45 degrees.
double FilmImporter::CameraFOV(const FbxSceneObject& camera, int frame) const {
  const double width = camera.Number("FilmWidth", 0) * kMillimetresPerInch;
  const double height = camera.Number("FilmHeight", 0) * kMillimetresPerInch;
  if (!(width > 0 && height > 0)) return kPi / 4;
  const int64_t time = TimeOfFrame(frame);
  switch (int(camera.Number("ApertureMode", 0))) {
    case 0:
    case 1: return Radians(model_->Animated(camera, "FieldOfView", 0, time, 45));
    case kApertureVertical: {
      // The file's angle is vertical here, and the film's proportions widen it: 45 degrees on film
      // 1.5 times as wide as high gives 2 * atan(1.5 * tan(22.5)), about 63.7 degrees.
      const double vertical = Radians(model_->Animated(camera, "FieldOfView", 0, time, 45));
      return 2 * std::atan(width / height * std::tan(vertical / 2));
    }
    // Width and focal length must both be in millimetres: film 36 wide with a 35 lens gives 2 *
    // atan(18 / 35), about 54.4 degrees.
    case kApertureFocalLength: return 2 * std::atan(width / 2 / model_->Animated(camera, "FocalLength", 0, time, 35));
    default: return 0;
  }
}

void FilmImporter::ReadCamera(const FbxSceneObject& node, const FbxSceneObject& camera) {
  if (verbosity >= 2) Log("Reading camera %s\n", node.name.c_str());
  int object = -1;
  // Only one camera may take over the active object's camera; clearing the flag gives the next one
  // an object of its own.
  if (reuseCamera && Focus(scene_).ActiveObject() >= 0) {
    object = Objects(scene_).GetObjCamera(Focus(scene_).ActiveObject());
    reuseCamera = 0;
    if (verbosity >= 2) Log("---using existing Moravelle camera\n");
  } else {
    object = Objects(scene_).NewCamera();
  }
  Objects(scene_).SetObjName(object, node.name);
  const int shot = Objects(scene_).GetObjShot(object);
  // Indices skipped by the resize hold nullptr, which the skin import checks for before it uses a
  // node.
  if (object >= int(objectNodes_.size())) objectNodes_.resize(object + 1, nullptr);
  // Only the address is kept, so the model's objects must stay where they are until the skins are
  // done.
  objectNodes_[object] = &node;

  const double width = camera.Number("FilmWidth", 0) * kMillimetresPerInch;
  const double height = camera.Number("FilmHeight", 0) * kMillimetresPerInch;
  if (width > 0 && height > 0) {
    // SHOT_REFASP is written but SHOT_ASPECT is compared, since UpdatePrepAspect comes between
    // them. FixUpAspect needs the old value, so it has to be read before the Put.
    const double before = Db(scene_).Get<double>(SHOT, shot, SHOT_ASPECT);
    Db(scene_).Put(width / height, SHOT, shot, SHOT_REFASP);
    UpdatePrepAspect(scene_, shot);
    const double after = Db(scene_).Get<double>(SHOT, shot, SHOT_ASPECT);
    if (after != before) {
      FixUpAspect(scene_, shot, before);
      if (verbosity >= 2) Log("Aspect ratio %g, originally %g\n", after, before);
    }
  } else {
    Log("*** No aperture data in FBX file, camera aspect ratio and field of view can not be set. ***\n");
  }
  SetShotRange(shot);
  SamplePath(node, object, true);

  std::vector<double> fovs;
  // The max gives at least one value even for an empty range, as fovs[0] is read below.
  for (int frame = firstFrame; frame <= std::max(firstFrame, lastFrame); ++frame)
    fovs.push_back(CameraFOV(camera, frame));
  const bool animated = std::ranges::any_of(fovs, [&](double fov) { return !(fov == fovs[0]); });
  if (verbosity >= 2) Log("First FOV is %g, %s animated\n", Degrees(fovs[0]), animated ? "is" : "not");
  for (size_t i = 0; i < (animated ? fovs.size() : 1); ++i) {
    Objects(scene_).SetObjSeedFOV(object, firstFrame + int(i), fovs[i], KEY_KEYED);
  }
  Objects(scene_).InterpolateObjFOV(object, true, true);
  ++cameraCount;
}

void FilmImporter::ReadMovingObject(const FbxSceneObject& node) {
  if (verbosity >= 2) Log("Reading moving object %s\n", node.name.c_str());
  const int object = Objects(scene_).NewObject(true);
  Objects(scene_).SetObjName(object, node.name);
  if (object >= int(objectNodes_.size())) objectNodes_.resize(object + 1, nullptr);
  objectNodes_[object] = &node;
  SamplePath(node, object, false);
}

// Area and volume lights return before NewLight, so they leave no item behind. Types not named
// here become point lights, as spot lights do.
void FilmImporter::ReadLight(const FbxSceneObject& node, const FbxSceneObject& light) {
  const int type = int(light.Number("LightType", 0));
  int kind = LITE_KIND_OMNI;
  if (type == kDirectionalLight) {
    kind = LITE_KIND_DIRECTIONAL;
  } else if (type == kSpotLight) {
    Log("Spot light %s converted to point\n", node.name.c_str());
  } else if (type == kAreaLight) {
    return Log("*** Area light %s not supported, ignored\n", node.name.c_str());
  } else if (type == kVolumeLight) {
    return Log("*** Volumetric light %s not supported, ignored\n", node.name.c_str());
  }
  // A file's light shines along its node's -y, which becomes the light's -z here: a directional light sits that far
  // back along its +z, as ours do. A light is not animated here: it stands where the node's own values put it.
  Vector scaling;
  const Transform worldFromLight = ConvertTransform(model_->GlobalTransform(node, kFbxStaticTime), false, &scaling);
  const int lite = Lights(scene_).NewLight();
  Lights(scene_).SetLightName(lite, node.name);
  Db(scene_).Put(kind, LITE, lite, LITE_KIND);
  Db(scene_).Put(int(light.Number("CastShadows", 0) != 0), LITE, lite, LITE_SHADOWS);
  // A directional light ignores the node's translation: with a world size of 100 and a z axis of
  // (0, 0, 1) it stands at (0, 0, 100).
  const Vector position =
      kind == LITE_KIND_DIRECTIONAL ? worldFromLight.row[2] * PrefDouble(Pref::worldSize) : worldFromLight.t;
  Db(scene_).Put(position, LITE, lite, LITE_POS);
  // Intensity is a percentage; 100 gives full channels.
  const double intensity = light.Number("Intensity", 100) * 2.55;
  const Vector color{light.Number("Color", 1, 0), light.Number("Color", 1, 1), light.Number("Color", 1, 2)};
  Db(scene_).Put(PackColor(color * intensity), LITE, lite, LITE_COLOR);
}
