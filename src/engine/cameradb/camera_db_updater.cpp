/*
 * Checks a remote service for a different version of the installed camera database and, on
 * request, downloads it to the replacement path. The constructor starts the version request; its
 * reply sets a flag and runs the callback with a snapshot of the database. Update does nothing
 * without that flag, and it downloads on the calling thread. The saved file takes effect when the
 * manager next reloads.
 */
#include "engine/cameradb/camera_db_updater.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/base/config.h"
#include "core/base/files.h"
#include "core/base/http.h"
#include "core/base/log.h"
#include "core/platform/application.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/cameradb/camera_db.h"

namespace scene {
namespace {

constexpr const char* kVersionPath = "/moravelle/v1/version";
constexpr const char* kDatasetPath = "/moravelle/v1/dataset";

std::mutex addressMutex;
// Returns a reference to shared text, so callers hold addressMutex for as long as they use it.
std::string& TestAddress() {
  static std::string address;
  return address;
}

std::vector<std::pair<std::string, std::string>> RequestHeaders(const std::string& version) {
  std::vector<std::pair<std::string, std::string>> headers{
      {"User-Agent", "Moravelle/2026.12.6805 (" + GetOperatingSystemName() + ")"}};
  // The version serves as a quoted entity tag, so a server holding the same one can answer 304
  // without a body. Without a version the request is unconditional.
  if (!version.empty()) headers.emplace_back("If-None-Match", "\"" + version + "\"");
  return headers;
}

}  // namespace

std::string CameraDatasetAddress() {
  {
    std::lock_guard lock(addressMutex);
    if (!TestAddress().empty()) return TestAddress();
  }
  return GlobalConfig().Text(FourCC("glob"), FourCC("camd"));
}

std::string CameraDatasetHost() {
  std::string address = CameraDatasetAddress();
  for (const char* scheme : {"https://", "http://"}) {
    if (address.starts_with(scheme)) return address.substr(std::strlen(scheme));
  }
  return address;
}

void SetCameraDatasetAddressForTesting(std::string address) {
  std::lock_guard lock(addressMutex);
  TestAddress() = std::move(address);
}

// Any other value of the preference counts as a refusal.
bool RemoteUpdatesAllowed() { return WFPrefs().GetIntChecked(Pref::checkUpdates) == 2; }

std::string RemoteDatasetVersion(const std::string& body) {
  // Parsing with exceptions turned off yields a discarded value for malformed text, so a bad body
  // ends as an empty version.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false, false);
  if (document.is_discarded() || !document.is_object()) return {};
  const auto found = document.find("version");
  if (found == document.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// The snapshot is a copy because Reload clears the manager's databases while keeping this updater.
// LoadDatabase constructs the updater before storing it in the database, so the copy holds no
// pointer back to it and no ownership cycle forms.
CameraDBUpdaterZEVedadev::CameraDBUpdaterZEVedadev(const CameraDB& database)
    : snapshot_(std::make_unique<CameraDB>(database)), installedVersion_(database.version) {
  const std::string address = CameraDatasetAddress();
  if (!RemoteUpdatesAllowed() || address.empty()) return;
  versionRequest_ = std::make_unique<HttpRequest>(
      HttpOptions{.url = address + kVersionPath, .headers = RequestHeaders(installedVersion_)},
      [this](const HttpReply& reply) { OnVersionReply(reply.status, reply.body); });
}

CameraDBUpdaterZEVedadev::~CameraDBUpdaterZEVedadev() {
  // The request's worker is stopped and joined before the callback and the snapshot go.
  versionRequest_.reset();
}

void CameraDBUpdaterZEVedadev::WaitForVersionCheck() {
  if (versionRequest_) versionRequest_->Wait();
}

void CameraDBUpdaterZEVedadev::OnVersionReply(int status, const std::string& body) {
  // A 304 also ends here, leaving the flag unset.
  if (status != 200) return;
  const std::string remote = RemoteDatasetVersion(body);
  if (remote.empty()) {
    LogQuietText("CameraDBUpdaterZEVedadev: remote version is not valid");
    return;
  }
  // Versions are compared for equality, not order: any different text counts as an update.
  if (remote == installedVersion_) return;
  // Set before the callback runs, so a handler that goes on to call Update finds the flag already
  // raised.
  updateAvailable_.store(true);
  std::function<void(const CameraDB*)> callback;
  {
    std::lock_guard lock(callbackMutex_);
    // Copied under the lock and called outside it, so the callback can itself call
    // SetUpdateCallback without deadlock.
    callback = callback_;
  }
  if (callback) callback(snapshot_.get());
}

void CameraDBUpdaterZEVedadev::SetUpdateCallback(std::function<void(const CameraDB*)> callback) {
  std::lock_guard lock(callbackMutex_);
  callback_ = std::move(callback);
}

bool CameraDBUpdaterZEVedadev::Update(std::string& message) {
  const std::string address = CameraDatasetAddress();
  // Read again at each call, since the preference may have changed after construction.
  if (!RemoteUpdatesAllowed()) {
    message = "Remote updating has been disallowed in the preferences (System/Check for updates?)";
    return false;
  }
  if (!updateAvailable_.load() || address.empty()) {
    message = "No update to the camera database is available.";
    return false;
  }
  HttpRequest request(HttpOptions{.url = address + kDatasetPath, .headers = RequestHeaders(installedVersion_)});
  const HttpReply& reply = request.Wait();
  if (reply.ok) downloadCompleted_ = true;
  if (!downloadCompleted_ || reply.status == 0) {
    message =
        "The updated camera database could not be downloaded. Please check your internet connection and try again.";
    return false;
  }
  if (reply.status == 304) {
    // Lowering the flag makes later calls stop before sending another request.
    updateAvailable_.store(false);
    message = "The installed camera database is already up to date.";
    return false;
  }
  if (reply.status != 200) {
    message = "The camera database server returned an error (HTTP status " + std::to_string(reply.status) +
              "). Please try again later.";
    return false;
  }
  // Checked before writing, so a body without a version never overwrites an earlier replacement.
  if (reply.body.empty() || RemoteDatasetVersion(reply.body).empty()) {
    LogQuietText("CameraDBUpdaterZEVedadev: remote database is not valid");
    message = "The downloaded camera database is not valid. Please try again later.";
    return false;
  }
  const std::string path = CameraDBManager::ReplacementPath();
  std::error_code ignored;
  // A failure here is ignored because the write below then fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // Cleared so that an error left by some earlier call isn't reported as the reason for this
  // write.
  errno = 0;
  if (!WriteWholeFile(path, reply.body)) {
    const std::string error = errno != 0 ? std::strerror(errno) : "the file could not be written";
    LogError("CameraDBUpdaterZEVedadev: failed to write " + path + ": " + error);
    message = "The updated camera database could not be saved to " + path + ": " + error;
    return false;
  }
  // Reached only after a successful write; a failed save keeps the flag, so Update can be tried
  // again.
  updateAvailable_.store(false);
  return true;
}

}  // namespace scene
