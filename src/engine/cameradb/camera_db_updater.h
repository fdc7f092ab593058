// Refreshing the installed camera database from the camera dataset service. The service's address is a setting of
// the deployment (the developer configuration's camd entry of section glob), empty by default: with no address, or
// unless the user allowed update checks, nothing is asked of the network.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class HttpRequest;

namespace scene {

class CameraDB;

class CameraDBUpdater {
 public:
  virtual ~CameraDBUpdater() = default;
  /// Whether the service announced a dataset version other than the installed one.
  virtual bool IsUpdateAvailable() const = 0;
  /// Downloads the dataset and saves it as the replacement file; the caller then reloads the databases. False with
  /// `message` saying why otherwise. Blocks the caller for the whole download.
  virtual bool Update(std::string& message) = 0;
  /// Called, on a worker thread, when the version check finds a newer dataset.
  virtual void SetUpdateCallback(std::function<void(const CameraDB*)> callback) = 0;
};

/// The updater of the camera dataset service: asks for the dataset's version once, at creation.
class CameraDBUpdaterZEVedadev final : public CameraDBUpdater {
 public:
  explicit CameraDBUpdaterZEVedadev(const CameraDB& database);
  ~CameraDBUpdaterZEVedadev() override;

  bool IsUpdateAvailable() const override { return updateAvailable_.load(); }
  bool Update(std::string& message) override;
  void SetUpdateCallback(std::function<void(const CameraDB*)> callback) override;

  /// Blocks until the version check has ended (for tests).
  void WaitForVersionCheck();

 private:
  void OnVersionReply(int status, const std::string& body);

  std::unique_ptr<const CameraDB> snapshot_;  ///< what the callback is told of
  std::string installedVersion_;
  std::atomic<bool> updateAvailable_{false};
  bool downloadCompleted_ = false;
  std::mutex callbackMutex_;
  std::function<void(const CameraDB*)> callback_;
  std::unique_ptr<HttpRequest> versionRequest_;
};

/// The service's base address ("https://host"), or empty: the setting, unless a test replaced it.
std::string CameraDatasetAddress();
/// The address without its scheme.
std::string CameraDatasetHost();
/// For tests; an empty text goes back to the setting.
void SetCameraDatasetAddressForTesting(std::string address);

/// Whether the user allows the program to ask the network for updates (System/Check for updates? set to Yes).
bool RemoteUpdatesAllowed();

/// The remote version named by a version reply or a dataset: its "version", when that is a non-empty string.
std::string RemoteDatasetVersion(const std::string& body);

}  // namespace scene
