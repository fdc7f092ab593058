// Scene items through the script language's objects: a client names an item by a value reference on the stack (its
// items, then a type word), and reads or sets its attributes, also frame by frame, or calls its methods.
#include <cstdlib>
#include <vector>

#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "core/base/strings.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "script/driver/run_script.h"
#include "script/objects/constraint_things.h"
#include "script/objects/extra_things.h"
#include "script/objects/global_thing.h"
#include "script/objects/light_things.h"
#include "script/objects/mesh_things.h"
#include "script/objects/note_things.h"
#include "script/objects/object_things.h"
#include "script/objects/phase_things.h"
#include "script/objects/pref_things.h"
#include "script/objects/prepset_things.h"
#include "script/objects/preset_things.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/shot_things.h"
#include "script/objects/spline_things.h"
#include "script/objects/tracker_thing.h"

namespace {

using Client = ListenerClient;

/// An interpreter for one command, with the session's settings; errors are gathered, never shown.
std::unique_ptr<SceneInterp> NewInterp(Client& c, MrvI& scene) {
  auto interp = std::make_unique<SceneInterp>(&scene);
  interp->silent = true;
  // A room switch or a save that the command asked for happens once the interpreter closes.
  interp->afterClose = [&scene](TslInterp& run) { CarryOutRequests(scene, run); };
  if (c.scriptFrame >= 0) interp->frameCell->Assign(NewDoubleThing(*interp, c.scriptFrame));
  if (c.scriptRotationOrder >= 0) interp->rotOrderCell->Assign(NewDoubleThing(*interp, c.scriptRotationOrder));
  if (c.scriptAxisMode >= 0) interp->axisModeCell->Assign(NewDoubleThing(*interp, c.scriptAxisMode));
  interp->recalcSplines = c.scriptRecalc != 0;
  return interp;
}

/// A floating-point item at the top, popped; 0 after "BADARG".
double PopDouble(Client& c) {
  const double value = c.ArgDouble();
  c.Pop(1);
  return value;
}
int PopInt(Client& c) {
  const int value = c.ArgInt(1);
  c.Pop(1);
  return value;
}

/// Makes the value that a reference on the stack names, and pops its items. Null for NULL, for a word that names
/// nothing, and for an index outside its class.
TslPtr ArgObject(Client& c, TslInterp& interp, std::string type = {}) {
  if (type.empty()) {
    type = c.ArgString(1);
    c.Pop(1);
  }
  if (type == "NULL") return {};
  if (type == "INT") return NewDoubleThing(interp, PopInt(c));
  if (type == "DBL") return NewDoubleThing(interp, PopDouble(c));
  if (type == "STR") {
    const std::string text = c.ArgString(1);
    c.Pop(1);
    return NewStringThing(interp, text);
  }
  if (type == "PNT") {
    MvPoint point;
    point.y = PopDouble(c);
    point.x = PopDouble(c);
    return NewPointThing(interp, point);
  }
  if (type == "VEC") {
    Vector vector;
    vector.z = PopDouble(c);
    vector.y = PopDouble(c);
    vector.x = PopDouble(c);
    return NewVectorThing(interp, vector);
  }
  if (type == "XFM") {
    double numbers[12];
    for (int i = 11; i >= 0; --i) numbers[i] = PopDouble(c);
    Transform transform;
    for (int i = 0; i < 12; ++i) {
      Vector& row = transform[i / 3];
      (i % 3 == 0 ? row.x : i % 3 == 1 ? row.y : row.z) = numbers[i];
    }
    return NewTransformThing(interp, transform);
  }
  if (type == "SCENE") return new MrvSceneThing(interp);
  if (type == "GLOBAL") return new MrvGlobalThing(interp, 0);
  if (type == "PREF") return new MrvPrefListThing(interp, 0);
  if (type == "WFPGLOBAL") return new WFStoreThing(interp);
  if (type == "WFPRESET") {
    const std::string uid = c.ArgString(1);
    c.Pop(1);
    return new WFPresetThing(interp, std::strtoll(uid.c_str(), nullptr, 10), 0);
  }
  struct Indexed {
    const char* type;
    int itemClass;
    TslRef* (*make)(TslInterp&, int);
  };
  static constexpr Indexed kIndexed[] = {
      {"OBJ", OBJECT, [](TslInterp& i, int n) -> TslRef* { return new MrvObjThing(i, n); }},
      {"TRK", TRACKER, [](TslInterp& i, int n) -> TslRef* { return new MrvTrkThing(i, n); }},
      {"SHOT", SHOT, [](TslInterp& i, int n) -> TslRef* { return new MrvShotThing(i, n); }},
      {"MESH", MESH, [](TslInterp& i, int n) -> TslRef* { return new MrvMeshThing(i, n); }},
      {"LIGHT", LITE, [](TslInterp& i, int n) -> TslRef* { return new MrvLiteThing(i, n); }},
      {"EXTRA", EXTRA, [](TslInterp& i, int n) -> TslRef* { return new MrvExtraPtThing(i, n); }},
      {"STER", SHOT, [](TslInterp& i, int n) -> TslRef* { return new MrvStereoShotThing(i, n); }},
      {"LIVEPREP", SHOT, [](TslInterp& i, int n) -> TslRef* { return new MrvPrepSetThing(i, SHOT, n); }},
      {"STOREPREP", PREPSET, [](TslInterp& i, int n) -> TslRef* { return new MrvPrepSetThing(i, PREPSET, n); }},
      {"PHASE", PHASE, [](TslInterp& i, int n) -> TslRef* { return new MrvPhaseThing(i, n); }},
      {"NOTE", NOTE, [](TslInterp& i, int n) -> TslRef* { return new MrvNoteThing(i, n); }},
      {"ADVCNS", ADVCNS, [](TslInterp& i, int n) -> TslRef* { return new MrvAdvCnsThing(i, n); }},
      {"SPLINE", SPLINE, [](TslInterp& i, int n) -> TslRef* { return new MrvSplineThing(i, n); }},
  };
  for (const Indexed& indexed : kIndexed) {
    if (type != indexed.type) continue;
    // Only an integer names an item: anything else on top names none, and is used up all the same.
    const ListenerArg* top = c.ArgAt(1);
    const int index = top && top->kind == ListenerArg::kInt ? top->integer : -1;
    c.Pop(1);
    if (index < 0 || index >= Db(*interp.scene).CountOrZero(indexed.itemClass)) return {};
    return indexed.make(interp, index);
  }
  if (type == "FACE") {
    // Corners A, B, C as 1-based vertex numbers, then the show flags on top.
    const int flags = PopInt(c), cornerC = PopInt(c), cornerB = PopInt(c), cornerA = PopInt(c);
    return new MrvMeshConstantFaceThing(interp, cornerA, cornerB, cornerC, flags);
  }
  return {};
}

std::string Number(double value) { return StringPrintf("%.15le ", value); }

/// A value as its type word (unless `bare`) and its items.
std::string ValueText(const TslPtr& value, bool bare) {
  std::string out;
  const auto tag = [&](std::string_view word) {
    if (!bare) QuoteListenerString(out, word);
  };
  if (!value) {
    tag("NULL");
    return out + "-1 ";
  }
  switch (value->ValueKind()) {
    case KIND_STRING:
      tag("STR");
      QuoteListenerString(out, value->ToString());
      return out;
    case KIND_NUMBER: tag("DBL"); return out + Number(value->ToDouble());
    case KIND_POINT: {
      const MvPoint point = AsPoint(value).value_or(MvPoint{});
      tag("PNT");
      return out + Number(point.x) + Number(point.y);
    }
    case KIND_VECTOR: {
      const Vector vector = AsVector(value).value_or(Vector{});
      tag("VEC");
      return out + Number(vector.x) + Number(vector.y) + Number(vector.z);
    }
    case KIND_TRANSFORM: {
      const Transform transform = AsTransform(value).value_or(Transform{});
      tag("XFM");
      for (int i = 0; i < 4; ++i) out += Number(transform[i].x) + Number(transform[i].y) + Number(transform[i].z);
      return out;
    }
    case KIND_LIST: {
      tag("LIST");
      const int count = value->ElementCount();
      out += std::to_string(count) + ' ';
      for (int i = 1; i <= count; ++i) out += ValueText(value->Element(i, 0), false);
      return out;
    }
    case KIND_OBJECT: {
      // A face of a mesh, or of its quad list, as the constant face that would store it: 1-based corners, then the
      // record's flags.
      const auto faceText = [&](const Face& record) {
        tag("FACE");
        for (const int corner : record.v) out += std::to_string(corner + 1) + ' ';
        return out + std::to_string(record.flags) + ' ';
      };
      if (const auto* face = value.As<MrvMeshFaceThing>()) {
        const MrvI& scene = *value->interp.scene;
        if (face->second < 0 || face->second >= Db(scene).CountOrZero(MESH, face->first, MESH_FACE)) break;
        return faceText(Db(scene).Get<Face>(MESH, face->first, MESH_FACE, face->second));
      }
      if (Face quad; MeshQuadRecord(*value, quad)) return faceText(quad);
      static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
          {"MrvTrk", "TRK"},       {"MrvShot", "SHOT"},  {"MrvStereoShot", "STER"}, {"MrvObj", "OBJ"},
          {"MrvPhase", "PHASE"},   {"MrvMesh", "MESH"},  {"MrvNote", "NOTE"},       {"MrvConstraint", "ADVCNS"},
          {"MrvSpline", "SPLINE"}, {"MrvLite", "LIGHT"}, {"MrvExtraPt", "EXTRA"}};
      if (const auto* preset = value.As<MrvPrepSetThing>()) {
        tag(preset->first == PREPSET ? "STOREPREP" : "LIVEPREP");
        return out + std::to_string(preset->second) + ' ';
      }
      if (const auto* preset = value.As<WFPresetThing>()) {
        tag("WFPRESET");
        QuoteListenerString(out, std::to_string(preset->uid));
        return out;
      }
      if (const auto* wrapper = value.As<MrvWrapperThing>())
        for (const auto& [type, word] : kTags)
          if (type == value->TypeName()) {
            tag(word);
            return out + std::to_string(wrapper->first) + ' ';
          }
      break;
    }
    default: break;
  }
  return "RAISE \"BADTYPE\" ";
}

/// After a command: the interpreter's error as "RAISE", or else the result.
void Finish(Client& c, TslInterp& interp, const TslPtr* result, bool bare = false) {
  if (!c.RaiseInterpError(interp) && result) c.ReplyValue(*result, bare);
}

}  // namespace

void ListenerClient::ReplyValue(const TslPtr& value, bool bare) { ReplyText(ValueText(value, bare)); }

bool ListenerClient::RaiseInterpError(TslInterp& interp) {
  if (interp.errorCount == 0) return false;
  ReplyWord("RAISE");
  ReplyString(interp.errorText);
  return true;
}

namespace {

/// Follows all but the last part of a dotted path from `value`; the last part is left in `last`. A null met at any step
/// raises the command's own `nullError`.
TslPtr FollowPath(TslInterp& interp, TslPtr value, const std::string& path, std::string& last, const char* nullError) {
  std::string_view rest = path;
  for (size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
    if (!value) return interp.RunTimeError(nullError);
    value = value->GetAttribute(rest.substr(0, dot), 0);
    if (interp.errorCount) return {};
  }
  last = std::string(rest);
  if (!value) interp.RunTimeError(nullError);
  return value;
}

TslPtr ReadAttribute(TslInterp& interp, const TslPtr& target, const std::string& path) {
  std::string last;
  const TslPtr owner = FollowPath(interp, target, path, last, "Getting attribute of null object");
  return owner ? owner->GetAttribute(last, 0) : TslPtr();
}

/// The path from `target` as the language's attribute nodes: assigning through the last one is the script's own
/// assignment, so that a part of a value held by another (a point's x, a transform's part) is written back into it.
TslPtr AttributeNodes(TslInterp& interp, const TslPtr& target, std::string_view path) {
  TslPtr node = target;
  for (;;) {
    const size_t dot = path.find('.');
    node = NewAttribThing(interp, node, std::string(path.substr(0, dot)));
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
}

void WriteAttribute(TslInterp& interp, const TslPtr& target, const std::string& path, const TslPtr& value) {
  std::string last;
  if (!FollowPath(interp, target, path, last, "Setting attribute on null object")) return;
  if (!AttributeNodes(interp, target, path)->Assign(value) && !interp.errorCount)
    interp.RunTimeError("Can't set " + last);
}

/// A transaction of its own for a client's change, unless one is open.
template <class Change>
void InTransaction(MrvI& scene, const std::string& name, Change change) {
  CommandTransaction transaction(scene);
  change();
  transaction.Accept(name);
}

void GetAttribute(Client& c, MrvI& scene) {
  auto interp = NewInterp(c, scene);
  const TslPtr target = ArgObject(c, *interp);
  const std::string path = c.ArgString(1);
  c.Pop(1);
  const TslPtr value = ReadAttribute(*interp, target, path);
  Finish(c, *interp, &value);
}

void SetAttribute(Client& c, MrvI& scene) {
  auto interp = NewInterp(c, scene);
  const TslPtr target = ArgObject(c, *interp);
  const std::string path = c.ArgString(1);
  c.Pop(1);
  const TslPtr value = ArgObject(c, *interp);
  InTransaction(scene, "Set " + path, [&] { WriteAttribute(*interp, target, path, value); });
  Finish(c, *interp, nullptr);
}

/// What the range commands take from the top of the stack: the target, the path, the first item and the end.
struct RangeCommand {
  std::unique_ptr<SceneInterp> interp;
  TslPtr target;
  std::string path;
  int first, end;
  std::string tag;  ///< The values' type word, for the commands that set.
};
RangeCommand TakeRangeCommand(Client& c, MrvI& scene, bool withValues) {
  RangeCommand command{NewInterp(c, scene)};
  command.target = ArgObject(c, *command.interp);
  command.path = c.ArgString(1);
  c.Pop(1);
  command.first = PopInt(c);
  command.end = PopInt(c);
  if (withValues) {
    command.tag = c.ArgString(1);
    c.Pop(1);
  }
  return command;
}

void GetAnimatedAttribute(Client& c, MrvI& scene) {
  auto [interp, target, path, first, end, tag] = TakeRangeCommand(c, scene, false);
  if (first < 0 || end <= first) {
    interp->RunTimeError("Frame range is incorrect, should be inclusive..exclusive; frame numbers are 0-based.");
    return Finish(c, *interp, nullptr);
  }
  std::string text, firstType;
  for (int frame = first; frame < end && !interp->errorCount; ++frame) {
    interp->frameCell->Assign(NewDoubleThing(*interp, frame));
    const TslPtr value = ReadAttribute(*interp, target, path);
    const std::string type = value ? value->TypeName() : "null";
    if (frame == first) firstType = type;
    if (type != firstType) interp->RunTimeError("Inconsistent types");
    text += ValueText(value, frame != first);
  }
  if (interp->errorCount) return Finish(c, *interp, nullptr);
  c.ReplyText(text);
}

void SetAnimatedAttribute(Client& c, MrvI& scene) {
  auto [interp, target, path, first, end, tag] = TakeRangeCommand(c, scene, true);
  if (first < 0 || end <= first) {
    interp->RunTimeError("Frame range is incorrect, should be inclusive..exclusive; frame numbers are 0-based.");
    return Finish(c, *interp, nullptr);
  }
  // The first frame's value was sent last, so it is nearest the top.
  InTransaction(scene, "Set " + path, [&] {
    for (int frame = first; frame < end && !interp->errorCount && c.Depth() > 0; ++frame) {
      interp->frameCell->Assign(NewDoubleThing(*interp, frame));
      WriteAttribute(*interp, target, path, ArgObject(c, *interp, tag));
    }
  });
  Finish(c, *interp, nullptr);
}

/// The list that a mesh attribute holds, and the checked element range first..end-1 (1-based), or null after an error.
TslPtr MeshList(TslInterp& interp, const TslPtr& target, const std::string& path, int first, int end, bool reading) {
  const TslPtr list = ReadAttribute(interp, target, path);
  if (interp.errorCount) return {};
  if (!list || list->ValueKind() != KIND_LIST) return interp.RunTimeError("Not an object list");
  const int count = list->ElementCount();
  if (reading && count == 0) return interp.RunTimeError("No values of this type for this mesh");
  if (first < 1 || first >= end || (reading && end > count + 1))
    return interp.RunTimeError("Vertex range is incorrect, should be inclusive..exclusive; vertex# is 1-based.");
  return list;
}

void GetMeshAttribute(Client& c, MrvI& scene) {
  auto [interp, target, path, first, end, tag] = TakeRangeCommand(c, scene, false);
  const TslPtr list = MeshList(*interp, target, path, first, end, true);
  if (!list) return Finish(c, *interp, nullptr);
  std::string text;
  for (int element = first; element < end; ++element) text += ValueText(list->Element(element, 0), element != first);
  if (interp->errorCount) return Finish(c, *interp, nullptr);
  c.ReplyText(text);
}

void SetMeshAttribute(Client& c, MrvI& scene) {
  auto [interp, target, path, first, end, tag] = TakeRangeCommand(c, scene, true);
  const TslPtr list = MeshList(*interp, target, path, first, end, false);
  if (!list) return Finish(c, *interp, nullptr);
  InTransaction(scene, "Set " + path, [&] {
    for (int element = first; element < end && !interp->errorCount && c.Depth() > 0; ++element)
      if (!list->SetElement(element, ArgObject(c, *interp, tag), *list) && !interp->errorCount)
        interp->RunTimeError("Vertex range is incorrect, should be inclusive..exclusive; vertex# is 1-based.");
  });
  Finish(c, *interp, nullptr);
}

void CallMethod(Client& c, MrvI& scene, bool withArguments) {
  auto interp = NewInterp(c, scene);
  const TslPtr target = ArgObject(c, *interp);
  const std::string path = c.ArgString(1);
  c.Pop(1);
  std::vector<TslPtr> arguments;
  if (withArguments) {
    const int count = std::max(0, std::min(PopInt(c), c.Depth()));
    for (int i = 0; i < count && c.Depth() > 0; ++i) arguments.insert(arguments.begin(), ArgObject(c, *interp));
  }
  std::string last;
  const TslPtr owner = FollowPath(*interp, target, path, last, "Calling method on null object");
  TslPtr result;
  if (owner) result = owner->FunEval(last, TslCall{*interp, arguments});
  Finish(c, *interp, &result);
}
void Call(Client& c, MrvI& scene) { CallMethod(c, scene, false); }
void CallWithArguments(Client& c, MrvI& scene) { CallMethod(c, scene, true); }

constexpr ListenerCommand kCommands[] = {
    {"GETTSLATTRvar", GetAttribute},
    {"SETTSLATTRvar", SetAttribute},
    {"SETTSLATTRonMAINvar", SetAttribute},
    {"GETTSLANIMATTRvar", GetAnimatedAttribute},
    {"SETTSLANIMATTRvar", SetAnimatedAttribute},
    {"GETTSLMESHATTRvar", GetMeshAttribute},
    {"SETTSLMESHATTRvar", SetMeshAttribute},
    {"CALLTSLvar", Call},
    {"CALLTSLvararg1", CallWithArguments},
};

}  // namespace

std::span<const ListenerCommand> ScriptObjectCommands() { return kCommands; }
