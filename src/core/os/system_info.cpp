#include "core/os/system_info.h"

#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/os/file_system.h"

namespace {

/// What follows the colon on the first line of a "name : value" file that starts with `name`.
std::string FieldOf(const char* path, std::string_view name) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(name)) continue;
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
  std::vector<char> buffer(std::max(sysconf(_SC_GETPW_R_SIZE_MAX), 16384L));
  passwd entry, *found = nullptr;
  getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  return found && found->*field ? found->*field : "";
}

}  // namespace

int GetProcessorCount() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
  return int(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

MemoryStatus GlobalMemoryStatusEx() {
  const uint64_t page = sysconf(_SC_PAGESIZE);
  // The kernel's estimate includes the file cache that it would give up; the free pages alone are far fewer.
  const uint64_t available = std::strtoull(FieldOf("/proc/meminfo", "MemAvailable").c_str(), nullptr, 10) * 1024;
  return {page * sysconf(_SC_PHYS_PAGES), available ? available : page * sysconf(_SC_AVPHYS_PAGES)};
}

SystemVersion GetVersionEx() {
  SystemVersion version;
  utsname system{};
  if (uname(&system) != 0) return version;
  std::sscanf(system.release, "%u.%u.%u", &version.majorVersion, &version.minorVersion, &version.build);
  version.name = system.sysname;
  return version;
}

std::string GetProcessorName() { return FieldOf("/proc/cpuinfo", "model name"); }

std::string GetComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  const std::string name = buffer;
  return name.substr(0, name.find('.'));
}

std::string GetUserName() {
  const std::string name = UserDatabaseField(&passwd::pw_name);
  return name.empty() ? GetEnvironment("USER").value_or("") : name;
}

std::string GetHomeDirectory() {
  std::string home = GetEnvironment("HOME").value_or("");
  if (home.empty()) home = UserDatabaseField(&passwd::pw_dir);
  return home.empty() ? "/tmp" : home;
}

std::string GetExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, length) : "";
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
  return value;
}

void SetThreadDescription(std::string_view name) {
  constexpr size_t kLongestName = 15;
  pthread_setname_np(pthread_self(), std::string(name.substr(0, kLongestName)).c_str());
}
