#pragma once

#include <string_view>

#include "scene/db/scene.h"

constexpr GenKey LinearDefault(double a, double b = 0, double c = 0) { return {{a, b, c}, -1, KEY_LINEAR}; }
constexpr GenKey SmoothDefault(double a, double b = 0, double c = 0) { return {{a, b, c}, -1, KEY_SMOOTH}; }

/// Gives an item the attributes that it lacks, for a new item or one from an older project. Attributes are only ever
/// added at the end of a table, so those it lacks are those beyond its count; gaps before that are meant.
class AttributeFiller {
 public:
  AttributeFiller(Scene& scene, const Address& item) : scene_(scene), item_(item), count_(scene.Count(item)) {}

  /// A filler that writes every attribute that is absent, wherever it lies.
  static AttributeFiller OfGaps(Scene& scene, const Address& item) {
    AttributeFiller filler(scene, item);
    filler.count_ = 0;
    return filler;
  }

  /// Whether the item ended before `attribute` when the filler was made.
  bool Lacked(int attribute) const { return count_ <= attribute; }
  /// Whether `attribute` is still to be written, which then counts as a change.
  bool Needs(int attribute) { return Counted(Lacked(attribute) && !scene_.Has(item_, attribute)); }
  bool Counted(bool change) {
    changes += change;
    return change;
  }

  template <class T>
  void Value(int attribute, const T& value) {
    if (Needs(attribute)) scene_.Put(value, item_, attribute);
  }
  template <class T>
  void Values(std::initializer_list<int> attributes, const T& value) {
    for (const int attribute : attributes) Value(attribute, value);
  }
  template <class T>
  void List(int attribute, const T& defaultElem) {
    if (Needs(attribute)) scene_.NewList(defaultElem, item_, attribute);
  }
  void Text(int attribute, std::string_view text);
  void EmptyTexts(std::initializer_list<int> attributes);
  void Tables(std::initializer_list<int> attributes);
  void FreshId(int attribute);
  /// A key track with one key at frame 0, which holds the default's values or else `value`.
  void KeyedTrack(int attribute, const GenKey& defaultKey);
  void KeyedTrack(int attribute, const GenKey& defaultKey, double value);

  int changes = 0;

 private:
  Scene& scene_;
  Address item_;
  int count_;
};

/// Puts a key track with one key at frame 0 in place of whatever is at the address.
void NewKeyedTrack(Scene& scene, const Address& at, const GenKey& defaultKey, GenKey key);
