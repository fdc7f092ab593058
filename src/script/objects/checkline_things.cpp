// Checklines for scripts: OBJ_CKLINE holds two points for each line, its beginning and its ending, and OBJ_CKLTYPE
// one type word. Points are the shot's image coordinates as stored.
#include "script/objects/checkline_things.h"

#include "scene/items/attributes/object.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"

namespace {

using ChecklineAttribute = ThingAttribute<MrvChecklineThing>;

MrvI& SceneOf(MrvWrapperThing& thing) { return *thing.interp.scene; }
TslCall Reply(MrvWrapperThing& thing, int line) { return {thing.interp, {}, line}; }

// Each line takes two points, so the division drops an unpaired last point: 7 stored points count
// as 3 lines.
int LineCount(const MrvI& scene, int object) { return Db(scene).CountOrZero(OBJECT, object, OBJ_CKLINE) / 2; }

// Creates just the list that is absent and leaves an existing one alone. NewElement and the "type"
// setter call it before their first Put.
void EnsureLists(MrvI& scene, int object) {
  Scene& db = Db(scene);
  if (!db.Has(OBJECT, object, OBJ_CKLINE)) db.NewList(MvPoint{}, OBJECT, object, OBJ_CKLINE);
  if (!db.Has(OBJECT, object, OBJ_CKLTYPE)) db.NewList(0, OBJECT, object, OBJ_CKLTYPE);
}

// The type list may be shorter than the list of lines, or absent; a line beyond its end reads as
// type 0.
int TypeOf(const MrvI& scene, int object, int line) {
  return line < Db(scene).CountOrZero(OBJECT, object, OBJ_CKLTYPE)
             ? Db(scene).Get<int>(OBJECT, object, OBJ_CKLTYPE, line)
             : 0;
}

template <int kEnd>
TslPtr GetEnd(MrvChecklineThing& t, int line) {
  return Reply(t, line).Result(Db(SceneOf(t)).Get<MvPoint>(OBJECT, t.first, OBJ_CKLINE, 2 * t.second + kEnd));
}

template <int kEnd>
bool SetEnd(MrvChecklineThing& t, const TslPtr& value) {
  const std::optional<MvPoint> p = AsPoint(value);
  // False makes SetAttribute raise its error; nothing has been written by then.
  if (!p) return false;
  Db(SceneOf(t)).Put(*p, OBJECT, t.first, OBJ_CKLINE, 2 * t.second + kEnd);
  return true;
}

const ChecklineAttribute kAttributes[] = {
    {"type",
     [](MrvChecklineThing& t, int line) {
       return Reply(t, line).Result(double(TypeOf(SceneOf(t), t.first, t.second)));
     },
     [](MrvChecklineThing& t, const TslPtr& value) {
       const std::optional<double> type = NumberOf(value);
       if (!type) return false;
       // A line may have no type list yet, as TypeOf allows, so the list is made before the Put.
       EnsureLists(SceneOf(t), t.first);
       Db(SceneOf(t)).Put(TslInteger(*type), OBJECT, t.first, OBJ_CKLTYPE, t.second);
       return true;
     }},
    {"beginning", GetEnd<0>, SetEnd<0>},
    {"ending", GetEnd<1>, SetEnd<1>},
};

// Run before each read, write or delete, because a thing holds just an index and the list may have
// shrunk since it was made.
bool LineLive(MrvChecklineThing& t) {
  if (!t.Scene() || !t.Live(OBJECT)) return false;
  if (t.second >= 0 && t.second < LineCount(*t.interp.scene, t.first)) return true;
  t.Error("object index out of range");
  return false;
}

}  // namespace

int MrvChecklineListThing::ElementCount() { return Scene() && Live(OBJECT) ? LineCount(*interp.scene, first) : 0; }

TslPtr MrvChecklineListThing::Element(int index, int atLine) {
  // Scripts count from 1 and the things from 0. ElementCount is 0 without a live object, so every
  // index is then refused.
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvChecklineThing(interp, first, index - 1, atLine);
}

TslPtr MrvChecklineListThing::NewElement() {
  if (!Scene() || !Live(OBJECT)) return nullptr;
  MrvI& scene = *interp.scene;
  // The count is taken before anything is added, as it is the new line's index: with 3 lines, the
  // points go to 6 and 7 and the type to 3.
  const int k = LineCount(scene, first);
  EnsureLists(scene, first);
  Db(scene).Put(MvPoint{-0.2, 0.5}, OBJECT, first, OBJ_CKLINE, 2 * k);
  Db(scene).Put(MvPoint{0.2, 0.5}, OBJECT, first, OBJ_CKLINE, 2 * k + 1);
  Db(scene).Put(0, OBJECT, first, OBJ_CKLTYPE, k);
  return new MrvChecklineThing(interp, first, k, line);
}

TslPtr MrvChecklineThing::GetAttribute(std::string_view name, int atLine) {
  if (!LineLive(*this)) return nullptr;
  if (const ChecklineAttribute* entry = FindThingEntry<ChecklineAttribute>({kAttributes}, name))
    return entry->get(*this, atLine);
  return interp.RunTimeError("No such attribute", atLine);
}

bool MrvChecklineThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // The result is true on every path: a refused name or value raises its error here instead of
  // returning false.
  if (!LineLive(*this)) return true;
  const ChecklineAttribute* entry = FindThingEntry<ChecklineAttribute>({kAttributes}, name);
  if (entry && entry->set && entry->set(*this, value)) return true;
  Error("No such attribute");
  return true;
}

bool MrvChecklineThing::MarkForDelete() {
  if (!LineLive(*this)) return false;
  MrvI& scene = SceneOf(*this);
  // Both points go together, or every later line would pair the ending of one line with the
  // beginning of the next.
  Db(scene).Delete(2, OBJECT, first, OBJ_CKLINE, 2 * second);
  // The line may have no stored type, in which case there is nothing to remove from the type list.
  if (second < Db(scene).CountOrZero(OBJECT, first, OBJ_CKLTYPE))
    Db(scene).Delete(1, OBJECT, first, OBJ_CKLTYPE, second);
  return true;
}
