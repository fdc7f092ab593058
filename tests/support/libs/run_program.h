// Runs a program of bin/ and collects what it writes, for the tests of programs/.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/libs/bin_folder.h"

extern char** environ;

struct ProgramRun {
  int status = -1;  ///< the exit status, or -1 when the program could not be started or was killed
  std::string output;
};

/// The program bin/NAME (see BinFolder), started with ARGUMENTS; its standard output is collected.
inline ProgramRun RunProgram(const std::string& name, std::vector<std::string> arguments) {
  ProgramRun run;
  arguments.insert(arguments.begin(), BinFolder() + "/" + name);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (failed == 0) {
    char buffer[4096];
    for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, count);
  }
  close(pipe_ends[0]);
  int status = 0;
  if (failed == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}
