// Footage and meshes into the main program: a shot in a new scene or added to this one, a stereo pair, the aspect of
// a camera's shot, a mesh imported from a file or read again.
#include <algorithm>
#include <cctype>

#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

struct MeshReader {
  const char* word;
  const char* kind;
};

/// The read command for a mesh file, by its extension; nothing for other files.
std::optional<MeshReader> MeshReaderFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (extension == ".dxf") return MeshReader{"READDXF2", "mesh"};
  if (extension == ".obj") return MeshReader{"READOBJ2", "mesh"};
  if (extension == ".xyz") return MeshReader{"READXYZ2", "lidar"};
  return std::nullopt;
}

/// The aspect of the last `_aspectpreset` of the rule's pattern, 0 without one.
double AspectOf(Rule* rule, RuleValue& call, RCLWorld& w) {
  double aspect = 0;
  if (!rule) return aspect;
  RuleAtom* preset = NonterminalAtom(w, "aspectpreset");
  for (int k = 0; k < call.Count() && k < rule->pattern.Count(); ++k)
    if (rule->pattern[k] == preset) aspect = ItemNumber(call, k);
  return aspect;
}

bool AddsToScene(Rule* rule) { return rule && rule->pattern.Count() > 0 && rule->pattern[0]->name == "add"; }

ValuePtr OpenShots(Rule* rule, RuleValue& call, RCLWorld& w, bool stereo) {
  if (!HostOpen(w)) return NoHost();
  const bool add = AddsToScene(rule);
  const double aspect = AspectOf(rule, call, w);
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.CheckLink();
  if (!add) {
    session.SendWord("SAVEIFCHANGED");
    if (session.NextInt() == 0) return RuleValue::Error("operation canceled");
  }
  if (stereo) {
    RuleValue* pair = call.Child(call.Count() - 1);
    RuleValue* left = pair ? pair->Child(0) : nullptr;
    RuleValue* right = pair ? pair->Child(1) : nullptr;
    session.SendString(left && left->head ? left->head->name : "");
    session.SendString(right && right->head ? right->head->name : "");
  } else {
    session.SendString(ItemText(call, call.Count() - 1));
  }
  session.SendDouble(aspect);
  session.SendWord(stereo ? (add ? "ADDSTEREO3" : "NEWSTEREO3") : (add ? "ADDSHOT2" : "NEWSHOT2"));
  if (session.NextInt() == 0) return RuleValue::Error(stereo ? "couldn't open the shots" : "couldn't open the shot");
  return nullptr;
}

ValuePtr MVFaddshot(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) { return OpenShots(rule, call, w, false); }
ValuePtr MVFaddstereo(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) { return OpenShots(rule, call, w, true); }

ValuePtr MVFpair(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  ValuePtr pair = RuleValue::List();
  pair->Push(RuleValue::Copy(call.Child(0)));
  pair->Push(RuleValue::Copy(call.Child(call.Count() - 1)));
  return pair;
}

ValuePtr MVFchgasp(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.BeginStep();
  RuleAtom* camera = Item(call, 1);
  session.Prevalidate(camera);
  const int32_t shot = session.ShotOfObject(camera);
  if (shot < 0) return RuleValue::Error("bad shot to change aspect of");
  RuleValue* last = call.Child(call.Count() - 1);
  if (!last || last->type != ValueType::Word || !last->head) return RuleValue::Error("not a single aspect ratio?");
  session.SendInt(shot);
  session.SendDouble(last->head->number);
  session.SendWord("SETSHOTASPECT2");
  session.Flush();
  session.AddOperation("Change aspect ratio");
  return nullptr;
}

ValuePtr MVFimmsh(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const std::string path = ItemText(call, call.Count() - 1);
  const std::optional<MeshReader> reader = MeshReaderFor(path);
  if (!reader) return RuleValue::Error("unknown import type");
  LumessaSession& session = *w.session;
  session.BeginStep();
  session.SendString(path);
  session.SendInt(-1);
  session.SendWord(reader->word);
  const int32_t mesh = session.NextInt();
  if (mesh < 0) return RuleValue::Error("couldn't create mesh");
  RuleAtom* atom = session.MakeObject(mesh, reader->kind);
  session.AddOperation("import mesh");
  if (w.resolver) w.resolver->Store(NonterminalAtom(w, reader->kind), RuleValue::Word(atom), 0, 0);
  return nullptr;
}

ValuePtr MVFrimmsh(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.BeginStep();
  RuleAtom* mesh = Item(call, 1);
  std::string path;
  if (call.Count() < 3) {
    session.SendString("file");
    session.SendObject(mesh);
    session.SendWord("GETTSLATTRvar");
    session.NextString();
    path = session.NextString();
    if (path.empty()) return RuleValue::Error("no existing mesh file name");
  } else {
    path = ItemText(call, call.Count() - 1);
  }
  const std::optional<MeshReader> reader = MeshReaderFor(path);
  if (!reader) return RuleValue::Error("unknown import type");
  const int32_t index = session.RetrieveObject(mesh, "MESH");
  session.SendString(path);
  session.SendInt(index);
  session.SendWord(reader->word);
  session.AddOperation("reimport mesh");
  if (session.NextInt() < 0) return RuleValue::Error("couldn't create mesh");
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"MVFaddshot", MVFaddshot}, {"MVFaddstereo", MVFaddstereo}, {"MVFpair", MVFpair},
    {"MVFchgasp", MVFchgasp},   {"MVFimmsh", MVFimmsh},         {"MVFrimmsh", MVFrimmsh},
};

}  // namespace

ProcTopic HostFileProcs() { return {kProcs}; }

}  // namespace lumessa
