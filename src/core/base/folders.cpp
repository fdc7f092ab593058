#include "core/base/folders.h"

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/os/system_info.h"

namespace {

constexpr int kThisRelease = 2027, kFirstRelease = 2015;

std::string ChosenUserFolder() {
  std::string chosen = GetEnvironment("MORAVELLE_USER_FOLDER").value_or("");
  while (chosen.size() > 1 && chosen.ends_with('/')) chosen.pop_back();
  return chosen;
}

std::string ReleaseFolder(const char* baseVariable, const char* baseInHome, int release) {
  std::string base = GetEnvironment(baseVariable).value_or("");
  if (!base.starts_with('/')) base = MakePath(GetHomeDirectory(), baseInHome);
  return MakePath(base, "Quillon/Moravelle " + std::to_string(release));
}

std::string UserFolder(const char* baseVariable, const char* baseInHome) {
  const std::string chosen = ChosenUserFolder();
  return chosen.empty() ? ReleaseFolder(baseVariable, baseInHome, kThisRelease) : chosen;
}

}  // namespace

void SetUpAppFolders() {
  for (const std::string& folder : {ApplicationFolder(), LogsFolder(), CachesFolder(), GetLutsFolder()}) {
    EnsureDirectory(folder);
  }
}

std::string BundlePath() {
  static const std::string path = [] {
    char bundle[4096];
    GetModuleFileName(nullptr, bundle, sizeof bundle);
    return std::string(bundle);
  }();
  return path;
}

std::string BundleParentFolder() { return FolderOf(BundlePath()); }

std::string SupportFolder() { return MakePath(BundleParentFolder(), "support"); }

std::string GetResourcesFolder() { return SupportFolder(); }

std::string ApplicationFolder() { return UserFolder("XDG_DATA_HOME", ".local/share"); }

std::vector<std::string> OlderApplicationFolders() {
  std::vector<std::string> folders;
  if (!ChosenUserFolder().empty()) return folders;
  for (int release = kThisRelease - 1; release >= kFirstRelease; --release) {
    if (std::string folder = ReleaseFolder("XDG_DATA_HOME", ".local/share", release); IsDirectory(folder))
      folders.push_back(std::move(folder));
  }
  return folders;
}

std::string LogsFolder() { return UserFolder("XDG_STATE_HOME", ".local/state"); }

std::string CachesFolder() { return UserFolder("XDG_CACHE_HOME", ".cache"); }

std::string GetLutsFolder() { return MakePath(ApplicationFolder(), "LUTs"); }

std::string GetDocumentsFolder() {
  // Found once: export templates expand it all through a run, and the home folder doesn't move meanwhile.
  static const std::string folder = MakePath(GetHomeDirectory(), "Documents/Quillon/Moravelle");
  return folder;
}

std::string EnsureFolder(const std::string& path) {
  if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) EnsureDirectory(path);
  return path;
}
