#include "ui/window/scene_gui_interface.h"

#include "core/base/strings.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/mrvi.h"

namespace {
Address InScene(const GuiAddress& at) { return {at.index[0], at.index[1], at.index[2], at.index[3]}; }
}  // namespace

int MvGUInterface::GetPrefInt(const GuiAddress& at) { return scene_.GetOr(0, InScene(at)); }
std::string MvGUInterface::GetPrefString(const GuiAddress& at) { return scene_.GetS(InScene(at)); }
int64_t MvGUInterface::GetPrefRuid(const GuiAddress& at) { return scene_.GetOr(Ruid(-1), InScene(at)); }
void MvGUInterface::SetPrefInt(int value, const GuiAddress& at) { scene_.Put(value, InScene(at)); }
void MvGUInterface::SetPrefString(const std::string& text, const GuiAddress& at) { scene_.PutS(text, InScene(at)); }
void MvGUInterface::SetPrefRuid(int64_t id, const GuiAddress& at) { scene_.Put(id, InScene(at)); }

double MvGUInterface::GetPrefDouble(const GuiAddress& at) {
  return HasKeys(at) ? GenKeyTrack(scene_, InScene(at)).Get(scene_.CurrentFrame()) : scene_.GetOr(0.0, InScene(at));
}

void MvGUInterface::SetPrefDouble(double value, const GuiAddress& at) {
  if (HasKeys(at)) {
    GenKeyTrack(scene_, InScene(at)).SetKey(scene_.CurrentFrame(), value);
  } else {
    scene_.Put(value, InScene(at));
  }
}

void MvGUInterface::BeginChange(std::source_location where) { scene_.Begin(where); }
void MvGUInterface::CancelChange() { scene_.Cancel(); }
void MvGUInterface::AcceptChange(std::string_view name) { scene_.Accept(name); }
bool MvGUInterface::IsHolding() { return scene_.IsHolding(); }

bool MvGUInterface::HasKeys(const GuiAddress& at) { return scene_.ProbeType(InScene(at)) == DT_LIS; }

bool MvGUInterface::HasKeyAtFrame(const GuiAddress& at) {
  return HasKeys(at) && GenKeyTrack(scene_, InScene(at)).IsKeyed(scene_.CurrentFrame());
}

void MvGUInterface::DeleteKeys(const GuiAddress& at, KeySpan span) {
  const int flags = span == KeySpan::All ? kDeleteAllKeys : span == KeySpan::FromFrameOn ? kDeleteKeysOnward : 0;
  GenKeyTrack(scene_, InScene(at)).DeleteKeys(scene_.CurrentFrame(), flags, true);
}

std::vector<GUInterface::SceneItem> MvGUInterface::ListItems(std::string_view which) {
  std::vector<SceneItem> items;
  const auto add = [&](SceneClass kind, int index, int name, int id) {
    items.push_back({scene_.GetS(kind, index, name), scene_.Get<Ruid>(kind, index, id)});
  };
  if (which == "trk") {
    for (int tracker = 0; tracker < scene_.Count(TRACKER); ++tracker) add(TRACKER, tracker, TRACKER_NAME, TRACKER_RUID);
  } else if (which == "atrk") {
    const Address list(OBJECT, scene_.ActiveObject(), OBJ_TRACKERS);
    for (int i = 0; i < scene_.Count(list); ++i) add(TRACKER, scene_.Get<int>(list, i), TRACKER_NAME, TRACKER_RUID);
  } else if (which == "msh") {
    for (int mesh = 0; mesh < scene_.Count(MESH); ++mesh) add(MESH, mesh, MESH_NAME, MESH_RUID);
  } else {
    for (int object = 0; object < scene_.Count(OBJECT); ++object) {
      const bool camera = scene_.Get<int>(OBJECT, object, OBJ_PARENT) == object;
      if (EqualsNoCase(which, "both") || EqualsNoCase(which, camera ? "cam" : "obj"))
        add(OBJECT, object, OBJ_NAME, OBJ_RUID);
    }
  }
  return items;
}
