// A file chooser that never throws, for callers that go on without a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/common_dialogs.h"
#include "core/platform/types.h"
#include "widgets/dialogs/dialog_helpers.h"

/// Runs the open or save panel starting at `path`, or else in the folder of `folderKind`, as ChooseFileName does, and
/// leaves the chosen path in `path` (`anyExtension` as ChooseFileName's). Returns the file's name part; nothing when
/// the user cancels or the panel fails with an exception, which goes no further.
std::optional<std::string> TryBrowseForFile(bool save, std::string& path, const std::vector<FileFilter>& filters,
                                            std::string_view title, HWND owner = nullptr,
                                            int folderKind = kNoStartFolder, bool anyExtension = false);
