#include "app/listener/listener_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/listener/ai_driven_windows.h"
#include "app/listener/command_table.h"
#include "app/listener/listener_server.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/os/local_socket.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/platform/window_tree_boxes.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "script/driver/launchers.h"
#include "script/lang/host.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

namespace {

constexpr size_t kReadChunk = 16384;
// A client has this long to send its PIN, and one line may hold this much.
constexpr int kPinMilliseconds = 10000;
constexpr size_t kLongestLine = size_t{64} << 20;

// The connections that wait to send their PIN, the longest waiting first. A client leaves the list as it logs in, and
// before its socket is closed, so a socket found here is still that client's to shut down.
struct WaitingClient {
  ListenerClient* client;
  int socket;
  std::string peer;
};
struct WaitingLogins {
  std::mutex mutex;
  std::deque<WaitingClient> clients;
};
WaitingLogins& Waiting() {
  static WaitingLogins* waiting = new WaitingLogins;  // outlives the reader threads
  return *waiting;
}

// Each wrong PIN keeps the client that sent it waiting longer before it is let go: a quarter of a second, doubling
// with each wrong PIN on any connection up to eight; a quiet minute, or a new PIN, forgives them. Only the failing
// client waits, and outside the lock, so a correct PIN is never held up by someone else's guesses.
struct WrongPins {
  std::mutex mutex;
  int count = 0;
  std::chrono::steady_clock::time_point last;
  std::string pin;  ///< the PIN the count was made against
};

/// Compares in a time that doesn't tell how much of the PIN was right.
bool SamePin(std::string_view sent, std::string_view pin) {
  unsigned difference = sent.size() != pin.size() || pin.empty();
  for (size_t i = 0; i < sent.size(); ++i) difference |= unsigned(sent[i] ^ pin[i % std::max<size_t>(pin.size(), 1)]);
  return difference == 0;
}

/// Which PIN a client presented; none after a wrong one, which has kept the client waiting.
enum class PinSent { Wrong, Listeners, OwnPrograms };
PinSent CheckPin(std::string_view sent, std::string_view pin) {
  using namespace std::chrono_literals;
  static WrongPins wrong;
  if (SamePin(sent, pin)) return PinSent::Listeners;
  if (SamePin(sent, OwnProgramsPin())) return PinSent::OwnPrograms;
  std::chrono::milliseconds delay;
  {
    const std::lock_guard lock(wrong.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - wrong.last > 60s || wrong.pin != pin) wrong.count = 0;
    wrong.pin = pin;
    delay = 250ms * (1 << std::min(wrong.count++, 5));
    wrong.last = now;
  }
  std::this_thread::sleep_for(delay);
  return PinSent::Wrong;
}
constexpr int kUnlockCommand = 2;
constexpr char kBackspace = 8;

/// Signalled by the lock holder's reader for each word it hands to the main thread.
MacEvent& MainThreadWake() {
  static MacEvent event;
  return event;
}

std::atomic<ListenerClient*> g_lockHolder = nullptr;

/// Reader-thread words that never touch the scene or the interface: the stack, the lock, preferences (the store has
/// a lock of its own), host facts, events and the session's own settings. The others read or change what the main
/// thread changes, so they are carried to the main thread like its own words, which for the lock holder's serves them
/// while it waits.
bool RunsOnReader(std::string_view word) {
  static constexpr std::string_view kWords[] = {"STOPSCRIPT",  // the script it stops holds the main thread
                                                "LOCK",
                                                "SOFTLOCK",
                                                "UNLOCK",
                                                "ISLOCKED",
                                                "ISLOCKEDBYME",
                                                "CLEARSTACK",
                                                "DUPL1",
                                                "POP1",
                                                "RETRIEVE1",
                                                "DEPTH",
                                                "GETTYPE2",
                                                "GETTYPE3",
                                                "GETTYPE4",
                                                "GET2",
                                                "GET3",
                                                "GET4",
                                                "SET3",
                                                "SET4",
                                                "SET5",
                                                "GETVEC4",
                                                "SETVEC7",
                                                "BEGINP",
                                                "ACCEPTP",
                                                "CANCELP",
                                                "GETPTYPE1",
                                                "GETPTYPE2",
                                                "GETPCOUNT1",
                                                "GETP1",
                                                "GETP2",
                                                "SETP2",
                                                "SETP3",
                                                "UIPREFCNT",
                                                "FINDUIPREFVAR1",
                                                "FINDUIPREFNM1",
                                                "UIPREFVAR1",
                                                "UIPREFNM1",
                                                "UIPREFID1",
                                                "UIPREFDESC1",
                                                "MSLEEP1",
                                                "MRVERSION",
                                                "MRPLATFORM",
                                                "COMPUTERNAME",
                                                "USERNAME",
                                                "USERDIR",
                                                "LOGDIR",
                                                "APPDIR",
                                                "ISNULLWINDOW1",
                                                "TESTNULLWINDOW1",
                                                "RETRIEVEWND1",
                                                "ISNULLMENU1",
                                                "FINDACTIONID1",
                                                "FINDACTIONBYID1",
                                                "NTHACTIONNAME1",
                                                "MENUIDREQ",
                                                "STARTSNOOPING",
                                                "STOPSNOOPING",
                                                "SNOOP",
                                                "GETLUMESSAPOS",
                                                "SETLUMESSAPOS",
                                                "PLEASEMOVEME",
                                                "SETTSLFRAME1",
                                                "SETTSLAXISMODE1",
                                                "SETTSLROTORDER1",
                                                "SETTSLRECALC1",
                                                "LMAQUERY",
                                                "LMARESPONSE",
                                                "ISMCP",
                                                "SETMCP",
                                                "WRITEPERM1",
                                                "RUNPYTHONPERM",
                                                "MCPHTTPPERM",
                                                "WIZCOUNT",
                                                "WIZRETRIEVE",
                                                "WIZFINDBYNAME",
                                                "WIZFINDBYNUMBER",
                                                "BEEP",
                                                "MSLEEP1"};  // sleeps on the client's own reader
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

constexpr int kBusyRetryMilliseconds = 50;
// What the main window answers kMsgListenerCommand; 0 is what a window that is gone answers.
constexpr LRESULT kCommandRan = 1, kCommandMustWait = 2;

/// Main thread.
bool BackgroundJobRuns(MrvI& scene) { return MainWindowOf(scene) && WindowState(scene).sceneBusy; }

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// The whole number of a token's longest prefix of a sign and decimal digits, as numbers are read ("1e3" is 1, "-" is
/// 0); none when it lies outside the integers.
std::optional<int> LeadingInt(std::string_view token) {
  const bool negative = token.starts_with('-');
  int64_t value = 0;
  for (size_t i = negative || token.starts_with('+') ? 1 : 0; i < token.size() && token[i] >= '0' && token[i] <= '9';
       ++i) {
    value = value * 10 + (token[i] - '0');
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
  return int(value);
}

int NextClientIdentifier() {
  static std::atomic<int> last = 0;
  return ++last;
}

/// Runs a main-thread command for the client, which becomes the window's listener client meanwhile (a command may
/// run another client's inside it, so the one before comes back after). Errors that would show a message box become
/// the raise text, which comes back as "RAISE", and so do the choosers it would open. Its questions are put to the
/// user as for the menu, in boxes of the window tree: POPUPWINDOW finds them, so that another connection can answer
/// them while this client waits.
void RunMainThreadCommand(ListenerClient& client, MrvI& scene, int id) {
  InstallAiChangeSource();
  InterfaceState& uiState = UiState(scene);
  MainWindowState& window = WindowState(scene);
  const bool savedAi = uiState.aiRequest, savedRecord = uiState.recordErrors;
  const int savedClient = window.listenerClient;
  const bool savedActive = window.listenerCommandActive;
  uiState.aiRequest = client.aiClient;
  uiState.recordErrors = true;
  window.listenerClient = client.identifier;
  window.listenerCommandActive = true;
  {
    const PortRequestScope fromPort;
    const ErrorReportsToCaller reports;
    const BoxesInWindowTree boxes(MainWindowOf(scene));
    const Scene::SeparateAction word(Db(scene));
    const WFPUndoBase::ClientWord presetWord(PresetStore());
    ListenerClient::RunCommand(client, scene, id);
    std::string& raised = window.listenerRaiseText;
    for (std::string text : {std::exchange(uiState.errorText, {}), reports.Unshown()})
      if (!text.empty()) raised += (raised.empty() ? "" : "\n") + text;
  }
  if (!window.listenerRaiseText.empty()) {
    client.ReplyWord("RAISE");
    client.ReplyString(window.listenerRaiseText);
    window.listenerRaiseText.clear();
  }
  window.listenerClient = savedClient;
  window.listenerCommandActive = savedActive;
  uiState.aiRequest = savedAi;
  uiState.recordErrors = savedRecord;
}

/// A command of the lock holder, whom the main thread serves alone: only the AI-client flag is the client's, so a
/// failure shows as it does for the user and nothing comes back as "RAISE".
void RunLockHolderCommand(ListenerClient& client, MrvI& scene, int id) {
  InstallAiChangeSource();
  InterfaceState& uiState = UiState(scene);
  const bool savedAi = uiState.aiRequest;
  uiState.aiRequest = client.aiClient;
  {
    const PortRequestScope fromPort;
    const Scene::SeparateAction word(Db(scene));
    const WFPUndoBase::ClientWord presetWord(PresetStore());
    ListenerClient::RunCommand(client, scene, id);
  }
  uiState.aiRequest = savedAi;
}

}  // namespace

void QuoteListenerString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case kBackspace: out += "\\b"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  out += "\" ";
}

int ListenerClient::PendingLogins() {
  WaitingLogins& waiting = Waiting();
  const std::lock_guard lock(waiting.mutex);
  return int(waiting.clients.size());
}

void ListenerClient::MakeRoomToLogIn(const std::string& peer) {
  WaitingLogins& waiting = Waiting();
  const std::lock_guard lock(waiting.mutex);
  const auto countOf = [&](const std::string& address) {
    return std::ranges::count(waiting.clients, address, &WaitingClient::peer);
  };
  std::string crowded = peer;
  if (countOf(peer) < kMostPendingLoginsOfAPeer) {
    if (int(waiting.clients.size()) < kMostPendingLogins) return;
    for (const WaitingClient& other : waiting.clients)
      if (countOf(other.peer) > countOf(crowded)) crowded = other.peer;
  }
  const auto oldest = std::ranges::find(waiting.clients, crowded, &WaitingClient::peer);
  if (oldest == waiting.clients.end()) return;
  // Its reader wakes to a closed connection and ends; the socket stays open until then.
  ShutDownSocket(oldest->socket);
  waiting.clients.erase(oldest);
  LogInfo("Let go of a connection to the command port that sent no PIN, to make room for another");
}

void ListenerClient::StopWaitingToLogIn() {
  WaitingLogins& waiting = Waiting();
  const std::lock_guard lock(waiting.mutex);
  std::erase_if(waiting.clients, [this](const WaitingClient& entry) { return entry.client == this; });
}

ListenerClient::ListenerClient(int socket, std::string pin, std::string peer)
    : identifier(NextClientIdentifier()), socket_(socket), pin_(std::move(pin)) {
  stack_.reserve(128);
  WaitingLogins& waiting = Waiting();
  const std::lock_guard lock(waiting.mutex);
  waiting.clients.push_back({this, socket, std::move(peer)});
}

ListenerClient::~ListenerClient() { StopWaitingToLogIn(); }

// ---- The stack ----

void ListenerClient::Push(ListenerArg arg) {
  if (stack_.size() >= kMostStackItems || arg.text.size() > kMostStackTextBytes - stackTextBytes_) {
    ReplyWord("RAISE");
    ReplyString(StringPrintf("The stack is full: it holds at most %zu items and %zu bytes of text", kMostStackItems,
                             kMostStackTextBytes));
    return;
  }
  stackTextBytes_ += arg.text.size();
  stack_.push_back(std::move(arg));
}

void ListenerClient::PushInt(int value) { Push({.kind = ListenerArg::kInt, .integer = value}); }
void ListenerClient::PushDouble(double value) { Push({.kind = ListenerArg::kDouble, .real = value}); }
void ListenerClient::PushString(std::string_view text) {
  Push({.kind = ListenerArg::kString, .text = std::string(text)});
}
void ListenerClient::PushWindow(HWND window) { Push({.kind = ListenerArg::kWindow, .window = window}); }
void ListenerClient::PushMenu(HMENU menu) { Push({.kind = ListenerArg::kMenu, .menu = menu}); }

const ListenerArg* ListenerClient::ArgAt(int depth) const {
  if (depth < 1 || depth > Depth()) return nullptr;
  return &stack_[stack_.size() - depth];
}

ListenerArg* ListenerClient::CheckedArg(int depth, int kind) {
  if (depth < 1 || depth > Depth() || stack_[stack_.size() - depth].kind != kind) {
    ReplyWord("BADARG");
    return nullptr;
  }
  return &stack_[stack_.size() - depth];
}

int ListenerClient::ArgInt(int depth) {
  const ListenerArg* arg = CheckedArg(depth, ListenerArg::kInt);
  return arg ? arg->integer : 0;
}
std::string ListenerClient::ArgString(int depth) {
  const ListenerArg* arg = CheckedArg(depth, ListenerArg::kString);
  return arg ? arg->text : std::string();
}
HWND ListenerClient::ArgWindow(int depth) {
  const ListenerArg* arg = CheckedArg(depth, ListenerArg::kWindow);
  return arg ? arg->window : nullptr;
}
HMENU ListenerClient::ArgMenu(int depth) {
  const ListenerArg* arg = CheckedArg(depth, ListenerArg::kMenu);
  return arg ? arg->menu : nullptr;
}
double ListenerClient::ArgDouble() {
  const ListenerArg* arg = CheckedArg(1, ListenerArg::kDouble);
  return arg ? arg->real : 0;
}

void ListenerClient::Pop(int count) {
  const size_t drop = std::min<size_t>(std::max(count, 0), stack_.size());
  for (size_t i = stack_.size() - drop; i < stack_.size(); ++i) stackTextBytes_ -= stack_[i].text.size();
  stack_.resize(stack_.size() - drop);
}

bool ListenerClient::DuplicateTop() {
  if (stack_.empty()) return false;
  ListenerArg top = stack_.back();
  Push(std::move(top));
  return true;
}

// ---- Replies ----

void ListenerClient::ReplyInt(int value) { (reply_ += std::to_string(value)) += ' '; }

void ListenerClient::ReplyDouble(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15le ", value);
  reply_ += text;
}

void ListenerClient::ReplyWord(std::string_view word) { (reply_ += word) += ' '; }

void ListenerClient::ReplyString(std::string_view text) { QuoteListenerString(reply_, text); }

void ListenerClient::ReplyText(std::string_view tokens) { reply_ += tokens; }

void ListenerClient::EndReply() {
  reply_ += "\r\n";
  FlushReply();
}

void ListenerClient::FlushReply() {
  if (reply_.empty() || socket_ < 0) return;
  // A reply that the client doesn't take in full within the time has stalled: the client has stopped reading. (The
  // time is for the whole reply, since a peer that reads nothing still takes a little now and then.)
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStalledReplyMilliseconds);
  std::string_view left = reply_;
  while (!left.empty()) {
    const long sent = SendWithoutWaiting(socket_, left);
    if (sent < 0) break;
    left.remove_prefix(size_t(sent));
    if (left.empty()) break;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (wait.count() <= 0 || WaitForSocket(socket_, true, int(wait.count())) < 0) break;
  }
  // The session ends, which cancels what the client left open.
  if (!left.empty()) closing = true;
  reply_.clear();
}

bool ListenerClient::SleepWhileConnected(int milliseconds) {
  constexpr int kProbeMilliseconds = 200;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kProbeMilliseconds)));
    char probe;
    if (const long peeked = PeekBytes(socket_, &probe, 1); peeked == 0 || peeked == -2) return false;
  }
}

// ---- Words ----

void ListenerClient::RunWord(std::string_view word) {
  const ListenerWord* row = FindListenerWord(word);
  if (!row) {
    ReplyWord("BADCMD");
    return;
  }
  switch (row->kind) {
    case ListenerWordKind::ReaderThread: {
      // Also for the lock holder: the main thread that waits for it serves such words, since they may ask for the
      // windows, which only the main thread may touch.
      if (!RunsOnReader(word)) {
        RunOnMainThread(row->id);
        break;
      }
      MrvI* scene = AppScene();
      if (!scene) {
        ReplyWord("BADCMD");
        break;
      }
      const ReaderWord word(aiClient);
      RunCommand(*this, *scene, row->id);
      if (!word.Refusals().empty()) {
        ReplyWord("RAISE");
        ReplyString(word.Refusals());
      }
      break;
    }
    case ListenerWordKind::MainThread: RunOnMainThread(row->id); break;
    case ListenerWordKind::Constant: PushInt(row->id); break;
    default: MV_ASSERT(!"a command-table row of no known kind");
  }
}

void ListenerClient::RunOnMainThread(int id) {
  if (closing) return;
  if (transactions.preferences) {
    // This client's BEGINP holds the preferences' lock on this thread. Work on the main thread that writes a
    // preference would wait for that lock while this client waits for the main thread: refuse it instead.
    ReplyWord("RAISE");
    ReplyString("Only preference words run within BEGINP: ACCEPTP or CANCELP first");
    return;
  }
  if (g_lockHolder == this) {
    pendingCommand_ = id;
    MainThreadWake().Set();
    WaitForSingleObject(wake_.get(), INFINITE);
    return;
  }
  // While a background job (a solve, a blip run) writes the scene, a word that reads or changes it waits for the job
  // to end; the interface's words go on, so that the job's dialog can be watched and closed.
  while (!closing) {
    MrvI* scene = AppScene();
    const HWND mainWindow = scene ? MainWindowOf(*scene) : nullptr;
    const LRESULT answer = mainWindow ? SendMessage(mainWindow, kMsgListenerCommand, id, LPARAM(this)) : 0;
    if (answer != kCommandMustWait) {
      if (answer != kCommandRan) ReplyWord("BADCMD");
      break;
    }
    // A client that gives up meanwhile is let go; but what a client that has gone left open is still cancelled, once
    // the job is done, so that no transaction of its outlives it.
    char probe;
    if (const long peeked = ending_ ? 1 : PeekBytes(socket_, &probe, 1); peeked == 0 || peeked == -2) {
      closing = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMilliseconds));
  }
}

// ---- The lock ----

ListenerClient* ListenerClient::LockHolder() { return g_lockHolder; }

bool ListenerClient::RequestLock() {
  MrvI* scene = AppScene();
  const HWND mainWindow = scene ? MainWindowOf(*scene) : nullptr;
  if (!mainWindow) return false;
  PostMessage(mainWindow, kMsgListenerHold, 0, LPARAM(this));
  // A window that goes before it takes the request drops it, and nobody would wake this thread.
  constexpr DWORD kWindowCheckMilliseconds = 100;
  while (wake_.get()->object->Wait(kWindowCheckMilliseconds) == WAIT_TIMEOUT) {
    if (!IsWindow(mainWindow)) return false;
  }
  return g_lockHolder == this;
}

bool ListenerClient::MayWaitForLock() {
  if (closing) return false;
  MrvI* scene = AppScene();
  if (!scene || !MainWindowOf(*scene)) return false;
  char probe;
  if (const long peeked = PeekBytes(socket_, &probe, 1); peeked == 0 || peeked == -2) {
    closing = true;
    return false;
  }
  return true;
}

void ListenerClient::ReleaseLock() {
  if (g_lockHolder != this) return;
  pendingCommand_ = kUnlockCommand;
  MainThreadWake().Set();
  WaitForSingleObject(wake_.get(), INFINITE);
}

void ListenerClient::ServeLockHolder(MrvI& scene, ListenerClient* client) {
  if (g_lockHolder || Db(scene).IsHolding() || BackgroundJobRuns(scene) || GetCapture()) {
    SetEvent(client->wake_.get());
    return;
  }
  g_lockHolder = client;
  SetEvent(client->wake_.get());
  for (;;) {
    MainThreadWake().Wait();
    const int command = client->pendingCommand_;
    if (command == kUnlockCommand) break;
    RunLockHolderCommand(*client, scene, command);
    SetEvent(client->wake_.get());
  }
  g_lockHolder = nullptr;
  SetEvent(client->wake_.get());
}

// ---- Events ----

void ListenerClient::QueueEvent(ListenerEvent event) {
  {
    std::lock_guard lock(eventMutex_);
    events_.push_back(std::move(event));
  }
  eventArrived_.notify_one();
}

std::optional<ListenerEvent> ListenerClient::WaitForEvent() {
  FlushReply();
  std::unique_lock lock(eventMutex_);
  // The wait looks at the connection now and then, so that a client that goes away while it waits is let go.
  while (events_.empty()) {
    if (eventArrived_.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout) {
      lock.unlock();
      char probe;
      const long peeked = PeekBytes(socket_, &probe, 1);
      lock.lock();
      if (peeked == 0 || peeked == -2) return std::nullopt;
    }
  }
  ListenerEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

// ---- The reader ----

namespace {

/// The PINs that an AI client has logged in with.
struct AIPins {
  std::mutex mutex;
  std::vector<std::string> pins;
};
AIPins& PinsOfAIs() {
  static AIPins* pins = new AIPins;  // outlives the reader threads
  return *pins;
}

bool IsPinOfAnAI(const std::string& pin) {
  AIPins& known = PinsOfAIs();
  const std::lock_guard lock(known.mutex);
  return std::ranges::find(known.pins, pin) != known.pins.end();
}

}  // namespace

void ListenerClient::MarkPinAsAI() {
  // One of our own programs that says it is an AI is one for its own session only.
  if (ownProgram_) return;
  AIPins& known = PinsOfAIs();
  const std::lock_guard lock(known.mutex);
  if (std::ranges::find(known.pins, pin_) == known.pins.end()) known.pins.push_back(pin_);
}

bool ListenerClient::ConsumePinByte(char c) {
  if (c == '\r') return true;
  if (c == kBackspace) {
    if (!pinLine_.empty()) pinLine_.pop_back();
    return true;
  }
  if (c != '\n') {
    // No PIN is this long: a client that sends more is not one of ours.
    if (pinLine_.size() > 4096) return false;
    pinLine_ += c;
    return true;
  }
  const PinSent sent = CheckPin(pinLine_, pin_);
  if (sent == PinSent::Wrong) return false;
  // The programs that this program starts for its user come with a PIN of their own, which no AI has been given.
  ownProgram_ = sent == PinSent::OwnPrograms;
  // A PIN that an AI was let in with logs in AI clients, which are admitted only while AIs are.
  if (!ownProgram_ && IsPinOfAnAI(pin_)) {
    aiClient = true;
    if (PrefInt(Pref::acceptRemoteConnections) <= 1) {
      ReportAIBlocked("Blocked MCP connection.");
      return false;
    }
  }
  phase_ = Phase::Commands;
  StopWaitingToLogIn();
  pinLine_.clear();
  return true;
}

bool ListenerClient::EndToken() {
  const std::string token = std::move(token_);
  token_.clear();
  inToken_ = false;
  if (IsWordStart(token[0])) {
    RunWord(token);
    return !closing;
  }
  if (token.find('.') != std::string::npos) {
    PushDouble(std::atof(token.c_str()));
  } else if (const std::optional<int> value = LeadingInt(token)) {
    PushInt(*value);
  } else {
    // The nearest integer keeps the stack as the client laid it out; the client is told.
    ReplyWord("RAISE");
    ReplyString("Integer out of range: " + token);
    PushInt(token[0] == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max());
  }
  return true;
}

bool ListenerClient::ConsumeCommandByte(char c) {
  const char p = previous_;
  previous_ = c;
  lineBytes_ = c == '\n' ? 0 : lineBytes_ + 1;
  if (lineBytes_ > kLongestLine) {
    ReplyWord("RAISE");
    ReplyString("Command line longer than " + std::to_string(kLongestLine) + " bytes");
    EndReply();
    return false;
  }
  if (!inToken_) {
    if (c == ' ' || c == '\t' || c == '\r' || c == kBackspace) return true;
    if (c == '\n') {
      EndReply();
      return true;
    }
    inToken_ = true;
    token_ = c;
    return true;
  }
  if (token_[0] == '"') {
    if (c == '"' && p == '\\') {
      token_.back() = '"';
      previous_ = 0;
    } else if (c == '"') {
      PushString(std::string_view(token_).substr(1));
      token_.clear();
      inToken_ = false;
    } else if (c == '\\' && p == '\\') {
      previous_ = 0;
    } else if (p == '\\' && (c == 'b' || c == 'n')) {
      token_.back() = c == 'b' ? kBackspace : '\n';
      previous_ = 0;
    } else if (c == kBackspace) {
      token_.pop_back();
      if (token_.empty()) inToken_ = false;
    } else if (c == '\n') {
      // A line feed is written \n inside a string; a real one ends the line, or a stray quote would take every later
      // line into the string and the client would wait for answers that never come.
      token_.clear();
      inToken_ = false;
      ReplyWord("RAISE");
      ReplyString("Unterminated string: the line ended before its closing quote");
      EndReply();
    } else {
      token_ += c;
    }
    return true;
  }
  if (c == kBackspace) {
    token_.pop_back();
    if (token_.empty()) inToken_ = false;
    return true;
  }
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    if (!EndToken()) return false;
    if (c == '\n') EndReply();
    return true;
  }
  token_ += c;
  return true;
}

bool ListenerClient::Consume(std::string_view bytes) {
  for (const char c : bytes) {
    if (closing) return false;
    if (phase_ == Phase::Pin ? !ConsumePinByte(c) : !ConsumeCommandByte(c)) return false;
  }
  return !closing;
}

void ListenerClient::ReaderThread() {
  std::vector<char> chunk(kReadChunk);
  const auto pinDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPinMilliseconds);
  while (!closing) {
    if (phase_ == Phase::Pin) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(pinDeadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || WaitForSocket(socket_, false, int(left.count())) != 1) break;
    }
    const long received = ReceiveBytes(socket_, chunk.data(), chunk.size());
    if (received <= 0) break;
    if (!Consume(std::string_view(chunk.data(), static_cast<size_t>(received)))) break;
  }
  EndSession();
}

ListenerClient::AssistantPairing ListenerClient::Pairing() const {
  std::lock_guard lock(pairingMutex_);
  return pairing_;
}
void ListenerClient::SetPairingId(uint64_t pairingId) {
  std::lock_guard lock(pairingMutex_);
  pairing_.pairingId = pairingId;
}
void ListenerClient::SetAssistantState(int state) {
  std::lock_guard lock(pairingMutex_);
  pairing_.state = state;
}

void ListenerClient::EndSession() {
  // What the client left open is cancelled on its behalf, even when it never held the lock. The preferences go
  // first: while their transaction holds its lock on this thread, no word is sent to the main thread.
  closing = false;
  ending_ = true;
  if (transactions.preferences) RunWord("CANCELP");
  if (transactions.scene) RunWord("CANCEL");
  if (transactions.wholeTree) RunWord("MONDOCANCEL");
  if (transactions.presets) RunWord("WFPCANCEL");
  if (lockDepth > 0) {
    while (lockDepth > 0) RunWord("UNLOCK");
    RunWord("RELOADALL");
    RunWord("REDRAW");
  }
  closing = true;
  FlushReply();
  StopWaitingToLogIn();
  CloseSocket(socket_);
  socket_ = -1;
  CommandListener::RemoveClient(this);
  if (const uint64_t pairingId = Pairing().pairingId; pairingId != 0)
    CommandListener::CloseAssistantsPairedWith(pairingId, this);
  ReleaseLock();
}

namespace {

void RegisterListenerMessages() {
  // wParam is the command id and lParam the client, which waits in SendMessage.
  WindowHooks().messages[kMsgListenerCommand] = [](MrvI& scene, WPARAM id, LPARAM client) -> LRESULT {
    // A word that reads or changes the scene is not run while a background job writes it: the client is answered
    // that it must wait and asks again once the job is done. 1, not 0, tells a run word from a window that is gone.
    if (BackgroundJobRuns(scene) && !IsInterfaceCommand(int(id))) return kCommandMustWait;
    RunMainThreadCommand(*reinterpret_cast<ListenerClient*>(client), scene, int(id));
    return kCommandRan;
  };
  WindowHooks().messages[kMsgListenerHold] = [](MrvI& scene, WPARAM, LPARAM client) -> LRESULT {
    ListenerClient::ServeLockHolder(scene, reinterpret_cast<ListenerClient*>(client));
    return 0;
  };
}
const Feature kListenerMessagesFeature(RegisterListenerMessages);

}  // namespace
