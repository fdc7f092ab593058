// A model store for tests: a zip archive written through Python's zipfile, served over HTTP on this machine.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Builds zip archives, hashes files and serves a folder over HTTP, with python3 doing the work in
// child processes. A test writes an archive, may take its digest, and then keeps an HttpStore
// alive while it downloads. The server's port is known only from the line it prints to a log,
// which the constructor polls.
extern char** environ;

namespace model_store {

// A file that doesn't exist yet gives an empty string, which the polling in HttpStore relies on.
inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Writes a zip archive with the given entries (name, content) through Python's zipfile.
inline void writeZip(const std::filesystem::path& archive,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto script = archive.string() + ".py";
  // Names and contents become raw Python strings, so they must not contain three single quotes in
  // a row.
  std::string text =
      "import zipfile\nz = zipfile.ZipFile(r'''" + archive.string() + "''', 'w', zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, content] : entries) text += "z.writestr(r'''" + name + "''', r'''" + content + "''')\n";
  text += "z.close()\n";
  // The temporary stream closes at the end of this statement, so the script is complete before
  // Python reads it.
  std::ofstream(script, std::ios::binary) << text;
  ASSERT_EQ(std::system(("python3 " + script).c_str()), 0);
  std::filesystem::remove(script);
}

/// The SHA-256 of a file in hexadecimal, through Python's hashlib.
inline std::string sha256OfFile(const std::filesystem::path& file) {
  const std::filesystem::path digest = file.string() + ".sha256";
  const std::string command =
      "python3 -c \"import hashlib,sys; open(sys.argv[2], 'w').write(hashlib.sha256(open(sys.argv[1], "
      "'rb').read()).hexdigest())\" '" +
      file.string() + "' '" + digest.string() + "'";
  // EXPECT rather than ASSERT, which would need a function returning void.
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string text = readText(digest);
  std::filesystem::remove(digest);
  return text;
}

/// `python3 -m http.server` on 127.0.0.1 over a folder, on a port the system picks.
class HttpStore {
 public:
  explicit HttpStore(const std::filesystem::path& folder) {
    log_ = folder.parent_path() / "http.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating removes an earlier server's line, whose port would otherwise be taken for this
    // one's.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string directory = folder.string();
    // Without -u Python would hold the port line back in its buffer, as the output is a file.
    const char* arguments[] = {"python3", "-u",        "-m",          "http.server",     "0",
                               "--bind",  "127.0.0.1", "--directory", directory.c_str(), nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(arguments), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ && port_.empty() && std::chrono::steady_clock::now() < deadline) {
      const std::string text = readText(log_);
      // Waits for the closing bracket, so a half-written line isn't parsed; the port is the text
      // between " port " and the next space.
      if (const auto at = text.find(" port "); at != std::string::npos && text.find(')', at) != std::string::npos)
        port_ = text.substr(at + 6, text.find(' ', at + 6) - at - 6);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HttpStore() {
    if (!pid_) return;
    // Waiting after the signal reaps the child.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string url() const { return "http://127.0.0.1:" + port_; }
  // Tells that a port was read within the 60 seconds, not that the process is still alive.
  bool running() const { return !port_.empty(); }

 private:
  pid_t pid_ = 0;
  std::string port_;
  std::filesystem::path log_;
};

}  // namespace model_store
