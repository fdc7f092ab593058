// The assistant program: the rules engine on its own thread, fed from its chat window and from the standard input,
// with its link to the main program's command listener.
//
//   lumessa [-port N | -l N] [-pin TEXT] [-run FILE] [-c N] [-at X Y] [-min]
//   lumessa --version
//
// The main program starts it beside itself with the address of its command port. With a display the chat window
// opens (at X, Y with -at; minimised with -min; -c N other than 0 opens the console window too), and what it shows is
// also written to the standard output. Lines typed in the chat window or on the standard input are sentences; "halt"
// stops a running rule; with engage words on, a line that ends with the activation word is sent once it has stayed
// unchanged past the delay, without Return. The quit verbs stop the engine, save the rules and end the program; so
// does the end of an input that is not the null device. Without a display and with no input of its own (the null
// device), it stays while the main program keeps it connected. LUMESSA_SPEECH_WAV names a WAV file that receives the
// spoken replies instead of the sound device.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/folders.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/window.h"
#include "core/prefs/ids/lumessa_pref_ids.h"
#include "core/prefs/prefs.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_files.h"
#include "programs/lumessa/link/snoop.h"
#include "programs/lumessa/procs/control_procs.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/shell/crash_reports.h"
#include "programs/lumessa/shell/engage.h"
#include "programs/lumessa/shell/engine_thread.h"
#include "programs/lumessa/shell/preferences.h"
#include "programs/lumessa/shell/speech_queue.h"
#include "programs/lumessa/speech/speech.h"
#include "programs/lumessa/speech/synthesizer.h"
#include "programs/lumessa/windows/chat_window.h"
#include "programs/lumessa/windows/console_window.h"
#include "programs/lumessa/windows/output_list.h"
#include "programs/lumessa/windows/push_button.h"
#include "programs/lumessa/windows/registry_store.h"
#include "programs/lumessa/windows/text_field.h"
#include "widgets/widget.h"

namespace lumessa {
namespace {

// How long the engine is given to finish when the program is asked to end, and when its input has ended.
constexpr int kRequestedFinishMs = 60000;
constexpr int kInputEndedFinishMs = 2000;

struct Options {
  int port = 0;
  std::string pin;
  std::string runFile;
  int console = 0;
  ChatPlacement placement;
};

/// Later options override earlier ones; other arguments are ignored.
Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((option == "-port" || option == "-l") && hasValue)
      options.port = std::atoi(argv[++i]);
    else if (option == "-pin" && hasValue)
      options.pin = argv[++i];
    else if (option == "-run" && hasValue)
      options.runFile = argv[++i];
    else if (option == "-c" && hasValue)
      options.console = std::atoi(argv[++i]);
    else if (option == "-at" && i + 2 < argc) {
      options.placement.x = std::atoi(argv[++i]);
      options.placement.y = std::atoi(argv[++i]);
    } else if (option == "-min")
      options.placement.minimized = true;
  }
  return options;
}

/// The windows want a display; without one the program works from its standard input and output.
bool OpenDisplay() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  if (InitApplication("Lumessa") != 0) return false;
  // Dialog units of 2 pixels across and 1.875 down.
  SetDialogBaseUnits(8, 15);
  RegisterToolkitClasses();
  // The assistant's text field, list and button behave as its own, not as the toolkit's classes of those names.
  RegisterTextFieldClass();
  RegisterListClass();
  RegisterButtonClasses();
  return true;
}

/// Whether the standard input is a device that is not a terminal, as the null device is.
bool InputIsNullDevice() {
  struct stat status {};
  return fstat(STDIN_FILENO, &status) == 0 && S_ISCHR(status.st_mode) && !isatty(STDIN_FILENO);
}

}  // namespace

int LumessaMain(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lumessa, speaking with %s\n", speech::SynthesizerVersion().c_str());
    return 0;
  }
  Options options = ReadOptions(argc, argv);
  // A program that starts the assistant hands it the PIN in the environment, where other users can't read it.
  if (const char* pin = std::getenv("MORAVELLE_SECRET_PIN"); pin && options.pin.empty()) options.pin = pin;

  const bool windowed = OpenDisplay();
  // Per-user settings of the assistant: the file beside the programs, else the user's own.
  LoadRegistry(BundleParentFolder(), ApplicationFolder());
  StartCrashReporting(ApplicationFolder());
  OpenPreferences();

  // The end of the program: asked by the quit verbs (code 4 of the chat output), or the end of the input.
  std::mutex endLock;
  std::condition_variable endChanged;
  bool endRequested = false, inputEnded = false;
  auto requestEnd = [&](bool* which) {
    {
      std::lock_guard guard(endLock);
      *which = true;
      endChanged.notify_all();
    }
    // Posted, so that an end asked before the loop runs still ends it.
    if (windowed) PostToMainThread([] { QuitMessageLoop(); });
  };

  // Without windows, the transcript and the console's lines go to the standard output.
  ConsoleLines* console = nullptr;
  ConsoleLines lines([&] {
    for (const ConsoleLine& line : console->TakeAll()) {
      if (line.code == kLineShow && line.text) std::printf("%s\n", line.text->c_str());
      if (line.code == kLineEndProgram) requestEnd(&endRequested);
    }
    std::fflush(stdout);
  });
  console = &lines;
  if (!windowed) {
    SetConsoleLineList(&lines);
    SetChatOutputQueue(&lines);
  }
  // The chat window speaks its own queue; a shell without one speaks from a thread.
  std::optional<SpeechQueueRunner> speechQueue;
  if (!windowed) speechQueue.emplace();
  // The voice goes to a WAV file instead of the sound device when the environment names one.
  if (const char* wav = std::getenv("LUMESSA_SPEECH_WAV"); wav && *wav) speech::SetSpeechCapture(wav);

  auto world = std::make_unique<RCLWorld>();
  // Speech output starts as the "Enable speech by default" preference says.
  world->speechOn = PrefInt(Pref::lmaSpeak) != 0 ? 1 : 0;
  LoadRulesAtStart(*world);
  if (options.port > 0) {
    HostAddress() = {options.port, options.pin};
    if (world->session->Connect())
      std::printf("Connected to Moravelle %s\n", MainVersionText().c_str());
    else
      std::printf("No Moravelle instance available\n");
    std::fflush(stdout);
  }
  if (!options.runFile.empty()) world->queue->Post(options.runFile.c_str(), kEventRunFile);

  std::unique_ptr<EngineThread> engine;
  if (windowed) {
    if (options.console != 0) OpenConsoleWindow();
    // The control verbs reach the windows through the chat window, on the main thread.
    Shell().openConsole = [] {
      if (HWND chat = ChatWindow()) SendMessage(chat, kMsgOpenConsole, 0, 0);
    };
    Shell().copyLines = [](bool console, const std::string& path) {
      if (HWND chat = ChatWindow())
        SendMessage(chat, kMsgSaveList, console ? 1 : 0, reinterpret_cast<LPARAM>(path.c_str()));
    };
    auto state = std::make_unique<ChatWindowState>(*world);
    state->startEngine = [&] { engine = std::make_unique<EngineThread>(*world); };
    // Started by the main program with no input of its own, the assistant ends with the program's snoop link.
    const bool keptByProgram = world->session->link && InputIsNullDevice();
    state->programGone = [&, keptByProgram] {
      std::lock_guard guard(endLock);
      return keptByProgram && inputEnded && RunningSnoopThreads() == 0;
    };
    if (!OpenChatWindow(std::move(state), options.placement)) {
      std::fprintf(stderr, "The chat window could not be made\n");
      return 1;
    }
  } else {
    world->queue->Post("startup", kEventAssistant);
    engine = std::make_unique<EngineThread>(*world);
  }
  // The idle tick: timers and waits are looked at every six seconds, and ticks that fall due while the engine is busy
  // merge into one. The chat window has a timer of its own for it.
  std::mutex tickLock;
  std::condition_variable tickStop;
  bool ending = false;
  std::thread ticker;
  if (!windowed) {
    ticker = std::thread([&] {
      std::unique_lock guard(tickLock);
      while (!tickStop.wait_for(guard, std::chrono::milliseconds(6000), [&] { return ending; }))
        world->queue->RequestTick();
    });
  }

  // The typed input: a line ends with Return, or, without a chat window and with engage words on, when it ends with
  // the activation word and stays unchanged past the delay. A line that is the word "halt" stops a running rule at
  // once.
  std::mutex inputLock;
  std::string partial;
  bool inputClosed = false;  // set before the world goes: later input is dropped
  auto submit = [&](const std::string& line) {
    if (inputClosed) return;
    if (CompareNoCase(std::string(Trimmed(line)), "halt") == 0) world->haltRequested = 1;
    world->queue->Post(line.c_str(), kEventInput);
  };
  const bool nullInput = InputIsNullDevice();
  std::thread reader([&] {
    char block[4096];
    for (;;) {
      const long count = ::read(STDIN_FILENO, block, sizeof block);
      if (count <= 0) break;
      std::lock_guard guard(inputLock);
      for (long i = 0; i < count; ++i) {
        if (block[i] != '\n') {
          partial += block[i];
          continue;
        }
        submit(partial);
        partial.clear();
      }
    }
    // The chat window is the input of a program started without one of its own.
    if (windowed && nullInput) {
      std::lock_guard guard(endLock);
      inputEnded = true;
    } else {
      requestEnd(&inputEnded);
    }
  });
  reader.detach();
  if (windowed) {
    RunMessageLoop();
  } else {
    const bool keptByProgram = world->session->link && nullInput;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::unique_lock guard(endLock);
        endChanged.wait_for(guard, std::chrono::milliseconds(kEngageCheckMs));
        if (endRequested || (inputEnded && !keptByProgram)) break;
      }
      // Kept by the main program: the snoop link ends when the program closes its side.
      if (keptByProgram && inputEnded && RunningSnoopThreads() == 0) break;
      std::lock_guard guard(inputLock);
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const EngageDecision decision = Engage().Check(partial, now);
      if (decision.action == EngageAction::Send) submit(decision.line);
      if (decision.action != EngageAction::None) partial.clear();
    }
  }
  {
    std::lock_guard guard(inputLock);
    inputClosed = true;
  }
  if (ticker.joinable()) {
    {
      std::lock_guard guard(tickLock);
      ending = true;
    }
    tickStop.notify_all();
    ticker.join();
  }
  // Asked to end, the engine finishes what it was given; at the end of the input, a sentence still running (a long
  // question, a solve being waited for) gets a moment and is then halted, so the program ends within seconds.
  bool byInput = false;
  {
    std::lock_guard guard(endLock);
    byInput = inputEnded && !endRequested;
  }
  // The windows stay until the engine is done, as its output goes to their queues; what it asks of them meanwhile is
  // still answered.
  const auto whileWaiting = [windowed] {
    if (windowed) PumpMessages(false);
  };
  if (engine && !engine->Finish(byInput ? kInputEndedFinishMs : kRequestedFinishMs, whileWaiting)) {
    // The engine is stuck in a rule: leave without touching what it uses.
    std::fflush(stdout);
    std::_Exit(1);
  }
  engine.reset();
  if (windowed) {
    Shell() = {};
    if (HWND chat = ChatWindow()) DestroyWindow(chat);
    if (HWND debug = ConsoleWindow()) DestroyWindow(debug);
  }
  SaveRules(*world);
  world.reset();
  SetChatOutputQueue(nullptr);
  SetConsoleLineList(nullptr);
  if (windowed) ShutDownApplication();
  return 0;
}

}  // namespace lumessa

int main(int argc, char** argv) { return lumessa::LumessaMain(argc, argv); }
