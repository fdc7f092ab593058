/*
 * Keeps a pointer, not ownership, to the scene's one open edit in its undo history, so an edit
 * must not be destroyed while it is held there.
 */
#include "scene/db/open_edit.h"

#include <utility>

#include "scene/db/scene.h"
#include "scene/db/undo_history.h"

void HoldOpenEdit(Scene& scene, OpenEdit& edit) { scene.History().openEdit = &edit; }

void LetGoOpenEdit(Scene& scene, const OpenEdit& edit) {
  // An edit that has been replaced must not clear its successor.
  if (scene.History().openEdit == &edit) scene.History().openEdit = nullptr;
}

bool CloseOpenEdit(Scene& scene) {
  // Cleared before Close runs, so that a Begin inside it can't close the same edit again.
  OpenEdit* edit = std::exchange(scene.History().openEdit, nullptr);
  if (!edit) return false;
  edit->Close(scene);
  // An edit that left its transaction open would stop every later one.
  if (scene.IsHolding() && !scene.IsMondoHolding()) scene.Cancel();
  return true;
}

bool HasOpenEdit(const Scene& scene) { return scene.History().openEdit != nullptr; }

bool HoldsOpenEdit(const Scene& scene, const OpenEdit& edit) { return scene.History().openEdit == &edit; }
