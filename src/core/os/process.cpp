/*
 * Starts programs with posix_spawnp and collects their exit statuses. Spawn prepares descriptors,
 * folder and environment; Reap turns waitpid's answer into one number. ChildProcess keeps the
 * process id and, once known, the status, while RunProgram reads the output through a pipe and
 * then waits. A child's status can be collected only once, so the methods of ChildProcess go
 * through the stored value.
 */
#include "core/os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>

namespace {

std::vector<std::string> MergedEnvironment(const ProgramOptions& options) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  for (const auto& [name, value] : options.environment) {
    const std::string prefix = name + "=";
    // The '=' in the prefix keeps longer names apart: setting PATH leaves PATHS alone. If options
    // name a variable twice, the later value stays.
    std::erase_if(variables, [&](const std::string& variable) { return variable.starts_with(prefix); });
    variables.push_back(prefix + value);
  }
  return variables;
}

// The pointers borrow from `texts`, which must outlive the result and stay unchanged.
std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

/// The new process's id, or 0. `output` is a descriptor for its standard output, or -1.
int Spawn(const std::vector<std::string>& arguments, const ProgramOptions& options, int output) {
  if (arguments.empty()) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.outputFile.empty()) {
    // These actions run in the child in the order added. The file is opened before the folder
    // changes, so a relative outputFile counts from this process's folder.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0666);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // Comes after the file, so a pipe wins standard output while standard error still goes to
  // outputFile. It must precede the closing of descriptors from 3 up, which takes the pipe's
  // original descriptor too.
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  // A child must not keep this program's listening sockets and lock files open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  const std::vector<std::string> environment = MergedEnvironment(options);
  pid_t id = 0;
  const int error = posix_spawnp(&id, arguments[0].c_str(), &actions, nullptr, NullTerminated(arguments).data(),
                                 NullTerminated(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  return error ? 0 : id;
}

/// The exit status; nothing while the process still runs.
std::optional<int> Reap(int id, int flags) {
  int status = 0, result;
  do {
    result = waitpid(id, &status, flags);
  } while (result < 0 && errno == EINTR);
  // Zero comes only with WNOHANG and means still running; with flags 0 there is always a value. An
  // exit code of 3 gives 3, an end by signal 9 gives 137, and a failed waitpid gives -1.
  if (result == 0) return std::nullopt;
  if (result < 0) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments,
                                                const ProgramOptions& options) {
  const int id = Spawn(arguments, options, -1);
  if (!id) return std::nullopt;
  return ChildProcess(id);
}

// The source is left with id 0 and a status of -1, so it counts as ended: its destructor neither
// waits nor starts a thread.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(std::exchange(other.id_, 0)), status_(std::exchange(other.status_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // Swapping hands this object's former child to `other`, whose destructor then sees to it.
  std::swap(id_, other.id_);
  std::swap(status_, other.status_);
  return *this;
}

ChildProcess::~ChildProcess() {
  // Somebody has to collect the status, or the ended process stays in the process table.
  if (IsRunning()) std::thread(Reap, id_, 0).detach();
}

bool ChildProcess::IsRunning() {
  // Once collected, the status is kept, because a second waitpid for the same child would fail.
  if (!status_) status_ = Reap(id_, WNOHANG);
  return !status_;
}

int ChildProcess::Wait() {
  if (!status_) status_ = Reap(id_, 0);
  return *status_;
}

void ChildProcess::Terminate(bool force) {
  // Checked first because the system may give the id of a collected child to another process;
  // until then the id stays taken.
  if (IsRunning()) kill(id_, force ? SIGKILL : SIGTERM);
}

bool StartProgram(const std::vector<std::string>& arguments, const ProgramOptions& options) {
  return ChildProcess::Start(arguments, options).has_value();
}

std::optional<ProgramResult> RunProgram(const std::vector<std::string>& arguments, const ProgramOptions& options) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const int id = Spawn(arguments, options, ends[1]);
  // This process must drop its own writing end, or the read below would never see the end of the
  // output. After a failed Spawn it makes the loop end at once.
  close(ends[1]);
  ProgramResult result;
  char block[4096];
  // Reads before waiting: a child that fills the pipe blocks until somebody reads, so waiting
  // first could hang both.
  for (ssize_t count; (count = read(ends[0], block, sizeof block)) != 0;) {
    if (count < 0 && errno != EINTR) break;
    if (count > 0) result.output.append(block, count);
  }
  close(ends[0]);
  if (!id) return std::nullopt;
  result.status = *Reap(id, 0);
  return result;
}

int CurrentProcessId() { return getpid(); }

// Signal 0 delivers nothing and only checks the target; EPERM shows that it exists. Ids of 0 or
// less would address process groups, so they are refused.
bool ProcessExists(int id) { return id > 0 && (kill(id, 0) == 0 || errno == EPERM); }
