/*
 * Evaluates and edits keyed values stored as lists in the scene. Reads between keys go through a
 * KeySpline per component, built when first needed and kept in the track. Every edit here drops
 * those splines, since BuildTables never rebuilds one that exists.
 */
#include "scene/items/key_track.h"

#include <algorithm>
#include "core/math/spline.h"
#include "scene/db/scene.h"

namespace {

/// The index of the first key at or after the frame.
int KeyPlace(std::span<const GenKey> keys, int frame) {
  return static_cast<int>(std::ranges::lower_bound(keys, frame, {}, &GenKey::frame) - keys.begin());
}

}  // namespace

KeySpline::KeySpline(std::span<const Knot> knots) {
  size_t runStart = 0;
  // Neighbouring runs share the knot where they meet. With knots at 0, 10, 20 and 30, of which 10
  // is linear, the runs are 0 to 10 and 10 to 30; a run of two knots is a straight line.
  const auto closeRun = [&] {
    curvatures_.resize(frames_.size());
    SplineSecondDerivatives(&frames_[runStart], &values_[runStart], static_cast<int>(frames_.size() - runStart),
                            &curvatures_[runStart]);
    runStart = frames_.size() - 1;
  };
  for (const Knot& knot : knots) {
    if (!frames_.empty() && knot.frame <= frames_.back()) continue;
    frames_.push_back(knot.frame);
    values_.push_back(knot.value);
    if (knot.linear) closeRun();
  }
  if (!frames_.empty()) closeRun();
}

double KeySpline::At(double frame) const {
  // Runs meet with zero curvature on both sides, so one table serves them all.
  return CubicSplineEval(frames_.data(), values_.data(), curvatures_.data(), static_cast<int>(frames_.size()), frame);
}

void GenKeyTrack::Create(const Vector& defaultValue, KeyType type) {
  scene_.NewList(GenKey{{defaultValue.x, defaultValue.y, defaultValue.z}, -1, type}, list_);
  Invalidate();
}

std::span<const GenKey> GenKeyTrack::Keys() const { return scene_.List<GenKey>(list_); }

int GenKeyTrack::FindKey(std::span<const GenKey> keys, int frame) {
  const int place = KeyPlace(keys, frame);
  return place < std::ssize(keys) && keys[place].frame == frame ? place : -1;
}

// Only a frame strictly between two keys, and on neither, needs a spline; the other cases are
// answered from the keys or the default.
double GenKeyTrack::Component(int component, int frame) const {
  const auto keys = Keys();
  if (keys.empty()) return scene_.GetListDefault<GenKey>(list_).value[component];
  if (frame <= keys.front().frame) return keys.front().value[component];
  if (frame >= keys.back().frame) return keys.back().value[component];
  if (const int index = FindKey(keys, frame); index >= 0) return keys[index].value[component];
  BuildTables(component + 1);
  return splines_[component]->At(frame);
}

void GenKeyTrack::BuildTables(int components) const {
  const auto keys = Keys();
  std::vector<KeySpline::Knot> knots(keys.size());
  for (int component = 0; component < components; ++component) {
    if (splines_[component]) continue;
    for (size_t i = 0; i < keys.size(); ++i)
      knots[i] = {keys[i].frame, keys[i].value[component], keys[i].keyType == KEY_LINEAR};
    splines_[component].emplace(knots);
  }
}

void GenKeyTrack::Invalidate() {
  for (auto& spline : splines_) spline.reset();
}

int GenKeyTrack::SetKey3(int frame, const Vector& value) {
  int index = FindKey(frame);
  int model = index;
  if (index < 0) {
    index = KeyPlace(Keys(), frame);
    // An existing key keeps its own type. A new one at the front has no key before it, so the type
    // is read from the element just inserted.
    model = std::max(index - 1, 0);
    scene_.Insert(1, list_, index);
  }
  scene_.Put(GenKey{{value.x, value.y, value.z}, frame, GetKeyType(model)}, list_, index);
  Invalidate();
  return index;
}

bool GenKeyTrack::DeleteKeys(int frame, int flags, bool leaveDefault) {
  Invalidate();
  if (flags & kDeleteAllKeys) {
    scene_.Clear(list_);
  } else if (const int count = Count()) {
    const bool onward = flags & kDeleteKeysOnward;
    const int first = onward ? KeyPlace(Keys(), frame) : FindKey(frame);
    // Nothing to delete: no key at the frame, or none from it onward. With keys at 5, 10 and 20,
    // deleting onward from 8 starts at index 1 and removes two.
    if (first < 0 || first == count) return false;
    scene_.Delete(onward ? count - first : 1, list_, first);
  }
  if (!leaveDefault || Count() > 0) return false;
  auto key = scene_.GetListDefault<GenKey>(list_);
  // The default element carries frame -1 from Create, which would be wrong for a real key.
  key.frame = 0;
  scene_.Put(key, list_, 0);
  return true;
}

// The default isn't scaled, so a track without keys keeps its value.
void GenKeyTrack::ScaleKeys(double factor) {
  if (factor == 1 || Count() == 0) return;
  std::vector<GenKey> keys(Keys().begin(), Keys().end());
  for (GenKey& key : keys) key.value[0] *= factor;
  scene_.PutRun(keys, list_, 0);
  Invalidate();
}

int GenKeyTrack::GetKeyType(int index) const { return scene_.Get<GenKey>(list_, index).keyType; }

void GenKeyTrack::SetKeyType(int index, int type) {
  auto key = scene_.Get<GenKey>(list_, index);
  key.keyType = type;
  scene_.Put(key, list_, index);
  // The type decides where runs end, so the curve changes even though no value does.
  Invalidate();
}

// Compares all three components exactly; a track with one key or none is constant.
bool GenKeyTrack::IsConstant() const {
  const auto keys = Keys();
  return keys.size() < 2 ||
         std::ranges::all_of(keys, [&](const GenKey& key) { return std::ranges::equal(key.value, keys[0].value); });
}
