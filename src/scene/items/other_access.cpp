/*
 * Keeps animated colours, the ties of meshes to objects and trackers, and the notes of a scene. A
 * colour is three parallel key tracks, reached from the address of the red one. A mesh and its
 * host object record each other, so SetMeshObject and CloneMesh update both sides, while parent
 * trackers and the shots of notes are referred to by unique id.
 */
#include <algorithm>
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int kColorChannels = 3;

// Relies on the other two channels' attributes directly following red under the same parent.
GenKeyTrack Channel(MrvI& scene, const Address& red, int channel) {
  return scene.Track(red.Parent(), red.Last() + channel);
}

}  // namespace

void SceneAccess::CreateIllumination(const Address& red) {
  for (int channel = 0; channel < kColorChannels; ++channel) Channel(self(), red, channel).Create(1);
}

// Raises a negative channel to 0 on reading; SetIlluminationKey stores it as given, and large
// values are not capped.
Vector SceneAccess::GetIllumination(const Address& red, int frame) const {
  Vector rgb;
  for (int channel = 0; channel < kColorChannels; ++channel)
    rgb[channel] = std::max(0.0, Channel(self(), red, channel).Get(frame));
  return rgb;
}

void SceneAccess::SetIlluminationKey(const Address& red, int frame, const Vector& rgb) {
  for (int channel = 0; channel < kColorChannels; ++channel) Channel(self(), red, channel).SetKey(frame, rgb[channel]);
}

void SceneAccess::ClearIllumination(const Address& red) {
  for (int channel = 0; channel < kColorChannels; ++channel)
    Channel(self(), red, channel).DeleteKeys(0, kDeleteAllKeys);
}

bool SceneAccess::HasIlluminationKeys(const Address& red) const {
  return std::ranges::any_of(std::array{0, 1, 2},
                             [&](int channel) { return Channel(self(), red, channel).Count() > 0; });
}

void MeshAccess::SetMeshObject(int mesh, int object) {
  MrvI& scene = self();
  // Checked before either side of the link is touched, so a refusal leaves both unchanged.
  if (scene.RefusesEdit({MESH, mesh, MESH_LOCK})) return;
  if (const int old = scene.Get<int>(MESH, mesh, MESH_PARENT); old >= 0) scene.RemoveObjectMesh(old, mesh);
  if (object >= 0) scene.AddObjectMesh(object, mesh);
  scene.Put(object, MESH, mesh, MESH_PARENT);
}

int MeshAccess::CloneMesh(int source) {
  MrvI& scene = self();
  const std::string base(CloneBaseName(scene.MeshNameStd(source)));
  std::string name;
  // The empty name forces the first pass. With Box_1 taken, the second pass tries Box_2.
  for (int number = 1; name.empty() || IsMeshNameUsed(name); ++number) name = base + "_" + std::to_string(number);
  const int copy = scene.AppendItemCopy(MESH, source);
  scene.PutS(name, MESH, copy, MESH_NAME);
  // The copied record already names its host, but the host's own list does not yet hold the copy.
  if (const int host = scene.Get<int>(MESH, copy, MESH_PARENT); host >= 0) scene.AddObjectMesh(host, copy);
  SetParentTracker(copy, GetParentTracker(source));
  return copy;
}

bool MeshAccess::IsMeshNameUsed(std::string_view name) const { return self().FindByName(MESH, name) >= 0; }

int MeshAccess::GetParentTracker(int mesh) const {
  return self().FindTkByUid(self().Get<Ruid>(MESH, mesh, MESH_PARENT_TRACKER));
}
void MeshAccess::SetParentTracker(int mesh, int tracker) {
  // An id of 0 stands for no tracker.
  self().Put(tracker < 0 ? 0 : self().GetTkUid(tracker), MESH, mesh, MESH_PARENT_TRACKER);
}

int NoteAccess::AddNote() {
  MrvI& scene = self();
  const int note = scene.AppendItem(NOTE);
  // Numbers come from a counter in the scene, not from the note count: with the counter at 7, two
  // new notes get 7 and 8.
  const int number = scene.Get<int>(SCENE, SCENE_NEXT_NOTE);
  scene.Put(number + 1, SCENE, SCENE_NEXT_NOTE);
  scene.Put(number, NOTE, note, NOTE_NUMBER);
  scene.PutS("Double-click to enter text", NOTE, note, NOTE_TEXT);
  SetNotePos(note, {-0.95, -0.95});
  scene.Put(true, NOTE, note, NOTE_SHOW);
  // An id of 0 ties the note to no single shot, so it shows on every one.
  scene.Put(Ruid{0}, NOTE, note, NOTE_SHOT);
  scene.Put(0, NOTE, note, NOTE_START);
  scene.Put(0, NOTE, note, NOTE_END);
  scene.Put(kDefaultItemColor, NOTE, note, NOTE_COLOR);
  scene.NewNodeTab(NOTE, note, NOTE_UATTR);
  scene.Put(PrefInt(Pref::noteStationary), NOTE, note, NOTE_STATIONARY);
  return note;
}

int NoteAccess::FindShotOfNote(int note) const {
  return self().FindByUniqueId(SHOT, self().Get<Ruid>(NOTE, note, NOTE_SHOT));
}
Ruid NoteAccess::GetNoteRuid(int note) const { return self().Get<Ruid>(NOTE, note, NOTE_RUID); }
MvPoint NoteAccess::GetNotePos(int note) const { return self().Get<MvPoint>(NOTE, note, NOTE_POS); }
void NoteAccess::SetNotePos(int note, MvPoint value) { self().Put(value, NOTE, note, NOTE_POS); }
