/*
 * Returns an object's settings, or one shared set of defaults for an index outside the list.
 */
#include "engine/estimate/estimate_settings.h"

const ObjectEstimateSettings& EstimateSettings::For(int object) const {
  static const ObjectEstimateSettings defaults;
  return object >= 0 && object < static_cast<int>(objects.size()) ? objects[object] : defaults;
}
