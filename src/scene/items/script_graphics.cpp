/*
 * Keeps the groups in one vector sorted by owner and then name, so that a lookup is a binary
 * search and the groups matching a prefix lie side by side. Place finds the position, Matching
 * widens it to a run, and the other methods change or count that run. An index or iterator holds
 * only until a group is next added or removed.
 */
#include "scene/items/script_graphics.h"

#include <algorithm>

ScriptGraphics::Iterator ScriptGraphics::Place(std::string_view owner, std::string_view name) {
  using Key = std::pair<std::string_view, std::string_view>;
  // The keys are views of the strings in each group, so searching copies no text. Without an exact
  // match the result is where the group would go, possibly the end.
  return std::ranges::lower_bound(groups_, Key(owner, name), {},
                                  [](const ScriptGraphicsGroup& group) { return Key(group.owner, group.name); });
}

// For "arm*" the search starts at "arm", takes "arm" and "arm_left", and stops at "arrow". A bare
// "*" leaves an empty prefix, which matches each of the owner's groups.
std::ranges::subrange<ScriptGraphics::Iterator> ScriptGraphics::Matching(std::string_view owner,
                                                                         std::string_view name) {
  const bool byPrefix = name.ends_with('*');
  if (byPrefix) name.remove_suffix(1);
  const Iterator first = Place(owner, name);
  return {first, std::find_if_not(first, groups_.end(), [&](const ScriptGraphicsGroup& group) {
            return group.owner == owner && (byPrefix ? group.name.starts_with(name) : group.name == name);
          })};
}

bool ScriptGraphics::AddGroup(std::string_view owner, std::string_view name, PackedColor color) {
  ScriptGraphicsGroup group{std::string(owner), std::string(name), color};
  const Iterator place = Place(owner, name);
  // Replacing a group also drops its lines and its mask, since the new one carries just a colour.
  // A "*" is stored here as an ordinary character.
  if (place != groups_.end() && place->owner == owner && place->name == name) {
    *place = std::move(group);
    return false;
  }
  groups_.insert(place, std::move(group));
  return true;
}

bool ScriptGraphics::AddGroupLine(std::string_view owner, std::string_view name, const MvPoint& from,
                                  const MvPoint& to) {
  // A name ending in '*' appends to the owner's first group that begins with the rest.
  const int index = FindGroup(owner, name);
  if (index < 0) return false;
  ScriptGraphicsGroup& group = groups_[size_t(index)];
  // Kept in single precision, as the graphics are drawn. The floats are volatile because g++ 12 at -O2 folds a
  // round trip through float in a pair of doubles away.
  const auto narrowed = [](const MvPoint& p) {
    const volatile float x = float(p.x), y = float(p.y);
    return MvPoint{x, y};
  };
  group.points.push_back(narrowed(from));
  group.points.push_back(narrowed(to));
  return true;
}

int ScriptGraphics::SetGroupColor(std::string_view owner, std::string_view name, PackedColor color) {
  const auto groups = Matching(owner, name);
  for (ScriptGraphicsGroup& group : groups) group.color = color;
  return int(groups.size());
}

int ScriptGraphics::SetGroupOverlayMask(std::string_view owner, std::string_view name,
                                        const std::shared_ptr<const ImgBuffer>& mask) {
  const auto groups = Matching(owner, name);
  for (ScriptGraphicsGroup& group : groups) group.overlayMask = mask;
  return int(groups.size());
}

int ScriptGraphics::ClearGroup(std::string_view owner, std::string_view name) {
  const auto groups = Matching(owner, name);
  // The emptied group stays in place with its colour and mask.
  for (ScriptGraphicsGroup& group : groups) group.points.clear();
  return int(groups.size());
}

int ScriptGraphics::RemoveGroup(std::string_view owner, std::string_view name) {
  const auto groups = Matching(owner, name);
  // Counted first, because erasing invalidates the iterators that the run holds.
  const int count = int(groups.size());
  groups_.erase(groups.begin(), groups.end());
  return count;
}

int ScriptGraphics::FindGroup(std::string_view owner, std::string_view name) {
  const auto groups = Matching(owner, name);
  return groups.empty() ? -1 : int(groups.begin() - groups_.begin());
}

std::vector<std::shared_ptr<const ImgBuffer>> ScriptGraphics::OverlayMasks() const {
  std::vector<std::shared_ptr<const ImgBuffer>> masks;
  // A mask shared by several groups is listed once for each.
  for (const ScriptGraphicsGroup& group : groups_)
    if (group.overlayMask) masks.push_back(group.overlayMask);
  return masks;
}
