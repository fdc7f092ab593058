// The main window and what the scene keeps of it. Main thread only.
//
// After a change call MrvI::RedrawAll: it repaints the time bar and the pane area with all its children, and sends
// kMsgRefresh (window_messages.h) to every panel and floating window. That is also how they hear of a new frame: a view
// reads MrvI::CurrentFrame as it paints.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/base/signaller.h"
#include "core/os/clock.h"
#include "core/platform/types.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"

class CamMouseOverlay;
class Widget;
class XmlNode;

enum class PlayState { Stopped, Playing, StopRequested };

/// A window handle is null while that part doesn't exist.
struct MainWindowState : SceneAttachment, Signaller {
  // Signals, for what isn't a window. A receiver that dies before the scene must disconnect.
  static void FrameChanged(int /*frame*/) {}
  static void ActiveObjectChanged() {}
  /// At the start of RedrawAll: drop the OpenGL copies of deformed meshes.
  static void Redrawing() {}
  /// At the end of FlushGLCaches: drop them all.
  static void FlushingGL() {}

  HWND topTabWindow = nullptr, timeBarWindow = nullptr, contentWindow = nullptr, playBarDialog = nullptr;
  HWND toolbarDialog = nullptr, unredoDialog = nullptr, supportDialog = nullptr, selectorDialog = nullptr;
  HWND statusWindow = nullptr, errorViewWindow = nullptr, solveDialog = nullptr;
  HWND panelWindow = nullptr;  ///< The current primary panel.
  std::array<HWND, PANEL_COUNT> panelWindows = {};
  std::array<POINT, PANEL_COUNT> panelPositions = {};
  std::vector<HWND> floatingWindows;  ///< The most recently raised last.
  /// The undo and redo menus' step table: how many units item i stands for, counted from the top.
  std::vector<int> undoMenuSteps;
  /// Installed by the current panel, and dropped when the panel changes.
  std::shared_ptr<CamMouseOverlay> camMouseOverlay;

  std::atomic<PlayState> playState = PlayState::Stopped;
  /// How many tracking panels (trackers, planar, GeoH) are open: while any is, playing and stepping run the trackers.
  int trackWhilePlaying = 0;
  /// Set while the planar panel or the Planar Options panel is open.
  bool planarPanelOpen = false;
  /// The open GeoH panel, wherever it stands: while there is one, the perspective views colour the GeoH meshes by
  /// their weights.
  HWND geohPanel = nullptr;
  /// Frame f lies at x = f * timeBarPixelsPerFrame + timeBarOffset.
  double timeBarPixelsPerFrame = 1;
  int timeBarOffset = 0;

  /// The parsed "winlayout14.xml" and the time of the file it came from.
  std::shared_ptr<XmlNode> layoutDocument;
  FILETIME layoutFileTime{};
  /// Whether the document came from a file that could still be found at the last reading.
  bool layoutFromFile = false;
  /// Whether the user's copy did not read, and its time then: it is passed over until it changes.
  bool layoutUserCopyBroken = false;
  FILETIME layoutBrokenTime{};
  bool largeTabs = false;
  /// What the toolkit knows of the main window, as the parent of the widgets in it.
  Widget* windowWidget = nullptr;

  int flashItem = -1, flashTicks = 0;
  /// The trackers that FlashTrackers makes the views flash, as the command port listed them.
  std::vector<int> flashTrackers;
  int flashState = -1;  ///< 1 highlighted, 0 plain, -1 not flashing.
  bool documentEditedShown = false;
  /// The view whose pointer readout the status line shows last, and the selection that readout names.
  HWND readoutWindow = nullptr;
  std::string readoutSelection;
  /// While set, a background job is changing the scene: nothing is redrawn, prefetched or saved.
  std::atomic<bool> sceneBusy = false;
  /// The frames the error strip spans: the active shot's first and last when the strip first has a shot to show, and
  /// again on a right double-click on it. Kept while the active shot changes; empty while last < first.
  int errorViewFirst = 0, errorViewLast = -1;

  /// The command-port client whose command runs on the main thread (0 for none), whether one runs, and the text of
  /// the errors that command raised, which the client is answered as "RAISE".
  int listenerClient = 0;
  bool listenerCommandActive = false;
  std::string listenerRaiseText;
};
inline MainWindowState& WindowState(MrvI& scene) { return Attached<MainWindowState>(scene); }

/// A view calls this when it shows its pointer readout, which names the selection, in the status line. Whenever the
/// selection has changed since, RedrawAll asks that view to compose its readout again (kMsgRefreshReadout), so that a
/// selection changed by a key, a menu or a script is named at once and not only when the pointer next moves.
void NoteSelectionReadout(MrvI& scene, HWND view, std::string selection);

/// The application's scene; null before start-up has made it.
MrvI* AppScene();
void SetAppScene(MrvI* scene);

/// What the command line asks for once the window is up.
struct StartupWork {
  std::string scriptPath, runScriptName, pendingMeshImport;
  /// A movie or image named on the command line: opened as a new scene's shot, as a dropped file is.
  std::string shotPath;
  /// The command line named a file to open (or the user took up a crash's recovery copy): no start screen then.
  bool fileGiven = false;
};
/// Creates and shows the main window. The shell then runs RunMessageLoop (core/platform/application.h), which ends when
/// the window is closed.
/// Where the main window opens: over the work area when it starts full-screen, else at the preferred size cut to the
/// work area and centred in it.
RECT StartingFrame();
HWND CreateMainWindow(MrvI& scene, const StartupWork& work = {});
/// Destroys the main window and its floating windows without a question.
void DestroyMainWindow(MrvI& scene);

/// Places the panes by "winlayout14.xml". Given a client rectangle it moves nothing, and replaces the rectangle by the
/// pane area's.
void LayoutMainWindow(MrvI& scene, RECT* contentFor = nullptr);
void RefitMainWindow(MrvI& scene);
void UpdateMainWindowTitle(MrvI& scene);
/// Marks the title modified while the scene has changes that aren't saved, and clears the mark once they are.
void ShowSceneEdited(MrvI& scene);
std::string GetVersionText();
/// The play buttons, and the layout and object lists, which `refill` makes anew.
void UpdateToolbar(MrvI& scene, bool refill);
void UpdateSelectionSummary(MrvI& scene);
/// Whether a scene without footage or a project file shows the start screen.
enum class StartScreen { IfEmpty, Never };
/// Rebuilds rooms, panels, panes, time bar and playback range for a scene that was just made or opened. With
/// `fromPreferences` the user's window settings replace the scene's.
void ConfigureUI(MrvI& scene, bool fromPreferences = false, StartScreen startScreen = StartScreen::IfEmpty);

void ShowTimeBar(MrvI& scene, bool show);
/// Makes the time bar span the active shot.
void SetTimeBarScale(MrvI& scene);
/// Scrolls a hidden frame to that fraction of the width or, for a negative one, just into view. Returns the offset.
int ScrollTimeBarToFrame(MrvI& scene, int frame, double fraction);
/// After a shot's frame range has changed, inside the caller's transaction.
void ReinterpolateShotPaths(MrvI& scene, int shot);

/// Makes the views flash a tracker, or with kFlashSelection all that is selected.
void FlashItem(MrvI& scene, int item);
inline constexpr int kFlashSelection = -2;
/// Flashes MainWindowState::flashTrackers from the start of a flash.
void FlashTrackers(MrvI& scene);

/// Destroys a window: at once or, when it or one of its children is handling a message, after hiding it and letting
/// that handler return. Use it for whatever a click inside the window can remove.
void DestroyWindowSafely(HWND window);
/// When the widget's window is destroyed, the scene's window state stops naming it as `member`, unless another window
/// has taken that place since.
void ForgetWhenDestroyed(MrvI& scene, Widget* widget, HWND MainWindowState::*member);

/// The start and the end of a solve or the like; the end of a long one plays the completion sound.
void NoteLongOperation(bool finished);
/// Opens a file, folder or address with the system's default application; false where none opened it.
bool OpenWithDefaultApp(const std::string& path);
