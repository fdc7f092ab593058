#include "tevra/base/settings.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "tevra/base/hash.h"
#include "tevra/base/logger.h"
#include "tevra/base/product.h"

namespace {

constexpr const char* kMaker = "Quillon";

struct Store {
  std::mutex mutex;
  bool loaded = false;
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> overrides;
};

Store& store() {
  static Store instance;
  return instance;
}

/// The user's own home, from the password database first: a process without HOME keeps its folders there too.
std::string home() { return FileSystem::homePath(); }

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void saveLocked(const Store& s);

/// A stored unsigned 32-bit number: 0 for text that is not one (a sign, other characters, too many digits).
uint32_t unsignedOf(const std::string& text) {
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? number : 0;
}

/// The stored layout version.
unsigned versionOf(const std::map<std::string, std::string>& values) {
  const auto it = values.find("/_SettingsVersion");
  return it == values.end() ? 0 : unsignedOf(it->second);
}

bool storedBool(const std::map<std::string, std::string>& values, const std::string& key, bool fallback) {
  const auto it = values.find(key);
  if (it == values.end()) return fallback;
  return it->second == "true" || it->second == "1";
}

/// Brings a store of an older layout to the current one (version 6): the older logging switches become
/// "/LoggingEnabled" and "/LoggingThreshold", and a stored boolean in place of the log file's path goes.
/// A temporary override of "/LoggingEnabled" counts before the stored switch, as `Settings::loggingEnabled` reads it.
void migrateLocked(std::map<std::string, std::string>& values, const std::map<std::string, std::string>& overrides) {
  // The lock is held here, so the version is read from the values as `Settings::settingsVersion` reads it.
  const unsigned version = versionOf(values);
  const bool other = Dlm::isOtherProduct();
  if (version <= 1 && values.count("/EnableErrorLogging")) {
    values["/LoggingEnabled"] = storedBool(values, "/EnableErrorLogging", true) ? "true" : "false";
    values.erase("/EnableErrorLogging");
  }
  if (version <= 2)
    if (const auto it = values.find("/ErrorLogFile");
        it != values.end() && (it->second == "true" || it->second == "false"))
      values.erase(it);
  // A first run that turned automatic updates off keeps them off.
  const bool keepUpdates =
      version == 0 && storedBool(values, "/FirstRun", true) && !storedBool(values, "update/auto", true);
  if (version <= 3 && !keepUpdates && other) values["update/auto"] = "true";
  if (version <= 4 && other) values["/LoggingEnabled"] = "true";
  if (version <= 5) {
    const bool enabled = overrides.count("/LoggingEnabled")
                             ? storedBool(overrides, "/LoggingEnabled", false)
                             : storedBool(values, "/LoggingEnabled", Dlm::productLogsByDefault());
    values["/LoggingThreshold"] = !enabled ? "5" : storedBool(values, "/EnableVerboseLogging", false) ? "1" : "2";
    values["/LoggingEnabled"] = enabled ? "true" : "false";
    values.erase("/EnableVerboseLogging");
  }
  values["/_SettingsVersion"] = "6";
}

/// Whether the file, or the nearest folder above it that exists, may be written.
bool writable(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1))
    if (::access(path.substr(0, slash).c_str(), F_OK) == 0) return ::access(path.substr(0, slash).c_str(), W_OK) == 0;
  return false;
}

void loadLocked(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.values.clear();
  const std::string path = Settings::storePath();
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    s.values[unescape(line.substr(0, equals))] = unescape(line.substr(equals + 1));
  }
  const std::map<std::string, std::string> read = s.values;
  migrateLocked(s.values, s.overrides);
  const bool canWrite = writable(path);
  if (s.values != read && canWrite) saveLocked(s);
  Dlm::Logger& root = Dlm::Logger::root();
  root.logMessage(Dlm::Info, "[Settings] Path: " + path);
  if (!canWrite) root.logMessage(Dlm::Error, "[Settings] Settings are read only!");
}

/// Writes the file beside itself and renames it into place, so that a reader never sees half a file. The file
/// beside it is this process's own: two processes saving at once each rename a whole file, never one that the other
/// is still writing.
void saveLocked(const Store& s) {
  const std::string path = Settings::storePath();
  Dlm::makeParentFolders(path);
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, value] : s.values) out << escape(key) << '=' << escape(value) << '\n';
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

struct HostFolders {
  std::string settingsFile, data, caches, logs;
};
HostFolders& hostFolders() {
  static HostFolders folders;
  return folders;
}

std::string normalise(const std::string& key) { return key.starts_with('/') ? key : "/" + key; }

}  // namespace

namespace Settings {

void setHostFolders(const std::string& settingsFile, const std::string& data, const std::string& caches,
                    const std::string& logs) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  hostFolders() = {settingsFile, data, caches, logs};
  s.loaded = false;
}

std::string storePath() {
  if (const char* file = std::getenv("TEVRA_SETTINGS_FILE"); file && *file) return file;
  if (!hostFolders().settingsFile.empty()) return hostFolders().settingsFile;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string base = config && *config ? std::string(config) : home() + "/.config";
  return base + "/" + kMaker + "/" + Dlm::productSettingsName() + ".conf";
}

void reload() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.loaded = false;
  s.overrides.clear();
}

std::optional<std::string> value(const std::string& key, bool withOverrides) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (withOverrides)
    if (auto it = s.overrides.find(normalise(key)); it != s.overrides.end()) return it->second;
  loadLocked(s);
  if (auto it = s.values.find(key); it != s.values.end()) return it->second;
  return std::nullopt;
}

void setValue(const std::string& key, const std::string& text, bool temporary) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (temporary) {
    s.overrides[normalise(key)] = text;
    return;
  }
  loadLocked(s);
  s.values[key] = text;
  saveLocked(s);
}

bool contains(const std::string& key, bool temporary) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (temporary) return s.overrides.count(key) != 0;
  loadLocked(s);
  return s.values.count(key) != 0;
}

void remove(const std::string& key) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  loadLocked(s);
  if (s.values.erase(key)) saveLocked(s);
}

bool boolValue(const std::string& key, bool fallback) {
  const auto text = value(key);
  if (!text) return fallback;
  if (*text == "true" || *text == "1") return true;
  return false;
}

int intValue(const std::string& key, int fallback) {
  const auto text = value(key);
  if (!text) return fallback;
  char* end = nullptr;
  const long number = std::strtol(text->c_str(), &end, 10);
  return end && *end == 0 && !text->empty() ? static_cast<int>(number) : 0;
}

unsigned settingsVersion() {
  const auto text = value("/_SettingsVersion");
  return text ? versionOf({{"/_SettingsVersion", *text}}) : 0;
}

namespace {
/// A value equal to the key's default enters the store only as an override or over a key it already holds.
void setBoolWithDefault(const std::string& key, bool on, bool byDefault, bool temporary) {
  if (on == byDefault && !temporary && !contains(key)) return;
  setValue(key, on ? "true" : "false", temporary);
}
}  // namespace

bool loggingEnabled() { return boolValue("/LoggingEnabled", Dlm::productLogsByDefault()); }
// Read as unsigned and compared signed: a stored 4294967295 is -1, which no limit touches.
int loggingThreshold() {
  const auto text = value("/LoggingThreshold");
  return std::min(text ? static_cast<int32_t>(unsignedOf(*text)) : 2, 5);
}
std::string errorLogFile(bool defaultOnly) {
  if (defaultOnly) return logsFolder() + "/tevra.log";
  const std::string stored = value("/ErrorLogFile").value_or("");
  return stored.empty() ? logsFolder() + "/tevra.log" : stored;
}
bool logThreadSettings() { return boolValue("/LogThreadSettings", false); }
int maxThreadsPerThreadPool() { return intValue("/MaxThreadsPerThreadPool", 0); }
bool allowUnsupportedGpuDevices() { return boolValue("/AllowUnsupportedGPUDevices", false); }
void setAllowUnsupportedGpuDevices(bool on, bool temporary) {
  setBoolWithDefault("/AllowUnsupportedGPUDevices", on, false, temporary);
}
bool glClInteropEnabled() { return boolValue("/GLCLInteropEnabled", true); }
void setGlClInteropEnabled(bool on, bool temporary) { setBoolWithDefault("/GLCLInteropEnabled", on, true, temporary); }
bool disableGpuOptimizations() { return boolValue("/DisableGPUOptimizations", false); }
bool cacheOpenClPrograms() { return boolValue("/CacheOpenCLPrograms", true); }
int gpuDeviceId() { return intValue("/GPUDeviceID", -1); }
int gpuPlatformId() { return intValue("/GPUPlatformID", -1); }

std::vector<uint8_t> programCacheKey(size_t bytes) {
  const std::string key = bytes == 16 ? "/ProgramCacheKeyV1" : "/ProgramCacheKey";
  if (const auto text = value(key); text && text->size() == bytes * 2) {
    std::vector<uint8_t> out(bytes);
    bool ok = true;
    for (size_t i = 0; i < bytes && ok; ++i) {
      char* end = nullptr;
      const std::string pair = text->substr(i * 2, 2);
      out[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
      ok = end && *end == 0;
    }
    if (ok) return out;
  }
  std::random_device device;
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(device());
  setValue(key, Dlm::toHex(out));
  return out;
}

std::string applicationDataFolder() {
  return hostFolders().data.empty() ? home() + "/.local/share/" + kMaker : hostFolders().data;
}
std::string cachesFolder() {
  return hostFolders().caches.empty() ? home() + "/.cache/" + kMaker : hostFolders().caches;
}
std::string applicationDataFile(const std::string& name) { return applicationDataFolder() + "/" + name; }
std::string tempFolder(const std::string& name) {
  const std::string folder = cachesFolder();
  static std::once_flag logged;
  std::call_once(logged, [&] { FileSystem::logger()->logMessage(Dlm::Trace, "Settings::tempFolder: " + folder); });
  return folder + "/" + name;
}
std::string logsFolder() {
  return hostFolders().logs.empty() ? home() + "/.local/state/" + kMaker : hostFolders().logs;
}

}  // namespace Settings

namespace ThreadSettings {

unsigned maxThreadsPerPool() {
  // An unknown count (0) counts as 1.
  const unsigned ideal = std::max(1u, std::thread::hardware_concurrency());
  const unsigned upper = ideal;
  const int limit = Settings::maxThreadsPerThreadPool();
  const unsigned result = limit > 0 && static_cast<unsigned>(limit) < upper ? static_cast<unsigned>(limit) : upper;
  if (Settings::logThreadSettings())
    Dlm::Logger::root().logMessage(Dlm::Info, "[ThreadSettings] maxThreadsPerPool: default " + std::to_string(ideal) +
                                                  ", max " + std::to_string(result) + ", setting " +
                                                  std::to_string(limit));
  return result;
}

unsigned maxParallelThreadCount() {
  static const unsigned count = [] {
    const unsigned n = std::max(1u, maxThreadsPerPool());
    if (Settings::logThreadSettings())
      Dlm::Logger::root().logMessage(Dlm::Info, "[ThreadSettings] maxParallelThreadCount: " + std::to_string(n));
    return n;
  }();
  return count;
}

}  // namespace ThreadSettings
