// The main program's project and files: its changed state, opening, merging and saving projects, the folder
// preferences and folders, the recent-file list; footage and meshes: a shot in a new scene or added to this one, a
// stereo pair, the aspect of a camera's shot, a mesh imported from a file or read again.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

RuleAtom* FileWord(RCLWorld& w, const std::string& path) { return w.dict->Intern(path, w.Wk(WK::File)); }
RuleAtom* FolderWord(RCLWorld& w, const std::string& path) { return w.dict->Intern(path, w.Wk(WK::Folder)); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The project.

ValuePtr MVFchgd(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  const bool changed = call.Count() == 3 && ItemText(call, 2) == "changed";
  session.SendWord(changed ? "MARKCHANGED" : "CLEARCHANGED");
  session.Flush();
  return nullptr;
}

ValuePtr MVFhaschgd(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("HASCHANGED");
  return Yes(w, session.NextInt() != 0);
}

ValuePtr MVFsavechgd(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("SAVEIFCHANGED");
  if (session.NextInt() == 0) return RuleValue::Error("operation canceled");
  return nullptr;
}

ValuePtr MVFopen(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("SAVEIFCHANGED");
  if (session.NextInt() == 0) return RuleValue::Error("operation canceled");
  session.SendString(ItemText(call, 1));
  if (ItemText(call, 0) == "merge") {
    session.SendInt(1);
    session.SendWord("MERGEMVI2");
  } else {
    session.SendWord("OPENMVI1");
  }
  if (session.NextInt() == 0) return RuleValue::Error("couldn't open or merge the file");
  session.SyncAxisMode();
  return nullptr;
}

/// Saves the scene to its own file now; a scene without a file name yet is not saved, and the answer says how to name
/// it. (Asking whether to save changes answers no question through the port, so it never saved.)
ValuePtr MVFsave(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("MVIFILENAME");
  const std::string name = session.NextString();
  if (!HostOpen(w)) return NoHost();
  if (name.empty()) return RuleValue::Error("The scene has no file yet: say save as `FILE`.");
  session.SendWord("SAVEFILENOW");
  if (session.NextInt() == 0) return HostOpen(w) ? RuleValue::Error("couldn't write " + name) : NoHost();
  Respond(w, "saved to " + name);
  return nullptr;
}

/// The question the file panel asks before it replaces a file, kept until the next sentence answers it.
ValuePtr AskToReplace(RCLWorld& w, RCLWorld::PendingReplace pending) {
  const std::string name = std::filesystem::path(pending.file).filename().string();
  pending.askedAt = w.sentenceNumber;
  w.pendingReplace = std::move(pending);
  Respond(w, name + " already exists. Do you want to replace it? Say yes to replace it, or no to keep it.");
  return nullptr;
}

bool FileExists(const std::string& file) {
  std::error_code error;
  return !file.empty() && std::filesystem::exists(file, error);
}

/// Saves the scene to `file`; a copy leaves the scene's own name and changed state as they were. Answers nothing when
/// it saved.
ValuePtr SaveTo(RCLWorld& w, const std::string& file, bool copy) {
  LumessaSession& session = *w.session;
  session.UnlockStep();
  bool changed = false;
  std::string name;
  if (copy) {
    session.SendWord("HASCHANGED");
    changed = session.NextInt() != 0;
    session.SendWord("MVIFILENAME");
    name = session.NextString();
  }
  session.SendString(file);
  session.SendWord("SETMVIFILENAME1");
  session.SendWord("SAVEFILENOW");
  const bool saved = session.NextInt() != 0;
  if (copy) {
    session.SendString(name);
    session.SendWord("SETMVIFILENAME1");
    if (changed) session.SendWord("MARKCHANGED");
    session.Flush();
  }
  // A link lost during the save reads as a save that failed.
  if (!saved) return RuleValue::Error("couldn't write the file");
  return nullptr;
}

/// The main program decides about a file already there; the save is sent at once.
ValuePtr SaveAs(RuleValue& call, RCLWorld& w, bool copy) {
  if (!HostOpen(w)) return NoHost();
  return SaveTo(w, ItemText(call, call.Count() - 1), copy);
}

ValuePtr MVFsetfn(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return SaveAs(call, w, false); }
ValuePtr MVFsavefn(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return SaveAs(call, w, true); }

ValuePtr MVFgetpf(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendInt(RoundToInt(ItemNumber(call, 0)));
  session.SendWord("PREFFOLDER1");
  return RuleValue::Word(FolderWord(w, session.NextString()));
}

ValuePtr MVFsetpf(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.BeginPending();
  session.SendInt(RoundToInt(ItemNumber(call, 1)));
  session.SendString(ItemText(call, call.Count() - 1));
  session.SendWord("SETPREFFOLDER2");
  session.Flush();
  return nullptr;
}

ValuePtr MVFfolder(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string which = ItemText(call, 1);
  std::string path;
  if (which == "user")
    path = w.folders.user;
  else if (which == "application")
    path = w.folders.program;
  return RuleValue::Word(FolderWord(w, path));
}

ValuePtr MVFchdir(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  if (w.session->SetHostDirectory(ItemText(call, call.Count() - 1)) == 0)
    return RuleValue::Error("couldn't change moravelle's current folder");
  return nullptr;
}

ValuePtr MVFcurdir(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("GETCURDIR");
  return RuleValue::Word(FolderWord(w, session.NextString()));
}

ValuePtr MVFredraw(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.UnlockStep();
  session.SendWord("REDRAW");
  session.Flush();
  return nullptr;
}

// Recent files.

std::string RecentFile(LumessaSession& session, int32_t n) {
  session.SendInt(n);
  session.SendWord("GETMRUFILE1");
  return session.NextString();
}

// Each stops at the first empty entry; the bound keeps a program that never answers empty from holding the engine.
constexpr int kMostRecentFiles = 10000;

ValuePtr MVFmru(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const int32_t n = call.Count() >= 4 ? RoundToInt(ItemNumber(call, 0)) - 1 : 0;
  LumessaSession& session = *w.session;
  session.LockStep();
  const std::string path = RecentFile(session, n);
  if (path.empty()) return RuleValue::Error("no recent file like that available");
  return RuleValue::Word(FileWord(w, path));
}

ValuePtr MVFmruf(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  LumessaSession& session = *w.session;
  session.LockStep();
  ValuePtr list = RuleValue::List();
  for (int n = 0; n < kMostRecentFiles; ++n) {
    const std::string path = RecentFile(session, n);
    if (path.empty()) break;
    list->Push(RuleValue::Word(FileWord(w, path)));
  }
  return list;
}

/// The texts before and after the first `c`; the whole text and "" without one.
std::pair<std::string, std::string> SplitAtChar(const std::string& text, char c) {
  const size_t at = text.find(c);
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + 1)};
}

/// Whether the text begins with `start` and ends with `end`, the two not overlapping, ignoring letter case.
bool Fits(const std::string& text, const std::string& start, const std::string& end) {
  if (text.size() < start.size() + end.size()) return false;
  return EqualNoCase(std::string_view(text).substr(0, start.size()), start) &&
         EqualNoCase(std::string_view(text).substr(text.size() - end.size()), end);
}

/// A path's file name and extension (without its dot); a dot followed only by digits starts no extension.
std::pair<std::string, std::string> NameAndExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  const std::string extension = name.substr(dot + 1);
  if (!extension.empty() &&
      std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {name, ""};
  return {name.substr(0, dot), extension};
}

ValuePtr MVFmrum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const auto [base, extension] = SplitAtChar(ItemText(call, 2), '.');
  const auto [baseStart, baseEnd] = SplitAtChar(base, '*');
  const auto [extensionStart, extensionEnd] = SplitAtChar(extension, '*');
  LumessaSession& session = *w.session;
  session.LockStep();
  session.CheckLink();
  std::vector<std::string> matches;
  for (int n = 0; n < kMostRecentFiles; ++n) {
    const std::string path = RecentFile(session, n);
    if (path.empty()) break;
    const auto [name, ext] = NameAndExtension(path);
    if (Fits(name, baseStart, baseEnd) && Fits(ext, extensionStart, extensionEnd)) matches.push_back(path);
  }
  if (matches.empty()) return RuleValue::Error("no such recent files");
  if (matches.size() > 1) w.warnings.Add("more than one such recent file");
  return RuleValue::Word(FileWord(w, matches.front()));
}

// Footage and meshes.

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

// The exporters that "export to WORD" names: the word, the exporter's title and its file's extension.
struct NamedExporter {
  std::string_view word, title, extension;
};
constexpr NamedExporter kNamedExporters[] = {
    {"blender", "Blender (Python)", ".py"},
    {"fbx", "FBX", ".fbx"},
};

/// Runs the exporter to the file, and answers the file written or the exporter's own complaint.
ValuePtr RunExporter(RCLWorld& w, const std::string& title, const std::string& file) {
  LumessaSession& session = *w.session;
  session.UnlockStep();
  // The exporter's file is checked afterwards: an old one mustn't pass for the new.
  std::error_code error;
  std::filesystem::remove(file, error);
  session.SendString(title);
  session.SendString(file);
  session.SendInt(1);
  session.SendWord("RUNEXPORTER3");
  session.Flush();
  if (session.Remaining() >= 2 && session.PeekType() == ReplyValue::kWord) {
    session.SkipValue();
    return RuleValue::Error(session.NextString());
  }
  if (!HostOpen(w)) return NoHost();
  if (!std::filesystem::exists(file, error)) return RuleValue::Error("The export did not complete");
  Respond(w, "exported to " + file);
  return nullptr;
}

/// Runs an exporter without its dialog, to the file named in the sentence ("... as `FILE`") or beside the scene's own
/// file with the exporter's extension. The exporter is the first word of the sentence that names one. A file that is
/// there already is replaced only when the user says so.
ValuePtr MVFexport(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!HostOpen(w)) return NoHost();
  const NamedExporter* named = nullptr;
  int at = -1;
  std::string asked;
  for (int i = 1; i < call.Count() && !named; ++i) {
    std::string word = ItemText(call, i);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto* found = std::find_if(std::begin(kNamedExporters), std::end(kNamedExporters),
                                     [&](const NamedExporter& e) { return e.word == word; });
    if (found != std::end(kNamedExporters)) {
      named = found;
      at = i;
    } else if (i == 2) {
      asked = word;
    }
  }
  if (!named)
    return RuleValue::Error("I know of no exporter named " + (asked.empty() ? ItemText(call, 2) : asked) +
                            "; I can export to FBX or Blender.");
  LumessaSession& session = *w.session;
  session.UnlockStep();
  std::string file = at + 2 < call.Count() && ItemText(call, at + 1) == "as" ? ItemText(call, at + 2) : "";
  if (file.empty()) {
    session.SendWord("MVIFILENAME");
    const std::string scene = session.NextString();
    if (!HostOpen(w)) return NoHost();
    if (scene.empty()) return RuleValue::Error("Save the scene first: the export is written beside it.");
    file = std::filesystem::path(scene).replace_extension(named->extension).string();
  }
  if (FileExists(file)) return AskToReplace(w, {.file = file, .exporter = std::string(named->title)});
  return RunExporter(w, std::string(named->title), file);
}

/// "yes": carries out the export that asked in the sentence before; "no" leaves the file as it is.
ValuePtr MVFreplace(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::optional<RCLWorld::PendingReplace> pending = std::move(w.pendingReplace);
  w.pendingReplace.reset();
  if (!pending || pending->askedAt + 1 != w.sentenceNumber) return RuleValue::Error("There is nothing to replace.");
  if (!HostOpen(w)) return NoHost();
  return RunExporter(w, pending->exporter, pending->file);
}

ValuePtr MVFkeep(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::optional<RCLWorld::PendingReplace> pending = std::move(w.pendingReplace);
  w.pendingReplace.reset();
  if (!pending || pending->askedAt + 1 != w.sentenceNumber) return RuleValue::Error("There is nothing to keep.");
  Respond(w, "kept " + pending->file + " as it was");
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
    {"MVFchgd", MVFchgd},     {"MVFhaschgd", MVFhaschgd}, {"MVFsavechgd", MVFsavechgd},
    {"MVFopen", MVFopen},     {"MVFsetfn", MVFsetfn},     {"MVFsavefn", MVFsavefn},
    {"MVFgetpf", MVFgetpf},   {"MVFsetpf", MVFsetpf},     {"MVFfolder", MVFfolder},
    {"MVFchdir", MVFchdir},   {"MVFcurdir", MVFcurdir},   {"MVFredraw", MVFredraw},
    {"MVFmru", MVFmru},       {"MVFmruf", MVFmruf},       {"MVFmrum", MVFmrum},
    {"MVFexport", MVFexport}, {"MVFreplace", MVFreplace}, {"MVFkeep", MVFkeep},
    {"MVFsave", MVFsave},     {"MVFaddshot", MVFaddshot}, {"MVFaddstereo", MVFaddstereo},
    {"MVFpair", MVFpair},     {"MVFchgasp", MVFchgasp},   {"MVFimmsh", MVFimmsh},
    {"MVFrimmsh", MVFrimmsh},
};

}  // namespace

ProcTopic HostFileProcs() { return {kProcs}; }

}  // namespace lumessa
