/*
 * Wraps ChooseFileName so that a cancel and an exception both come back as an empty optional, the
 * exception also being logged.
 */
#include "widgets/dialogs/browse_file.h"

#include <exception>

#include "core/base/log.h"
#include "widgets/dialogs/dialog_helpers.h"

std::optional<std::string> TryBrowseForFile(bool save, std::string& path, const std::vector<FileFilter>& filters,
                                            std::string_view title, HWND owner, int folderKind, bool anyExtension) {
  // The panel works on a copy, so `path` keeps its old value unless a file is chosen.
  std::string chosen = path;
  try {
    if (!ChooseFileName(save, chosen, filters, title, owner, folderKind, anyExtension)) return std::nullopt;
  } catch (const std::exception& failure) {
    LogError(std::string("The file panel failed: ") + failure.what());
    return std::nullopt;
  } catch (...) {
    LogError("The file panel failed");
    return std::nullopt;
  }
  path = chosen;
  const size_t slash = path.find_last_of('/');
  // "/a/b.png" gives "b.png".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
