// Attributes, method calls and preferences of the main program. The definition verbs (MRatrdef, MRcalldef,
// MRprefdef) turn declarations of the rule files into getter, setter and call rules; the procedure verbs of those
// rules read and write through GETTSLATTRvar, SETTSLATTRvar and CALLTSLvar(arg1). Values cross as typed values: the
// operands, then a quoted type tag.
//
// Elements of the argument list are counted from 0 here, as the pattern positions of the rules are: element i is
// what the rule's pattern matched at position i.
#include <cstdio>

#include "core/base/strings.h"
#include "programs/lumessa/engine/geometry_atoms.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/session.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {

namespace {

constexpr const char* kNoHost = "No Moravelle instance available";

RuleAtom* ElementAtom(RuleValue& call, int i) {
  RuleValue* value = call.Child(i);
  return value ? value->head.get() : nullptr;
}
RuleAtom* LastAtom(RuleValue& call) { return ElementAtom(call, call.Count() - 1); }
AtomList ElementWords(RuleValue& call, int i) {
  AtomList words;
  if (RuleValue* value = call.Child(i)) {
    if (value->children.empty() && value->head) words.Append(value->head.get());
    for (const ValuePtr& child : value->children)
      if (child && child->head) words.Append(child->head.get());
  }
  return words;
}
RuleAtom* ProcAtom(RCLWorld& world, const char* name) { return world.dict->Find(name, world.Wk(WK::Proc)); }
bool NamedReadonly(RuleAtom* atom) { return atom && atom->name == "readonly"; }

ValuePtr NameList(std::initializer_list<Rule*> rules) {
  ValuePtr list = RuleValue::List();
  for (Rule* rule : rules)
    if (rule) list->Push(RuleValue::Word(rule->name.get()));
  return list;
}

/// Whether there is a command link; a closed one is dropped.
bool HostAvailable(RCLWorld& world) { return world.session->CheckLink() != 0; }

/// The numbers of a point, vector or transform name: every number in order, the brackets and commas skipped.
int ParseNumbers(const std::string& name, double* out, int most) {
  int count = 0;
  const char* p = name.c_str();
  while (*p && count < most) {
    if (*p == '[' || *p == ']' || *p == ',' || *p == ' ') {
      ++p;
      continue;
    }
    char* end = nullptr;
    const double value = std::strtod(p, &end);
    if (end == p) break;
    out[count++] = value;
    p = end;
  }
  for (int i = count; i < most; ++i) out[i] = 0;
  return count;
}

}  // namespace

// Typed values.

ValuePtr LumessaSession::ReadTypedValue(RuleAtom* expectedType) {
  const std::string tag = NextString();
  const std::string type = expectedType ? BareText(world, *expectedType) : "";
  RuleAtom* result = nullptr;
  if (type == "number") {
    result = NumberAtom(world, NextDouble());
  } else if (type == "string") {
    result = StringAtom(world, NextString());
  } else if (type == "longint") {
    const int64_t value = NextLongInt();
    result = world.dict->Intern(std::to_string(value), world.Wk(WK::LongInt));
    result->integer = value;
  } else if (type == "color") {
    result = ColorAtom(world, uint32_t(RoundToInt(NextDouble())));
  } else if (type == "point") {
    const double x = NextDouble(), y = NextDouble();
    result = MakePointAtom(world, x, y);
  } else if (type == "vector") {
    double v[3] = {};
    if (tag != "NULL")
      for (double& x : v) x = NextDouble();
    result = MakeVectorAtom(world, v[0], v[1], v[2]);
  } else if (type == "transform") {
    Transform m;
    for (int row = 0; row < 4; ++row)
      for (int j = 0; j < 3; ++j) m[row][j] = NextDouble();
    result = MakeTransformAtom(world, m);
  } else if (type == "frame") {
    const double x = NextDouble();
    result = world.dict->Intern(NumberAtom(world, x)->name, NamespaceAtom(world, "frame"));
    result->number = x;
  } else if (expectedType) {
    RuleAtom* kind = NamespaceAtom(world, type);
    const std::optional<std::string> itemType = TslTypeOf(kind);
    if (!itemType) {
      RuleAtom* plain =
          PeekType() == ReplyValue::kString ? StringAtom(world, NextString()) : NumberAtom(world, NextDouble());
      result = InternAs(world, plain, kind);
    } else if (tag == "NULL" || (tag == "DBL" && NextDouble() == 0)) {
      result = world.Wk(WK::nothing);
    } else if (tag != *itemType) {
      return RuleValue::Error("Unexpected type from Moravelle");
    } else {
      result = MakeObject(NextInt(), type);
    }
  } else {
    return RuleValue::Error("Unexpected type from Moravelle");
  }
  return RuleValue::Word(result);
}

int LumessaSession::SendTypedValue(RuleAtom* value, RuleAtom* expectedKind) {
  if (!value) return 0;
  if (value == world.Wk(WK::nothing)) {
    SendString("NULL");
    return 1;
  }
  const std::string kind = value->space ? BareText(world, *value->space) : "";
  if (value->In(world.Wk(WK::Number))) {
    SendDouble(value->number);
    SendString("DBL");
  } else if (value->In(world.Wk(WK::String)) || value->In(world.Wk(WK::File)) || value->In(world.Wk(WK::Folder))) {
    SendString(value->name);
    SendString("STR");
  } else if (value->In(world.Wk(WK::LongInt))) {
    SendLongInt(value->integer);
    SendString("STR");
  } else if (kind == "color" || kind == "frame") {
    SendDouble(value->number);
    SendString("DBL");
  } else if (kind == "point" || kind == "vector" || kind == "transform") {
    const int count = kind == "point" ? 2 : kind == "vector" ? 3 : 12;
    double numbers[12];
    ParseNumbers(value->name, numbers, count);
    for (int i = 0; i < count; ++i) SendDouble(numbers[i]);
    SendString(kind == "point" ? "PNT" : kind == "vector" ? "VEC" : "XFM");
  } else {
    RuleAtom* basis = expectedKind ? expectedKind : value->space;
    switch (NamedValueForm(world, NonterminalAtom(world, BareText(world, *basis)))) {
      case 0: return SendObject(value);
      case 2:
        SendString(value->name);
        SendString("STR");
        break;
      default: SendDouble(value->number); SendString("DBL");
    }
  }
  return 1;
}

namespace {

// Attributes.

ValuePtr MRatrdef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* kind = ElementAtom(call, 1);
  RuleAtom* type = ElementAtom(call, 6);
  RuleAtom* tesselName = LastAtom(call);
  const AtomList words = ElementWords(call, 3);
  if (!kind || !type || !tesselName || words.Empty()) return RuleValue::Error("bad attribute declaration");
  ValuePtr result = RuleValue::List();
  bool made = false;
  Rule* meta = EnsureAttributeName(w, words, &made);
  if (made) result->Push(RuleValue::Word(meta->name.get()));

  AtomList getter{w.Wk(WK::the), w.Intern("value", WK::Word), w.Wk(WK::of), kind, w.Wk(WK::Apostrophe), w.Wk(WK::s)};
  for (RuleAtom* word : words) getter.Append(word);
  Rule* get = NewRule(w, type, getter, ProcAtom(w, "MRgetatr"));
  get->auxdata = RuleValue::Word(meta->name.get());
  result->Push(RuleValue::Word(get->name.get()));

  const bool readonly = call.Count() >= 11 && NamedReadonly(ElementAtom(call, 8));
  if (!readonly) {
    AtomList setter{w.Intern("set", WK::Word), kind, w.Wk(WK::Apostrophe), w.Wk(WK::s)};
    for (RuleAtom* word : words) setter.Append(word);
    setter.Append(w.Intern("to", WK::Word));
    setter.Append(w.Wk(WK::ntMetavalue));
    Rule* set = NewRule(w, w.Wk(WK::ntSentence), setter, ProcAtom(w, "MRsetatr"));
    set->auxdata = RuleValue::Word(meta->name.get());
    result->Push(RuleValue::Word(set->name.get()));
  }

  AtomList tessel{w.Wk(WK::the),
                  w.Intern("tessel", WK::Word),
                  w.Intern("string", WK::Word),
                  w.Intern("for", WK::Word),
                  kind,
                  w.Wk(WK::Apostrophe),
                  w.Wk(WK::s)};
  for (RuleAtom* word : words) tessel.Append(word);
  const AtomRef stringType = NonterminalAtom(w, "string");
  Rule* name = NewRule(w, stringType, tessel, w.Wk(WK::LLgetval));
  name->auxdata = RuleValue::Word(tesselName);
  result->Push(RuleValue::Word(name->name.get()));
  return result;
}

/// "declare the unit of K attribute "W" as `U`": the answers that sum the attribute up say it after the number.
ValuePtr MRunitdef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* kind = ElementAtom(call, 4);
  RuleAtom* unit = LastAtom(call);
  const AtomList words = ElementWords(call, 6);
  if (!kind || !unit || words.Empty()) return RuleValue::Error("bad unit declaration");
  ValuePtr result = RuleValue::List();
  bool made = false;
  Rule* meta = EnsureAttributeName(w, words, &made);
  if (made) result->Push(RuleValue::Word(meta->name.get()));
  const AtomRef stringType = NonterminalAtom(w, "string");
  Rule* rule = NewRule(w, stringType, UnitPattern(w, kind, meta->pattern), w.Wk(WK::LLgetval));
  rule->auxdata = RuleValue::Word(unit);
  result->Push(RuleValue::Word(rule->name.get()));
  return result;
}

ValuePtr MRgetatr(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (!HostAvailable(w)) return RuleValue::Error(kNoHost);
  RuleAtom* object = ElementAtom(call, 3);
  std::optional<std::string> name;
  if (rule && rule->pattern.Count() >= 4)
    name = session.AttributeTslName(rule->pattern[3], FirstAtom(rule->auxdata.get()));
  // Answered from a read-ahead, the program is neither asked nor held again.
  if (name && !rule->HasMark(w.Wk(WK::ValidateToRead)) && session.ReplayReadAhead(object, *name))
    return session.ReadTypedValue(rule->nonterm.get());
  // The program is held before the attribute's name is asked for, also when it has none.
  session.LockStep();
  if (!name) return RuleValue::Error("No tessel string for this attribute");
  if (rule->HasMark(w.Wk(WK::ValidateToRead))) session.ValidateIfPending(object);
  session.SendString(*name);
  if (!session.SendObject(object)) return RuleValue::Error("No tessel string for this object type");
  session.SendWord("GETTSLATTRvar");
  return session.ReadTypedValue(rule->nonterm.get());
}

ValuePtr MRsetatr(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (!HostAvailable(w)) return RuleValue::Error(kNoHost);
  if (!rule || rule->pattern.Count() < 2) return RuleValue::Error("Can't find attribute type");
  RuleAtom* object = ElementAtom(call, 1);
  RuleAtom* value = LastAtom(call);
  RuleAtom* meta = FirstAtom(rule->auxdata.get());
  // The object's own kind declares the type first; the setter's kind stands in for an object without one.
  RuleAtom* declared = object && KindOfAtom(w, object) ? MetaAttributeType(w, object, meta) : nullptr;
  if (!declared) {
    Rule* getter = FindAttributeGetter(w, rule->pattern[1], meta);
    declared = getter ? getter->nonterm.get() : nullptr;
  }
  if (!declared) return RuleValue::Error("Can't find attribute type");
  if (value && value != w.Wk(WK::nothing)) {
    if (declared != w.Wk(WK::ntMetaobject)) {
      RuleAtom* kind = value->space ? NonterminalAtom(w, BareText(w, *value->space)) : nullptr;
      if (!IsKindOf(w, kind, declared)) return RuleValue::Error("value isn't the required type");
    }
  } else if (!session.TslTypeOf(KindOfNonterminal(w, declared))) {
    return RuleValue::Error("can only set object-valued attributes to null");
  }
  session.BeginStep();
  const std::optional<std::string> name = session.AttributeTslName(rule->pattern[1], meta);
  if (!name) return RuleValue::Error("No tessel string for this attribute");
  if (rule->HasMark(w.Wk(WK::ValidateShot))) session.Prevalidate(object);
  // A host object whose kind has no script type can't be sent: nothing is changed and the sentence says so.
  if (!session.SendTypedValue(value ? value : w.Wk(WK::nothing), KindOfNonterminal(w, declared)))
    return RuleValue::Error("No tessel string for this object type");
  session.SendString(*name);
  if (!session.SendObject(object)) return RuleValue::Error("No tessel string for this object type");
  session.SendWord("SETTSLATTRvar");
  session.AddOperation(StringPrintf("Set %s.%s", object ? object->name.c_str() : "", name->c_str()));
  return nullptr;
}

// Calls.

ValuePtr MRcalldef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList pattern = ElementWords(call, 1);
  RuleAtom* method = ElementAtom(call, 3);
  if (pattern.Empty() || !method) return RuleValue::Error("bad call declaration");
  RuleAtom* head = call.Count() >= 5 ? LastAtom(call) : w.Wk(WK::ntSentence);
  Rule* rule = NewRule(w, head, pattern, ProcAtom(w, "MRnullcall"));
  rule->auxdata = RuleValue::Word(method);
  return RuleValue::Word(rule->name.get());
}

ValuePtr MRnullcall(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (!rule) return RuleValue::Error("call couldn't find the object argument");
  RuleAtom* object = nullptr;
  std::vector<std::pair<RuleAtom*, RuleAtom*>> arguments;  // value, expected kind
  for (int i = 0; i < rule->pattern.Count(); ++i) {
    if (!rule->pattern[i]->In(w.Wk(WK::Nonterminal))) continue;
    RuleAtom* element = ElementAtom(call, i);
    if (!object)
      object = element ? element : w.Wk(WK::nothing);
    else
      arguments.emplace_back(element, KindOfNonterminal(w, rule->pattern[i]));
  }
  if (!object) return RuleValue::Error("call couldn't find the object argument");
  RuleAtom* method = FirstAtom(rule->auxdata.get());
  if (!method) return RuleValue::Error("no call name");
  RuleAtom* returnType = rule->nonterm.get() == w.Wk(WK::ntSentence) ? nullptr : rule->nonterm.get();
  // Without an open link nothing can be called: a default value would read as the program's answer.
  if (!session.CheckLink()) return RuleValue::Error(kNoHost);
  session.BeginStep();
  for (auto& [value, kind] : arguments)
    if (!session.SendTypedValue(value, kind)) return RuleValue::Error("No tessel string for an argument object type");
  if (!arguments.empty()) session.SendInt(int32_t(arguments.size()));
  session.SendString(method->name);
  if (!session.SendObject(object)) return RuleValue::Error("No tessel string for this object type");
  session.SendWord(arguments.empty() ? "CALLTSLvar" : "CALLTSLvararg1");
  ValuePtr result;
  if (returnType)
    result = session.ReadTypedValue(returnType);
  else
    session.Flush();
  session.AddOperation(StringPrintf("Call %s.%s", object->name.c_str(), method->name.c_str()));
  return result;
}

// Preferences.

ValuePtr MRprefdef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList words = ElementWords(call, 2);
  RuleAtom* type = ElementAtom(call, 5);
  RuleAtom* listenerName = LastAtom(call);
  if (words.Empty() || !type || !listenerName) return RuleValue::Error("bad preference declaration");
  RuleAtom* preference = w.Intern("preference", WK::Word);
  AtomList getter{w.Wk(WK::the), w.Intern("value", WK::Word), w.Wk(WK::of), w.Wk(WK::the)};
  for (RuleAtom* word : words) getter.Append(word);
  getter.Append(preference);
  Rule* get = NewRule(w, type, getter, ProcAtom(w, "MRgetpref"));
  get->auxdata = RuleValue::Word(listenerName);
  Rule* set = nullptr;
  if (!(call.Count() >= 10 && NamedReadonly(ElementAtom(call, 7)))) {
    AtomList setter{w.Intern("set", WK::Word), w.Wk(WK::the)};
    for (RuleAtom* word : words) setter.Append(word);
    setter.Append(preference);
    setter.Append(w.Intern("to", WK::Word));
    setter.Append(w.Wk(WK::ntMetavalue));
    set = NewRule(w, w.Wk(WK::ntSentence), setter, ProcAtom(w, "MRsetpref"));
    set->auxdata = RuleValue::Word(listenerName);
  }
  return NameList({get, set});
}

ValuePtr MRgetpref(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (!HostAvailable(w)) return RuleValue::Error(kNoHost);
  RuleAtom* name = rule ? FirstAtom(rule->auxdata.get()) : nullptr;
  if (!name) return RuleValue::Error("No tessel string for this attribute");
  session.LockStep();
  session.SendString(name->name);
  session.SendString("PREF");
  session.SendWord("GETTSLATTRvar");
  return session.ReadTypedValue(rule->nonterm.get());
}

ValuePtr MRsetpref(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  LumessaSession& session = *w.session;
  if (!HostAvailable(w)) return RuleValue::Error(kNoHost);
  RuleAtom* name = rule ? FirstAtom(rule->auxdata.get()) : nullptr;
  if (!name) return RuleValue::Error("No tessel string for this attribute");
  // The getter: "the value of" and the setter's pattern from its second to its third from last atom.
  AtomList pattern{w.Wk(WK::the), w.Intern("value", WK::Word), w.Wk(WK::of)};
  for (int i = 1; i + 2 < rule->pattern.Count(); ++i) pattern.Append(rule->pattern[i]);
  Rule probe(nullptr, pattern, ProcAtom(w, "MRgetpref"));
  Rule* getter = w.ruleBase->FindMatch(probe);
  if (!getter) return RuleValue::Error("No way to fetch the preference");
  RuleAtom* value = LastAtom(call);
  RuleAtom* type = KindOfNonterminal(w, getter->nonterm.get());
  if (!value || value->space != type) return RuleValue::Error("value isn't the required type");
  session.BeginPending();
  if (!session.SendTypedValue(value, nullptr)) return RuleValue::Error("No tessel string for this object type");
  session.SendString(name->name);
  session.SendString("PREF");
  session.SendWord("SETTSLATTRvar");
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"MRatrdef", MRatrdef},   {"MRunitdef", MRunitdef}, {"MRgetatr", MRgetatr},
    {"MRsetatr", MRsetatr},   {"MRcalldef", MRcalldef}, {"MRnullcall", MRnullcall},
    {"MRprefdef", MRprefdef}, {"MRgetpref", MRgetpref}, {"MRsetpref", MRsetpref},
};

}  // namespace

ProcTopic HostAttributeProcs() { return {kProcs}; }

ReadAheadScope::ReadAheadScope(RCLWorld& w, RuleAtom* attribute, const RuleValue* objects) : session_(*w.session) {
  // Fewer objects gain nothing from it.
  constexpr int kLeastObjects = 4;
  if (session_.readAhead || !attribute || !objects || objects->type != ValueType::List) return;
  if (objects->Count() < kLeastObjects || !HostAvailable(w)) return;
  RuleAtom* first = objects->Child(0) ? objects->Child(0)->head.get() : nullptr;
  if (!first || !session_.TslTypeOf(first->space)) return;
  RuleAtom* kind = KindOfAtom(w, first);
  Rule* getter = FindAttributeGetter(w, kind, attribute);
  if (!getter || getter->proc.get() != ProcAtom(w, "MRgetatr") || getter->pattern.Count() < 4) return;
  if (getter->HasMark(w.Wk(WK::ValidateToRead))) return;
  const std::optional<std::string> name =
      session_.AttributeTslName(getter->pattern[3], FirstAtom(getter->auxdata.get()));
  if (!name) return;
  // The program is held only while it answers: what follows compares what was read and asks it nothing. A lock that
  // belongs to an open transaction stays.
  const bool plainLock = session_.lockState == kUnlocked || session_.lockState == kLocked;
  session_.LockStep();
  std::vector<RuleAtom*> asked;
  for (const ValuePtr& element : objects->children) {
    RuleAtom* object = element ? element->head.get() : nullptr;
    if (!object || object->space != first->space || KindOfAtom(w, object) != kind) continue;
    session_.SendString(*name);
    session_.SendObject(object);
    session_.SendWord("GETTSLATTRvar");
    asked.push_back(object);
  }
  if (plainLock) session_.SendWord("UNLOCK");
  session_.Flush();
  if (plainLock) session_.lockState = kUnlocked;
  const std::vector<ReplyValue>& replies = session_.link ? session_.link->replies : std::vector<ReplyValue>{};
  if (replies.size() != 2 * asked.size()) return;
  LumessaSession::AttributeReadAhead ahead{*name, session_.CurrentFrame(), {}};
  for (size_t i = 0; i < asked.size(); ++i) {
    const ReplyValue& type = replies[2 * i];
    if (type.kind != ReplyValue::kString || (type.text != "DBL" && type.text != "INT" && type.text != "STR")) return;
    ahead.replies[asked[i]->integer] = {type, replies[2 * i + 1]};
  }
  session_.readAhead = std::move(ahead);
  owner_ = true;
}

ReadAheadScope::~ReadAheadScope() {
  if (owner_) session_.readAhead.reset();
}

}  // namespace lumessa
