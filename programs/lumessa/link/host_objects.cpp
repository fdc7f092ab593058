// The main program's scene items and windows as atoms: a host object atom is named by its kind and unique id ("%s
// %21lld"), a window atom by "HWND" and the handle's digits. Objects cross as object specs (unique id, item type name,
// FINDTSLBYUID2), windows as their digits and CONVERT2WND1.
#include <algorithm>
#include <cctype>

#include "core/base/rstring.h"
#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/session.h"

namespace lumessa {
namespace {

// The pattern "the tessel string for ..." of the rules that record script names.
AtomList TesselStringPattern(RCLWorld& world) {
  return {world.Wk(WK::the), world.Intern("tessel", WK::Word), world.Intern("string", WK::Word),
          world.Intern("for", WK::Word)};
}

std::optional<std::string> StoredName(RCLWorld& world, const AtomList& pattern) {
  const AtomRef head = NonterminalAtom(world, "string");
  Rule probe(head, pattern, nullptr);
  Rule* rule = world.ruleBase->FindMatch(probe);
  RuleAtom* first = rule ? FirstAtom(rule->auxdata.get()) : nullptr;
  if (!first) return std::nullopt;
  return first->name;
}

}  // namespace

std::optional<std::string> LumessaSession::TslTypeOf(RuleAtom* kindAtom) {
  if (!kindAtom) return std::nullopt;
  AtomList pattern = TesselStringPattern(world);
  pattern.Append(NonterminalAtom(world, BareText(world, *kindAtom)));
  return StoredName(world, pattern);
}

std::optional<std::string> LumessaSession::AttributeTslName(RuleAtom* objectKind, RuleAtom* metaRule) {
  if (!metaRule) return std::nullopt;
  Rule* meta = world.ruleBase->FindByName(metaRule);
  if (!meta) return std::nullopt;
  AtomList pattern = TesselStringPattern(world);
  pattern.Append(objectKind);
  pattern.Append(world.Wk(WK::Apostrophe));
  pattern.Append(world.Wk(WK::s));
  for (RuleAtom* word : meta->pattern) pattern.Append(word);
  return StoredName(world, pattern);
}

int LumessaSession::SendObject(RuleAtom* object) {
  if (!object || object == world.Wk(WK::nothing)) {
    SendString("NULL");
    return 1;
  }
  const std::optional<std::string> type = TslTypeOf(object->space);
  if (!type) return 0;
  if (*type == "SCENE" || *type == "GLOBAL") {
    SendString(*type);
    return 1;
  }
  SendLongInt(object->integer);
  SendString(*type);
  SendWord("FINDTSLBYUID2");
  return 1;
}

RuleAtom* LumessaSession::MakeObject(int32_t index, std::string kindName) {
  const std::string type = TslTypeOf(NamespaceAtom(world, kindName)).value_or("");
  int64_t id = 0;
  if (CheckLink()) {
    LockStep();
    SendString("uniqueID");
    SendInt(index);
    SendString(type);
    SendWord("GETTSLATTRvar");
    NextString();
    id = NextLongInt();
    if (type == "OBJ") {
      SendString("isCamera");
      SendInt(index);
      SendString("OBJ");
      SendWord("GETTSLATTRvar");
      NextString();
      kindName = RoundToInt(NextDouble()) != 0 ? "camera" : "object";
    } else if (type == "MESH") {
      SendString("kind");
      SendInt(index);
      SendString("MESH");
      SendWord("GETTSLATTRvar");
      if (NextString() == "STR") {
        RString kind = NextString();
        kind.MakeLower();
        kindName = TslTypeOf(NamespaceAtom(world, kind)) ? kind : "mesh";
      }
    }
  }
  RuleAtom* atom =
      world.dict->Intern(StringPrintf("%s %21lld", kindName.c_str(), (long long)id), NamespaceAtom(world, kindName));
  atom->integer = id;
  return atom;
}

int LumessaSession::GetObjectName(RuleAtom* object, std::string& name) {
  if (object && object != world.Wk(WK::nothing) && !TslTypeOf(object->space)) return 0;
  SendString("nm");
  SendObject(object);
  SendWord("GETTSLATTRvar");
  if (NextString() != "STR") return 0;
  name = NextString();
  return 1;
}

int32_t LumessaSession::RetrieveObject(RuleAtom* object, std::string_view typeName) {
  SendLongInt(object ? object->integer : 0);
  SendString(typeName);
  SendWord("FINDTSLBYUID2");
  SendWord("POP1");
  SendWord("RETRIEVE1");
  if (!link) return -1;
  return NextInt();
}

RuleAtom* LumessaSession::WindowAtom(std::string_view digits) { return lumessa::WindowAtom(world, digits); }

void LumessaSession::SendWindow(RuleAtom* value) {
  if (value && value->In(world.Wk(WK::Window)) && value->name.size() > 4)
    SendString(std::string_view(value->name).substr(4));
  else
    SendString("0");
  SendWord("CONVERT2WND1");
}

RuleAtom* LumessaSession::FindWindowByName(RuleAtom* parent, std::string_view text) {
  SendWindow(parent);
  SendString(text);
  SendWord("FINDBYNAME2");
  SendWord("RETRIEVEWND1");
  return WindowAtom(NextString());
}

RuleAtom* LumessaSession::FindChildById(RuleAtom* parent, int32_t id) {
  SendWindow(parent);
  SendInt(id);
  SendWord("FINDBYID2");
  SendWord("RETRIEVEWND1");
  return WindowAtom(NextString());
}

namespace {

/// Sends the search word and the argument pushing below the window already on the listener's stack.
template <typename SendKey>
RuleAtom* FindTopWindow(LumessaSession& session, const char* word, SendKey sendKey) {
  session.SendWord("POPUPWINDOW");
  session.SendWord("ISNULLWINDOW1");
  if (session.NextInt() == 0) {
    sendKey();
    session.SendWord(word);
    session.SendWord("ISNULLWINDOW1");
    if (session.NextInt() == 0) {
      session.SendWord("RETRIEVEWND1");
      return session.WindowAtom(session.NextString());
    }
  }
  session.SendWord("MAINWINDOW");
  session.SendWord("ISNULLWINDOW1");
  if (session.NextInt() == 1) return nullptr;
  sendKey();
  session.SendWord(word);
  session.SendWord("ISNULLWINDOW1");
  if (session.NextInt() != 0) return nullptr;
  session.SendWord("RETRIEVEWND1");
  return session.WindowAtom(session.NextString());
}

}  // namespace

RuleAtom* LumessaSession::FindTopWindowByName(std::string_view text) {
  return FindTopWindow(*this, "FINDBYNAME2", [&] { SendString(text); });
}

RuleAtom* LumessaSession::FindTopWindowById(int32_t id) {
  return FindTopWindow(*this, "FINDBYID2", [&] { SendInt(id); });
}

RuleAtom* LumessaSession::FindLabelledControl(RuleAtom* label) {
  if (!label) return nullptr;
  SendWindow(label);
  SendWord("DUPL1");
  SendWord("WINDOWPOS1");
  const int32_t L = NextInt(), T = NextInt(), R = NextInt(), B = NextInt();
  if (L == 0 && T == 0 && R == 0 && B == 0) return nullptr;
  SendWord("PARENTWINDOW1");
  SendWord("CHILDWINDOW1");
  int32_t bestCentre = 1 << 30;
  RuleAtom* result = nullptr;
  // Each sibling costs one exchange; a window has a bounded number of children, and a lost link ends the walk.
  for (int guard = 0; guard < 100000 && link && link->IsOpen(); ++guard) {
    SendWord("ISNULLWINDOW1");
    if (NextInt() == 1) return result;
    SendWord("DUPL1");
    SendWord("WINDOWPOS1");
    const int32_t l = NextInt(), t = NextInt(), r = NextInt(), b = NextInt();
    const bool same = l == L && t == T && r == R && b == B;
    const int32_t middle = (t + b) >> 1, centre = (l + r) >> 1;
    if (!same && T < middle && middle < B && l >= R && centre < bestCentre) {
      SendWord("DUPL1");
      SendWord("RETRIEVEWND1");
      result = WindowAtom(NextString());
      bestCentre = centre;
    }
    SendWord("NEXTWINDOW1");
  }
  return result;
}

}  // namespace lumessa
