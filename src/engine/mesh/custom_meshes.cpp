/*
 * Keeps a sorted list of custom mesh files with each scene, gathered from a folder beside the
 * bundle and one in the application folder. RebuildCustomMeshList reads the disk; CustomMeshFiles
 * only hands out the stored list, so changes on disk show after the next rebuild.
 */
#include "engine/mesh/custom_meshes.h"

#include <algorithm>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/file_system.h"
#include "scene/items/scene_attachment.h"

namespace {

constexpr char kFolderName[] = "Custom Meshes";

struct CustomMeshList : SceneAttachment {
  std::vector<std::string> paths;
};

}  // namespace

void ListCustomMeshFiles(std::vector<std::string>& list, const std::string& folder) {
  // Appends without clearing, which lets two folders share one list; extensions aren't checked.
  for (const FolderEntry& entry : ListFolder(folder))
    if (!entry.name.starts_with('.')) list.push_back(MakePath(folder, entry.name));
}

std::string CustomMeshName(std::string_view path) { return SplitPath(path).name; }

int CompareCustomMeshNames(std::string_view a, std::string_view b) {
  const int order = CompareNoCase(CustomMeshName(a), CustomMeshName(b));
  return (order > 0) - (order < 0);
}

void RebuildCustomMeshList(MrvI& scene) {
  std::vector<std::string>& list = Attached<CustomMeshList>(scene).paths;
  list.clear();
  ListCustomMeshFiles(list, MakePath(BundleParentFolder(), kFolderName));
  const std::string own = MakePath(ApplicationFolder(), kFolderName);
  try {
    EnsureFolder(own);
  } catch (const std::exception&) {
    // A folder that can't be made lists nothing, as a missing one does.
  }
  ListCustomMeshFiles(list, own);
  // Being stable, the sort keeps the bundle's file ahead of an application one with an equal name.
  std::ranges::stable_sort(list,
                           [](const std::string& a, const std::string& b) { return CompareCustomMeshNames(a, b) < 0; });
  // Cutting after the sort drops the last names, whichever folder they came from.
  if (list.size() > size_t(kMostCustomMeshes)) list.resize(kMostCustomMeshes);
}

// The reference is to the live list, which a rebuild changes in place.
const std::vector<std::string>& CustomMeshFiles(MrvI& scene) { return Attached<CustomMeshList>(scene).paths; }
