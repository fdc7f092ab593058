#pragma once

#include <span>

#include "scene/db/address.h"
#include "scene/db/values.h"

class Scene;

/// Flags of the operations that delete keys; with neither, the key at the frame goes.
constexpr int kDeleteKeysOnward = 4;
constexpr int kDeleteAllKeys = 8;

/// The state that a sorted list of on/off keys gives at `frame`. Forward, a key holds from its frame on, and the state
/// is off before the first; backward, it holds up to its frame, and the state is off after the last.
bool IsOnAt(std::span<const EnableKey> keys, int frame, bool backward = false);

/// A view of a list of on/off keys in a scene. The list doesn't record its direction, so callers give it.
/// Edits go into the open transaction.
class BinKey {
 public:
  BinKey(Scene& scene, const Address& list) : scene_(scene), list_(list) {}

  std::span<const EnableKey> Keys() const;
  /// The state of the key at `frame`, or else of the nearest one after it (`forward`) or before it.
  bool IsOnNear(int frame, bool forward) const { return IsOnAt(Keys(), frame, forward); }

  /// Makes the state at `frame` equal `on` by adding, changing or removing at most one key.
  void SetKey(int frame, bool on, bool backward = false);
  /// Returns false when a single key was asked for and none is at `frame`.
  bool DeleteKeys(int frame, int flags, bool backward = false);
  /// Turns the list into its equivalent in the other direction. An on key at `edgeFrame`, where the old direction
  /// starts, is dropped; a state left on at the open end gets a key at `boundaryFrame`, unless that is negative.
  void Reverse(bool toBackward, int boundaryFrame, int edgeFrame);

 private:
  Scene& scene_;
  Address list_;
};
