// The assistant program: the rules engine on its own thread, fed from the standard input, with its link to the main
// program's command listener.
//
//   lumessa [-port N | -l N] [-pin TEXT] [-run FILE] [-c N] [-at X Y] [-min]
//   lumessa --version
//
// The main program starts it beside itself with the address of its command port. Lines typed on the standard input
// are sentences; "halt" stops a running rule. The end of the input stops the engine, saves the rules and ends the
// program. Started with no input of its own (the null device), it stays while the main program keeps it connected.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_files.h"
#include "programs/lumessa/link/snoop.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/shell/engine_thread.h"
#include "programs/lumessa/speech/synthesizer.h"

namespace lumessa {
namespace {

struct Options {
  int port = 0;
  std::string pin;
  std::string runFile;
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
      ++i;
    else if (option == "-at" && i + 2 < argc)
      i += 2;
  }
  return options;
}

/// Whether the standard input is a device that is not a terminal, as the null device is.
bool InputIsNullDevice() {
  struct stat status {};
  return fstat(STDIN_FILENO, &status) == 0 && S_ISCHR(status.st_mode) && !isatty(STDIN_FILENO);
}

}  // namespace
}  // namespace lumessa

int main(int argc, char** argv) {
  using namespace lumessa;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lumessa, speaking with %s\n", speech::SynthesizerVersion().c_str());
    return 0;
  }
  Options options = ReadOptions(argc, argv);
  // A program that starts the assistant hands it the PIN in the environment, where other users can't read it.
  if (const char* pin = std::getenv("MORAVELLE_SECRET_PIN"); pin && options.pin.empty()) options.pin = pin;

  std::mutex printing;
  ConsoleLines* console = nullptr;
  ConsoleLines lines([&] {
    std::lock_guard guard(printing);
    for (const ConsoleLine& line : console->TakeAll())
      if (line.code == kLineShow && line.text) std::printf("%s\n", line.text->c_str());
    std::fflush(stdout);
  });
  console = &lines;
  SetConsoleLineList(&lines);

  auto world = std::make_unique<RCLWorld>();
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
  world->queue->Post("startup", kEventAssistant);

  auto engine = std::make_unique<EngineThread>(*world);
  // The idle tick: timers and waits are looked at every six seconds, and ticks that fall due while the engine is busy
  // merge into one.
  std::mutex tickLock;
  std::condition_variable tickStop;
  bool ending = false;
  std::thread ticker([&] {
    std::unique_lock guard(tickLock);
    while (!tickStop.wait_for(guard, std::chrono::milliseconds(6000), [&] { return ending; }))
      world->queue->RequestTick();
  });
  for (std::string line; std::getline(std::cin, line);) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && CompareNoCase(line.substr(first), "halt") == 0) world->haltRequested = 1;
    world->queue->Post(line.c_str(), kEventInput);
  }
  if (world->session->link && InputIsNullDevice()) {
    // Kept by the main program: the snoop link ends when the program closes its side.
    while (RunningSnoopThreads() > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  {
    std::lock_guard guard(tickLock);
    ending = true;
  }
  tickStop.notify_all();
  ticker.join();
  if (!engine->Finish(60000)) {
    // The engine is stuck in a rule: leave without touching what it uses.
    std::fflush(stdout);
    std::_Exit(1);
  }
  engine.reset();
  SaveRules(*world);
  world.reset();
  SetConsoleLineList(nullptr);
  return 0;
}
