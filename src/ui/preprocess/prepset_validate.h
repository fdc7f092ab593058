// Keeping shots' cached frames in step with changes that prepsets make to their settings.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/undo_record.h"

class MrvI;

/// One of a pair around a prepset change of a shot. The record made before the change acts on undo, once the old
/// settings are back; the one made after it acts on redo, once the new ones are in again.
class PSMValidateShot final : public IUndo {
 public:
  PSMValidateShot(MrvI& scene, int shot, bool after) : scene_(scene), shot_(shot), after_(after) {}

  void Undo() override;
  void Redo() override;
  std::string Description() const override { return "PSMgr Validate Shot"; }
  int64_t MemoryUse() const override { return 24; }

  /// Drops the shot's stale cached frames (every shot's for -1) and the GL caches, and rebuilds the preprocessor's
  /// lens-model page, since the lens kind may have changed.
  static void Validate(MrvI& scene, int shot);

 private:
  MrvI& scene_;
  int shot_;
  bool after_;
};

/// Adds a record for the shot, or one for each shot for -1, to the open transaction; they are dropped when the scene
/// is not recording. The records after the change also act at once.
void PushPrepSetValidate(MrvI& scene, int shot, bool after);
