/*
 * Keeps the entries in a vector sorted by name, so that lookups are binary searches and Set,
 * inserting at the place found, keeps names unique.
 */
#include "core/image/meta_dict.h"

#include <algorithm>

void MetaDict::Set(std::string_view name, std::string_view value) {
  const auto place = std::ranges::lower_bound(entries_, name, {}, &Entry::first);
  if (place != entries_.end() && place->first == name) {
    place->second = value;
  } else {
    entries_.insert(place, Entry(name, value));
  }
}

const std::string& MetaDict::Find(std::string_view name) const {
  // A single shared empty string gives absent names something that a returned reference can
  // outlive the call with.
  static const std::string kAbsent;
  const int index = IndexOf(name);
  return index < 0 ? kAbsent : ValueAt(index);
}

int MetaDict::IndexOf(std::string_view name) const {
  const auto place = std::ranges::lower_bound(entries_, name, {}, &Entry::first);
  return place != entries_.end() && place->first == name ? int(place - entries_.begin()) : -1;
}

void MetaDict::MergeFrom(const MetaDict& other) {
  for (const auto& [name, value] : other) Set(name, value);
}
