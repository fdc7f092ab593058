// Displays, sounds, the clipboard and opening files with other programs.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <utility>

#include "core/base/log.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

// Answers Windows-style calls for displays, sounds, opening files and the clipboard with Qt and
// small external programs. Display queries go through one screen list that stays empty until the
// application is initialised, so before then they yield zeroed rectangles instead of asking Qt.
// Clipboard text is read and written on the main thread, and skipped without an application. Two
// things outlive a call: the last sound's lookup and the last memory block given to the clipboard.
QList<QScreen*> Screens() { return IsApplicationInitialised() ? QGuiApplication::screens() : QList<QScreen*>(); }

QScreen* ScreenAt(POINT point) {
  // Qt finds no screen for a point in a gap between displays or beyond them; the first screen then
  // stands in, so the result is null only when there are no screens.
  QScreen* screen = Screens().isEmpty() ? nullptr : QGuiApplication::screenAt({point.x, point.y});
  return screen ? screen : Screens().value(0);
}

}  // namespace

void GetWorkAreaAtPoint(POINT point, RECT* area) {
  *area = ScreenAt(point) ? FromQt(ScreenAt(point)->availableGeometry()) : RECT{};
}
void GetDisplayRectAtPoint(POINT point, RECT* bounds) {
  *bounds = ScreenAt(point) ? FromQt(ScreenAt(point)->geometry()) : RECT{};
}

bool GetDisplayUnionRect(RECT* bounds, bool allDisplays) {
  const QScreen* first = Screens().value(0);
  *bounds = first ? FromQt(allDisplays ? first->virtualGeometry() : first->geometry()) : RECT{};
  return first != nullptr;
}

std::vector<RECT> GetDisplayRects() {
  std::vector<RECT> displays;
  for (const QScreen* screen : Screens()) displays.push_back(FromQt(screen->geometry()));
  return displays;
}

int GetSystemMetrics(int index) {
  RECT display;
  GetDisplayUnionRect(&display, false);
  switch (index) {
    case SM_CXSCREEN: return display.Width();
    case SM_CYSCREEN: return display.Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBarSize;
    case SM_CYCAPTION: return 22;
    case SM_CYMENU: return kMenuBarHeight;
    case SM_CYSMCAPTION: return 16;
    case SM_CMONITORS: return int(Screens().size());
    default: return 0;
  }
}

std::string GetPreferredLanguage() {
  // The list may be empty, which gives an empty string, and the "C" locale names no language, so
  // it is reported the same way.
  const QString language = QLocale::system().uiLanguages().value(0);
  return language == "C" ? "" : language.toStdString();
}

std::string GetOperatingSystemName() { return QSysInfo::prettyProductName().toStdString(); }

void HideApplication() {
  // Walks a copy of the list, so a change to the desktop's children while windows are being
  // minimised can't invalidate the loop.
  for (const HWND window : std::vector(Desktop().children)) {
    if (!GetParent(window) && IsWindowVisible(window)) ShowWindow(window, SW_MINIMIZE);
  }
}

namespace {

/// The last sound played: its path and how it plays, so that playing it again looks for nothing.
struct CachedSound {
  std::string path;
  QString player, file;
};

std::optional<CachedSound>& SoundCache() {
  static std::optional<CachedSound> cached;
  return cached;
}

}  // namespace

bool PlaySound(TextArg path, void*, UINT) {
  std::optional<CachedSound>& cached = SoundCache();
  // A repeat skips both the file check and the player search. True means that the player was
  // started, not that the sound was heard.
  if (cached && !path.empty() && cached->path == path) return QProcess::startDetached(cached->player, {cached->file});
  cached.reset();
  // An empty path plays nothing but still succeeds, and by now it has also dropped the cached
  // sound.
  if (path.empty()) return true;
  const QFileInfo file(ToQt(path));
  if (!file.isFile()) return false;
  // Tried in this order; the first one installed is used, and a failure to start it doesn't lead
  // on to the next.
  for (const char* player : {"pw-play", "paplay", "aplay"}) {
    const QString program = QStandardPaths::findExecutable(player);
    if (program.isEmpty()) continue;
    // Keeps the path as the caller spelled it for comparing, and the absolute one for playing, so
    // a repeat finds the same file even if the working directory has changed.
    cached = CachedSound{std::string(path), program, file.absoluteFilePath()};
    return QProcess::startDetached(program, {cached->file});
  }
  return false;
}

bool MessageBeep(UINT) {
  // Posted rather than called, so this may be used from any thread and reports success without
  // waiting for the beep.
  PostToMainThread(QApplication::beep);
  return true;
}

int ShellExecute(HWND, TextArg, TextArg file, TextArg, TextArg, int) {
  // The Windows call signals success with a value above 32, so callers that test for that see 1000
  // as opened and 0 as failed.
  constexpr int kOpened = 1000;
  const bool isUrl = std::ranges::any_of(std::array{"file:", "http:", "https:", "mailto:"},
                                         [&](const char* scheme) { return file.starts_with(scheme); });
  const QFileInfo local(ToQt(file));
  // Only plain paths are checked for existence; a URL, even a "file:" one, goes on to the opener
  // unchecked.
  if (!IsApplicationInitialised() || (!isUrl && !local.exists())) return 0;
  // Without a desktop's opener the toolkit would only log that it found no launcher; the user is told what was not
  // opened instead, and the file stays where it was written.
  if (QStandardPaths::findExecutable("xdg-open").isEmpty()) {
    LogInfo("Nothing on this computer opens " + std::string(file) +
            " (no xdg-open is installed): open it from its folder instead.");
    return 0;
  }
  return QDesktopServices::openUrl(isUrl ? QUrl(ToQt(file)) : QUrl::fromLocalFile(local.absoluteFilePath())) ? kOpened
                                                                                                             : 0;
}

std::string LocalizedDisplayName(TextArg path) {
  const QFileInfo file(ToQt(path));
  return file.exists() && !file.fileName().isEmpty() ? file.fileName().toStdString() : std::string(path);
}

std::optional<std::string> GetClipboardData() {
  std::optional<std::string> text;
  if (!IsApplicationInitialised()) return text;
  // The lambda fills a local by reference and the result is returned right after, so this needs a
  // call that waits for the main thread, not a posted one.
  CallOnMainThread([&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText()) text = data->text().toStdString();
  });
  return text;
}

void SetClipboardData(TextArg text) {
  if (IsApplicationInitialised()) CallOnMainThread([&] { QGuiApplication::clipboard()->setText(ToQt(text)); });
}

void EmptyClipboard() {
  if (IsApplicationInitialised()) CallOnMainThread([] { QGuiApplication::clipboard()->clear(); });
}

bool OpenClipboard(HWND) { return true; }

bool CloseClipboard() { return true; }

// Takes zero-terminated text only. On null the block was refused and still belongs to the caller;
// otherwise the caller must not free it.
void* SetClipboardData(UINT format, void* block) {
  if (format != CF_TEXT || !block) return nullptr;
  // The clipboard owns the block from now on, until the next one replaces it.
  static void* kept = nullptr;
  SetClipboardData(static_cast<const char*>(GlobalLock(block)));
  GlobalUnlock(block);
  // Handing over the same block twice must not free it, as it is still the one kept.
  if (kept != block) GlobalFree(std::exchange(kept, block));
  return block;
}
