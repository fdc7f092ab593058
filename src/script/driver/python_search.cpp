#include "script/driver/python_search.h"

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

/// A version such as the 3.11 of .../3.11/bin/python3, from the last component that has one.
std::optional<PythonVersion> VersionFromPathComponents(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) parts.push_back(part.string());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    const std::string& text = *part;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
      if (i > 0 && (std::isdigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.')) continue;
      size_t end = i;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end + 1 >= text.size() || text[end] != '.' || !std::isdigit(static_cast<unsigned char>(text[end + 1])))
        continue;
      size_t minorEnd = end + 1;
      while (minorEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[minorEnd]))) ++minorEnd;
      const int major = std::atoi(text.substr(i, end - i).c_str());
      if (major >= 2 && major <= 9)
        return PythonVersion{major, std::atoi(text.substr(end + 1, minorEnd - end - 1).c_str())};
    }
  }
  return std::nullopt;
}

/// The highest pythonX.Y folder in the lib folder beside the executable's folder.
std::optional<PythonVersion> VersionFromLibFolder(const fs::path& executable) {
  std::error_code error;
  std::optional<PythonVersion> best;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(executable.parent_path().parent_path() / "lib", error)) {
    std::optional<PythonVersion> version;
    if (!entry.is_directory(error) || !ParsePythonName(Lower(entry.path().filename().string()), version) || !version)
      continue;
    if (!best || version->major > best->major || (version->major == best->major && version->minor > best->minor))
      best = version;
  }
  return best;
}

/// Executables of this platform, and of the one the format was first written for.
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
    std::string_view piece = text.substr(start, colon - start);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
    if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') piece = piece.substr(1, piece.size() - 2);
    if (!piece.empty()) folders.emplace_back(piece);
    start = colon + 1;
  }
  return folders;
}

}  // namespace

bool IsUsablePython(const std::string& path) {
  std::optional<PythonVersion> nameVersion;
  if (!ParsePythonName(Lower(fs::path(path).filename().string()), nameVersion)) return false;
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
  if (!version) version = nameVersion;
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

PythonFound FindPythonExecutables(std::string& path, bool checkOnly) {
  // The setting, as a path or as a name along PATH.
  std::set<std::string> tried;
  const auto usable = [&](const std::string& candidate) {
    return tried.insert(candidate).second && IsUsablePython(candidate);
  };
  const char* searchPath = std::getenv("PATH");
  const std::vector<std::string> folders = SplitSearchPath(searchPath ? searchPath : "");
  if (!path.empty()) {
    if (path.find('/') != std::string::npos) {
      if (usable(path)) return PythonFound::Configured;
    } else {
      for (const std::string& folder : folders) {
        if (usable(folder + "/" + path)) return PythonFound::Configured;
      }
    }
  }
  if (checkOnly) return PythonFound::None;
  std::vector<std::string> candidates;
  for (const std::string& folder : folders) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      std::optional<PythonVersion> version;
      if (ParsePythonName(Lower(entry.path().filename().string()), version))
        candidates.push_back(entry.path().string());
    }
  }
  // The newest first.
  std::ranges::sort(candidates, [](const std::string& a, const std::string& b) { return NaturalLess(b, a); });
  for (const std::string& candidate : candidates) {
    if (usable(candidate)) {
      path = candidate;
      return PythonFound::Other;
    }
  }
  return PythonFound::None;
}
