#include "engine/cameradb/camera_db.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "engine/cameradb/camera_db_updater.h"

namespace scene {
namespace {

using Json = nlohmann::json;

// A JSON value that must exist: a missing key is the library's out-of-range error, a non-object its type error.
template <typename T>
T Required(const Json& object, const char* key) {
  return object.at(key).get<T>();
}

std::string OptionalText(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? std::string() : found->get<std::string>();
}

// What a camera can have. A sensor or an active area is more than nothing and at most a metre across (the largest film
// and plate formats are a quarter of that) and of a pixel to a million pixels; an anamorphic squeeze lies between a
// tenth and ten (lenses squeeze between 1.25 and 2). A value outside them would give a shot an aspect or a back plate
// of 0, or one that no solve can use.
constexpr double kMaxMillimetres = 1000;
constexpr int32_t kMaxPixels = 1'000'000;
constexpr double kMinSqueeze = 0.1, kMaxSqueeze = 10;

[[noreturn]] void Impossible(const std::string& what, double value, const char* unit) {
  throw CameraDBError("the " + what + " of " + StringPrintf("%g", value) + unit + " is outside what a camera can have");
}

SizePx ReadSizePx(const Json& size, const char* what) {
  const SizePx read{Required<int32_t>(size, "width"), Required<int32_t>(size, "height")};
  for (const auto& [axis, value] : {std::pair{"width", read.width}, std::pair{"height", read.height}})
    if (value < 1 || value > kMaxPixels) Impossible(std::string(what) + " " + axis, value, " px");
  return read;
}
SizeMm ReadSizeMm(const Json& size, const char* what) {
  // Read as doubles: 1e308 would be an infinity once it is a float.
  const double width = Required<double>(size, "width"), height = Required<double>(size, "height");
  for (const auto& [axis, value] : {std::pair{"width", width}, std::pair{"height", height}})
    if (!(value > 0 && value <= kMaxMillimetres)) Impossible(std::string(what) + " " + axis, value, " mm");
  return {float(width), float(height)};
}

CameraDBMode ReadMode(const Json& value, std::string& name) {
  CameraDBMode mode;
  name = value.is_object() ? OptionalText(value, "name") : std::string();
  try {
    mode.activeAreaPx = ReadSizePx(value.at("activeAreaPx"), "active area");
    if (value.is_object() && value.contains("activeAreaMm"))
      mode.activeAreaMm = ReadSizeMm(value.at("activeAreaMm"), "active area");
    if (value.is_object() && value.contains("squeeze")) mode.squeeze = value.at("squeeze").get<double>();
    if (!(mode.squeeze >= kMinSqueeze && mode.squeeze <= kMaxSqueeze)) Impossible("squeeze", mode.squeeze, "");
  } catch (const CameraDBError& error) {
    if (name.empty()) throw;
    throw CameraDBError("mode \"" + name + "\": " + error.what());
  }
  return mode;
}

CameraDBCamera ReadCamera(const Json& element) {
  CameraDBCamera camera;
  if (element.is_object()) {
    camera.manufacturer = OptionalText(element, "manufacturer");
    camera.model = OptionalText(element, "model");
  }
  const Json& sensor = element.at("sensor");
  camera.sensorMm = ReadSizeMm(sensor.at("sizeMm"), "sensor");
  camera.sensorPx = ReadSizePx(sensor.at("sizePx"), "sensor");
  const Json& modes = element.at("modes");
  const auto add = [&](const Json& value) {
    std::string name;
    CameraDBMode mode = ReadMode(value, name);
    camera.modes.emplace(std::move(name), mode);  // the first of a name stays
  };
  if (modes.is_null()) return camera;
  if (modes.is_object()) {
    for (const auto& [unused, value] : modes.items()) add(value);
  } else {
    // Anything but an array fails here with the library's own type error.
    for (const Json& value : modes.get<std::vector<Json>>()) add(value);
  }
  return camera;
}

// "camera 3 (Maker Model): " before the error of element 3; throws the library's error when a name isn't a string.
std::string CameraErrorPrefix(const Json& element, size_t index) {
  std::string text = "camera " + std::to_string(index);
  if (element.is_object()) {
    const std::string maker = OptionalText(element, "manufacturer"), model = OptionalText(element, "model");
    if (!maker.empty() || !model.empty())
      text += " (" + maker + (!maker.empty() && !model.empty() ? " " : "") + model + ")";
  }
  return text + ": ";
}

std::atomic<bool> updatesAllowed{true};
std::atomic<CameraDBManager*> managerAddress{nullptr};
std::mutex handlerMutex;
CameraDBManager::UpdateHandler& Handler() {
  static CameraDBManager::UpdateHandler handler;
  return handler;
}

}  // namespace

SizeMm CameraDBCamera::ActiveAreaMm(const CameraDBMode& mode) const {
  if (mode.activeAreaMm) return *mode.activeAreaMm;
  SizeMm size;
  size.width = sensorPx.width > 0 ? float(mode.activeAreaPx.width) * sensorMm.width / float(sensorPx.width) : 0.0f;
  size.height = sensorPx.height > 0 ? float(mode.activeAreaPx.height) * sensorMm.height / float(sensorPx.height) : 0.0f;
  return size;
}

CameraDB::CameraDB(const std::string& filePath) : path(filePath) {
  std::ifstream in(filePath, std::ios::binary);
  if (!in) throw CameraDBError("could not open the file");
  try {
    const Json document = Json::parse(in, nullptr, true, false);
    if (document.contains("sourceName")) sourceName = document.at("sourceName").get<std::string>();
    if (const auto found = document.find("version");
        document.is_object() && found != document.end() && found->is_string())
      version = found->get<std::string>();
    const Json& list = document.at("cameras");
    if (!list.is_array()) throw CameraDBError("\"cameras\" is not an array");
    if (list.empty()) throw CameraDBError("the \"cameras\" array is empty");
    for (size_t i = 0; i < list.size(); ++i) {
      CameraDBCamera camera;
      try {
        camera = ReadCamera(list[i]);
      } catch (const std::exception& error) {
        throw CameraDBError(CameraErrorPrefix(list[i], i) + error.what());
      }
      const std::pair<std::string, std::string> key{camera.manufacturer, camera.model};
      cameras.emplace(key, std::move(camera));  // the first of a pair stays
    }
  } catch (const CameraDBError&) {
    throw;
  } catch (const std::exception& error) {
    throw CameraDBError(error.what());
  }
}

const CameraDBCamera* CameraDB::FindCamera(const std::string& manufacturer, const std::string& model) const {
  const auto found = cameras.find({manufacturer, model});
  return found == cameras.end() ? nullptr : &found->second;
}

CameraDBManager::CameraDBManager() : userFolder_(ApplicationFolder() + "/CameraDB") {}

CameraDBManager& CameraDBManager::Instance() {
  static CameraDBManager* manager = [] {
    auto* made = new CameraDBManager;  // lives until the process ends
    made->Reload();
    return made;
  }();
  // The databases are the user folder's: when the application folder has changed since they were loaded (another
  // program of this process, with a user folder of its own), they are loaded again from the new one, with an updater
  // of their own, which the earlier program's shutdown doesn't forbid.
  if (const std::string folder = ApplicationFolder() + "/CameraDB"; folder != manager->userFolder_) {
    manager->userFolder_ = folder;
    manager->updater_.reset();
    updatesAllowed.store(true);
    manager->Reload();
  }
  managerAddress.store(manager);
  return *manager;
}

void CameraDBManager::Shutdown() {
  updatesAllowed.store(false);
  if (CameraDBManager* manager = managerAddress.load()) {
    for (auto& [unused, database] : manager->databases_) database.updater.reset();
    manager->updater_.reset();
  }
}

std::string CameraDBManager::InstalledPath() { return GetResourcesFolder() + "/CameraDB/camera_db_zur.json"; }
std::string CameraDBManager::ReplacementPath() {
  return ApplicationFolder() + "/CameraDB/Updates/camera_db_zur_updated.json";
}

void CameraDBManager::Reload() {
  databases_.clear();
  loadError_ = false;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(ReplacementPath(), error)))
    LoadDatabase(ReplacementPath());
  if (databases_.empty()) LoadDatabase(InstalledPath());

  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator entries(userFolder_, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::error_code kindError;
    if (!entries->is_regular_file(kindError)) continue;
    std::string extension = entries->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == ".json") files.push_back(entries->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) LoadDatabase(file.string());
}

void CameraDBManager::LoadDatabase(const std::string& path) {
  std::optional<CameraDB> database;
  try {
    database.emplace(path);
  } catch (const CameraDBError& error) {
    loadError_ = true;
    LogError("CameraDBManager: failed to load " + path + ": " + error.what());
    return;
  }
  const std::string name = database->sourceName;
  if (databases_.contains(name)) {
    LogQuietText("CameraDBManager: ignored database \"" + name + "\" from " + path + ", that source is already loaded");
    return;
  }
  LogQuietText("CameraDBManager: loaded database \"" + name + "\" from " + path);
  CameraDB& registered = databases_.emplace(name, std::move(*database)).first->second;
  if (name != kInstalledSource) return;
  if (!updater_ && updatesAllowed.load()) {
    updater_ = std::make_shared<CameraDBUpdaterZEVedadev>(registered);
    updater_->SetUpdateCallback([](const CameraDB* db) { CallUpdateAvailableHandler(db); });
  }
  registered.updater = updater_;
  const std::string host = CameraDatasetHost();
  registered.infoLink = host.empty() ? std::string() : host + "/about";
}

void CameraDBManager::ReplaceUpdaterForTesting(std::shared_ptr<CameraDBUpdater> updater) {
  updater_ = std::move(updater);
  if (const auto installed = databases_.find(kInstalledSource); installed != databases_.end())
    installed->second.updater = updater_;
}

const CameraDB* CameraDBManager::FindDatabase(const std::string& sourceName) const {
  const auto found = databases_.find(sourceName);
  return found == databases_.end() ? nullptr : &found->second;
}

void CameraDBManager::SetUpdateAvailableHandler(UpdateHandler handler) {
  std::lock_guard lock(handlerMutex);
  Handler() = std::move(handler);
}

void CameraDBManager::CallUpdateAvailableHandler(const CameraDB* database) {
  UpdateHandler copy;
  {
    std::lock_guard lock(handlerMutex);
    copy = Handler();
  }
  if (copy) copy(database);
}

}  // namespace scene
