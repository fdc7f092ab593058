// Fetching, checking and installing one artifact archive.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/artifacts.h"
#include "neural/kit/log.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

// The variables of this process, handed to posix_spawnp so that rclone runs with the same
// environment, PATH included.
extern char** environ;

namespace ArtifactUtils {
namespace {

using Clock = std::chrono::steady_clock;

// Two decimals whatever the size: 3.14159 gives "3.14". snprintf cuts a text longer than the
// buffer instead of writing past it.
std::string fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

/// Removes the partial downloads of `artifactName` ("N.part-<pid>-<n>") left behind by a process that has ended, as
/// after a crash or a kill; those of a running process, this one among them, may still be written.
void removeAbandonedPartials(const std::filesystem::path& folder, const std::string& artifactName) {
  const std::string prefix = artifactName + ".part-";
  std::error_code error;
  // Matches are gathered first and removed after the loop, because it is unspecified whether a
  // directory iterator notices changes made to the folder while it runs.
  std::vector<std::filesystem::path> abandoned;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    // The digits must run right up to the first dash. "model.zip.part-4242-3" leaves "4242-3",
    // where the dash and the first non-digit are both at 4, so it goes on; "x42-3" has its first
    // non-digit at 0 and is left alone.
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    // Signal 0 delivers nothing and just tests whether the process exists. ESRCH alone counts as
    // ended: EPERM means a living process of another user, whose file must stay. Ids of 0 and
    // below are kept out because kill would take them for process groups.
    if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) abandoned.push_back(entry.path());
  }
  for (const auto& path : abandoned) std::filesystem::remove(path, error);
}

// Measured on the steady clock, so a change of the system time during a download can't give a
// negative or inflated duration.
std::string secondsSince(Clock::time_point start) {
  return fixed2(std::chrono::duration<double>(Clock::now() - start).count());
}

// Counts in units of 1024 × 1024 bytes, so 5242880 bytes give "5.00". This form of file_size
// throws when the file is missing, so an rclone run that exits with 0 but leaves no file raises
// here instead of logging success.
std::string megabytesOf(const std::filesystem::path& path) {
  return fixed2(static_cast<double>(std::filesystem::file_size(path)) / 1048576.0);
}

// The default argument is evaluated where the call stands, so the failure carries the caller's
// position rather than this helper's.
[[noreturn]] void internal(const std::string& message, std::source_location where = std::source_location::current()) {
  ML::Util::fail(message, ML::Exception::INTERNAL, ML::Exception::PLUGIN, where);
}

// A cancellation travels as an exception with its own code and no text, which lets a caller tell
// it from a real failure.
[[noreturn]] void cancelled() { throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, ""); }

// For clean-up before another exception is raised: an error here is dropped so that it can't hide
// the one that matters. A file that is already gone is no error.
void removeQuietly(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

}  // namespace

// A name that passes stays one path component when it is appended to a folder or a URL. Dots are
// refused only as the whole name, so "a..b.zip" passes.
bool isSafeArtifactName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  return true;
}

void fetchArtifactRclone(const std::filesystem::path& artifactsFolder, const std::string& artifactName,
                         const std::string& remote) {
  const std::string source = remote + ":" + "Quillon/Engineering/BinaryArtifacts" + "/" + artifactName;
  g_logInfo("Fetching artifact: " + artifactName + " via rclone from \"" + source + "\"");
  const auto start = Clock::now();
  // The arguments are mutable strings because the spawn call takes char* elements. They reach
  // rclone directly, without a shell, so spaces and quotes in a path need no escaping; the closing
  // nullptr ends the list.
  std::string program = "rclone", command = "copy", folder = artifactsFolder.string();
  char* arguments[] = {program.data(), command.data(), const_cast<char*>(source.c_str()), folder.data(), nullptr};
  pid_t child = 0;
  // Stays -1 unless rclone exits by itself, so a failed spawn, a failed wait and a death by signal
  // are all reported as exit code -1.
  int code = -1;
  if (posix_spawnp(&child, "rclone", nullptr, nullptr, arguments, environ) == 0) {
    int status = 0;
    pid_t ended;
    // A signal handled by this process can interrupt the wait before the child has ended. Waiting
    // again gets the real status and leaves no zombie behind.
    do {
      ended = waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended == child && WIFEXITED(status)) code = WEXITSTATUS(status);
  }
  if (code != 0)
    internal("Failed to fetch artifact: " + artifactName + " (rclone exit code " + std::to_string(code) + ")");
  g_logInfo("Fetched artifact: " + artifactName + " in " + secondsSince(start) + "s (" +
            megabytesOf(artifactsFolder / artifactName) + " MB)");
}

void fetchArtifactHttp(const std::filesystem::path& artifactsFolder, const std::string& artifactName,
                       const std::string& baseUrl, const ArtifactIO::Progress& progress,
                       const ArtifactIO::Cancel& cancel) {
  const std::string url = baseUrl + "/" + artifactName;
  const auto destination = artifactsFolder / artifactName;
  // Each fetch writes its own partial file, so that two fetches of one artifact at once never write into one file.
  removeAbandonedPartials(artifactsFolder, artifactName);
  // Shared by all fetches of this process, while the process id keeps other processes apart. The
  // first fetch in process 4242 writes "model.zip.part-4242-1", the next one of that artifact
  // there ends in a higher number.
  static std::atomic<unsigned> fetches{0};
  const auto partial = artifactsFolder / (artifactName + ".part-" + std::to_string(getpid()) + "-" +
                                          std::to_string(fetches.fetch_add(1) + 1));
  g_logInfo("Fetching artifact: " + artifactName + " from " + baseUrl);
  const auto start = Clock::now();
  std::string reason;
  const int result = ArtifactIO::downloadFile(url, partial, progress, cancel, reason);
  // The partial file goes first in both cases, since cancelled() and internal() never return.
  if (result != 0) {
    removeQuietly(partial);
    if (result == 1) {
      g_logInfo("Download cancelled: " + artifactName);
      cancelled();
    }
    internal("Failed to fetch artifact: " + artifactName + " (" + reason + ")");
  }
  try {
    // Both paths lie in one folder, so the rename replaces an older archive in a single step and a
    // reader sees either the old file or the whole new one.
    std::filesystem::rename(partial, destination);
  } catch (...) {
    removeQuietly(partial);
    throw;
  }
  g_logInfo("Fetched artifact: " + artifactName + " in " + secondsSince(start) + "s (" + megabytesOf(destination) +
            " MB)");
}

void verifyArtifactSha256(const std::filesystem::path& archive, const std::string& sha256,
                          const ArtifactIO::Cancel& cancel) {
  const std::string name = archive.filename().string();
  // Installing an archive unchecked would run whatever the store (or anyone between) handed out.
  if (sha256.empty()) {
    removeQuietly(archive);
    internal("No sha256 for artifact " + name + " in its config: refusing to install it unchecked");
  }
  // A file that can't be read, or a cancelled check, leaves the archive in place: nothing has been
  // proved against it. Just a missing or differing digest deletes it.
  const auto start = Clock::now();
  std::string actual, reason;
  const int result = ArtifactIO::sha256File(archive, cancel, actual, reason);
  if (result == 2) internal("Failed to verify artifact: " + name + " (" + reason + ")");
  if (result == 1) {
    g_logInfo("Verification cancelled: " + name);
    cancelled();
  }
  std::string expected = sha256;
  // sha256File returns lowercase, so only the configured digest needs lowering: "AB12" then
  // matches "ab12". The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (expected == actual) {
    g_logInfo("Verified artifact: " + name + " in " + secondsSince(start) + "s");
    return;
  }
  removeQuietly(archive);
  internal("Artifact " + name + " is corrupted (sha256 " + actual + ", expected " + expected +
           "): removed it, so it is downloaded again next time");
}

// Checks presence alone, not sizes or contents. It stops at the first file it misses, and an empty
// list counts as complete.
bool allMarkerFilesPresent(const std::filesystem::path& folder, const std::string& markerName, std::string& missing) {
  nlohmann::json marker;
  try {
    std::ifstream stream(folder / markerName);
    // Thrown to reach the handler below, so that a marker that can't be opened and one that isn't
    // valid JSON are reported in the same way.
    if (!stream) throw std::runtime_error("could not open the file");
    marker = nlohmann::json::parse(stream);
  } catch (const std::exception& error) {
    missing = "could not read " + markerName + ": " + error.what();
    return false;
  }
  if (!marker.is_object() || !marker.contains("files") || !marker["files"].is_array()) {
    missing = markerName + " has no file list";
    return false;
  }
  for (const auto& file : marker["files"]) {
    // An entry without a string "path" becomes an empty path, which fails the check below instead
    // of being skipped.
    const std::string path = file.is_object() && file.contains("path") && file["path"].is_string()
                                 ? file["path"].get<std::string>()
                                 : std::string();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(folder / path, error)) {
      missing = "missing " + path;
      return false;
    }
  }
  return true;
}

// Merges the source tree into the destination and returns how many entries could not be renamed,
// subfolders included. What already stands in the destination wins over the incoming entry.
int moveIntoDirectory(const std::filesystem::path& source, const std::filesystem::path& destination) {
  int failures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source)) {
    const auto target = destination / entry.path().filename();
    std::error_code error;
    // is_directory follows links, so links are excluded here: a link to a folder is moved as a
    // link, and its target's contents are left alone.
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      std::filesystem::create_directories(target);
      failures += moveIntoDirectory(entry.path(), target);
      // Removes just an empty folder; one that still holds entries that failed to move stays, and
      // the error is ignored because those were counted already.
      std::filesystem::remove(entry.path(), error);
      continue;
    }
    // symlink_status looks at the link itself, so a dangling link also counts as taken. The
    // incoming copy is dropped and not counted as a failure.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
      std::filesystem::remove(entry.path(), error);
      continue;
    }
    std::filesystem::rename(entry.path(), target, error);
    if (error) {
      g_logWarning("moveIntoDirectory: rename failed for " + target.string() + " (" + error.message() + ")");
      ++failures;
    }
  }
  return failures;
}

void extractArtifact(const std::filesystem::path& archive, const std::filesystem::path& modelsFolder,
                     const ArtifactIO::Progress& progress, const ArtifactIO::Cancel& cancel) {
  const std::string name = archive.filename().string();
  const std::string stem = archive.stem().string();
  const std::string markerName = stem + ".json";
  g_logInfo("Extracting artifact: " + archive.string() + " -> " + modelsFolder.string());
  const std::string tempName = "_ext_" + std::to_string(std::hash<std::string>{}(stem)) + "_tmp";
  // Placed inside the models folder so that the later moves are renames within one file system,
  // not copies.
  const auto temp = modelsFolder / tempName;
  const auto heldMarker = modelsFolder / (tempName + "_" + markerName);
  std::filesystem::create_directories(temp);
  const auto start = Clock::now();
  std::string reason;
  // Strips one leading path component: "model/weights.bin" is unpacked as "weights.bin".
  const int result = ArtifactIO::extractZip(archive, temp, 1, progress, cancel, reason);
  // Nothing has been moved into the models folder itself yet, so dropping the temporary folder
  // undoes the whole attempt.
  if (result != 0) {
    std::error_code error;
    std::filesystem::remove_all(temp, error);
    if (result == 1) {
      g_logInfo("Extraction cancelled: " + name);
      cancelled();
    }
    internal("Failed to extract artifact: " + archive.string() + " (" + reason + ")");
  }
  std::error_code error;
  // The marker is set aside before the move. Otherwise it could arrive ahead of the files it
  // vouches for, or be dropped in favour of an older marker of the same name.
  if (std::filesystem::is_regular_file(temp / markerName, error))
    std::filesystem::rename(temp / markerName, heldMarker);
  const int failures = moveIntoDirectory(temp, modelsFolder);
  // The new marker replaces an older one of its name; a file it lists that is missing is told by the install's
  // check of the marker's list, which every availability check makes too.
  if (failures == 0 && std::filesystem::is_regular_file(heldMarker, error)) {
    removeQuietly(modelsFolder / markerName);
    std::filesystem::rename(heldMarker, modelsFolder / markerName);
  }
  // Does nothing after a success, where the marker has been renamed away. After failed moves it
  // discards the new marker, so this install is not declared complete.
  removeQuietly(heldMarker);
  std::filesystem::remove_all(temp);
  if (failures > 0)
    internal("Failed to install artifact: " + name + " (" + std::to_string(failures) +
             " files could not be moved into " + modelsFolder.string() + ")");
  g_logInfo("Extracted artifact: " + name + " in " + secondsSince(start) + "s");
}

}  // namespace ArtifactUtils
