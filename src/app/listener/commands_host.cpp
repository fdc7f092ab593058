// Refreshing, panels and rooms, program control, host facts and scripts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/base/version.h"
#include "core/os/system_info.h"
#include "core/platform/application.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/interp.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

namespace {

using Client = ListenerClient;

void Redraw(Client&, MrvI& scene) { Windows(scene).RedrawAll(); }
void ReloadAll(Client&, MrvI& scene) {
  Focus(scene).SetFrame(Focus(scene).CurrentFrame());
  if (HWND preprocessor = PrepDialogWindow(scene)) SendMessage(preprocessor, kMsgRefresh);
  Focus(scene).SyncActiveObject();
  UpdateMainWindowTitle(scene);
}
void ReloadPreprocessor(Client&, MrvI& scene) {
  if (HWND preprocessor = PrepDialogWindow(scene)) SendMessage(preprocessor, kMsgRefresh);
}
void IsPreprocessorOpen(Client& c, MrvI& scene) { c.ReplyInt(PrepDialogWindow(scene) != nullptr); }
void FlushDisplayLists(Client&, MrvI& scene) { Windows(scene).FlushGLCaches(); }

template <int InterfaceState::*Bits>
void GetBits(Client& c, MrvI& scene) {
  c.ReplyInt(UiState(scene).*Bits);
}
template <int InterfaceState::*Bits>
void SetBits(Client& c, MrvI& scene) {
  UiState(scene).*Bits |= c.ArgInt(1);
  c.Pop(1);
}
template <int InterfaceState::*Bits>
void ClearBits(Client& c, MrvI& scene) {
  UiState(scene).*Bits &= ~c.ArgInt(1);
  c.Pop(1);
}

// ---- Panels and rooms ----

void CurrentPanel(Client& c, MrvI& scene) { c.ReplyInt(UiState(scene).primaryPanel); }
void SetCurrentPanel(Client& c, MrvI& scene) {
  const int panel = c.ArgInt(1);
  c.Pop(1);
  if (panel >= 0 && panel < PANEL_COUNT)
    SetPanel(scene, panel);
  else
    c.ReplyWord("BADARG");
}
void FloatPanel(Client& c, MrvI& scene) { c.ReplyInt(UiState(scene).float_panel); }
void SetFloatPanel(Client& c, MrvI& scene) {
  const int mode = c.ArgInt(1);
  c.Pop(1);
  if (mode < FLOAT_NONE || mode > FLOAT_MANY) {
    c.ReplyWord("BADARG");
    return;
  }
  SetFloatMode(scene, mode);
  if (const HWND content = WindowState(scene).contentWindow) InvalidateRect(content, nullptr, true);
}
void Room(Client& c, MrvI& scene) { c.ReplyString(RoomManager(&scene).GetCurrentRoomName()); }
void SetRoom(Client& c, MrvI& scene) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  RoomManager rooms(&scene);
  if (const int index = rooms.FindRoomByName(name); index >= 0) rooms.ChangeRoom(index);
}
void SetRoomByPanel(Client& c, MrvI& scene) {
  const int panel = c.ArgInt(1);
  c.Pop(1);
  if (panel >= 0 && panel < PANEL_COUNT) RoomManager::ChangeRoomById(scene, panel);
}
void View(Client& c, MrvI& scene) { c.ReplyString(UiState(scene).current_view_name); }
/// An unknown layout changes nothing: VIEW would otherwise answer a name that no layout has.
void SetView(Client& c, MrvI& scene) {
  const std::string layout = c.ArgString(1);
  c.Pop(1);
  const std::vector<std::string> layouts = ViewLayoutNames();
  if (std::find(layouts.begin(), layouts.end(), layout) == layouts.end()) return;
  ShowViewLayout(scene, layout);
  UpdateToolbar(scene, true);
}

/// Shows the layout and makes it the current room's own; an unknown layout changes nothing.
void SetRoomWithView(Client& c, MrvI& scene) {
  const std::string layout = c.ArgString(1);
  c.Pop(1);
  const std::vector<std::string> layouts = ViewLayoutNames();
  if (std::find(layouts.begin(), layouts.end(), layout) == layouts.end()) return;
  ShowViewLayout(scene, layout);
  UpdateToolbar(scene, true);
  RoomManager rooms(&scene);
  const int index = UiState(scene).currentRoom;
  if (index < 0 || index >= rooms.Count()) return;
  RoomSpec room = rooms.GetRoom(index);
  room.viewconfig = layout;
  rooms.UpdateRoom(index, room);
  RebuildRoomTabs(scene);
}

// ---- Program control and host facts ----

void RunSolver(Client& c, MrvI& scene) {
  const int mode = c.ArgInt(1);
  c.Pop(1);
  if (MainWindowOf(scene))
    PostMessage(MainWindowOf(scene), kMsgRunSolver, WPARAM(mode), UiState(scene).primaryPanel == PANEL_PHASE);
}
// The last lines of the solver's output, as its dialog and the Solver Output view show them: their count, then the
// lines, oldest first. A word of the scene, so it waits while a solve runs and answers once the solve has ended.
void SolverLines(Client& c, MrvI& scene) {
  const int most = c.ArgInt(1);
  c.Pop(1);
  if (most < 0) return c.ReplyWord("BADARG");
  std::vector<std::string> lines = SplitLines(Db(scene).GetS(SCENE, SCENE_SOLVER_OUTPUT));
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  const size_t first = lines.size() > size_t(most) ? lines.size() - size_t(most) : 0;
  c.ReplyInt(int(lines.size() - first));
  for (size_t i = first; i < lines.size(); ++i) c.ReplyString(lines[i]);
}
// The window closes as when the user closes it, asking to save when needed, once this command is done: asked from
// within the command, the question would be the client's error and the program would stay.
void Quit(Client&, MrvI& scene) {
  if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), WM_CLOSE);
}
void Sleep(Client& c, MrvI&) {
  const int milliseconds = c.ArgInt(1);
  c.Pop(1);
  // On the client's own reader; a client that hangs up meanwhile ends its session now, not when the time is up.
  if (milliseconds > 0 && !c.SleepWhileConnected(milliseconds)) c.closing = true;
}
void Version(Client& c, MrvI&) { c.ReplyString(kVersionText); }
// From the client's own thread, since the script holds the main thread.
void StopScript(Client&, MrvI&) { RequestScriptStop(); }
void Platform(Client& c, MrvI&) { c.ReplyString("MAC64"); }
void Beep(Client&, MrvI& scene) {
  PostToMainThread([&scene] { Windows(scene).UserInterface().PlayAlert(); });
}
void ComputerName(Client& c, MrvI&) {
  const std::string name = GetComputerName();
  if (name.empty()) return c.ReplyWord("BADCMD");
  c.ReplyString(name);
}
void UserName(Client& c, MrvI&) {
  std::string name = GetUserName();
  if (name.empty()) name = GetEnvironment("USER").value_or("");
  if (name.empty() || name.size() > 1023) return c.ReplyWord("BADCMD");
  c.ReplyString(name);
}
void UserFolder(Client& c, MrvI&) { c.ReplyString(ApplicationFolder()); }
void LogFolder(Client& c, MrvI&) { c.ReplyString(LogsFolder()); }
void ProgramFolder(Client& c, MrvI&) { c.ReplyString(BundleParentFolder()); }
void CurrentFolder(Client& c, MrvI&) {
  char buffer[4096] = {};
  c.ReplyString(getcwd(buffer, sizeof buffer) ? buffer : "");
}
void SetCurrentFolder(Client& c, MrvI&) {
  const std::string folder = c.ArgString(1);
  c.Pop(1);
  c.ReplyInt(!folder.empty() && chdir(folder.c_str()) == 0);
}

// ---- Scripts ----

void RaiseIf(Client& c, const std::string& errors) {
  if (errors.empty()) return;
  c.ReplyWord("RAISE");
  c.ReplyString(errors);
}
void RunScript(Client& c, MrvI& scene) {
  const std::string path = c.ArgString(2);
  const int noDialogs = c.ArgInt(1);
  c.Pop(2);
  std::string errors;
  // A script that fails or stops without a word is still a failure to the client, which would read silence as done.
  if (!RunScriptFile(scene, path, {.result = &errors, .noDialogs = noDialogs}) && errors.empty())
    errors = "The script did not complete";
  RaiseIf(c, errors);
}
/// The arguments name a script of the list and a file; `run(index, file, options)` runs it on the file and returns
/// false when it did not complete, which `incomplete` then reports unless the script gave its own errors.
template <typename Run>
void RunNamedScript(Client& c, const ScriptList& scripts, const char* incomplete, Run run) {
  const std::string name = c.ArgString(3), file = c.ArgString(2);
  const int noDialogs = c.ArgInt(1);
  c.Pop(3);
  const int index = FindScriptByTitle(scripts, name);
  if (index < 0) return RaiseIf(c, "Couldn't find script named '" + name + "'");
  std::string errors;
  const bool ran = run(index, file, ScriptRunOptions{.result = &errors, .noDialogs = noDialogs});
  if (!ran && errors.empty() && incomplete) errors = incomplete;
  RaiseIf(c, errors);
}
void RunImporterCommand(Client& c, MrvI& scene) {
  // An importer that stops without a word raises nothing.
  RunNamedScript(c, Scripts().importers, nullptr,
                 [&](int importer, const std::string& file, const ScriptRunOptions& options) {
                   return RunImporter(scene, importer, file, options);
                 });
}
void RunExporterCommand(Client& c, MrvI& scene) {
  RunNamedScript(c, Scripts().exporters, "The export did not complete",
                 [&](int exporter, const std::string& file, const ScriptRunOptions& options) {
                   return RunExporter(scene, {.exporter = exporter, .outputFile = file}, options);
                 });
}
void MultiExport(Client& c, MrvI& scene) {
  std::string report;
  RunMultiExport(scene, &report);
  c.ReplyString(report);
}
void SyntaxCheck(Client& c, MrvI&) {
  const std::string path = c.ArgString(1);
  c.Pop(1);
  std::string errors;
  if (SyntaxCheckScript(path, errors)) return c.ReplyString("");
  c.ReplyString(errors.empty() ? "Unknown error" : errors);
}

constexpr ListenerCommand kCommands[] = {
    {"REDRAW", Redraw},
    {"RELOADALL", ReloadAll},
    {"RELOADIMGPREP", ReloadPreprocessor},
    {"ISIMGPREPOPEN", IsPreprocessorOpen},
    {"FLUSHDLISTS", FlushDisplayLists},
    {"GETVF", GetBits<&InterfaceState::view_flags>},
    {"SETVF1", SetBits<&InterfaceState::view_flags>},
    {"CLEARVF1", ClearBits<&InterfaceState::view_flags>},
    {"GETTAF", GetBits<&InterfaceState::taffy_flags>},
    {"SETTAF1", SetBits<&InterfaceState::taffy_flags>},
    {"CLEARTAF1", ClearBits<&InterfaceState::taffy_flags>},
    {"CURPANEL", CurrentPanel},
    {"SETCURPANEL1", SetCurrentPanel},
    {"FLOATPANEL", FloatPanel},
    {"SETFLOATPANEL1", SetFloatPanel},
    {"ROOM", Room},
    {"SETROOM1", SetRoom},
    {"SETROOMBYPAN1", SetRoomByPanel},
    {"VIEW", View},
    {"SETVIEW1", SetView},
    {"SETROOMWITHVIEW1", SetRoomWithView},
    {"RUNSOLVER", RunSolver},
    {"SOLVERLINES1", SolverLines},
    {"QUIT", Quit},
    {"MSLEEP1", Sleep},
    {"MRVERSION", Version},
    {"STOPSCRIPT", StopScript},
    {"MRPLATFORM", Platform},
    {"BEEP", Beep},
    {"COMPUTERNAME", ComputerName},
    {"USERNAME", UserName},
    {"USERDIR", UserFolder},
    {"LOGDIR", LogFolder},
    {"APPDIR", ProgramFolder},
    {"GETCURDIR", CurrentFolder},
    {"SETCURDIR1", SetCurrentFolder},
    {"RUNSCRIPTFILE2", RunScript},
    {"RUNIMPORTER3", RunImporterCommand},
    {"RUNEXPORTER3", RunExporterCommand},
    {"TESSELSYNTAXCHECK1", SyntaxCheck},
    {"MULTIEXPORT", MultiExport},
};

}  // namespace

std::span<const ListenerCommand> HostCommands() { return kCommands; }
