// Sets of the main program's scene items and the edits on them: all or the selected items of a kind, the active
// object and the objects on a camera, transforms, tracker sets and flashing, meshes of an object, deleting, creating,
// clearing the selection, and the stored preprocessor sets of a camera's shot.
#include <cmath>

#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

// Dereferences the session pointer without a test, so a procedure checks HostOpen before it comes
// here.
LumessaSession& Session(RCLWorld& w) { return *w.session; }

/// The count that the words answer, after the lock step.
int32_t Count(RCLWorld& w, std::initializer_list<const char*> words) {
  LumessaSession& session = Session(w);
  // The lock step precedes the first word. Arguments come before the word that uses them, so
  // {"OBJECT", "COUNT1"} sends the class first and then asks for its count.
  session.LockStep();
  for (const char* word : words) session.SendWord(word);
  return session.NextInt();
}

/// Whether a script attribute of an item, read as a number and cut toward zero, is not 0. The reply is any number
/// the main program sends, so it is judged as it stands rather than converted to an integer that may not hold it.
bool AttributeIsNonZero(LumessaSession& session, const char* name, int32_t index, const char* type) {
  session.SendString(name);
  session.SendInt(index);
  session.SendString(type);
  session.SendWord("GETTSLATTRvar");
  // The reply is a type tag followed by the value; the tag is skipped because the value is read as
  // a number in any case.
  session.SkipValue();
  const double value = session.NextDouble();
  // Cutting toward zero leaves 0 for anything between -1 and 1, so 0.9 counts as zero while 1 and
  // -1.5 do not.
  return std::fabs(value) >= 1;  // false for NaN
}

// Items of a class are numbered from 0 to the count less 1, so the loop index is the item's index.
// An empty class gives an empty list.
ValuePtr AllItems(RCLWorld& w, const char* classWord, const char* kind) {
  if (!HostOpen(w)) return NoHost();
  const int32_t n = Count(w, {classWord, "COUNT1"});
  ValuePtr list = RuleValue::List();
  for (int32_t i = 0; i < n; ++i) list->Push(RuleValue::Word(Session(w).MakeObject(i, kind)));
  return list;
}

// Asks the program about each item in turn, one exchange per item. With `wanted` false the list is
// the complement: the items whose attribute is zero.
ValuePtr FilteredItems(RCLWorld& w, const char* classWord, const char* attribute, const char* type, bool wanted,
                       const char* kind) {
  if (!HostOpen(w)) return NoHost();
  const int32_t n = Count(w, {classWord, "COUNT1"});
  ValuePtr list = RuleValue::List();
  for (int32_t i = 0; i < n; ++i)
    if (AttributeIsNonZero(Session(w), attribute, i, type) == wanted)
      list->Push(RuleValue::Word(Session(w).MakeObject(i, kind)));
  return list;
}

// For sets where the position differs from the item's index: each position is sent first, and the
// index that comes back names the object. If items 4 and 9 are the set, position 1 yields 9.
ValuePtr ItemsByPosition(RCLWorld& w, const char* countWord, const char* itemWord, const char* kind) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  const int32_t n = Count(w, {countWord});
  ValuePtr list = RuleValue::List();
  for (int32_t i = 0; i < n; ++i) {
    session.SendInt(i);
    session.SendWord(itemWord);
    list->Push(RuleValue::Word(session.MakeObject(session.NextInt(), kind)));
  }
  return list;
}

// Checks the count before asking for position 0, so neither an empty selection nor a larger one
// picks an item by chance.
ValuePtr OneSelected(RCLWorld& w, const char* countWord, const char* itemWord, const char* kind, const char* failure) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  if (Count(w, {countWord}) != 1) return RuleValue::Error(failure);
  session.SendInt(0);
  session.SendWord(itemWord);
  return RuleValue::Word(session.MakeObject(session.NextInt(), kind));
}

// All items, filtered items and items by position.

ValuePtr OBallobj(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return AllItems(w, "OBJECT", "object"); }
ValuePtr PHallphs(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return AllItems(w, "PHASE", "phase"); }
ValuePtr LTallite(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return AllItems(w, "LITE", "light"); }
ValuePtr NTallnote(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return AllItems(w, "NOTE", "note"); }
ValuePtr PSallpreps(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return AllItems(w, "PREPSET", "prepset"); }
// Cameras are objects with a nonzero isCamera attribute. OBallmob asks for the opposite value, so
// the two lists together cover what OBallobj returns.
ValuePtr OBallcam(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return FilteredItems(w, "OBJECT", "isCamera", "OBJ", true, "camera");
}
ValuePtr OBallmob(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return FilteredItems(w, "OBJECT", "isCamera", "OBJ", false, "object");
}
ValuePtr MEallsel(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return FilteredItems(w, "MESH", "isSelected", "MESH", true, "mesh");
}
ValuePtr PHallsel(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return FilteredItems(w, "PHASE", "isSelected", "PHASE", true, "phase");
}
ValuePtr TKalltrk(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return ItemsByPosition(w, "NUMTRACKER", "NTHTRACKER1", "tracker");
}
ValuePtr TKallsel(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return ItemsByPosition(w, "NUMSELTRK", "NTHSELTRK1", "tracker");
}
ValuePtr TKseltrk(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return OneSelected(w, "NUMSELTRK", "NTHSELTRK1", "tracker", "there must be exactly one selected tracker");
}
ValuePtr MEselmsh(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return OneSelected(w, "NUMSELMESH", "NTHSELMESH1", "mesh", "there must be exactly one selected mesh");
}

// Selected phases are found through the isSelected attribute. A reply that is not a list,
// including the error for a closed host, is replaced by this procedure's own message.
ValuePtr PHselphs(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr selected = PHallsel(rule, call, subject, w);
  if (!selected || selected->type != ValueType::List) return RuleValue::Error("couldn't get selected phases");
  if (selected->Count() != 1) return RuleValue::Error("there must be exactly one selected phase");
  // Copied because the list that owns the element is destroyed on return.
  return RuleValue::Copy(selected->Child(0));
}

ValuePtr MEallmsh(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const int32_t n = Count(w, {"MESH", "COUNT1"});
  RuleAtom* plural = Item(call, 1);
  RuleAtom* singular = nullptr;
  // The word "meshes" means no filter, and `singular` stays null. Any other plural must have a
  // singular form, which becomes the kind to keep.
  if (!plural || plural->name != "meshes") {
    singular = plural ? SingularOf(w, NonterminalAtom(w, BareText(w, *plural))) : nullptr;
    if (!singular) return RuleValue::Error("can't find singular form of this type");
  }
  ValuePtr list = RuleValue::List();
  for (int32_t i = 0; i < n; ++i) {
    RuleAtom* mesh = Session(w).MakeObject(i, "mesh");
    // The kind is taken from the namespace of the returned atom. The comparison is exact and does
    // not climb to parent kinds, so a mesh of a descendant kind is left out.
    if (singular && NonterminalAtom(w, BareText(w, *mesh->space)) != singular) continue;
    list->Push(RuleValue::Word(mesh));
  }
  return list;
}

// Deleting: the item the atom names, whatever the verb's name says, in a transaction that reloads when it ends.

ValuePtr Delete(RuleValue& call, RCLWorld& w, bool readReply) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.ReloadingBeginStep();
  RuleAtom* item = Item(call, 1);
  // The item's name goes into the operation text that is recorded once the delete has been sent.
  const std::string operation = StringPrintf("Deleted %s", item ? item->name.c_str() : "");
  session.SendObject(item);
  session.SendWord("DELETETSL2");
  // Only OBdelete asks for this flush; the other delete procedures go straight to recording the
  // operation.
  if (readReply) session.Flush();
  session.AddOperation(operation);
  return nullptr;
}

ValuePtr OBdelete(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Delete(call, w, true); }
ValuePtr ItemDelete(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Delete(call, w, false); }

// Objects and cameras.

bool KindIs(RCLWorld& w, RuleAtom* atom, const char* kind) { return atom && atom->space == NamespaceAtom(w, kind); }

ValuePtr OBactv(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const int32_t index = Count(w, {"ACTIVEOBJ"});
  // A negative index means there is no active object to name.
  if (index < 0) return RuleValue::Error("can't find this object");
  return RuleValue::Word(Session(w).MakeObject(index, "object"));
}

ValuePtr OBsetactv(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleAtom* object = Item(call, 2);
  // Tests the atom's own namespace, so a kind descended from object or camera is refused too. The
  // test comes before the step is opened.
  if (!KindIs(w, object, "object") && !KindIs(w, object, "camera"))
    return RuleValue::Error("can only switch to a camera or object");
  LumessaSession& session = Session(w);
  session.ReloadingBeginStep();
  // The atom is turned into the program's current index, which is what SETACTIVEOBJ1 is given.
  const int32_t index = session.RetrieveObject(object, "OBJ");
  if (index < 0) return RuleValue::Error("can't find this object");
  session.SendInt(index);
  session.SendWord("SETACTIVEOBJ1");
  session.AddOperation("Set active object to " + object->name);
  return nullptr;
}

// Finds the objects whose parent attribute is the camera's index. With the camera at 2, an object
// whose parent reads 2 is listed, while a child of that object is not, since just the direct
// parent is compared.
ValuePtr OBobjcam(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  ValuePtr list = RuleValue::List();
  session.LockStep();
  const int32_t camera = session.RetrieveObject(Item(call, 3), "OBJ");
  if (camera < 0) return RuleValue::Error("base camera is not valid");
  session.SendWord("OBJECT");
  session.SendWord("COUNT1");
  const int32_t n = session.NextInt();
  for (int32_t i = 0; i < n; ++i) {
    // The camera itself is passed over before its parent is requested.
    if (i == camera) continue;
    session.SendString("parent");
    session.SendInt(i);
    session.SendString("OBJ");
    session.SendWord("GETTSLATTRvar");
    session.SkipValue();
    if (session.NextInt() == camera) list->Push(RuleValue::Word(session.MakeObject(i, "object")));
  }
  return list;
}

/// The position of a pattern atom that stands in the rule exactly once; -1 otherwise.
int OnlyPosition(Rule* rule, RuleAtom* atom) {
  // Positions count from 0 here, as Item expects, so "not found" has to be -1 and not 0.
  int found = -1;
  if (!rule) return -1;
  for (int i = 0; i < rule->pattern.Count(); ++i) {
    if (rule->pattern[i] != atom) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

/// Rows 1 to 3 are the 3×3 part A, row 4 the translation t, for row vectors (p' = p·A + t). The inverse is
/// A⁻¹ = adj(A) / det(A), t' = −t·A⁻¹; a singular A gives twelve zeros.
void Invert(double (&m)[12]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], k = m[8];
  // The determinant is expanded along the first row. The test below is for exactly 0, so a nearly
  // singular matrix is still inverted.
  const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  // The result is built in a separate array because the translation of the input, m[9] to m[11],
  // is still needed after the 3×3 part is done.
  double out[12] = {};
  if (det != 0) {
    const double inverse[9] = {(e * k - f * h) / det,  -(b * k - c * h) / det, (b * f - c * e) / det,
                               -(d * k - f * g) / det, (a * k - c * g) / det,  -(a * f - c * d) / det,
                               (d * h - e * g) / det,  -(a * h - b * g) / det, (a * e - b * d) / det};
    for (int i = 0; i < 9; ++i) out[i] = inverse[i];
    // The translation uses the finished inverse. Doubling with a shift of (4, 0, 0) inverts to a
    // factor of 0.5 and a shift of -(4 · 0.5) = -2 in x.
    for (int column = 0; column < 3; ++column)
      out[9 + column] = -(m[9] * inverse[column] + m[10] * inverse[3 + column] + m[11] * inverse[6 + column]);
  }
  std::copy(std::begin(out), std::end(out), std::begin(m));
}

// One procedure serves many phrasings: the object is required, while transform, number and
// applymode are optional and found by their kind in the rule's pattern. Left out, they default to
// the identity, a scale of 1 and mode 0.
ValuePtr OBapplyxf(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.BeginStep();
  const int objectAt = OnlyPosition(rule, NonterminalAtom(w, "object"));
  const int32_t index = objectAt >= 0 ? session.RetrieveObject(Item(call, objectAt), "OBJ") : -1;
  if (index < 0) return RuleValue::Error("object to transform is not valid");
  double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  if (const int at = OnlyPosition(rule, NonterminalAtom(w, "transform")); at >= 0) {
    // The identity is cleared before the text is scanned, so the matrix never mixes identity
    // entries with scanned ones.
    std::fill(std::begin(m), std::end(m), 0.0);
    if (RuleAtom* transform = Item(call, at))
      std::sscanf(transform->name.c_str(), "[[%lg,%lg,%lg], [%lg,%lg,%lg], [%lg,%lg,%lg], [%lg,%lg,%lg]]", &m[0], &m[1],
                  &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]);
  }
  const int scaleAt = OnlyPosition(rule, NonterminalAtom(w, "number"));
  const double scale = scaleAt >= 0 ? ItemNumber(call, scaleAt) : 1;
  const int modeAt = OnlyPosition(rule, NonterminalAtom(w, "applymode"));
  int32_t mode = modeAt >= 0 ? RoundToInt(ItemNumber(call, modeAt)) : 0;
  // The word "to" in the phrase inverts the transform and sets mode 1, overriding a mode given by
  // applymode. It has to run after both have been read.
  if (OnlyPosition(rule, w.Intern("to", WK::Word)) >= 0) {
    Invert(m);
    mode = 1;
  }
  const bool meshes = OnlyPosition(rule, w.Intern("meshes", WK::Word)) >= 0;
  // The arguments of ApplyTransform are sent in order, each value followed by its type: the scale,
  // the twelve numbers of the matrix as one XFM, the meshes flag and the mode.
  session.SendDouble(scale);
  session.SendString("DBL");
  for (double x : m) session.SendDouble(x);
  session.SendString("XFM");
  session.SendDouble(meshes ? 1 : 0);
  session.SendString("DBL");
  session.SendDouble(mode);
  session.SendString("DBL");
  // The number of arguments sent above: scale, transform, meshes flag and mode. It must change
  // together with them. The script's name and the object it runs on follow.
  session.SendInt(4);
  session.SendString("ApplyTransform");
  session.SendInt(index);
  session.SendString("OBJ");
  session.SendWord("CALLTSLvararg1");
  // The call leaves a reply value that is not used; reading past it keeps later replies in step.
  session.SkipValue();
  return nullptr;
}

// Trackers.

ValuePtr TrackersOf(RuleValue& call, RCLWorld& w, bool zeroWeightedOnly) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.LockStep();
  const int32_t object = session.RetrieveObject(Item(call, 3), "OBJ");
  if (object < 0) return RuleValue::Error("not a valid object");
  // The object index is sent before each query, because both the count and the n-th tracker are
  // relative to the object. The answer to NTHTRACKER2 is the tracker's own index in the scene.
  session.SendInt(object);
  session.SendWord("NUMTRACKER1");
  const int32_t n = session.NextInt();
  ValuePtr list = RuleValue::List();
  for (int32_t i = 0; i < n; ++i) {
    session.SendInt(object);
    session.SendInt(i);
    session.SendWord("NTHTRACKER2");
    const int32_t tracker = session.NextInt();
    // The attribute is requested only when the filter is on, so the plain list saves one exchange
    // per tracker.
    if (!zeroWeightedOnly || AttributeIsNonZero(session, "isZWT", tracker, "TRK"))
      list->Push(RuleValue::Word(session.MakeObject(tracker, "tracker")));
  }
  return list;
}

ValuePtr TKtrkobj(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return TrackersOf(call, w, false); }
ValuePtr TKzwtobj(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return TrackersOf(call, w, true); }
// Goes through the trackers by class count, where TKalltrk goes by position with NUMTRACKER and
// NTHTRACKER1.
ValuePtr TKtrkscn(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return AllItems(w, "TRACKER", "tracker"); }
ValuePtr TKzwtscn(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  return FilteredItems(w, "TRACKER", "isZWT", "TRK", true, "tracker");
}

// Like TKzwtscn it keeps trackers whose isZWT is nonzero, but it walks positions, so each one must
// be turned into a tracker index before the attribute can be read.
ValuePtr TKallzwt(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  const int32_t n = Count(w, {"NUMTRACKER"});
  ValuePtr list = RuleValue::List();
  for (int32_t i = 0; i < n; ++i) {
    session.SendInt(i);
    session.SendWord("NTHTRACKER1");
    const int32_t tracker = session.NextInt();
    if (AttributeIsNonZero(session, "isZWT", tracker, "TRK"))
      list->Push(RuleValue::Word(session.MakeObject(tracker, "tracker")));
  }
  return list;
}

ValuePtr Flash(RCLWorld& w, const std::vector<RuleAtom*>& trackers) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.LockStep();
  session.SendInt(-1);
  session.SendWord("FLASHTRACKER1");
  for (RuleAtom* tracker : trackers) {
    // The tracker is found by its stored integer, not by an index. A null entry is sent as 0.
    session.SendLongInt(tracker ? tracker->integer : 0);
    session.SendString("TRK");
    session.SendWord("FINDTSLBYUID2");
    // FINDTSLBYUID2 leaves an index and a type, the pair that GETTSLATTRvar takes in MEmshobj.
    // FLASHTRACKER1 needs just the index, so the type on top is dropped.
    session.SendWord("POP1");
    session.SendWord("FLASHTRACKER1");
  }
  session.SendWord("FLASHTRACKERS");
  session.SendWord("REDRAW");
  // The queued words are flushed before the lock is released, so they run while it is still held.
  session.Flush();
  session.UnlockStep();
  return nullptr;
}

ValuePtr TKflash1(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Flash(w, {Item(call, 1)}); }

// Takes the trackers from the list in the second element. Without a list the vector is empty, and
// Flash still sends its opening and closing words.
ValuePtr TKflash2(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::vector<RuleAtom*> trackers;
  if (RuleValue* list = call.Child(1))
    for (const ValuePtr& element : list->children) trackers.push_back(element ? element->head.get() : nullptr);
  return Flash(w, trackers);
}

// Meshes and the scene.

ValuePtr MEmshobj(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.LockStep();
  const int32_t object = session.RetrieveObject(Item(call, 2), "OBJ");
  if (object < 0) return RuleValue::Error("not a valid object");
  ValuePtr list = RuleValue::List();
  RuleValue* items = call.Child(0);
  // Without a list there is nothing to narrow, so the answer is an empty list and not an error.
  if (!items) return list;
  RuleAtom* mesh = NonterminalAtom(w, "mesh");
  RuleAtom* tracker = NonterminalAtom(w, "tracker");
  for (const ValuePtr& element : items->children) {
    RuleAtom* item = element ? element->head.get() : nullptr;
    if (!item || !item->space) continue;
    // The type is the kind raised through its parents as far as the rules go.
    RuleAtom* type = NonterminalAtom(w, BareText(w, *item->space));
    // The limit of 64 levels ends the climb even if the parent kinds form a loop.
    for (int depth = 0; depth < 64; ++depth) {
      RuleAtom* parent = ParentType(w, type);
      if (!parent) break;
      type = parent;
    }
    // After the climb a descendant of mesh or tracker has become that kind, so specialized meshes
    // are recognized. Items of any other kind are dropped without an error.
    const char* typeName = type == mesh ? "MESH" : type == tracker ? "TRK" : nullptr;
    if (!typeName) continue;
    // The attribute name goes first so that it lies beneath the index and type that FINDTSLBYUID2
    // leaves. GETTSLATTRvar then finds all three in its usual order, and no separate exchange for
    // the index is needed.
    session.SendString("obj");
    session.SendLongInt(item->integer);
    session.SendString(typeName);
    session.SendWord("FINDTSLBYUID2");
    session.SendWord("GETTSLATTRvar");
    if (session.NextString() == "OBJ" && session.NextInt() == object) list->Push(RuleValue::Word(item));
  }
  return list;
}

// The scene is a single fixed atom in its own namespace; the program has to be open, but it is not
// asked anything.
ValuePtr SCNscn(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  return RuleValue::Word(w.dict->Intern("scene", NamespaceAtom(w, "scene")));
}

// Selection, creation and preprocessor sets.

ValuePtr MRclearsel(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.ReloadingBeginStep();
  session.SendWord("CLEARSELECTION");
  session.AddOperation("Clear selection");
  return nullptr;
}

/// Makes the trackers the selection, in one line and one undo step, and answers how many the program has selected
/// afterwards.
ValuePtr TKselect(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  std::vector<RuleAtom*> trackers;
  // The last element is either a list of trackers or one tracker. Both end up in the same vector,
  // so the code below treats them alike.
  if (RuleValue* list = call.Child(call.Count() - 1); list && list->type == ValueType::List)
    for (const ValuePtr& element : list->children) trackers.push_back(element ? element->head.get() : nullptr);
  else
    trackers.push_back(LastItem(call));
  LumessaSession& session = Session(w);
  session.ReloadingBeginStep();
  // Clearing comes first, so the trackers replace the old selection instead of joining it.
  session.SendWord("CLEARSELECTION");
  for (RuleAtom* tracker : trackers) {
    if (!tracker) continue;
    // Setting an attribute takes the value, its type, the attribute name and then the object. A
    // null tracker has been skipped before any of these are sent, so no stray arguments are left.
    session.SendDouble(1);
    session.SendString("DBL");
    session.SendString("isSelected");
    if (!session.SendObject(tracker)) return RuleValue::Error("No tessel string for this object type");
    session.SendWord("SETTSLATTRvar");
  }
  session.SendWord("NUMSELTRK");
  // All the words go out together, and the count is the last value to come back. Whatever precedes
  // it in the reply is skipped.
  session.Flush();
  while (session.Remaining() > 1) session.SkipValue();
  const int32_t selected = session.NextInt();
  session.AddOperation("Select trackers");
  // The wording follows the number: 1 gives "1 tracker selected", while 0 and 3 take the plural.
  Respond(w, StringPrintf(selected == 1 ? "%d tracker selected" : "%d trackers selected", selected));
  return nullptr;
}

ValuePtr MVcreate(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  RuleAtom* kind = Item(call, 2);
  LumessaSession& session = Session(w);
  // The kind's name is looked up as a namespace to get the program's type string. A kind without
  // one is refused before a step is begun.
  const std::optional<std::string> type = kind ? session.TslTypeOf(NamespaceAtom(w, kind->name)) : std::nullopt;
  if (!type) return RuleValue::Error("No tessel string for this object type");
  session.BeginStep();
  session.SendString(*type);
  session.SendWord("CREATENEWTSLvar");
  // The reply to the creation is the new item's index, from which the returned object is made.
  const int32_t index = session.NextInt();
  session.AddOperation("Create a " + kind->name);
  return RuleValue::Word(session.MakeObject(index, kind->name));
}

/// The shot attribute of an item; an error value when the reply is not a shot.
ValuePtr ShotOf(LumessaSession& session, int32_t index, const char* type, const char* failure, int32_t* shot) {
  session.SendString("shot");
  session.SendInt(index);
  session.SendString(type);
  session.SendWord("GETTSLATTRvar");
  // Tag and value are both read before the tag is tested, so the error path leaves no unread value
  // behind. `*shot` is therefore written on failure too and counts only when null is returned.
  const std::string tag = session.NextString();
  *shot = session.NextInt();
  if (tag != "SHOT") return RuleValue::Error(failure);
  return nullptr;
}

// Goes from camera atom to index to shot. As in ShotOf, null means success and any other value is
// the error to pass on.
ValuePtr CameraShot(LumessaSession& session, RuleAtom* camera, int32_t* shot) {
  const int32_t index = session.RetrieveObject(camera, "OBJ");
  if (index < 0) return RuleValue::Error("base camera is not valid");
  return ShotOf(session, index, "OBJ", "couldn't get shot index of camera", shot);
}

ValuePtr PrepsetShot(LumessaSession& session, int32_t prepset, int32_t* shot) {
  return ShotOf(session, prepset, "STOREPREP", "couldn't get shot index of prepset", shot);
}

ValuePtr PScreate(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.BeginStep();
  int32_t shot = -1;
  if (ValuePtr error = CameraShot(session, LastItem(call), &shot)) {
    // The step was opened before the camera could be checked, so a failed lookup cancels it
    // instead of leaving an empty one.
    session.Cancel();
    return error;
  }
  // The shot is sent ahead of the type, so the new prepset is created for the camera's shot.
  // MVcreate sends the type alone.
  session.SendInt(shot);
  session.SendString("STOREPREP");
  session.SendWord("CREATENEWTSLvar");
  const int32_t index = session.NextInt();
  session.AddOperation("Create a prepset");
  return RuleValue::Word(session.MakeObject(index, "prepset"));
}

// Prepsets are tied to shots, not to cameras, so the camera's shot is found first and compared
// with that of every prepset. If the camera has shot 1 and the prepsets have shots 1, 0 and 1, the
// result is prepsets 0 and 2.
ValuePtr PSshotpreps(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  ValuePtr list = RuleValue::List();
  session.LockStep();
  int32_t shot = -1;
  if (ValuePtr error = CameraShot(session, LastItem(call), &shot)) return error;
  session.SendWord("PREPSET");
  session.SendWord("COUNT1");
  const int32_t n = session.NextInt();
  for (int32_t i = 0; i < n; ++i) {
    int32_t own = -1;
    // A prepset whose shot can't be read ends the whole query with the error; no partial list is
    // returned.
    if (ValuePtr error = PrepsetShot(session, i, &own)) return error;
    if (own == shot) list->Push(RuleValue::Word(session.MakeObject(i, "prepset")));
  }
  return list;
}

// Makes the same comparison of shots as PSshotpreps, then returns the first matching prepset whose
// active attribute is nonzero. Later ones are not examined.
ValuePtr PSactive(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = Session(w);
  session.LockStep();
  int32_t shot = -1;
  if (ValuePtr error = CameraShot(session, Item(call, 0), &shot)) return error;
  session.SendWord("PREPSET");
  session.SendWord("COUNT1");
  const int32_t n = session.NextInt();
  for (int32_t i = 0; i < n; ++i) {
    int32_t own = -1;
    if (ValuePtr error = PrepsetShot(session, i, &own)) return error;
    if (own != shot) continue;
    session.SendString("active");
    session.SendInt(i);
    session.SendString("STOREPREP");
    session.SendWord("GETTSLATTRvar");
    // The tag is checked here, so an unexpected reply is reported as an error and not taken for an
    // inactive prepset.
    if (session.NextString() != "DBL") return RuleValue::Error("couldn't get active status of prepset");
    if (RoundToInt(session.NextDouble()) != 0) return RuleValue::Word(session.MakeObject(i, "prepset"));
  }
  // No active prepset is a normal answer, given as the word `nothing`, not as an error.
  return RuleValue::Word(w.Wk(WK::nothing));
}

// The left side is the name a rule's procedure is known by. Names may share a function: the delete
// procedures other than OBdelete all lead to ItemDelete, which takes its target from the item
// itself.
constexpr ProcEntry kProcs[] = {
    {"OBallobj", OBallobj},   {"OBallcam", OBallcam},   {"OBallmob", OBallmob},     {"PHallphs", PHallphs},
    {"LTallite", LTallite},   {"NTallnote", NTallnote}, {"PSallpreps", PSallpreps}, {"MEallmsh", MEallmsh},
    {"MEallsel", MEallsel},   {"PHallsel", PHallsel},   {"TKalltrk", TKalltrk},     {"TKallsel", TKallsel},
    {"TKseltrk", TKseltrk},   {"MEselmsh", MEselmsh},   {"PHselphs", PHselphs},     {"OBdelete", OBdelete},
    {"TKdelete", ItemDelete}, {"MEdelete", ItemDelete}, {"PHdelete", ItemDelete},   {"LTdelete", ItemDelete},
    {"NTdelete", ItemDelete}, {"PSdelete", ItemDelete}, {"OBactv", OBactv},         {"OBsetactv", OBsetactv},
    {"OBobjcam", OBobjcam},   {"OBapplyxf", OBapplyxf}, {"TKtrkobj", TKtrkobj},     {"TKtrkscn", TKtrkscn},
    {"TKallzwt", TKallzwt},   {"TKzwtobj", TKzwtobj},   {"TKzwtscn", TKzwtscn},     {"TKflash1", TKflash1},
    {"TKflash2", TKflash2},   {"MEmshobj", MEmshobj},   {"SCNscn", SCNscn},         {"MRclearsel", MRclearsel},
    {"TKselect", TKselect},   {"MVcreate", MVcreate},   {"PScreate", PScreate},     {"PSshotpreps", PSshotpreps},
    {"PSactive", PSactive},   {"PHcreate", PHcreate},   {"PHforget", PHforget},     {"PHconnct", PHconnct},
    {"PHdiscon", PHdiscon},
};

}  // namespace

ProcTopic HostObjectProcs() { return {kProcs}; }

}  // namespace lumessa
