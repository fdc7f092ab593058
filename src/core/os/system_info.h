// Facts about the machine and the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Only the processor members are filled.
struct SYSTEM_INFO {
  uint32_t dwOemId;
  uint32_t dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  uint64_t dwActiveProcessorMask;  // one low bit a processor
  uint32_t dwNumberOfProcessors;
  uint32_t dwProcessorType;
  uint32_t dwAllocationGranularity;
  uint16_t wProcessorLevel;
  uint16_t wProcessorRevision;
};
/// The online processors.
void GetSystemInfo(SYSTEM_INFO* info);
/// The online processors of GetSystemInfo; at least 1.
int GetProcessorCount();

/// Byte counts. Only the length and the physical memory are filled.
struct MEMORYSTATUSEX {
  uint32_t dwLength;  // 64
  uint32_t dwMemoryLoad;
  uint64_t ullTotalPhys;
  uint64_t ullAvailPhys;
  uint64_t ullTotalPageFile;
  uint64_t ullAvailPageFile;
  uint64_t ullTotalVirtual;
  uint64_t ullAvailVirtual;
  uint64_t ullAvailExtendedVirtual;
};
void GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

struct OSVERSIONINFO {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;  // the third number of the version
  uint32_t dwPlatformId;   // 2
  char szCSDVersion[128];  // the system's name
};
/// The running system's version "major.minor.patch", kept in 8, 8 and 16 bits; the parts it lacks stay 10, 0 and 0.
/// Answers 1.
bool GetVersionEx(OSVERSIONINFO* info);

/// The processor's brand text; empty when unknown.
std::string GetProcessorName();
/// The host name up to its first '.'. With a buffer and a non-zero `*size` it is copied, cut to `*size` - 1
/// characters and terminated; `*size` receives its whole length. Answers the length's low 8 bits, or 0 with `*size`
/// untouched when the host name can't be read.
uint8_t GetComputerName(char* buffer, uint32_t* size);
/// The same as a text; empty when unknown.
std::string GetComputerName();
/// The login name of the user database, else the environment's USER. With a buffer, its first `size` bytes are
/// cleared and the name copied when it fits with its terminator. Answers the length's low 8 bits, or 0 when the
/// buffer is too small. The size is not updated.
uint8_t GetUserName(char* buffer, uint32_t size);
std::string GetUserName();
/// HOME, else the user database's entry, else "/tmp".
std::string GetHomeDirectory();
/// An instance or module handle; the program's own is null.
using HMODULE = struct _tagHINSTANCE*;
HMODULE GetModuleHandle(const char* name);
/// The path of the running executable, or for any module but -1 that path cut right after the first ".app/" folder
/// it lies in (the application bundle). Copies at most `size` - 1 characters with a terminator and answers how many
/// it copied.
uint32_t GetModuleFileName(HMODULE module, char* buffer, uint32_t size);
/// GetModuleFileName of module -1.
std::string GetExecutablePath();
/// The hardware address of the primary network interface, such as "0A-1B-2C-3D-4E-5F".
std::optional<std::string> GetMacAddress();
/// The value of an environment variable; nothing when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

/// Names the calling thread for debuggers and crash reports.
void SetThreadDescription(std::string_view name);
