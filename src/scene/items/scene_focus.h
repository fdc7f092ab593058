#pragma once

// What the scene is working on: its project file, the active object and its shot, and the current frame. Code outside
// the scene reaches it as Focus(scene) and includes this header, not the whole scene.

#include "scene/items/mixin.h"

/// The active object, its shot and the current frame. Undo doesn't touch the copies kept here; SyncActiveObject
/// re-reads them from the scene.
class FocusAccess : public SceneMixin<FocusAccess> {
 public:
  /// Null while the scene is untitled.
  const char* ProjectPath() const;

  int ActiveObject() const { return currentObject_; }
  int ActiveShot() const { return currentShot_; }
  int CurrentFrame() const { return frame_; }
  /// The camera of the active object.
  int ActiveCamera() const;
  /// The active object or, when the preference is to follow the selection, the selected camera or object.
  int GetWorkingObject() const;
  /// Clamps to the active shot. The caller redraws.
  void SetFrame(int frame);
  /// Joins the open transaction if there is one; otherwise it is an undo step of its own, unless `noUndo`.
  void SetActiveObject(int object, bool noUndo = false);
  /// After undo, redo, loading or deleting: re-reads the active object and its shot, brings the shot and tracker caches
  /// up to date, and clamps the frame and the playback range, which follows the shot if it covered all of it.
  void SyncActiveObject();
  /// Call when the contents were exchanged, before SyncActiveObject: drops the tracker caches and tells the
  /// attachments.
  void NotifySceneReplaced();

 private:
  void AdoptActiveObject();

  int currentObject_ = 0, currentShot_ = 0, frame_ = 0;
  FrameSpan shotRange_;  // As last seen, to tell whether the playback range was the whole shot.
};

FocusAccess& Focus(MrvI& scene);
const FocusAccess& Focus(const MrvI& scene);
