/*
 * Edits a menu tree in place: one function inserts the custom mesh items, the other sets the check
 * marks. Both find the create-object menus through the same recursive search and number the mesh
 * files from `firstCommand`, so callers must pass both the same value and the file list must keep
 * its order between the calls.
 */
#include "ui/gl/create_menu.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/platform/ids/viewports_command_ids.h"
#include "engine/mesh/custom_meshes.h"
#include "scene/items/interface_state.h"

namespace {

/// The built-in kinds' commands, by creation kind.
constexpr std::array<int, 14> kBuiltInCommands = {
    IDM_VPT_CREA_BOX,  IDM_VPT_CREA_PYR,  IDM_VPT_CREA_PLN,  IDM_VPT_CREA_SPH,  IDM_VPT_CREA_CYL,
    IDM_VPT_CREA_CON,  IDM_VPT_CREA_MAN,  IDM_VPT_CREA_POT,  IDM_VPT_CREA_MAT,  IDM_VPT_CREA_XPT,
    IDM_VPT_CREA_FLEX, IDM_VPT_CREA_DISK, IDM_VPT_CREA_DCAM, IDM_VPT_CREA_HEMI,
};

bool IsCreateMenu(const MenuItems& menu) {
  return !menu.empty() && menu.front().submenu.empty() && menu.front().id == IDM_VPT_CREA_BOX;
}

/// Calls `handle` for each create-object menu of the tree; such a menu is not searched further.
template <class Handle>
void ForCreateMenus(MenuItems& menu, Handle handle) {
  if (menu.empty()) return;
  if (IsCreateMenu(menu)) return handle(menu);
  for (MenuItem& item : menu)
    if (!item.submenu.empty()) ForCreateMenus(item.submenu, handle);
}

}  // namespace

void AddCustomMeshMenuItems(MrvI& scene, MenuItems& menu, int firstCommand,
                            const std::function<std::function<void()>(int)>& actionFor) {
  const std::vector<std::string>& files = CustomMeshFiles(scene);
  const int count = int(files.size()), builtIn = int(kBuiltInCommands.size());
  ForCreateMenus(menu, [&](MenuItems& create) {
    // The item count alone tells whether the files are in already: with 3 files, a menu of 17
    // items is left as it is.
    if (count == 0 || int(create.size()) == count + builtIn) return;
    for (int i = 0; i < count; ++i) {
      const int command = firstCommand + i;
      // A menu shorter than the built-in list gets the files at its end, as an iterator past the
      // end would be invalid.
      const auto at = create.begin() + std::min<ptrdiff_t>(builtIn + i, ptrdiff_t(create.size()));
      create.insert(at, MenuItem(CustomMeshName(files[size_t(i)]), actionFor(command), command));
    }
  });
}

void CheckCreateModeMenuItems(MrvI& scene, MenuItems& menu, int firstCommand) {
  const int mode = UiState(scene).create_type, count = int(CustomMeshFiles(scene).size());
  ForCreateMenus(menu, [&](MenuItems& create) {
    for (MenuItem& item : create) {
      // The position in the array is the kind compared with the mode, so its order matters.
      for (int kind = 0; kind < int(kBuiltInCommands.size()); ++kind)
        if (item.id == kBuiltInCommands[size_t(kind)]) item.checked = mode == kind;
      // With `firstCommand` 500 and 3 files, command 502 is checked when the mode is
      // kFirstCustomMeshKind + 2. Items outside both ranges keep their mark.
      if (item.id >= firstCommand && item.id < firstCommand + count)
        item.checked = mode == kFirstCustomMeshKind + item.id - firstCommand;
    }
  });
}
