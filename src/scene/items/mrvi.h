#pragma once

// The open scene: its database, the operations on each class of item, and the working state beside it.
// Attribute numbers are in attributes/, one header for each class.

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include "scene/db/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace app {
class IUserInterface;
}

class MrvScene : public Scene,
                 public SceneAccess,
                 public ShotAccess,
                 public TrackerAccess,
                 public ObjectAccess,
                 public MeshAccess,
                 public LightAccess,
                 public BlipAccess,
                 public RotoAccess,
                 public FlexAccess,
                 public PhaseAccess,
                 public NoteAccess,
                 public AdvCnsAccess {
 public:
  /// The animated value at an address.
  template <class... At>
  GenKeyTrack Track(const At&... at) {
    return {*this, Address(at...)};
  }

 protected:
  MrvScene() = default;
};

class MrvI final : public MrvScene, public InterfaceState {
 public:
  /// Starts with an empty tree. A lightweight scene is scratch space that no window shows.
  explicit MrvI(bool lightweight = false, std::shared_ptr<app::IUserInterface> ui = nullptr);
  ~MrvI() override;

  bool IsLightweight() const { return lightweight_; }
  /// The adapter it was given or, when it was given none, the one of the windows that show scenes, looked up as the
  /// scene asks: a scene made before the windows were set up still asks through them.
  app::IUserInterface& UserInterface() const;
  /// Returns the adapter that was in use; null when it had been given none.
  std::shared_ptr<app::IUserInterface> ExchangeUserInterface(std::shared_ptr<app::IUserInterface> ui) {
    return std::exchange(ui_, std::move(ui));
  }
  /// Null while the scene is untitled.
  const char* ProjectPath() const { return save_file.empty() ? nullptr : save_file.c_str(); }

  int ActiveObject() const { return activeObject_; }
  int ActiveShot() const { return activeShot_; }
  int CurrentFrame() const { return frame_; }
  /// The camera of the active object.
  int ActiveCamera() const;
  /// The active object or, when the preference is to follow the selection, the selected camera or object.
  int GetWorkingObject() const;
  /// Clamps to the active shot. The caller redraws.
  void SetFrame(int frame);
  /// Joins the open transaction if there is one; otherwise it is an undo step of its own, unless `noUndo`.
  void SetActiveObject(int object, bool noUndo = false);
  /// After undo, redo, loading or deleting: re-reads the active object and its shot, brings the shot and tracker caches
  /// up to date, and clamps the frame and the playback range, which follows the shot if it covered all of it.
  void SyncActiveObject();
  /// Call when the contents were exchanged, before SyncActiveObject: drops the tracker caches and tells the
  /// attachments.
  void NotifySceneReplaced();
  /// Tells the user that an edit was refused. Safe on any thread.
  void WarnLocked() const;
  /// Whether the lock flag at the address is set, with the warning if so.
  bool RefusesEdit(const Address& lockFlag) const;

  /// The scene's one T, a SceneAttachment made on first use from the MrvI or from nothing. Safe on any thread.
  /// Attachments are destroyed newest first, before the rest of the scene.
  template <class T>
  T& Attached() {
    static const int slot = NewAttachmentSlot();
    return static_cast<T&>(Attachment(slot, [](MrvI& scene) -> SceneAttachment* {
      if constexpr (std::is_constructible_v<T, MrvI&>)
        return new T(scene);
      else
        return new T;
    }));
  }

  // Carried out by the windows that show the scene (scene_windows.h).

  /// Makes every view and panel show the scene as it now is; `flags` are REDRAW_ bits.
  void RedrawAll(int flags = 0);
  void FlushGLCaches();
  void BroadcastPanelRefresh();
  /// Opens the notes editor on a note (an index; -1 for the note it last showed, or the first), or brings it forward.
  void OpenNoteEditor(int note = -1);
  /// Makes an open notes editor show the scene's current note again; nothing when it is closed.
  void UpdateNotePanel();

 private:
  // Carried out by the scene's windows: the toolbar's frame number, and whatever follows the active object.
  void ShowCurrentFrame();
  void ShowActiveObject();

  static int NewAttachmentSlot();
  SceneAttachment& Attachment(int slot, SceneAttachment* (*make)(MrvI&));
  void AdoptActiveObject();

  static constexpr int kAttachmentSlots = 128;

  bool lightweight_;
  std::shared_ptr<app::IUserInterface> ui_;  // Null when given none.
  int activeObject_ = 0, activeShot_ = 0, frame_ = 0;
  FrameSpan shotRange_;  // As last seen, to tell whether the playback range was the whole shot.
  std::recursive_mutex attachmentMutex_;
  std::atomic<SceneAttachment*> attachmentSlots_[kAttachmentSlots] = {};
  std::vector<std::pair<int, std::unique_ptr<SceneAttachment>>> attachments_;  // With their slots, oldest first.
};

template <class Mixin>
MrvI& SceneMixin<Mixin>::self() const {
  return const_cast<MrvI&>(static_cast<const MrvI&>(static_cast<const Mixin&>(*this)));
}
