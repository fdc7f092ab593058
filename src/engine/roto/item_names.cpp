/*
 * Picks names for new and copied items by counting up from 1 until a candidate is free. New names
 * are compared ignoring case; copied ones are tested by whatever check the caller passes in.
 */
#include "engine/roto/item_names.h"

#include <cctype>

#include "scene/items/scene_db.h"

namespace {

// The casts matter because std::tolower is undefined for negative values, which a plain char may
// hold.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string FirstFreeName(const MrvI& scene, SceneClass table, int nameAttribute, std::string_view base) {
  const int count = Db(scene).CountOrZero(table);
  // Ends by k = count + 1 at the latest, as each item can take only one number.
  for (int k = 1;; ++k) {
    const std::string candidate = std::string(base) + std::to_string(k);
    bool taken = false;
    for (int item = 0; item < count && !taken; ++item)
      taken = SameIgnoringCase(Db(scene).TextAt({table, item, nameAttribute}), candidate);
    if (!taken) return candidate;
  }
}

bool NameUsedExactly(const MrvI& scene, SceneClass table, int nameAttribute, std::string_view name) {
  for (int item = 0; item < Db(scene).CountOrZero(table); ++item) {
    if (Db(scene).TextAt({table, item, nameAttribute}) == name) return true;
  }
  return false;
}

std::string CopyName(std::string_view source, const std::function<bool(const std::string&)>& used) {
  size_t end = source.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(source[end - 1]))) --end;
  // Digits go only together with an underscore before them. A bare trailing underscore goes too,
  // so Wire_ also gives Wire_1.
  const std::string base(end > 0 && source[end - 1] == '_' ? source.substr(0, end - 1) : source);
  for (int k = 1;; ++k) {
    const std::string candidate = base + "_" + std::to_string(k);
    if (!used(candidate)) return candidate;
  }
}
