/*
 * Describes the twelve lens types in constant tables and answers questions about them by lookup. A
 * stored type number less one picks a row with the name, list position, family and parameter
 * table, and types of one family point at the same table. Queries that go straight to InfoOf
 * report an unknown type as a failed check, while those that may meet one test it first and give a
 * fallback.
 */
#include "scene/items/lens_types.h"

#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

struct ParamInfo {
  const char* name;
  // The power of the image scale that the parameter grows with; 0 means that rescaling leaves it
  // alone.
  int rescalePower = 0;
  double defaultValue = 0;
  // Set for centres and rotation. LensCenterParamIndex takes the first entry so marked as the
  // horizontal centre, so that one must stay ahead of the others in each table.
  bool placement = false;
};

constexpr ParamInfo kHCenter{"HCTR", 1, 0, true}, kVCenter{"VCTR", 1, 0, true}, kHScale{"HSCL", 0, 1},
    kVScale{"VSCL", 0, 1}, kRotation{"ROT", 0, 0, true};

constexpr ParamInfo kRadial4[] = {{"C2", 2}, {"U2", 1}, {"V2", 1}, {"C4", 4}, {"U4", 3}, {"V4", 3}, kHCenter, kVCenter};
constexpr ParamInfo kAnamorphic6[] = {{"CX02", 2}, {"CX22", 2}, {"CX04", 4}, {"CX24", 4}, {"CX44", 4}, {"CX06", 6},
                                      {"CX26", 6}, {"CX46", 6}, {"CX66", 6}, {"CY02", 2}, {"CY22", 2}, {"CY04", 4},
                                      {"CY24", 4}, {"CY44", 4}, {"CY06", 6}, {"CY26", 6}, {"CY46", 6}, {"CY66", 6},
                                      kHCenter,    kVCenter,    kHScale,     kVScale,     kRotation};
constexpr ParamInfo kRadialSquash[] = {{"Quadratic", 2},        {"Cubic", 3},     {"Quartic", 4},
                                       {"Eccentricity", 0, 1},  {"VScale", 0, 1}, {"H Center", 1, 0, true},
                                       {"V Center", 1, 0, true}};
constexpr ParamInfo kMerged6[] = {{"C02", 2}, {"C22", 2}, {"C04", 4}, {"C24", 4}, {"C44", 4}, {"C06", 6}, {"C26", 6},
                                  {"C46", 6}, {"C66", 6}, kHCenter,   kVCenter,   kHScale,    kVScale,    kRotation};
// The fisheye coefficients have power 0, so rescaling the image changes only the two centres.
constexpr ParamInfo kFisheye[] = {{"C2"},          {"C4"},           {"C6"},   {"C8"},
                                  {"Scale", 0, 1}, {"AngFac", 0, 1}, kHCenter, kVCenter};

struct TypeInfo {
  const char* name;
  // Each place from 0 to 11 occurs once, in another order than the rows: Radial+Squash is type 4
  // but stands at place 1.
  int position;
  LensFamily family;
  std::span<const ParamInfo> params;
};

// Row i describes stored type i + 1, so reordering the rows would change what stored numbers mean.
constexpr TypeInfo kTypes[kLensTypeCount] = {
    {"Classic", 0, LensFamily::Classic, {}},
    {"Radial 4th-order", 2, LensFamily::Radial4, kRadial4},
    {"Anamorphic 6th-order", 4, LensFamily::Anamorphic6, kAnamorphic6},
    {"Radial+Squash", 1, LensFamily::RadialSquash, kRadialSquash},
    {"Anamorphic, Merged 6th-order", 5, LensFamily::MergedAnamorphic6, kMerged6},
    {"Std. Radial 4th-order", 3, LensFamily::Radial4, kRadial4},
    {"Std. Anamorphic 6th-order", 6, LensFamily::Anamorphic6, kAnamorphic6},
    {"Std. Anamorphic, Merged 6th-order", 7, LensFamily::MergedAnamorphic6, kMerged6},
    {"Fisheye, Stereographic", 8, LensFamily::Fisheye, kFisheye},
    {"Fisheye, Equidistant", 9, LensFamily::Fisheye, kFisheye},
    {"Fisheye, Equisolid", 10, LensFamily::Fisheye, kFisheye},
    {"Fisheye, Orthographic", 11, LensFamily::Fisheye, kFisheye}};

/// Every reader of a stored type has checked it, so a type outside the tables is a fault of the caller: it is reported
/// as the failed check of the function that was asked, at that function's place.
const TypeInfo& InfoOf(int type, std::string_view check = "0",
                       std::source_location where = std::source_location::current()) {
  if (!IsLensType(type)) AssertFailed(check, where);
  return kTypes[type - 1];
}

// Passing `where` on makes a failed check name the caller of this overload. An index outside the
// table gives a blank entry with a null name, power 0 and default 0; it is returned by value
// because that entry is a temporary.
ParamInfo InfoOf(int type, int index, std::source_location where = std::source_location::current()) {
  const TypeInfo& info = InfoOf(type, "0", where);
  return index >= 0 && index < int(info.params.size()) ? info.params[index] : ParamInfo{nullptr};
}

}  // namespace

LensFamily LensFamilyOf(int type) { return InfoOf(type).family; }

bool IsAnamorphicLens(int type) {
  return LensFamilyOf(type) == LensFamily::Anamorphic6 || LensFamilyOf(type) == LensFamily::MergedAnamorphic6;
}

const char* LensTypeName(int type) { return InfoOf(type).name; }

// As the number is unsigned, a negative one arrives as a large value and gets null.
const char* LensModelName(unsigned type) {
  if (type == 0) return "Undefined";
  return type <= unsigned(kLensTypeCount) ? kTypes[type - 1].name : nullptr;
}

int LensTypePosition(int type) { return IsLensType(type) ? InfoOf(type).position : 0; }

int LensTypeAtPosition(int position) {
  const auto found = std::ranges::find(kTypes, position, &TypeInfo::position);
  return found == std::end(kTypes) ? kLensClassic : static_cast<int>(found - kTypes) + 1;
}

// The preference counts from 0 in the order of the stored numbers, not of the drop-down list: 3
// gives type 4, Radial+Squash.
int DefaultLensType() {
  const int type = PrefInt(Pref::lens) + 1;
  return IsLensType(type) ? type : kLensClassic;
}

int LensParamCount(int type) { return static_cast<int>(InfoOf(type).params.size()); }

const char* LensParamName(int type, int index) { return InfoOf(type, index).name; }

double LensParamDefault(int type, int index) { return InfoOf(type, index).defaultValue; }

// With x = 2, a C4 of power 4 gives 16, and a scale of power 0 gives 1.
double LensParamRescaleFactor(int type, int index, double x) { return std::pow(x, InfoOf(type, index).rescalePower); }

// This is 6 for the fourth-order radial types and 18 for the full anamorphic ones.
int LensCenterParamIndex(int type) {
  const auto params = InfoOf(type).params;
  return params.empty() ? -1
                        : static_cast<int>(std::ranges::find(params, true, &ParamInfo::placement) - params.begin());
}

// The range test comes first, since InfoOf would report an unknown type.
bool IsLensPlacementParam(int type, int index) {
  return !IsLensType(type) || type == kLensClassic || InfoOf(type, index).placement;
}

// Values beyond the table are ignored, so a whole advParams array can be passed; a span shorter
// than the table is no identity. The comparison is exact, without a tolerance.
bool IsLensIdentity(int type, std::span<const double> params) {
  const auto table = InfoOf(type, "lensty == LENSTYPE_PERSP").params;
  return !table.empty() && params.size() >= table.size() &&
         std::ranges::equal(params.first(table.size()), table, {}, {}, &ParamInfo::defaultValue);
}

LensParams DefaultLensParams(int type) {
  LensParams params;
  params.advLensType = type;
  for (int i = 0; i < LensParamCount(type); ++i) params.advParams[i] = LensParamDefault(type, i);
  return params;
}
