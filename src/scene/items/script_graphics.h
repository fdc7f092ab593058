#pragma once

// Line graphics that scripts place over the camera view: see MrvI::Attached. They are neither saved nor undone.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/math/color.h"
#include "core/math/vector.h"
#include "scene/items/scene_attachment.h"

class MrvI;

class ImgBuffer;

struct ScriptGraphicsGroup {
  std::string owner, name;
  PackedColor color = 0;
  std::vector<MvPoint> points = {};  ///< Two for each segment, in image coordinates.
  std::shared_ptr<const ImgBuffer> overlayMask = {};
};

/// Except in AddGroup, a name that ends in "*" stands for the owner's groups that begin with the rest (for AddGroupLine
/// the first of them). An int result is the number of groups changed.
class ScriptGraphics : public SceneAttachment {
 public:
  /// False when it replaced a group of that name.
  bool AddGroup(std::string_view owner, std::string_view name, PackedColor color);
  /// To the group FindGroup finds, in single precision; false without one.
  bool AddGroupLine(std::string_view owner, std::string_view name, const MvPoint& from, const MvPoint& to);
  int SetGroupColor(std::string_view owner, std::string_view name, PackedColor color);
  int SetGroupOverlayMask(std::string_view owner, std::string_view name, const std::shared_ptr<const ImgBuffer>& mask);
  int ClearGroup(std::string_view owner, std::string_view name);
  int RemoveGroup(std::string_view owner, std::string_view name);
  /// The index of the first match, or -1.
  int FindGroup(std::string_view owner, std::string_view name);

  /// By owner, then by name.
  const std::vector<ScriptGraphicsGroup>& Groups() const { return groups_; }
  std::vector<std::shared_ptr<const ImgBuffer>> OverlayMasks() const;

 private:
  using Iterator = std::vector<ScriptGraphicsGroup>::iterator;
  Iterator Place(std::string_view owner, std::string_view name);
  std::ranges::subrange<Iterator> Matching(std::string_view owner, std::string_view name);

  std::vector<ScriptGraphicsGroup> groups_;
};
