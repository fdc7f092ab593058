// Python 3 first along PATH for a test. The program judges a python3 found along PATH by the file itself, so a
// version manager's launcher script there (a shim) is rightly no interpreter; tests that need one along PATH get a
// folder of their own whose python3 is an installed interpreter, ahead of the rest of PATH, for their lifetime.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/libs/scoped_env.h"

class PythonAlongPath {
 public:
  PythonAlongPath() {
    const std::optional<std::filesystem::path> python = InstalledInterpreter();
    if (!python) return;
    folder_ = std::filesystem::temp_directory_path() / ("python-along-path-" + std::to_string(getpid()) + "-" +
                                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    std::filesystem::create_symlink(*python, folder_ / "python3", error);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", folder_.string() + (path ? ":" + std::string(path) : ""));
  }
  PythonAlongPath(const PythonAlongPath&) = delete;
  PythonAlongPath& operator=(const PythonAlongPath&) = delete;
  ~PythonAlongPath() {
    path_.reset();
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }

 private:
  /// The first of the usual installed interpreters that is an executable image, not a script.
  static std::optional<std::filesystem::path> InstalledInterpreter() {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3"}) {
      std::error_code error;
      const std::filesystem::path real = std::filesystem::canonical(candidate, error);
      if (error) continue;
      std::array<char, 4> magic{};
      std::ifstream file(real, std::ios::binary);
      if (file.read(magic.data(), 4) && magic == std::array<char, 4>{0x7F, 'E', 'L', 'F'}) return real;
    }
    return std::nullopt;
  }

  std::filesystem::path folder_;
  std::optional<ScopedEnv> path_;
};
