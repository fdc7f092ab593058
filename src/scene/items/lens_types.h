// The twelve lens types and their parameter tables. A type outside 1..12 is a fatal check: test what comes from a
// file or a script with IsLensType first.
#pragma once

#include <span>

#include "scene/items/lens_params.h"

/// The stored numbers. In the Std. types the polynomial undistorts; in their plain twins it distorts.
inline constexpr int kLensClassic = 1, kLensRadial4 = 2, kLensAnamorphic6 = 3, kLensRadialSquash = 4,
                     kLensMergedAnamorphic6 = 5, kLensStdRadial4 = 6, kLensStdAnamorphic6 = 7,
                     kLensStdMergedAnamorphic6 = 8, kLensFisheyeStereographic = 9, kLensFisheyeEquidistant = 10,
                     kLensFisheyeEquisolid = 11, kLensFisheyeOrthographic = 12;
inline constexpr int kLensTypeCount = 12;

/// Types of one family share a parameter table.
enum class LensFamily { Classic, Radial4, Anamorphic6, RadialSquash, MergedAnamorphic6, Fisheye };

constexpr bool IsLensType(int type) { return type >= 1 && type <= kLensTypeCount; }
LensFamily LensFamilyOf(int type);
/// Whether the type has an anamorphic distance.
bool IsAnamorphicLens(int type);

const char* LensTypeName(int type);
/// The name shown for a stored lens model number: "Undefined" for 0, null above 12.
const char* LensModelName(unsigned type);
/// The place of a type in a drop-down list (0 for an unknown type), and the type at a place.
int LensTypePosition(int type);
int LensTypeAtPosition(int position);
/// The lens type of new shots and objects: the one the "lens" preference names by its place in the list of models,
/// Classic when its number (a script's or a preferences file's) names none.
int DefaultLensType();

int LensParamCount(int type);
/// Null for an index outside the table.
const char* LensParamName(int type, int index);
/// 1 for the scale-like parameters, else 0.
double LensParamDefault(int type, int index);
/// What a parameter is multiplied by when image coordinates are rescaled by x.
double LensParamRescaleFactor(int type, int index, double x);
/// The horizontal centre, which the vertical one follows; -1 for the Classic lens.
int LensCenterParamIndex(int type);
/// The centre and rotation parameters; every index of a type without a table.
bool IsLensPlacementParam(int type, int index);

/// Whether every parameter has its default. False for the Classic lens.
bool IsLensIdentity(int type, std::span<const double> params);
inline bool AnamorphicIsIdentity(std::span<const double> params) { return IsLensIdentity(kLensAnamorphic6, params); }
inline bool MergedAnamorphicIsIdentity(std::span<const double> params) {
  return IsLensIdentity(kLensMergedAnamorphic6, params);
}

/// A lens of the type with every parameter at its default.
LensParams DefaultLensParams(int type);
