#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "core/math/color.h"
#include "core/math/transform.h"
#include "scene/db/address.h"
#include "scene/db/values.h"

class MrvI;

class GenKeyTrack;
enum class AxisMode;

/// The base of the access mixins, which exist only as parts of a MrvI. Their operations take valid item indices, write
/// into the caller's transaction, and answer -1 for "none".
template <class Mixin>
class SceneMixin {
 protected:
  SceneMixin() = default;
  // A part lives only inside its scene, which it finds from its own address: a copy would find none.
  SceneMixin(const SceneMixin&) = delete;
  SceneMixin& operator=(const SceneMixin&) = delete;

  MrvI& self() const;
};

/// The colour of an item that has none of its own.
inline constexpr PackedColor kDefaultItemColor = 0x818283;

/// The default element of an on/off list.
inline constexpr EnableKey kNoEnableKey{~0u};

/// Frames from `first` up to but not including `end`.
struct FrameSpan {
  int first = 0, end = 0;
  bool operator==(const FrameSpan&) const = default;
};
