// The functions that make points, vectors, transforms and lists.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/math/handed.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/host.h"
#include "script/lang/list.h"

namespace {

using Call = const TslCall&;

// The most elements a script may ask a list or dictionary to hold or make room for. Without a limit an over-large
// request (IdentityMap(2e9) wants 8 GB) would end the program at a failed allocation, which the interpreter does not
// catch; refused here, it is a script error like any other.
constexpr int kLongestList = 50'000'000;
constexpr char kListTooLong[] = "List too long";

/// Whether a count asks for more than the limit. The count is compared as the number it is, before it is narrowed
/// to an integer: 3e9 or an infinity would otherwise come out of the narrowing as a negative integer and make an
/// empty list. A negative count or one that is not a number is not over the limit.
bool OverLongest(double count) { return count > kLongestList; }

TslPtr MakePoint(Call call) {
  return call.Matches("nn") ? call.Result(MvPoint{call.Number(0), call.Number(1)}) : nullptr;
}

TslPtr MakeVector(Call call) {
  return call.Matches("nnn") ? call.Result(Vector(call.Number(0), call.Number(1), call.Number(2))) : nullptr;
}

TslPtr MakeTransform(Call call) {
  if (call.Matches("n")) return call.Result(Transform::Scaling(Vector(1, 1, 1) * call.Number(0)));
  if (call.Matches("v")) return call.Result(Transform::Scaling(call.VectorAt(0)));
  if (!call.Matches("vvvv")) return nullptr;
  return call.Result(Transform::FromRows(call.VectorAt(0), call.VectorAt(1), call.VectorAt(2), call.VectorAt(3)));
}

template <Transform (*kRotation)(double)>
TslPtr Rotation(Call call) {
  return call.Matches("n") ? call.Result(kRotation(call.Number(0) * kPi / 180)) : call.NoSuchMember();
}

TslPtr Offset(Call call) {
  return call.Matches("v") ? call.Result(Transform::Translation(call.VectorAt(0))) : call.NoSuchMember();
}

/// Mangle takes the scene's own axes to those of an axis setting, -1 meaning the scene's; Demangle goes back.
template <bool kToUser>
TslPtr AxisChange(Call call) {
  if (!call.Matches("n")) return call.NoSuchMember();
  const int mode = call.Int(0) == -1 ? SceneAxisSetting(call.interp) : call.Int(0);
  if (mode < int(AxisMode::ZUp) || mode > int(AxisMode::YUpLeft)) return call.Error("Axis mode out of range");
  Transform toInternal, toUser;
  GetAxisModeConversion(&toInternal, &toUser, AxisMode(mode));
  return call.Result(kToUser ? toUser : toInternal);
}

TslPtr IdentityMap(Call call) {
  if (!call.Matches("n")) return nullptr;
  if (OverLongest(std::rint(call.Number(0)))) return call.Error(kListTooLong);
  std::vector<int> values(std::max(call.Int(0), 0));
  std::iota(values.begin(), values.end(), 1);
  return NewIntListThing(call.interp, std::move(values), call.line);
}

/// A first argument makes room for that many elements; a second fills them.
MutableList* NewRoomyList(Call call, bool dictionary) {
  MutableList* list = new MutableList(call.interp, call.line, dictionary);
  if (call.Count() > 0) list->Reserve(TslTruncate(call.Number(0)));
  return list;
}

TslPtr MakeMutableList(Call call) {
  if (!call.Matches("|n?")) return nullptr;
  if (call.Count() > 0 && OverLongest(std::trunc(call.Number(0)))) return call.Error(kListTooLong);
  MutableList* list = NewRoomyList(call, false);
  const int count = call.Count() == 2 ? TslTruncate(call.Number(0)) : 0;
  for (int i = 0; i < count; ++i) list->Append(call.Has(1) ? call[1]->Clone() : nullptr);
  return list;
}

TslPtr MakeMutableDictionary(Call call) {
  if (!call.Matches("|n")) return nullptr;
  if (call.Count() > 0 && OverLongest(std::trunc(call.Number(0)))) return call.Error(kListTooLong);
  return NewRoomyList(call, true);
}

constexpr TslBuiltIn kMakerBuiltIns[] = {
    {"Point", "MakePoint", MakePoint},
    {"Vector", "MakeVector", MakeVector},
    {"Transform", "MakeTransform", MakeTransform},
    {"RotX", "SpecialTransform", Rotation<RotationX>},
    {"RotY", "SpecialTransform", Rotation<RotationY>},
    {"RotZ", "SpecialTransform", Rotation<RotationZ>},
    {"Offset", "SpecialTransform", Offset},
    {"Mangle", "SpecialTransform", AxisChange<true>},
    {"Demangle", "SpecialTransform", AxisChange<false>},
    {"IdentityMap", "IdentityMap", IdentityMap},
    {"MutableList", "MakeMutableList", MakeMutableList},
    {"MutableDictionary", "MakeMutableDictionary", MakeMutableDictionary},
};

}  // namespace

void RegisterMakerBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kMakerBuiltIns); }
