#pragma once

class MrvI;

/// How a view or panel holds the scene that it shows, which outlives it.
class SceneClient {
 public:
  virtual ~SceneClient() = default;
  virtual void SetScene(MrvI* scene) { scene_ = scene; }
  MrvI* GetScene() const { return scene_; }

 protected:
  MrvI* scene_ = nullptr;
};
