#include "scene/items/reload_shots_undo.h"

#include "core/base/undo_record.h"
#include "scene/items/mrvi.h"

namespace {

// The record before a change acts on undo, and the one after it on redo.
class UndoReloadShots final : public IUndo {
 public:
  UndoReloadShots(MrvI& scene, bool afterChange) : scene_(scene), afterChange_(afterChange) {}

  void Undo() override {
    if (!afterChange_) scene_.RebuildShotCaches();
  }
  void Redo() override {
    if (afterChange_) scene_.RebuildShotCaches();
  }
  std::string Description() const override { return "Reload Shots"; }
  int64_t MemoryUse() const override { return sizeof *this; }

 private:
  MrvI& scene_;
  bool afterChange_;
};

}  // namespace

void PushReloadShotsUndo(MrvI& scene, bool afterChange) {
  scene.AddUndo(std::make_unique<UndoReloadShots>(scene, afterChange));
}
