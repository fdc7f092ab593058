// Trackers, the selection, and looking items up by name or id. Every index that a client gives is checked.
#include <cstdlib>

#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "core/base/strings.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/constraints/cns_description.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phases/phase_records.h"
#include "engine/preprocess/prepsets.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/window/main_window.h"

#include <algorithm>

namespace {

using Client = ListenerClient;

// Runs the words that a listener client sends about trackers, the selection and single scene
// items. Handlers read their arguments by depth from the client's stack, where depth 1 is the top,
// pop them, and then reply or push a result for a later word to take. Creating or deleting an item
// and clearing the selection happen inside a CommandTransaction, which is accepted only after the
// change. The reference lookups push an index with its kind above it, the layout that
// DeleteItemCommand reads. The table at the end ties each word to its handler, and TrackerCommands
// hands it out.
bool IsIndex(int index, int count) { return index >= 0 && index < count; }

/// The object argument, or -1 after "BADARG".
int ObjectArg(Client& c, MrvI& scene, int depth) {
  // The argument stays on the stack, so callers pop it themselves, also after a -1. They must add
  // no answer of their own then, since "BADARG" has already been sent.
  const int object = c.ArgInt(depth);
  if (IsIndex(object, Db(scene).Count(OBJECT))) return object;
  c.ReplyWord("BADARG");
  return -1;
}

/// A negative index empties the list that FLASHTRACKERS flashes.
void FlashTracker(Client& c, MrvI& scene) {
  const int tracker = c.ArgInt(1);
  c.Pop(1);
  // Valid indices add up here, duplicates included, until a negative one clears the list; nothing
  // flashes before FLASHTRACKERS is sent.
  std::vector<int>& list = WindowState(scene).flashTrackers;
  if (tracker < 0)
    list.clear();
  else if (IsIndex(tracker, Db(scene).Count(TRACKER)))
    list.push_back(tracker);
  else
    c.ReplyWord("BADARG");
}
void FlashListedTrackers(Client&, MrvI& scene) { FlashTrackers(scene); }

void ClearSelection(Client&, MrvI& scene) {
  CommandTransaction transaction(scene);
  Trackers(scene).ClearTkSelection();
  transaction.Accept("Clear selection");
}
void NewTracker(Client& c, MrvI& scene) {
  const int object = ObjectArg(c, scene, 1);
  c.Pop(1);
  // ObjectArg has answered already, and leaving here means that no transaction is opened for a
  // refused object.
  if (object < 0) return;
  CommandTransaction transaction(scene);
  const int tracker = Trackers(scene).NewTracker(object);
  transaction.Accept("New tracker");
  c.ReplyInt(tracker);
}
void DeleteTracker(Client& c, MrvI& scene) {
  const int tracker = c.ArgInt(1);
  c.Pop(1);
  // A negative index, such as the -1 of a lookup that found nothing, is ignored without an answer,
  // while one past the end gets "BADARG".
  if (tracker < 0) return;
  if (!IsIndex(tracker, Db(scene).Count(TRACKER))) return c.ReplyWord("BADARG");
  const int trackers[] = {tracker};
  CommandTransaction transaction(scene);
  DeleteTrackers(scene, trackers);
  transaction.Accept("Delete tracker");
}
void TrackerCount(Client& c, MrvI& scene) {
  // The active object is checked like a client's index: when it names no object the count is 0,
  // not an error.
  const int object = Focus(scene).ActiveObject();
  c.ReplyInt(IsIndex(object, Db(scene).Count(OBJECT)) ? Trackers(scene).ObjTrackerCount(object) : 0);
}
// Callers pass an object that they have checked, or -1 for none. The position counts within that
// object's own trackers, and the answer is the scene-wide index: with 3 trackers, positions 0 to 2
// give an index and 3 gives -1.
void ReplyObjectTracker(Client& c, MrvI& scene, int object, int position) {
  if (object < 0 || !IsIndex(position, Trackers(scene).ObjTrackerCount(object))) return c.ReplyInt(-1);
  c.ReplyInt(Trackers(scene).ObjTracker(object, position));
}
void NthTracker(Client& c, MrvI& scene) {
  const int position = c.ArgInt(1);
  c.Pop(1);
  const int object = Focus(scene).ActiveObject();
  ReplyObjectTracker(c, scene, IsIndex(object, Db(scene).Count(OBJECT)) ? object : -1, position);
}
void ObjectTrackerCount(Client& c, MrvI& scene) {
  const int object = ObjectArg(c, scene, 1);
  c.Pop(1);
  if (object >= 0) c.ReplyInt(Trackers(scene).ObjTrackerCount(object));
}
void NthObjectTracker(Client& c, MrvI& scene) {
  // Both arguments are read before the pop, which would shift their depths. With object 2 below
  // position 0, the pop leaves 2 on top, and the client need push only the next position.
  const int object = ObjectArg(c, scene, 2);
  const int position = c.ArgInt(1);
  c.Pop(1);                // the object stays, for the next one
  if (object < 0) return;  // "BADARG" is the answer
  ReplyObjectTracker(c, scene, object, position);
}
void SelectedCount(Client& c, MrvI& scene) { c.ReplyInt(int(Trackers(scene).SelectedTrackers().size())); }
void NthSelected(Client& c, MrvI& scene) {
  const int position = c.ArgInt(1);
  c.Pop(1);
  // The list is held in a local for both the range check and the read, so the two can't disagree.
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  c.ReplyInt(IsIndex(position, int(selected.size())) ? selected[position] : -1);
}
void SelectedMeshCount(Client& c, MrvI& scene) { c.ReplyInt(Db(scene).CountOrZero(SCENE, SCENE_SELMESH)); }
void NthSelectedMesh(Client& c, MrvI& scene) {
  const int position = c.ArgInt(1);
  c.Pop(1);
  c.ReplyInt(IsIndex(position, Db(scene).CountOrZero(SCENE, SCENE_SELMESH))
                 ? Db(scene).Get<int>(SCENE, SCENE_SELMESH, position)
                 : -1);
}
// Rebuilds the selection from the scene's trackers and answers nothing.
void CheckSelection(Client&, MrvI& scene) { Trackers(scene).RebuildTkSelection(); }
void FindTrackerByUid(Client& c, MrvI& scene) {
  const std::string id = c.ArgString(1);
  // The id comes as decimal text and is parsed as a long long, so it may be wider than an int
  // argument. Text that doesn't start with a number is read as 0.
  c.Pop(1);
  c.PushInt(SceneWide(scene).FindByUniqueId(TRACKER, Ruid(std::strtoll(id.c_str(), nullptr, 10))));
}

/// The item of a kind whose name matches without regard to case; -1 for none or an unknown kind. Pops its arguments.
int FindIndexByName(Client& c, MrvI& scene, std::string* kindOut) {
  Scene& db = Db(scene);
  const std::string kind = c.ArgString(1);
  // Only "TRKOBJ" has a third argument, the object whose trackers are searched, so it alone pops
  // three.
  const bool byObject = kind == "TRKOBJ";
  const std::string name = c.ArgString(2);
  const int owner = byObject ? c.ArgInt(3) : -1;
  // Popping before the search leaves the stack the same on every return below, found or not.
  c.Pop(byObject ? 3 : 2);
  // A moving object's reference is an "OBJ" one too: no reference kind "MOBJ" exists, so left as it is the
  // reference would name nothing.
  if (kindOut) *kindOut = kind == "TRKCUR" || kind == "TRKOBJ" ? "TRK" : kind == "CAM" || kind == "MOBJ" ? "OBJ" : kind;
  const auto matches = [&](std::string_view itemName) { return EqualsNoCase(itemName, name); };
  // Serves the active object and the client's object alike, so the range check here covers both.
  // The first match in the object's own order wins, and the result is the tracker's scene-wide
  // index.
  const auto inList = [&](int object) {
    if (!IsIndex(object, Db(scene).Count(OBJECT))) return -1;
    for (const int tracker : Trackers(scene).ObjTrackers(object))
      if (matches(Trackers(scene).GetTkName(tracker))) return tracker;
    return -1;
  };
  if (kind == "TRKCUR") return inList(Focus(scene).ActiveObject());
  if (kind == "TRKOBJ") return inList(owner);
  if (kind == "OBJ" || kind == "CAM" || kind == "MOBJ") {
    for (int object = 0; object < db.Count(OBJECT); ++object) {
      const bool camera = Objects(scene).IsCamera(object);
      // "CAM" skips moving objects, "MOBJ" skips cameras and "OBJ" takes both. The result still
      // counts all objects: where 0 and 2 are cameras and 1 is not, finding the second camera
      // gives 2.
      if ((kind == "CAM" && !camera) || (kind == "MOBJ" && camera)) continue;
      if (matches(db.GetS(OBJECT, object, OBJ_NAME))) return object;
    }
    return -1;
  }
  struct Named {
    const char* kind;
    int itemClass, attribute;
  };
  // Kinds whose name is a plain string attribute: the item class to walk and the attribute that
  // holds the name. A new kind of this sort needs only a row.
  static constexpr Named kNamed[] = {{"TRK", TRACKER, TRACKER_NAME},
                                     {"PHASE", PHASE, 0},
                                     {"MESH", MESH, 0},
                                     {"LIGHT", LITE, 0},
                                     {"EXTRA", EXTRA, 0},
                                     {"ADVCNS", ADVCNS, 1},
                                     {"SPLINE", SPLINE, 3},
                                     {"STOREPREP", PREPSET, PREPSET_NAME}};
  for (const Named& named : kNamed) {
    if (kind != named.kind) continue;
    for (int item = 0, count = db.CountOrZero(named.itemClass); item < count; ++item)
      if (matches(db.GetS(named.itemClass, item, named.attribute))) return item;
    return -1;
  }
  // Notes are matched by a name made from their number, not their index: "note3" finds the note
  // numbered 3 wherever it stands in the list.
  if (kind == "NOTE") {
    for (int note = 0, count = db.CountOrZero(NOTE); note < count; ++note)
      if (matches(StringPrintf("Note%d", db.Get<int>(NOTE, note, NOTE_NUMBER)))) return note;
  }
  return -1;
}
void FindIndexByNameCommand(Client& c, MrvI& scene) { c.ReplyInt(FindIndexByName(c, scene, nullptr)); }
void FindReferenceByName(Client& c, MrvI& scene) {
  std::string kind;
  const int index = FindIndexByName(c, scene, &kind);
  // The index goes first so that the kind ends on top. Both are pushed even when nothing matched,
  // so the client always has two items to take, with -1 as the index.
  c.PushInt(index);
  c.PushString(kind);
}

/// The item of a kind with that unique id, as a reference on the stack.
void FindReferenceByUid(Client& c, MrvI& scene) {
  const std::string kind = c.ArgString(1);
  // This must come before the pop, since those two items are left in place as the result.
  if (kind == "WFPRESET") return;  // the two items already name a preset
  const std::string id = c.ArgString(2);
  c.Pop(2);
  struct ByUid {
    const char* kind;
    int itemClass;
  };
  // "SHOT" and "LIVEPREP" search the same class; the kind pushed back is what tells them apart.
  static constexpr ByUid kKinds[] = {{"TRK", TRACKER}, {"SHOT", SHOT},   {"LIVEPREP", SHOT},     {"OBJ", OBJECT},
                                     {"PHASE", PHASE}, {"MESH", MESH},   {"NOTE", NOTE},         {"ADVCNS", ADVCNS},
                                     {"LIGHT", LITE},  {"EXTRA", EXTRA}, {"STOREPREP", PREPSET}, {"SPLINE", SPLINE}};
  // Stays -1 for a kind outside the table or a class without items, and is pushed with its kind
  // all the same.
  int index = -1;
  if (kind != "CAM")
    for (const ByUid& byUid : kKinds)
      if (kind == byUid.kind && Db(scene).CountOrZero(byUid.itemClass) > 0)
        index = SceneWide(scene).FindByUniqueId(byUid.itemClass, Ruid(std::strtoll(id.c_str(), nullptr, 10)));
  c.PushInt(index);
  c.PushString(kind == "CAM" ? "OBJ" : kind);
}

// ---- Creating and deleting items ----

void CreateItem(Client& c, MrvI& scene) {
  const std::string kind = c.ArgString(1);
  // With the kind gone, a kind's own argument is at depth 1. Tracker, phase, constraint, spline
  // and preset take one, the others none.
  c.Pop(1);
  // Opened before the kind is known. Every refusal below returns before Accept, so a step is
  // accepted only once an item has been made.
  CommandTransaction transaction(scene);
  int made = -1;
  if (kind == "OBJ") {
    made = Objects(scene).NewObject();
  } else if (kind == "TRK") {
    const int object = ObjectArg(c, scene, 1);
    c.Pop(1);
    if (object < 0) return;
    made = Trackers(scene).NewTracker(object);
  } else if (kind == "MESH") {
    made = NewMesh(scene);
  } else if (kind == "LIGHT") {
    made = Lights(scene).NewLight();
  } else if (kind == "EXTRA") {
    made = SceneWide(scene).AddExtraPoint();
  } else if (kind == "NOTE") {
    made = Notes(scene).AddNote();
  } else if (kind == "PHASE") {
    const int phaseKind = c.ArgInt(1);
    c.Pop(1);
    if (!IsIndex(phaseKind, kPhaseKindCount)) return c.ReplyWord("BADARG");
    made = CreatePhase(scene, phaseKind);
  } else if (kind == "ADVCNS") {
    // A constraint of the kind at that place of the kind menu, on the active object.
    const auto kinds = AllAdvCnsDescriptions();
    const int constraintKind = c.ArgInt(1);
    c.Pop(1);
    const int object = Focus(scene).ActiveObject();
    if (!IsIndex(constraintKind, int(kinds.size())) || !IsIndex(object, Db(scene).Count(OBJECT)))
      return c.ReplyWord("BADARG");
    made = AdvCns(scene).NewConstraint(object);
    // The kind's name is stored before InitConstraintKind, which is handed only the constraint's
    // index and so has to find the kind in the scene.
    Db(scene).PutS(kinds[size_t(constraintKind)]->Name(), ADVCNS, made, ADVCNS_KIND);
    AdvCns(scene).InitConstraintKind(made);
  } else if (kind == "SPLINE" || kind == "STOREPREP") {
    const int shot = c.ArgInt(1);
    c.Pop(1);
    if (!IsIndex(shot, Db(scene).Count(SHOT))) return c.ReplyWord("BADARG");
    if (kind == "SPLINE") {
      made = NewSpline(scene, shot, {});
    } else {
      // The shot's present settings, under a name for the user to change, become its active preset.
      made = NewPrepSet(scene, shot, "ChangeMyName!");
      CopyShotToPrepSet(scene, shot, made);
      SetActivePrepSet(scene, shot, made);
    }
  } else {
    return c.ReplyWord("BADARG");
  }
  transaction.Accept("New " + kind);
  Windows(scene).RedrawAll();
  c.ReplyInt(made);
}

// Objects always get a number: 1 for a negative index, 0 for one past the end, otherwise whether
// the deletion succeeded. The other kinds answer only "BADARG", and nothing after a deletion.
void DeleteItemCommand(Client& c, MrvI& scene) {
  Scene& db = Db(scene);
  const std::string kind = c.ArgString(1);
  const int index = c.ArgInt(2);
  c.Pop(2);
  struct Deletable {
    const char* kind;
    SceneClass itemClass;
  };
  static constexpr Deletable kPlain[] = {{"NOTE", NOTE}, {"LIGHT", LITE}, {"EXTRA", EXTRA}, {"STOREPREP", PREPSET}};
  if (kind == "OBJ") {
    if (index < 0) return c.ReplyInt(1);
    if (!IsIndex(index, db.Count(OBJECT))) return c.ReplyInt(0);
    CommandTransaction transaction(scene);
    const bool deleted = DeleteSceneObject(scene, index);
    transaction.Accept("Delete object");
    // The focus is brought in line with the remaining objects before the windows are redrawn.
    Focus(scene).SyncActiveObject();
    Windows(scene).RedrawAll();
    return c.ReplyInt(deleted);
  }
  // Kinds in kPlain share the last branch below; for the rest this is the end of the table. The
  // check that follows lets through only those and the five kinds with a branch of their own,
  // which is why the last branch may dereference it. A kind named in the check without a branch
  // would reach that dereference with the end.
  const auto plain = std::find_if(std::begin(kPlain), std::end(kPlain), [&](auto& d) { return kind == d.kind; });
  if (kind != "TRK" && kind != "MESH" && kind != "PHASE" && kind != "ADVCNS" && kind != "SPLINE" &&
      plain == std::end(kPlain))
    return c.ReplyWord("BADARG");
  // The kind has been checked by now, so an unknown one gets "BADARG" even with a negative index.
  if (index < 0) return;
  CommandTransaction transaction(scene);
  if (kind == "TRK") {
    if (!IsIndex(index, db.Count(TRACKER))) return c.ReplyWord("BADARG");
    const int trackers[] = {index};
    DeleteTrackers(scene, trackers);
  } else if (kind == "MESH") {
    if (!IsIndex(index, db.CountOrZero(MESH))) return c.ReplyWord("BADARG");
    DeleteMesh(scene, index);
  } else if (kind == "PHASE") {
    if (!IsIndex(index, db.CountOrZero(PHASE))) return c.ReplyWord("BADARG");
    DeletePhase(scene, index);
  } else if (kind == "ADVCNS") {
    if (!IsIndex(index, db.CountOrZero(ADVCNS))) return c.ReplyWord("BADARG");
    AdvCns(scene).DeleteConstraint(index);
  } else if (kind == "SPLINE") {
    if (!IsIndex(index, db.CountOrZero(SPLINE))) return c.ReplyWord("BADARG");
    DeleteSpline(scene, index);
  } else {
    if (!IsIndex(index, db.CountOrZero(plain->itemClass))) return c.ReplyWord("BADARG");
    DeleteItem(scene, plain->itemClass, index);
  }
  transaction.Accept("Delete " + kind);
  Windows(scene).RedrawAll();
}

// ---- The session's script settings ----

template <int ListenerClient::*Setting>
void SetScriptSetting(Client& c, MrvI&) {
  // The member is a template argument, so each setting gets a plain function that fits the command
  // table. The value is kept on the client, not in the scene.
  c.*Setting = c.ArgInt(1);
  c.Pop(1);
}
// This and RotationOrder report the scene's axes and the user's preference, not the values that
// the client set for its session.
void AxisMode(Client& c, MrvI& scene) { c.ReplyInt(Db(scene).Get<int>(SCENE, SCENE_AXES)); }
void RotationOrder(Client& c, MrvI&) { c.ReplyInt(PrefInt(Pref::mayaxis)); }

// The digit that ends a word is the number of arguments it takes, and "var" marks one that depends
// on the kind. The two lookups by name take a third for "TRKOBJ".
constexpr ListenerCommand kCommands[] = {
    {"CLEARSELECTION", ClearSelection},
    {"FLASHTRACKER1", FlashTracker},
    {"FLASHTRACKERS", FlashListedTrackers},
    {"NEWTRACKER1", NewTracker},
    {"DELETETRACKER1", DeleteTracker},
    {"NUMTRACKER", TrackerCount},
    {"NTHTRACKER1", NthTracker},
    {"NUMTRACKER1", ObjectTrackerCount},
    {"NTHTRACKER2", NthObjectTracker},
    {"NUMSELTRK", SelectedCount},
    {"NTHSELTRK1", NthSelected},
    {"NUMSELMESH", SelectedMeshCount},
    {"NTHSELMESH1", NthSelectedMesh},
    {"CHECKSELECTION", CheckSelection},
    {"FINDIDXBYUID1", FindTrackerByUid},
    {"FINDIDXBYNAME2", FindIndexByNameCommand},
    {"FINDTSLBYNAME2", FindReferenceByName},
    {"FINDTSLBYUID2", FindReferenceByUid},
    {"CREATENEWTSLvar", CreateItem},
    {"DELETETSL2", DeleteItemCommand},
    {"SETTSLFRAME1", SetScriptSetting<&ListenerClient::scriptFrame>},
    {"SETTSLAXISMODE1", SetScriptSetting<&ListenerClient::scriptAxisMode>},
    {"SETTSLROTORDER1", SetScriptSetting<&ListenerClient::scriptRotationOrder>},
    {"SETTSLRECALC1", SetScriptSetting<&ListenerClient::scriptRecalc>},
    {"AXISMODE", AxisMode},
    {"ROTORDER", RotationOrder},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const ListenerCommand> TrackerCommands() { return kCommands; }
