// What the backend asks of the system through small fixed commands: the processor's architecture and whether the
// process runs translated.
#include "neural/backend/api/text_pieces.h"
#include "neural/backend/backend.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

using namespace ML;

namespace neural::backend {

std::vector<std::string> splitStr(const std::string& text, const std::string& separator) {
  return Util::splitText(text, separator);
}

std::string runCmd(const std::string& command) {
  // The command is a fixed text of this library, started from its words rather than through a shell. A program the
  // system lacks gives no output, as a shell that can't find it would; what it says on its error output is dropped.
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  const auto cantRun = [&] {
    Util::fail("failed to run command: " + command, Exception::INTERNAL, Exception::BACKEND);
  };

  int pipeEnds[2];
  if (words.empty() || pipe(pipeEnds) != 0) cantRun();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t child = -1;
  const int started = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (started != 0) {
    close(pipeEnds[0]);
    if (started == ENOENT) return {};
    cantRun();
  }
  char buffer[512] = {};
  const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
  close(pipeEnds[0]);
  // The command's exit status tells nothing that its output doesn't.
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::string text(buffer, strnlen(buffer, count > 0 ? size_t(count) : 0));
  std::erase(text, '\n');
  return text;
}

bool detectTranslated() {
  const std::string out = runCmd("sysctl -in sysctl.proc_translated");
  if (out.empty()) return false;
  try {
    return std::stoi(out) != 0;
  } catch (const std::logic_error&) {
    g_logWarning("Failed to determine if process is translated or not. Assuming it is not translated!");
    return false;
  }
}

bool armArch() {
  const std::string out = runCmd("uname -m");
  // "aarch64" is this platform's name for the same processors.
  if (out == "arm64" || out == "aarch64") return true;
  if (out == "x86_64") return detectTranslated();
  Util::fail("Failed to detect macos architecture. unknown arch: " + out, Exception::INTERNAL, Exception::BACKEND);
}

}  // namespace neural::backend
