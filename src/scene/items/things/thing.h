#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/color.h"
#include "core/math/transform.h"
#include "scene/items/things/thing_kind.h"

class MrvI;
class Thing;
using ThingPtr = std::unique_ptr<Thing>;

/// Bits of Thing::Capabilities.
inline constexpr int TC_OBJECT = 1, TC_MOVE = 2, TC_ROTATE = 4, TC_SCALE = 8, TC_DELETE = 16, TC_CAMERA = 32,
                     TC_SEGMENTS = 64, TC_COLOR = 128, TC_HIDE = 256, TC_EXPORT = 512, TC_PIVOT = 1024;

/// Three numbers as the user sees them: in the scene's axis setting, or pan, tilt and roll in radians.
enum class ThingChannel { Position, Rotation, Scale, Segments, Pivot };

/// An absent component counts as 0, except that it leaves the position of anything but an object as it is.
struct ChannelValue {
  std::optional<double> x = {}, y = {}, z = {};
  bool relative = false;  ///< Adds to such a position in place of replacing it.
};

/// A handle to one item of a scene, or one part of it, with the same operations whatever it is. It holds only an
/// index, so don't keep one across a change that adds or deletes items. Writes go into the caller's transaction. What
/// a kind doesn't support does nothing, or gives the default shown here.
class Thing {
 public:
  Thing(MrvI& scene, int index) : scene_(scene), index_(index) {}
  virtual ~Thing() = default;

  virtual ThingPtr Clone() const;
  virtual ThingKind Kind() const = 0;
  int Index() const { return index_; }
  bool Equals(const Thing& other) const { return Kind() == other.Kind() && Index() == other.Index(); }
  virtual int Capabilities() const = 0;
  bool Can(int mask) const { return Capabilities() & mask; }
  /// The whole item, when this names a part of a flex or curve.
  virtual ThingPtr WholeThing() const { return nullptr; }

  virtual int MeshIndex() const { return -1; }
  virtual int TrackerIndex() const { return -1; }
  virtual int ObjectIndex() const { return -1; }
  virtual int FlexIndex() const { return -1; }
  virtual int CurveIndex() const { return -1; }
  /// The number of a light or checkline.
  virtual int ItemNumber() const { return -1; }
  virtual int PartIndex() const { return -1; }
  virtual int OwnerObject() const { return -1; }

  virtual std::string GetName() const = 0;
  virtual void SetName(std::string_view) {}
  virtual void Delete() {}
  virtual PackedColor GetColor() const { return 0; }
  virtual void SetColor(PackedColor) {}
  virtual bool IsHidden() const { return false; }
  virtual void SetHidden(bool) {}
  virtual bool IsExportable() const { return true; }
  virtual void SetExportable(bool) {}

  // Placement. The world transform is the local one followed by the parent's.
  virtual Transform LocalTransform(int /*frame*/) const { return {}; }
  virtual void SetLocalTransform(int /*frame*/, const Transform&) {}
  virtual Transform ParentTransform(int /*frame*/) const { return {}; }
  Transform WorldTransform(int frame) const;
  void SetWorldTransform(int frame, const Transform& world);
  /// Scales the item, and its position about the world's origin, and then moves it by `change`.
  virtual void ApplyTransform(int frame, const Transform& change, double scale = 1);
  virtual bool IsKeyed(int /*frame*/) const { return false; }
  virtual Vector GetScale() const { return {1, 1, 1}; }
  virtual void SetScale(const Vector&) {}
  virtual Vector GetPivot() const { return {}; }
  virtual void SetPivot(const Vector&) {}
  /// Nothing when the handle stands for several items.
  virtual std::optional<Vector> GetChannel(ThingChannel channel, int frame) const;
  virtual void SetChannel(ThingChannel channel, int frame, const ChannelValue& value);

 protected:
  /// Between the stored axes and the user's.
  Vector Shown(const Vector& stored) const;
  Vector Stored(const Vector& shown) const;

  MrvI& scene_;
  int index_;
};

/// A handle of a kind from THING_TRACKER to THING_CONSTRAINT, with the index packed as the kind asks; null when there
/// is no such item. Either object kind gives whichever the object is.
ThingPtr MakeThing(MrvI& scene, int kind, int index);
ThingPtr MakeMultiMeshThing(MrvI& scene, std::vector<int> meshes);

/// The one selected tracker, else the selected mesh (or with `allowMulti`, meshes), else the selected item of any
/// other kind; null when there is none.
ThingPtr MakeSelectionThing(MrvI& scene, bool allowMulti = false);
/// One handle for each selected item. Selected meshes hide the rest unless `withTrackers`.
std::vector<ThingPtr> MakeSelectionThings(MrvI& scene, bool withTrackers);
/// Makes the item the whole selection; null deselects everything. Needs a transaction.
void SelectThing(MrvI& scene, const Thing* thing);
