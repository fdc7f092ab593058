#pragma once

#include <optional>
#include <span>
#include <vector>
#include "core/math/vector.h"
#include "scene/db/bin_key.h"
#include "scene/items/scene_db.h"

/// The curve through keys in frame order: a natural cubic spline through each run that a linear key ends, constant
/// outside the keys. A key that doesn't come after the one before it is ignored.
class KeySpline {
 public:
  struct Knot {
    int frame;
    double value;
    bool linear;
  };
  explicit KeySpline(std::span<const Knot> knots);
  /// 0 without keys.
  double At(double frame) const;

 private:
  std::vector<double> frames_, values_, curvatures_;
};

/// Reads and edits one animated value: a list of GenKey with up to three components, sorted by frame, whose default
/// element is the value while there are no keys. Make one on the stack for a few operations; it caches the
/// interpolation, and so doesn't notice changes made behind its back. Edits go into the open transaction.
class GenKeyTrack {
 public:
  GenKeyTrack(Scene& scene, const Address& list) : scene_(scene), list_(list) {}

  /// Replaces what is at the address by an empty track.
  void Create(const Vector& defaultValue, KeyType type = KEY_LINEAR);
  void Create(double defaultValue, KeyType type = KEY_LINEAR) { Create({defaultValue, 0, 0}, type); }

  double Get(int frame) const { return Component(0, frame); }
  MvPoint Get2(int frame) const { return {Component(0, frame), Component(1, frame)}; }
  Vector Get3(int frame) const { return {Component(0, frame), Component(1, frame), Component(2, frame)}; }

  /// Return the key's index. A new key takes the type of the key before it.
  int SetKey(int frame, double value) { return SetKey3(frame, {value, 0, 0}); }
  int SetKey2(int frame, const MvPoint& value) { return SetKey3(frame, {value.x, value.y, 0}); }
  int SetKey3(int frame, const Vector& value);
  /// `flags`: kDeleteAllKeys, kDeleteKeysOnward or 0. With `leaveDefault` an emptied track gets its default as a key
  /// at frame 0, and the result says whether it did.
  bool DeleteKeys(int frame, int flags, bool leaveDefault = false);
  /// Multiplies the first component of every key.
  void ScaleKeys(double factor);

  std::span<const GenKey> Keys() const;
  int Count() const { return static_cast<int>(Keys().size()); }
  /// The index of the key at exactly that frame, or -1.
  int FindKey(int frame) const { return FindKey(Keys(), frame); }
  static int FindKey(std::span<const GenKey> keys, int frame);
  bool IsKeyed(int frame) const { return FindKey(frame) >= 0; }
  int GetKeyType(int index) const;
  void SetKeyType(int index, int type);
  bool IsConstant() const;

 private:
  double Component(int component, int frame) const;
  /// Builds the interpolation tables of the first `components` components that lack them; a get asks for as many
  /// as it reads, so a track of one component never builds the others.
  void BuildTables(int components) const;
  void Invalidate();

  Scene& scene_;
  Address list_;
  mutable std::optional<KeySpline> splines_[3];
};

/// A track one level deeper in the scene differs only in its address.
using GenKeySubTrack = GenKeyTrack;

/// The animated value at an address of the scene.
template <class... At>
GenKeyTrack TrackAt(MrvI& scene, const At&... at) {
  return {Db(scene), Address(at...)};
}
