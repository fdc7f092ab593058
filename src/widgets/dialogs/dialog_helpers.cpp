/*
 * Gives dialogs made from templates their shared behaviour: font and wording on opening, theme
 * colours while painting, and controls that follow a resize. Both file choosers build their
 * options by one route, which settles the owner, filters and start folder, and both refuse a
 * result too long to hand back. AnchorControl keeps its state in the caller's record, so its first
 * call has to come while the layout is still the original one.
 */
#include "widgets/dialogs/dialog_helpers.h"

#include <array>
#include <cstring>
#include <string>

#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/breadcrumbs.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

std::string StartFolder(int folderKind) {
  if (folderKind == kUserScriptsFolder) {
    const std::string scripts = ApplicationFolder() + "/scripts";
    CreateDirectory(scripts);
    return scripts;
  }
  // The scripts kind, 100, is handled above because it is no preference index; kNoStartFolder, -1,
  // ends here with no folder.
  if (folderKind < 0 || folderKind >= PREF_FOLDER_COUNT) return "";
  const std::string folder = PrefFolder(PrefFolderIndex(folderKind));
  const auto& resolve = TheToolkitHost().resolveFolder;
  return resolve ? resolve(folder) : folder;
}

FileDialogOptions ChooserOptions(const std::vector<FileFilter>& filters, std::string_view title, HWND owner,
                                 int folderKind) {
  return {.owner = owner ? owner : GetDialogParent(),
          .title = std::string(title),
          .filters = filters.empty() ? std::vector<FileFilter>{{"Any File", "*.*"}} : filters,
          .initialFolder = StartFolder(folderKind)};
}

// A chosen path that doesn't fit is a failure, not a cancel: the user is told, and nothing is chosen. It is said
// rather than thrown, since the panel is opened from the handlers of buttons and menus alike.
void ReportPathTooLong(HWND owner, size_t capacity) {
  MessageBox(owner, "File path too long (max bytes: " + std::to_string(capacity) + ")", "Moravelle", MB_ICONSTOP);
}

}  // namespace

void open_adjust(HWND dialog, int dialogId) {
  AddUserBreadcrumb("open_adjust", dialogId);
  const auto font = reinterpret_cast<WPARAM>(GetPreferenceFont());
  for (HWND child = GetTopWindow(dialog); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessage(child, WM_SETFONT, font);
  // Translating comes before fitting, which has to see the final font and wording.
  TranslateDialog(dialog, dialogId);
  FitDialogTexts(dialog);
}

INT_PTR PaintNothing(HWND dialog) {
  PAINTSTRUCT paint;
  // BeginPaint validates the update region; without it Windows would go on sending WM_PAINT.
  BeginPaint(dialog, &paint);
  EndPaint(dialog, &paint);
  return 1;
}

INT_PTR ThemedDialogMessage(HWND dialog, UINT message, WPARAM wParam) {
  const auto dc = reinterpret_cast<HDC>(wParam);
  if (message == WM_ERASEBKGND) {
    FillSolidRect(dc, GetClientRect(dialog), PrefColor(UiColor::UIBackground));
    return 1;
  }
  // The WM_CTLCOLOR numbers from edit to static are consecutive and take in list boxes, buttons,
  // dialogs and scroll bars; in each of them wParam is a device context.
  if (message < WM_CTLCOLOREDIT || message > WM_CTLCOLORSTATIC) return 0;
  SetTextColor(dc, PrefColor(UiColor::UIText));
  SetBkColor(dc, PrefColor(UiColor::UIBackground));
  return reinterpret_cast<INT_PTR>(GetPrefBrush(UiColor::UIBackground));
}

// Each move starts from the captured rectangle, not the current one, so rounding doesn't build up
// over many resizes. A control captured from 10 to 110 in a parent 200 wide spans 10 to 150 at
// width 240 with kAnchorRight, and 50 to 150 with kAnchorLeft as well.
void AnchorControl(AnchorRecord& record, HWND window, int flags) {
  if (record.controlId == 0) return;
  const HWND control = record.controlId > 0 ? GetDlgItem(window, record.controlId) : window;
  const RECT client = GetClientRect(GetParent(control));
  const IPoint size{client.Width(), client.Height()};
  if (flags >= 0) record.anchorFlags = flags;
  if (std::exchange(record.capture, false)) {
    record.rect = ToMvRect(GetRectInParent(control));
    record.parentSize = size;
    return;
  }
  const IPoint growth = size - record.parentSize;
  const auto follow = [&](int change, int whole, int half) {
    // The shift rounds down: half of 41 is 20, and half of -41 is -21.
    return (record.anchorFlags & whole ? change : 0) + (record.anchorFlags & half ? change >> 1 : 0);
  };
  const MvRect r{record.rect.left + follow(growth.x, kAnchorLeft, kAnchorHalfLeft),
                 record.rect.top + follow(growth.y, kAnchorTop, kAnchorHalfTop),
                 record.rect.right + follow(growth.x, kAnchorRight, kAnchorHalfRight),
                 record.rect.bottom + follow(growth.y, kAnchorBottom, kAnchorHalfBottom)};
  MoveWindow(control, r.left, r.top, r.Width(), r.Height());
}

HWND GetDialogParent() {
  const HWND main = AppMainWindow();
  // An active window that main owns directly gives way to main while main is enabled; with main
  // disabled, as under a modal dialog, the active window is the one to own the next.
  if (const HWND active = GetActiveWindow())
    return main && IsWindowEnabled(main) && GetWindow(active, GW_OWNER) == main ? main : active;
  HWND topmost = main;
  // With no active window, climb the z-order from main; the last match kept is the highest
  // enabled, visible window whose owner chain reaches main.
  for (HWND above = GetWindow(main, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
    HWND owner = above;
    while (owner && owner != main) owner = GetWindow(owner, GW_OWNER);
    if (owner && IsWindowEnabled(above) && IsWindowVisible(above)) topmost = above;
  }
  return topmost;
}

void CopyTextToClipboard(std::string_view text) {
  OpenClipboard(AppMainWindow());
  EmptyClipboard();
  void* block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (block) {
    auto* bytes = static_cast<char*>(GlobalLock(block));
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    GlobalUnlock(block);
    // On success the system owns the block, so it is freed only when the handover fails.
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
}

bool ChooseFileName(bool save, std::string& path, const std::vector<FileFilter>& filters, std::string_view title,
                    HWND owner, int folderKind, bool anyExtension, size_t capacity) {
  // A path that already names a folder decides where the panel starts, so `folderKind` is dropped.
  FileDialogOptions options =
      ChooserOptions(filters, title, owner, FolderOf(path).empty() ? folderKind : kNoStartFolder);
  options.path = path;
  options.anyExtension = anyExtension;
  std::optional<std::string> chosen;
  if (save) {
    chosen = GetSaveFileName(options);
  } else if (const auto paths = GetOpenFileName(options); !paths.empty()) {
    chosen = paths[0];
  }
  // The NUL needs a byte too: with a capacity of 260, 259 characters pass and 260 are refused.
  if (chosen && chosen->size() >= capacity) {
    ReportPathTooLong(owner, capacity);
    return false;
  }
  if (chosen) path = *chosen;
  return chosen.has_value();
}

std::vector<std::string> ChooseFileNames(const std::vector<FileFilter>& filters, std::string_view title, HWND owner,
                                         int folderKind) {
  FileDialogOptions options = ChooserOptions(filters, title, owner, folderKind);
  options.multiple = true;
  std::vector<std::string> chosen = GetOpenFileName(options);
  // The names are handed over one after another, each with its NUL, and an empty one ends them.
  size_t bytes = 1;
  for (const std::string& name : chosen) bytes += name.size() + 1;
  if (bytes <= kChosenPathsCapacity) return chosen;
  ReportPathTooLong(owner, kChosenPathsCapacity);
  return {};
}

// With source "walk_01.bvh", pattern "$A_$B.bvh" and target "$B-$A", $A captures "walk" and $B
// "01", the rest matches literally, and the target becomes "01-walk". A dollar sign and letter
// count as a variable only at the end of the text or before a separator.
bool MatchNameTemplate(std::string_view source, std::string_view pattern, std::string& target,
                       std::string_view separators) {
  // A target without variables succeeds at once, and the source isn't compared with the pattern at
  // all.
  if (target.find('$') == std::string::npos) return true;
  if (separators.empty()) separators = ".,:;/\\()-_[]{}|<>";
  std::array<std::optional<std::string_view>, 26> captures;
  const auto variableAt = [&](std::string_view text) -> std::optional<std::string_view>* {
    const bool variable = text.size() >= 2 && text[0] == '$' && text[1] >= 'A' && text[1] <= 'Z' &&
                          (text.size() == 2 || separators.find(text[2]) != std::string_view::npos);
    return variable ? &captures[text[1] - 'A'] : nullptr;
  };
  while (!source.empty() && !pattern.empty()) {
    if (auto* capture = variableAt(pattern)) {
      // A variable may stand only once in the pattern.
      if (*capture) return false;
      *capture = source.substr(0, source.find_first_of(separators));
      source.remove_prefix((*capture)->size());
      pattern.remove_prefix(2);
      if (source.empty() || pattern.empty()) break;
    } else if (source[0] != pattern[0]) {
      return false;
    }
    source.remove_prefix(1);  // after a variable, any separator matches any other
    pattern.remove_prefix(1);
  }
  if (!source.empty() || !pattern.empty()) return false;

  std::string result;
  for (std::string_view rest = target; !rest.empty();) {
    const auto* capture = variableAt(rest);
    // The target uses a variable the pattern never captured; building in `result` is what leaves
    // the target untouched here.
    if (capture && !*capture) return false;
    result += capture ? **capture : rest.substr(0, 1);
    rest.remove_prefix(capture ? 2 : 1);
  }
  target = result;
  return true;
}
