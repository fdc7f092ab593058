// What dialogs and panels made from templates share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/rect.h"
#include "core/platform/common_dialogs.h"

/// For WM_INITDIALOG: gives the controls the dialog font and their texts in the interface language.
void open_adjust(HWND dialog, int dialogId);

/// Answers WM_ERASEBKGND and the WM_CTLCOLOR messages in the interface colours, and anything else with 0. A dialog
/// procedure ends with `return ThemedDialogMessage(dialog, message, wParam);`.
INT_PTR ThemedDialogMessage(HWND dialog, UINT message, WPARAM wParam);
/// For WM_PAINT of a dialog that draws nothing itself: begins and ends the paint, and answers 1.
INT_PTR PaintNothing(HWND dialog);

/// How a control's edges follow its dialog's size.
enum AnchorFlags {
  kAnchorBottom = 1,
  kAnchorRight = 2,
  kAnchorTop = 4,
  kAnchorLeft = 8,
  kAnchorHalfBottom = 0x10,
  kAnchorHalfRight = 0x20,
  kAnchorHalfTop = 0x40,
  kAnchorHalfLeft = 0x80,
};

struct AnchorRecord {
  int controlId = 0;  ///< 0 for none; negative when the window passed is the control itself
  int anchorFlags = 0;
  bool capture = true;  ///< the next call records the layout instead of moving
  MvRect rect = {};
  IPoint parentSize = {};
};

/// Call at WM_INITDIALOG and at each WM_SIZE. `flags` other than -1 replace the record's.
void AnchorControl(AnchorRecord& record, HWND window, int flags = -1);

/// The window that should own a message box or a dialog now.
HWND GetDialogParent();

void CopyTextToClipboard(std::string_view text);

/// As `folderKind` below, beside the PrefFolderIndex values.
inline constexpr int kNoStartFolder = -1, kUserScriptsFolder = 100;

/// The bytes a chosen file's path may take, its terminating NUL included; and all the names chosen at once.
inline constexpr size_t kChosenPathCapacity = 260, kChosenPathsCapacity = 65000;

/// Runs the open or save panel, starting at `path` or else in the folder of `folderKind`. False when cancelled, and
/// also when the chosen path does not fit `capacity` bytes with its NUL: then "File path too long (max bytes: N)"
/// is shown and `path` is unchanged. No filters means any file. With `anyExtension` a saved name typed with another
/// extension than the filters' keeps it.
bool ChooseFileName(bool save, std::string& path, const std::vector<FileFilter>& filters, std::string_view title,
                    HWND owner = nullptr, int folderKind = kNoStartFolder, bool anyExtension = false,
                    size_t capacity = kChosenPathCapacity);
/// Empty when cancelled, and when the names don't fit kChosenPathsCapacity bytes (which is said as above).
std::vector<std::string> ChooseFileNames(const std::vector<FileFilter>& filters, std::string_view title,
                                         HWND owner = nullptr, int folderKind = kNoStartFolder);

/// Matches `source` against `pattern`, whose variables $A to $Z each capture up to the next separator, and puts what
/// they captured into `target`. On failure `target` is unchanged.
bool MatchNameTemplate(std::string_view source, std::string_view pattern, std::string& target,
                       std::string_view separators = {});
