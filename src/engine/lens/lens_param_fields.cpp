/*
 * Decides how the panels show a lens type's parameters: the bounds, precision and normal range of
 * a numeric field, and the page and row it sits on. A field is chosen by lens family first and
 * then, in some families, by the parameter's name; whatever matches nothing keeps LensParamField's
 * own defaults. The rolling shutter and anamorphic distance have functions of their own for both
 * field and row.
 */
#include "engine/lens/lens_param_fields.h"

#include <limits>
#include <string_view>

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr int kRowsPerPage = 9;

// A parameter without a name matches nothing. The null test must come first, as comparing a
// string_view with a null pointer is undefined.
bool Named(int type, int index, std::string_view name) {
  const char* own = LensParamName(type, index);
  return own && name == own;
}

}  // namespace

LensParamField LensParamFieldOf(int type, int index) {
  LensParamField field;
  switch (LensFamilyOf(type)) {
    case LensFamily::Anamorphic6:
    case LensFamily::MergedAnamorphic6:
      if (Named(type, index, "HSCL") || Named(type, index, "VSCL")) {
        // An assignment like this replaces the whole field, so members left out go back to
        // LensParamField's defaults, such as a step of 0.001.
        field = {.minimum = 0.1, .initial = 1, .maximum = 10, .decimals = 3, .normalLow = 0.8, .normalHigh = 1.2};
      } else if (Named(type, index, "ROT")) {
        field = {.kind = LensFieldKind::Angle,
                 .minimum = -15 * kDegree,
                 .maximum = 15 * kDegree,
                 .decimals = 3,
                 .normalLow = -2 * kDegree,
                 .normalHigh = 2 * kDegree};
      }
      break;
    case LensFamily::Radial4: field.initial = LensParamDefault(type, index); break;
    case LensFamily::RadialSquash:
      if (Named(type, index, "Eccentricity")) {
        field = {.minimum = -10, .initial = 1, .maximum = 10, .decimals = 4, .normalLow = -10, .normalHigh = 10};
      } else if (Named(type, index, "VScale")) {
        field = {.minimum = 0.2, .initial = 1, .maximum = 5, .decimals = 4, .normalLow = 0.8, .normalHigh = 1.2};
      }
      break;
    case LensFamily::Fisheye:
      if (Named(type, index, "Scale")) {
        field = {.minimum = 0, .initial = 1, .maximum = 20};
      } else if (Named(type, index, "AngFac")) {
        field = {.minimum = 0, .initial = 1, .maximum = 2};
      }
      // Widening the normal range to the full bounds keeps allowed fisheye values from being
      // highlighted: AngFac gets 0 to 2, and a parameter matched by neither name gets -25 to 25.
      field.normalLow = field.minimum;
      field.normalHigh = field.maximum;
      break;
    case LensFamily::Classic: break;
  }
  return field;
}

LensParamField AnamorphicDistanceField() {
  const double most = std::numeric_limits<float>::max();
  return {.kind = LensFieldKind::Real,
          .minimum = -most,
          .initial = 0,
          .maximum = most,
          .decimals = 3,
          .normalLow = -most,
          .normalHigh = most};
}

LensParamField RollingShutterField() {
  return {.minimum = -1.25, .initial = 0, .maximum = 1.25, .decimals = 4, .normalLow = -1.25, .normalHigh = 1.25};
}

LensParamPlace LensParamPlaceOf(int type, int index) {
  // With nine rows a page, index 8 is the last row of page 0, and index 20 falls on page 2, row 2.
  if (IsAnamorphicLens(type)) return {index / kRowsPerPage, index % kRowsPerPage};
  return {0, index};
}

int RollingShutterRow(int type) {
  if (IsAnamorphicLens(type)) return 6;
  // The parameters take rows 0 to count - 1, so the count itself is the first free row: row 4 for
  // a type with four.
  return LensParamCount(type);
}

int AnamorphicDistanceRow(int type) { return IsAnamorphicLens(type) ? 5 : -1; }

std::string FisheyeControlsTitle(int type) {
  switch (type) {
    case kLensFisheyeStereographic: return "Stereographic Fisheye Solver Controls";
    case kLensFisheyeEquidistant: return "Equidistant Fisheye Solver Controls";
    case kLensFisheyeEquisolid: return "Equisolid Fisheye Solver Controls";
    case kLensFisheyeOrthographic: return "Orthographic Fisheye Solver Controls";
    default: return "Unknown Fisheye Solver Controls?";
  }
}
