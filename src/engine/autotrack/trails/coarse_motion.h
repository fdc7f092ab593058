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

/// An object's 2-D motion between two frames, from its shown trackers or, without any, from a match of its strongest
/// blips that their neighbourhoods support. Only reads the scene.
class CoarseEstimator {
 public:
  explicit CoarseEstimator(const MrvI& scene) : scene_(scene) {}

  /// 1 when the estimate came from trackers or the profile matches no blips, 0 when blips were matched.
  int Estimate(int shot, int object, int earlier, int later);
  const CoarseCoef& Result() const { return estimate_; }

  // The object's motion profile, as Estimate reads it ("m1st", "n1st", "n2nd", "mmat", "mxad", "adjd", "cdis",
  // "mpan", "rctr"): distances in normalized image units, the tolerance in big blip sizes.
  int minimumSupport = 0, anchorCount = 0, partnerCount = 0, mostCandidates = 0, mostNeighbours = 0;
  double neighbourRadius = 0, neighbourTolerance = 0, largestPan = 0, anchorRegion = 0;

 private:
  CoarseCoef MatchBlips(int shot, int object, int earlier, int later) const;

  const MrvI& scene_;
  CoarseCoef estimate_;
};
MvPoint ApplyMotionEstimate(const CoarseCoef& estimate, const MvPoint& uv);
