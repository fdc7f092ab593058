#include "app/listener/listener_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/listener/ai_driven_windows.h"
#include "app/listener/listener_client.h"
#include "app/shell/application.h"
#include "app/shell/crash_recovery.h"
#include "app/shell/usage_analytics.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/os/local_socket.h"
#include "core/os/sync.h"
#include "core/platform/application.h"
#include "core/platform/breadcrumbs.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "scene/db/undo_history.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/launchers.h"
#include "script/lang/host.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/toolkit_host.h"

namespace {

struct ListenerState {
  ListenerState() { InitializeCriticalSection(&snoopingMutex); }

  std::mutex mutex;  // The ports, the sockets and the clients below; never held while calling out.
  int currentPort = 0;
  std::string currentPin;
  std::vector<int> listeningSockets;
  std::vector<ListenerClient*> clients;
  std::vector<int> clientSockets;
  int runningThreads = 0;

  int accessFile = -1;
  std::string accessFilePath;

  CRITICAL_SECTION snoopingMutex;
  std::vector<ListenerClient*> snooping;
};

ListenerState& State() {
  static ListenerState* state = new ListenerState;  // Outlives the threads that end with the process.
  return *state;
}

constexpr char kRefused[] = "Connection refused. See Edit/Configure AIs.";
const TipTable kListenerTexts{kRefused};

std::string ListenerText(const char* english) {
  std::string text = kListenerTexts.Lookup(english);
  return text.empty() ? english : text;
}

/// From a reader thread: the scene and its window are looked at on the main thread, which may be closing them.
void PostAssistantsChanged() {
  PostToMainThread([] {
    if (MrvI* scene = AppScene(); scene && MainWindowOf(*scene))
      PostMessage(MainWindowOf(*scene), kMsgAssistantsChanged);
  });
}

// The accepting thread reads the published copy of the preferences, which the thread that edits the tree refreshes;
// the tree itself is the editing thread's alone.
bool RemoteConnectionsAllowed() { return PrefInt(Pref::acceptRemoteConnections) != 0; }

/// From a thread that has ended its part: StopAll waits on the main thread for the count of running threads, and
/// looks at it again only after an event, so the thread that ends brings one. Without it the last thread's end could
/// come while the main thread sleeps with nothing else to wake it, and the program would never finish shutting down.
void WakeTheStop() {
  PostToMainThread([] {});
}

void ServeClient(std::unique_ptr<ListenerClient> client, int socket) {
  {
    std::lock_guard lock(State().mutex);
    State().clients.push_back(client.get());
    State().clientSockets.push_back(socket);
  }
  client->ReaderThread();
  {
    std::lock_guard lock(State().mutex);
    std::erase(State().clients, client.get());
    std::erase(State().clientSockets, socket);
    --State().runningThreads;
  }
  WakeTheStop();
}

/// The folder of the executable as the access file writes it: no trailing separator, backslashes doubled.
std::string ProgramFolderForJson() {
  std::string folder = BundleParentFolder();
  if (folder.ends_with('/')) folder.pop_back();
  std::string escaped;
  for (const char c : folder) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

bool CommandListener::Start(int port, const std::string& pin, bool sayTaken) {
  // Started where the windows are served: a client's BEGINP, open between its lines, must not stop them.
  PresetStore().RefuseWaitsOn(std::this_thread::get_id());
  // Before any client's word, a reader's among them, changes a preference.
  InstallAiChangeSource();
  int error = 0;
  const int listener = ListenOnLoopback(port, 128, &error);
  // Without a socket there is nothing to report; a port that can't be had is told on the standard output.
  if (listener == kNoSocket) return false;
  if (listener < 0) {
    std::printf("Bind failed with error: %d\n", error);
    std::fflush(stdout);
    // Where the user looks: most often another instance has the port, and clients that ask for it reach that one.
    if (sayTaken)
      LogErrorf("The command port can't listen on port %d: %s. Clients that connect to it don't reach this Moravelle.",
                port, std::strerror(error));
    return false;
  }
  const int boundPort = SocketPort(listener);
  {
    std::lock_guard lock(State().mutex);
    State().currentPort = boundPort;
    State().currentPin = pin;
    State().listeningSockets.push_back(listener);
    ++State().runningThreads;
  }
  CommandListenerEndpoint() = {boundPort, pin};
  static const bool kCleanUpAtExit = [] { return std::atexit(CommandListener::CleanUpAccessFile) == 0; }();
  (void)kCleanUpAtExit;
  BeginThread("listener", [record = Record{listener, pin}] { AcceptThread(record); });
  WriteAccessFile(boundPort, pin);
  return true;
}

void CommandListener::AcceptThread(Record record) {
  const int listener = record.socket;
  const std::string& pin = record.pin;
  for (;;) {
    const int connection = AcceptConnection(listener);
    if (connection < 0) break;
    // A reply is one write, which must not wait for the acknowledgement of the one before.
    SetNoDelay(connection);
    if (!RemoteConnectionsAllowed()) {
      CloseSocket(connection);
      ReportAIBlocked("Blocked MCP, python, or lumessa connection.");
      continue;
    }
    // Connections that never log in must not pile up, nor keep out one that does.
    const std::string peer = PeerAddress(connection);
    ListenerClient::MakeRoomToLogIn(peer);
    auto client = std::make_unique<ListenerClient>(connection, pin, peer);
    {
      std::lock_guard lock(State().mutex);
      ++State().runningThreads;
    }
    BeginThread("listener client", [connection, client = client.release()] {
      ServeClient(std::unique_ptr<ListenerClient>(client), connection);
    });
  }
  {
    std::lock_guard lock(State().mutex);
    std::erase(State().listeningSockets, listener);
    CloseSocket(listener);
    --State().runningThreads;
  }
  WakeTheStop();
}

int CommandListener::CurrentPort() {
  std::lock_guard lock(State().mutex);
  return State().currentPort;
}

std::string CommandListener::CurrentPin() {
  std::lock_guard lock(State().mutex);
  return State().currentPin;
}

bool CommandListener::WriteAccessFile(int port, const std::string& pin) {
  const std::string folder = MakePath(ApplicationFolder(), "Connect");
  CreateDirectories(folder);
  const std::string path =
      StringPrintf("%s%cmrvi%016llx.json", folder.c_str(), '/', static_cast<unsigned long long>(NewUniqueId()));
  const std::string text = StringPrintf(
      "{\n  \"MORAVELLE_PORT\": %d,\n  \"MORAVELLE_SECRET_PIN\": \"%s\",\n  \"MORAVELLE_MVPY3\": \"%s\"\n}\n", port,
      pin.c_str(), ProgramFolderForJson().c_str());
  // The PIN admits whoever reads it, so the file is its owner's alone.
  const int descriptor = CreateLockedPrivateFile(path.c_str());
  ListenerState& state = State();
  if (descriptor < 0) {
    state.accessFile = -1;
    LogError("Couldn't open MCP access info file for writing");
    return false;
  }
  // An earlier file stays open and locked until the process ends.
  state.accessFile = descriptor;
  state.accessFilePath = path;
  if (!WriteAllToFile(descriptor, text)) {
    LogError("Couldn't write MCP access info file");
    return false;
  }
  return true;
}

void CommandListener::CleanUpAccessFile() {
  ListenerState& state = State();
  if (state.accessFile != -1) {
    UnlockAndCloseFile(state.accessFile);
    state.accessFile = -1;
  }
  if (!state.accessFilePath.empty()) {
    DeleteFile(state.accessFilePath);
    state.accessFilePath.clear();
  }
}

std::string CommandListener::AccessFilePath() { return State().accessFilePath; }

void CommandListener::StopAll() {
  {
    std::lock_guard lock(State().mutex);
    for (const int socket : State().listeningSockets) ShutDownSocket(socket);
    for (const int socket : State().clientSockets) ShutDownSocket(socket);
    State().currentPort = 0;
    State().currentPin.clear();
  }
  CommandListenerEndpoint() = {};
  ForgetAssistantPlace();
  // The clients' last words may need the main thread.
  RunLoopUntil([] {
    std::lock_guard lock(State().mutex);
    return State().runningThreads == 0;
  });
}

int CommandListener::CountSessions() {
  std::lock_guard lock(State().mutex);
  return int(State().clients.size());
}

bool CommandListener::ClientHoldsTransaction() {
  std::lock_guard lock(State().mutex);
  return std::ranges::any_of(State().clients, [](const ListenerClient* client) {
    return client->transactions.scene || client->transactions.wholeTree || client->transactions.presets ||
           client->transactions.preferences;
  });
}

void CommandListener::AddClient(ListenerClient* client) {
  {
    std::lock_guard lock(State().snoopingMutex);
    auto& list = State().snooping;
    if (std::find(list.begin(), list.end(), client) == list.end()) list.push_back(client);
  }
  PostAssistantsChanged();
}

void CommandListener::RemoveClient(ListenerClient* client) {
  {
    std::lock_guard lock(State().snoopingMutex);
    std::erase(State().snooping, client);
  }
  PostAssistantsChanged();
}

int CommandListener::CountVerifiedClients() {
  std::lock_guard lock(State().snoopingMutex);
  return static_cast<int>(std::count_if(State().snooping.begin(), State().snooping.end(),
                                        [](ListenerClient* client) { return client->Pairing().state == 1; }));
}

void CommandListener::ForEachSnoopingClient(const std::function<void(ListenerClient&)>& visit) {
  std::lock_guard lock(State().snoopingMutex);
  for (ListenerClient* client : State().snooping) visit(*client);
}

void CommandListener::CloseAssistantsPairedWith(uint64_t pairingId, ListenerClient* leaving) {
  ForEachSnoopingClient([&](ListenerClient& client) {
    if (&client == leaving) return;
    const ListenerClient::AssistantPairing pairing = client.Pairing();
    if (pairing.state == 1 && pairing.pairingId == pairingId)
      client.QueueEvent({.value = 0, .window = nullptr, .type = kUIEventClose});
  });
}

std::string RefusedConnectionText() { return ListenerText(kRefused); }

void NotifyUIEvent(int64_t value, HWND window, int type, const std::string& given) {
  {
    std::lock_guard lock(State().snoopingMutex);
    if (State().snooping.empty()) return;
  }
  if (type == kUIEventStart || type == kUIEventDone)
    AddUserBreadcrumb(type == kUIEventStart ? "start" : "done", int(value & 0xFFFF));
  std::string text = given;
  if (text.empty() && window && IsWindow(window)) {
    MrvI* scene = AppScene();
    const bool isMain = scene && window == MainWindowOf(*scene);
    std::string description = isMain ? "main window" : GetWindowText(window);
    if (description.empty() && scene) {
      for (int panel = 0; panel < PANEL_COUNT; ++panel)
        if (WindowState(*scene).panelWindows[panel] == window) description = std::string(PanelTitle(panel)) + " panel";
    }
    const int id = int(value & 0xFFFF);
    if (type == kUIEventStart || type == kUIEventDone) {
      if (HWND child = id < 40000 ? GetDlgItem(window, id) : nullptr)
        text = description + "|" + GetWindowText(child) + "|" + GetClassNameStr(child);
      else if (id >= 40000)
        text = (isMain ? std::string("main window") : GetWindowText(window)) + "|" +
               (ActionNameById(id) ? ActionNameById(id) : "") + "|" + GetClassNameStr(window);
    } else {
      text = description;
    }
  }
  if (type == kUIEventStart || type == kUIEventDone) {
    // A "done" whose window has gone says what its "start" said.
    static std::vector<std::pair<HWND, std::string>> started;  // main thread only
    if (type == kUIEventStart) {
      started.emplace_back(window, text);
    } else {
      for (auto it = started.rbegin(); it != started.rend(); ++it)
        if (it->first == window) {
          if (text.empty()) text = it->second;
          started.erase(std::next(it).base());
          break;
        }
    }
  }
  CommandListener::ForEachSnoopingClient([&](ListenerClient& client) {
    client.QueueEvent({.value = value, .window = window, .type = type, .text = text});
  });
}

namespace {

void StartListeners(MrvI&, const std::vector<ListenerAddress>& addresses) {
  for (const ListenerAddress& address : addresses) CommandListener::Start(address.port, address.pin);
  // Without a port, because none was asked for or the one asked for is taken, a random one with its own access file
  // lets the local tools reach this instance.
  if (CommandListener::CurrentPort() == 0) EnsureCommandListener();
}

void StopListeners(MrvI&) {
  CommandListener::CleanUpAccessFile();
  CommandListener::StopAll();
}

const bool kRegistered = [] {
  ShellHooks& hooks = GetShellHooks();
  hooks.startListeners = StartListeners;
  // Local programs must not find a port that is going away: the access-info file goes first.
  hooks.eventLoopEnded.push_back(CommandListener::CleanUpAccessFile);
  hooks.shutDown.push_back(StopListeners);
  WindowHooks().countAssistants = [] { return CommandListener::CountVerifiedClients(); };
  WindowHooks().portTransactionOpen = [] { return CommandListener::ClientHoldsTransaction(); };
  WindowHooks().assistantPlace = [] { return CommandListener::AssistantPlace(); };
  WindowHooks().restoreAssistantPlace = [](const std::optional<AssistantPlacement>& kept) {
    CommandListener::RestoreAssistantPlace(kept);
  };
  // A step that changed what is selected tells the snooping clients, as an event of the main window.
  GetUndoHooks().selectionChanged = [] {
    MrvI* scene = AppScene();
    NotifyUIEvent(0, scene ? MainWindowOf(*scene) : nullptr, kUIEventSelectionChanged);
  };
  TheToolkitHost().uiEvent = [](int id, HWND window, UIEventType type, const std::string& text) {
    NotifyUIEvent(id, window, int(type), text);
  };
  // The ports drawn at random: one that another program holds is passed over without a word, and the next drawn.
  GetScriptDriverHooks().startListener = [](int port, const std::string& pin) {
    return CommandListener::Start(port, pin, false);
  };
  GetScriptDriverHooks().keepAssistantPlace = CommandListener::KeepAssistantPlaceForStart;
  // A refusal has logged itself; the usage record keeps it too.
  onAIBlocked = [](const std::string& message) {
    UsageAnalytics::Instance().LogEvent("MCPBlocked", "Message", message);
  };
  GetScriptDriverHooks().runAssistantScript = [](MrvI& scene, const std::string& path) {
    // An assistant started now needs a moment to connect and ask for events before it can hear of the script.
    if (CommandListener::CountVerifiedClients() == 0) {
      if (StartAssistant(scene, 0)) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (CommandListener::CountVerifiedClients() == 0 && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    bool told = false;
    CommandListener::ForEachSnoopingClient([&](ListenerClient& client) {
      client.QueueEvent({.value = 0, .window = nullptr, .type = kUIEventRunAssistantScript, .text = path});
      told = true;
    });
    return told;
  };
  return true;
}();

}  // namespace
