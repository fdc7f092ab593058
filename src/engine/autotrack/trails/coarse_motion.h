// Motion profiles, and the estimate of an object's image motion between two frames.
#pragma once

#include <string>
#include <vector>

#include "scene/db/values.h"

class MrvI;

/// How linking predicts where a blip goes: the "mest" value of a motion profile.
enum MotionMode : int { kMotionNone, kMotionEstimate, kMotionAreal, kMotionArealGrid, kMotionFlow };

struct MotionProfile {
  int code = 0;  ///< As in OBJ_COCO.
  std::string name;
};
/// In the order in which they are offered.
std::vector<MotionProfile> OfferedMotionProfiles();
/// Gives the object the profile and copies its settings into the object and its shot.
void SetMotionProfile(MrvI& scene, int object, int code);

/// From the object's shown trackers or, without any, from its strongest blips. Only reads the scene.
CoarseCoef EstimateCoarseMotion(const MrvI& scene, int object, int earlier, int later);
MvPoint ApplyMotionEstimate(const CoarseCoef& estimate, const MvPoint& uv);
