// The camera database: a read-only catalogue of camera bodies, their sensor sizes and recording modes, read from JSON
// files. One database is kept for each source name: the installed one (which the updater can replace with a
// downloaded copy) and any the user drops into the "CameraDB" folder of the application folder.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace scene {

class CameraDBUpdater;

struct SizePx {
  int32_t width = 0, height = 0;
  bool operator==(const SizePx&) const = default;
};

struct SizeMm {
  float width = 0, height = 0;
  bool operator==(const SizeMm&) const = default;
};

/// One recording mode of a camera.
struct CameraDBMode {
  SizePx activeAreaPx;
  std::optional<SizeMm> activeAreaMm;  ///< absent when the file gives none
  double squeeze = 1.0;
};

struct CameraDBCamera {
  std::string manufacturer, model;
  SizePx sensorPx;
  SizeMm sensorMm;
  /// By name, byte-wise; of two modes of one name the first stays.
  std::map<std::string, CameraDBMode> modes;

  /// The mode's physical active area: as the file gives it, else scaled from the sensor by the pixel counts (0 along
  /// an axis whose sensor pixel count is not positive).
  SizeMm ActiveAreaMm(const CameraDBMode& mode) const;
};

/// The error of reading a database file; its message says what was wrong.
class CameraDBError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One database file. A copy duplicates the cameras and shares the updater.
class CameraDB {
 public:
  CameraDB() = default;
  /// Reads and checks the whole file; throws CameraDBError on any failure, so no partly read database exists.
  explicit CameraDB(const std::string& path);

  /// The camera of exactly this manufacturer and model, or null.
  const CameraDBCamera* FindCamera(const std::string& manufacturer, const std::string& model) const;

  /// By (manufacturer, model), byte-wise; of two cameras of one pair the first stays.
  std::map<std::pair<std::string, std::string>, CameraDBCamera> cameras;
  std::string sourceName;
  std::string version;  ///< the dataset's version, empty when the file gives none
  std::string path;
  std::string infoLink;  ///< a web address for "more information", empty unless the manager sets it
  std::shared_ptr<CameraDBUpdater> updater;
};

/// The registry of loaded databases; one exists in the process, made and loaded on first use.
class CameraDBManager {
 public:
  /// The installed database's source name, the one the updater refreshes.
  static constexpr const char* kInstalledSource = "Zuziruzar ariruza";

  static CameraDBManager& Instance();
  /// At program exit: no updater is made afterwards, and the one made is released.
  static void Shutdown();

  /// Forgets every database and loads them again: the downloaded replacement or else the installed file, then the
  /// user's files in path order.
  void Reload();
  /// Loads one file and registers it under its source name unless that source is loaded already. A bad file is
  /// logged and noted in LoadError(); this never throws.
  void LoadDatabase(const std::string& path);
  const CameraDB* FindDatabase(const std::string& sourceName) const;

  /// In source-name order.
  const std::map<std::string, CameraDB>& Databases() const { return databases_; }
  /// Whether some file failed to load during the latest Reload.
  bool LoadError() const { return loadError_; }
  const std::string& UserFolder() const { return userFolder_; }
  const std::shared_ptr<CameraDBUpdater>& Updater() const { return updater_; }
  /// For tests: `updater` stands in for the service's, for the installed database now and after each Reload, until
  /// the application folder changes or Shutdown.
  void ReplaceUpdaterForTesting(std::shared_ptr<CameraDBUpdater> updater);

  /// Called (on the updater's worker thread) when a newer installed database has been announced; the browser sets it
  /// while it is open. Replacing it and calling it are serialised.
  using UpdateHandler = std::function<void(const CameraDB*)>;
  static void SetUpdateAvailableHandler(UpdateHandler handler);
  static void CallUpdateAvailableHandler(const CameraDB* database);

  // Where the files lie; the installed one beside the program's resources.
  static std::string InstalledPath();
  static std::string ReplacementPath();

 private:
  CameraDBManager();

  std::map<std::string, CameraDB> databases_;
  bool loadError_ = false;
  std::string userFolder_;
  std::shared_ptr<CameraDBUpdater> updater_;
};

}  // namespace scene
