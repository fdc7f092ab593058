// What a script's detached panel has asked of the camera view: a pick to report (its lines are ScriptGraphics). The
// view reads this state as it paints and handles the mouse. Points are image coordinates, -1 to 1.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/math/vector.h"
#include "scene/items/scene_attachment.h"

class TslInterp;

/// `Cancel` asks for no pick: it ends the one under way.
enum class ScriptPickKind { Cancel = 0, Point = 1, Rectangle = 2, Graphic = 3 };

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
  /// The view calls these two. Both run script functions.
  void CompletePick(const ScriptPickResult& result);
  void CancelPick();

  /// While there is one, the left button belongs to it.
  std::shared_ptr<ScriptPick> pick;
};

inline ScriptCameraState& ScriptCamera(MrvI& scene) { return Attached<ScriptCameraState>(scene); }
