// The planar tracker's persistent options: one key-value file of the current user, with a process-wide table of
// temporary overrides that take precedence over stored values and are never written. A file of an older layout
// is brought to the current one (version 6 in "/_SettingsVersion") when it is read.
//
// The file lies in the user's configuration folder (XDG_CONFIG_HOME, else HOME/.config) under the maker's folder;
// `TEVRA_SETTINGS_FILE` names another file (tests use it with a test home).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Settings {

std::optional<std::string> value(const std::string& key, bool withOverrides = true);
void setValue(const std::string& key, const std::string& value, bool temporary = false);
bool contains(const std::string& key, bool temporary = false);
void remove(const std::string& key);
/// The file the store reads and writes.
std::string storePath();
/// Forgets what was read, so that the next access reads the file again (tests).
void reload();

/// A missing key gives `fallback`; text that is not "true", "false", "1" or "0" gives false.
bool boolValue(const std::string& key, bool fallback);
/// A missing key gives `fallback`; text that is not a whole number gives 0.
int intValue(const std::string& key, int fallback);

/// "/_SettingsVersion": the layout of the stored settings (0 when missing; 6 once read).
unsigned settingsVersion();

bool loggingEnabled();
int loggingThreshold();  ///< at most 5
/// "/ErrorLogFile" when set and not empty, else "tevra.log" in the logs folder; with `defaultOnly` always the
/// latter, without reading the key.
std::string errorLogFile(bool defaultOnly = false);
/// "/LogThreadSettings": log the thread counts as they are worked out.
bool logThreadSettings();
int maxThreadsPerThreadPool();  ///< 0 or less: no limit
/// "/AllowUnsupportedGPUDevices", default false.
bool allowUnsupportedGpuDevices();
/// A value equal to the default is written only as a temporary override or over a key the store already holds.
void setAllowUnsupportedGpuDevices(bool value, bool temporary);
/// "/GLCLInteropEnabled", default true: OpenCL-OpenGL sharing for the matte copies.
bool glClInteropEnabled();
/// Written by the rule of `setAllowUnsupportedGpuDevices`.
void setGlClInteropEnabled(bool value, bool temporary);
/// "/DisableGPUOptimizations", default false: OpenCL programs are built with "-cl-opt-disable".
bool disableGpuOptimizations();
/// "/CacheOpenCLPrograms", default true: compiled OpenCL programs are kept in the caches folder.
bool cacheOpenClPrograms();
int gpuDeviceId();
int gpuPlatformId();
/// The keys that encipher the OpenCL program cache: "/ProgramCacheKey" (32 bytes) and "/ProgramCacheKeyV1"
/// (16 bytes, files of the older layout), as hexadecimal text. A missing key is made once from random bytes and
/// stored, so that a user's cache files stay readable by that user.
std::vector<uint8_t> programCacheKey(size_t bytes);

/// The host's folders for the engine: its settings file and its data, caches and logs folders (empty keeps the
/// default). Called before the engine starts; `TEVRA_SETTINGS_FILE` still names the settings file when set.
void setHostFolders(const std::string& settingsFile, const std::string& data, const std::string& caches,
                    const std::string& logs);

/// The engine's folders (nothing creates them on disk).
std::string applicationDataFolder();
std::string cachesFolder();
std::string logsFolder();
/// The name in the application-data folder.
std::string applicationDataFile(const std::string& name);
/// The name in the caches folder; the first call logs the folder.
std::string tempFolder(const std::string& name);

}  // namespace Settings

namespace ThreadSettings {
/// The threads one pool may use: the hardware threads, lowered by "/MaxThreadsPerThreadPool".
unsigned maxThreadsPerPool();
/// The same, at least 1, fixed at the first call.
unsigned maxParallelThreadCount();
}  // namespace ThreadSettings
