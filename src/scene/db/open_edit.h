// An edit that stays open between the user's events, such as a spline drawn click by click: its transaction is held
// from the first click to the last. Anything else that works on the scene (another tool's press, a room or tool
// change, a menu command, a save, a script, undo) first ends it, so that no sequence of clicks meets a transaction
// already open.
#pragma once

class Scene;

class OpenEdit {
 public:
  virtual ~OpenEdit() = default;
  /// Ends the edit as the user would (keeping what is complete, taking back the rest) and closes its transaction.
  virtual void Close(Scene& scene) = 0;
};

/// Names the edit that holds the scene's open transaction. One at a time; a second replaces the first.
void HoldOpenEdit(Scene& scene, OpenEdit& edit);
/// The edit has closed its transaction by itself.
void LetGoOpenEdit(Scene& scene, const OpenEdit& edit);
/// Ends the open edit, if there is one. True when there was.
bool CloseOpenEdit(Scene& scene);
/// Whether an edit is open; with `edit`, whether it is that one. An edit whose transaction someone else ended is no
/// longer open.
bool HasOpenEdit(const Scene& scene);
bool HoldsOpenEdit(const Scene& scene, const OpenEdit& edit);
