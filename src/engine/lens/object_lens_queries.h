// Questions about the lens of a scene's camera.
#pragma once

#include <span>
#include <vector>

#include "engine/lens/solver_lens.h"
#include "scene/items/key_track.h"

class MrvI;

/// 1 / tan(fov / 2) at a frame: the `focal` of every lens mapping.
double ObjFocalFactor(const MrvI& scene, int object, int frame);
/// The evaluator of the lens at a frame, with the listed parameters of an advanced type put at their defaults.
SolverLens ObjSolverLens(const MrvI& scene, int object, int frame, std::span<const int> withoutParams = {});

/// What undistortion multiplies the vertical coordinate of the object's Classic lens by.
double ObjVertScale(const MrvI& scene, int object, int frame);
/// The ideal coordinates that a rectangle of the image covers.
MvRectD LensImageDomain(const MrvI& scene, int object, int frame, std::span<const int> withoutParams = {},
                        const MvRectD& rect = {-1, -1, 1, 1});
/// The image coordinates that a rectangle of ideal ones reaches.
MvRectD LensImageRange(const MrvI& scene, int object, int frame, std::span<const int> withoutParams = {},
                       const MvRectD& rect = {-1, -1, 1, 1});

/// Makes one parameter of the object's lens type an unanimated default, in the open transaction.
void ResetObjLensParam(MrvI& scene, int index, int object);

/// The key tracks of an item's lens parameters, for reading many frames.
struct AdvLensTracks {
  AdvLensTracks(Scene& scene, int lensType, const Address& firstSlot);
  LensParams At(int frame) const;

  int type;
  std::vector<GenKeyTrack> tracks;
};
