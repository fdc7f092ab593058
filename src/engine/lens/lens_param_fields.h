// How the advanced lens panels present each parameter of a lens type: its numeric field, where it sits, and whether
// it may be animated. The names and defaults themselves are in scene/items/lens_types.h.
#pragma once

#include <string>

#include "scene/items/lens_types.h"

/// May only be "Manual" or "Calculate": the centre and rotation parameters, and every index of a type without a table.
inline bool IsStaticLensParam(int type, int index) { return IsLensPlacementParam(type, index); }

/// How a field shows its value: a plain number, an angle (stored in radians, shown in degrees), or a real number
/// with no natural bounds.
enum class LensFieldKind { Number, Angle, Real };

/// A parameter's numeric field.
struct LensParamField {
  LensFieldKind kind = LensFieldKind::Number;
  double minimum = -25, initial = 0, maximum = 25, step = 0.001;
  int decimals = 6;
  double normalLow = -0.5, normalHigh = 0.5;  ///< values outside are drawn highlighted
};

LensParamField LensParamFieldOf(int type, int index);
/// The anamorphic distance ("Anam.Distance") and rolling shutter ("Rolling shutter") rows.
LensParamField AnamorphicDistanceField();
LensParamField RollingShutterField();

/// The page and row of a parameter in its panel; the anamorphic panels show nine rows a page.
struct LensParamPlace {
  int page = 0, row = 0;
};
LensParamPlace LensParamPlaceOf(int type, int index);
/// The row of the rolling shutter, and of the anamorphic distance (-1 where there is none), on the last page.
int RollingShutterRow(int type);
int AnamorphicDistanceRow(int type);

/// The title of a fisheye type's panel.
std::string FisheyeControlsTitle(int type);
