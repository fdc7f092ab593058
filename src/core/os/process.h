// Starting other programs. No shell is involved, so arguments need no quoting.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ProgramOptions {
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's own
  std::string workingFolder;                                     // empty: this process's own
  std::string outputFile;  // receives standard output and error, replacing the file; empty: inherited
};

/// A started program. Destroying the object leaves the program running.
class ChildProcess {
 public:
  /// `arguments[0]` is the program, searched along PATH when it has no '/'. Nothing when it cannot be started.
  static std::optional<ChildProcess> Start(const std::vector<std::string>& arguments,
                                           const ProgramOptions& options = {});
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  int Id() const { return id_; }
  bool IsRunning();
  /// The exit status, or 128 plus the number of the signal that ended it.
  int Wait();
  /// Asks the program to end, or with `force` ends it at once.
  void Terminate(bool force = false);

 private:
  explicit ChildProcess(int id) : id_(id) {}
  int id_ = 0;
  std::optional<int> status_;
};

/// Starts a program and leaves it to itself.
bool StartProgram(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

struct ProgramResult {
  int status = 0;
  std::string output;  // standard output only
};
/// Runs a program to its end. Nothing when it cannot be started.
std::optional<ProgramResult> RunProgram(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

int CurrentProcessId();
/// Whether a process of that id is running on this machine (one of another user's counts).
bool ProcessExists(int id);
