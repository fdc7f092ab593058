// The undo record that keeps the shot caches in step with shots added, removed or reordered.
#include "core/base/undo_record.h"
#include "scene/items/mrvi.h"

namespace {

// The record before a change acts on undo, and the one after it on redo.
class UndoReloadShots final : public IUndo {
 public:
  UndoReloadShots(MrvI& scene, int when) : scene_(scene), reloadShotsWhen_(when) {}

  void Undo() override {
    if (reloadShotsWhen_ == 0) scene_.RebuildShotCaches();
  }
  void Redo() override {
    if (reloadShotsWhen_ != 0) scene_.RebuildShotCaches();
  }
  std::string Description() const override { return "Reload Shots"; }
  int64_t MemoryUse() const override { return sizeof *this; }

 private:
  MrvI& scene_;
  /// 0: rebuild when undone; 1: when redone.
  int reloadShotsWhen_;
};

}  // namespace

void ShotAccess::PushReloadShotsUndo(int when) { self().AddUndo(std::make_unique<UndoReloadShots>(self(), when)); }
