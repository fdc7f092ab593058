// Scene values as scripts see them: in the axes that `axisMode` asks for, in degrees where the scene keeps radians, and
// animated through key tracks whose keys the suffixes IsKeyed, KeyType and Animated address.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/math/handed.h"
#include "script/lang/value.h"

/// Bits of KeyedAttribute::flags.
inline constexpr int KA_READONLY = 0x1, KA_POINT = 0x2, KA_VECTOR = 0x4, KA_AXES = 0x8, KA_DEGREES = 0x10,
                     KA_FIELD_FRAME = 0x20, KA_UNLESS_TRACKER_STATUS = 0x40;
/// In KeyedAttribute's address: not used, or the current frame.
inline constexpr int KA_NONE = -1, KA_FRAME = -2;

/// A script attribute that is one typed value of a scene item. The address completes the caller's (class, item[,
/// second]): for the scene itself all three parts, after an item index a1 and a2, after a second index a1.
struct KeyedAttribute {
  std::string_view name;
  int flags;
  int a1 = KA_NONE, a2 = KA_NONE, a3 = KA_NONE;
};

/// The script's axis setting, -1 meaning the scene's. Out of range is a script error, and gives nothing.
std::optional<AxisMode> ScriptAxisMode(TslInterp& interp, int line = 0);

Vector VectorToScriptAxes(const Vector& v, AxisMode mode);
Vector VectorFromScriptAxes(const Vector& v, AxisMode mode);
/// `oneSided` composes the conversion on one side, for a placement in the world; otherwise the transform is
/// conjugated, for a change of axes on both sides.
Transform TransformToScriptAxes(const Transform& xf, AxisMode mode, bool oneSided);
Transform TransformFromScriptAxes(const Transform& xf, AxisMode mode, bool oneSided);

/// Flags of GetTransformAttribute: convert to the script's axes first, and then compose the conversion on one side.
inline constexpr int kTransformToScriptAxes = 0x2, kTransformOneSided = 0x4;
/// A named part of a transform ("trans", "rowA" … "rowP", "vec", "ang", x, y, z, rx, ry, rz, ax … pz) after `prefix`,
/// which the name must start with; with kTransformToScriptAxes in the script's axes (conjugated, or composed on one
/// side with kTransformOneSided). Null for any other name, or when the script's axis setting is out of range.
TslPtr GetTransformAttribute(TslInterp& interp, const Transform& transform, std::string_view name, int flags,
                             std::string_view prefix, int line);
/// Whether `name` after `prefix` names a part of a transform, before the transform is worked out.
bool IsTransformAttribute(TslInterp& interp, std::string_view name, std::string_view prefix, int line);

/// Flags of GetVectorAttribute and the flag form of VectorFromScriptAxes: without sign, and (reading) in the script's
/// axes.
inline constexpr int kVectorAbsolute = 0x1, kVectorToScriptAxes = 0x2;
/// "vec", or "x", "y", "z" as numbers, of a vector after `prefix`, which the name must start with; with
/// kVectorToScriptAxes in the script's axes, with kVectorAbsolute without sign. Null for any other name, or when the
/// script's axis setting is out of range.
TslPtr GetVectorAttribute(TslInterp& interp, const Vector& vector, std::string_view name, int flags,
                          std::string_view prefix, int line);
/// Turns a vector from the script's axes into the scene's, in place, and with kVectorAbsolute drops its signs. False,
/// leaving it alone, when the script's axis setting is out of range.
bool VectorFromScriptAxes(TslInterp& interp, Vector& vector, int flags, int line);

/// Null when the name is not in the table or the stored type isn't one a script can have.
TslPtr GetKeyedAttribute(TslInterp& interp, std::string_view name, std::span<const KeyedAttribute> table, int line,
                         int sceneClass, int item, int second = -1);
/// False when the name is unknown or read-only, or the value of the wrong kind.
bool SetKeyedAttribute(TslInterp& interp, const TslPtr& value, std::string_view name,
                       std::span<const KeyedAttribute> table, int sceneClass, int item, int second = -1);

// Attributes that scripts define for a whole class of item, with a default, and set on each item. `attribute` is the
// class's per-item list of [name, value] pairs (OBJ_UATTR, TRACKER_UATTR).

/// The position of `name` (in any letter case) in the class's list of definitions, -1 when it has none.
int FindUserAttributeDef(TslInterp& interp, int sceneClass, std::string_view name);
/// AddAttr, RemAttr and DefAttr. False when `name` is none of them or the arguments don't fit.
bool UserAttributeCall(std::string_view name, int sceneClass, int attribute, const TslCall& call, TslPtr& result);
/// The item's own value, else the class's default; nothing when neither is a number or a text.
TslPtr GetUserAttribute(TslInterp& interp, int sceneClass, int item, int attribute, std::string_view name, int line);
/// False when the name isn't defined for the class, or the value is neither a number nor a text.
bool SetUserAttribute(TslInterp& interp, int sceneClass, int item, int attribute, std::string_view name,
                      const TslPtr& value);
