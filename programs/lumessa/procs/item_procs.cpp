// Finding the main program's scene items by number, by name or by a list of numbers, and the name checks with which
// the parser accepts a word only when it names an item. Items come back as host object atoms.
#include <cmath>
#include <limits>

#include "core/base/strings.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {

// Positions count from 0, and a missing element gives an empty text. An atom without children
// gives its own name. Otherwise the names of the children are joined, so children "left" and
// "wall" give "left wall"; a child without an atom is skipped and leaves no double space.
std::string ItemText(RuleValue& call, int i) {
  RuleValue* value = call.Child(i);
  if (!value) return {};
  if (value->head && value->children.empty()) return value->head->name;
  std::string text;
  for (const ValuePtr& child : value->children)
    if (child && child->head) text += (text.empty() ? "" : " ") + child->head->name;
  return text;
}

namespace {

/// The item's index in the main program's list of that type, -1 when none has the name.
int32_t IndexByName(LumessaSession& session, const std::string& name, const char* type) {
  // The two arguments go out ahead of the command word, name first and then type. The integer
  // reply is read at once, so it is not left in the link for the next question.
  session.SendString(name);
  session.SendString(type);
  session.SendWord("FINDIDXBYNAME2");
  return session.NextInt();
}

/// The number an atom stands for; not a number when the atom is none (a word or a text), so that it is never whole.
double NumberOf(RCLWorld& w, RuleAtom* atom) {
  // Testing for the Number class matters because every atom has a number field, which for a word
  // would otherwise pass as a usable value.
  return atom && atom->In(w.Wk(WK::Number)) ? atom->number : std::numeric_limits<double>::quiet_NaN();
}

/// Whether the number is a whole 32-bit integer.
bool Whole(double x, int32_t* out) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // here too. It also keeps the conversion to int32_t below within range.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return false;
  *out = int32_t(std::lround(x));
  // For 2.5 the rounded value is 3, which differs, so the answer is false although out already
  // holds 3. Callers must not use out after a false answer.
  return double(*out) == x;
}

// What sets one kind of item apart in a lookup by number. The pattern must take exactly one int.
// The type goes to the main program with the name, while the kind goes to MakeObject. The two
// messages are errors in FindByNumber but warnings in FindNumberList.
struct ByNumber {
  const char* pattern;
  const char* type;
  const char* kind;
  const char* notWhole;
  const char* notFound;
};

// Turns the number at position 1 into an item name and looks that name up: with kCamera, 3 becomes
// "Camera03" and 120 becomes "Camera120". A missing atom or a word there counts as not whole.
ValuePtr FindByNumber(RuleValue& call, RCLWorld& w, const ByNumber& verb, const std::string& prefix = "") {
  if (!HostOpen(w)) return NoHost();
  int32_t number = 0;
  if (!Whole(NumberOf(w, Item(call, 1)), &number)) return RuleValue::Error(verb.notWhole);
  LumessaSession& session = *w.session;
  session.LockStep();
  // The prefix is joined on after formatting, so a percent sign in it is never read as a format
  // directive.
  const int32_t index = IndexByName(session, prefix + StringPrintf(verb.pattern, number), verb.type);
  if (index < 0) return RuleValue::Error(verb.notFound);
  return RuleValue::Word(session.MakeObject(index, verb.kind));
}

// The name is sent just as given, even when empty. The index found is turned into an object right
// away, under the same lock step.
ValuePtr FindByName(RCLWorld& w, const std::string& name, const char* type, const char* kind, const char* notFound) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  const int32_t index = IndexByName(session, name, type);
  if (index < 0) return RuleValue::Error(notFound);
  return RuleValue::Word(session.MakeObject(index, kind));
}

// Unlike FindByNumber, a bad element does not end the verb: it leaves a warning and the loop goes
// on. With kTrackerList, 2.7 warns and then looks up "Tracker2". Found items keep the order of the
// numbers, and a repeated number gives its item again.
ValuePtr FindNumberList(RuleValue& call, RCLWorld& w, const ByNumber& verb) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  ValuePtr list = RuleValue::List();
  RuleValue* numbers = call.Child(1);
  if (!numbers) return list;
  // Only the elements of a list are read: a lone number or word there is no list and gives none.
  std::vector<double> values;
  for (const ValuePtr& child : numbers->children)
    if (child && child->head) values.push_back(NumberOf(w, child->head));
  for (double value : values) {
    int32_t number = 0;
    if (!Whole(value, &number)) {
      w.warnings.Add(verb.notWhole);
      // Truncated toward zero and used all the same; what is no number at all counts as 0.
      number = std::isnan(value) ? 0 : int32_t(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0)));
    }
    const int32_t index = IndexByName(session, StringPrintf(verb.pattern, number), verb.type);
    if (index < 0)
      w.warnings.Add(verb.notFound);
    else
      list->Push(RuleValue::Word(session.MakeObject(index, verb.kind)));
  }
  // The list may be empty when nothing was found; that is still a value and not an error, with the
  // warnings telling why.
  return list;
}

// Answers 1 to accept the candidate and 0 to refuse it. A closed link, a missing word or a lock
// that could not be had all refuse, so no error value comes out of parsing. The candidate's own
// atom is used only when it has no first child.
int CheckName(Rule&, RuleValue& candidate, RCLWorld& w, const char* type) {
  if (!HostOpen(w)) return 0;
  RuleValue* first = candidate.Child(0);
  RuleAtom* word = first ? first->head.get() : candidate.head.get();
  if (!word) return 0;
  LumessaSession& session = *w.session;
  // Uses SoftLock, whose failure is tested, where the verbs call LockStep and go straight on.
  if (session.SoftLock() == kUnlocked) return 0;
  return IndexByName(session, word->name, type) >= 0 ? 1 : 0;
}

constexpr ByNumber kCamera{"Camera%02d", "CAM", "camera", "camera number must be an integer",
                           "can't find a camera with this number"};
// An object's number must be whole too; the message says so in the words of the other kinds.
constexpr ByNumber kObject{"Object%02d", "OBJ", "object", "object number must be an integer",
                           "can't find an object with this number"};
// No zero padding here: 7 gives "Tracker7", while the camera pattern gives "Camera07".
constexpr ByNumber kTracker{"Tracker%d", "TRK", "tracker", "tracker number must be an integer",
                            "can't find tracker with this number"};
// Only the digits; MEbynum supplies the word in front of them.
constexpr ByNumber kMesh{"%02d", "MESH", "mesh", "mesh number must be an integer", "can't find mesh with this number"};
constexpr ByNumber kPhase{"Phase%d", "PHASE", "phase", "phase number must be an integer",
                          "can't find phase with this number"};
constexpr ByNumber kLight{"Light%02d", "LIGHT", "light", "light number must be an integer",
                          "can't find a light with this number"};
constexpr ByNumber kNote{"Note%d", "NOTE", "note", "note number must be an integer",
                         "can't find a note with this number"};
// The list entries repeat the pattern, type and kind of the single ones and differ only in their
// messages.
constexpr ByNumber kTrackerList{"Tracker%d", "TRK", "tracker", "tracker numbers must be integers",
                                "couldn't find a tracker by numbers"};
constexpr ByNumber kPhaseList{"Phase%d", "PHASE", "phase", "phase numbers must be integers",
                              "couldn't find a phase by numbers"};
constexpr ByNumber kLightList{"Light%02d", "LIGHT", "light", "light numbers must be integers",
                              "couldn't find a light by numbers"};
constexpr ByNumber kNoteList{"Note%d", "NOTE", "note", "note numbers must be integers",
                             "couldn't find a note by numbers"};

#define BY_NUMBER(NAME, VERB) \
  ValuePtr NAME(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FindByNumber(call, w, VERB); }
BY_NUMBER(CMbynum, kCamera)
BY_NUMBER(OBbynum, kObject)
BY_NUMBER(TKbynum, kTracker)
BY_NUMBER(PHbynum, kPhase)
BY_NUMBER(LTbynum, kLight)
BY_NUMBER(NTbynum, kNote)
#undef BY_NUMBER

ValuePtr MEbynum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The sentence's first word becomes the start of the mesh name, so "Head" with 7 looks up
  // "Head07".
  RuleAtom* prefix = Item(call, 0);
  return FindByNumber(call, w, kMesh, prefix ? prefix->name : "");
}

#define BY_NAME(NAME, TYPE, KIND, MESSAGE)                             \
  ValuePtr NAME(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {      \
    RuleAtom* name = Item(call, 0);                                    \
    return FindByName(w, name ? name->name : "", TYPE, KIND, MESSAGE); \
  }
BY_NAME(CMbynam, "CAM", "camera", "can't find an object with this name")
BY_NAME(MOBbynam, "MOBJ", "object", "can't find an object with this name")
BY_NAME(TKbyname, "TRK", "tracker", "can't find a tracker with this name")
BY_NAME(MEbyname, "MESH", "mesh", "can't find a mesh with this name")
BY_NAME(PHbynam, "PHASE", "phase", "can't find a phase with this name")
BY_NAME(LTbyname, "LIGHT", "light", "can't find a light with this name")
BY_NAME(NTbyname, "NOTE", "note", "can't find a note with this name")
#undef BY_NAME

ValuePtr PSbyname(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The name is taken from the end of the phrase, not from position 0 as in the verbs above.
  RuleAtom* name = LastItem(call);
  return FindByName(w, name ? name->name : "", "STOREPREP", "prepset", "can't find a prepset with this name");
}

#define NUMBER_LIST(NAME, VERB) \
  ValuePtr NAME(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FindNumberList(call, w, VERB); }
NUMBER_LIST(TKnumlis, kTrackerList)
NUMBER_LIST(PHnumlis, kPhaseList)
NUMBER_LIST(LTnumlis, kLightList)
NUMBER_LIST(NTnumlis, kNoteList)
#undef NUMBER_LIST

#define NAME_CHECK(NAME, TYPE) \
  int NAME(Rule& rule, RuleValue& candidate, RCLWorld& w) { return CheckName(rule, candidate, w, TYPE); }
NAME_CHECK(CMchknamPC, "CAM")
NAME_CHECK(MOBchknamPC, "MOBJ")
NAME_CHECK(TKchknamPC, "TRK")
NAME_CHECK(MEchknamPC, "MESH")
NAME_CHECK(PHchknamPC, "PHASE")
NAME_CHECK(LTchknamPC, "LIGHT")
NAME_CHECK(NTchknamPC, "NOTE")
NAME_CHECK(PSchknamPC, "STOREPREP")
#undef NAME_CHECK

constexpr ProcEntry kProcs[] = {
    {"CMbynum", CMbynum},   {"OBbynum", OBbynum},   {"TKbynum", TKbynum},   {"MEbynum", MEbynum},
    {"PHbynum", PHbynum},   {"LTbynum", LTbynum},   {"NTbynum", NTbynum},   {"CMbynam", CMbynam},
    {"MOBbynam", MOBbynam}, {"TKbyname", TKbyname}, {"MEbyname", MEbyname}, {"PHbynam", PHbynam},
    {"LTbyname", LTbyname}, {"NTbyname", NTbyname}, {"PSbyname", PSbyname}, {"TKnumlis", TKnumlis},
    {"PHnumlis", PHnumlis}, {"LTnumlis", LTnumlis}, {"NTnumlis", NTnumlis},
};
constexpr PrecondEntry kChecks[] = {
    {"CMchknamPC", CMchknamPC}, {"MOBchknamPC", MOBchknamPC}, {"TKchknamPC", TKchknamPC}, {"MEchknamPC", MEchknamPC},
    {"PHchknamPC", PHchknamPC}, {"LTchknamPC", LTchknamPC},   {"NTchknamPC", NTchknamPC}, {"PSchknamPC", PSchknamPC},
};

}  // namespace

// Hands over the name checks along with the verbs.
ProcTopic HostItemProcs() { return {kProcs, kChecks}; }

}  // namespace lumessa
