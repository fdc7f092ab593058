#pragma once

#include <type_traits>

/// The slots of the root table. SCENE holds attributes; every other class holds items, each a table of attributes.
enum SceneClass : int {
  SCENE = 0,
  SHOT = 1,
  TRACKER = 2,
  OBJECT = 3,
  MESH = 4,
  EXTRA = 5,
  LITE = 6,
  BLIP = 7,  ///< One table for each shot, holding a list of blips for each frame.
  SPLINE = 8,
  SPLINK = 9,  ///< The vertex tracks of each spline.
  PREPSET = 10,
  FLEX = 11,
  CURVE = 12,
  CURVEKEY = 13,  ///< The control-point tracks of each curve.
  PHASE = 14,
  NOTE = 15,
  ADVCNS = 16,
};
constexpr int kSceneClassCount = 17;

template <class T>
concept AddressIndex = std::is_integral_v<T> || std::is_enum_v<T>;

/// Where something lies in a scene: up to five indices from the root, such as (TRACKER, tracker, attribute, frame).
/// Indices are integers or enumerators of any kind; -1 ends the address early. The empty address is the root table.
class Address {
 public:
  static constexpr int kMaxDepth = 5;

  template <AddressIndex... Index>
  requires(sizeof...(Index) <= kMaxDepth) constexpr Address(Index... indices) {
    [[maybe_unused]] int level = 0;
    ((indices_[level++] = static_cast<int>(indices)), ...);
  }

  /// An address below `parent`.
  template <AddressIndex... Index>
  requires(sizeof...(Index) > 0) constexpr Address(const Address& parent, Index... indices) : Address(parent) {
    int level = Depth();
    ((level < kMaxDepth ? void(indices_[level++] = static_cast<int>(indices)) : void()), ...);
  }

  /// The index at `level`, 0 to kMaxDepth; -1 past the end.
  constexpr int operator[](int level) const { return indices_[level]; }

  constexpr int Depth() const {
    int depth = 0;
    while (indices_[depth] != -1) ++depth;
    return depth;
  }

  /// The last index, and the address without it. Not for the empty address.
  constexpr int Last() const { return indices_[Depth() - 1]; }
  constexpr Address Parent() const {
    Address parent = *this;
    parent.indices_[Depth() - 1] = -1;
    return parent;
  }

  constexpr bool operator==(const Address&) const = default;

 private:
  int indices_[kMaxDepth + 1] = {-1, -1, -1, -1, -1, -1};
};
