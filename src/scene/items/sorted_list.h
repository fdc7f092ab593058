#pragma once

#include <algorithm>
#include "scene/db/scene.h"

/// Adds a value to an ascending list without repeats, or takes it out.
template <class T>
void SetInSortedList(Scene& scene, const Address& list, T value, bool present) {
  const auto values = scene.List<T>(list);
  const auto found = std::ranges::lower_bound(values, value);
  const auto place = found - values.begin();
  if ((found != values.end() && *found == value) == present) return;
  if (!present) return scene.Delete(1, list, place);
  scene.Insert(1, list, place);
  scene.Put(value, list, place);
}
