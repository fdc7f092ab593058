/*
 * Turns a generated panel's reads and writes into reads and writes of the scene database, taking
 * the panel's four-part address as a scene address. A double stands either for a plain value or
 * for a track of keys: HasKeys tells them apart by the type stored there, and the double accessors
 * then work on the track at the focus's current frame. The setters open no transaction of their
 * own, so the caller brackets them with BeginChange and AcceptChange or CancelChange.
 */
#include "ui/window/scene_gui_interface.h"

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {
Address InScene(const GuiAddress& at) { return {at.GSA0, at.GSA1, at.GSA2, at.GSA3}; }

/// A track of keys is addressed by three indices; a table that gives a fourth is wrong.
Address KeyTrackAt(const GuiAddress& at) {
  if (at.GSA3 != -1) AssertFailed("GSA3 == -1");
  return InScene(at);
}
}  // namespace

int MvGUInterface::GetPrefInt(const GuiAddress& at) { return Db(scene_).GetOr(0, InScene(at)); }
std::string MvGUInterface::GetPrefString(const GuiAddress& at) { return Db(scene_).GetS(InScene(at)); }
int64_t MvGUInterface::GetPrefRuid(const GuiAddress& at) { return Db(scene_).GetOr(Ruid(-1), InScene(at)); }
void MvGUInterface::SetPrefInt(int value, const GuiAddress& at) { Db(scene_).Put(value, InScene(at)); }
void MvGUInterface::SetPrefString(const std::string& text, const GuiAddress& at) { Db(scene_).PutS(text, InScene(at)); }
void MvGUInterface::SetPrefRuid(int64_t id, const GuiAddress& at) { Db(scene_).Put(id, InScene(at)); }

double MvGUInterface::GetPrefDouble(const GuiAddress& at) {
  // With keys, the result depends on the current frame, so one address can read differently as the
  // frame moves.
  return HasKeys(at) ? GenKeyTrack(Db(scene_), KeyTrackAt(at)).Get(Focus(scene_).CurrentFrame())
                     : Db(scene_).GetOr(0.0, InScene(at));
}

void MvGUInterface::SetPrefDouble(double value, const GuiAddress& at) {
  if (HasKeys(at)) {
    // The key goes into the track; a plain Put would write over the address that holds the track
    // itself.
    GenKeyTrack(Db(scene_), KeyTrackAt(at)).SetKey(Focus(scene_).CurrentFrame(), value);
  } else {
    Db(scene_).Put(value, InScene(at));
  }
}

void MvGUInterface::BeginChange(std::source_location where) { Db(scene_).Begin(where); }
void MvGUInterface::CancelChange() { Db(scene_).Cancel(); }
void MvGUInterface::AcceptChange(std::string_view name) { Db(scene_).Accept(name); }
bool MvGUInterface::IsHolding() { return Db(scene_).IsHolding(); }

// The stored type alone decides, so an address counts as keyed even where the current frame has no
// key.
bool MvGUInterface::HasKeys(const GuiAddress& at) { return Db(scene_).ProbeType(InScene(at)) == DT_LIS; }

bool MvGUInterface::HasKeyAtFrame(const GuiAddress& at) {
  return HasKeys(at) && GenKeyTrack(Db(scene_), KeyTrackAt(at)).IsKeyed(Focus(scene_).CurrentFrame());
}

void MvGUInterface::DeleteKeys(const GuiAddress& at, KeySpan span) {
  const int flags = span == KeySpan::All ? kDeleteAllKeys : span == KeySpan::FromFrameOn ? kDeleteKeysOnward : 0;
  GenKeyTrack(Db(scene_), KeyTrackAt(at)).DeleteKeys(Focus(scene_).CurrentFrame(), flags, true);
}

std::vector<GUInterface::SceneItem> MvGUInterface::ListItems(std::string_view which) {
  const Scene& db = Db(scene_);
  std::vector<SceneItem> items;
  const auto add = [&](SceneClass kind, int index, int name, int id) {
    items.push_back({db.GetS(kind, index, name), db.Get<Ruid>(kind, index, id)});
  };
  if (which == "trk") {
    for (int tracker = 0; tracker < db.Count(TRACKER); ++tracker) add(TRACKER, tracker, TRACKER_NAME, TRACKER_RUID);
  } else if (which == "atrk") {
    // The active object's list holds tracker indices, so an entry is read first and the name and
    // id come from that tracker.
    const Address list(OBJECT, Focus(scene_).ActiveObject(), OBJ_TRACKERS);
    for (int i = 0; i < db.Count(list); ++i) add(TRACKER, db.Get<int>(list, i), TRACKER_NAME, TRACKER_RUID);
  } else if (which == "msh") {
    for (int mesh = 0; mesh < db.Count(MESH); ++mesh) add(MESH, mesh, MESH_NAME, MESH_RUID);
  } else {
    for (int object = 0; object < db.Count(OBJECT); ++object) {
      // An object that is its own parent is a camera: object 2 with parent 2 matches "cam", object
      // 3 with parent 2 matches "obj". A word that matches nothing gives an empty list.
      const bool camera = db.Get<int>(OBJECT, object, OBJ_PARENT) == object;
      if (EqualsNoCase(which, "both") || EqualsNoCase(which, camera ? "cam" : "obj"))
        add(OBJECT, object, OBJ_NAME, OBJ_RUID);
    }
  }
  return items;
}
