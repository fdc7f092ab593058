#pragma once

// The open scene: its database, the operations on each class of item, and the working state beside it.
// Attribute numbers are in attributes/, one header for each class. Code outside the scene includes only the parts it
// uses and reaches each through its accessor: Db, SceneWide, Shots, Trackers, Objects, Meshes, Lights, Notes, Rotos,
// AdvCns, UiState, Focus and Windows, with TrackAt and Attached beside them.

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
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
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

class MrvI final : public MrvScene, public InterfaceState, public FocusAccess, public WindowAccess {
 public:
  /// Starts with an empty tree. A lightweight scene is scratch space that no window shows.
  explicit MrvI(bool lightweight = false, std::shared_ptr<app::IUserInterface> ui = nullptr);
  ~MrvI() override;

  static constexpr int kAttachmentSlots = 128;

  /// The scene's one T: see ::Attached.
  template <class T>
  T& Attached() {
    return ::Attached<T>(*this);
  }

  /// While a shot's footage is indexed, which may take long: shows "*** Indexing your shot. …" in the status line and
  /// the main window's title (done false), or takes it back (done true). Defined with the shot opening (engine/frames).
  void IndexingNotice(bool done);
  /// Brings the open Advanced Feature Control dialog up to date with the current shot and object; nothing while it is
  /// closed. Defined with the dialog (ui/tracking).
  void RefreshAdvancedFeatures();
  /// The roto panel's layer list, by display row (the front layer on top, -1 for none), each change one undo step.
  /// Defined with the panel (ui/roto).
  void OnRotoSwapped(int row, int otherRow);
  void OnRotoClicked(int row);
  void OnRotoDoubleClicked(int row);
  void OnRotoRequestDeletion(int row);

 private:
  friend class FocusAccess;
  friend SceneAttachment& AttachmentInSlot(MrvI& scene, int slot, SceneAttachment* (*make)(MrvI&));

  std::recursive_mutex attachmentMutex_;
  std::atomic<SceneAttachment*> attachmentSlots_[kAttachmentSlots] = {};
  std::vector<std::pair<int, std::unique_ptr<SceneAttachment>>> attachments_;  // With their slots, oldest first.
};

template <class Mixin>
MrvI& SceneMixin<Mixin>::self() const {
  return const_cast<MrvI&>(static_cast<const MrvI&>(static_cast<const Mixin&>(*this)));
}
