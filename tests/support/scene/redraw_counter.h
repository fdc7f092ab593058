// Counts the requests to redraw every view of a scene while it lives, and passes every request on to the windows it
// replaced.
#pragma once

#include "scene/items/scene_windows.h"

// Installs itself as the scene windows for its own lifetime and holds the windows it displaced,
// which may be null for the forwarded requests. Nested counters must end in reverse order, since
// each puts back what it found; the deleted copies keep that restoring to one object.
class RedrawCounter final : public SceneWindows {
 public:
  RedrawCounter() : previous_(InstallSceneWindows(this)) {}
  ~RedrawCounter() override { InstallSceneWindows(previous_); }
  RedrawCounter(const RedrawCounter&) = delete;
  RedrawCounter& operator=(const RedrawCounter&) = delete;
  void RedrawAll(MrvI& scene, int flags) override {
    // Counted before forwarding and whatever the flags, so the number is right even when there are
    // no windows underneath.
    ++redraws;
    if (previous_) previous_->RedrawAll(scene, flags);
  }
  void FlushGLCaches(MrvI& scene) override {
    if (previous_) previous_->FlushGLCaches(scene);
  }
  void BroadcastPanelRefresh(MrvI& scene) override {
    if (previous_) previous_->BroadcastPanelRefresh(scene);
  }
  void ShowCurrentFrame(MrvI& scene) override {
    if (previous_) previous_->ShowCurrentFrame(scene);
  }
  void ShowActiveObject(MrvI& scene) override {
    if (previous_) previous_->ShowActiveObject(scene);
  }
  void OpenNoteEditor(MrvI& scene, int note) override {
    if (previous_) previous_->OpenNoteEditor(scene, note);
  }
  void UpdateNotePanel(MrvI& scene) override {
    if (previous_) previous_->UpdateNotePanel(scene);
  }
  app::IUserInterface& UserInterface() override { return previous_->UserInterface(); }
  int redraws = 0;

 private:
  SceneWindows* previous_;
};
