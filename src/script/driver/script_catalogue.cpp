/*
 * Finds the scripts, toolbars, lens presets, language files and colour maps in the script folders
 * and keeps the lists the program shows. A scan walks each folder, judges a file by its extension
 * and often its first line, and collects entries in pending lists. The catalogue is filled only
 * when FetchScripts runs for the user's folder: then pending scripts are merged by title, so that
 * later folders win, and sorted for the menus. System and extra folders must therefore be fetched
 * before the user's, as ReloadScriptLists does.
 */
#include "script/driver/script_catalogue.h"

#include <algorithm>
#include <cstdio>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/xml.h"
#include "core/language/language.h"
#include "core/os/file_system.h"
#include "core/platform/application.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/prefs.h"
#include "engine/color/color_map.h"
#include "engine/color/color_map_manager.h"
#include "script/driver/cancellable_call.h"
#include "script/driver/multi_export.h"
#include "script/driver/script_verifier.h"
#include "script/lang/host.h"
#include "script/objects/scene_thing.h"

namespace {

/// The first line of a file, at most 255 characters; nothing when it can't be read.
std::optional<std::string> FirstLine(const std::string& path) {
  // Unreadable and empty files differ for callers: one gives nothing, the other an empty string.
  // ClassifySupportFile words them as missing and, for a Tessel script, as lacking a title.
  FilePtr file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  char buffer[256];
  if (!std::fgets(buffer, sizeof buffer, file.get())) return std::string();
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return std::string(text);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) text.pop_back();
  return text;
}

/// The header's word after the tag and the rest of the line, each limited in length. A word longer than its limit
/// leaves the rest of it to the title, as a width in a scan format does.
std::pair<std::string, std::string> WordAndTitle(std::string_view rest, size_t wordLimit) {
  // For ".abc My Format" the result is ".abc" and "My Format". std::min turns a search that found
  // nothing into the end of the text, so a line with no title gives an empty one.
  rest = std::string_view(rest).substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
  // With a limit of 30, a word of 35 characters is cut at 30 and its last 5 begin the title.
  const size_t end = std::min({rest.find_first_of(" \t"), rest.size(), wordLimit});
  std::string word(rest.substr(0, end));
  std::string title = TrimLeft(rest.substr(end));
  return {std::move(word), title.substr(0, 200)};
}

std::string StemOf(const std::string& path) { return SplitPathAtLastDot(FileNameOf(path)).name; }

/// The motion picture shipped beside the lens images is no distortion map; its extension is matched in any case.
bool IsMotionSupportImage(const std::string& path) {
  return StemOf(path) == "motionX" && EqualsNoCase(GetExtension(path, true), ".png");
}

/// A folder scan reads an exporter's word up to 30 characters and keeps an importer's word as it stands; a single
/// script's header allows the exporter 120 and gives an importer's extensions as a filter's patterns join them.
enum class HeaderUse { Scan, Single };

// Reads what follows the ten characters of the tag. Without a tag the kind is None and the title
// is the file's name, so callers must look at the kind first.
ScriptHeader TesselHeader(std::string line, const std::string& path, HeaderUse use) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("//TESSELI ")) {
    auto [extensions, title] = WordAndTitle(std::string_view(line).substr(10), 126);
    // Turns ".abc,.def" into ".abc;*.def", which reads "*.abc;*.def" once a "*" is put in front.
    if (use == HeaderUse::Single) ReplaceAll(extensions, ",", ";*");
    return {ScriptKind::Importer, title, extensions};
  }
  if (line.starts_with("//TESSELT ")) return {ScriptKind::Tool, TrimLeft(line.substr(10)).substr(0, 200)};
  if (line.starts_with("//TESSELX ")) {
    auto [extension, title] = WordAndTitle(std::string_view(line).substr(10), use == HeaderUse::Scan ? 30 : 120);
    return {ScriptKind::Exporter, title, extension};
  }
  return {ScriptKind::None, StemOf(path)};
}

ScriptCatalogue& Catalogue() {
  static ScriptCatalogue catalogue;
  return catalogue;
}

/// The folder a scan came from: the system folder first, then the extra ones, then the user's.
struct ScanEntry {
  ScriptEntry entry;
  int folderIndex;
};

struct ScanLists {
  std::vector<ScanEntry> exporters, importers, menuScripts, toolbars;
  ScriptList lensPresets;
};

void Add(std::vector<ScanEntry>& list, std::string title, const std::string& path, std::string extension,
         const std::string& menuPath, int folderIndex) {
  ScriptEntry entry{.title = std::move(title), .path = path, .extension = std::move(extension), .menuPath = menuPath};
  list.push_back({std::move(entry), folderIndex});
}

// Holds what has been found between the two FetchScripts calls. Readers of the catalogue see none
// of it until the user's folder has been scanned.
ScanLists& PendingLists() {
  static ScanLists lists;
  return lists;
}

// Raised whenever the catalogue is replaced or cleared, so code that keeps indexes or copies can
// tell that they are out of date.
int& Generation() {
  static int generation = 0;
  return generation;
}

// The title of a "<Lens " header: the value of the first '=' after the tag word, read only when that '='
// has a name before it and a quote straight after it; up to 200 characters, up to the closing quote.
std::string LensHeaderTitle(const std::string& line) {
  // Index 5 is the space that ends the tag word. With title="Wide 24" right after it, the name
  // starts at 6, the '=' is at 11 and the value runs from 13 to the closing quote, giving Wide 24.
  // Without a closing quote the rest of the line is taken, up to the limit.
  const size_t name = line.find_first_not_of(" \t\n\v\f\r", 5);
  if (name == std::string::npos || line[name] == '=') return "";
  const size_t equals = line.find('=', name);
  if (equals == std::string::npos || equals + 1 >= line.size() || line[equals + 1] != '"') return "";
  const size_t start = equals + 2;
  const size_t end = line.find('"', start);
  return line.substr(start, std::min<size_t>(end == std::string::npos ? std::string::npos : end - start, 200));
}

// Sorts a file by its extension. Each kind handled early returns, so only what is left is read as
// a script or toolbar. The flags let a folder give its colour maps alone, as FetchScripts asks of
// GetLutsFolder().
void ScanFile(ScanLists& lists, const std::string& path, const std::string& menuPath, int folderIndex, int flags) {
  const std::string extension = GetExtension(path, true);
  const auto is = [&](std::string_view e) { return EqualsNoCase(extension, e); };
  const bool scripts = flags & kScanScripts, colorMaps = flags & kScanColorMaps;
  if (scripts && is(".lni")) {
    const std::optional<std::string> line = FirstLine(path);
    std::string title;
    if (line && line->starts_with("<Lens ")) {
      title = LensHeaderTitle(*line);
    } else if (line && line->starts_with("//LENS ")) {
      title = TrimLeft(line->substr(7));
    }
    if (!title.empty())
      lists.lensPresets.push_back({.title = title.substr(0, 200), .path = path, .menuPath = menuPath});
    return;
  }
  if (scripts && (is(".dpx") || is(".exr") || is(".png") || is(".sgi") || is(".tif") || is(".tiff"))) {
    if (!IsMotionSupportImage(path))
      lists.lensPresets.push_back({.title = StemOf(path), .path = path, .menuPath = menuPath});
    return;
  }
  // The colour-map manager decides which files are its own, by their extension exactly as written: "Look.CUBE" is not
  // listed, though ReadColorMapFile reads it when named.
  if (colorMaps && IsColorMapExtension(extension)) {
    ColorMapManager::Instance().AddEntry({StemOf(path), path});
    return;
  }
  if (!scripts) return;
  if (is(".xml") || is(".csv")) {
    AddLanguageFile(path);
    return;
  }
  const AddOnFile file = ClassifySupportFile(path);
  // Script titles can be translated; a language file names each by the script's file name.
  if (file.use == AddOnFile::kExporter || file.use == AddOnFile::kImporter || file.use == AddOnFile::kTool) {
    TesselTitles().Add(StemOf(path), file.title);
  }
  switch (file.use) {
    case AddOnFile::kExporter: Add(lists.exporters, file.title, path, file.extension, menuPath, folderIndex); break;
    case AddOnFile::kImporter: Add(lists.importers, file.title, path, file.extension, menuPath, folderIndex); break;
    case AddOnFile::kTool: Add(lists.menuScripts, file.title, path, file.extension, menuPath, folderIndex); break;
    case AddOnFile::kToolbar: Add(lists.toolbars, file.title, path, "", menuPath, folderIndex); break;
    default: break;
  }
}

void ScanFolder(ScanLists& lists, const std::string& folder, const std::string& menuPath, int folderIndex, int flags) {
  for (const FolderEntry& found : ListFolder(folder)) {
    // Hidden folders are passed over; a file is judged by its kind whatever its name.
    if (found.isFolder && found.name.starts_with('.')) continue;
    const std::string path = folder + "/" + found.name;
    if (found.isFolder) {
      // Folder names become the menu path: a script in Paint/Brushes gets "Paint|Brushes|".
      // SplitMenuPath relies on the bar that ends each part.
      ScanFolder(lists, path, menuPath + found.name + "|", folderIndex, flags);
    } else if (!ScriptVerifier::Instance().IsIgnored(path)) {
      ScanFile(lists, path, menuPath, folderIndex, flags);
    }
  }
}

/// Of entries with the same title, that of the latest folder stays; then the list takes menu order.
ScriptList SortScriptList(std::vector<ScanEntry> found, int userFolderIndex) {
  // Compares titles without regard to case and puts equal ones in folder order, so the merge below
  // sees them next to each other with the winner last.
  std::ranges::stable_sort(found, [](const ScanEntry& a, const ScanEntry& b) {
    const int byTitle = CompareNoCase(a.entry.title, b.entry.title);
    return byTitle != 0 ? byTitle < 0 : a.folderIndex < b.folderIndex;
  });
  ScriptList merged;
  for (ScanEntry& scanned : found) {
    ScriptEntry& entry = scanned.entry;
    // Only the user's own folder counts as user; entries of the extra folders are marked as system
    // ones.
    entry.status = scanned.folderIndex == userFolderIndex ? ScriptEntry::kUser : ScriptEntry::kSystem;
    if (!merged.empty() && EqualsNoCase(merged.back().title, entry.title)) {
      // The winner keeps its own place in the menu, if it has one. Say a system "Align" lies in
      // "Paint|" and the user's "align" at the top of the user's folder: one entry is left, the
      // user's, under "Paint|" and marked kOverride.
      if (entry.menuPath.empty()) entry.menuPath = merged.back().menuPath;
      if (entry.status == ScriptEntry::kUser) entry.status = ScriptEntry::kOverride;
      merged.back() = std::move(entry);
    } else {
      merged.push_back(std::move(entry));
    }
  }
  // Title order alone would scatter the items of a submenu; sorting by menu path first keeps them
  // together.
  std::ranges::stable_sort(merged, [](const ScriptEntry& a, const ScriptEntry& b) {
    const int byPath = CompareNoCase(a.menuPath, b.menuPath);
    return byPath != 0 ? byPath < 0 : CompareNoCase(a.title, b.title) < 0;
  });
  return merged;
}

std::vector<ScriptListing> Listings(const ScriptList& list) {
  std::vector<ScriptListing> listings;
  for (const ScriptEntry& entry : list)
    listings.push_back({entry.title, entry.extension, entry.path, entry.menuPath, int(entry.status)});
  return listings;
}

// Scripts see the lists through their scene object.
[[maybe_unused]] const bool kListingsInstalled = [] {
  // Runs while globals are being initialised; the variable exists only for that effect. The list
  // hook asks for Scripts() at each call, so it gives the lists as they stand then.
  ScriptFolderHooks& hooks = SceneScriptFolderHooks();
  hooks.list = [](int kind) {
    const ScriptCatalogue& catalogue = Scripts();
    return Listings(kind == 1 ? catalogue.importers : kind == 2 ? catalogue.menuScripts : catalogue.exporters);
  };
  hooks.isIgnored = [](const std::string& path) { return ScriptVerifier::Instance().IsIgnored(path); };
  // Only raises the request flag; the folders aren't scanned inside the script's call.
  hooks.findNew = [] { ScriptsToBeFetched() = true; };
  hooks.cancellableCall = RunCancellableCall;
  hooks.tidyUp = [](int mode) { return ScriptVerifier::Instance().TidyUp(mode); };
  hooks.defaultMultiExportFile = DefaultMultiExportFile;
  return true;
}();

}  // namespace

std::vector<FileFilter> ScriptEntry::Filters(ScriptKind kind) const {
  // A tool's ".py" or ".lma" is the language it is written in; an exporter's extension is that of what it writes,
  // such as the Blender exporter's Python script.
  if (extension.empty() || (kind == ScriptKind::Tool && (extension == ".py" || extension == ".lma"))) return {};
  // An importer's word lists the kinds it reads, separated by commas; an exporter's is the one it writes, as it stands.
  if (kind != ScriptKind::Importer) return {{title, "*" + extension}};
  std::string patterns;
  // For ".abc,.def" the first pass adds "*.abc" and the second ";" and "*.def". After the last
  // part the whole rest is removed, which ends the loop.
  for (std::string_view rest = extension; !rest.empty();) {
    const size_t comma = std::min(rest.find(','), rest.size());
    if (!patterns.empty()) patterns += ';';
    patterns += "*" + std::string(rest.substr(0, comma));
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return {{title, patterns}, {"All Files", "*.*"}};
}

// Reads one script's header outside a scan. A failure gives the kind Unreadable with the file's
// name as title, and the reason is appended to errors, which may be null and isn't cleared first.
ScriptHeader ReadScriptHeader(const std::string& path, std::string* errors) {
  const auto fail = [&](const char* reason) {
    if (errors) *errors += reason;
    return ScriptHeader{ScriptKind::Unreadable, StemOf(path)};
  };
  if (IsDirectory(path)) return fail("Can't open source file");
  FilePtr file = OpenFile(path, "rb");
  if (!file) return fail("Can't open source file");
  char buffer[254];
  if (!std::fgets(buffer, sizeof buffer, file.get())) return fail("Can't read first line of source file");
  return TesselHeader(buffer, path, HeaderUse::Single);
}

// Decides what a file is from its extension, in any case, and where needed from its contents. The
// result holds the use, a description and a title. A file with no use gets kNone, and its title
// then says why or gives the file's name.
AddOnFile ClassifySupportFile(const std::string& path) {
  const std::string extension = GetExtension(path, true);
  const auto is = [&](std::string_view e) { return EqualsNoCase(extension, e); };
  const std::optional<std::string> line = FirstLine(path);
  const std::string missing = "(file is missing!)";
  const AddOnFile unknown{AddOnFile::kNone, "Unknown?", FileExists(path) ? StemOf(path) : missing};
  if (is(".lni")) {
    if (!line) return {AddOnFile::kNone, "Lens preset", missing};
    if (line->starts_with("<Lens ")) {
      const std::string title = LensHeaderTitle(*line);
      if (!title.empty()) return {AddOnFile::kLensPreset, "Lens preset (XML)", title.substr(0, 200)};
    }
    if (line->starts_with("//LENS ")) {
      const std::string title = TrimLeft(line->substr(7));
      if (!title.empty()) return {AddOnFile::kLensPreset, "Lens preset (older)", title.substr(0, 200)};
    }
    return unknown;
  }
  if (is(".dpx") || is(".exr") || is(".png") || is(".sgi") || is(".tif") || is(".tiff")) {
    if (IsMotionSupportImage(path)) return {AddOnFile::kNone, "Motion support file", StemOf(path)};
    return {AddOnFile::kLensPreset, "Image (distortion map?)", StemOf(path)};
  }
  if (IsColorMapExtension(ToLower(extension)))
    return {AddOnFile::kColorMap, "Color map (distortion map?)", StemOf(path)};
  if (is(".xml")) {
    if (!FileExists(path)) return {AddOnFile::kNone, "XML file", missing};
    // A language file is a CTPLanguage element, alone or under the document's declaration node.
    XmlNode document;
    document.ReadFile(path);
    const XmlNode& top = document.name == "xml" && !document.children.empty() ? *document.children.front() : document;
    const std::string language = top.name == "CTPLanguage" ? top.GetAttribute("language").value_or("") : "";
    if (!language.empty()) return {AddOnFile::kLanguage, "Language definition", language};
    return {AddOnFile::kNone, "Miscellaneous XML?", StemOf(path)};
  }
  if (is(".csv")) return {AddOnFile::kLanguage, "CSV Tooltip translation", StemOf(path)};
  if (is(".tbi")) {
    if (!line) return {AddOnFile::kNone, "Toolbar file", missing};
    const std::string title = line->starts_with("//TOOLBAR ") ? TrimLeft(line->substr(10)) : "";
    return title.empty() ? unknown : AddOnFile{AddOnFile::kToolbar, "Toolbar", title.substr(0, 200)};
  }
  if (is(".py") || is(".lma")) {
    const bool python = is(".py");
    const char* kind = python ? "Python script" : "Lumessa script";
    if (!line) return {AddOnFile::kNone, kind, missing};
    const std::string trimmed = TrimRight(*line);
    const size_t semicolon = trimmed.find(';');
    // The title is what follows the first semicolon: "# tool; Clean Up" gives "Clean Up". A Python
    // file without one gets kNone and stays out of the script lists.
    if (python && semicolon != std::string::npos)
      return {AddOnFile::kTool, kind, TrimLeft(std::string_view(trimmed).substr(semicolon + 1)), ".py"};
    // Here "// Clean Up" gives "Clean Up"; a first line that doesn't begin with a slash makes the
    // file a support file.
    if (!python && trimmed.starts_with('/'))
      // A first line of slashes alone gives an empty title.
      return {AddOnFile::kTool, kind,
              TrimLeft(trimmed.substr(std::min(trimmed.find_first_not_of('/'), trimmed.size()))), ".lma"};
    return {AddOnFile::kNone, kind, "(non-user support file)"};
  }
  if (is(".tsl")) {
    if (!line) return {AddOnFile::kNone, "Tessel script", missing};
    if (line->empty()) return {AddOnFile::kNone, "Tessel script", "(no title!)"};
    const ScriptHeader header = TesselHeader(*line, path, HeaderUse::Scan);
    switch (header.kind) {
      case ScriptKind::Exporter: return {AddOnFile::kExporter, "Exporter", header.title, header.extension};
      case ScriptKind::Importer: return {AddOnFile::kImporter, "Importer", header.title, header.extension};
      case ScriptKind::Tool: return {AddOnFile::kTool, "Tool script", header.title};
      default: return unknown;
    }
  }
  return unknown;
}

const ScriptCatalogue& Scripts() { return Catalogue(); }

bool& ScriptsToBeFetched() {
  static bool pending = false;
  return pending;
}

int ScriptListsGeneration() { return Generation(); }

std::string ScriptsFolder(int kind) { return kind == 1 ? UserScriptsFolder() : OwnScriptsFolder(); }

void ScanScriptFolder(MrvI&, const std::string& folder, const std::string& menuPath, int folderIndex, int flags) {
  ScanFolder(PendingLists(), folder, menuPath, folderIndex, flags);
}

// Kind 0 scans the system folder as number -1 and the extra folders as 0, 1 and so on. Any other
// kind scans the user's folder, numbered after them, and fills the catalogue. With two extra
// folders the user's number is 2, so it wins a clash of titles. The extra folders must not change
// between the two calls, or the numbers no longer agree.
void FetchScripts(MrvI& scene, int kind) {
  const std::vector<std::string>& extra = ExtraScriptFolders();
  if (kind == 0) {
    ScanScriptFolder(scene, SystemScriptsFolder(&scene), "", -1, kScanEverything);
    for (size_t i = 0; i < extra.size(); ++i) ScanScriptFolder(scene, extra[i], "", int(i), kScanEverything);
    return;
  }
  const int user = int(extra.size());
  ScanScriptFolder(scene, UserScriptsFolder(), "", user, kScanEverything);
  ScanScriptFolder(scene, GetLutsFolder(), "", user, kScanColorMaps);
  // Takes the pending lists and leaves them empty, so a later fetch doesn't list the same files
  // twice. It also means that fetching the user's folder alone gives lists without the system's
  // entries.
  ScanLists found = std::exchange(PendingLists(), {});
  ScriptCatalogue& catalogue = Catalogue();
  catalogue.importers = SortScriptList(std::move(found.importers), user);
  catalogue.menuScripts = SortScriptList(std::move(found.menuScripts), user);
  catalogue.exporters = SortScriptList(std::move(found.exporters), user);
  catalogue.toolbars = SortScriptList(std::move(found.toolbars), user);
  // Presets are neither merged nor sorted: they stay in the order found.
  catalogue.lensPresets = std::move(found.lensPresets);
  ColorMapManager::Instance().Rescan();
  ++Generation();
}

// Empties the pending lists too, or a scan begun earlier would come out with the next one.
void ClearScriptLists(MrvI&) {
  Catalogue() = {};
  PendingLists() = {};
  ClearLanguageFiles();
  ColorMapManager::Instance().ClearEntries();
  ++Generation();
}

void ReloadScriptLists(MrvI& scene) {
  ClearScriptLists(scene);
  LogQuietText("Cleared scripts");
  FetchScripts(scene, 0);
  LogQuietText("Fetch system scripts");
  FetchScripts(scene, 1);
  LogQuietText("Fetch user scripts");
}

// The match is exact, case included, unlike the merge in SortScriptList. The index holds only
// until the list is rebuilt; ScriptListsGeneration shows when that has happened.
int FindScriptByTitle(const ScriptList& list, std::string_view title) {
  const auto found = std::ranges::find(list, title, &ScriptEntry::title);
  return found == list.end() ? -1 : int(found - list.begin());
}

// "Paint|Brushes|" gives "Paint" and "Brushes", and an empty path gives nothing. Text after the
// last bar is dropped.
std::vector<std::string> SplitMenuPath(std::string_view path) {
  std::vector<std::string> parts;
  for (size_t bar; (bar = path.find('|')) != std::string_view::npos; path.remove_prefix(bar + 1))
    parts.emplace_back(path.substr(0, bar));
  return parts;
}

std::string ScriptMenuLabel(const ScriptEntry& entry) {
  // One star marks a user's script and three a user's script that replaced another of the same
  // title. FindBarCommand removes leading stars, so a mark of other characters would stop bars
  // from being found in the menu.
  const char* mark = entry.status == ScriptEntry::kOverride ? "***" : entry.status == ScriptEntry::kUser ? "*" : "";
  const bool translated = PrefBool(Pref::ttScripts) && !PrefText(Pref::ttlanguage).empty();
  // Translations are looked up by file name, which scripts with different titles may share. The
  // English title must therefore match the script's own before the translation is used.
  const std::optional<TipText> title = translated ? FindLanguageText(TesselTitles(), StemOf(entry.path)) : std::nullopt;
  return mark + (title && title->english == entry.title ? title->translated : entry.title);
}

void OpenScriptFolder(MrvI* scene, ScriptFolder folder) {
  std::string path;
  switch (folder) {
    case ScriptFolder::System: path = SystemScriptsFolder(scene); break;
    case ScriptFolder::User: path = UserScriptsFolder(); break;
    case ScriptFolder::Application: path = ApplicationFolder(); break;
    case ScriptFolder::Logs: path = LogsFolder(); break;
  }
  // Made first, so a folder that doesn't exist yet can still be opened.
  CreateDirectories(path);
  ShellExecute(nullptr, "open", path);
}
