/*
 * Holds the parts of a scene together: it sets up the interface state from preferences, owns the
 * attachments, and tracks the current object, shot and frame. The active object's number lives in
 * the scene's data and is mirrored in members of FocusAccess. SetActiveObject writes the number,
 * AdoptActiveObject refreshes the mirror, and SyncActiveObject then brings caches, play range and
 * frame into line. Attachments are made on first request and destroyed last first.
 */
#include "scene/items/mrvi.h"

#include <algorithm>
#include "core/base/log.h"
#include "core/base/undo_record.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/gdi.h"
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
  // The record holds no object number: both directions run `adopt`, which reads the number afresh
  // from the scene.
  explicit SetActiveUndo(std::function<void()> adopt) : adopt_(std::move(adopt)) {}
  void Undo() override { adopt_(); }
  void Redo() override { adopt_(); }
  std::string Description() const override { return "SetActiveUndo"; }
  int64_t MemoryUse() const override { return sizeof *this; }

 private:
  std::function<void()> adopt_;
};

int BitIf(PrefId pref, int bit) { return PrefBool(pref) ? bit : 0; }

/// A setting of the interface that a new scene takes from a preference as it stands.
template <class T>
struct FromPref {
  T InterfaceState::*member;
  PrefId pref;
};
// One preference may feed several settings, as keyAllPoints does.
constexpr FromPref<int> kIntsFromPrefs[] = {
    {&InterfaceState::burnin_mode, Pref::burnwhat},
    {&InterfaceState::float_panel, Pref::manyFloatingWindows},
    {&InterfaceState::taffy_flags, Pref::trackerAppearanceFlags},
    {&InterfaceState::whole_affects_meshes, Pref::defaultWAM},
    {&InterfaceState::search_from_solved, Pref::srchSolved},
    {&InterfaceState::key_all_roto, Pref::keyAllPoints},
    {&InterfaceState::key_all_flex, Pref::keyAllPoints},
    {&InterfaceState::group_by_color, Pref::groupColor},
    {&InterfaceState::show_path, Pref::showPath},
    {&InterfaceState::show_seed_keys, Pref::showseedkeys},
    {&InterfaceState::show_obj_color_path, Pref::objectcolorpath},
    {&InterfaceState::timeBarBackground, Pref::tbarBkgInit},
    {&InterfaceState::autogen_mode, Pref::autogen},
    {&InterfaceState::autosmooth, Pref::autosmooth},
    {&InterfaceState::show_viewport_spacing, Pref::showViewportSpacing},
};
constexpr FromPref<bool> kFlagsFromPrefs[] = {
    {&InterfaceState::openGLCameraView, Pref::oglcam},
    {&InterfaceState::openGLViewports, Pref::oglvpt},
    {&InterfaceState::softwareMeshRender, Pref::swRender},
};
constexpr FromPref<double> kRealsFromPrefs[] = {
    {&InterfaceState::rotationSnapDegrees, Pref::manipulatorRotSnap},
    {&InterfaceState::greenScreenOverlayAlpha, Pref::gscreenOverlayAlpha},
};

}  // namespace

InterfaceState::InterfaceState() {
  constexpr int kInitialViewFlags = 0x00C162ED;
  lastOpenTime = lastSaveTime = std::chrono::steady_clock::now();
  // Preferences only add bits here; a bit in the initial value stays on whatever they say. The
  // mask on showSolid keeps its other bits from switching unrelated view flags.
  view_flags = kInitialViewFlags | BitIf(Pref::shadowena, VIEW_SHADOWS) | BitIf(Pref::showtrails, VIEW_TRAILS) |
               BitIf(Pref::prefetchEna, VIEW_PREFETCH) |
               (PrefInt(Pref::showSolid) & (VIEW_SOLID | VIEW_OUTLINED | VIEW_TOON));
  burnin_when = BitIf(Pref::burnCamera, BURNIN_CAMERA) | BitIf(Pref::burnPerspective, BURNIN_PERSPECTIVE) |
                BitIf(Pref::burnPreview, BURNIN_PREVIEW) | BitIf(Pref::burnSaveSeq, BURNIN_SAVE_SEQUENCE);
  for (const auto& [member, pref] : kIntsFromPrefs) this->*member = PrefInt(pref);
  for (const auto& [member, pref] : kFlagsFromPrefs) this->*member = PrefBool(pref);
  for (const auto& [member, pref] : kRealsFromPrefs) this->*member = PrefDouble(pref);
}

namespace {

/// The scene's context for drawing bitmaps from memory, open while a scene that windows show lives.
class SceneDrawDib : public SceneAttachment {
 public:
  SceneDrawDib() : handle_(DrawDibOpen()) {}
  // A copy would close the same handle a second time.
  SceneDrawDib(const SceneDrawDib&) = delete;
  ~SceneDrawDib() override { DrawDibClose(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

// A lightweight scene gets no drawing context and no view name. Other scenes make the context here
// rather than on first use.
MrvI::MrvI(bool lightweight, std::shared_ptr<app::IUserInterface> ui) : WindowAccess(lightweight, std::move(ui)) {
  if (lightweight) return;
  Attached<SceneDrawDib>();
  current_view_name = "Camera";
}

MrvI::~MrvI() {
  // The caches' workers read the scene and its attachments. They go last first, as they were made.
  while (!shotCaches.empty()) shotCaches.pop_back();
  while (!attachments_.empty()) {
    // Working from the back leaves earlier attachments in reach while a later one is being
    // destroyed. The slot is cleared afterwards, so that no pointer to the destroyed one remains.
    auto [slot, attachment] = std::move(attachments_.back());
    attachments_.pop_back();
    attachment.reset();
    attachmentSlots_[slot] = nullptr;
  }
}

// The counter is shared by the whole process and only goes up. A kind of attachment must therefore
// ask once and keep its number, which then means the same slot in each scene; asking on each use
// would run past kAttachmentSlots.
int NewAttachmentSlot() {
  static std::atomic<int> next = 0;
  const int slot = next++;
  MV_ASSERT(slot < MrvI::kAttachmentSlots);
  return slot;
}

SceneAttachment& AttachmentInSlot(MrvI& scene, int slot, SceneAttachment* (*make)(MrvI&)) {
  if (SceneAttachment* made = scene.attachmentSlots_[slot]) return *made;
  const std::lock_guard lock(scene.attachmentMutex_);
  // The slot is tested again under the lock, since another thread may have filled it after the
  // first test.
  if (!scene.attachmentSlots_[slot]) {
    std::unique_ptr<SceneAttachment> made(make(scene));
    // The slot is set only once the list owns the attachment, so an exception on the way leaves it
    // empty and a later call can try again.
    scene.attachmentSlots_[slot] = scene.attachments_.emplace_back(slot, std::move(made)).second.get();
  }
  return *scene.attachmentSlots_[slot];
}

// The pointer reaches into save_file and goes stale when that string changes. A scene without a
// file gives null.
const char* FocusAccess::ProjectPath() const {
  const std::string& file = self().save_file;
  return file.empty() ? nullptr : file.c_str();
}

int FocusAccess::ActiveCamera() const { return self().GetObjCamera(currentObject_); }

// With followSel on, a selected camera or object takes the place of the active one. A selected
// number outside the object list falls back to the active object.
int FocusAccess::GetWorkingObject() const {
  const MrvI& scene = self();
  const int kind = scene.Get<int>(SCENE, SCENE_SELECTEDKIND);
  if (!PrefBool(Pref::followSel) || (kind != THING_CAMERA && kind != THING_OBJECT)) return currentObject_;
  const int selected = scene.Get<int>(SCENE, SCENE_SELECTEDTHING);
  return selected >= 0 && selected < scene.Count(OBJECT) ? selected : currentObject_;
}

// In a shot from 10 to 50, frame 60 becomes 50 and 3 becomes 10; if the shot's end lies before its
// start, the start wins. Without a shot the only limit is 0.
void FocusAccess::SetFrame(int frame) {
  MrvI& scene = self();
  if (currentShot_ < scene.CountOrZero(SHOT)) {
    frame = std::max(std::min(frame, scene.GetShotEnd(currentShot_)), scene.GetShotStart(currentShot_));
    if (!scene.IsLightweight()) scene.UpdateFrameUIOffset(currentShot_);
  }
  frame_ = std::max(frame, 0);
  if (!scene.IsLightweight()) scene.ShowCurrentFrame();
}

// Inside an open undo step the change joins that step, even with `noUndo`. Otherwise it makes a
// step of its own, or with `noUndo` goes unrecorded.
void FocusAccess::SetActiveObject(int object, bool noUndo) {
  MrvI& scene = self();
  if (scene.GetOr(-1, SCENE, SCENE_ACTOBJ) != object) {
    const bool ownStep = !scene.IsHolding() && !noUndo;
    std::optional<Scene::Unrecorded> unrecorded;
    if (ownStep) scene.Continue("Set Active Object");
    if (!scene.IsHolding()) unrecorded.emplace(scene);
    // The undo records keep this pointer, so they must not outlive the scene.
    const auto adopt = [this] { AdoptActiveObject(); };
    scene.AddUndo(std::make_unique<SetActiveUndo>(adopt));
    scene.Put(object, SCENE, SCENE_ACTOBJ);
    scene.AddUndo(std::make_unique<SetActiveUndo>(adopt));
    if (ownStep) scene.Accept("Set Active Object");
  }
  // This runs even if the number is unchanged, so a call also picks up a changed shot range.
  SyncActiveObject();
}

// Both numbers are held within the existing items: with three objects a stored 7 gives 2, and with
// none it gives 0, so 0 does not prove that an object exists. The object comes first because the
// shot is read from it.
void FocusAccess::AdoptActiveObject() {
  const MrvI& scene = self();
  currentObject_ = std::max(std::min(scene.GetOr(0, SCENE, SCENE_ACTOBJ), scene.CountOrZero(OBJECT) - 1), 0);
  currentShot_ = std::max(std::min(scene.GetOr(0, OBJECT, currentObject_, OBJ_SHOT), scene.CountOrZero(SHOT) - 1), 0);
}

void FocusAccess::SyncActiveObject() {
  MrvI& scene = self();
  AdoptActiveObject();
  scene.UpdateTkCache();
  if (scene.CountOrZero(SHOT) == 0) return;
  if (!scene.IsLightweight()) scene.RebuildShotCaches();
  // The end is never left before the start, as std::clamp needs its limits in order.
  const int start = scene.GetShotStart(currentShot_), end = std::max(scene.GetShotEnd(currentShot_), start);
  // A play range that covered the whole former shot covers the whole new one; a narrower one is
  // only clamped. Going from a shot of 0 to 99 to one of 0 to 49, a range of 20 to 80 becomes 20
  // to 49.
  const bool wholeShot = scene.playStart <= shotRange_.first && scene.playEnd >= shotRange_.end - 1;
  scene.playStart = wholeShot ? start : std::clamp(scene.playStart, start, end);
  // The end is limited by the new playStart, so that must be set first.
  scene.playEnd = wholeShot ? end : std::clamp(scene.playEnd, scene.playStart, end);
  // Replaced only now, because the test for a whole-shot range needs the former shot's limits.
  shotRange_ = {start, end + 1};
  // Setting the same frame again brings it inside the new shot.
  SetFrame(frame_);
  if (!scene.IsLightweight()) scene.ShowActiveObject();
}

void FocusAccess::NotifySceneReplaced() {
  MrvI& scene = self();
  scene.ResetTkCache();
  // The lock keeps other threads from adding attachments while the existing ones are told, in the
  // order they were made.
  const std::lock_guard lock(scene.attachmentMutex_);
  for (size_t i = 0; i < scene.attachments_.size(); ++i) scene.attachments_[i].second->OnSceneReplaced();
}

void WindowAccess::WarnLocked() const {
  using namespace std::chrono;
  ShowStatus("Trying to change something that is locked!"_tr);
  static std::atomic<steady_clock::time_point> lastAlert;
  const auto now = steady_clock::now();
  // The status text appears on each call, but the sound stays off for 1.25 seconds after the last
  // alert. That time is static, so all scenes share it.
  if (!PrefBool(Pref::beepOnLockout) || now - lastAlert.load() < 1250ms) return;
  lastAlert = now;
  UserInterface().PlayAlert();
}

// True means that the caller must leave the item unchanged; the user has already been warned.
bool WindowAccess::RefusesEdit(const Address& lockFlag) const {
  const bool locked = self().Get<bool>(lockFlag);
  if (locked) WarnLocked();
  return locked;
}

// Each part of the scene, for code that includes only that part.

Scene& Db(MrvI& scene) { return scene; }
const Scene& Db(const MrvI& scene) { return scene; }
// These return the scene itself under a narrower type, not a copy, so a reference lasts as long as
// the scene and changes through it reach the same data. The conversion needs the full definition
// of MrvI, which callers can then do without.
SceneAccess& SceneWide(MrvI& scene) { return scene; }
const SceneAccess& SceneWide(const MrvI& scene) { return scene; }
ShotAccess& Shots(MrvI& scene) { return scene; }
const ShotAccess& Shots(const MrvI& scene) { return scene; }
TrackerAccess& Trackers(MrvI& scene) { return scene; }
const TrackerAccess& Trackers(const MrvI& scene) { return scene; }
ObjectAccess& Objects(MrvI& scene) { return scene; }
const ObjectAccess& Objects(const MrvI& scene) { return scene; }
MeshAccess& Meshes(MrvI& scene) { return scene; }
const MeshAccess& Meshes(const MrvI& scene) { return scene; }
LightAccess& Lights(MrvI& scene) { return scene; }
const LightAccess& Lights(const MrvI& scene) { return scene; }
NoteAccess& Notes(MrvI& scene) { return scene; }
const NoteAccess& Notes(const MrvI& scene) { return scene; }
RotoAccess& Rotos(MrvI& scene) { return scene; }
const RotoAccess& Rotos(const MrvI& scene) { return scene; }
AdvCnsAccess& AdvCns(MrvI& scene) { return scene; }
const AdvCnsAccess& AdvCns(const MrvI& scene) { return scene; }
InterfaceState& UiState(MrvI& scene) { return scene; }
const InterfaceState& UiState(const MrvI& scene) { return scene; }
FocusAccess& Focus(MrvI& scene) { return scene; }
const FocusAccess& Focus(const MrvI& scene) { return scene; }
WindowAccess& Windows(MrvI& scene) { return scene; }
const WindowAccess& Windows(const MrvI& scene) { return scene; }
