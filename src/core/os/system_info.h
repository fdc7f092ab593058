// Facts about the machine and the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Processors that this process may run on; at least 1.
int GetProcessorCount();

struct MemoryStatus {
  uint64_t totalPhysical = 0;  // bytes
  uint64_t availablePhysical = 0;
};
MemoryStatus GlobalMemoryStatusEx();

struct SystemVersion {
  unsigned majorVersion = 0, minorVersion = 0, build = 0;
  std::string name;
};
SystemVersion GetVersionEx();

/// The processor's brand text; empty when unknown.
std::string GetProcessorName();
/// The host name up to its first '.'; empty when unknown.
std::string GetComputerName();
std::string GetUserName();
/// HOME, else the user database's entry, else "/tmp".
std::string GetHomeDirectory();
std::string GetExecutablePath();
/// The hardware address of the primary network interface, such as "0A-1B-2C-3D-4E-5F".
std::optional<std::string> GetMacAddress();
/// The value of an environment variable; nothing when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

/// Names the calling thread for debuggers and crash reports.
void SetThreadDescription(std::string_view name);
