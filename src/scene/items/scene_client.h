#pragma once

class MrvI;

/// How a view or panel holds the scene that it shows, which outlives it.
class SceneClient {
 public:
  virtual ~SceneClient() { scene_ = nullptr; }
  /// A view may override this to refresh itself for the new scene.
  virtual void SetScene(MrvI* scene) { scene_ = scene; }
  MrvI* GetScene() const { return scene_; }

 protected:
  /// The scene shown; only for a client that has been given one.
  MrvI& ShownScene() const { return *scene_; }

  MrvI* scene_ = nullptr;
};
