#pragma once

// State that a higher layer keeps for each scene. A header that declares one needs this, not the whole scene.

/// State that a higher layer keeps for each scene: see MrvI::Attached.
class SceneAttachment {
 public:
  virtual ~SceneAttachment() = default;
  /// The scene's contents were exchanged: a new scene, an opened project or a merge.
  virtual void OnSceneReplaced() {}
};
