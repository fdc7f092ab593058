// An environment variable set for the life of a guard, so that a test leaves the process's environment as it found it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

/// Sets (or, given no value, unsets) an environment variable for the life of the guard, then puts back what was there.
struct ScopedEnv {
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name(name) {
    if (const char* old = std::getenv(name)) was = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { was ? setenv(name, was->c_str(), 1) : unsetenv(name); }
  const char* name;
  std::optional<std::string> was;
};
