/*
 * Takes a frame host from its command line to the end of its connection. Folders come first
 * because crash reports need one, then reporting, the decoder and the connection back to the main
 * program. From there the server's receive loop does the work on a thread of its own, and the main
 * thread only waits for it.
 */
#include "programs/framehost/host_main.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "core/base/build_time.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/frame_host_wire.h"
#include "core/os/check_build_date.h"
#include "core/os/local_socket.h"
#include "programs/framehost/crash_reports.h"
#include "programs/framehost/server.h"

FrameHostCommandLine ParseFrameHostCommandLine(const std::vector<std::string>& arguments) {
  FrameHostCommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // A group needs two arguments after "-l". Both are skipped once taken, so an identifier that
    // is itself "-l" doesn't start another group.
    if (arguments[i] != "-l" || i + 2 >= arguments.size()) continue;
    line.port = std::atoi(arguments[i + 1].c_str());
    line.identifier = arguments[i + 2];
    i += 2;
  }
  return line;
}

std::string SetUpFrameHostFolders(std::string* why) {
  try {
    SetUpAppFolders();
    const std::string appData = ApplicationFolder();
    // Crash reports may hold what was on the screen and in memory: only the user may read or add to them.
    const std::string crashes = appData + "/sentry";
    // An existing path is accepted here, so what follows must still check that it is a folder and
    // who may enter it.
    if (mkdir(crashes.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(crashes + ": " + std::strerror(errno));
    struct stat status {};
    if (stat(crashes.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      throw std::runtime_error("Path exists but is not a directory: " + crashes);
    // mkdir's mode doesn't touch a folder that was already there: 0755 is cut to 0700 here.
    if ((status.st_mode & 0077) != 0) chmod(crashes.c_str(), status.st_mode & 0700);
    return appData;
  } catch (const std::exception& error) {
    if (why) *why = error.what();
    return {};
  }
}

int FrameHostMain(const std::vector<std::string>& arguments, const DecoderFactory& makeDecoder) {
  SetCheckBuildDate(std::string(BuildDateText()) + " " + BuildTimeText());
  std::string why;
  const std::string appData = SetUpFrameHostFolders(&why);
  if (appData.empty()) {
    std::fprintf(stderr, "The frame host's folders can't be made: %s\n", why.c_str());
    return 0;
  }
  framehost::StartCrashReporting(appData);
  // Reporting ends on every way out.
  struct ReportingScope {
    // Declared before `server`, so on an early return the server and its decoder are destroyed
    // first, while reports still work.
    ~ReportingScope() { framehost::StopCrashReporting(); }
  } reporting;
  const FrameHostCommandLine line = ParseFrameHostCommandLine(arguments);
  auto server = std::make_unique<AdvNetServer>();
  server->SetDecoder(makeDecoder(server.get()));
  // The decoder is tried before connecting, so a host that can't decode never reaches the main
  // program.
  if (!server->Decoder() || !server->Decoder()->Init()) return 0;
  const int socket = ConnectToLoopback(line.port);
  if (socket < 0) return 0;
  SetNoDelay(socket);
  // The identifier comes first, so that the main program knows that it is talking to the host it started.
  framewire::WireStream hello(socket);
  if (!hello.QueueText(line.identifier) || !hello.Flush()) {
    CloseSocket(socket);
    return 0;
  }
  // The loop takes over the socket and closes it when it ends; the server must outlive this
  // thread, hence the join before the reset.
  std::thread receiver([&] { server->ReceiveLoop(socket); });
  receiver.join();
  server.reset();
  return 0;
}
