#include "scene/items/mrvi.h"

#include <algorithm>
#include "core/base/log.h"
#include "core/base/undo_record.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/user_interface.h"

namespace {

/// Keeps the interface in step when a change of the active object is undone or redone. One record goes on each side
/// of the change, so that whichever runs last sees the final state.
class SetActiveUndo final : public IUndo {
 public:
  explicit SetActiveUndo(std::function<void()> adopt) : adopt_(std::move(adopt)) {}
  void Undo() override { adopt_(); }
  void Redo() override { adopt_(); }
  std::string Description() const override { return "SetActiveUndo"; }
  int64_t MemoryUse() const override { return sizeof *this; }

 private:
  std::function<void()> adopt_;
};

int BitIf(PrefId pref, int bit) { return PrefBool(pref) ? bit : 0; }

}  // namespace

InterfaceState::InterfaceState() {
  constexpr int kInitialViewFlags = 0x00C162ED;
  lastOpenTime = lastSaveTime = std::chrono::steady_clock::now();
  view_flags = kInitialViewFlags | BitIf(Pref::shadowena, VIEW_SHADOWS) | BitIf(Pref::showtrails, VIEW_TRAILS) |
               BitIf(Pref::prefetchEna, VIEW_PREFETCH) |
               (PrefInt(Pref::showSolid) & (VIEW_SOLID | VIEW_OUTLINED | VIEW_TOON));
  burnin_when = BitIf(Pref::burnCamera, BURNIN_CAMERA) | BitIf(Pref::burnPerspective, BURNIN_PERSPECTIVE) |
                BitIf(Pref::burnPreview, BURNIN_PREVIEW) | BitIf(Pref::burnSaveSeq, BURNIN_SAVE_SEQUENCE);
  burnin_mode = PrefInt(Pref::burnwhat);
  float_panel = PrefInt(Pref::manyFloatingWindows);
  openGLCameraView = PrefBool(Pref::oglcam);
  openGLViewports = PrefBool(Pref::oglvpt);
  softwareMeshRender = PrefBool(Pref::swRender);
  taffy_flags = PrefInt(Pref::trackerAppearanceFlags);
  whole_affects_meshes = PrefInt(Pref::defaultWAM);
  search_from_solved = PrefInt(Pref::srchSolved);
  key_all_roto = key_all_flex = PrefInt(Pref::keyAllPoints);
  group_by_color = PrefInt(Pref::groupColor);
  show_path = PrefInt(Pref::showPath);
  show_seed_keys = PrefInt(Pref::showseedkeys);
  show_obj_color_path = PrefInt(Pref::objectcolorpath);
  tbar_bkg = PrefInt(Pref::tbarBkgInit);
  autogen_mode = PrefInt(Pref::autogen);
  autosmooth = PrefInt(Pref::autosmooth);
  show_viewport_spacing = PrefInt(Pref::showViewportSpacing);
  rotationSnapDegrees = PrefDouble(Pref::manipulatorRotSnap);
  greenScreenOverlayAlpha = PrefDouble(Pref::gscreenOverlayAlpha);
}

MrvI::MrvI(bool lightweight, std::shared_ptr<app::IUserInterface> ui) : lightweight_(lightweight), ui_(std::move(ui)) {
  if (!lightweight) current_view_name = "Camera";
}

MrvI::~MrvI() {
  // The caches' workers read the scene and its attachments.
  shotCaches.clear();
  while (!attachments_.empty()) {
    auto [slot, attachment] = std::move(attachments_.back());
    attachments_.pop_back();
    attachment.reset();
    attachmentSlots_[slot] = nullptr;
  }
}

int MrvI::NewAttachmentSlot() {
  static std::atomic<int> next = 0;
  const int slot = next++;
  MV_ASSERT(slot < kAttachmentSlots);
  return slot;
}

SceneAttachment& MrvI::Attachment(int slot, SceneAttachment* (*make)(MrvI&)) {
  if (SceneAttachment* made = attachmentSlots_[slot]) return *made;
  const std::lock_guard lock(attachmentMutex_);
  if (!attachmentSlots_[slot]) {
    std::unique_ptr<SceneAttachment> made(make(*this));
    attachmentSlots_[slot] = attachments_.emplace_back(slot, std::move(made)).second.get();
  }
  return *attachmentSlots_[slot];
}

int MrvI::ActiveCamera() const { return GetObjCamera(activeObject_); }

int MrvI::GetWorkingObject() const {
  const int kind = Get<int>(SCENE, SCENE_SELECTEDKIND);
  if (!PrefBool(Pref::followSel) || (kind != THING_CAMERA && kind != THING_OBJECT)) return activeObject_;
  const int selected = Get<int>(SCENE, SCENE_SELECTEDTHING);
  return selected >= 0 && selected < Count(OBJECT) ? selected : activeObject_;
}

void MrvI::SetFrame(int frame) {
  if (activeShot_ < CountOrZero(SHOT)) {
    frame = std::max(std::min(frame, GetShotEnd(activeShot_)), GetShotStart(activeShot_));
    if (!lightweight_) UpdateFrameUIOffset(activeShot_);
  }
  frame_ = std::max(frame, 0);
  if (!lightweight_) ShowCurrentFrame();
}

void MrvI::SetActiveObject(int object, bool noUndo) {
  if (GetOr(-1, SCENE, SCENE_ACTOBJ) != object) {
    const bool ownStep = !IsHolding() && !noUndo;
    std::optional<Unrecorded> unrecorded;
    if (ownStep) Continue("Set Active Object");
    if (!IsHolding()) unrecorded.emplace(*this);
    const auto adopt = [this] { AdoptActiveObject(); };
    AddUndo(std::make_unique<SetActiveUndo>(adopt));
    Put(object, SCENE, SCENE_ACTOBJ);
    AddUndo(std::make_unique<SetActiveUndo>(adopt));
    if (ownStep) Accept("Set Active Object");
  }
  SyncActiveObject();
}

void MrvI::AdoptActiveObject() {
  activeObject_ = std::max(std::min(GetOr(0, SCENE, SCENE_ACTOBJ), CountOrZero(OBJECT) - 1), 0);
  activeShot_ = std::max(std::min(GetOr(0, OBJECT, activeObject_, OBJ_SHOT), CountOrZero(SHOT) - 1), 0);
}

void MrvI::SyncActiveObject() {
  AdoptActiveObject();
  UpdateTkCache();
  if (CountOrZero(SHOT) == 0) return;
  if (!lightweight_) RebuildShotCaches();
  const int start = GetShotStart(activeShot_), end = std::max(GetShotEnd(activeShot_), start);
  const bool wholeShot = playStart <= shotRange_.first && playEnd >= shotRange_.end - 1;
  playStart = wholeShot ? start : std::clamp(playStart, start, end);
  playEnd = wholeShot ? end : std::clamp(playEnd, playStart, end);
  shotRange_ = {start, end + 1};
  SetFrame(frame_);
  if (!lightweight_) ShowActiveObject();
}

void MrvI::NotifySceneReplaced() {
  ResetTkCache();
  const std::lock_guard lock(attachmentMutex_);
  for (size_t i = 0; i < attachments_.size(); ++i) attachments_[i].second->OnSceneReplaced();
}

void MrvI::WarnLocked() const {
  using namespace std::chrono;
  ShowStatus("Trying to change something that is locked!"_tr);
  static std::atomic<steady_clock::time_point> lastAlert;
  const auto now = steady_clock::now();
  if (!PrefBool(Pref::beepOnLockout) || now - lastAlert.load() < 1250ms) return;
  lastAlert = now;
  UserInterface().PlayAlert();
}

bool MrvI::RefusesEdit(const Address& lockFlag) const {
  const bool locked = Get<bool>(lockFlag);
  if (locked) WarnLocked();
  return locked;
}
