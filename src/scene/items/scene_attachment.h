#pragma once

// State that a higher layer keeps for each scene. A header that declares one needs this, not the whole scene.

#include <type_traits>

class MrvI;

/// State that a higher layer keeps for each scene: see Attached.
class SceneAttachment {
 public:
  virtual ~SceneAttachment() = default;
  /// The scene's contents were exchanged: a new scene, an opened project or a merge.
  virtual void OnSceneReplaced() {}
};

/// A slot for one class of attachment in every scene.
int NewAttachmentSlot();
/// The scene's attachment in the slot, made by `make` on first use. Safe on any thread.
SceneAttachment& AttachmentInSlot(MrvI& scene, int slot, SceneAttachment* (*make)(MrvI&));

/// The scene's one T, a SceneAttachment made on first use from the scene or from nothing. Safe on any thread.
/// Attachments are destroyed newest first, before the rest of the scene.
template <class T>
T& Attached(MrvI& scene) {
  static const int slot = NewAttachmentSlot();
  return static_cast<T&>(AttachmentInSlot(scene, slot, [](MrvI& owner) -> SceneAttachment* {
    if constexpr (std::is_constructible_v<T, MrvI&>)
      return new T(owner);
    else
      return new T;
  }));
}
