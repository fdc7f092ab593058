#include "script/driver/python_search.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PythonVersion {
  int major = 0, minor = 0;
};

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

/// Whether a lower-case file name is an interpreter's, such as python3 or python3.12; the version when it has one.
bool ParsePythonName(std::string_view name, std::optional<PythonVersion>& version) {
  version.reset();
  if (!name.starts_with("python")) return false;
  const std::string_view rest = name.substr(6);
  if (rest.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  const size_t dot = rest.find('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < rest.size() &&
      rest.find('.', dot + 1) == std::string_view::npos)
    version = PythonVersion{std::atoi(std::string(rest.substr(0, dot)).c_str()),
                            std::atoi(std::string(rest.substr(dot + 1)).c_str())};
  return true;
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

/// A version such as the 3.11 of .../3.11/bin/python3: the first that the components give, from the last component
/// to the first and each from left to right.
std::optional<PythonVersion> VersionFromPathComponents(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) parts.push_back(part.string());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    const std::string& text = *part;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!IsDigit(text[i]) || (i > 0 && (IsDigit(text[i - 1]) || text[i - 1] == '.'))) continue;
      size_t end = i;
      while (end < text.size() && IsDigit(text[end])) ++end;
      if (end + 1 >= text.size() || text[end] != '.' || !IsDigit(text[end + 1])) continue;
      size_t minorEnd = end + 1;
      while (minorEnd < text.size() && IsDigit(text[minorEnd])) ++minorEnd;
      const int major = std::atoi(text.substr(i, end - i).c_str());
      if (major >= 2 && major <= 9)
        return PythonVersion{major, std::atoi(text.substr(end + 1, minorEnd - end - 1).c_str())};
    }
  }
  return std::nullopt;
}

/// The highest version among the pythonX.Y folders of the lib folder beside the executable's folder; the first found
/// of two equal ones.
std::optional<PythonVersion> VersionFromLibFolder(const fs::path& executable) {
  std::error_code error;
  std::optional<PythonVersion> best;
  fs::directory_iterator entries(executable.parent_path().parent_path() / "lib",
                                 fs::directory_options::skip_permission_denied, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code entryError;
    std::optional<PythonVersion> version;
    if (!entries->is_directory(entryError) || !ParsePythonName(Lower(entries->path().filename().string()), version) ||
        !version)
      continue;
    if (!best || version->major > best->major || (version->major == best->major && version->minor > best->minor))
      best = version;
  }
  return best;
}

/// Whether the file starts as an executable image: of this platform (ELF), or of the one that the interpreters'
/// layout was first written for (32-bit, 64-bit and universal Mach-O, in either byte order). A script is none.
bool IsExecutableImage(const fs::path& path) {
  unsigned char magic[4] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(magic), 4)) return false;
  static constexpr unsigned char kMagics[][4] = {
      {0x7F, 'E', 'L', 'F'},    {0xCE, 0xFA, 0xED, 0xFE}, {0xCF, 0xFA, 0xED, 0xFE}, {0xFE, 0xED, 0xFA, 0xCE},
      {0xFE, 0xED, 0xFA, 0xCF}, {0xCA, 0xFE, 0xBA, 0xBE}, {0xBE, 0xBA, 0xFE, 0xCA}};
  for (const auto& known : kMagics) {
    if (std::equal(known, known + 4, magic)) return true;
  }
  return false;
}

std::vector<std::string> SplitSearchPath(std::string_view text) {
  std::vector<std::string> folders;
  for (size_t start = 0; start <= text.size();) {
    const size_t colon = std::min(text.find(':', start), text.size());
    // Each piece loses its surrounding white space and then a pair of enclosing double quotes, as the setting
    // does; one that isn't an absolute folder is passed over later.
    const std::string piece = CleanPythonSetting(text.substr(start, colon - start));
    if (!piece.empty()) folders.emplace_back(piece);
    start = colon + 1;
  }
  return folders;
}

}  // namespace

bool IsUsablePython(const std::string& path) {
  // The path must be called by an interpreter name; its version, if it has one, is the last to be asked.
  std::optional<PythonVersion> named;
  if (!ParsePythonName(Lower(fs::path(path).filename().string()), named)) return false;
  // Then the file that the links lead to is judged.
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  if (error || !fs::is_regular_file(real, error)) return false;
  const fs::perms perms = fs::status(real, error).permissions();
  if ((perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none)
    return false;
  if (!IsExecutableImage(real)) return false;
  std::optional<PythonVersion> version;
  if (std::optional<PythonVersion> own; ParsePythonName(Lower(real.filename().string()), own) && own) version = own;
  if (!version) version = VersionFromPathComponents(real);
  if (!version) version = VersionFromLibFolder(real);
  if (!version) version = named;
  return version && (version->major > 3 || (version->major == 3 && version->minor >= 10));
}

bool NaturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t endA = i, endB = j;
      while (endA < a.size() && digit(a[endA])) ++endA;
      while (endB < b.size() && digit(b[endB])) ++endB;
      std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
      while (!runA.empty() && runA.front() == '0') runA.remove_prefix(1);
      while (!runB.empty() && runB.front() == '0') runB.remove_prefix(1);
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (runA != runB) return runA < runB;
      i = endA, j = endB;
      continue;
    }
    const char x = char(std::tolower(static_cast<unsigned char>(a[i]))),
               y = char(std::tolower(static_cast<unsigned char>(b[j])));
    if (x != y) return x < y;
    ++i, ++j;
  }
  return a.size() - i < b.size() - j;
}

namespace {

/// Within one folder the plain names come first, then the versioned ones from the newest.
void AddInterpreterNames(std::vector<std::string>& names) {
  names.insert(names.end(), {"python3", "python"});
  for (int minor = 25; minor >= 10; --minor) names.push_back("python3." + std::to_string(minor));
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

/// One search: no path is judged twice, and the first usable one is kept.
struct PythonSearch {
  std::set<std::string> tried;
  /// The file names looked for in a folder, in order; the caller fills it.
  std::vector<std::string> names;
  std::string found;

  bool TryPath(const std::string& path) {
    if (!tried.insert(path).second || !IsUsablePython(path)) return false;
    found = path;
    return true;
  }
  bool TryDirectory(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    for (const std::string& name : names) {
      if (TryPath((fs::path(folder) / name).string())) return true;
    }
    return false;
  }
};

/// Appends folder/entry/subfolder for each folder entry whose name begins with `prefix` (in any case), in natural
/// order of the names.
void ListVersionFolders(const std::string& folder, std::string_view prefix, std::string_view subfolder,
                        std::vector<std::string>& list) {
  std::vector<std::string> names;
  std::error_code error;
  // An entry that can't be read ends the listing with what was read so far; it throws nothing.
  fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code entryError;
    const std::string name = entries->path().filename().string();
    if (entries->is_directory(entryError) && Lower(name).starts_with(Lower(std::string(prefix)))) names.push_back(name);
  }
  std::ranges::sort(names, NaturalLess);
  for (const std::string& name : names)
    list.push_back(folder + "/" + name + (subfolder.empty() ? "" : "/") + std::string(subfolder));
}

/// The folders where installations usually live, in the order they are tried.
std::vector<std::string> FixedFolders() {
  std::vector<std::string> folders;
  const auto add = [&](std::vector<std::string> more) { folders.insert(folders.end(), more.begin(), more.end()); };
  const auto versions = [&](const std::string& folder, std::string_view prefix) {
    ListVersionFolders(folder, prefix, "bin", folders);
  };
  versions("/Library/Frameworks/Python.framework/Versions", "");
  add({"/opt/homebrew/bin"});
  versions("/opt/homebrew/opt", "python@");
  add({"/usr/local/bin"});
  versions("/usr/local/opt", "python@");
  add({"/opt/local/bin"});
  versions("/opt/local/Library/Frameworks/Python.framework/Versions", "");
  versions("/Library/Developer/CommandLineTools/Library/Frameworks/Python3.framework/Versions", "");
  versions("/Applications/Xcode.app/Contents/Developer/Library/Frameworks/Python3.framework/Versions", "");
  add({"/Library/Developer/CommandLineTools/usr/bin", "/opt/miniconda3/bin", "/opt/anaconda3/bin",
       "/opt/miniforge3/bin"});
  if (const std::string home = HomeFolder(); !home.empty()) {
    add({home + "/.local/bin"});
    versions(home + "/.pyenv/versions", "");
    versions(home + "/.asdf/installs/python", "");
    versions(home + "/.local/share/mise/installs/python", "");
    for (const char* manager : {"miniconda3", "anaconda3", "miniforge3", "mambaforge", ".linuxbrew", ".nix-profile"})
      add({home + "/" + manager + "/bin"});
  }
  add({"/usr/bin"});
  return folders;
}

}  // namespace

// The maker's application folders are walked for interpreters (see the header).
std::vector<std::string> InterpretersBelow(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  if (!fs::is_directory(root, error)) return found;
  constexpr int kDeepest = 10;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const std::string name = Lower(walk->path().filename().string());
    // An entry that can't be judged (a dangling link) is passed over; only the walk's own failure ends it.
    std::error_code entryError;
    if (walk->is_directory(entryError)) {
      if (walk.depth() >= kDeepest || name.starts_with("site-packages") || name.starts_with("__pycache__") ||
          name.starts_with("node_modules"))
        walk.disable_recursion_pending();
      continue;
    }
    std::optional<PythonVersion> version;
    if ((walk->is_regular_file(entryError) || walk->is_symlink(entryError)) && ParsePythonName(name, version))
      found.push_back(walk->path().string());
  }
  std::ranges::sort(found, NaturalLess);
  return found;
}

std::string CleanPythonSetting(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

PythonFound FindPythonExecutables(std::string& path, bool checkOnly) {
  PythonSearch search;
  AddInterpreterNames(search.names);
  const char* searchPath = std::getenv("PATH");
  std::vector<std::string> folders = SplitSearchPath(searchPath ? searchPath : "");
  std::erase_if(folders, [](const std::string& folder) { return !folder.starts_with('/'); });
  // The setting: a path, or a command whose first hit along PATH decides.
  const std::string setting = CleanPythonSetting(path);
  if (!setting.empty()) {
    if (setting.find_first_of("/\\") != std::string::npos) {
      if (IsUsablePython(setting)) return PythonFound::Configured;
    } else {
      for (const std::string& folder : folders) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(folder + "/" + setting, error))) continue;
        if (IsUsablePython(folder + "/" + setting)) return PythonFound::Configured;
        break;
      }
    }
    search.tried.insert(setting);
  }
  if (checkOnly) return PythonFound::None;
  const auto found = [&] {
    path = search.found;
    return PythonFound::Other;
  };
  for (const std::string& folder : folders) {
    if (search.TryDirectory(folder)) return found();
  }
  for (const std::string& folder : FixedFolders()) {
    if (search.TryDirectory(folder)) return found();
  }
  std::vector<std::string> makerFolders{"/Applications/Quillon"};
  if (const std::string home = HomeFolder(); !home.empty()) makerFolders.push_back(home + "/Applications/Quillon");
  for (const std::string& root : makerFolders) {
    for (const std::string& candidate : InterpretersBelow(root)) {
      if (search.TryPath(candidate)) return found();
    }
  }
  return PythonFound::None;
}
