/*
 * Turns an option text into settings and prepares the state that an export works on: the document,
 * tables of nodes by object and mesh index, and the timing of the shot in hand. Parse walks the
 * text and hands each letter to SetOption. The context takes over the finished options as its
 * base, so the members initialised after it can already read them. UseShot then has to run for a
 * shot before TimeOf and Sample, which depend on the range, offset and tick rate it sets.
 */
#include "engine/interchange/fbx_context.h"
#include "scene/items/attributes/scene.h"

#include <cstdlib>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

/// A finer screen than this is a slip of the keyboard.
constexpr int kMostScreenRows = 1000;

void SetOption(FbxOptions& o, char letter, const std::string& value) {
  // The limits keep the number within an int on platforms with a 64-bit long, and leave room for
  // the subtraction under 'p'. Text that is no number reads as 0.
  const int whole = int(std::clamp<long>(std::strtol(value.c_str(), nullptr, 10), -1000000000, 1000000000));
  const double real = std::atof(value.c_str());
  switch (letter) {
    // clang-format off
    case 'F': o.formatDescription = value; break;
    case 'V': o.fileVersion = value; break;
    case 'm': o.markerLook = value; break;
    case 'u': o.unitName = value; break;
    case 'P': o.password = value; break;
    case 's': o.scale = real; break;
    case 'z': o.markerSize = real; break;
    case 'c': o.screenDistance = real; break;
    case 'H': o.cameraHeading = RotationY(Radians(real)); break;
    case 'B': o.frameNumbering = whole; break;
    case 'b': o.firstFrameNumber = whole; break;
    case 'w': o.shotSelection = whole; break;
    case 'r': o.squareResolution = whole; break;
    // The screen always has at least one row, even for 0 or a negative value.
    case 'v': o.screenRows = std::clamp(whole, 1, kMostScreenRows); break;
    case 'L': o.screenDistortion = whole; break;
    case 'g': o.distortionFromPreprocessor = whole; break;
    case 'G': o.uvScreenMode = whole; break;
    case 'R': o.rotationOrder = whole; break;
    case 't': o.textureFlags = whole; break;
    case 'D': o.anamorphicCompensation = whole; break;
    // Shifted to match the PointCache enum: 0 gives kOnlyIfNeeded, 1 kPc2 and 3 kSkins.
    case 'p': o.pointCacheSetting = whole - 1; break;
    // Each occurrence moves one form on, so "ff" selects kFocalLength.
    case 'f': ++o.fovForm; break;
    case 'e': o.embedMedia = 1; break;
    case 'C': o.clippingPlanes = 1; break;
    case 'S': o.screen = 1; break;
    case 'x': o.screenAlternate = 1; break;
    case 'T': o.trackers = 1; break;
    case 'a': o.transparencyTextures = 1; break;
    case 'q': o.quads = 1; break;
    case 'o': o.originalNumbering = 1; break;
    case 'M': o.uniqueNumbering = 1; break;
    default: break;
      // clang-format on
  }
}

}  // namespace

// A value comes before its letter, as "$value;letter", and stays in force until the next '$':
// "$2;sB" sets both the scale and the frame numbering to 2. A value can't contain a ';'.
FbxOptions FbxOptions::Parse(std::string_view text) {
  FbxOptions options;
  std::string value;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '$') {
      const size_t end = std::min(text.find(';', at), text.size());
      value = text.substr(at + 1, end - at - 1);
      at = end;
    } else {
      SetOption(options, text[at], value);
    }
  }
  return options;
}

FbxExportContext::FbxExportContext(MrvI& exported, const FbxOptions& options)
    : FbxOptions(options),
      scene(exported),
      mainCamera(Objects(scene).GetObjCamera(Focus(scene).ActiveObject())),
      document("Moravelle Scene", "Take 001", "Base Layer"),
      objectNodes(Db(scene).Count(OBJECT)),
      meshNodes(Db(scene).Count(MESH)),
      timeDefinition(TimeDefinitionOf(fileVersion)) {
  // A DXF file keeps our Z-up axes; any description that names its files does, whichever writer it picks.
  if (formatDescription.find("*.dxf") != std::string::npos) toFbxAxes = fromFbxAxes = Transform();
}

int FbxExportContext::TimeDefinitionOf(std::string_view fileVersion) {
  if (fileVersion.empty()) return 0;
  // "FBX201400" yields 2014 and so the legacy definition. A text too short to hold a year counts
  // as year 0, which is legacy too, unlike an empty one.
  const int year = fileVersion.size() >= 7 ? std::atoi(std::string(fileVersion.substr(3, 4)).c_str()) : 0;
  return year >= 2020 ? 0 : FbxTimeMode::kLegacyTimeDefinition;
}

RotationOrder FbxExportContext::NodeRotationOrder() const {
  using enum RotationOrder;
  // 1 and any number without a meaning give XYZ.
  return rotationOrder == 0 ? ZXY : rotationOrder == 2 ? ZYX : rotationOrder == 3 ? YXZ : XYZ;
}

double FbxExportContext::FarClip() const {
  const double set = Db(scene).Get<double>(SCENE, SCENE_PFAR);
  // A stored 0 means that no far plane is set; the fallback then follows `worldSize`, so that must
  // be up to date.
  return set != 0 ? set : PrefDouble(Pref::relFarClip) * worldSize;
}

void FbxExportContext::UseShot(int shot) {
  shotRate = Shots(scene).GetShotRate(shot);
  shotAspect = Shots(scene).GetShotAspect(shot);
  timeMode = FbxTimeMode::ForRate(shotRate);
  // ForRate is given only the rate, so the ticks of the file's time definition have to be put in
  // after it.
  timeMode.ticksPerSecond = FbxTimeMode::TicksPerSecond(timeDefinition);
  firstFrame = Shots(scene).GetShotStart(shot);
  lastFrame = Shots(scene).GetShotEnd(shot);
  frameOffset = firstFrameNumber;
  if (frameNumbering == kMatchImageFiles) {
    if (const std::optional<int> number = FirstImageFileNumber(scene, shot)) frameOffset = *number;
  } else if (frameNumbering != kAddNumber) {
    // With a first frame of 10 and the number 100, the offset is 90 and frame 10 becomes 100;
    // kAddNumber would make it 110. When kMatchImageFiles finds no image sequence, the number is
    // added in the same way.
    frameOffset -= firstFrame;
  }
}
