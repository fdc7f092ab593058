/*
 * Builds and refills the preprocessor curve attributes of an item. A reset replaces the point
 * table and the corner list of each curve, so it doesn't depend on what they held. Curve n uses
 * the slot n places after SHOT_PREKURVE and SHOT_PREKURVECORNER, so those slots must stay
 * consecutive.
 */
#include "scene/project/shot_curves.h"

#include <array>

#include "scene/db/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/attribute_filler.h"

namespace {

// The char result makes the corner lists lists of char.
char DefaultCorner(int curve) { return curve == kSaturationCurve; }

}  // namespace

void CreateShotCurves(Scene& scene, const Address& item) {
  scene.NewList(0.0, Address(item, SHOT_PREKURVERANGE));
  for (int curve = 0; curve < kShotCurveCount; ++curve) {
    scene.NewNodeTab(Address(item, SHOT_PREKURVE + curve));
    scene.NewList(DefaultCorner(curve), Address(item, SHOT_PREKURVECORNER + curve));
  }
}

void ResetShotCurves(Scene& scene, const Address& item) {
  scene.Put(0, Address(item, SHOT_PREKURVEENA));
  const Address range(item, SHOT_PREKURVERANGE);
  if (!scene.Has(range)) scene.NewList(0.0, range);
  scene.PutList(std::array{0.0, 0.0, 1.0, 1.0}, range);
  for (int curve = 0; curve < kShotCurveCount; ++curve) ResetShotCurve(scene, item, curve);
}

void ResetShotCurve(Scene& scene, const Address& item, int curve) {
  const Address points(item, SHOT_PREKURVE + curve), corners(item, SHOT_PREKURVECORNER + curve);
  const GenKey origin = {{}, 0, KEY_LINEAR};
  scene.NewNodeTab(points);
  NewKeyedTrack(scene, {points, 0}, origin, LinearDefault(0, curve == kSaturationCurve ? 1 : 0));
  NewKeyedTrack(scene, {points, 1}, origin, LinearDefault(1, 1));
  scene.NewList(DefaultCorner(curve), corners);
  // One corner for each of the two points; they take the list's default, 1 for curve 4 and 0 for
  // the rest.
  scene.Insert(2, corners, 0);
}
