// `Scene` calls on files and folders, JSON and YAML text, and plain HTTP requests.
#include <cstdio>

#include "core/base/files.h"
#include "core/base/http.h"
#include "core/base/json.h"
#include "core/base/strings.h"
#include "core/image/img_buffer.h"
#include "core/os/file_system.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/formats/image_file.h"
#include "scene/items/interface_state.h"
#include "script/lang/blob.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/json_values.h"
#include "script/lang/list.h"
#include "script/lang/yaml_values.h"
#include "script/objects/image_thing.h"
#include "script/objects/scene_thing.h"

namespace {

using Member = ThingMember<MrvSceneThing>;

/// Text up to its first NUL byte.
std::string UpToNul(std::string text) {
  // Bytes behind a NUL are dropped, so "ab", NUL, "cd" becomes "ab"; text without one comes back
  // whole.
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// The flag is passed on to the reader, so the plain and the mutable member names share one body
// and differ just in the template argument in the table.
template <bool kMutable>
TslPtr ReadJson(MrvSceneThing& t, const TslCall& call) {
  if (!call.Matches("s")) return call.NoSuchMember();
  return JSONreadFile(t.interp, kMutable, call.Text(0), call.line);
}

// Same scheme as ReadJson, but the argument is the JSON text itself rather than a file name.
template <bool kMutable>
TslPtr DecodeJson(MrvSceneThing& t, const TslCall& call) {
  if (!call.Matches("s")) return call.NoSuchMember();
  return JSONparse(t.interp, kMutable, call.Text(0), call.line);
}

TslPtr WriteJson(MrvSceneThing& t, const TslCall& call) {
  // The count is tested besides the pattern because call[1] is read below and has to exist.
  if (call.Count() != 2 || !call.Matches("s*")) return call.NoSuchMember();
  // The permission is asked for before anything is written; a refusal answers 0, not null.
  if (!MayWriteFile(t.interp, call.Text(0))) return call.Result(0);
  return call.Result(JSONwriteFile(call[1], call.Text(0), call.line));
}

// A list with one entry for each document, so that a file of one document reads the same as a file of several.
TslPtr ReadYaml(MrvSceneThing& t, const TslCall& call) {
  if (!call.Matches("s")) return call.NoSuchMember();
  return YamlReadValueFile(t.interp, call.Text(0), call.line);
}

TslPtr DecodeYaml(MrvSceneThing& t, const TslCall& call) {
  if (!call.Matches("s")) return call.NoSuchMember();
  return YamlDecodeValue(t.interp, call.Text(0), call.line);
}

TslPtr WriteYaml(MrvSceneThing& t, const TslCall& call) {
  if (call.Count() != 2 || !call.Matches("s*")) return call.NoSuchMember();
  if (!MayWriteFile(t.interp, call.Text(0))) return call.Result(0);
  // The writer's success flag becomes a script number: 1 for written, 0 for failed, the same 0
  // that a refused write gives.
  return call.Result(YamlWriteValueFile(call[1], call.Text(0), call.line) ? 1 : 0);
}

TslPtr EncodeYaml(MrvSceneThing&, const TslCall& call) {
  // Just the count is checked, since a value of whatever type may be handed to the encoder.
  if (call.Count() != 1) return call.NoSuchMember();
  return call.Result(YamlEncodeValue(call[0], call.line));
}

/// "folder/pattern", or a bare pattern in the working folder.
TslPtr ReadDirectory(MrvSceneThing& t, const TslCall& call) {
  if (!call.Matches("s")) return call.NoSuchMember();
  const std::string pattern = call.Text(0);
  const size_t slash = pattern.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
  const std::string names = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::vector<TslPtr> entries;
  // A pattern that ends in a slash, such as "shots/", leaves no name part and therefore lists
  // everything in that folder.
  for (const FolderEntry& entry : ListFolder(folder, names.empty() ? "*" : names))
    entries.push_back(call.Result(entry.name));
  return NewListFromChildren(t.interp, entries, call.line);
}

// HTTP requests. A scene that runs for an AI client may make them only when the user allowed that.
// A refusal is reported at the line of the call.
bool MayUseHttp(MrvSceneThing& t, const TslCall& call) {
  // The preference matters just for a scene that is serving an AI request; a run without a scene
  // or one started otherwise passes at once.
  if (!t.interp.scene || !UiState(*t.interp.scene).aiRequest) return true;
  if (WFPrefs().GetIntChecked(Pref::aiUseHttp) != 0) return true;
  ReportAIBlocked("HTTP access by MCPs is disabled. Enable from Edit/Configure AIs.", &t.interp, call.line);
  return false;
}

// Sends the request for the HTTP members. The caller must have matched its arguments and asked
// MayUseHttp first, as neither is done here. Arguments 0 and 1 make the URL; argument 2 is read as
// the body when `withBody` is set, while HTTP_GetFile passes that same argument as `file`.
std::optional<std::string> Request(const TslCall& call, bool withBody, const std::string& file = {}) {
  const std::string url = HttpUrl(call.Text(0), call.Text(1));
  // No body and an empty body stay distinct: a post of "" still hands over a body, a get hands
  // over nullopt.
  return NetworkRequest(url, withBody ? std::optional<std::string>(call.Text(2)) : std::nullopt, file);
}

// Aliases such as "ReadJSON" and "JSONread" point at one function, so a change to it reaches both
// names. In the entries that need a permission, arguments are matched first, so a malformed call
// is turned down before a permission is asked for.
const Member kFileMembers[] = {
    {"CreateDirectory",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       return call.Result(CreateDirectory(call.Text(0)) ? 1 : 0);
     }},
    {"RecursiveCreateDirectory",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       return call.Result(CreateDirectories(call.Text(0)) ? 1 : 0);
     }},
    {"ReadDirectory", ReadDirectory},
    {"ReadFile",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       std::optional<std::string> text = ReadWholeFile(call.Text(0));
       // An unreadable file gives null, which a script can tell from an empty file, whose result
       // is "".
       return text ? call.Result(UpToNul(std::move(*text))) : nullptr;
     }},
    {"ReadJSON", ReadJson<false>},
    {"JSONread", ReadJson<false>},
    {"ReadJSONMutable", ReadJson<true>},
    {"JSONreadMutable", ReadJson<true>},
    {"JSONdecode", DecodeJson<false>},
    {"JSONdecodeMutable", DecodeJson<true>},
    {"WriteJSON", WriteJson},
    {"JSONwrite", WriteJson},
    {"JSONencode",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 1) return call.NoSuchMember();
       std::string text;
       JSONwriteText(call[0], call.line, text);
       return call.Result(text);
     }},
    {"ReadYAML", ReadYaml},
    {"YAMLread", ReadYaml},
    {"YAMLdecode", DecodeYaml},
    {"WriteYAML", WriteYaml},
    {"YAMLwrite", WriteYaml},
    {"YAMLencode", EncodeYaml},
    {"ReadImage",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       ImgPtr image = ReadImageFileOfAnyName(call.Text(0));
       return image ? new MrvImageThing(t.interp, std::move(image), call.line) : nullptr;
     }},
    {"NewImage",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("aaa")) return call.NoSuchMember();
       // The code picks the depth (any code without one gives 8 bits) and is kept as the channel mode.
       const int code = call.Int(0);
       const int width = call.Int(1), height = call.Int(2);
       // Sizes of zero or less answer null before a buffer is created.
       if (width <= 0 || height <= 0) return nullptr;
       return new MrvImageThing(t.interp, ImgBuffer::Create(width, height, code, code), call.line);
     }},
    {"HTTP_Encode",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       return call.Result(FormEncode(call.Text(0)));
     }},
    {"HTTP_Get",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("ss")) return call.NoSuchMember();
       if (!MayUseHttp(t, call)) return nullptr;
       std::optional<std::string> body = Request(call, false);
       // The body is treated as text and ends at its first NUL; HTTP_GetBlob is the member for
       // binary data.
       return body ? call.Result(UpToNul(std::move(*body))) : nullptr;
     }},
    {"HTTP_GetBlob",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("ss")) return call.NoSuchMember();
       if (!MayUseHttp(t, call)) return nullptr;
       // The body goes into the blob uncut, because binary data may well contain NUL bytes.
       const std::optional<std::string> body = Request(call, false);
       return body ? NewBlobThing(t.interp, *body, call.line) : nullptr;
     }},
    {"HTTP_GetFile",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("sss")) return call.NoSuchMember();
       // HTTP access is asked for first, and the file permission is looked at only once that is
       // granted. A refusal of either gives null, while a request that was made and failed gives
       // 0.
       if (!MayUseHttp(t, call) || !MayWriteFile(t.interp, call.Text(2))) return nullptr;
       // What counts is whether a body came back, not what is in it, so an empty reply is a
       // success too.
       return call.Result(Request(call, false, call.Text(2)) ? 1 : 0);
     }},
    {"HTTP_Post",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("sss")) return call.NoSuchMember();
       if (!MayUseHttp(t, call)) return nullptr;
       std::optional<std::string> body = Request(call, true);
       return body ? call.Result(UpToNul(std::move(*body))) : nullptr;
     }},
};

}  // namespace

// Joins host and path with a slash between them: "srv" and "/a/b" give "srv/a/b" behind the
// default scheme. An empty path leaves the host with its closing slash.
std::string HttpUrl(std::string_view host, std::string_view path) {
  // A host that already holds "://" keeps its own scheme.
  std::string url = host.find("://") != std::string_view::npos ? std::string(host) : "http://" + std::string(host);
  if (!url.ends_with('/')) url += '/';
  // One leading slash is taken off, since the host now ends in one; a path of "//a" keeps its
  // second slash.
  if (path.starts_with('/')) path.remove_prefix(1);
  return url.append(path);
}

std::string FormEncode(std::string_view text) {
  std::string out;
  FormEncodeAppend(text, out);
  return out;
}

// The span points into a static table, so it stays valid for as long as the program runs.
std::span<const ThingMember<MrvSceneThing>> SceneFileMembers() { return kFileMembers; }
