/*
 * Gathers facts about the machine, user and process from sysconf, the /proc and /sys file trees,
 * the user database and the environment, and puts them into fixed structures, caller's buffers or
 * strings. The small readers at the top turn a missing file or entry into an empty text, which
 * their callers take as the cue for a fallback. The string versions of the name and path functions
 * call the buffer versions and rely on the terminator those leave. Nothing is cached, so each call
 * reads the current state.
 */
#include "core/os/system_info.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/os/file_system.h"

namespace {

/// What follows the colon on the first line of a "name : value" file that starts with `name`.
std::string FieldOf(const char* path, std::string_view name) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(name)) continue;
    // The search starts after the name and skips blanks and the colon together: "MemAvailable:
    // 8000 kB" gives "8000 kB". The name is matched as a prefix, so an earlier line that merely
    // begins with it would win.
    const size_t start = line.find_first_not_of(" \t:", name.size());
    return start == line.npos ? "" : line.substr(start);
  }
  return {};
}

std::string FirstWordOf(const std::string& path) {
  std::string word;
  std::ifstream(path) >> word;
  return word;
}

std::string UserDatabaseField(char* passwd::*field) {
  // sysconf answers -1 when there is no fixed limit; the maximum turns that into 16384 bytes.
  std::vector<char> buffer(std::max(sysconf(_SC_GETPW_R_SIZE_MAX), 16384L));
  passwd entry, *found = nullptr;
  getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  // The entry's texts lie inside `buffer`, so they are copied into the returned string before it
  // goes away.
  return found && found->*field ? found->*field : "";
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
  *info = {};
  const auto online = uint32_t(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
  info->dwNumberOfProcessors = online;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. With 8 processors, (1 <<
  // 8) - 1 gives 0xFF.
  info->dwActiveProcessorMask = online >= 64 ? ~uint64_t(0) : (uint64_t(1) << online) - 1;
}

int GetProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return int(info.dwNumberOfProcessors);
}

void GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  *status = {};
  status->dwLength = sizeof(MEMORYSTATUSEX);
  const uint64_t page = sysconf(_SC_PAGESIZE);
  // The kernel's estimate includes the file cache that it would give up; the free pages alone are far fewer.
  const uint64_t available = std::strtoull(FieldOf("/proc/meminfo", "MemAvailable").c_str(), nullptr, 10) * 1024;
  status->ullTotalPhys = page * sysconf(_SC_PHYS_PAGES);
  // The kernel states the estimate in kB: "8000 kB" parses as 8000 and becomes 8192000 bytes. A
  // missing field parses as 0 and selects the count of free pages.
  status->ullAvailPhys = available ? available : page * sysconf(_SC_AVPHYS_PAGES);
}

bool GetVersionEx(OSVERSIONINFO* info) {
  unsigned major = 10, minor = 0, patch = 0;
  utsname system{};
  // sscanf stops at the first mismatch and leaves the remaining numbers at their defaults:
  // "6.1.0-18" gives 6, 1 and 0, while "6.1-rc2" leaves the patch at 0.
  if (uname(&system) == 0) std::sscanf(system.release, "%u.%u.%u", &major, &minor, &patch);
  *info = {.dwOSVersionInfoSize = sizeof(OSVERSIONINFO),
           .dwMajorVersion = uint8_t(major),
           .dwMinorVersion = uint8_t(minor),
           .dwBuildNumber = uint16_t(patch),
           .dwPlatformId = 2};
  // The assignment above zeroed the array, so leaving its last byte alone guarantees a terminator.
  std::strncpy(info->szCSDVersion, system.sysname, sizeof info->szCSDVersion - 1);
  return true;
}

std::string GetProcessorName() { return FieldOf("/proc/cpuinfo", "model name"); }

uint8_t GetComputerName(char* buffer, uint32_t* size) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return 0;
  const std::string_view name = std::string_view(host).substr(0, std::string_view(host).find('.'));
  if (buffer && *size != 0) {
    // For the host "studio.local" and a `*size` of 4, "stu" is copied, while `*size` and the
    // answer become 6. A caller can thus tell that the name was cut.
    const size_t copied = std::min<size_t>(name.size(), *size - 1);
    name.copy(buffer, copied);
    buffer[copied] = '\0';
  }
  *size = uint32_t(name.size());
  return uint8_t(name.size());
}

std::string GetComputerName() {
  uint32_t size = 0;
  // The first call only measures. If it fails, the size stays 0 and the one zeroed byte reads as
  // an empty name.
  GetComputerName(nullptr, &size);
  std::vector<char> buffer(size + 1);
  size = uint32_t(buffer.size());
  GetComputerName(buffer.data(), &size);
  return buffer.data();
}

uint8_t GetUserName(char* buffer, uint32_t size) {
  std::string name = UserDatabaseField(&passwd::pw_name);
  if (name.empty()) name = GetEnvironment("USER").value_or("");
  if (buffer) {
    // Clearing the whole buffer supplies the terminator for the copy below and leaves an empty
    // text when the name doesn't fit.
    std::fill_n(buffer, size, '\0');
    if (size < name.size() + 1) return 0;
    name.copy(buffer, name.size());
  }
  return uint8_t(name.size());
}

std::string GetUserName() {
  // Longer than any login name the system allows.
  std::vector<char> buffer(4096);
  GetUserName(buffer.data(), uint32_t(buffer.size()));
  return buffer.data();
}

std::string GetHomeDirectory() {
  std::string home = GetEnvironment("HOME").value_or("");
  // A HOME that is set but empty is treated like one that is not set.
  if (home.empty()) home = UserDatabaseField(&passwd::pw_dir);
  return home.empty() ? "/tmp" : home;
}

HMODULE GetModuleHandle(const char*) { return nullptr; }

uint32_t GetModuleFileName(HMODULE module, char* buffer, uint32_t size) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink writes no terminator, so the length it answers bounds the text; a failure gives an
  // empty path.
  std::string_view result(path, length > 0 ? size_t(length) : 0);
  if (module != reinterpret_cast<HMODULE>(intptr_t(-1))) {
    // Adding 4 keeps ".app" but drops the slash: "/a/M.app/bin/m" becomes "/a/M.app". The null
    // that GetModuleHandle answers takes this branch too.
    if (const size_t bundle = result.find(".app/"); bundle != result.npos) result = result.substr(0, bundle + 4);
  }
  if (!buffer || size == 0) return 0;
  const size_t copied = std::min<size_t>(result.size(), size - 1);
  result.copy(buffer, copied);
  buffer[copied] = '\0';
  return uint32_t(copied);
}

std::string GetExecutablePath() {
  char buffer[PATH_MAX];
  GetModuleFileName(reinterpret_cast<HMODULE>(intptr_t(-1)), buffer, sizeof buffer);
  return buffer;
}

std::optional<std::string> GetMacAddress() {
  // Real hardware comes before bridges and tunnels, whose addresses change, and then active before inactive.
  std::optional<std::string> best;
  int bestRank = -1;
  for (const FolderEntry& entry : ListFolder("/sys/class/net")) {
    const std::string folder = "/sys/class/net/" + entry.name;
    std::string address = FirstWordOf(folder + "/address");
    if (address.size() != 17 || address == "00:00:00:00:00:00") continue;
    const bool hardware = GetFileAttributes(folder + "/device") != INVALID_FILE_ATTRIBUTES;
    // Hardware counts 2 and an active link 1, so an inactive card (2) beats an active bridge (1).
    // On a tie the interface listed first stays.
    const int rank = 2 * hardware + (FirstWordOf(folder + "/operstate") == "up");
    if (rank <= bestRank) continue;
    for (char& c : address) c = c == ':' ? '-' : char(std::toupper(static_cast<unsigned char>(c)));
    best = address;
    bestRank = rank;
  }
  return best;
}

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  // The text is copied, as a later change to the environment may invalidate getenv's pointer.
  return value;
}

void SetThreadDescription(std::string_view name) {
  constexpr size_t kLongestName = 15;
  // Linux allows 16 bytes with the terminator and rejects a longer name outright, so it is cut to
  // 15 first.
  pthread_setname_np(pthread_self(), std::string(name.substr(0, kLongestName)).c_str());
}
