// Attributes that scripts define. A class's definitions are a table at (SCENE, SCENE_UATTR, class) of name and default
// in turn; an item keeps its own values the same way at (class, item, attribute).
#include <strings.h>

#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

/// The position of the name among the pairs at `table`, or -1.
int FindPair(const MrvI& scene, const Address& table, std::string_view name) {
  const Scene& db = Db(scene);
  if (db.ProbeType(table) != DT_NOD) return -1;
  const int count = db.CountOrZero(table);
  for (int i = 0; i < count; i += 2) {
    if (db.ProbeType(Address(table, i)) == DT_STR && SameName(db.GetS(table, i), name)) return i;
  }
  return -1;
}

TslPtr ValueAt(TslInterp& interp, const Address& at, int line) {
  const MrvI& scene = *interp.scene;
  switch (Db(scene).ProbeType(at)) {
    case DT_DBL: return NewDoubleThing(interp, Db(scene).Get<double>(at), line);
    case DT_STR: return NewStringThing(interp, Db(scene).GetS(at), line);
    default: return nullptr;
  }
}

/// Stores a number or a text; false for anything else, which leaves the slot as it was.
bool StoreValue(MrvI& scene, const Address& at, const TslPtr& value) {
  if (value && value->ValueKind() == KIND_NUMBER) {
    Db(scene).Put(value->ToDouble(), at);
    return true;
  }
  if (value && value->ValueKind() == KIND_STRING) {
    Db(scene).PutS(value->ToString(), at);
    return true;
  }
  return false;
}

Address Definitions(int sceneClass) { return {SCENE, SCENE_UATTR, sceneClass}; }

/// Makes the table at `at` if it is missing.
void EnsureTable(MrvI& scene, const Address& at) {
  if (Db(scene).ProbeType(at) != DT_NOD) Db(scene).NewNodeTab(at);
}

}  // namespace

int FindUserAttributeDef(TslInterp& interp, int sceneClass, std::string_view name) {
  return interp.scene ? FindPair(*interp.scene, Definitions(sceneClass), name) : -1;
}

bool UserAttributeCall(std::string_view name, int sceneClass, int attribute, const TslCall& call, TslPtr& result) {
  TslInterp& interp = call.interp;
  if (!interp.scene || !call.Has(0) || call[0]->ValueKind() != KIND_STRING) return false;
  MrvI& scene = *interp.scene;
  const std::string attr = call.Text(0);
  const Address definitions = Definitions(sceneClass);
  if (name == "AddAttr" && call.Count() == 2) {
    EnsureTable(scene, Address{SCENE, SCENE_UATTR});
    EnsureTable(scene, definitions);
    int at = FindUserAttributeDef(interp, sceneClass, attr);
    if (at < 0) {
      at = Db(scene).CountOrZero(definitions);
      at += at % 2;
      Db(scene).PutS(attr, definitions, at);
    }
    // The default starts from an empty slot, which a default that is neither a number nor a text leaves as it is.
    Db(scene).Delete(1, definitions, at + 1);
    Db(scene).Insert(1, definitions, at + 1);
    StoreValue(scene, Address(definitions, at + 1), call[1]);
    result = nullptr;
    return true;
  }
  if (name == "RemAttr" && call.Count() == 1) {
    if (const int at = FindUserAttributeDef(interp, sceneClass, attr); at >= 0) Db(scene).Delete(2, definitions, at);
    for (int item = 0; item < Db(scene).CountOrZero(sceneClass); ++item) {
      const Address own(sceneClass, item, attribute);
      if (const int at = FindPair(scene, own, attr); at >= 0) Db(scene).Delete(2, own, at);
    }
    result = nullptr;
    return true;
  }
  if (name == "DefAttr" && call.Count() == 1) {
    if (Db(scene).ProbeType(definitions) != DT_NOD) return false;
    const int at = FindUserAttributeDef(interp, sceneClass, attr);
    result = at < 0 ? nullptr : ValueAt(interp, Address(definitions, at + 1), call.line);
    return true;
  }
  return false;
}

TslPtr GetUserAttribute(TslInterp& interp, int sceneClass, int item, int attribute, std::string_view name, int line) {
  if (!interp.scene) return nullptr;
  const Address own(sceneClass, item, attribute);
  if (const int at = FindPair(*interp.scene, own, name); at >= 0) return ValueAt(interp, Address(own, at + 1), line);
  const Address definitions = Definitions(sceneClass);
  if (const int at = FindUserAttributeDef(interp, sceneClass, name); at >= 0) {
    return ValueAt(interp, Address(definitions, at + 1), line);
  }
  return nullptr;
}

bool SetUserAttribute(TslInterp& interp, int sceneClass, int item, int attribute, std::string_view name,
                      const TslPtr& value) {
  if (!interp.scene) return false;
  MrvI& scene = *interp.scene;
  const Address own(sceneClass, item, attribute);
  int at = FindPair(scene, own, name);
  if (at < 0) {
    if (FindUserAttributeDef(interp, sceneClass, name) < 0) return false;
    if (!value || (value->ValueKind() != KIND_NUMBER && value->ValueKind() != KIND_STRING)) return false;
    EnsureTable(scene, own);
    at = Db(scene).CountOrZero(own);
    at += at % 2;
    Db(scene).PutS(std::string(name), own, at);
  }
  return StoreValue(scene, Address(own, at + 1), value);
}
