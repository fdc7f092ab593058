/*
 * Answers questions about a camera's lens by gathering its parameters, field of view and shot
 * aspect from the scene and handing them to a SolverLens. The domain and range queries are mirror
 * images: one undistorts a rectangle's bounds, the other distorts them. AdvLensTracks instead
 * opens the key tracks once and can then be read at many frames.
 */
#include "engine/lens/object_lens_queries.h"

#include "scene/items/attributes/object.h"
#include "scene/items/lens_slots.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

double ObjFocalFactor(const MrvI& scene, int object, int frame) {
  return 1 / std::tan(Objects(scene).GetObjFOV(object, frame) / 2);
}

SolverLens ObjSolverLens(const MrvI& scene, int object, int frame, std::span<const int> withoutParams) {
  LensParams params = Objects(scene).GetObjLensParams(object, frame);
  // Changes a local copy, not the scene. Indices that the lens type has no name for are skipped.
  for (const int index : withoutParams) {
    if (LensParamName(params.advLensType, index)) params.advParams[index] = LensParamDefault(params.advLensType, index);
  }
  return SolverLens(params, Shots(scene).GetShotAspect(Objects(scene).GetObjShot(object)));
}

double ObjVertScale(const MrvI& scene, int object, int frame) {
  // (slope * (s - c) + c) / s with s and c the reciprocal tangents of half the squash angle and of half the field of
  // view, written as slope + c * (1 - slope) / s, which stays finite at a squash angle of 0.
  const double slope = Db(scene).Get<double>(OBJECT, object, OBJ_SQUASH_SLOPE);
  if (slope == 1) return 1;
  const double reciprocalS = std::tan(Db(scene).Get<double>(OBJECT, object, OBJ_SQUASH_FOV) / 2);
  // At a squash angle of 0 this is just the slope. When the squash angle equals the field of view,
  // the product of focal factor and tangent is 1, so the scale is 1 for any slope.
  return slope + ObjFocalFactor(scene, object, frame) * (1 - slope) * reciprocalS;
}

MvRectD LensImageDomain(const MrvI& scene, int object, int frame, std::span<const int> withoutParams,
                        const MvRectD& rect) {
  return ObjSolverLens(scene, object, frame, withoutParams).UndistortBounds(ObjFocalFactor(scene, object, frame), rect);
}

MvRectD LensImageRange(const MrvI& scene, int object, int frame, std::span<const int> withoutParams,
                       const MvRectD& rect) {
  return ObjSolverLens(scene, object, frame, withoutParams).DistortBounds(ObjFocalFactor(scene, object, frame), rect);
}

// The default is that of the object's present lens type, so the type has to be set before its
// parameters are reset.
void ResetObjLensParam(MrvI& scene, int index, int object) {
  const double value = LensParamDefault(Objects(scene).GetObjAdvLensType(object), index);
  SetLensParamValue(Db(scene), true, {OBJECT, object, OBJ_LENSPARAM + index}, value);
}

// The parameters lie in consecutive slots: track k is at the first slot's last component plus k.
AdvLensTracks::AdvLensTracks(Scene& scene, int lensType, const Address& firstSlot) : type(lensType) {
  for (int k = 0; k < LensParamCount(type); ++k) {
    tracks.emplace_back(scene, Address(firstSlot.Parent(), firstSlot.Last() + k));
  }
}

// Fills in just the lens type and its advanced parameters; other members of LensParams keep their
// initial values.
LensParams AdvLensTracks::At(int frame) const {
  LensParams params{.advLensType = type};
  for (size_t k = 0; k < tracks.size(); ++k) params.advParams[k] = tracks[k].Get(frame);
  return params;
}
