// What a script's detached panel has asked of the camera view: lines to draw, and a pick to report. The view reads this
// state as it paints and handles the mouse. Points are image coordinates, -1 to 1.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/math/color.h"
#include "core/math/vector.h"
#include "scene/items/mrvi.h"
#include "scene/items/script_graphics.h"

class TslInterp;

enum class ScriptPickKind { Point = 1, Rectangle = 2, Graphic = 3 };

struct ScriptPickResult {
  int shot = 0;
  /// The point, or any two opposite corners of the rectangle.
  MvPoint first = {}, second = {};
  std::string group = {};
};

struct ScriptPick {
  ScriptPickKind kind;
  const TslInterp* script;
  /// True keeps picking.
  std::function<bool(const ScriptPickResult&)> picked;
  std::function<void()> cancelled;
};

struct ScriptCameraState : SceneAttachment {
  /// The owner's groups of that name or, when it ends in '*', of that beginning.
  std::span<ScriptGraphicsGroup> FindGroups(const std::string& owner, const std::string& name);
  /// Replaces one of the same owner and name.
  void AddGroup(ScriptGraphicsGroup group);
  void RemoveGroups(const std::string& owner, const std::string& name);

  /// The view calls these two. Both run script functions.
  void CompletePick(const ScriptPickResult& result);
  void CancelPick();

  /// By owner, then name.
  std::vector<ScriptGraphicsGroup> graphicsGroups;
  /// While there is one, the left button belongs to it.
  std::shared_ptr<ScriptPick> pick;
};

inline ScriptCameraState& ScriptCamera(MrvI& scene) { return scene.Attached<ScriptCameraState>(); }
