// The message box, the file, folder and colour choosers, and the clipboard.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/messages.h"

inline constexpr UINT MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                      MB_RETRYCANCEL = 5, MB_SAVENOCANCEL = 6, MB_ICONSTOP = 0x10, MB_ICONHAND = 0x10,
                      MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30,
                      MB_ICONINFORMATION = 0x40, MB_TASKMODAL = 0x2000, MB_NOFOCUS = 0x8000;

/// While one lives, a command from outside (the command port) runs: a message box that only reports (one OK button
/// and no information icon) is not shown, since its text is the command's error, nor is a file, folder or colour
/// chooser, which would wait for a user that the command's client can't reach. The report or the question ("a file to
/// open is asked for") is kept for the command's answer, and the box or chooser answers as Escape would. Questions
/// and information are put to the user as for the menu. Scopes nest; they may be made on any thread.
class ErrorReportsToCaller {
 public:
  ErrorReportsToCaller();
  ErrorReportsToCaller(const ErrorReportsToCaller&) = delete;
  ~ErrorReportsToCaller();
  /// The reports that were not shown since this scope began, one a line.
  std::string Unshown() const;
  /// Keeps a report for the command's answer, as a box that only reports would be; false, with nothing kept, outside
  /// such a scope.
  static bool Keep(TextArg caption, TextArg text);
};
/// Whether a chooser opened now would answer as Escape, its question kept for a command's answer (see above).
bool ChoosersGoToCaller();
/// Inside an ErrorReportsToCaller, work that is the user's, or runs as a click of the user's would (a click that a
/// client posted and no longer waits for), though it runs in a loop that the waiting command's dialog or box turns: its
/// reports and choosers are shown to the user, and none of them joins the waiting command's answer.
class ReportsToTheUser {
 public:
  ReportsToTheUser();
  ReportsToTheUser(const ReportsToTheUser&) = delete;
  ~ReportsToTheUser();

 private:
  int suspended_;
};
/// Inside an ErrorReportsToCaller, a box that the command shows by intent (the port's MESSAGE and YESNOCANCEL).
class BoxShownByIntent {
 public:
  BoxShownByIntent();
  BoxShownByIntent(const BoxShownByIntent&) = delete;
  ~BoxShownByIntent();
};

/// Answers IDOK to IDNO; "Save" is IDYES, and a box closed without a button IDCANCEL. Any thread. Before
/// InitApplication the text goes to standard error and the answer is that of a dismissed box. With MB_NOFOCUS no
/// button is the default or takes the keyboard, so that keys typed for another window (Return, Space) answer nothing:
/// only a click or Escape does, for a question that comes unasked.
int MessageBox(HWND owner, TextArg text, TextArg caption, UINT type = MB_OK);
/// A question that comes unasked, such as auto-save's: the box blocks no window, so that a click meant for another
/// window still takes, and takes no key, so that typing goes on where it was. It stays above the window it belongs to
/// (raised again whenever that window is activated or clicked) until a click on one of its buttons answers it.
/// `answered` gets the button's answer as MessageBox gives it, IDCANCEL when the box is closed, on the main thread.
/// Before InitApplication it is answered IDCANCEL at once.
void AskWithoutBlocking(HWND owner, TextArg text, TextArg caption, UINT type, std::function<void(int)> answered);
/// The translation of "OK", "Cancel", "Yes", "No", "Save", "Retry", "Abort" or "Ignore".
void SetButtonLabel(TextArg english, TextArg shown);
std::string ButtonLabel(TextArg english);

struct FileFilter {
  std::string description;
  std::string patterns;  ///< Such as "*.dpx;*.cin". Case does not matter.
};
/// Reads description and pattern pairs, each ended by a zero, up to an empty text.
std::vector<FileFilter> ParseFileFilters(const char* list);

struct FileDialogOptions {
  HWND owner = nullptr;
  std::string title = {};
  std::vector<FileFilter> filters = {};
  std::string path = {};           ///< The first choice: a path or a bare name.
  std::string initialFolder = {};  ///< Used when `path` names no folder.
  bool multiple = false;
  /// Saving: a name typed with an extension of its own keeps it; only a name with none gets the chosen filter's.
  bool anyExtension = false;
};

/// Where a chooser whose options name no folder starts: the folder last chosen in for the same kind of file (the same
/// first filter) during this run, else the folder that `work` gives (the open project's, else its shot's), else the
/// home folder; never the program's current folder.
void SetChooserWorkFolder(std::function<std::string()> work);

/// Full paths; none when cancelled.
std::vector<std::string> GetOpenFileName(const FileDialogOptions& options);
/// A name that has none of the filters' extensions gets the chosen filter's (with `anyExtension`, only a name that has
/// no extension at all).
std::optional<std::string> GetSaveFileName(const FileDialogOptions& options);
std::optional<std::string> SHBrowseForFolder(HWND owner, TextArg title, TextArg initialFolder = {});
/// The chosen folder's path as a buffer of `capacity` bytes takes it: at most `capacity` - 1 bytes, the rest cut off;
/// nothing when no folder or an empty path was chosen.
std::optional<std::string> SHGetPathFromIDList(const std::optional<std::string>& chosen, size_t capacity);
/// The chooser has no Cancel: closing it takes the colour it shows, and the answer is true. `customColors`, when
/// given, are the chooser's 16 custom colours, shown and kept as the user leaves them.
/// `centred`: placed in the middle of the display under it once it shows.
bool ChooseColor(HWND owner, COLORREF* color, COLORREF* customColors = nullptr, bool centred = false);

/// The clipboard carries plain text only.
std::optional<std::string> GetClipboardData();
void SetClipboardData(TextArg text);
void EmptyClipboard();

// The clipboard as a block of memory: open it, empty it, hand it a GlobalAlloc block holding NUL-terminated UTF-8
// text, close it.
inline constexpr UINT CF_TEXT = 1;
/// Takes the clipboard; true.
bool OpenClipboard(HWND owner);
/// Lets it go; true.
bool CloseClipboard();
/// Puts the block's text on the clipboard and keeps the block, freeing the one it kept before; the block, or null for
/// a format other than CF_TEXT or no block (which stays the caller's).
void* SetClipboardData(UINT format, void* block);
