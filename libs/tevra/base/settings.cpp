#include "tevra/base/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "tevra/base/hash.h"
#include "tevra/base/logger.h"

namespace {

constexpr const char* kMaker = "Quillon";
constexpr const char* kProductFolder = "Tevra";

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

std::string home() {
  const char* value = std::getenv("HOME");
  return value ? value : "";
}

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

void loadLocked(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.values.clear();
  std::ifstream in(Settings::storePath());
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    s.values[unescape(line.substr(0, equals))] = unescape(line.substr(equals + 1));
  }
}

/// Writes the file beside itself and renames it into place, so that a reader never sees half a file.
void saveLocked(const Store& s) {
  const std::string path = Settings::storePath();
  Dlm::makeParentFolders(path);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, value] : s.values) out << escape(key) << '=' << escape(value) << '\n';
    if (!out) return;
  }
  std::rename(temporary.c_str(), path.c_str());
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
  return base + "/" + kMaker + "/" + kProductFolder + ".conf";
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
  if (*text == "false" || *text == "0") return false;
  return fallback;
}

int intValue(const std::string& key, int fallback) {
  const auto text = value(key);
  if (!text) return fallback;
  char* end = nullptr;
  const long number = std::strtol(text->c_str(), &end, 10);
  return end && *end == 0 && !text->empty() ? static_cast<int>(number) : fallback;
}

bool loggingEnabled() { return boolValue("/LoggingEnabled", true); }
int loggingThreshold() { return std::clamp(intValue("/LoggingThreshold", 2), 0, 5); }
std::string errorLogFile() { return value("/ErrorLogFile").value_or(logsFolder() + "/tevra.log"); }
int maxThreadsPerThreadPool() { return intValue("/MaxThreadsPerThreadPool", 0); }
bool allowUnsupportedGPUDevices() { return boolValue("/AllowUnsupportedGPUDevices", false); }
void setAllowUnsupportedGPUDevices(bool on, bool overrideOnly) {
  if (!on && !overrideOnly && !contains("/AllowUnsupportedGPUDevices")) return;
  setValue("/AllowUnsupportedGPUDevices", on ? "true" : "false", overrideOnly);
}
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
std::string logsFolder() {
  return hostFolders().logs.empty() ? home() + "/.local/state/" + kMaker : hostFolders().logs;
}

}  // namespace Settings

namespace ThreadSettings {

unsigned maxThreadsPerPool() {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const int limit = Settings::maxThreadsPerThreadPool();
  return limit > 0 ? std::min<unsigned>(hardware, static_cast<unsigned>(limit)) : hardware;
}

unsigned maxParallelThreadCount() {
  static const unsigned count = std::max(1u, maxThreadsPerPool());
  return count;
}

}  // namespace ThreadSettings
