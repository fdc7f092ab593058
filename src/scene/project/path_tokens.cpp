/*
 * Expands path templates in two passes: environment references first, then tokens in angle
 * brackets. A token is looked up among the folder preferences, then among the values of the
 * machine and the clock, and last among those of the scene, if there is one. Folder preferences
 * are templates too, so expanding one starts the whole process again, with a depth count to end
 * circular references. The resolving functions build on this and also create the folder that
 * results.
 */
#include "scene/project/path_tokens.h"

#include <ctime>
#include <optional>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/system_info.h"
#include "core/prefs/folder_prefs.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/shot_images.h"
#include "scene/project/scene_presets.h"

namespace {

// Value searches this table before anything else, so a name listed here wins over a token of the
// same name further on.
constexpr std::pair<std::string_view, PrefFolderIndex> kFolderTokens[] = {
    {"<BATCHIN>", PREF_FOLDER_BATCHIN},      {"<BATCHOUT>", PREF_FOLDER_BATCHOUT}, {"<IMAGES>", PREF_FOLDER_IMAGE},
    {"<SCENES>", PREF_FOLDER_SCENE},         {"<IMPORTS>", PREF_FOLDER_IMPORT},    {"<EXPORTS>", PREF_FOLDER_EXPORT},
    {"<PREVIEWS>", PREF_FOLDER_PREVIEW},     {"<SCRIPTS>", PREF_FOLDER_SCRIPT},    {"<PHASELIB>", PREF_FOLDER_PHASELIB},
    {"<DISKCACHE>", PREF_FOLDER_DISKCACHE},  {"<DEDUPE>", PREF_FOLDER_MESHDDAREA}, {"<MASKML>", PREF_FOLDER_MASKML},
    {"<MULTIEXP>", PREF_FOLDER_MULTIEXPORT}, {"<PROJECTS>", PREF_FOLDER_PROJECTS},
};

// This list only describes the tokens and gives none of them a value. A new token needs an entry
// here as well as its value in kFolderTokens, MachineToken or SceneValue.
constexpr PathToken kPathTokens[] = {
    {"<PROJECT>", "Project name"},
    {"<PROJ>", "Short project name"},
    {"<APPDIR>", "Installation folder"},
    {"<HOME>", "Home directory"},
    {"<DOCUMENTS>", "Documents folder"},
    {"<MRVDOCS>", "Moravelle documents folder"},
    {"<DESKTOP>", "Desktop folder"},
    {"<USERDATA>", "User data folder"},
    {"<SHOTDIR>", "Folder of the shot's images"},
    {"<SHOTNAME>", "Shot name"},
    {"<STARTFRAME>", "Shot's first frame number"},
    {"<SCENEDIR>", "Folder of the scene file"},
    {"<SCENENAME>", "Scene file name"},
    {"<EXPORTER>", "Last exporter used"},
    {"<EXPORTDIR>", "Folder of the last export"},
    {"<EXPORTNAME>", "Name of the last export"},
    {"<BATCHIN>", "Batch input folder"},
    {"<BATCHOUT>", "Batch output folder"},
    {"<IMAGES>", "Image folder"},
    {"<SCENES>", "Scenes folder"},
    {"<IMPORTS>", "Imports folder"},
    {"<EXPORTS>", "Exports folder"},
    {"<PREVIEWS>", "Previews folder"},
    {"<SCRIPTS>", "Scripts folder"},
    {"<PHASELIB>", "Phase library folder"},
    {"<DISKCACHE>", "Disk cache folder"},
    {"<DEDUPE>", "Mesh de-duplication folder"},
    {"<MASKML>", "Machine-learning masks folder"},
    {"<MULTIEXP>", "Multi-export files folder"},
    {"<PROJECTS>", "Projects folder"},
    {"<DATE>", "Local date, year-month-day"},
    {"<TIME>", "Local time, hours-minutes-seconds"},
    {"<TZONE>", "Local time zone offset"},
    {"<UTCDATE>", "UTC date, year-month-day"},
    {"<UTCTIME>", "UTC time, hours-minutes-seconds"},
    {"<USER>", "Login name"},
    {"<MACHINE>", "Computer name"},
};

// An unset variable gives nothing, and a "<<" without its ">>" stays as written. The values put in
// aren't searched for further "<<" references, but Expand does replace the tokens in them.
std::string ExpandEnvironment(std::string_view text) {
  std::string out;
  for (;;) {
    const size_t open = text.find("<<");
    const size_t close = open == text.npos ? open : text.find(">>", open + 2);
    if (close == text.npos) return out.append(text);
    out += text.substr(0, open);
    // For "<<HOME>>/x", `open` is 0 and `close` is 6, so the name is the 4 characters from 2 on.
    out += GetEnvironment(std::string(text.substr(open + 2, close - open - 2)).c_str()).value_or("");
    text.remove_prefix(close + 2);
  }
}

std::string Stripped(std::string path) {
  StripTrailingSeparator(path);
  return path;
}

std::string FolderPart(const std::string& path) {
  const PathParts parts = SplitPath(path);
  return Stripped(parts.drive + parts.folder);
}

// The fallback stands in for an empty text, so calls can be nested to try several sources in turn.
std::string Or(std::string text, std::string_view fallback) { return text.empty() ? std::string(fallback) : text; }
std::string NamePart(const std::string& path) { return Or(SplitPath(path).name, "untitled"); }

std::string Now(const char* format, bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  char text[64];
  // strftime returns the length it wrote, or 0 when the text doesn't fit, which gives an empty
  // string. The _r functions fill `parts` here, not a buffer shared between threads.
  return {text, std::strftime(text, sizeof text, format, utc ? gmtime_r(&now, &parts) : localtime_r(&now, &parts))};
}

// An exporter called "Mesh: A/B" becomes "Mesh A-B". Trimming comes last, so that blanks laid bare
// by a removed character go too.
std::string AsFileName(std::string text) {
  ReplaceAll(text, "/", "-");
  std::erase_if(text, [](char c) { return std::string_view("<>:|?*\"\\").find(c) != std::string_view::npos; });
  return std::string(Trimmed(text));
}

// Nothing is returned for a token that isn't known here, which sends Value on to the scene. A
// known token whose value is empty still counts as found.
std::optional<std::string> MachineToken(std::string_view token) {
  if (token == "<APPDIR>") return BundleParentFolder();
  if (token == "<HOME>") return Stripped(GetHomeDirectory());
  if (token == "<DOCUMENTS>") return Stripped(GetHomeDirectory()) + "/Documents";
  if (token == "<DESKTOP>") return Stripped(GetHomeDirectory()) + "/Desktop";
  if (token == "<MRVDOCS>") return GetDocumentsFolder();
  if (token == "<USERDATA>") return ApplicationFolder();
  if (token == "<DATE>") return Now("%Y-%m-%d", false);
  if (token == "<TIME>") return Now("%H-%M-%S", false);
  if (token == "<TZONE>") return Now("%z", false);
  if (token == "<UTCDATE>") return Now("%Y-%m-%d", true);
  if (token == "<UTCTIME>") return Now("%H-%M-%S", true);
  if (token == "<USER>") return GetUserName();
  if (token == "<MACHINE>") return GetComputerName();
  return std::nullopt;
}

/// The file of the shot's first frame when its frames have files of their own, as an image sequence's do.
std::string FirstFrameFile(const MrvI& scene, int shot) {
  // The list of caches may be shorter than the list of shots, and an entry may be null. The index
  // must not be negative, which StartFrameText checks beforehand.
  if (shot >= std::ssize(Shots(scene).shotCaches) || !Shots(scene).shotCaches[shot]) return "";
  const std::optional<ShotImages::Source> source = Shots(scene).shotCaches[shot]->DescribeSource();
  return source && source->frameCount >= 1 ? source->firstFrameFile : "";
}

// Expand, Value and Folder call each other in a circle, and `depth_` counts how many folder
// preferences are open at the moment.
class Expander {
 public:
  /// Without a scene, the tokens of the project, the shot, the scene file and the last export stay as written.
  Expander(MrvI* scene, int shot) : scene_(scene), shot_(shot) {}

  std::string Expand(std::string_view pattern) {
    const std::string withEnvironment = ExpandEnvironment(pattern);
    // Preferences without folder preferences leave every token as it is written.
    if (!UserKeepsFolderPrefs()) return withEnvironment;
    std::string out;
    for (std::string_view text = withEnvironment;;) {
      // With no '<' the second search starts past the end and finds nothing, so the one test below
      // covers a missing '<' and a missing '>'.
      const size_t open = text.find('<'), close = text.find('>', open);
      if (close == text.npos) return out.append(text);
      out += text.substr(0, open);
      // The value goes straight to the output and isn't searched again, so a '<' in a shot's name
      // starts no token. For "<DATE>_a", `close` is 5 and the token is the first 6 characters.
      out += Value(text.substr(open, close + 1 - open));
      text.remove_prefix(close + 1);
    }
  }

 private:
  std::string Value(std::string_view token) {
    for (const auto& [name, folder] : kFolderTokens) {
      if (token == name) return Folder(folder);
    }
    if (const std::optional<std::string> value = MachineToken(token)) return *value;
    return scene_ ? SceneValue(*scene_, token) : std::string(token);
  }

  std::string SceneValue(MrvI& scene, std::string_view token) {
    // The first shot, not `shot_`, stands in for a scene that has no file yet: with
    // "/plates/a.mov" there, <SCENEDIR> gives "/plates".
    const std::string firstShot = Db(scene).GetS(SHOT, 0, SHOT_NAME);
    if (token == "<PROJECT>") return Or(ProjectValue("Project Name"), token);
    // The short name gives way to the full name, and that to the token itself, which then stays
    // visible in the path.
    if (token == "<PROJ>") return Or(ProjectValue("Short Project Name"), Or(ProjectValue("Project Name"), token));
    if (token == "<SHOTDIR>") return FolderPart(Db(scene).GetS(SHOT, shot_, SHOT_NAME));
    if (token == "<SHOTNAME>") return NamePart(Db(scene).GetS(SHOT, shot_, SHOT_NAME));
    if (token == "<STARTFRAME>") return StartFrameText(scene, shot_);
    if (token == "<SCENEDIR>") return FolderPart(Or(UiState(scene).save_file, firstShot));
    if (token == "<SCENENAME>") return NamePart(Or(UiState(scene).save_file, firstShot));
    if (token == "<EXPORTER>") return AsFileName(Db(scene).GetS(SCENE, SCENE_EXPTYPE));
    if (token == "<EXPORTDIR>") return FolderPart(Db(scene).GetS(SCENE, SCENE_EXPFIL));
    if (token == "<EXPORTNAME>") return NamePart(Or(Db(scene).GetS(SCENE, SCENE_EXPFIL), firstShot));
    return std::string(token);
  }

  // Folder preferences may name each other, or themselves: each one met inside another goes a level deeper, and one
  // that would go deeper than 11 levels gives nothing.
  std::string Folder(PrefFolderIndex folder) {
    constexpr int kDeepest = 11;
    // A scenes folder set to "<SCENES>/x" thus opens 11 levels, the next gives nothing, and the
    // result is "/x" 11 times over.
    if (depth_ >= kDeepest) return {};
    ++depth_;
    const std::string path = Expand(PrefFolder(folder));
    // Taken back on the way out, so that tokens side by side in one text all start from the same
    // depth.
    --depth_;
    // Without its trailing separator a folder can be followed by a slash in the template, as in
    // "<SCENES>/a", and not give two. The multi-export preference alone keeps its ending.
    return folder == PREF_FOLDER_MULTIEXPORT ? path : Stripped(path);
  }

  MrvI* scene_;
  int shot_;
  int depth_ = 0;
};

}  // namespace

std::span<const PathToken> PathTokens() { return kPathTokens; }

void StripTrailingSeparator(std::string& path) {
  if (path.ends_with('/') || path.ends_with('\\')) path.pop_back();
}

std::string ExpandPathTokens(MrvI& scene, std::string_view text, int shot) {
  return Expander(&scene, shot < 0 ? Focus(scene).ActiveShot() : shot).Expand(text);
}

bool ResolveFolderPath(MrvI* scene, std::string& path) {
  // The result is a new string, complete before it is assigned, so `path` can be both input and
  // output. It holds the expanded text even when the function returns false.
  path = scene ? ExpandPathTokens(*scene, path) : Expander(nullptr, -1).Expand(path);
  return !path.empty() && CreateDirectories(path);
}

bool ResolveFolderPath(MrvI& scene, std::string& path) { return ResolveFolderPath(&scene, path); }

std::string ResolvePrefFolder(MrvI& scene, PrefFolderIndex folder) {
  std::string path = PrefFolder(folder);
  return ResolveFolderPath(scene, path) ? path : std::string();
}

std::string StartFrameText(MrvI& scene, int shot) {
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return {};
  if (const std::string file = FirstFrameFile(scene, shot); !file.empty()) return FileNameDigits(file);
  // The preference counts as 0 or 1, the number of the first frame.
  const int first = PrefBool(Pref::first1);
  const int last = first + Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT) * Shots(scene).GetShotFieldFactor(shot) - 1;
  // The number is padded to the width of the last one. With 100 frames and a field factor of 1,
  // counting from 1 ends at 100 and gives "001", while counting from 0 ends at 99 and gives "00".
  return StringPrintf("%0*d", static_cast<int>(std::to_string(last).size()), first);
}
